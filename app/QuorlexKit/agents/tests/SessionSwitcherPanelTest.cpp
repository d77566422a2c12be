// The session switcher: account options in their order with their capacity line, the provider
// groups, arrow keys over the rows that can be chosen, Return choosing once, the sign-in link
// only where it applies, and the refresh every thirty seconds.
#include <QApplication>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include "agents/SessionSwitcherPanel.hpp"

namespace quorlex::agents {
namespace {

// A fixed time, so that capacity lines and refresh times come out the same on every run.
constexpr std::int64_t now = 1'700'000'000;

// A signed-in profile with nothing else set. The tests add a hold or the guest fields on top, so
// each restriction they see is one they made.
ProfileSummary profile(std::string id, std::string provider, std::string label) {
    ProfileSummary p;
    p.id = std::move(id);
    p.provider = std::move(provider);
    p.label = std::move(label);
    p.signedIn = true;
    return p;
}

// Flattens the groups into one list, a provider in brackets followed by its option ids. A single
// comparison then checks the order of the groups, the order inside them and that no row is lost;
// "[]" is the group without a provider.
std::vector<std::string> ids(const std::vector<SwitcherGroup>& groups) {
    std::vector<std::string> out;
    for (const auto& g : groups) {
        out.push_back("[" + g.provider + "]");
        for (const auto& r : g.rows) out.push_back(switcherOptionId(r.target));
    }
    return out;
}

TEST(SessionSwitcher, AccountOptionsAreSortedAndCarryTheirCapacity) {
    NewSessionWorld w;
    w.now = now;
    // The order is deliberately not the expected one: "Team 10" stands before "Team 2", which
    // plain text sorting would leave that way. The indices used below refer to this list: 1 is
    // Team 2, 2 is Held and 4 is Codex main.
    w.profiles = {profile("b", "claude", "Team 10"), profile("a", "claude", "Team 2"),
                  profile("h", "claude", "Held"), profile("o", "other", "Other"),
                  profile("c", "codex", "Codex main")};
    w.profiles[2].holdReason = "paused";
    NewSessionState s({}, std::nullopt, std::nullopt);
    // Being the current account puts Codex main directly after Automatic.
    s.selection.account = w.profiles[4];
    std::vector<std::string> titles;
    for (const auto& r : s.chooserRows(ChooserPage::accounts, w)) titles.push_back(r.title);
    // Current first, open ones before restricted ones, numbers by value; other providers never.
    EXPECT_EQ(titles, (std::vector<std::string>{"Automatic", "Codex main", "Team 2", "Team 10", "Held"}));
    const auto rows = s.chooserRows(ChooserPage::accounts, w);
    // Row 2 is Team 2, which is profiles[1]. Its line is computed for the same time as the
    // world's, since the text may depend on the clock.
    EXPECT_EQ(*rows[2].detail, store::capacityLine(w.profiles[1], now));
    EXPECT_TRUE(rows[2].identity);
    EXPECT_EQ(*rows[2].help, "Use this account for the new session.");
    // A pinned tier the account cannot take sends the model back to Automatic.
    s.selection.account.reset();
    s.selection.model = ComposerModelSelection::pinned(ModelTier::fable);
    // No account is current any more, and row 1 is still the Codex one, now by its name. Its
    // target carries a tier of its own provider in place of the pinned fable.
    const auto codex = s.chooserRows(ChooserPage::accounts, w)[1];
    EXPECT_EQ(codex.target.tier, ModelTier::astra);
    // rfind from position 0 is a test for the prefix; what follows it in the detail is left open.
    EXPECT_EQ(codex.detail->rfind("Model returns to Automatic \u00b7 ", 0), 0u) << *codex.detail;
}

TEST(SessionSwitcher, GroupsFocusAndSignIn) {
    ChooserRow automatic;
    automatic.title = "Automatic";
    automatic.current = true;
    // A restricted row stays in the list with its reason and is only passed over by the arrow
    // keys.
    const auto model = [](ModelTier tier, bool restricted) {
        ChooserRow r;
        r.target.kind = ChooserTarget::Kind::model;
        r.target.tier = tier;
        r.title = std::string(displayName(tier));
        if (restricted) r.restriction = "Model on hold";
        return r;
    };
    const std::vector<ChooserRow> rows{automatic, model(ModelTier::opus, false), model(ModelTier::sol, false),
                                       model(ModelTier::fable, true), model(ModelTier::astra, false)};
    // Rows are gathered by provider and keep their order within it: opus, sol, fable, astra become
    // opus, fable and sol, astra. The options without a provider lead.
    EXPECT_EQ(ids(switcherGroups(rows, std::nullopt)),
              (std::vector<std::string>{"[]", "automatic/Models", "[claude]", "model/opus", "model/fable",
                                        "[codex]", "model/sol", "model/astra"}));
    const auto codexFirst = switcherGroups(rows, std::string("codex"));
    // The preferred provider moves ahead of the other one but stays behind the automatic group at
    // index 0.
    EXPECT_EQ(codexFirst[1].provider, "codex");

    struct Step {
        std::optional<std::string> from;
        int step;
        std::optional<std::string> to;
    };
    // The rows open to focus are opus, sol and astra. A step down from opus therefore skips the
    // restricted fable and lands on sol. Without a focus a step down starts at the first and a
    // step up at the last, and an id no longer listed, "gone", counts as no focus.
    const auto groups = switcherGroups(rows, std::nullopt);
    // The current and the restricted rows are never focused; the ends hold.
    for (const auto& c : std::vector<Step>{{std::nullopt, 1, "model/opus"},
                                           {std::nullopt, -1, "model/astra"},
                                           {"model/opus", 1, "model/sol"},
                                           {"model/astra", 1, "model/astra"},
                                           {"model/opus", -1, "model/opus"},
                                           {"gone", 1, "model/opus"}})
        EXPECT_EQ(steppedFocus(groups, c.from, c.step), c.to) << c.from.value_or("none") << c.step;
    // With only the current row there is nothing to focus, so the answer is empty.
    EXPECT_EQ(steppedFocus({{"", {automatic}}}, std::nullopt, 1), std::nullopt);

    ChooserRow guest;
    guest.target.kind = ChooserTarget::Kind::account;
    guest.target.account = profile("g", "claude", "Guest");
    EXPECT_FALSE(offersSignIn(guest));
    // The link needs these fields together: the account is assigned elsewhere, guests are allowed
    // and the personal sign-in is missing. A sign-in already under way, set further down,
    // withdraws the offer.
    guest.target.account->assignedElsewhere = "home-server";
    guest.target.account->interactiveGuestAllowed = true;
    guest.target.account->personalSignedIn = false;
    EXPECT_TRUE(offersSignIn(guest));
    guest.target.account->personalBusy = true;
    EXPECT_FALSE(offersSignIn(guest));
}

TEST(SessionSwitcherPanel, KeysChooseOnceAndTheListFollowsTheClock) {
    std::vector<std::int64_t> asked;
    ChooserRow automatic;
    automatic.title = "Automatic";
    automatic.current = true;
    ChooserRow guest;
    guest.target.kind = ChooserTarget::Kind::account;
    guest.target.account = profile("g", "claude", "Guest");
    guest.target.account->assignedElsewhere = "home-server";
    guest.target.account->interactiveGuestAllowed = true;
    guest.title = "Guest";
    // Moved by hand further down; the panel reads it through the lambda given to setClock.
    std::int64_t clock = now;
    SessionSwitcherPanel panel(QStringLiteral("Selected"), std::nullopt,
                               [&](std::int64_t at) {
                                   // Each request for rows leaves the time it was made for, so the
                                   // last entry shows what a refresh used.
                                   asked.push_back(at);
                                   return std::vector<ChooserRow>{automatic, guest};
                               },
                               true);
    panel.setClock([&] { return clock; });
    QSignalSpy chosen(&panel, &SessionSwitcherPanel::chosen);
    QSignalSpy signIn(&panel, &SessionSwitcherPanel::signInRequested);
    QTest::keyClick(&panel, Qt::Key_Return);
    EXPECT_EQ(chosen.count(), 0) << "nothing focused, nothing chosen";
    QTest::keyClick(&panel, Qt::Key_Down, Qt::ShiftModifier);
    EXPECT_FALSE(panel.focusedId());
    QTest::keyClick(&panel, Qt::Key_Down);
    // The automatic row is current, so the first step down passes it and lands on the guest. The
    // id is made of the kind, the provider and the profile id.
    EXPECT_EQ(panel.focusedId(), "account/claude:g");
    // The last argument marks the event as an automatic repeat, which a plain keyClick does not
    // produce, so the event is built and sent directly.
    QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QString(), true);
    QApplication::sendEvent(&panel, &repeat);
    EXPECT_EQ(chosen.count(), 0) << "a held key does not choose again";
    QTest::keyClick(&panel, Qt::Key_Return);
    ASSERT_EQ(chosen.count(), 1);
    auto* link = panel.findChild<QPushButton*>(QStringLiteral("signIn"));
    ASSERT_TRUE(link);
    EXPECT_EQ(link->text(), QStringLiteral("Sign in\u2026"));
    // Signing in has a signal of its own, apart from the one for choosing.
    link->click();
    EXPECT_EQ(signIn.count(), 1);
    clock += 30;
    // Called directly, so the test need not wait thirty real seconds; the rows must be asked for
    // at the panel's clock, now + 30.
    panel.refresh();
    EXPECT_EQ(asked.back(), now + 30);
    EXPECT_EQ(panel.focusedId(), "account/claude:g") << "focus survives a refresh";
}

// Each provider group is headed by its maker's mark and name; the two marks differ, and the
// automatic options have no heading.
TEST(SessionSwitcherPanel, GroupHeadingsCarryTheMakersMarkAndName) {
    ChooserRow automatic;
    automatic.title = "Automatic";
    ChooserRow claude, codex;
    claude.target.kind = codex.target.kind = ChooserTarget::Kind::account;
    claude.target.account = profile("c", "claude", "Claude work");
    codex.target.account = profile("x", "codex", "Codex home");
    claude.title = "Claude work";
    codex.title = "Codex home";
    // The Codex group is preferred although the Claude row comes first, which is why OpenAI heads
    // the expected names.
    SessionSwitcherPanel panel(QStringLiteral("Selected"), std::string("codex"),
                               [&](std::int64_t) { return std::vector<ChooserRow>{automatic, claude, codex}; }, true);
    panel.show();
    QStringList names;
    std::vector<QImage> marks;
    for (auto* header : panel.findChildren<QWidget*>(QStringLiteral("switcherGroupHeader"))) {
        for (auto* label : header->findChildren<QLabel*>()) {
            if (label->objectName() == QStringLiteral("switcherMakerMark")) {
                EXPECT_EQ(label->size(), QSize(17, 17));
                // The mark has neither text nor an accessible name, so a screen reader hears the
                // maker once, from the label beside it.
                EXPECT_TRUE(label->text().isEmpty() && label->accessibleName().isEmpty());
                marks.push_back(label->pixmap().toImage());
            } else {
                names << label->text();
                EXPECT_EQ(label->accessibleDescription(), QStringLiteral("Heading"));
            }
        }
    }
    EXPECT_EQ(names, (QStringList{QStringLiteral("OpenAI"), QStringLiteral("Anthropic")}));
    ASSERT_EQ(marks.size(), 2u);
    EXPECT_NE(marks[0], marks[1]);
    for (const auto& mark : marks) {
        int inked = 0;
        for (int y = 0; y < mark.height(); ++y)
            for (int x = 0; x < mark.width(); ++x) inked += qAlpha(mark.pixel(x, y)) > 0;
        // The limit follows the image's real size. At 17 by 17 there are 289 pixels, so more than
        // 57 must have some opacity, which an empty pixmap fails.
        EXPECT_GT(inked, mark.width() * mark.height() / 5) << "the mark is drawn";
    }
}

}  // namespace
}  // namespace quorlex::agents
