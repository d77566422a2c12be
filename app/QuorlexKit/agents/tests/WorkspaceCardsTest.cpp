// What the inspector shows: which request card a session's screen asks for and what its
// buttons answer, the turn cards' looks, the companion pane's height, the first-step card,
// when the turn list stands in for the terminal, and the companion shell bookkeeping.
#include <algorithm>
#include <iostream>
#include <set>

#include <QLabel>
#include <QLocale>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QElapsedTimer>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include "WorkspaceTestSupport.hpp"
#include "agents/ComposerBar.hpp"
#include "agents/ComposerTextEdit.hpp"
#include "agents/CompanionPane.hpp"
#include "agents/CompanionTerminals.hpp"
#include "agents/InspectorPane.hpp"
#include "agents/RequestCard.hpp"
#include "agents/TurnCard.hpp"
#include "agents/UsageLimitBar.hpp"
#include "agents/WorkspaceView.hpp"
#include "terminal/LiveTerminalPane.hpp"
#include "ui/QuorTheme.hpp"
#include "ui/WorkspaceFirstStep.hpp"

namespace quorlex::agents {
namespace {

using namespace testing;

// The turn list stands in for the terminal only in this layout.
void showAsStream(DemoStore& demo) {
    // The presentation is read, changed in one field and written back whole, so its other settings
    // stay as the store had them.
    auto presentation = demo.store->restoration().presentation();
    presentation.terminalMode = "stream";
    demo.store->restoration().setPresentation(presentation);
}

// The default state still waits on an answer, so a case that names only a screen is decided by
// that screen. Nothing here marks the run as over; a test that needs that sets endedAt or exitCode
// on the copy it gets.
SessionSnapshot onScreen(ScreenState screen, AgentState state = AgentState::needs_permission) {
    SessionSnapshot s = session("s1", "proj");
    s.screenState = screen;
    s.state = state;
    return s;
}

TEST(WorkspaceRequestCards, TheScreenAndTheSessionStateChooseTheCard) {
    struct Case {
        const char* name;
        SessionSnapshot session;
        bool history;
        RequestChoice expected;
    };
    // A finished run can be marked in two ways, and these two sessions carry one mark each:
    // endedAt alone or exitCode alone is enough to withdraw a card that the screen would otherwise
    // ask for.
    SessionSnapshot ended = onScreen(ScreenState::permission_prompt);
    ended.endedAt = 200;
    SessionSnapshot exited = onScreen(ScreenState::folder_trust_dialog);
    // Zero counts as an exit too: it is the presence of a code that ends the run, not its value. A
    // check for a nonzero code would leave the trust card up after a normal exit.
    exited.exitCode = 0;
    const Case cases[] = {
        {"permission", onScreen(ScreenState::permission_prompt), false, RequestChoice::permission},
        {"trust", onScreen(ScreenState::folder_trust_dialog), false, RequestChoice::folderTrust},
        {"reset ready", onScreen(ScreenState::reset_ready_prompt, AgentState::rate_limited), false,
         RequestChoice::resetReady},
        {"done", onScreen(ScreenState::permission_prompt, AgentState::done), false,
         RequestChoice::none},
        {"failed", onScreen(ScreenState::permission_prompt, AgentState::failed), false,
         RequestChoice::none},
        {"ended", ended, false, RequestChoice::none},
        {"exited", exited, false, RequestChoice::none},
        {"history covers trust", onScreen(ScreenState::folder_trust_dialog), true,
         RequestChoice::notice},
        {"history without a dialog", onScreen(ScreenState::empty_input_box), true,
         RequestChoice::none},
        {"limit dialog", onScreen(ScreenState::limit_dialog), false, RequestChoice::none},
        {"client reset wait", onScreen(ScreenState::client_reset_wait), false, RequestChoice::none},
        {"empty input", onScreen(ScreenState::empty_input_box), false, RequestChoice::none},
        {"unrecognized", onScreen(ScreenState::unrecognized), false, RequestChoice::none},
    };
    // Reading history does not raise a card by itself. With the flag set, the folder trust screen
    // turns from folderTrust into notice, while the empty input box stays at none.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(requestChoice(c.session, c.history), c.expected);
    }
}

// The buttons are compared by position, so their order is part of the contract: Deny comes before
// Approve, and code that picks a button by index depends on it.
TEST(WorkspaceRequestCards, EachCardAnswersWithItsOwnActions) {
    struct Case {
        RequestChoice choice;
        QString title;
        std::vector<std::pair<QString, SessionActionKind>> buttons;
    };
    const Case cases[] = {
        {RequestChoice::permission, QStringLiteral("Permission Required"),
         {{QStringLiteral("Deny"), SessionActionKind::deny},
          {QStringLiteral("Approve"), SessionActionKind::approve}}},
        {RequestChoice::folderTrust, QStringLiteral("Workspace Folder Trust Prompt"),
         {{QStringLiteral("Trust Folder"), SessionActionKind::trust_folder}}},
        // Resuming after a reset is answered as an approval.
        {RequestChoice::resetReady, QStringLiteral("Quota Reset Ready"),
         {{QStringLiteral("Resume"), SessionActionKind::approve}}},
    };
    for (const auto& c : cases) {
        const auto look = requestCardLook(c.choice);
        // The look is optional, so it has to be there before its title is read. The size check
        // further on guards in the same way the loop that indexes look->buttons.
        ASSERT_TRUE(look);
        EXPECT_EQ(look->title, c.title);
        ASSERT_EQ(look->buttons.size(), c.buttons.size());
        for (std::size_t i = 0; i < c.buttons.size(); ++i) {
            EXPECT_EQ(look->buttons[i].label, c.buttons[i].first);
            EXPECT_EQ(look->buttons[i].action, c.buttons[i].second);
        }
    }
    // Neither choice has a look: none shows nothing, and notice is not answered with buttons from
    // this table. Callers must test the result before reading it.
    EXPECT_FALSE(requestCardLook(RequestChoice::none));
    EXPECT_FALSE(requestCardLook(RequestChoice::notice));
}

// Follows one answer the whole way round: the banner gets a snapshot, the click goes through the
// store, the store changes the session, and the new snapshot handed to the banner takes the card
// away.
TEST(WorkspaceRequestCards, ApprovingOnTheSampleWorkspaceAnswersTheShownPrompt) {
    DemoStore demo;
    const std::string id = demo.select(
        [](const SessionSnapshot& s) { return s.screenState == ScreenState::permission_prompt; });
    ASSERT_FALSE(id.empty());
    RequestBanner banner(*demo.store);
    banner.setSession(*demo.session(id), false);
    banner.show();
    ASSERT_EQ(banner.choice(), RequestChoice::permission);
    const auto buttons = banner.buttons();
    // Index 1 is used next, so the count is asserted first; a shorter list would be read past its
    // end.
    ASSERT_EQ(buttons.size(), 2);
    EXPECT_EQ(buttons[1]->text(), QStringLiteral("Approve"));
    buttons[1]->click();
    // The answer need not be in the snapshot when click() returns. The condition looks the session
    // up anew on each try, because a copy taken before the click would never change.
    ASSERT_TRUE(spinUntil(
        [&] { return demo.session(id)->screenState != ScreenState::permission_prompt; }));
    banner.setSession(*demo.session(id), false);
    EXPECT_EQ(banner.choice(), RequestChoice::none);
    // A banner without a parent is asked about itself, which comes down to whether it was hidden.
    // The check fails only if both calls say that the banner still shows.
    EXPECT_FALSE(banner.isVisibleTo(banner.parentWidget() ? banner.parentWidget() : &banner) &&
                 banner.isVisible());
}

// The look of a role ignores letter case, so "User" and "SYSTEM" get the same symbols and accents
// as their lower-case forms. The weight of the summary does not: it depends on the exact spelling.
TEST(WorkspaceTurnCards, RolesAgesAndOptionalParts) {
    struct Case {
        std::string role;
        QString symbol;
        ui::SystemColor accent;
        bool tintedBackground;
    };
    const Case cases[] = {
        {"user", QStringLiteral("person.fill"), ui::SystemColor::blue, true},
        {"User", QStringLiteral("person.fill"), ui::SystemColor::blue, true},
        {"tool", QStringLiteral("hammer.fill"), ui::SystemColor::indigo, false},
        {"SYSTEM", QStringLiteral("gearshape.fill"), ui::SystemColor::orange, true},
        {"assistant", QStringLiteral("sparkles"), ui::SystemColor::green, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.role);
        const auto look = turnRoleLook(c.role);
        EXPECT_EQ(look.symbol, c.symbol);
        EXPECT_EQ(look.accent, ui::ThemeColor::named(c.accent));
        // Only the presence of a tint is compared, not its colour; a role without one has an empty
        // optional.
        EXPECT_EQ(look.background.has_value(), c.tintedBackground);
    }

    TurnItem turn;
    turn.seq = 7;
    turn.role = "User";
    turn.summary = "see https://example.com/run for the log";
    // Detail and diff are set but empty, which must count the same as not set at all: the card
    // makes no label and no diff view for them.
    turn.detail = "";
    turn.diff = "";
    TurnCard exact(turn, 1000);
    EXPECT_EQ(exact.roleLabel().text(), QStringLiteral("USER"));
    // Only the exact "user" gets the medium weight.
    EXPECT_EQ(exact.summaryLabel().font().weight(), QFont::Normal);
    // No daemon time: no age at all.
    EXPECT_FALSE(exact.ageLabel().isVisibleTo(&exact));
    // A part the card does not have is a null pointer, not a hidden widget, so code that reaches
    // for it must test it first.
    EXPECT_EQ(exact.detailLabel(), nullptr);
    EXPECT_EQ(exact.diffView(), nullptr);
    // The summary is turned into rich text with its address as a link. The closing quote right
    // after "run" shows that the link stops at the space and does not swallow "for the log".
    EXPECT_TRUE(exact.summaryLabel().text().contains(QStringLiteral("href=\"https://example.com/run\"")));

    turn.role = "user";
    turn.timestamp = 2000;  // later than now: an age of zero
    turn.detail = "two files";
    turn.diff = "+a\n-b\n";
    TurnCard full(turn, 1000);
    EXPECT_EQ(full.summaryLabel().font().weight(), QFont::Medium);
    EXPECT_TRUE(full.ageLabel().isVisibleTo(&full));
    // The raw difference would be 1000 - 2000 = -1000 seconds. The expected text is that of a turn
    // made exactly now, so a clock running ahead gives no negative age.
    EXPECT_EQ(full.ageLabel().text(), ui::QuorTheme::formatRelativeAge(1000, 1000));
    ASSERT_NE(full.detailLabel(), nullptr);
    ASSERT_NE(full.diffView(), nullptr);
    EXPECT_EQ(full.diffView()->toPlainText(), QStringLiteral("+a\n-b\n"));
}

// A huge summary shows its start and an ellipsis; the button shows it whole. One just at the
// limit shows as it is.
TEST(WorkspaceTurnCards, AVeryLongSummaryShowsItsStartUntilAskedForTheWhole) {
    TurnItem turn;
    turn.role = "assistant";
    // The limit is inclusive: a summary of exactly shownCharacters is neither cut nor given a
    // button.
    turn.summary = std::string(TurnCard::shownCharacters, 'a');
    TurnCard whole(turn, 1000);
    EXPECT_EQ(whole.showWholeButton(), nullptr);
    EXPECT_EQ(whole.summaryLabel().text().size(), TurnCard::shownCharacters);

    // The emoji is four bytes in UTF-8 but two units in a QString. After shownCharacters - 1
    // letters, the limit falls between those two units, so the cut must step back by one and leave
    // the letters alone before the ellipsis.
    turn.summary = std::string(TurnCard::shownCharacters - 1, 'a') + "\xF0\x9F\x98\x80 https://example.com/" +
                   std::string(60'000, 'b');
    TurnCard clipped(turn, 1000);
    ASSERT_NE(clipped.showWholeButton(), nullptr);
    // The cut never splits a character in two.
    EXPECT_EQ(clipped.summaryLabel().text(),
              QString(TurnCard::shownCharacters - 1, QLatin1Char('a')) + QStringLiteral("…"));
    // The count on the button is that of the QString, in which the emoji counts as two, and it is
    // written with the locale's digit grouping. Counting the bytes of the std::string would give
    // another number.
    const QString full = QString::fromStdString(turn.summary);
    EXPECT_TRUE(clipped.showWholeButton()->text().contains(QLocale().toString(full.size())));
    clipped.showWholeButton()->click();
    EXPECT_TRUE(clipped.summaryLabel().text().contains(QStringLiteral("href=\"https://example.com/bbb")));
    // The address runs to the last character of the summary, so the text must end with the closing
    // tag. That holds only if links are marked in the whole text, not in the clipped start.
    EXPECT_TRUE(clipped.summaryLabel().text().endsWith(QStringLiteral("bbbb</a>")));
    // The button is hidden after use but not deleted, so showWholeButton() still returns a pointer
    // that can be followed here.
    EXPECT_FALSE(clipped.showWholeButton()->isVisibleTo(&clipped));
}

// A long detail or diff shows its start like the summary; the whole comes only when asked.
TEST(WorkspaceTurnCards, AVeryLongDetailOrDiffShowsItsStartUntilAskedForTheWhole) {
    TurnItem turn;
    turn.role = "tool";
    turn.summary = "edit";
    // Both parts are exactly at the limit, which still counts as fitting, as it does for a
    // summary.
    turn.detail = std::string(TurnCard::shownCharacters, 'd');
    turn.diff = std::string(TurnCard::shownCharacters, 'f');
    TurnCard fits(turn, 1000);
    EXPECT_EQ(fits.showWholeDetailButton(), nullptr);
    EXPECT_EQ(fits.showWholeDiffButton(), nullptr);
    EXPECT_EQ(fits.diffView()->toPlainText().size(), TurnCard::shownCharacters);

    // Whole lines of 20 bytes are added until the diff is at least maxTurnDiffBytes - 16 long. The
    // text is plain ASCII, so bytes and QString characters agree, and the expected start can be
    // taken with substr.
    std::string diff;
    while (diff.size() < SessionSnapshot::maxTurnDiffBytes - 16) diff += "+line of the change\n";
    // The detail is one single address, longer than the limit, so the cut falls inside a link and
    // not between words.
    turn.detail = "https://example.com/" + std::string(60'000, 'b');
    turn.diff = diff;
    TurnCard clipped(turn, 1000);
    ASSERT_NE(clipped.detailLabel(), nullptr);
    ASSERT_NE(clipped.showWholeDetailButton(), nullptr);
    ASSERT_NE(clipped.showWholeDiffButton(), nullptr);
    // The summary "edit" is short, so it has no button although the detail and the diff have one:
    // each part is measured by itself.
    EXPECT_EQ(clipped.showWholeButton(), nullptr);
    const QString detail = QString::fromStdString(*turn.detail);
    EXPECT_TRUE(clipped.detailLabel()->text().contains(QStringLiteral("…")));
    EXPECT_FALSE(clipped.detailLabel()->text().contains(QString(TurnCard::shownCharacters, u'b')));
    EXPECT_EQ(clipped.diffView()->toPlainText(),
              QString::fromStdString(diff.substr(0, TurnCard::shownCharacters)) + QStringLiteral("…"));
    EXPECT_TRUE(clipped.showWholeDiffButton()->text().contains(QLocale().toString(qsizetype(diff.size()))));

    clipped.showWholeDetailButton()->click();
    EXPECT_TRUE(clipped.detailLabel()->text().endsWith(QStringLiteral("bbbb</a>")));
    EXPECT_FALSE(clipped.showWholeDetailButton()->isVisibleTo(&clipped));
    // Opening the detail must leave the diff clipped, so the diff's length is checked before its
    // own button is pressed.
    EXPECT_NE(clipped.diffView()->toPlainText().size(), qsizetype(diff.size())) << "each part on its own";
    clipped.showWholeDiffButton()->click();
    EXPECT_EQ(clipped.diffView()->toPlainText(), QString::fromStdString(diff));
    EXPECT_FALSE(clipped.showWholeDiffButton()->isVisibleTo(&clipped));
}

// The arguments are the container's height, the share of it asked for and the text size. The share
// is held between a minimum that depends on the text size and the height less 180; where those two
// conflict, the minimum wins.
TEST(WorkspaceCompanionPane, HeightStaysBetweenItsMinimumAndTheContentsShare) {
    // A share of 0 asks for no height at all, so what comes back is the bare minimum for text size
    // 19. It is kept to compare with the crowded case further on.
    const int minimum = companionPaneHeight(10000, 0, 19);
    EXPECT_GE(minimum, 115);
    // A 400-point container keeps 180 for the divider and the inspector.
    EXPECT_EQ(companionPaneHeight(400, 0.72, 9), 220);
    // 0.14 of 400 is 56, which is below the minimum at text size 9, so 115 comes back. With 0.72
    // the share would be 288 and is held to 400 - 180 = 220.
    EXPECT_EQ(companionPaneHeight(400, 0.14, 9), 115);
    // A third of 900 is 300. That lies between the minimum and 900 - 180 = 720, so the share is
    // taken as it is.
    EXPECT_EQ(companionPaneHeight(900, 1.0 / 3, 12), 300);
    // The minimum wins over the 180 points left for the content.
    EXPECT_EQ(companionPaneHeight(200, 0.5, 19), minimum);
    // Text sizes are clamped to 9..32.
    EXPECT_EQ(companionPaneHeight(10000, 0, 40), companionPaneHeight(10000, 0, 32));
    EXPECT_EQ(companionPaneHeight(10000, 0, 4), companionPaneHeight(10000, 0, 9));
}

// A lost connection is looked at first: with the flag set the answer is reconnect, whether there
// are profiles or not. Only with a connection do the profiles decide between addProfile and
// startSession.
TEST(WorkspaceFirstSteps, TheConnectionAndTheProfilesChooseTheCard) {
    EXPECT_EQ(firstStepCase(true, {}, 0), FirstStepCase::reconnect);
    EXPECT_EQ(firstStepCase(false, {}, 0), FirstStepCase::addProfile);
    DemoStore demo;
    const auto& profiles = demo.store->snapshot().profiles;
    ASSERT_FALSE(profiles.empty());
    EXPECT_EQ(firstStepCase(true, profiles, QDateTime::currentSecsSinceEpoch()),
              FirstStepCase::reconnect);
    EXPECT_EQ(firstStepCase(false, profiles, QDateTime::currentSecsSinceEpoch()),
              FirstStepCase::startSession);
}

TEST(WorkspaceInspector, TheTurnListStandsInForTheTerminalOnlyInTheStreamMode) {
    SessionSnapshot agent = session("a", "p");
    SessionSnapshot shell = session("s", "p");
    // A shell without turns has nothing to list and keeps its terminal, even in the stream mode.
    // One turn is enough to change that, and an agent gets the stream with no turn added here.
    shell.kind = SessionKind::shell;
    SessionSnapshot shellWithTurns = shell;
    shellWithTurns.turns.push_back(TurnItem{});
    EXPECT_TRUE(inspectorShowsStream(agent, "stream", false));
    EXPECT_FALSE(inspectorShowsStream(agent, "conversation", false));
    EXPECT_FALSE(inspectorShowsStream(agent, "stream", true));
    EXPECT_FALSE(inspectorShowsStream(shell, "stream", false));
    EXPECT_TRUE(inspectorShowsStream(shellWithTurns, "stream", false));
    // Every usage-limit screen keeps the terminal, the wait for the reset included; a run that
    // has ended is no longer held by one.
    struct Limit {
        // A limit can show in the screen or only in the state: the third row has an empty input
        // box and is held by rate_limited alone. The fourth has the same screen as the second but
        // belongs to a finished run, so the stream comes back.
        ScreenState screen;
        AgentState state;
        bool ended;
        bool stream;
    };
    for (const Limit& c : {Limit{ScreenState::limit_dialog, AgentState::thinking, false, false},
                           Limit{ScreenState::client_reset_wait, AgentState::thinking, false, false},
                           Limit{ScreenState::empty_input_box, AgentState::rate_limited, false, false},
                           Limit{ScreenState::client_reset_wait, AgentState::done, true, true},
                           Limit{ScreenState::reset_ready_prompt, AgentState::thinking, false, true}}) {
        // Each case starts from a fresh copy of the agent, so an exit code set for one row does
        // not carry over to the next.
        SessionSnapshot limited = agent;
        limited.screenState = c.screen;
        limited.state = c.state;
        if (c.ended) limited.exitCode = 0;
        EXPECT_EQ(inspectorShowsStream(limited, "stream", false), c.stream)
            << rawValue(c.screen) << " " << rawValue(c.state);
    }
}

TEST(WorkspaceInspector, OnTheSampleWorkspaceADialogBringsBackTheTerminal) {
    DemoStore demo;
    // The stream mode must be on before the pane is checked. In another layout the terminal would
    // show anyway, and showsTurns() being false would say nothing about the dialog.
    showAsStream(demo);
    const std::string waiting = demo.select(
        [](const SessionSnapshot& s) { return s.screenState == ScreenState::permission_prompt; });
    // With no scope and no settings object, what is shown or hidden here is not kept anywhere. It
    // is declared before the panes that are given it, so it is destroyed after them.
    CompanionTerminals companions(std::nullopt, nullptr);
    InspectorPane pane(*demo.store, companions, *demo.session(waiting));
    pane.resize(900, 700);
    pane.show();
    EXPECT_FALSE(pane.showsTurns());
    EXPECT_EQ(pane.requests().choice(), RequestChoice::permission);
    // The dialog is answered in the terminal; the composer under it queues for afterwards.
    ASSERT_NE(pane.composer(), nullptr);
    EXPECT_TRUE(pane.composer()->isVisibleTo(&pane));
    // Both positions are mapped into the pane first, because y() alone counts from each widget's
    // own parent and the two might not share one. The composer's top must be at or below the
    // terminal's top plus its height.
    EXPECT_GE(pane.composer()->mapTo(&pane, QPoint()).y(),
              pane.terminal().mapTo(&pane, QPoint()).y() + pane.terminal().height())
        << "the composer stands under the terminal";
    EXPECT_EQ(pane.composer()->textEdit().placeholderText(),
              QStringLiteral("Queue a prompt for after the terminal decision…"));
    EXPECT_EQ(pane.composer()->hint().fullText(), QStringLiteral("Enter queues after this decision"));
    // The dialog answered, the same pane goes back to the turns and the composer steers.
    SessionSnapshot answered = *demo.session(waiting);
    // Only this copy is changed; the store's session still has its dialog. The pane must go by the
    // snapshot passed to setSession.
    answered.screenState = ScreenState::empty_input_box;
    answered.turns.push_back(TurnItem{});
    pane.setSession(answered);
    EXPECT_TRUE(pane.showsTurns());
    EXPECT_EQ(pane.composer()->hint().fullText(), QStringLiteral("Enter steers · Ctrl+Enter queues"));
    EXPECT_NE(pane.composer()->textEdit().placeholderText(),
              QStringLiteral("Queue a prompt for after the terminal decision…"));
    // Waiting for the usage limit to reset: the terminal and the limit bar, and no composer
    // offering to steer.
    SessionSnapshot resetWait = answered;
    // This snapshot differs from the answered one in its screen alone, so the change of screen is
    // what brings the terminal back and hides the composer.
    resetWait.screenState = ScreenState::client_reset_wait;
    pane.setSession(resetWait);
    EXPECT_FALSE(pane.showsTurns());
    EXPECT_TRUE(pane.usageLimit().isVisibleTo(&pane));
    EXPECT_FALSE(pane.composer()->isVisibleTo(&pane));

    // Each condition rules out another reason for the terminal to be shown: a shell, a pending
    // banner, an empty turn list or a usage limit. What is left must show its turns.
    const std::string idle = demo.select([](const SessionSnapshot& s) {
        return s.kind != SessionKind::shell && !s.needsAnyBanner() && !s.turns.empty() &&
               !s.isInputGuardedByLimit();
    });
    ASSERT_FALSE(idle.empty());
    InspectorPane turns(*demo.store, companions, *demo.session(idle));
    turns.show();
    EXPECT_TRUE(turns.showsTurns());
    // Cards and turns match in number because the sample session is short. In a long list only the
    // turns near the view have a card, so this equality is not a general rule.
    EXPECT_EQ(turns.turnList().findChildren<TurnCard*>().size(),
              int(demo.session(idle)->turns.size()));
    ASSERT_NE(turns.composer(), nullptr);
    EXPECT_TRUE(turns.composer()->isVisibleTo(&turns)) << "the stream ends in the composer";
    // Every other layout shows the agent's own prompt in the terminal, and no composer.
    for (const auto mode : {TerminalDisplayMode::conversation, TerminalDisplayMode::fullTerminal,
                            TerminalDisplayMode::split}) {
        // The mode changes while the pane is open, with no setSession and no event loop in
        // between. The pane must therefore react to setPresentation itself, before that call
        // returns.
        auto presentation = demo.store->restoration().presentation();
        presentation.terminalMode = std::string(rawValue(mode));
        demo.store->restoration().setPresentation(presentation);
        EXPECT_FALSE(turns.composer()->isVisibleTo(&turns)) << rawValue(mode);
    }
}

// A new turn builds its own card and keeps the others; a list the reading cut says so.
TEST(WorkspaceInspector, TheTurnListKeepsTheCardsOfUnchangedTurns) {
    DemoStore demo;
    showAsStream(demo);
    const std::string idle = demo.select([](const SessionSnapshot& s) {
        return s.kind != SessionKind::shell && !s.needsAnyBanner() && s.turns.size() >= 2 &&
               !s.isInputGuardedByLimit();
    });
    ASSERT_FALSE(idle.empty());
    CompanionTerminals companions(std::nullopt, nullptr);
    SessionSnapshot s = *demo.session(idle);
    InspectorPane pane(*demo.store, companions, s);
    pane.show();
    ASSERT_TRUE(pane.showsTurns());
    // The cards by the turns they show, in list order.
    const auto cards = [&] {
        // A QPointer turns null when its card is deleted, which is how the test can tell a kept
        // card from a replaced one. With a raw pointer, a new card at a reused address would look
        // like the old one.
        std::vector<QPointer<TurnCard>> out;
        for (auto* card : pane.turnList().findChildren<TurnCard*>()) out.emplace_back(card);
        // The order in which findChildren returns cards need not be that of the list, so they are
        // sorted by seq to make equal indexes mean equal turns.
        std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a->turn().seq < b->turn().seq; });
        return out;
    };
    const auto cutNotice = [&] { return pane.turnList().findChild<QLabel*>(QStringLiteral("turnsCut")); };
    const auto before = cards();
    ASSERT_EQ(before.size(), s.turns.size());
    EXPECT_EQ(cutNotice(), nullptr);

    TurnItem next;
    // The next higher seq puts the new turn last in the sorted list, so the indexes of the earlier
    // ones do not move.
    next.seq = s.turns.back().seq + 1;
    next.summary = "one more";
    s.turns.push_back(next);
    s.turns.front().summary += " (changed)";
    pane.setSession(s);
    // An object released with deleteLater stays a child until its DeferredDelete event is
    // delivered. Sending those events now makes sure that a replaced card is neither found by
    // cards() nor still alive in the old list.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    const auto after = cards();
    ASSERT_EQ(after.size(), s.turns.size());
    EXPECT_TRUE(before.front().isNull()) << "a changed turn gets a new card";
    // The count starts at 1 because turn 0 was changed on purpose above. All the others must be
    // the very same objects, not equal copies.
    for (std::size_t i = 1; i < before.size(); ++i) EXPECT_EQ(before[i], after[i]) << i;
    EXPECT_EQ(after.back()->turn().summary, "one more");

    // The session now claims more turns than the snapshot holds, and that difference is what
    // brings up the notice. The cards themselves must stay, as the last check shows.
    s.listedTurns = 5'000;
    pane.setSession(s);
    ASSERT_NE(cutNotice(), nullptr);
    EXPECT_EQ(cutNotice()->text(), QStringLiteral("Showing the newest %1 of 5,000 turns").arg(s.turns.size()));
    EXPECT_EQ(cards().back(), after.back());
}

// A long session builds the cards near the view only; the others come as the list is scrolled,
// and those left far behind go back to stand-ins of their height, but for one the user opened.
TEST(WorkspaceInspector, TheTurnListBuildsTheCardsNearItsView) {
    DemoStore demo;
    showAsStream(demo);
    const std::string idle = demo.select([](const SessionSnapshot& s) {
        return s.kind != SessionKind::shell && !s.needsAnyBanner() && !s.isInputGuardedByLimit();
    });
    ASSERT_FALSE(idle.empty());
    SessionSnapshot s = *demo.session(idle);
    // The sample's own turns are replaced by 200 numbered ones. Their seq runs from 1 to 200, and
    // the helpers below find cards by that number.
    s.turns.clear();
    std::string words;
    while (words.size() < 4'000) words += "word wrapped text ";
    for (int i = 1; i <= 200; ++i) {
        TurnItem turn;
        turn.seq = i;
        turn.id = "t" + std::to_string(i);
        // The 18 characters of the phrase are repeated 223 times, which makes 4,014, and the
        // turn's number goes in front. That is long enough for a card to be clipped and so to have
        // a button for the whole text.
        turn.summary = std::to_string(i) + " " + words;
        turn.detail = words;
        s.turns.push_back(turn);
    }
    CompanionTerminals companions(std::nullopt, nullptr);
    QElapsedTimer clock;
    clock.start();
    InspectorPane pane(*demo.store, companions, s);
    pane.resize(1'000, 800);
    pane.show();
    QCoreApplication::processEvents();
    // The time is only printed. The check is on the number of cards, which does not depend on how
    // fast the machine is.
    const auto shownIn = clock.elapsed();
    ASSERT_TRUE(pane.showsTurns());
    const auto built = [&] {
        std::set<std::int64_t> out;
        for (auto* card : pane.turnList().findChildren<TurnCard*>()) out.insert(card->turn().seq);
        return out;
    };
    const auto first = built();
    std::cout << "200 long turns shown in " << shownIn << " ms, " << first.size() << " cards built\n";
    EXPECT_LT(first.size(), 30u);
    EXPECT_TRUE(first.contains(1));
    EXPECT_FALSE(first.contains(200));

    auto* list = &static_cast<QScrollArea&>(pane.turnList());
    auto* bar = list->verticalScrollBar();
    // Returns a null pointer for a turn without a card, so the caller can use it to ask whether
    // one is built.
    const auto cardOf = [&](std::int64_t seq) {
        for (auto* card : pane.turnList().findChildren<TurnCard*>())
            if (card->turn().seq == seq) return QPointer<TurnCard>(card);
        return QPointer<TurnCard>();
    };
    // The user opened one card and selected text in another: both stay.
    const QPointer<TurnCard> opened = cardOf(1), selected = cardOf(2);
    ASSERT_FALSE(opened.isNull());
    ASSERT_FALSE(selected.isNull());
    ASSERT_NE(opened->showWholeButton(), nullptr);
    // Opening turn 1 and selecting text in turn 2 give the list a reason to keep just these two.
    // Turn 3, picked up after the first page, has no such reason and must go.
    opened->showWholeButton()->click();
    selected->summaryLabel().setSelection(0, 5);
    // Read a page at a time through the first thirty pages: what was passed goes.
    QPointer<TurnCard> passed;
    std::size_t most = 0;
    for (int page = 0; page < 30; ++page) {
        bar->setValue(bar->value() + list->viewport()->height());
        // Building cards can change heights and schedule more layout work, so a few rounds of
        // events are run before anything is counted.
        for (int j = 0; j < 3; ++j) QCoreApplication::processEvents();
        // The highest count over all pages is kept, since a final count would miss cards that pile
        // up on the way and are dropped later.
        most = std::max(most, built().size());
        if (page == 0) {
            passed = cardOf(3);
            ASSERT_FALSE(passed.isNull());
        }
    }
    // Everything above this position has been passed and measured once. The walk back further down
    // starts here because only this stretch has settled heights.
    const int readTo = bar->value();
    std::cout << "at most " << most << " cards built over 30 pages\n";
    EXPECT_LT(most, 15u) << "the cards scrolled past are kept";
    ASSERT_TRUE(passed.isNull());
    EXPECT_FALSE(opened.isNull()) << "the card the user opened went";
    EXPECT_FALSE(selected.isNull()) << "the card holding a selection went";
    for (int i = 0; i < 20 && !built().contains(200); ++i) {
        bar->setValue(bar->maximum());
        QCoreApplication::processEvents();
    }
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    EXPECT_TRUE(built().contains(200));
    EXPECT_LT(built().size(), 15u);

    // Cards built just above the view do not move what is in it.
    auto* column = static_cast<QScrollArea&>(pane.turnList()).widget();
    for (int step = 0; step < 6; ++step) {
        bar->setValue(bar->value() - 600);
        // A point in a card, not the gap between two.
        QWidget* seen = nullptr;
        // Looks for a card at 60, 85 and so on up to 185 pixels below the top of the view. The
        // scroll value is added because childAt takes the column's coordinates, not those of the
        // view.
        for (int below = 60; !seen && below < 200; below += 25) {
            // childAt gives the innermost widget, perhaps a label inside a card, so the loop after
            // it climbs the parents to the card. In a gap between cards it ends with null and the
            // next point is tried.
            seen = column->childAt(40, bar->value() + below);
            while (seen && !qobject_cast<TurnCard*>(seen)) seen = seen->parentWidget();
        }
        ASSERT_NE(seen, nullptr) << step;
        const QPointer<QWidget> card = seen;
        // Measured before any events run. If cards built above then add 120 pixels, the card's y
        // grows by 120 and the scroll value must grow by the same amount, or the text would jump
        // under the reader.
        const int offset = card->y() - bar->value();
        for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
        ASSERT_FALSE(card.isNull());
        EXPECT_EQ(card->y() - bar->value(), offset) << step;
    }
    // Back over the pages read: every card there has been built once, so the stand-ins have
    // their heights and the list's length holds as the cards come and go.
    bar->setValue(readTo);
    for (int j = 0; j < 3; ++j) QCoreApplication::processEvents();
    const int length = bar->maximum();
    while (bar->value() > 0) {
        // The scroll bar holds its value at 0 when a step would go beyond the top, and that ends
        // the loop.
        bar->setValue(bar->value() - list->viewport()->height());
        for (int j = 0; j < 3; ++j) QCoreApplication::processEvents();
        ASSERT_EQ(bar->maximum(), length) << "at " << bar->value();
    }
    EXPECT_TRUE(built().contains(1));
    EXPECT_TRUE(built().contains(2));
    // Turn 200 had a card at the bottom of the list, so its absence shows that cards are dropped
    // on the way up as well.
    EXPECT_FALSE(built().contains(200));
}

TEST(WorkspaceInspector, APairedShellWaitsForItsOriginalTerminalOnlyWhileHandedOver) {
    DemoStore demo;
    CompanionTerminals companions(std::nullopt, nullptr);
    SessionSnapshot paired = session("far", "p");
    paired.kind = SessionKind::shell;
    paired.deviceId = "home-server";
    paired.deviceLabel = "home-server";
    InspectorPane pane(*demo.store, companions, paired);
    // The notice exists for a paired shell from the start and is only hidden, so the pane can show
    // it later without being rebuilt. The status pill in the next snapshot is what turns it on.
    ASSERT_NE(pane.pairedShellWaiting(), nullptr);
    EXPECT_FALSE(pane.pairedShellWaiting()->isVisibleTo(&pane));
    EXPECT_EQ(pane.requests().choice(), RequestChoice::none);
    paired.statusPills = {StatusPill{"transfer", "Awaiting original", "warning"}};
    pane.setSession(paired);
    EXPECT_TRUE(pane.pairedShellWaiting()->isVisibleTo(&pane));
    // Only the start of the sentence is compared; how the device is named after it is left open.
    EXPECT_TRUE(pane.pairedShellWaiting()->text().startsWith(
        QStringLiteral("Waiting for the original terminal on ")));
}

TEST(WorkspaceInspector, PublishesWhatTheMenuCanDoForTheSession) {
    SessionSnapshot agent = session("a", "p");
    agent.turns.push_back(TurnItem{});
    SessionSnapshot quiet = session("q", "p");
    // One copy is limited by its screen and the other by its state. Either is enough to refuse the
    // activity view, although both have a turn to show.
    SessionSnapshot limited = agent;
    limited.screenState = ScreenState::limit_dialog;
    SessionSnapshot rateLimited = agent;
    rateLimited.state = AgentState::rate_limited;
    EXPECT_TRUE(canShowSessionActivity(agent, false));
    EXPECT_FALSE(canShowSessionActivity(agent, true));
    EXPECT_FALSE(canShowSessionActivity(quiet, false));
    EXPECT_FALSE(canShowSessionActivity(limited, false));
    EXPECT_FALSE(canShowSessionActivity(rateLimited, false));

    // A shell on another listed device neither switches to the terminal nor shows activity.
    DemoStore demo;
    CompanionTerminals companions(std::nullopt, nullptr);
    // Both shells are copied from the agent and so have a turn. They differ from each other in
    // deviceId alone, which makes the device the reason for the two refusals.
    SessionSnapshot paired = agent;
    paired.kind = SessionKind::shell;
    paired.deviceId = "home-server";
    SessionSnapshot local = paired;
    local.deviceId = "local";
    InspectorPane far(*demo.store, companions, paired);
    InspectorPane near(*demo.store, companions, local);
    const SessionReadingActions farActions = far.readingActions();
    const SessionReadingActions nearActions = near.readingActions();
    EXPECT_FALSE(farActions.canExpandTerminal);
    EXPECT_FALSE(farActions.canShowActivity);
    EXPECT_TRUE(nearActions.canExpandTerminal);
    EXPECT_TRUE(nearActions.canShowActivity);
    // The message reader has no response groups, open or not.
    EXPECT_FALSE(nearActions.reader.has_value());
    // The actions are a reading of the pane at one moment and do not follow it. After the toggle
    // they have to be fetched again to see that history is open.
    nearActions.toggleHistory();
    ASSERT_TRUE(near.readingHistory());
    EXPECT_TRUE(near.readingActions().readingHistory);
    EXPECT_FALSE(near.readingActions().reader.has_value());
}

// Builds a companion or a plain shell, depending on the workspace given. An ended shell is marked
// by an exit code of 0; the device is the local one unless named.
SessionSnapshot shellIn(std::string id, std::string workspace, std::int64_t startedAt,
                        bool ended, std::string device = "local") {
    SessionSnapshot s = session(std::move(id), "p");
    s.kind = SessionKind::shell;
    s.workspace = std::move(workspace);
    s.startedAt = startedAt;
    s.deviceId = std::move(device);
    if (ended) s.exitCode = 0;
    return s;
}

TEST(WorkspaceCompanionTerminals, FindsHidesAndNamesTheAgentsShell) {
    CompanionTerminals companions(std::nullopt, nullptr);
    SessionSnapshot agent = session("a1", "p");
    agent.cwd = "/work/p";
    // The order matters, as later lines pick entries by index: 1 is the ended shell, 2 the live
    // one and 3 the one on another device.
    const std::vector<SessionSnapshot> sessions = {
        agent,
        shellIn("old", "quor-companion/a1", 300, true),
        shellIn("live", "quor-companion/a1", 200, false),
        shellIn("far", "quor-companion/a1", 400, false, "mac-2"),
        shellIn("plain", "Default", 100, false),
    };
    // Live beats ended even when the ended one started later; another device never counts.
    ASSERT_NE(companions.companionSession(agent, sessions), nullptr);
    EXPECT_EQ(companions.companionSession(agent, sessions)->id, "live");

    std::vector<std::string> listed;
    for (const auto* s : companions.removingCompanionShells(pointers(sessions)))
        listed.push_back(s->id);
    // The two local companions of a1 are hidden, the ended one included. "far" stays although its
    // workspace names a1, because it is on another device, and "plain" stays because its workspace
    // names no agent.
    EXPECT_EQ(listed, (std::vector<std::string>{"a1", "far", "plain"}));
    EXPECT_FALSE(companions.admitsShell(sessions[2], sessions));
    EXPECT_TRUE(companions.admitsShell(sessions[3], sessions));
    // Once the agent is gone its shells are listed again.
    const std::vector<SessionSnapshot> orphans(sessions.begin() + 1, sessions.end());
    // The copy leaves out entry 0, the agent. All four shells are then listed, so hiding depends
    // on the owner being in the same list and not on the workspace name alone.
    EXPECT_EQ(companions.removingCompanionShells(pointers(orphans)).size(), 4u);

    // The start's request key names the earlier companion, or "first".
    EXPECT_EQ(companions.requestKey(agent, {agent}), "quor-companion/a1/first");
    // With the ended shell in the list, the key changes from ".../first" to ".../old". A start
    // after that shell has ended is thus a different request from the very first one.
    EXPECT_EQ(companions.requestKey(agent, {agent, sessions[1]}), "quor-companion/a1/old");

    // A successor keeps its predecessor's shell.
    SessionSnapshot next = session("a2", "p");
    // After this call a2 answers with the workspace named after a1. That is how "live" is found
    // for it, though no shell in the list carries the name of a2.
    companions.carryOver("a1", next, sessions);
    EXPECT_EQ(companions.companionWorkspace("a2"), "quor-companion/a1");
    EXPECT_EQ(companions.companionSession(next, sessions)->id, "live");
}

TEST(WorkspaceCompanionTerminals, TheShownSetIsKeptPerConnection) {
    client::testing::TempDir root;
    // The settings are kept in a file inside the temporary directory, so the test neither reads
    // nor changes those of the user running it.
    QSettings settings(QString::fromStdString(root / "s.ini"), QSettings::IniFormat);
    DemoStore demo;
    const std::string id = demo.select([](const SessionSnapshot& s) { return s.kind != SessionKind::shell; });
    {
        // Each block ends the life of its object before the next one is built, so what the next
        // one knows can only come from the settings.
        CompanionTerminals companions(std::string("scope"), &settings);
        companions.toggle(*demo.session(id), *demo.store);
        EXPECT_TRUE(companions.isShown(id));
    }
    {
        CompanionTerminals again(std::string("scope"), &settings);
        EXPECT_TRUE(again.isShown(id));
        again.toggle(*demo.session(id), *demo.store);
        EXPECT_FALSE(again.isShown(id));
    }
    // Hiding must be written too. A toggle that saved only the showing would bring the terminal
    // back here.
    EXPECT_FALSE(CompanionTerminals(std::string("scope"), &settings).isShown(id));
    // Saved data without both keys is ignored as a whole.
    settings.setValue(QStringLiteral("other.terminals"), QByteArray(R"({"shown":["x"]})"));
    // The key is the scope followed by ".terminals", so data of "other" does not mix with that of
    // "scope".
    EXPECT_FALSE(CompanionTerminals(std::string("other"), &settings).isShown("x"));
    settings.setValue(QStringLiteral("other.terminals"),
                      QByteArray(R"({"shown":["x"],"workspaces":{}})"));
    // An empty "workspaces" is enough: the key must be there, but it need not hold anything.
    EXPECT_TRUE(CompanionTerminals(std::string("other"), &settings).isShown("x"));
}

TEST(WorkspaceCompanionTerminals, SaysWhyAnAgentCannotHaveOne) {
    DemoStore demo;
    SessionSnapshot agent = session("a", "p");
    // A directory made only of spaces counts as not reported.
    agent.cwd = "  ";
    EXPECT_EQ(CompanionTerminals::unavailableReason(agent, *demo.store),
              "The Radozu has not reported a working directory for this agent.");
    // A shell whose workspace marks it as a companion gets a reason of its own, so companions are
    // not nested.
    SessionSnapshot companion = shellIn("c", "quor-companion/a", 1, false);
    EXPECT_EQ(CompanionTerminals::unavailableReason(companion, *demo.store),
              "This is already a companion terminal.");
    agent.cwd = "/src/p";
    agent.deviceId = "nowhere";
    EXPECT_EQ(CompanionTerminals::unavailableReason(agent, *demo.store),
              "The Radozu has not reported this agent\u2019s device.");
}

TEST(WorkspaceView, TheSelectionChoosesBetweenTheInspectorAndTheFirstStep) {
    DemoStore demo;
    WorkspaceView view(*demo.store, demo.settings.get());
    view.resize(900, 700);
    view.show();
    demo.store->setSelectedSessionId(std::nullopt);
    // The view may follow the store's selection a little later, so the test waits for both halves
    // of the change: the first step is there and the terminal is gone.
    ASSERT_TRUE(spinUntil([&] { return view.shownFirstStep().has_value() && !view.terminal(); }));
    EXPECT_EQ(*view.shownFirstStep(), FirstStepCase::startSession);
    QString asked;
    // A separate flag is needed because the source sent with the signal is empty. The string alone
    // would look the same if the signal had never come.
    bool askedForSheet = false;
    QObject::connect(&view, &WorkspaceView::newSessionRequested, [&](const QString& source) {
        askedForSheet = true;
        asked = source;
    });
    auto* start = view.firstStep()->findChild<QPushButton*>();
    ASSERT_TRUE(start);
    start->click();
    EXPECT_TRUE(askedForSheet);
    EXPECT_TRUE(asked.isEmpty());

    // The choice made by select also reaches the store's selection: the view turns to this session
    // without a further call.
    const std::string id = demo.select([](const SessionSnapshot& s) { return s.kind != SessionKind::shell; });
    ASSERT_TRUE(spinUntil([&] { return view.terminal() != nullptr; }));
    EXPECT_EQ(view.inspector()->session().id, id);
    EXPECT_EQ(view.terminal()->sessionId(), id);
    // The menu command shows the companion pane; on the sample workspace it explains itself.
    ASSERT_TRUE(view.canToggleCompanionTerminal());
    view.toggleCompanionTerminal();
    // Showing the pane is waited for, while hiding it is checked straight after the second toggle
    // and so must take effect within the call.
    ASSERT_TRUE(spinUntil([&] { return view.container()->state() != CompanionState::hidden; }));
    EXPECT_TRUE(view.container()->pane().isVisible());
    view.toggleCompanionTerminal();
    EXPECT_EQ(view.container()->state(), CompanionState::hidden);
    EXPECT_FALSE(view.container()->pane().isVisible());
}

}  // namespace
}  // namespace quorlex::agents
