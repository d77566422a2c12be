// The workspace's notices and the message reader in the inspector: on the sample workspace for
// what the store's state shows, and on a real quord for a close the daemon refused and a
// history read through the daemon's own socket.
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include "WorkspaceTestSupport.hpp"
#include "agents/InspectorPane.hpp"
#include "agents/MessageReader.hpp"
#include "agents/RequestCard.hpp"
#include "agents/SessionCloseConfirmation.hpp"
#include "agents/UsageLimitBar.hpp"
#include "agents/WorkspaceNotices.hpp"
#include "agents/WorkspaceView.hpp"
#include "terminal/LiveTerminalPane.hpp"
#include "store/StoreBanners.hpp"
#include "store/agents/AgentsStore.hpp"

namespace quorlex::agents {
namespace {

using namespace std::chrono_literals;
using namespace testing;

// The view is built on the store by each test, not in the fixture, so a test can set a mode or
// edit the snapshot first. TearDown drops it while the store is still there.
struct DemoWorkspace : ::testing::Test {
    DemoStore demo;
    std::unique_ptr<WorkspaceView> view;

    // Selects before the view is built, so the inspector must already stand when the constructor
    // and show() return: the last assertion does not spin. It needs a sample session that matches
    // the predicate; an empty id from select means there is none.
    void show(const std::function<bool(const SessionSnapshot&)>& test) {
        ASSERT_FALSE(demo.select(test).empty());
        view = std::make_unique<WorkspaceView>(*demo.store, demo.settings.get());
        view->resize(1000, 760);
        view->show();
        ASSERT_TRUE(view->inspector());
    }
    void TearDown() override { view.reset(); }
};

TEST_F(DemoWorkspace, ASessionAtItsLimitShowsTheBarInPlaceOfTheCards) {
    show([](const SessionSnapshot& s) { return s.screenState == ScreenState::limit_dialog; });
    auto& bar = view->inspector()->usageLimit();
    // isHidden asks for the widget's own flag, so these two checks tell which of bar and cards the
    // inspector chose, whatever its parents' visibility.
    EXPECT_FALSE(bar.isHidden());
    EXPECT_TRUE(view->inspector()->requests().isHidden());
    EXPECT_TRUE(bar.reason().text().startsWith("5-hour plan window reached"));
    EXPECT_TRUE(bar.resets().text().startsWith("Resets "));
    // Not on this machine's live socket: the notice names the host.
    EXPECT_TRUE(bar.notice().text().startsWith("Queued prompts wait. Use the terminal on "));
    // Start and end are pinned separately; the host name between them comes from the sample data
    // and is left open.
    EXPECT_TRUE(bar.notice().text().endsWith("."));

    // Once the reset-ready prompt is up, the card takes over from the bar.
    SessionSnapshot ready = view->inspector()->session();
    // The edited copy goes straight to the inspector and the store is not touched, so the change
    // must follow from setSession alone, within the call. `bar` is used again afterwards, which
    // also relies on the inspector keeping the same bar across setSession.
    ready.screenState = ScreenState::reset_ready_prompt;
    view->inspector()->setSession(ready);
    EXPECT_TRUE(bar.isHidden());
    EXPECT_EQ(view->inspector()->requests().choice(), RequestChoice::resetReady);
}

TEST_F(DemoWorkspace, TheReaderCoversTheTerminalAndTheCardGivesWayToANotice) {
    show([](const SessionSnapshot& s) { return s.screenState == ScreenState::permission_prompt; });
    InspectorPane& pane = *view->inspector();
    // The address is kept to compare after the reader closes: the terminal is to be hidden under
    // the reader and shown again, not built anew.
    terminal::LiveTerminalPane* terminal = &pane.terminal();
    pane.toggleHistory();
    ASSERT_TRUE(pane.reader());
    EXPECT_TRUE(pane.reader()->isVisible());
    EXPECT_FALSE(terminal->isVisible());
    // The preview has no daemon socket: the recorded turns are read, their records built off
    // the main thread.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !pane.reader()->loading(); }, 5000));
    EXPECT_EQ(pane.reader()->source(), MessageReader::Source::excerpts);
    EXPECT_FALSE(pane.reader()->records().empty());
    // The permission dialog is still up at this point; while the history covers the terminal, the
    // card area shows a notice in place of the permission choice.
    EXPECT_EQ(pane.requests().choice(), RequestChoice::notice);

    // "Review in Terminal" closes the reader; the same terminal and the card come back.
    emit pane.requests().reviewInTerminal();
    // No event loop runs between the signal and these checks, so closing the reader, showing the
    // terminal and bringing the card back must all happen inside the emit.
    EXPECT_FALSE(pane.readingHistory());
    EXPECT_EQ(&pane.terminal(), terminal);
    EXPECT_TRUE(terminal->isVisible());
    EXPECT_EQ(pane.requests().choice(), RequestChoice::permission);

    // The same call opens and closes: after the first toggle the pane is reading, after the second
    // it is not.
    pane.toggleHistory();
    pane.toggleHistory();
    EXPECT_FALSE(pane.readingHistory());

    // A reader opened before the display mode changed does not survive the change.
    pane.toggleHistory();
    // The mode is flipped from whatever it is now: "full-terminal" becomes "conversation" and any
    // other value becomes "full-terminal". The value written thus differs from the one before, and
    // there is a real change for the pane to react to.
    auto presentation = demo.store->restoration().presentation();
    presentation.terminalMode = presentation.terminalMode == "full-terminal" ? "conversation"
                                                                             : "full-terminal";
    demo.store->restoration().setPresentation(presentation);
    EXPECT_TRUE(spinUntil([&] { return !pane.readingHistory(); }));
}

TEST_F(DemoWorkspace, TheStreamOfTurnsHasTheTerminalsFeedbackUnderIt) {
    // Set before show(), so the view is built in this mode and showsTurns() can be asserted at
    // once.
    demo.store->setTerminalMode(TerminalDisplayMode::streamOnly);
    show([](const SessionSnapshot& s) {
        // The session needs turns to stream, and neither a banner nor a limit that would put other
        // widgets into the pane.
        return s.kind != SessionKind::shell && !s.turns.empty() && !s.needsAnyBanner() &&
               !s.isInputGuardedByLimit();
    });
    InspectorPane& pane = *view->inspector();
    ASSERT_TRUE(pane.showsTurns());
    // Searches the whole pane, since more than one feedback notice may exist in it. isVisible also
    // takes the ancestors into account, so a notice inside the hidden terminal does not count.
    const auto shown = [&]() -> terminal::TerminalFeedbackNotice* {
        for (auto* notice : pane.findChildren<terminal::TerminalFeedbackNotice*>())
            if (notice->isVisible()) return notice;
        return nullptr;
    };
    EXPECT_EQ(shown(), nullptr);
    const std::string id = pane.session().id;
    demo.store->banners().postTerminalFeedback(id, store::inputRefusedText);
    auto* notice = shown();
    ASSERT_NE(notice, nullptr);
    EXPECT_FALSE(pane.terminal().isVisible()) << "the notice is the stream's own";
    EXPECT_EQ(notice->sentence()->text().toStdString(), store::inputRefusedText);
    // The sample workspace takes no typed keys, so it has none left unsent to copy.
    EXPECT_FALSE(notice->copyButton()->isVisible());
    ASSERT_TRUE(notice->dismissButton()->isVisible());
    // Dismissing has to do both: take the notice off the pane and drop the session's entry from
    // the store's banners.
    QTest::mouseClick(notice->dismissButton(), Qt::LeftButton);
    EXPECT_EQ(shown(), nullptr);
    EXPECT_FALSE(demo.store->banners().terminalFeedback().contains(id));
}

TEST_F(DemoWorkspace, AnUnconfirmedHandoffStandsInForTheInspector) {
    // Works on a copy of the snapshot. `own` and `other` are references into that copy, so both
    // are filled in before applyLocalEdit hands it to the store.
    auto edited = demo.store->snapshot();
    SessionSnapshot& own = edited.sessions.front();
    // This continuation names the session itself, by id and start time, as the one it began from,
    // which is what makes openOriginal available below.
    own.projectContinuation = ProjectContinuation{"op", own.id, own.startedAt, own.id,
                                                  own.startedAt, "next", {}, own.deviceId,
                                                  "staging"};
    // The last sample session of this computer, which the workspace lists.
    const auto mine = std::find_if(edited.sessions.rbegin(), edited.sessions.rend(),
                                   [&](const SessionSnapshot& s) { return s.deviceId == own.deviceId; });
    // The search runs from the back and accepts `own` too. The sample must therefore list a
    // further session of this device after the front one, or the second continuation would
    // overwrite the first.
    ASSERT_NE(mine, edited.sessions.rend());
    SessionSnapshot& other = *mine;
    other.projectContinuation =
        ProjectContinuation{"op2", "elsewhere", 1, "elsewhere", 1, other.id, {}, other.deviceId, "ready"};
    const std::string ownId = own.id, otherId = other.id;
    demo.store->applyLocalEdit(edited);
    view = std::make_unique<WorkspaceView>(*demo.store, demo.settings.get());
    view->show();
    demo.store->setSelectedSessionId(ownId);
    ASSERT_TRUE(spinUntil([&] { return view->handoffNotice() && view->handoffNotice()->isVisible(); }));
    EXPECT_EQ(view->handoffNotice()->description().text(),
              "The terminal will open when this device confirms the session.");
    EXPECT_FALSE(view->handoffNotice()->openOriginal().isHidden());

    // A session that did not begin the continuation it carries has no original to open.
    demo.store->setSelectedSessionId(otherId);
    // The notice stands already, so the wait is for its session to become the newly selected one;
    // checking openOriginal earlier could read the state of the first.
    ASSERT_TRUE(spinUntil([&] { return view->handoffNotice()->session().id == otherId; }));
    EXPECT_TRUE(view->handoffNotice()->openOriginal().isHidden());
}

// The header's close button asks first; the card follows the store's request and only its
// own request's Close session closes the run, whose selection then moves on.
TEST_F(DemoWorkspace, TheCloseConfirmationClosesOnlyTheRunItNames) {
    auto& store = *demo.store;
    const std::string first = demo.select([](const SessionSnapshot& s) { return s.isOpen(); });
    ASSERT_FALSE(first.empty());
    const auto listed = store.unarchivedSessions();
    const auto other = std::find_if(listed.begin(), listed.end(),
                                    [&](const SessionSnapshot* s) { return s->id != first; });
    ASSERT_NE(other, listed.end());
    // Copied out, because the store's sessions may change during the test while this one is still
    // needed for the second request and the check after Cancel.
    const SessionSnapshot second = **other;
    QWidget window;
    window.resize(300, 200);
    window.show();

    store.agents().closeSession(*store.session(first), "build-fix");
    auto* card = SessionCloseConfirmation::present(&window, store);
    ASSERT_TRUE(card);
    // The window is 300 wide and the card is 16 narrower: 300 - 16 = 284.
    EXPECT_EQ(card->width(), 284);
    EXPECT_EQ(card->headline(), QString::fromUtf8("Close \u201Cbuild-fix\u201D on ") +
                                    QString::fromStdString(store.agents().pendingSessionClose()->device) +
                                    "?");
    // Another request replaces the first: the same card names it, and Cancel withdraws it.
    store.agents().closeSession(second, "other");
    EXPECT_EQ(SessionCloseConfirmation::present(&window, store), card);
    EXPECT_TRUE(card->headline().contains(QString::fromUtf8("\u201Cother\u201D")));
    card->cancel();
    EXPECT_FALSE(store.agents().pendingSessionClose());
    EXPECT_TRUE(store.session(second.id)->isOpen());

    store.agents().closeSession(*store.session(first), "build-fix");
    card = SessionCloseConfirmation::present(&window, store);
    ASSERT_TRUE(card);
    card->confirm();
    EXPECT_FALSE(store.agents().pendingSessionClose());
    // Closing finishes later than confirm() returns, unlike the request, which is gone at once.
    // Either outcome counts: the run is no longer listed, or it is listed and not open.
    ASSERT_TRUE(spinUntil([&] { return !store.session(first) || !store.session(first)->isOpen(); }));
    EXPECT_NE(store.selectedSessionId(), std::optional<std::string>(first));
    // The limits of the width: 0 gives the full 410, 12 is less than the margin of 16 and gives 1
    // rather than a negative width, and 500 would leave 484 but is capped at 410.
    EXPECT_EQ(SessionCloseConfirmation::cardWidth(0), 410);
    EXPECT_EQ(SessionCloseConfirmation::cardWidth(12), 1);
    EXPECT_EQ(SessionCloseConfirmation::cardWidth(500), 410);
}

struct LiveNotices : ::testing::Test {
    LiveStore live;

    void SetUp() override {
        ASSERT_TRUE(spinUntil([&] { return live.store->connectionState().isLive(); }))
            << live.store->connectionIssue().value_or("");
    }
    // Returns nothing if the spawn failed; callers assert on it. A returned session need not be in
    // the store's snapshot yet, so tests that look it up there spin until it is listed.
    std::optional<SessionSnapshot> startShell() {
        SessionSpawnParams params;
        params.kind = SessionKind::shell;
        params.cwd = live.root.path;
        auto spawned = client::waitForTask(live.store->spawnSession(params));
        if (spawned && spawned->holderPid) live.holders.push_back(static_cast<pid_t>(*spawned->holderPid));
        return spawned;
    }
};

TEST_F(LiveNotices, ARefusedCloseIsKeptUntilDismissed) {
    const auto shell = startShell();
    ASSERT_TRUE(shell) << live.store->banners().errorBannerMessage().value_or("");
    ASSERT_TRUE(spinUntil([&] { return live.session(shell->id) != nullptr; }));
    // A copy from before the close. Its id and start time identify the run for the direct call,
    // the store's request and the failure lookup, even after the daemon has ended it.
    const SessionSnapshot current = *live.session(shell->id);
    EXPECT_EQ(live.store->agents().sessionCloseBlocker(current), std::nullopt);

    // Closed elsewhere while this store's workspace still shows it: the daemon refuses.
    live.store->stopBackgroundSync();
    // Background sync has to stop before the close below, or the store could learn of it and no
    // longer hold the outdated session this test depends on.
    const auto& devices = live.store->snapshot().devices;
    const auto host = std::find_if(devices.begin(), devices.end(),
                                   [](const DeviceSummary& d) { return d.isLocal; });
    ASSERT_NE(host, devices.end());
    // Goes through the client, past the agents store, so no request or failure is recorded there
    // for this first close.
    client::waitForTask(live.store->client()->call<SessionStopResult>(
        std::string(quor_protocol::method::session_close),
        client::SessionCloseTarget::of(current.id, current.startedAt, *host)));
    // The request is taken out and the pending one cleared by hand, then confirmSessionClose is
    // called with the copy. That gives the test a task to wait for, so the failure can be read
    // right after it.
    live.store->agents().closeSession(current, "Shell");
    const auto request = live.store->agents().pendingSessionClose();
    ASSERT_TRUE(request);
    live.store->agents().setPendingSessionClose(std::nullopt);
    client::waitForTask(live.store->agents().confirmSessionClose(*request));
    const auto* failure = live.store->agents().closeFailure(current);
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->title, "Shell");
    EXPECT_TRUE(failure->message.starts_with("The session changed on ")) << failure->message;

    CloseFailureNotice notice(*live.store, current);
    notice.show();
    EXPECT_TRUE(notice.isVisible());
    EXPECT_EQ(notice.message().text().toStdString(), failure->message);
    // The run is gone from the workspace now: nothing to retry.
    EXPECT_TRUE(notice.retry().isHidden());
    // `failure` points into the store and the dismissal removes that entry, so it is not read past
    // this click.
    notice.dismiss().click();
    EXPECT_FALSE(live.store->agents().closeFailure(current));
    EXPECT_FALSE(notice.isVisible());
}

TEST_F(LiveNotices, TheQueuedPromptsNoticeFollowsDirectInput) {
    const auto shell = startShell();
    ASSERT_TRUE(shell);
    ASSERT_TRUE(spinUntil([&] { return live.session(shell->id) != nullptr; }));
    // A local copy: the screen states and the exit code are set on it by hand, without bringing a
    // real shell into them.
    SessionSnapshot s = *live.session(shell->id);
    s.screenState = ScreenState::limit_dialog;
    EXPECT_EQ(queuedPromptsNotice(s, *live.store), "Try Esc or the arrow keys. Queued prompts wait.");
    s.screenState = ScreenState::client_reset_wait;
    EXPECT_EQ(queuedPromptsNotice(s, *live.store),
              "You can type in the terminal. Queued prompts wait.");
    // The screen state is still client_reset_wait, so this shows that an exit code outweighs it: a
    // run that has ended takes no typing.
    s.exitCode = 0;
    EXPECT_EQ(queuedPromptsNotice(s, *live.store),
              "Queued prompts wait. Open a shell or update the Radozu for direct input.");
    // Asks about the session as the store has it, not the edited copy with its exit code.
    EXPECT_TRUE(canAdministerRadozu(*live.session(shell->id), *live.store));
}

TEST_F(LiveNotices, TheReaderReadsTheDaemonsHistoryOverItsSocket) {
    const auto shell = startShell();
    ASSERT_TRUE(shell);
    live.store->setSelectedSessionId(shell->id);
    WorkspaceView view(*live.store, live.settings.get());
    view.show();
    ASSERT_TRUE(spinUntil([&] { return view.inspector() != nullptr; }));
    view.inspector()->toggleHistory();
    MessageReader* reader = view.inspector()->reader();
    ASSERT_TRUE(reader);
    // The request must carry the live connection's own socket path; that is what lets the reader
    // use the native source here, where the sample workspace falls back to excerpts.
    EXPECT_EQ(reader->request().nativeSocket, live.store->connectionState().where);
    ASSERT_TRUE(spinUntil([&] { return !reader->loading(); }, 20s));
    // A shell keeps no conversation: the native history is read and found empty.
    EXPECT_EQ(reader->source(), MessageReader::Source::native);
    // Separates an empty history from a failed read: no page failed, and the title says there are
    // no messages.
    EXPECT_FALSE(reader->failedPage());
    EXPECT_EQ(reader->emptyTitle().text(), "No saved messages");
}

}  // namespace
}  // namespace quorlex::agents
