// The inspector of an agent on a paired computer: what it shows as the directory and the
// conversation change, when its composer may send, and how a send's delivery empties the
// draft; and the workspace showing it in place of the selected session.
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTextBrowser>

#include "../../model/tests/FleetTestDirectory.hpp"
#include "client/tests/DaemonStandIn.hpp"
#include "WorkspaceTestSupport.hpp"
#include "agents/AgentSidebar.hpp"
#include "agents/PairedAgentInspector.hpp"
#include "agents/WorkspaceView.hpp"
#include "conversation/HistoryTextView.hpp"
#include "terminal/TerminalTextSize.hpp"
#include "store/StoreFleet.hpp"
#include "store/tests/StoreTestSupport.hpp"

namespace quorlex::agents {
namespace {

using namespace quorlex::testing;
using agents::testing::DemoStore;
using agents::testing::spinUntil;

// A message of the paired conversation as the workspace hands it on.
conversation::ConversationHistoryRecord said(std::string id, const std::string& role, std::string text) {
    // Any role other than "user" is shown as "Assistant", so a misspelled role in a test would not
    // fail here.
    auto r = conversation::ConversationHistoryRecord::make(std::move(id), role == "user" ? "You" : "Assistant",
                                                           std::move(text), std::nullopt);
    return r;
}

TEST(PairedAgentTexts, WhatMaySendAndWhatTheLinesSay) {
    // Blank text is refused, line feeds are allowed, and other control characters such as tab,
    // carriage return and bell are not. The length limit is inclusive: 16384 characters pass and
    // 16385 do not. The last entry is not valid UTF-8.
    const std::pair<std::string, bool> texts[] = {
        {"", false},
        {" \n\t ", false},
        {"hello", true},
        {"two\nlines", true},
        {"a\ttab", false},
        {"carriage\r\nreturn", false},
        {"bell\a", false},
        {std::string(16384, 'x'), true},
        {std::string(16385, 'x'), false},
        {"\xff\xfe", false},
    };
    for (const auto& [text, sendable] : texts)
        EXPECT_EQ(isSendablePairedText(text), sendable) << text.substr(0, 20);

    NativeFleetSession s = deskSession();
    EXPECT_EQ(pairedSummary(s), QStringLiteral("Desk · Claude Code · claude-opus-4 · quor · Idle"));
    // Parts without a value drop out together with their separator. With no model, an empty
    // project and a shell kind, only the computer and the state remain.
    s.model.reset();
    s.project = "";
    s.kind = "shell";
    EXPECT_EQ(pairedSummary(s), QStringLiteral("Desk · Idle"));

    s = deskSession();
    s.screenState = ScreenState::permission_prompt;
    EXPECT_EQ(pairedComposerNote(s), QStringLiteral("Review permission on Desk"));
    s.screenState = ScreenState::unrecognized;
    EXPECT_EQ(pairedComposerNote(s), QStringLiteral("Waiting for an empty agent prompt on Desk."));
    // The screen is still unrecognized at this point, so the result shows that a session that
    // cannot be sent to is reported before anything its screen says.
    s.canSend = false;
    EXPECT_EQ(pairedComposerNote(s),
              QStringLiteral("Sending is unavailable for this session on Desk."));

    using V = PairedConversationView;
    // One page is built up step by step, so each result also shows which condition outranks those
    // set before it.
    PairedConversation page;
    EXPECT_EQ(pairedConversationView(false, page), V::accessOff);
    EXPECT_EQ(pairedConversationView(true, page), V::empty);
    // A cursor for older messages with no message yet offers to load them. Once a message is there
    // the reader wins, although the cursor is still set.
    page.before = "cursor";
    EXPECT_EQ(pairedConversationView(true, page), V::loadEarlier);
    page.messages.push_back(said("0", "user", "hi"));
    EXPECT_EQ(pairedConversationView(true, page), V::reader);
    // The history state outranks the content: with a message still on the page, loading and
    // unavailable each replace the reader.
    page.historyState = "loading";
    EXPECT_EQ(pairedConversationView(true, page), V::loading);
    page.historyState = "unavailable";
    EXPECT_EQ(pairedConversationView(true, page), V::unavailable);
}

TEST(PairedAgentDraft, ClearingKeepsAnEditMadeSinceTheSend) {
    // The draft holds the current text and the text last submitted. clear() empties the first only
    // if it still equals what was sent, and forgets the second either way, so a late confirmation
    // cannot remove newer typing.
    PairedComposerDraft draft{"sent", "sent"};
    draft.clear("sent");
    EXPECT_EQ(draft.text, "");
    EXPECT_EQ(draft.submitted, "");
    draft = {"edited", "sent"};
    draft.clear("sent");
    EXPECT_EQ(draft.text, "edited");
    EXPECT_EQ(draft.submitted, "");
}

class PairedInspector : public ::testing::Test {
  protected:
    // The inspector works on this draft by reference. Members are built in order and destroyed in
    // reverse, so the draft has to be declared before it.
    PairedComposerDraft draft;
    PairedAgentInspector inspector{deskTarget(), draft};
};

TEST_F(PairedInspector, TheDirectoryDecidesWhatShows) {
    EXPECT_FALSE(inspector.showsSession());
    inspector.setDirectory(deskDirectory());
    ASSERT_TRUE(inspector.showsSession());
    EXPECT_EQ(inspector.title().text(), QStringLiteral("Fix the parser"));
    EXPECT_EQ(inspector.conversationView(), PairedConversationView::empty);
    EXPECT_EQ(inspector.composer().placeholderText(), QStringLiteral("Message Desk…"));

    // Read access withdrawn: the conversation says so, the composer stays.
    NativeFleetDirectory sendOnly = deskDirectory();
    // Reading and sending are separate capabilities of the host. With "send" alone the
    // conversation is closed while the composer keeps working.
    sendOnly.hosts[1].capabilities = {"send"};
    inspector.setDirectory(sendOnly);
    EXPECT_EQ(inspector.conversationView(), PairedConversationView::accessOff);
    // The inspector is not shown in this test, so isVisible() would be false for every child.
    // isHidden() reads the widget's own flag and works without a window.
    EXPECT_FALSE(inspector.composer().isHidden());

    // A busy agent takes no prompt: the line says why.
    NativeFleetDirectory busy = deskDirectory();
    busy.sessions[0].state = AgentState::needs_permission;
    busy.sessions[0].screenState = ScreenState::permission_prompt;
    inspector.setDirectory(busy);
    EXPECT_TRUE(inspector.composer().isHidden());
    EXPECT_TRUE(inspector.sendButton().isHidden());
    EXPECT_EQ(inspector.composerNote().text(), QStringLiteral("Review permission on Desk"));

    // The session gone from the directory, or no directory at all.
    NativeFleetDirectory gone = deskDirectory();
    gone.sessions.clear();
    inspector.setDirectory(gone);
    EXPECT_FALSE(inspector.showsSession());
    inspector.setDirectory(std::nullopt);
    EXPECT_FALSE(inspector.showsSession());
}

TEST_F(PairedInspector, TheConversationShowsItsPagesAndAsksForMore) {
    inspector.setDirectory(deskDirectory());
    QSignalSpy pages(&inspector, &PairedAgentInspector::pageRequested);
    PairedConversation page;
    // A cursor and no messages is the state in which the inspector shows a button for earlier
    // messages instead of the reader.
    page.before = "c1";
    inspector.setConversation(page);
    ASSERT_EQ(inspector.conversationView(), PairedConversationView::loadEarlier);
    QPushButton* earlier = nullptr;
    // The button is looked up by its label among the children, and the assertion after the loop
    // stops the test before a null pointer is clicked.
    for (auto* button : inspector.findChildren<QPushButton*>())
        if (button->text() == QStringLiteral("Load earlier messages")) earlier = button;
    ASSERT_TRUE(earlier);
    earlier->click();
    ASSERT_EQ(pages.count(), 1);
    // The signal's argument is true when the page before the shown one is wanted.
    EXPECT_TRUE(pages.at(0).at(0).toBool());

    page.historyState = "excerpt";
    page.messages.push_back(said("1", "user", "Run the <tests>"));
    page.messages.push_back(said("2", "assistant", "All **green**\n\nSee https://example.com/run"));
    inspector.setConversation(page);
    ASSERT_EQ(inspector.conversationView(), PairedConversationView::reader);
    const QString shown = inspector.reader().toPlainText();
    // The angle brackets have to survive as typed. Treated as HTML, "<tests>" would be taken for a
    // tag and vanish from the plain text.
    EXPECT_TRUE(shown.contains(QStringLiteral("Run the <tests>")));
    EXPECT_TRUE(shown.contains(QStringLiteral("All green"))) << "markdown, not its marks";
    EXPECT_FALSE(shown.contains(QStringLiteral("**")));
    // The reader is the local one's: its Latest control, its links, the terminal's text size.
    EXPECT_EQ(inspector.reader().document()->defaultFont().pixelSize(),
              conversation::HistoryTextView::baseFontSize(terminal::TerminalTextSize::current()));

    // While a load runs the refresh waits.
    PairedConversation reading;
    reading.historyState = "unavailable";
    // The reading flag marks a load in progress; together with an unavailable history it gives the
    // page whose refresh button has to wait.
    reading.reading = true;
    inspector.setConversation(reading);
    for (auto* button : inspector.findChildren<QPushButton*>())
        if (button->text() == QStringLiteral("Refresh conversation")) {
            EXPECT_FALSE(button->isEnabled());
        }
}

// Each directory refresh hands the same conversation again: the reader opens at the newest
// message, and a reader scrolled to the middle stays there; earlier messages above keep it too.
TEST_F(PairedInspector, TheReaderOpensAtTheNewestAndKeepsItsPlaceAcrossRefreshes) {
    // A fixed size and show() give the text a real layout. The 80 messages then exceed the height,
    // and the check on maximum() confirms there is something to scroll.
    inspector.resize(500, 400);
    inspector.show();
    inspector.setDirectory(deskDirectory());
    PairedConversation page;
    page.historyState = "history";
    for (int i = 0; i < 80; ++i)
        page.messages.push_back(said(std::to_string(i), i % 2 ? "assistant" : "user", "Message " + std::to_string(i)));
    inspector.setConversation(page);
    auto* bar = inspector.reader().verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0);
    EXPECT_EQ(bar->value(), bar->maximum()) << "opens at the newest message";

    bar->setValue(bar->maximum() / 2);
    const int middle = bar->value();
    // Three identical updates stand for three directory refreshes; a reader that rebuilt its text
    // and jumped to the end would lose the position here.
    for (int refresh = 0; refresh < 3; ++refresh) inspector.setConversation(page);
    EXPECT_EQ(bar->value(), middle);

    // Text added above moves the scroll value but not the distance to the end. If the maximum
    // grows from 1000 to 1040, a value of 500 must become 540, and both times 500 remain below.
    const int fromEnd = bar->maximum() - bar->value();
    PairedConversation older = page;
    older.messages.insert(older.messages.begin(), said("e", "user", "Earlier"));
    inspector.setConversation(older);
    EXPECT_EQ(bar->maximum() - bar->value(), fromEnd) << "the text read stays in view";

    // With messages shown, the top of the reader asks for the page before them.
    QSignalSpy pages(&inspector, &PairedAgentInspector::pageRequested);
    older.before = "c2";
    inspector.setConversation(older);
    // Reaching the top sends one request, and only because the page has a cursor for something
    // older.
    bar->setValue(0);
    ASSERT_EQ(pages.count(), 1);
    EXPECT_TRUE(pages.at(0).at(0).toBool());
}

TEST_F(PairedInspector, ASendWaitsForItsDeliveryAndEmptiesTheComposer) {
    inspector.setDirectory(deskDirectory());
    QSignalSpy sends(&inspector, &PairedAgentInspector::sendRequested);
    EXPECT_FALSE(inspector.sendButton().isEnabled());
    inspector.composer().setPlainText(QStringLiteral("Run the tests"));
    // Edits go to the shared draft at once, not at the send, so the text outlives the inspector
    // widget.
    EXPECT_EQ(draft.text, "Run the tests");
    ASSERT_TRUE(inspector.sendButton().isEnabled());
    // The inspector only asks for the send and records the text as submitted. The test then plays
    // the owner by reporting the delivery with setDelivery() or sendFinished().
    inspector.sendButton().click();
    ASSERT_EQ(sends.count(), 1);
    EXPECT_EQ(sends.at(0).at(0).toString(), QStringLiteral("Run the tests"));
    EXPECT_EQ(draft.submitted, "Run the tests");

    inspector.setDelivery(PairedDelivery::sending);
    EXPECT_EQ(inspector.deliveryLine().text(), QStringLiteral("Sending…"));
    EXPECT_FALSE(inspector.composer().isEnabled());
    EXPECT_FALSE(inspector.sendButton().isEnabled());

    // Unconfirmed: a check is offered, and clearing only where the fleet allows it.
    inspector.setDelivery(PairedDelivery::unknown);
    // While the outcome is unknown the message may have arrived, so a second send stays blocked
    // and a check of the receipt is offered instead.
    EXPECT_FALSE(inspector.sendButton().isEnabled());
    EXPECT_FALSE(inspector.checkReceiptButton().isHidden());
    EXPECT_TRUE(inspector.finishCheckingButton().isHidden());
    inspector.setCanFinishChecking(true);
    EXPECT_FALSE(inspector.finishCheckingButton().isHidden());
    QSignalSpy checks(&inspector, &PairedAgentInspector::checkReceiptRequested);
    inspector.checkReceiptButton().click();
    EXPECT_EQ(checks.count(), 1);

    // Confirmed later, after the user edited the text: the edit stays.
    inspector.composer().setPlainText(QStringLiteral("Run the tests twice"));
    // The composer no longer matches the submitted "Run the tests", so the delivery clears the
    // submitted text and leaves the edit alone.
    inspector.setDelivery(PairedDelivery::delivered);
    EXPECT_EQ(inspector.composer().toPlainText(), QStringLiteral("Run the tests twice"));
    EXPECT_EQ(draft.submitted, "");
    EXPECT_EQ(inspector.deliveryLine().text(), QStringLiteral("Delivered"));

    // A delivered send empties the unedited composer.
    inspector.sendButton().click();
    // This time nothing was typed after the click, so the reported text equals the composer's and
    // both are emptied.
    inspector.sendFinished("Run the tests twice", PairedDelivery::delivered);
    EXPECT_TRUE(inspector.composer().toPlainText().isEmpty());
    // A failed one keeps it.
    inspector.composer().setPlainText(QStringLiteral("Again"));
    inspector.sendButton().click();
    inspector.sendFinished("Again", PairedDelivery::storageUnavailable);
    EXPECT_EQ(inspector.composer().toPlainText(), QStringLiteral("Again"));
    // Ending the check successfully empties the draft as a delivery would; the composer still
    // holds the submitted "Again", so no edit is lost.
    inspector.finishCheckingDone(true);
    EXPECT_TRUE(inspector.composer().toPlainText().isEmpty());
    EXPECT_EQ(draft.submitted, "");
}

TEST(PairedAgentWorkspace, APairedAgentStandsInForTheSelectionUntilAnotherIsChosen) {
    DemoStore demo;
    WorkspaceView view(*demo.store, demo.settings.get());
    view.resize(900, 700);
    view.show();
    const std::string first = demo.select([](const SessionSnapshot& s) { return s.kind != SessionKind::shell; });
    ASSERT_TRUE(spinUntil([&] { return view.terminal() != nullptr; }));
    // The directory goes in before the agent is shown, since the inspector finds the session of
    // its target there and would otherwise show none.
    view.setPairedDirectory(deskDirectory());
    view.showPairedAgent(deskTarget());
    ASSERT_TRUE(view.pairedInspector());
    EXPECT_TRUE(view.pairedInspector()->isVisible());
    EXPECT_TRUE(view.pairedInspector()->showsSession());
    // The inspector takes the place of the local terminal, so there is no terminal and no
    // companion terminal to toggle while it stands.
    EXPECT_EQ(view.terminal(), nullptr);
    EXPECT_FALSE(view.canToggleCompanionTerminal());
    view.pairedInspector()->composer().setPlainText(QStringLiteral("half a thought"));

    // A newer snapshot of the same selection leaves the paired agent in place.
    demo.store->setSelectedSessionId(first);
    // Updates that the store has queued are delivered here; without this the next check could pass
    // before the view had a chance to react.
    QApplication::processEvents();
    ASSERT_TRUE(view.pairedInspector());

    // Another local session takes its place back; the draft waits for the target.
    const std::string other = demo.select([&](const SessionSnapshot& s) {
        return s.kind != SessionKind::shell && s.id != first;
    });
    ASSERT_FALSE(other.empty());
    ASSERT_TRUE(spinUntil([&] { return view.terminal() != nullptr; }));
    EXPECT_FALSE(view.pairedAgent());
    view.showPairedAgent(deskTarget());
    ASSERT_TRUE(view.pairedInspector());
    // The draft is kept by target and not by widget, so a new inspector for the same target starts
    // with the old text.
    EXPECT_EQ(view.pairedInspector()->composer().toPlainText(), QStringLiteral("half a thought"));
}

// A store on the stand-in daemon at root/d.sock, not yet connected.
std::unique_ptr<store::QuorAppStore> standInStore(const client::testing::TempDir& root, QSettings& settings) {
    store::StoreOptions options = store::testing::standInOptions(root, settings);
    options.notificationCoordinator = std::make_shared<store::NotificationCoordinator>(
        std::make_shared<store::InMemoryNotificationSink>());
    return std::make_unique<store::QuorAppStore>(std::move(options));
}

// The workspace on a store whose daemon answers the fleet: opening a listed remote session
// shows its inspector with the newest page, and its composer's send goes out with a receipt.
TEST(PairedAgentWorkspace, TheFleetStoreFeedsTheInspectorAndTakesItsSend) {
    client::testing::TempDir root;
    // The directory and the daemon are declared before the store, so they are still there when the
    // store shuts down.
    client::testing::DaemonStandIn daemon(root / "d.sock");
    daemon.answer("state.snapshot", {{"cursor", "00000000-0000-4000-8000-000000000001"},
                                     {"full", {{"daemon_version", "0.1.1"}}}});
    daemon.answer("fleet.list", deskDirectory().toJson());
    daemon.answer("fleet.inspect",
                  {{"target", deskTarget().toJson()},
                   {"history_state", "history"},
                   {"messages", {{{"id", "m1"}, {"role", "assistant"}, {"text", "Ready when you are"}}}}});
    // The receipt has to carry the message id that the client made up for this send, so the reply
    // is computed from the request and cannot be a fixed answer.
    daemon.respond("fleet.send", [](const Json& p) {
        return Json{{"message_id", p["message_id"]}, {"status", "delivered"}};
    });
    QSettings settings(QString::fromStdString(root / "settings.ini"), QSettings::IniFormat);
    auto store = standInStore(root, settings);
    {
        store->refreshSnapshot(false);
        ASSERT_TRUE(spinUntil([&] { return store->connectionState().isLive(); }));
        WorkspaceView view(*store, &settings);
        view.resize(900, 700);
        view.show();
        auto& fleetStore = store->fleet().nativeFleet();
        // The directory is fetched after the connection is live. Opening the session before it has
        // arrived would find nothing listed.
        ASSERT_TRUE(spinUntil([&] { return fleetStore.directory().has_value(); }));
        ASSERT_TRUE(store->fleet().openNativeFleetSession(deskTarget(), *store->fleet().connectedClient()));
        // The inspector appears first and its page arrives later, so the wait covers both; the
        // null check keeps the second condition from reading a missing inspector.
        ASSERT_TRUE(spinUntil([&] {
            return view.pairedInspector() &&
                   view.pairedInspector()->conversationView() == PairedConversationView::reader;
        }));
        auto& inspector = *view.pairedInspector();
        EXPECT_TRUE(inspector.reader().toPlainText().contains(QStringLiteral("Ready when you are")));

        inspector.composer().setPlainText(QStringLiteral("Run the tests"));
        ASSERT_TRUE(inspector.sendButton().isEnabled());
        inspector.sendButton().click();
        // Waits for the store's record of the delivery. By then the composer has to be empty and
        // nothing may be left pending.
        ASSERT_TRUE(spinUntil([&] { return fleetStore.delivery(deskTarget()) == fleet::Delivery::delivered; }));
        EXPECT_EQ(daemon.lastMethod(), "fleet.send");
        EXPECT_EQ(daemon.lastParams()["text"], "Run the tests");
        EXPECT_TRUE(inspector.composer().toPlainText().isEmpty());
        EXPECT_TRUE(fleetStore.pending().empty());
    }
    // The store is released while the daemon, the settings and the directory still exist. Jobs it
    // started may still be running, so the test waits up to 30 seconds for them before those go
    // too.
    store.reset();
    spinUntil([] { return store::QuorAppStore::runningJobs() == 0; }, std::chrono::seconds(30));
}

// A paired agent chosen in the sidebar leaves that row alone chosen, and opening the local
// session elsewhere moves the row and the workspace back; a paired computer's plain shell has
// no agent, so neither the sidebar nor the store opens it.
TEST(PairedAgentWorkspace, APairedAgentLeavesOneRowChosenAndAPlainShellIsNotListed) {
    client::testing::TempDir root;
    client::testing::DaemonStandIn daemon(root / "d.sock");
    StateSnapshot state = store::emptyWorkspaceState();
    DeviceSummary local, desk;
    local.id = "local";
    local.name = "here";
    local.isLocal = true;
    local.online = true;
    desk.id = "peer-desk";
    desk.name = "Desk";
    desk.online = true;
    state.devices = {local, desk};
    const auto run = [](std::string id, std::string device, SessionKind kind, std::string title, std::int64_t at) {
        SessionSnapshot s;
        s.id = std::move(id);
        s.deviceId = std::move(device);
        s.kind = kind;
        s.project = "quor";
        s.title = std::move(title);
        s.startedAt = at;
        s.state = AgentState::idle;
        return s;
    };
    const SessionSnapshot mine = run("mine", "local", SessionKind::claude, "Local work", 50);
    // The shell "sh-1" is known twice, as a streamed session of the paired device in the snapshot
    // and as an entry in the fleet directory. That is the situation in which the sidebar could
    // wrongly list it as an agent.
    SessionSnapshot streamed = run("sh-1", "peer-desk", SessionKind::shell, "Build shell", 100);
    streamed.screenLines = {"$ make", "built 42 targets"};
    state.sessions = {mine, streamed};
    Json full = state.toJson();
    // The version is not part of the serialized state, so it is added to the JSON that the daemon
    // answers with.
    full["daemon_version"] = "0.1.1";
    daemon.answer("state.snapshot", {{"cursor", "00000000-0000-4000-8000-000000000001"}, {"full", full}});
    NativeFleetDirectory directory = deskDirectory();
    NativeFleetSession shell = deskSession("sh-1", "Build shell");
    shell.kind = "shell";
    shell.model.reset();
    directory.sessions.push_back(shell);
    daemon.answer("fleet.list", directory.toJson());
    daemon.answer("fleet.inspect",
                  {{"target", deskTarget().toJson()},
                   {"history_state", "history"},
                   {"messages", {{{"id", "m1"}, {"role", "assistant"}, {"text", "Ready when you are"}}}}});
    QSettings settings(QString::fromStdString(root / "settings.ini"), QSettings::IniFormat);
    auto store = standInStore(root, settings);
    {
        store->refreshSnapshot(false);
        // A live connection alone is not enough: the local session must have arrived with the
        // snapshot before it can be selected.
        ASSERT_TRUE(spinUntil([&] { return store->connectionState().isLive() && store->session("mine"); }));
        store->setSelectedSessionId(std::string("mine"));
        WorkspaceView view(*store, &settings);
        view.resize(900, 700);
        view.show();
        AgentSidebar sidebar(*store, &settings);
        sidebar.resize(320, 800);
        sidebar.show();
        auto& fleetStore = store->fleet().nativeFleet();
        ASSERT_TRUE(spinUntil([&] { return fleetStore.directory().has_value(); }));
        const auto listed = fleetStore.directoryFor(store->fleet().connectedClient());
        ASSERT_TRUE(listed);
        sidebar.setPairedDirectory(listed);
        // The value -1 means not found. The assertions after the loop stop the test before such a
        // row is clicked or compared.
        int agentRow = -1, localRow = -1;
        for (int r = 0; r < sidebar.model().size(); ++r) {
            const auto& item = sidebar.model().item(r);
            if (item.peer) {
                EXPECT_NE(item.peer->sessionID, "sh-1") << "a plain shell is no paired agent";
                if (item.peer->sessionID == deskTarget().sessionID) agentRow = r;
            }
            if (item.session == std::string("mine")) localRow = r;
        }
        ASSERT_GE(agentRow, 0);
        ASSERT_GE(localRow, 0);
        EXPECT_EQ(sidebar.chosenRows(), std::vector<int>{localRow});
        // The store refuses the plain shell by itself, so hiding the row in the sidebar is not the
        // only thing that keeps it closed.
        EXPECT_FALSE(store->fleet().openNativeFleetSession(shell.target, *store->fleet().connectedClient()));

        const auto click = [&](int row) {
            // An item view receives its mouse events on the viewport, and visualRect() is in
            // viewport coordinates, so the click has to go there and not to the list.
            QTest::mouseClick(sidebar.list().viewport(), Qt::LeftButton, {},
                              sidebar.list().visualRect(sidebar.model().index(row)).center());
        };
        // The view is the context object of the connection, so the lambda, which captures it by
        // reference, is disconnected when the view is destroyed.
        QObject::connect(&sidebar, &AgentSidebar::pairedAgentOpened, &view,
                         [&](const NativeFleetTarget& t) { view.showPairedAgent(t); });
        click(agentRow);
        EXPECT_EQ(sidebar.chosenRows(), std::vector<int>{agentRow}) << "one row looks chosen";
        ASSERT_TRUE(spinUntil([&] { return view.pairedInspector() && view.pairedInspector()->isVisible(); }));
        EXPECT_EQ(view.terminal(), nullptr);

        // Opening the local session from elsewhere moves the chosen row back and drops the agent.
        store->openSession("mine");
        EXPECT_EQ(sidebar.chosenRows(), std::vector<int>{localRow});
        EXPECT_FALSE(view.pairedAgent());
        EXPECT_EQ(view.pairedInspector(), nullptr);
        // The local terminal's reads end with the view hidden, before the daemon goes.
        view.hide();
        // qWait keeps the event loop running during the pause, which a plain sleep would not, so
        // reads already under way can finish.
        QTest::qWait(300);
    }
    store.reset();
    spinUntil([] { return store::QuorAppStore::runningJobs() == 0; }, std::chrono::seconds(30));
}

}  // namespace
}  // namespace quorlex::agents
