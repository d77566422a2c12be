// A response group's button: it stands on the group's line, reads as the group does, toggles
// it when pressed, and keeps a running turn's clock and pulse only while the turn works.
#include <QAbstractTextDocumentLayout>
#include <QAccessible>
#include <QFontMetrics>
#include <QLabel>
#include <QScrollBar>
#include <QSignalSpy>
#include <QToolButton>
#include <QTest>
#include <QTextBlock>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "conversation/ConversationLineageSlot.hpp"
#include "conversation/ConversationReader.hpp"
#include "conversation/ConversationWorkButton.hpp"
#include "conversation/HistoryTextView.hpp"
#include "ui/Theme.hpp"

namespace quorlex::conversation {
namespace {

std::vector<ConversationHistoryRecord> conversation() {
    std::vector<ConversationHistoryRecord> out;
    for (const auto& [id, at] : std::vector<std::pair<std::string, std::int64_t>>{
             {"P", 1000}, {"a", 1010}, {"b", 1020}, {"c", 1030}, {"Q", 1040}, {"d", 1050}}) {
        const bool prompt = std::isupper(static_cast<unsigned char>(id[0]));
        out.push_back(ConversationHistoryRecord::make(
            id, std::string(prompt ? ConversationHistoryRecord::youAuthor : "Codex"), "text " + id, at));
    }
    return out;
}

QString accessible(QWidget* w, QAccessible::Text t) { return QAccessible::queryAccessibleInterface(w)->text(t); }
QAccessible::Role role(QWidget* w) { return QAccessible::queryAccessibleInterface(w)->role(); }

TEST(ConversationWorkButton, StandsOnTheGroupLineAndTogglesTheGroup) {
    QWidget window;
    window.resize(700, 500);
    auto* layout = new QVBoxLayout(&window);
    auto* text = new HistoryTextView(&window);
    layout->addWidget(text);
    ConversationReader reader(*text, window);
    const auto records = conversation();
    QObject::connect(&reader, &ConversationReader::groupsChanged, [&] { reader.render(records, false, {}, {}); });
    reader.render(records, false, {}, {});
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QCoreApplication::processEvents();

    auto* p = reader.workButtons().button("P");
    auto* q = reader.workButtons().button("Q");
    ASSERT_TRUE(p && q);
    EXPECT_TRUE(p->isVisible());
    EXPECT_TRUE(text->viewport()->rect().contains(p->geometry()));
    // The button lies on its own group's line, which holds no text: a copy across it gives an
    // empty line between the messages.
    const QTextCursor under = text->cursorForPosition(p->geometry().center());
    EXPECT_EQ(workLinePrompt(under.block()), "P");
    EXPECT_TRUE(under.block().text().isEmpty());

    struct Shown {
        ConversationWorkButton* button;
        QString title, tip, value;
        QAccessible::Role role;
        bool enabled;
    };
    const auto check = [&](const std::vector<Shown>& cases) {
        for (const auto& c : cases) {
            SCOPED_TRACE(c.title.toStdString());
            EXPECT_EQ(c.button->text(), c.title);
            EXPECT_EQ(accessible(c.button, QAccessible::Name), c.title);
            EXPECT_EQ(c.button->toolTip(), c.tip);
            EXPECT_EQ(accessible(c.button, QAccessible::Value), c.value);
            EXPECT_EQ(role(c.button), c.role);
            EXPECT_EQ(c.button->isEnabled(), c.enabled);
        }
    };
    check({{p, "30s \u00B7 2 responses", "Expand responses", "Collapsed", QAccessible::Button, true},
           {q, "10s", "", "", QAccessible::StaticText, false}});

    QTest::mouseClick(p, Qt::LeftButton, {}, p->rect().center());
    QCoreApplication::processEvents();
    ASSERT_EQ(reader.workButtons().button("P"), p);
    EXPECT_TRUE(p->work()->open);
    check({{p, "30s \u00B7 2 responses", "Collapse responses", "Expanded", QAccessible::Button, true}});
    EXPECT_NE(text->toPlainText().indexOf("text a"), -1);

    // Pressed through assistive technology, it closes again.
    QAccessible::queryAccessibleInterface(p)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    QCoreApplication::processEvents();
    EXPECT_FALSE(p->work()->open);
    EXPECT_EQ(text->toPlainText().indexOf("text a"), -1);

    // A disabled group ignores the press.
    QTest::mouseClick(q, Qt::LeftButton, {}, q->rect().center());
    EXPECT_FALSE(reader.workButtons().button("Q")->work()->open);

    // A group that goes away takes its button.
    reader.render({records.begin(), records.begin() + 4}, false, {}, {});
    EXPECT_EQ(reader.workButtons().button("Q"), nullptr);
}

// Opening or closing a group keeps its button where it was on screen, also at the bottom of a
// view that follows it.
TEST(ConversationWorkButton, TogglingAGroupKeepsItsButtonInPlace) {
    for (const bool offers : {true, false}) {
        SCOPED_TRACE(offers);
        QWidget window;
        window.resize(500, 300);
        auto* layout = new QVBoxLayout(&window);
        auto* text = new HistoryTextView(&window);
        text->setOffersLatest(offers);
        layout->addWidget(text);
        ConversationReader reader(*text, window);
        // A last reply long enough that the closed groups overflow the view, and short enough
        // that the first group's button shows at the bottom.
        auto records = conversation();
        records.back() = ConversationHistoryRecord::make("d", "Codex", "one\n\ntwo\n\nthree\n\nfour\n\nfive\n\nsix", 1050);
        QObject::connect(&reader, &ConversationReader::groupsChanged, [&] { reader.render(records, false, {}, {}); });
        reader.render(records, false, {}, {});
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        QCoreApplication::processEvents();
        text->scrollToLatest();
        QCoreApplication::processEvents();
        auto* p = reader.workButtons().button("P");
        ASSERT_TRUE(p && p->isVisible());
        ASSERT_GT(text->verticalScrollBar()->maximum(), 0);
        for (const bool open : {true, false}) {
            const int at = p->y();
            QTest::mouseClick(p, Qt::LeftButton, {}, p->rect().center());
            QCoreApplication::processEvents();
            ASSERT_EQ(p->work()->open, open);
            EXPECT_EQ(p->y(), at) << (open ? "opened" : "closed");
        }
    }
}

// The button spans the column up to a fixed cap, from its line's top to a little short of the
// line's bottom; the line is an empty work line's height whatever the text size, so no label
// text shows past the button: narrow and small, wide and large.
TEST(ConversationWorkButton, SpansTheColumnUpToItsCapAndStopsShortOfTheLineEnd) {
    struct Case {
        int windowWidth;
        int textSize;
    };
    for (const auto& c : {Case{420, 13}, Case{1400, 44}}) {
        SCOPED_TRACE(c.windowWidth);
        QWidget window;
        window.resize(c.windowWidth, 500);
        auto* layout = new QVBoxLayout(&window);
        auto* text = new HistoryTextView(&window);
        text->setTextSize(c.textSize);
        layout->addWidget(text);
        ConversationReader reader(*text, window);
        reader.render(conversation(), false, {}, {});
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        QCoreApplication::processEvents();

        auto* p = reader.workButtons().button("P");
        ASSERT_TRUE(p);
        QTextBlock block = text->document()->begin();
        while (block.isValid() && workLinePrompt(block) != "P") block = block.next();
        ASSERT_TRUE(block.isValid());
        EXPECT_TRUE(block.text().isEmpty());
        ASSERT_TRUE(block.next().isValid());
        const auto* documentLayout = text->document()->documentLayout();
        const QRectF lineBox = documentLayout->blockBoundingRect(block);
        EXPECT_EQ(std::lround(documentLayout->blockBoundingRect(block.next()).top() - lineBox.top()),
                  ConversationWorkButtons::workLineHeight)
            << "one work line, however large the text, and no gap under it";
        const QTextLine line = block.layout()->lineAt(0);
        const double top = block.layout()->position().y() + line.y() - text->verticalScrollBar()->value();

        const int column = text->textColumnWidth();
        EXPECT_EQ(c.textSize > 30, column > ConversationWorkButtons::maxWidth) << "one case on each side of the cap";
        EXPECT_EQ(p->width(), std::min(column, ConversationWorkButtons::maxWidth));
        EXPECT_EQ(p->height(), ConversationWorkButtons::workLineHeight - 8);
        EXPECT_EQ(p->y(), static_cast<int>(std::floor(top)));
        EXPECT_EQ(p->x(), text->textColumnLeft() - text->horizontalScrollBar()->value());

        // Where a label of the line's text size would run on past the button's right edge,
        // the line is bare ground.
        const int labelWidth = QFontMetrics(text->document()->defaultFont()).horizontalAdvance(QString("\u25B8 ") + p->text());
        EXPECT_EQ(c.textSize > 30, labelWidth > p->width()) << "the large label would not fit the button";
        p->hide();
        const QImage ground = text->viewport()->grab().toImage();
        p->show();
        const QColor base = text->viewport()->palette().color(QPalette::Active, QPalette::Base);
        const int scale = static_cast<int>(ground.devicePixelRatio());
        int marked = 0;
        for (int y = std::max(p->y(), 0); y < p->y() + ConversationWorkButtons::workLineHeight; ++y)
            for (int x = p->x() + p->width(); x < std::min(p->x() + labelWidth, text->viewport()->width()); ++x)
                if (ground.pixelColor(x * scale, y * scale) != base) ++marked;
        EXPECT_EQ(marked, 0);

        // Spanning the column, a group that cannot open still stands on the text's ground.
        auto* q = reader.workButtons().button("Q");
        ASSERT_TRUE(q && !q->isEnabled());
        const QImage drawn = q->grab().toImage();
        EXPECT_EQ(drawn.pixelColor(drawn.width() - 2, 1), text->viewport()->palette().color(QPalette::Active, QPalette::Base));
    }
}

// Assistive technology reads the text's extra controls in order: the lineage control first,
// then the text's own children, then the groups' buttons in the order of their lines; the
// viewport they stand in does not read them a second time.
TEST(ConversationWorkButton, TheTextReadsItsLineageFirstAndItsGroupsLast) {
    QWidget window;
    window.resize(700, 500);
    auto* layout = new QVBoxLayout(&window);
    QLabel* lineage = nullptr;
    ConversationLineageSlot::offer(window, [&](QWidget* parent) -> QWidget* {
        return lineage = new QLabel(QStringLiteral("3 chats"), parent);
    });
    auto* text = new HistoryTextView(&window);
    layout->addWidget(text);
    text->setOffersLatest(true);
    ConversationReader reader(*text, window);
    reader.render(conversation(), false, {}, {});
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QCoreApplication::processEvents();
    ASSERT_TRUE(lineage);
    auto* p = reader.workButtons().button("P");
    auto* q = reader.workButtons().button("Q");
    ASSERT_TRUE(p && q && p->isVisible() && q->isVisible());

    const auto childrenOf = [](QObject* object) {
        std::vector<QObject*> out;
        auto* element = QAccessible::queryAccessibleInterface(object);
        for (int i = 0; i < element->childCount(); ++i) {
            auto* child = element->child(i);
            EXPECT_EQ(element->indexOfChild(child), i);
            out.push_back(child->object());
        }
        return out;
    };
    const auto order = childrenOf(text);
    ASSERT_GE(order.size(), 4u);
    EXPECT_EQ(order.front(), lineage);
    EXPECT_EQ(order[order.size() - 2], p);
    EXPECT_EQ(order.back(), q);
    // The text's own children stand between them, "Latest" among them.
    EXPECT_NE(std::find(order.begin() + 1, order.end() - 2, &text->latestButton()), order.end() - 2);
    EXPECT_NE(std::find(order.begin() + 1, order.end() - 2, text->viewport()), order.end() - 2);
    EXPECT_EQ(QAccessible::queryAccessibleInterface(p)->parent()->object(), text);
    for (auto* child : childrenOf(text->viewport())) {
        EXPECT_NE(child, p);
        EXPECT_NE(child, q);
        EXPECT_NE(child, &text->lineage());
    }

    // A change of those controls is told once; the same controls again tell nothing.
    QSignalSpy told(text, &HistoryTextView::accessibleControlsChanged);
    reader.workButtons().place();
    EXPECT_EQ(told.count(), 0);
    lineage->hide();
    QCoreApplication::processEvents();
    EXPECT_EQ(told.count(), 1);
    EXPECT_NE(childrenOf(text).front(), lineage);
    const auto records = conversation();
    reader.render({records.begin(), records.begin() + 4}, false, {}, {});
    QCoreApplication::processEvents();
    EXPECT_EQ(told.count(), 2) << "the second group's button went";

}

TEST(ConversationWorkButton, ClockAndPulseRunOnlyWhileWorking) {
    ui::Appearance calm;
    const ui::Appearance before = ui::Theme::shared().appearance();
    QWidget parent;
    ConversationWorkButton button("P", &parent);
    const double now = static_cast<double>(QDateTime::currentSecsSinceEpoch());
    ConversationWork work{"P", "r", now - 5, std::nullopt, true, 2, false, 1200};

    struct Step {
        const char* name;
        bool working;
        std::optional<double> startedAt;
        bool reduceMotion;
        bool clock, pulse;
    };
    const std::vector<Step> steps{
        {"working", true, now - 5, false, true, true},
        {"finished", false, now - 5, false, false, false},
        {"working again", true, now - 5, false, true, true},
        {"finished again", false, now - 5, false, false, false},
        {"working, no start", true, std::nullopt, false, false, true},
        {"finished, then calm", false, std::nullopt, true, false, false},
        {"working, reduced motion", true, now - 5, true, true, false},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.name);
        calm.reduceMotion = s.reduceMotion;
        ui::Theme::shared().setAppearance(calm);
        work.working = s.working;
        work.startedAt = s.startedAt;
        work.finishedAt = s.working ? std::nullopt : std::optional(now);
        button.setWork(work);
        EXPECT_EQ(button.clockRuns(), s.clock);
        EXPECT_EQ(button.pulses(), s.pulse);
    }
    EXPECT_TRUE(button.text().startsWith("Working"));
    EXPECT_NE(button.text().indexOf("1.2k tok in"), -1) << button.text().toStdString();

    // The same group again leaves it as it is.
    const QString title = button.text();
    button.setWork(work);
    EXPECT_EQ(button.text(), title);
    EXPECT_TRUE(button.clockRuns());
    ui::Theme::shared().setAppearance(before);
}

TEST(ConversationWorkButton, HeatFillsGoFromGreenToRedAtTheCeiling) {
    using Heat = ConversationWork::Segment::Heat;
    struct Case {
        Heat heat;
        double value;
        std::optional<double> hue;
    };
    const std::vector<Case> cases{
        {Heat::none, 50, std::nullopt},   {Heat::tokens, 0, 0.34},       {Heat::tokens, 1'000'000, 0},
        {Heat::tokens, 5'000'000, 0},     {Heat::duration, 3'600, 0},    {Heat::duration, -4, 0.34},
        {Heat::duration, std::nan(""), 0.34},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        const auto fill = segmentFill({"x", c.heat, c.value}, false);
        ASSERT_EQ(fill.has_value(), c.hue.has_value());
        if (!fill) continue;
        EXPECT_NEAR(fill->hsvHueF(), *c.hue, 0.005);
        EXPECT_NEAR(fill->alphaF(), 0.26, 0.005);
        EXPECT_NEAR(segmentFill({"x", c.heat, c.value}, true)->alphaF(), 0.42, 0.005);
    }
    // A middling duration sits between the two.
    const double middle = segmentFill({"x", Heat::duration, 300}, false)->hsvHueF();
    EXPECT_GT(middle, 0.05);
    EXPECT_LT(middle, 0.3);
}

}  // namespace
}  // namespace quorlex::conversation
