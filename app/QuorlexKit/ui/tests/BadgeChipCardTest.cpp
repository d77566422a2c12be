// The agent state badge, the mono chip and the copyable command card.
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include "TestSupport.hpp"
#include "ui/AgentStateBadge.hpp"
#include "ui/CopyableCommandCard.hpp"
#include "ui/MonoChip.hpp"
#include "ui/QuorTheme.hpp"

namespace quorlex::ui {
namespace {

using test::AppearanceScope;
using test::near;
using test::over;

// The dot and the capsule are checked by colour, in paint order: the window, then the tint at 12 %
// for the capsule, then the full tint for the dot. Each expected colour is blended over the one
// below it, so the check also holds for a tint that is itself translucent.
TEST(AgentStateBadge, EachStateShowsItsWordDotAndTintedCapsule) {
    const struct {
        AgentState state;
        const char* word;
    } cases[] = {
        {AgentState::starting, "Starting"},
        {AgentState::thinking, "Thinking"},
        {AgentState::tool_running, "Tool"},
        {AgentState::needs_permission, "Needs Permission"},
        {AgentState::needs_input, "Waiting on Input"},
        {AgentState::rate_limited, "Rate Limited"},
        {AgentState::idle, "Idle"},
        {AgentState::done, "Done"},
        {AgentState::failed, "Failed"},
        {AgentState::unknown, "Unknown"},
    };
    for (bool dark : {false, true}) {
        // Declared before the badge, so the badge is both built and rendered under this
        // appearance.
        AppearanceScope scope(dark);
        for (const auto& c : cases) {
            AgentStateBadge badge(c.state);
            EXPECT_EQ(badge.text(), QString::fromUtf8(c.word));
            EXPECT_EQ(badge.accessibleName(), QString::fromUtf8(c.word));
            const QImage image = test::render(badge);
            const QColor tint = QuorTheme::stateColor(c.state).resolve(scope.appearance());
            const qreal mid = image.height() / 2.0;
            // The dot, 7 px in; the capsule's fill near its trailing end, clear of the word.
            const QColor capsule = over(withOpacity(tint, 0.12), scope.window());
            EXPECT_TRUE(near(test::pixel(image, {10.25, mid}), over(tint, capsule), 4)) << c.word;
            EXPECT_TRUE(near(test::pixel(image, {image.width() - 3.5, mid}), capsule))
                << c.word << (dark ? " dark" : " light");
        }
    }
}

TEST(AgentStateBadge, GrowsWithItsWordAndKeepsItsHeight) {
    AgentStateBadge badge(AgentState::idle);
    // Taken before setState(), because the same badge is measured again afterwards.
    const QSize idle = badge.sizeHint();
    badge.setState(AgentState::needs_permission);
    EXPECT_GT(badge.sizeHint().width(), idle.width());
    EXPECT_EQ(badge.sizeHint().height(), idle.height());
    EXPECT_EQ(badge.accessibleName(), QStringLiteral("Needs Permission"));
}

TEST(MonoChip, TextAloneLongTextElidedOnOneLine) {
    AppearanceScope scope(false);
    const MonoChipContent plain{QStringLiteral("--effort high"), ThemeColor::named(SystemColor::indigo), {}};
    // Text and tint are the same as in the plain chip, so any difference in width comes from the
    // icon alone.
    const MonoChipContent withIcon{plain.text, plain.tint, QStringLiteral("lock.fill")};
    // No icon, no gap: the icon adds its 9.5 px and the 4 px gap.
    EXPECT_NEAR(MonoChip::sizeFor(withIcon).width() - MonoChip::sizeFor(plain).width(), 13.5, 1e-6);
    EXPECT_EQ(MonoChip::sizeFor(plain).height(), MonoChip::sizeFor(withIcon).height());

    // At the chip's own width the text must come back whole, which ties sizeFor() and shownText()
    // to the same padding. At 60 px it has to be cut and end in an ellipsis (U+2026).
    EXPECT_EQ(MonoChip::shownText(plain, MonoChip::sizeFor(plain).width()), plain.text);
    const QString cut = MonoChip::shownText(plain, 60);
    EXPECT_TRUE(cut.endsWith(QChar(0x2026))) << cut.toStdString();
    EXPECT_FALSE(cut.contains(QLatin1Char('\n')));

    MonoChip chip(plain);
    const QImage image = test::render(chip);
    const QColor indigo = systemColor(SystemColor::indigo, scope.appearance());
    EXPECT_TRUE(near(test::pixel(image, {3, image.height() / 2.0}), over(withOpacity(indigo, 0.1), scope.window())));
}

TEST(CopyableCommandCard, CopyHandsTheCommandToTheCallerEachTime) {
    // The line break and the two leading spaces are there on purpose for the exact comparison
    // below: a command that was trimmed or joined into one line on its way to the signal would
    // differ.
    const QString command = QStringLiteral("quor-radozu pair --code 1234\n  --device home");
    CopyableCommandCard card(QStringLiteral("Run on the other machine"), command);
    QSignalSpy copies(&card, &CopyableCommandCard::copyRequested);
    QTest::mouseClick(card.copyButton(), Qt::LeftButton);
    QTest::mouseClick(card.copyButton(), Qt::LeftButton);
    // Stops the test on a wrong count, since at(0) and at(1) below need both entries.
    ASSERT_EQ(copies.count(), 2);
    EXPECT_EQ(copies.at(0).at(0).toString(), command);
    EXPECT_EQ(copies.at(1).at(0).toString(), command);
    EXPECT_EQ(card.copyButton()->text(), QStringLiteral("Copy"));
    EXPECT_TRUE(card.commandLabel()->wordWrap());
    EXPECT_TRUE(card.commandLabel()->textInteractionFlags() & Qt::TextSelectableByMouse);
    // Plain text keeps characters such as < and & in a command from being read as markup.
    EXPECT_EQ(card.commandLabel()->textFormat(), Qt::PlainText);
}

TEST(CopyableCommandCard, BlockIsTheSameDarkInBothAppearances) {
    for (bool dark : {false, true}) {
        AppearanceScope scope(dark);
        CopyableCommandCard card(QStringLiteral("Caption"), QStringLiteral("echo hi"));
        card.resize(320, card.sizeHint().height());
        const QImage image = test::render(card);
        // The block is found as the label's parent, so the label must stay a direct child of it.
        // The point lies 4 px inside the block's left edge and is mapped to the card, because the
        // image shows the whole card.
        QWidget* block = card.commandLabel()->parentWidget();
        const QPoint at = block->mapTo(&card, QPoint(4, block->height() / 2));
        // blockFill() takes no appearance, so both passes compare with one and the same colour.
        EXPECT_TRUE(near(image.pixelColor(at), CopyableCommandCard::blockFill()));
    }
}

}  // namespace
}  // namespace quorlex::ui
