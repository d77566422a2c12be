// The sidebar offscreen beyond its folders: the "Needs you" block with its toggle and the
// request rows that open their session, paired agents, the archive and "Add agent…" items,
// the shared focus model with the Ctrl+1 action and the key-hint line, the editable session
// title, and the pulse and hover fade with reduced motion.
#include <QAccessible>
#include <QDialog>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMenu>
#include <QPaintEvent>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <tuple>

#include "store/SessionArchive.hpp"
#include "store/palette/PaletteStore.hpp"
#include "AgentsTestSupport.hpp"
#include "agents/AgentSidebar.hpp"
#include "agents/CompanionTerminals.hpp"
#include "agents/PairedAgentAvailability.hpp"
#include "agents/SidebarEditableTitle.hpp"
#include "agents/SidebarPulse.hpp"
#include "agents/SidebarRows.hpp"
#include "ui/Theme.hpp"
#include "ui/WorkspaceSearchField.hpp"

namespace quorlex::agents {
namespace {

using namespace testing;
using RowKind = SidebarRowItem::Kind;

// Builds a session that needs input. That state alone makes the sidebar list it under "Needs you",
// with no notification needed in the snapshot.
SessionSnapshot asking(std::string id, std::string project) {
    auto s = session(std::move(id), std::move(project));
    s.state = AgentState::needs_input;
    return s;
}

// Starts from the empty workspace state and adds one device, local and online, so that the rows
// under test depend on the given sessions alone. Notifications stay empty, and a test that wants a
// dated one fills it in afterwards.
StateSnapshot workspace(std::vector<SessionSnapshot> sessions) {
    StateSnapshot snapshot = store::emptyWorkspaceState();
    DeviceSummary local;
    local.id = "local";
    local.isLocal = true;
    local.online = true;
    snapshot.devices = {local};
    snapshot.sessions = std::move(sessions);
    return snapshot;
}

// Each test calls open() with its own snapshot and then drives the real widget with mouse and key
// events. Results are read back from the row model, the store and the signals rather than from
// pixels.
class SidebarAttention : public ::testing::Test {
  protected:
    void open(StateSnapshot snapshot) {
        store = previewStore(std::move(snapshot));
        // Clears the selection so that a test starts with no session chosen. The key test counts
        // on this: its first J has to land on the first session, not on the one after a
        // preselected row.
        store->setSelectedSessionId(std::nullopt);
        sidebar = std::make_unique<AgentSidebar>(*store, nullptr);
        sidebar->resize(320, 800);
        sidebar->show();
        sidebar->activateWindow();
        // Qt gives keyboard focus only inside the active window, so the focus checks and key
        // clicks would fail at random if a test went on before activation.
        ASSERT_TRUE(QTest::qWaitForWindowActive(sidebar.get()));
    }
    // The sidebar holds a reference to the store, so it has to go first. The theme is shared by
    // the whole process, and a test that turned on reduced motion would otherwise still the
    // animations of the tests after it.
    void TearDown() override {
        sidebar.reset();
        store.reset();
        ui::Theme::shared().setAppearance({});
    }
    // "label:Needs you request:a more:Show 1 more requests ..." for the rows above the folders.
    std::string extras() const {
        // Joins the extra rows into one string, so that a single comparison checks their kinds,
        // titles and order, and also that no other extra row is there. An empty string means that
        // the list starts directly with the folders or has no rows.
        std::string out;
        auto& m = sidebar->model();
        for (int r = 0; r < m.size(); ++r) {
            const auto& item = m.item(r);
            // Extra rows stand in one block at the top, so the first ordinary row ends the scan.
            if (!item.isExtra()) break;
            // The last branch takes whatever extra kind is left, so an extra row of a new kind
            // would be printed as "paired:" until it gets a branch here.
            const char* kind = item.kind == RowKind::label          ? "label:"
                               : item.kind == RowKind::request      ? "request:"
                               : item.kind == RowKind::moreRequests ? "more:"
                               : item.kind == RowKind::availability ? "host:"
                                                                    : "paired:";
            out += (out.empty() ? "" : " ") + std::string(kind) + item.title.toStdString();
        }
        return out;
    }
    // Finds the nth row of a kind, counted from zero, or -1 when there are too few. The counter
    // goes down only on a matching row, because && skips nth-- on the others:
    // rowOf(RowKind::request, 1) passes the first request and returns the second.
    int rowOf(RowKind kind, int nth = 0) const {
        auto& m = sidebar->model();
        for (int r = 0; r < m.size(); ++r)
            if (m.item(r).kind == kind && nth-- == 0) return r;
        return -1;
    }
    // Mouse events of an item view go to its viewport, and visualRect() is in viewport
    // coordinates, so the centre of the row can be used unchanged. The row must be visible in the
    // list for the click to hit it.
    void click(int row) {
        QTest::mouseClick(sidebar->list().viewport(), Qt::LeftButton, {},
                          sidebar->list().visualRect(sidebar->model().index(row)).center());
    }
    // Opens the context menu by a right click and picks it up as the active popup, or gives null
    // when none appeared. The menu stays open, so the caller closes it before going on with the
    // list.
    QMenu* menuOf(int row) {
        QTest::mouseClick(sidebar->list().viewport(), Qt::RightButton, {},
                          sidebar->list().visualRect(sidebar->model().index(row)).center());
        return qobject_cast<QMenu*>(QApplication::activePopupWidget());
    }
    // Lists the action texts in menu order without separators, so that a change of grouping does
    // not upset a comparison.
    static QStringList titles(QMenu* menu) {
        QStringList out;
        for (auto* a : menu->actions())
            if (!a->isSeparator()) out << a->text();
        return out;
    }
    // The text must match exactly, with the ellipsis and any key name that the menu puts into the
    // title, such as the F2 after "Rename group". Gives null when no action has that text.
    static QAction* find(QMenu* menu, const QString& title) {
        for (auto* a : menu->actions())
            if (a->text() == title) return a;
        return nullptr;
    }

    // Declared before the sidebar: members are destroyed in reverse order, so the store outlives
    // the widget that refers to it.
    std::unique_ptr<store::QuorAppStore> store;
    std::unique_ptr<AgentSidebar> sidebar;
};

TEST_F(SidebarAttention, NeedsYouShowsTwoThenAllRequests) {
    // Two requests fit into the short list, so there is no "more" row yet. The session in beta
    // asks for nothing and shows up only below the extra rows.
    open(workspace({asking("a", "alpha"), asking("b", "alpha"), session("c", "beta")}));
    // Notices made from sessions share time 0: the greater id first.
    EXPECT_EQ(extras(), "label:Needs you request:b request:a");
    // Now c asks as well, which makes three requests, one more than the short list shows.
    auto more = workspace({asking("a", "alpha"), asking("b", "alpha"), asking("c", "beta")});
    // A dated daemon notice comes before those made from the sessions.
    DaemonNotification dated;
    dated.id = "ask:c";
    dated.sessionId = "c";
    dated.createdAt = 900;
    more.notifications = {dated};
    // The open sidebar has to follow the store's change by itself. The dated request c moves to
    // the front, b follows as the greater id of the undated ones, and a is left over as the "1
    // more".
    store->applyLocalEdit(more);
    EXPECT_EQ(extras(), "label:Needs you request:c request:b more:Show 1 more requests");
    EXPECT_FALSE(sidebar->model().item(rowOf(RowKind::request)).time.isEmpty());
    EXPECT_TRUE(sidebar->model().item(rowOf(RowKind::request, 1)).time.isEmpty())
        << "a notice made from the session has no time";
    // The same row folds and unfolds the list: after the click all three requests are shown and
    // its title offers the way back.
    click(rowOf(RowKind::moreRequests));
    EXPECT_EQ(extras(),
              "label:Needs you request:c request:b request:a more:Show fewer requests");
    EXPECT_EQ(sidebar->pendingRequestCount(), 3);
    // Requests are not dragged, renamed or given a menu.
    EXPECT_FALSE(sidebar->makeMenu(rowOf(RowKind::request)));
}

TEST_F(SidebarAttention, RequestRowOpensItsSessionOnlyForTheSameRun) {
    open(workspace({session("x", "alpha"), asking("a", "alpha")}));
    // The spy counts attempts to open, not successes, which is why its count and the store's
    // selection are checked separately below.
    QSignalSpy opened(sidebar.get(), &AgentSidebar::didOpenSession);
    click(rowOf(RowKind::request));
    EXPECT_EQ(store->selectedSessionId(), "a");
    EXPECT_EQ(opened.count(), 1);

    // Selects another session first, so that a request that wrongly opened would show as a change
    // from x to a.
    store->setSelectedSessionId("x");
    const auto& row = sidebar->model().item(rowOf(RowKind::request));
    ASSERT_TRUE(row.session);
    // Taken as a copy, because the calls below can rebuild the request list while the notice is
    // still being used.
    const auto notice = sidebar->sidebarRequests().front();
    // The session restarted under the same id since the row was built.
    sidebar->openRequest(notice, "a", "local", 99);
    // The run given was 99, which is not the one now living under the id a, so the selection has
    // to stay on x. An id alone is not enough to tell two runs apart.
    EXPECT_EQ(store->selectedSessionId(), "x");
    EXPECT_EQ(opened.count(), 2) << "the open step runs also when nothing opened";
    // Archived meanwhile: nothing opens, and the request leaves the list.
    store->archive().archiveSession("a");
    // The notice still held here names a session that is archived by now, so opening must look at
    // the present archive and not rely on the row from which the notice came.
    sidebar->openRequest(notice, "a", "local", 100);
    EXPECT_EQ(store->selectedSessionId(), "x");
    EXPECT_EQ(extras(), "");
}

// Makes a host that passes every check: online, able to inspect, and with an observed id in the
// form of a UUID. The tests below spoil single fields of it to get at each message.
NativeFleetHost pairedHost(std::string peer, std::string hostID, std::string label) {
    NativeFleetHost h;
    h.hostID = hostID;
    h.peerID = std::move(peer);
    h.deviceLabel = std::move(label);
    h.availability = "online";
    h.capabilities = {"inspect"};
    h.observedHostID = "5b7f9d2e-3c41-4e8a-9f06-1d2c3b4a5e6f";
    return h;
}

TEST_F(SidebarAttention, PairedAgentsAndTheEmptyState) {
    open(workspace({}));
    EXPECT_TRUE(sidebar->emptyMessage().isVisibleTo(sidebar.get()));
    // This computer is part of the directory too, with "local" as both peer and host id, and has
    // to be told apart from the real peers.
    NativeFleetHost local = pairedHost("local", "local", "This computer");
    NativeFleetDirectory directory;
    directory.hosts = {local, pairedHost("peer", "host", "Studio")};
    NativeFleetSession waiting, busy;
    // The target names the host id first and the peer id second, the reverse of the arguments of
    // pairedHost(). With the two swapped the session would not belong to the host "Studio" made
    // above.
    waiting.target = {"host", "peer", "w", 5};
    waiting.title = "review";
    waiting.kind = "claude";
    waiting.model = "claude-opus-5";
    waiting.deviceLabel = "Studio";
    waiting.state = AgentState::needs_input;
    waiting.lastOutputAt = 100;
    waiting.canInspect = true;
    // Copied from the waiting agent, so the two differ only in id, title, state and time of last
    // output. Any difference between their rows must come from those.
    busy = waiting;
    busy.target.sessionID = "b";
    busy.title = "build";
    busy.state = AgentState::thinking;
    busy.lastOutputAt = 90;
    // This computer's own session and an ended one are not paired agents.
    NativeFleetSession own = busy, ended = busy;
    own.target = {"local", "local", "o", 5};
    own.title = "own";
    ended.target.sessionID = "e";
    ended.title = "ended";
    ended.state = AgentState::done;
    directory.sessions = {own, waiting, busy, ended};
    // Hands over all four sessions unfiltered. The sidebar itself drops the local and the ended
    // one and puts the rest under the two labels.
    sidebar->setPairedDirectory(directory);
    // A paired agent that waits is listed under "Needs you" alone and not a second time under
    // "Paired agents".
    EXPECT_EQ(extras(), "label:Needs you paired:review label:Paired agents paired:build");
    const auto& request = sidebar->model().item(rowOf(RowKind::paired));
    EXPECT_EQ(request.detail.toStdString(), "Reply requested on Studio");
    EXPECT_TRUE(request.attention);
    EXPECT_EQ(request.device.toStdString(), "Studio \u00b7 Claude Code claude-opus-5");
    EXPECT_EQ(request.activityAt, 100) << "a waiting agent shows the age of its last output";
    const auto& working = sidebar->model().item(rowOf(RowKind::paired, 1));
    EXPECT_EQ(working.activityAt, 0) << "a working agent shows no age";
    EXPECT_EQ(working.detail.toStdString(), "Thinking");
    EXPECT_FALSE(sidebar->emptyMessage().isVisibleTo(sidebar.get()))
        << "a paired agent keeps the empty state away";
    // A waiting agent on another device counts as a pending request just like a local session,
    // although no session in the store is asking.
    EXPECT_EQ(sidebar->pendingRequestCount(), 1);

    QSignalSpy chosen(sidebar.get(), &AgentSidebar::pairedAgentOpened);
    click(rowOf(RowKind::paired, 1));
    ASSERT_EQ(chosen.count(), 1);
    // The whole target is compared, run number included, so the focus belongs to this run of the
    // agent and not merely to its session id.
    EXPECT_EQ(sidebar->peerFocus(), busy.target);

    // The search narrows paired agents too.
    auto filters = sidebar->filters();
    // "revi" occurs in the title "review" and in no field of the other agent. When the last row
    // below "Paired agents" goes, its label goes with it.
    filters.query = "revi";
    sidebar->setFilters(filters);
    EXPECT_EQ(extras(), "label:Needs you paired:review");
}

TEST(PairedAvailability, WhatTheSidebarSaysBesideThePairedAgents) {
    using C = store::ConnectionBadgeState::Kind;
    using R = fleet::NativeFleetStore::ReadStatus;
    NativeFleetHost ready = pairedHost("a", "h-a", "Desk");
    NativeFleetHost off = pairedHost("b", "h-b", "Attic");
    // Offline and without capabilities at once: the message about reachability wins over the one
    // that asks for access, since the table below expects a single entry for this host.
    off.availability = "offline";
    off.capabilities.clear();
    NativeFleetHost unconfirmed = pairedHost("c", "h-c", "Lab");
    // The host is online and able to inspect, so the malformed observed id is the only thing left
    // that can lead to the identity message.
    unconfirmed.observedHostID = "not-a-uuid";
    NativeFleetHost asking = pairedHost("d", "h-d", "Den");
    // Online and confirmed, but with nothing allowed yet, which gives the entry that offers to
    // allow access.
    asking.capabilities.clear();
    const std::vector<NativeFleetHost> hosts{ready, off, unconfirmed, asking};
    // Folds the entries into one line and marks those that cannot be clicked with "(plain)" and
    // those that warn with "(orange)", so the table checks text, order and both flags together.
    const auto texts = [](const std::vector<PairedAvailabilityEntry>& entries) {
        std::string out;
        for (const auto& e : entries)
            out += (out.empty() ? "" : " | ") + e.text + (e.clickable() ? "" : " (plain)") +
                   (e.warns() ? " (orange)" : "");
        return out;
    };
    struct Case {
        C connection;
        R read;
        bool client;
        std::string shown;
    };
    // The connection is looked at first: over remote HTTP, in the demo or when disconnected the
    // hosts play no part. On a live socket the read status decides next, and one entry per host
    // comes only when the read is ready and a client exists.
    const Case cases[] = {
        {C::remoteHTTP, R::ready, false, "Connect to the local Radozu"},
        {C::offlineDemo, R::ready, false, ""},
        {C::disconnected, R::unavailable, false, ""},
        {C::liveSocket, R::loading, true, ""},
        {C::liveSocket, R::unsupported, true, "Update QUOR to see paired agents"},
        {C::liveSocket, R::unavailable, true, "Retry paired agent list"},
        {C::liveSocket, R::ready, false, ""},
        {C::liveSocket, R::ready, true,
         "Desk \u00b7 No active agents (plain) | Radozu unreachable (orange) | Check Radozu identity "
         "(orange) | Allow agent access"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(texts(pairedAvailability(c.connection, c.read, c.client, hosts)), c.shown)
            << static_cast<int>(c.connection) << "/" << static_cast<int>(c.read);
    // The visible text for an unreachable host does not say which one it is, so the help text has
    // to carry the device label.
    const auto entries = pairedAvailability(C::liveSocket, R::ready, true, {off});
    EXPECT_EQ(entries[0].help, "Open Radozu Connections for Attic");

    // Hosts with a session are not idle; a host named twice is no host at all.
    NativeFleetDirectory d;
    // The second copy of the same host is deliberate. This computer is left out, the first peer
    // has the session below, and the peer named twice is ambiguous, so no idle host remains.
    d.hosts = {pairedHost("local", "local", "Me"), ready, off, off};
    NativeFleetSession s;
    s.target = {"h-a", "a", "s", 1};
    std::vector<std::string> idle;
    for (const auto& h : idlePairedHosts(d, {s})) idle.push_back(h.peerID);
    EXPECT_THAT(idle, ::testing::ElementsAre());
    // Removes the duplicate. The host b is now named once and has no session, so it becomes the
    // one idle host.
    d.hosts.pop_back();
    idle.clear();
    for (const auto& h : idlePairedHosts(d, {s})) idle.push_back(h.peerID);
    EXPECT_THAT(idle, ::testing::ElementsAre("b"));
}

TEST_F(SidebarAttention, ArchiveAndAddAgentItems) {
    auto ended = session("e", "beta");
    // The end time is what takes this session off the list. It is checked further down that no
    // row, and so no menu, is left for it.
    ended.endedAt = 300;
    open(workspace({session("a1", "alpha"), session("a2", "alpha"), ended, session("g", "gamma")}));
    store->setSelectedSessionId("a1");
    const int header = *sidebar->model().rowOfGroup("project/alpha");
    QMenu* group = menuOf(header);
    ASSERT_TRUE(group);
    // Only the first three items are compared, so the menu may grow at its end without breaking
    // this test.
    EXPECT_EQ(titles(group).mid(0, 3),
              (QStringList{"Add agent\u2026", "Archive group", "Rename group\u2026   F2"}));
    QSignalSpy add(sidebar.get(), &AgentSidebar::newAgentRequested);
    find(group, "Add agent\u2026")->trigger();
    ASSERT_EQ(add.count(), 1);
    // The signal carries the key of the folder, so that the new agent can be started in the
    // project whose menu was used.
    EXPECT_EQ(add.front().front().toString(), "project/alpha");
    group->close();

    // An ended session leaves the list, so it offers no archive of its own.
    EXPECT_FALSE(sidebar->model().rowOfSession("e"));

    // The row is looked up again instead of reusing the earlier number, because row numbers hold
    // only until the next rebuild.
    group = menuOf(*sidebar->model().rowOfGroup("project/alpha"));
    find(group, "Archive group")->trigger();
    group->close();
    // Archiving the group takes out its sessions and, with no session left in it, the folder row
    // as well.
    EXPECT_FALSE(sidebar->model().rowOfSession("a1"));
    EXPECT_FALSE(sidebar->model().rowOfGroup("project/alpha"));
    EXPECT_NE(store->selectedSessionId(), "a1") << "the selection leaves the archived folder";

    QMenu* lone = menuOf(*sidebar->model().rowOfSession("g"));
    find(lone, "Archive session")->trigger();
    lone->close();
    EXPECT_FALSE(sidebar->model().rowOfSession("g"));
    // Leaving the list is not enough: the session must also be recorded in the archive, from where
    // the list learns to leave it out.
    EXPECT_TRUE(store->archive().archivedSessions().contains("g"));
}

TEST_F(SidebarAttention, EmptyStateOffersTheNextStep) {
    open(workspace({}));
    auto& button = sidebar->emptyButton();
    EXPECT_EQ(sidebar->emptyMessage().text(), "No current sessions");
    ASSERT_TRUE(button.isVisibleTo(sidebar.get()));
    EXPECT_EQ(button.text(), "New session\u2026");
    QSignalSpy add(sidebar.get(), &AgentSidebar::newAgentRequested);
    QTest::mouseClick(&button, Qt::LeftButton);
    ASSERT_EQ(add.count(), 1) << "the same request as a folder's Add agent";
    // An empty key stands for no particular folder, which is how a request from the empty state
    // differs from one made in a folder's menu.
    EXPECT_TRUE(add.front().front().toString().isEmpty());

    auto filters = sidebar->filters();
    // There are still no sessions at all. An active filter is enough to change the message and the
    // task of the button.
    filters.status = "Working";
    sidebar->setFilters(filters);
    EXPECT_EQ(sidebar->emptyMessage().text(), "No matching sessions");
    EXPECT_EQ(button.text(), "Clear filters");
    QTest::mouseClick(&button, Qt::LeftButton);
    EXPECT_FALSE(sidebar->filters().active());
    // The same button has two tasks, so this makes sure that clearing the filters did not ask for
    // a new session as well. The count stays at the 1 from the first click.
    EXPECT_EQ(add.count(), 1);
    EXPECT_EQ(button.text(), "New session\u2026");

    // Sessions listed: no empty state at all.
    open(workspace({session("a", "alpha")}));
    EXPECT_FALSE(sidebar->emptyButton().isVisibleTo(sidebar.get()));
    EXPECT_FALSE(sidebar->emptyMessage().isVisibleTo(sidebar.get()));
}

TEST_F(SidebarAttention, CompanionShellsAreListedOnlyWithoutTheirAgent) {
    // Makes a shell whose workspace name can tie it to an agent: "quor-companion/" followed by the
    // agent's session id marks a companion, any other name an ordinary shell.
    const auto shell = [](std::string id, std::string workspace) {
        auto s = session(std::move(id), "alpha");
        s.kind = SessionKind::shell;
        s.workspace = std::move(workspace);
        return s;
    };
    // One shell of each sort: c1 has its agent a1 in the list, the companion named "orphan" points
    // to an agent that is not there, and "plain" is no companion at all.
    open(workspace({session("a1", "alpha"), shell("c1", "quor-companion/a1"),
                    shell("orphan", "quor-companion/gone"), shell("plain", "Default")}));
    const auto& m = sidebar->model();
    EXPECT_TRUE(m.rowOfSession("a1"));
    EXPECT_FALSE(m.rowOfSession("c1")) << "shown under its agent, not as a row";
    EXPECT_TRUE(m.rowOfSession("orphan")) << "its agent is gone: nothing else shows it";
    EXPECT_TRUE(m.rowOfSession("plain"));

    // The workspace's own record of companions is the one read once it is given.
    CompanionTerminals companions(std::nullopt, nullptr);
    // Giving the record must not bring the companion back: c1 stays hidden now that the sidebar
    // has a second source to ask.
    sidebar->setCompanions(&companions);
    EXPECT_FALSE(sidebar->model().rowOfSession("c1"));
}

TEST(SidebarEmptyState, DisconnectedOffersOnlyClearingFilters) {
    client::testing::TempDir root;
    store::StoreOptions options;
    options.socketPath = root / "none.sock";
    options.draftDirectory = root / "drafts";
    options.appDir = root / "app";
    // Without the automatic connection the store stays disconnected for the whole test. The paths
    // in the temporary directory and the in-memory sink keep the test away from the user's own
    // files and desktop notifications.
    options.autoConnectOnInit = false;
    options.notificationCoordinator = std::make_shared<store::NotificationCoordinator>(
        std::make_shared<store::InMemoryNotificationSink>());
    store::QuorAppStore store(std::move(options));
    ASSERT_EQ(store.connectionState().kind, store::ConnectionBadgeState::Kind::disconnected);
    AgentSidebar sidebar(store, nullptr);
    sidebar.show();
    EXPECT_EQ(sidebar.emptyMessage().text(), "Disconnected");
    EXPECT_FALSE(sidebar.emptyButton().isVisibleTo(&sidebar)) << "no new session without a daemon";
    SidebarFilters filters;
    // With a filter set, the message still names the more important cause, the missing connection,
    // while the button appears because clearing filters works without a daemon.
    filters.query = "x";
    sidebar.setFilters(filters);
    EXPECT_EQ(sidebar.emptyMessage().text(), "Disconnected");
    ASSERT_TRUE(sidebar.emptyButton().isVisibleTo(&sidebar));
    EXPECT_EQ(sidebar.emptyButton().text(), "Clear filters");
}

// Checks the mapping from key to intent without a widget. The field "applied" is what the shortcut
// handler reports back, that is, whether the action could be carried out for the current row.
TEST(SidebarKeys, KeyMap) {
    struct Case {
        Qt::Key key;
        Qt::KeyboardModifiers mods;
        bool applied;
        SidebarListKey::Kind kind;
        int step;
    };
    using K = SidebarListKey::Kind;
    // Alt+Up occurs twice with different results: handled it counts as a shortcut, not handled the
    // key is left to others. J browses only without a modifier, while Enter on the keypad comes
    // with a modifier of its own and still has to open.
    const std::vector<Case> cases = {
        {Qt::Key_J, {}, false, K::browse, 1},
        {Qt::Key_Down, {}, false, K::browse, 1},
        {Qt::Key_K, {}, false, K::browse, -1},
        {Qt::Key_J, Qt::ShiftModifier, false, K::none, 0},
        {Qt::Key_J, Qt::ControlModifier, false, K::none, 0},
        {Qt::Key_J, Qt::AltModifier, false, K::none, 0},
        {Qt::Key_Up, Qt::AltModifier, true, K::shortcut, 0},
        // The first row cannot move up: passed on.
        {Qt::Key_Up, Qt::AltModifier, false, K::none, 0},
        {Qt::Key_F2, {}, true, K::shortcut, 0},
        {Qt::Key_Return, {}, false, K::enter, 0},
        {Qt::Key_Enter, Qt::KeypadModifier, false, K::enter, 0},
        {Qt::Key_X, {}, false, K::none, 0},
    };
    for (const auto& c : cases) {
        QKeyEvent event(QEvent::KeyPress, c.key, c.mods);
        // The handler ignores which shortcut it was asked for and gives the result of the case, so
        // the test needs no real rows.
        const auto mapped = mapListKey(event, [&](const SidebarRowShortcut&) { return c.applied; });
        EXPECT_EQ(mapped.kind, c.kind) << c.key << " " << c.mods.toInt();
        EXPECT_EQ(mapped.step, c.step) << c.key;
    }
    // The last argument marks the event as an auto-repeat. It is swallowed rather than passed on,
    // so that no other widget acts on the held key either.
    QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Return, {}, {}, true);
    EXPECT_EQ(mapListKey(repeat, {}).kind, SidebarListKey::Kind::swallow)
        << "holding Return opens once";
}

TEST_F(SidebarAttention, CtrlOneFocusesTheListAndItsKeysBrowse) {
    open(workspace({session("a", "alpha"), session("b", "beta")}));
    auto& keys = sidebar->keyHints();
    EXPECT_EQ(keys.text().toStdString(), AgentListKeyControl::hintTitle);
    // Puts the focus elsewhere first, otherwise the later check that the list gained it would
    // prove nothing.
    sidebar->searchField().setFocus();
    ASSERT_FALSE(keys.hasFocus());

    // A modal window in the way: the wish stays until it closes.
    {
        // Lives only in this block, so leaving the block closes the dialog and takes the modal
        // window out of the way.
        QDialog dialog(sidebar.get());
        dialog.setModal(true);
        dialog.show();
        ASSERT_TRUE(spinUntil([&] { return QApplication::activeModalWidget() == &dialog; }));
        sidebar->focusSessions();
        // The request for focus is remembered but not carried out, since a modal dialog blocks
        // input to the window behind it.
        EXPECT_TRUE(sidebar->keyboard().wantsList());
        EXPECT_FALSE(keys.hasFocus());
    }
    sidebar->focusSessions();
    // Focus arrives through the event loop and not within the call, so the test spins until it is
    // there. Once delivered, the wish is used up and cannot take the focus again later.
    ASSERT_TRUE(spinUntil([&] { return keys.hasFocus(); }));
    EXPECT_FALSE(sidebar->keyboard().wantsList());

    // With nothing selected, a step down starts at the first session. The second press goes from a
    // to b across the folder header between them, since browsing visits sessions only.
    QTest::keyClick(&keys, Qt::Key_J);
    EXPECT_EQ(store->selectedSessionId(), "a");
    QTest::keyClick(&keys, Qt::Key_J);
    EXPECT_EQ(store->selectedSessionId(), "b");
    QTest::keyClick(&keys, Qt::Key_J, Qt::ShiftModifier);
    EXPECT_EQ(store->selectedSessionId(), "b");
    // Return opens the selection and leaves focus to follow into its input.
    QSignalSpy opened(sidebar.get(), &AgentSidebar::sessionOpened);
    QTest::keyClick(&keys, Qt::Key_Return);
    EXPECT_EQ(opened.count(), 1);
    // Opening leaves a pending target for the input of that session. It is delivered later, when
    // the input exists, by deliverFocus().
    ASSERT_TRUE(sidebar->keyboard().input());
    EXPECT_EQ(sidebar->keyboard().input()->session, "b");

    // Renaming stops the list from asking for focus and forgets the pending input.
    sidebar->keyboard().setWantsList(true);
    QTest::keyClick(&keys, Qt::Key_F2);
    EXPECT_TRUE(sidebar->naming());
    EXPECT_FALSE(sidebar->keyboard().wantsList());
    EXPECT_FALSE(sidebar->keyboard().input());
    // Hiding the list gives up its focus.
    sidebar->cancelRename(*sidebar->naming());
    keys.setFocus();
    keys.setListVisible(false);
    EXPECT_FALSE(keys.hasFocus());
}

TEST_F(SidebarAttention, FocusIsDeliveredOnlyToTheSameRun) {
    open(workspace({session("a", "alpha")}));
    auto& keyboard = sidebar->keyboard();
    // A real field in the layout of the active window, so it can take the focus and a failed check
    // cannot be blamed on the widget.
    QLineEdit input(sidebar.get());
    sidebar->layout()->addWidget(&input);
    input.show();
    const SessionSnapshot run = *store->session("a");
    auto restarted = run;
    // Same session id, different start time: that pair is what makes it another run.
    restarted.startedAt = 200;

    // The pending target is for the restarted run, but the input offered belongs to the earlier
    // one, so the focus must not move.
    keyboard.setInput(AgentWorkspaceKeyboard::Target::of(restarted));
    keyboard.deliverFocus(run, &input);
    // Delivery goes through the event loop, so an immediate check would pass even if a wrong focus
    // move were on its way. The short wait gives it time to show.
    QTest::qWait(30);
    EXPECT_FALSE(input.hasFocus());

    keyboard.setInput(AgentWorkspaceKeyboard::Target::of(run));
    // The target matches this time, but the condition says that the input may not be used. Keeping
    // the target lets a later call succeed.
    keyboard.deliverFocus(run, &input, [] { return false; });
    QTest::qWait(30);
    EXPECT_FALSE(input.hasFocus()) << "input switched off: the target stays pending";
    EXPECT_TRUE(keyboard.input());

    keyboard.deliverFocus(run, &input);
    ASSERT_TRUE(spinUntil([&] { return input.hasFocus(); }));
    // A delivered target is removed, so a later redraw of the same session does not take the focus
    // again.
    EXPECT_FALSE(keyboard.input());
}

TEST_F(SidebarAttention, EditableTitleRenamesTheSession) {
    auto untitled = session("u", "alpha");
    untitled.title.clear();
    open(workspace({session("a", "alpha", "first"), untitled}));
    auto& prefs = sidebar->preferences();
    // Marks the name of a as given automatically. The rename below has to remove this mark, so
    // that the chosen name counts as the user's own.
    prefs.edit([](auto& l) { l.automaticSessionNames = std::set<std::string>{"a"}; });
    EditableAgentTitle title(prefs);
    title.setSession(*store->session("a"));
    title.show();
    EXPECT_EQ(title.button().text().toStdString(), "first");
    EXPECT_EQ(title.button().accessibleName().toStdString(), "Rename session, first");
    title.button().click();
    ASSERT_TRUE(title.field());
    // Blanks are trimmed before the check, so this counts as an empty name and Return does not
    // accept it.
    title.field()->setText("   ");
    QTest::keyClick(title.field(), Qt::Key_Return);
    EXPECT_TRUE(title.editing()) << "an empty name keeps the field open";
    // Has blanks at both ends to show that the stored name is the trimmed one, "renamed".
    title.field()->setText("  renamed  ");
    QTest::keyClick(title.field(), Qt::Key_Return);
    EXPECT_FALSE(title.editing());
    EXPECT_EQ(prefs.layout().sessionNames.at("a"), "renamed");
    EXPECT_FALSE(prefs.layout().automaticSessionNames->contains("a"));
    EXPECT_EQ(title.button().text().toStdString(), "renamed");

    title.button().click();
    // Escape ends the editing without storing anything, so the name from the rename before stays.
    QTest::keyClick(title.field(), Qt::Key_Escape);
    EXPECT_FALSE(title.editing());
    EXPECT_EQ(prefs.layout().sessionNames.at("a"), "renamed");

    EditableAgentTitle nameless(prefs);
    nameless.setSession(*store->session("u"));
    // The display name can come from something other than the title, so the placeholder text is
    // expected only if that name is really empty.
    if (prefs.layout().displayName(*store->session("u")).empty()) {
        EXPECT_EQ(nameless.button().text().toStdString(), "Untitled session");
    }
}

TEST_F(SidebarAttention, RowsAreElementsWithActions) {
    open(workspace({session("a1", "alpha", "first"), session("a2", "alpha", "second"),
                    asking("q", "beta")}));
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(&sidebar->list());
    ASSERT_TRUE(list);
    EXPECT_EQ(list->role(), QAccessible::List);
    // One accessible child for each model row, labels and folder headers included, so a row number
    // can be used directly as a child index.
    ASSERT_EQ(list->childCount(), sidebar->model().size());
    const int header = *sidebar->model().rowOfGroup("project/alpha");
    const int row = *sidebar->model().rowOfSession("a2");
    QAccessibleInterface* element = list->child(row);
    ASSERT_TRUE(element);
    EXPECT_EQ(element->text(QAccessible::Name).toStdString(), "second");
    EXPECT_TRUE(element->text(QAccessible::Description).startsWith("Needs input") ||
                element->text(QAccessible::Description).startsWith("Ready"));
    EXPECT_EQ(list->indexOfChild(element), row);
    auto* actions = element->actionInterface();
    ASSERT_TRUE(actions);
    EXPECT_TRUE(actions->actionNames().contains(renameSessionAction))
        << actions->actionNames().join(",").toStdString();
    // The action for assistive tools has to start the same inline rename as the key and the menu
    // do, which is why it shows up in naming().
    actions->doAction(renameSessionAction);
    ASSERT_TRUE(sidebar->naming());
    EXPECT_EQ(sidebar->naming()->id, "a2");
    sidebar->cancelRename(*sidebar->naming());

    QAccessibleInterface* folder = list->child(header);
    EXPECT_TRUE(folder->state().expanded);
    EXPECT_TRUE(folder->actionInterface()->actionNames().contains(renameGroupAction));
    // Pressing a folder folds it, which rebuilds the rows. Elements and row numbers fetched before
    // this point describe the old rows and are not used again below.
    folder->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_TRUE(sidebar->preferences().layout().isCollapsed("project/alpha"));
    // The rows were rebuilt: the list hands out elements of the new rows.
    EXPECT_EQ(list->childCount(), sidebar->model().size());
    EXPECT_EQ(list->child(0)->role(), QAccessible::Heading) << "Needs you";

    // Looked up after the fold, since the rows have been rebuilt. Pressing the request then
    // selects its session just as a mouse click would.
    const int request = rowOf(RowKind::request);
    list->child(request)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(store->selectedSessionId(), "q");
}

TEST(SidebarPulse, KeyframesAndHeat) {
    // Without a time there is no animation, and both layers are drawn at full strength. That is
    // the look under reduced motion or when the pulse is stopped.
    EXPECT_EQ(pulseOpacities(PulseStyle::working, std::nullopt), (std::vector<double>{1, 1}));
    EXPECT_EQ(pulseOpacities(PulseStyle::working, 0), (std::vector<double>{0.5, 0.25}));
    // The peak lies at 35% of the 2150 ms period, which is 752.5 ms. The cast cuts this to 752,
    // just short of the peak, so the checks allow a tolerance of 0.001.
    const auto peak = pulseOpacities(PulseStyle::working, qint64(0.35 * 2150));
    EXPECT_NEAR(peak[0], 1.0, 1e-3);
    EXPECT_NEAR(peak[1], 0.4, 1e-3);
    EXPECT_NEAR(pulseOpacities(PulseStyle::ready, 1400)[0], 1.0, 1e-9);
    // A whole period later the pulse is where it began.
    EXPECT_EQ(pulseOpacities(PulseStyle::attention, 2400), pulseOpacities(PulseStyle::attention, 0));
    // The mark follows the phase: a tool and a shell at its prompt stand still.
    const auto sessionIn = [](AgentState state, SessionKind kind) {
        auto s = session("s", "p");
        s.state = state;
        s.kind = kind;
        return pulseStyle(s);
    };
    const struct {
        AgentState state;
        SessionKind kind;
        std::optional<PulseStyle> pulse;
    } phases[] = {
        {AgentState::thinking, SessionKind::claude, PulseStyle::working},
        {AgentState::tool_running, SessionKind::claude, std::nullopt},
        {AgentState::idle, SessionKind::claude, PulseStyle::ready},
        {AgentState::idle, SessionKind::shell, std::nullopt},
        {AgentState::needs_permission, SessionKind::claude, PulseStyle::attention},
        {AgentState::rate_limited, SessionKind::claude, PulseStyle::attention},
        {AgentState::starting, SessionKind::claude, std::nullopt},
        {AgentState::done, SessionKind::claude, std::nullopt},
    };
    for (const auto& c : phases)
        EXPECT_EQ(sessionIn(c.state, c.kind), c.pulse) << static_cast<int>(c.state);

    // The hue sinks as the value grows. A negative age is held at 0.34, the fresh end, and a
    // duration of 7200 seconds has reached 0, so odd input cannot push the colour out of the
    // range.
    EXPECT_NEAR(heatHue(HeatMeasure::age, 60), 0.3076, 1e-4);
    EXPECT_NEAR(heatHue(HeatMeasure::duration, 300), 0.1918, 1e-4);
    EXPECT_NEAR(heatHue(HeatMeasure::tokens, 100'000), 0.1129, 1e-4);
    EXPECT_DOUBLE_EQ(heatHue(HeatMeasure::age, -5), 0.34);
    EXPECT_DOUBLE_EQ(heatHue(HeatMeasure::duration, 7200), 0.0);
    EXPECT_NEAR(heatColor(HeatMeasure::tokens, 0, true).alphaF(), 0.42, 1e-3);
}

// "text" plain, "[text]" on a badge, pieces joined by spaces.
std::string readout(const std::vector<ReadoutPiece>& pieces) {
    std::string out;
    for (const auto& p : pieces) {
        if (!out.empty()) out += ' ';
        // The condition asks whether the piece has a badge at all, not which measure the badge
        // shows.
        out += p.badge ? "[" + p.text.toStdString() + "]" : p.text.toStdString();
    }
    return out;
}

TEST(SidebarReadouts, TurnPiecesAndTokenText) {
    using Style = AgentTurnTime::Style;
    // 252 seconds are 4 minutes and 12 seconds, cut to "4m", and 30 seconds give "<1m" instead of
    // a zero. A count of 0 tokens is shown, whereas a missing count drops its badge and, for a
    // finished turn, changes the wording as well.
    const struct {
        AgentTurnTime time;
        const char* shown;
    } cases[] = {
        {{252, Style::finished, 12'345}, "[12.3K tok] in [4m]"},
        {{252, Style::finished, std::nullopt}, "Worked for 4m"},
        {{252, Style::waiting, 1'500'000}, "Since prompt 4m [1.5M tok]"},
        {{252, Style::waiting, std::nullopt}, "Since prompt 4m"},
        {{30, Style::working, 0}, "[<1m] [0 tok]"},
        {{252, Style::working, std::nullopt}, "[4m]"},
    };
    for (const auto& c : cases) EXPECT_EQ(readout(turnReadout(c.time)), c.shown) << c.shown;
    // Each badge is tinted by its own measure.
    const auto finished = turnReadout({252, Style::finished, 12'345});
    // The pieces are the token badge, the plain word "in" and the time badge, so the two measures
    // sit at 0 and 2. They keep the raw numbers, 12,345 and 252, because the tint is worked out
    // from them and not from the shortened text.
    EXPECT_EQ(finished[0].badge, HeatMeasure::tokens);
    EXPECT_EQ(finished[0].measure, 12'345);
    EXPECT_EQ(finished[2].badge, HeatMeasure::duration);
    EXPECT_EQ(finished[2].measure, 252);
    // Below a thousand the number is written in full. From there on a suffix is used, and a
    // decimal of zero is dropped, so a billion reads "1B" and not "1.0B".
    EXPECT_EQ(tokenCountText(999), "999 tok");
    EXPECT_EQ(tokenCountText(1'000'000'000), "1B tok");
}

TEST(SidebarReadouts, UpdateAge) {
    // A stamp of zero, a negative one and one later than the clock give no age at all. The step
    // from "now" to "1m" comes at 60 seconds exactly, so 1059 and 1060 stand on either side of it.
    const struct {
        std::int64_t stamp, now;
        const char* text;
        const char* label;
    } cases[] = {
        {0, 100, nullptr, nullptr},      {-5, 100, nullptr, nullptr},
        {200, 100, nullptr, nullptr},    {1000, 1059, "now", "Updated just now"},
        {1000, 1060, "1m", "Updated 1m ago"}, {1000, 1000 + 86'400, "1d", "Updated 1d ago"},
    };
    for (const auto& c : cases) {
        const auto age = updateAge(c.stamp, c.now);
        // A null text in the table means that no age is expected. The assertion also protects the
        // accesses below from an empty result.
        ASSERT_EQ(age.has_value(), c.text != nullptr) << c.stamp << " at " << c.now;
        if (!age) continue;
        EXPECT_EQ(age->piece.text, c.text);
        EXPECT_EQ(age->accessibleLabel, c.label);
        EXPECT_EQ(age->piece.badge, HeatMeasure::age);
    }
    // Uses stamp 1 because 0 would count as missing. At one whole day the age has reached the far
    // end of the colour range.
    EXPECT_DOUBLE_EQ(heatHue(HeatMeasure::age, updateAge(1, 1 + 86'400)->piece.measure), 0.0);
}

TEST(SidebarReadouts, RowsShowTheAgeOnlyWhileTheAgentRests) {
    auto idle = session("idle", "alpha");
    idle.lastOutputAt = 1000;
    // A prompt typed later is not the agent's activity; its reply is.
    const auto turn = [](std::string role, std::int64_t at) {
        TurnItem t;
        t.role = std::move(role);
        t.timestamp = at;
        return t;
    };
    // Three times compete here. The assistant's turn at 1100 is the one that counts: the output at
    // 1000 is older, and the user's turn at 1500 does not count as activity.
    idle.turns = {turn("assistant", 1100), turn("user", 1500)};
    auto busy = session("busy", "beta");
    busy.lastOutputAt = 1000;
    busy.state = AgentState::thinking;
    auto ended = session("ended", "gamma");
    ended.endedAt = 1200;
    auto quiet = session("quiet", "delta");
    const std::vector<SessionSnapshot> list = {idle, busy, ended, quiet};
    AgentSidebarLayout layout;
    SidebarListModel model;
    // The clock stands at 1220, so idle is 120 seconds old and shows "2m". Measured from the
    // output at 1000 it would be 220 seconds and "3m". The ended session is 20 seconds old and
    // reads "now".
    model.rebuild(layout, pointers(list), {}, 1100 + 120);
    // Gives the age text of a session's row, with "-" for a row without one: busy because it is
    // working, quiet because it has no time to go by.
    const auto age = [&](const char* id) {
        const auto& item = model.item(*model.rowOfSession(id));
        return item.age() ? item.age()->piece.text.toStdString() : std::string("-");
    };
    EXPECT_EQ(age("idle"), "2m");
    EXPECT_EQ(age("busy"), "-");
    EXPECT_EQ(age("ended"), "now");
    EXPECT_EQ(age("quiet"), "-");
    // A row's tool tip is its status detail, the last activity included while the agent works.
    const auto tip = [&](const char* id) {
        return model.data(model.index(*model.rowOfSession(id)), Qt::ToolTipRole).toString();
    };
    // The tool tip must begin with the same status text that sessionStatusDetail() gives, whatever
    // the state of the session. More may follow after it.
    for (const auto& s : list)
        EXPECT_TRUE(tip(s.id.c_str()).startsWith(sessionStatusDetail(s, SessionActivity(s)))) << s.id;
    EXPECT_TRUE(tip("idle").contains("\nLast activity "));
    EXPECT_TRUE(tip("busy").contains("\nLast activity "));
    EXPECT_FALSE(tip("quiet").contains("Last activity"));
    auto failed = ended;
    failed.exitCode = 2;
    failed.cwd = "/srv/gamma";
    const std::vector<SessionSnapshot> endedList = {failed};
    // This list holds only the failed session, so the other rows are gone until the next rebuild
    // brings them back.
    model.rebuild(layout, pointers(endedList), {}, 1300);
    const QString endedTip = tip("ended");
    EXPECT_TRUE(endedTip.startsWith(QString::fromUtf8(SessionActivity::title(SessionActivity(failed).phase)) +
                                    QStringLiteral(" \u00B7 ")))
        << endedTip.toStdString();
    EXPECT_TRUE(endedTip.contains("Exit status 2"));
    EXPECT_TRUE(endedTip.contains(QStringLiteral("Directory \u00B7 /srv/gamma")));
    model.rebuild(layout, pointers(list), {}, 1100 + 120);
    // The same rows a minute later: the age moves on with the clock alone.
    model.rebuild(layout, pointers(list), {}, 1100 + 180);
    // At 1280 the reply at 1100 is 180 seconds old. No record has changed since the last rebuild,
    // so the text must be worked out anew from the clock.
    EXPECT_EQ(age("idle"), "3m");
}

// Idle sessions s0.. in projects p0.., their output last seen at 1000.
std::vector<SessionSnapshot> idleSessions(int count) {
    std::vector<SessionSnapshot> list;
    for (int i = 0; i < count; ++i) {
        auto s = session("s" + std::to_string(i), "p" + std::to_string(i));
        s.state = AgentState::idle;
        s.lastOutputAt = 1000;
        list.push_back(s);
    }
    return list;
}

TEST(SidebarModelChanges, ARebuildReportsOnlyTheRowsThatLookDifferent) {
    std::vector<SessionSnapshot> list = idleSessions(4);
    AgentSidebarLayout layout;
    SidebarListModel model;
    model.rebuild(layout, pointers(list), {}, 1030);
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    QSignalSpy changes(&model, &QAbstractItemModel::dataChanged);
    // Spreads each reported range into single rows and empties the spy, so that the next step sees
    // only its own changes. The rows are sorted because the order of the signals does not matter,
    // but a row reported twice stays twice and fails the comparison.
    const auto changedRows = [&] {
        std::vector<int> rows;
        for (const auto& args : changes)
            for (int r = args[0].toModelIndex().row(); r <= args[1].toModelIndex().row(); ++r)
                rows.push_back(r);
        changes.clear();
        std::sort(rows.begin(), rows.end());
        return rows;
    };

    // Output within the same minute and a later clock change nothing on screen.
    list[2].lastOutputAt = 1010;
    // The output is 30 seconds old, as it was for the first rebuild, and still reads "now", so
    // there is nothing to repaint.
    model.rebuild(layout, pointers(list), {}, 1040);
    EXPECT_TRUE(changedRows().empty());

    list[1].state = AgentState::thinking;
    model.rebuild(layout, pointers(list), {}, 1040);
    EXPECT_EQ(changedRows(), std::vector<int>{*model.rowOfSession("s1")});
    EXPECT_EQ(model.item(*model.rowOfSession("s1")).state, AgentState::thinking);

    // The age moving on to the next minute is a change of the rows that show it.
    model.rebuild(layout, pointers(list), {}, 1000 + 61);
    std::vector<int> aged = {*model.rowOfSession("s0"), *model.rowOfSession("s3")};
    std::sort(aged.begin(), aged.end());
    EXPECT_EQ(changedRows(), aged) << "the rows a minute old";
    // None of the changes so far altered which rows exist, so they must arrive as dataChanged. A
    // reset would make the view drop its selection and current row for nothing.
    EXPECT_EQ(resets.size(), 0);

    // A session that comes changes the rows themselves.
    list.push_back(session("s4", "p4"));
    model.rebuild(layout, pointers(list), {}, 1061);
    // New rows are announced by one reset of the whole model and not by single insertions.
    EXPECT_EQ(resets.size(), 1);
    EXPECT_EQ(model.rowOfSession("s4").has_value(), true);
}

// A record whose output clocks alone moved (an echo, a line within the same minute) is not read
// again and repaints nothing; a record that changes what its row shows is read again alone and
// repaints its row.
TEST(SidebarModelChanges, OnlyRecordsThatChangedAreReadAgain) {
    std::vector<SessionSnapshot> list = idleSessions(3);
    for (auto& s : list) {
        s.screenEpoch = 7;
        s.providerExcerpt = "Tests pass";
    }
    AgentSidebarLayout layout;
    SidebarListModel model;
    model.rebuild(layout, pointers(list), {}, 1030);
    // The first rebuild knows no record yet and reads all three. From here on the counter shows
    // which rebuilds had to read again.
    EXPECT_EQ(model.sessionReads(), 3u);
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    QSignalSpy changes(&model, &QAbstractItemModel::dataChanged);

    for (auto& s : list) {
        // Both clocks move in every record, but none of the rows shows a difference: at 1040 the
        // output is 30 seconds old, as it was at 1030 before the change.
        s.screenEpoch = *s.screenEpoch + 1;
        s.lastOutputAt = 1010;  // within the same minute
    }
    model.rebuild(layout, pointers(list), {}, 1040);
    EXPECT_EQ(model.sessionReads(), 3u) << "output clocks alone read nothing";
    EXPECT_EQ(changes.size(), 0);

    struct Case {
        const char* name;
        void (*change)(SessionSnapshot&);
        bool (*shows)(const SidebarRowItem&);
    };
    // Each case pairs a change to the record with a check that the row shows it, so a field that
    // is compared but not displayed, or displayed but not compared, fails under its own name.
    const Case cases[] = {
        {"excerpt", [](SessionSnapshot& s) { s.providerExcerpt = "Build failed"; },
         [](const SidebarRowItem& r) { return r.excerpt == QStringLiteral("Build failed"); }},
        {"state", [](SessionSnapshot& s) { s.state = AgentState::needs_input; },
         [](const SidebarRowItem& r) { return r.state == AgentState::needs_input; }},
        {"draft", [](SessionSnapshot& s) { s.hasTerminalDraft = true; },
         [](const SidebarRowItem& r) { return r.draft; }},
        {"device", [](SessionSnapshot& s) { s.deviceLabel = "Studio"; },
         [](const SidebarRowItem& r) { return r.detail.contains(QStringLiteral("Studio")); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t reads = model.sessionReads();
        changes.clear();
        // The changes add up on the same session, because it is not put back between cases. Each
        // one still has to cause just one further read.
        c.change(list[1]);
        model.rebuild(layout, pointers(list), {}, 1040);
        EXPECT_EQ(model.sessionReads(), reads + 1);
        // Stops here if the count is wrong, because the next lines take the first entry. Both ends
        // of the range have to be the row of s1, so its neighbours are not repainted.
        ASSERT_EQ(changes.size(), 1);
        EXPECT_EQ(changes[0][0].toModelIndex().row(), *model.rowOfSession("s1"));
        EXPECT_EQ(changes[0][1].toModelIndex().row(), *model.rowOfSession("s1"));
        EXPECT_TRUE(c.shows(model.item(*model.rowOfSession("s1"))));
    }
    EXPECT_EQ(resets.size(), 0);

    // A session that leaves is read afresh when it comes back.
    const auto gone = list.back();
    list.pop_back();
    model.rebuild(layout, pointers(list), {}, 1040);
    // Taken after the rebuild without the session, so the difference below counts only what its
    // return costs: one read for the session that came back and none for the two that stayed.
    const std::size_t reads = model.sessionReads();
    list.push_back(gone);
    model.rebuild(layout, pointers(list), {}, 1040);
    EXPECT_EQ(model.sessionReads(), reads + 1);
}

TEST_F(SidebarAttention, MotionFollowsTheDesktopAndStopsWhenReduced) {
    // No portal answers on this bus: motion stays on.
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/quor-test-bus");
    // The bus address has to be set before this call, since the theme then asks the desktop for
    // its settings. With no answer it must fall back to full motion.
    ui::Theme::shared().followDesktop();
    EXPECT_FALSE(ui::Theme::shared().appearance().reduceMotion);
    auto busy = session("w", "alpha");
    busy.state = AgentState::thinking;
    open(workspace({busy, session("r", "beta")}));
    EXPECT_TRUE(sidebar->animating()) << "a working row pulses";

    ui::Appearance reduced;
    reduced.reduceMotion = true;
    // The sidebar that is already open has to react to the change of theme by itself; it is
    // neither rebuilt nor shown again.
    ui::Theme::shared().setAppearance(reduced);
    EXPECT_FALSE(sidebar->animating());
    // The actions appear at once under reduced motion.
    const int row = *sidebar->model().rowOfSession("r");
    QTest::mouseMove(sidebar->list().viewport(),
                     sidebar->list().visualRect(sidebar->model().index(row)).center());
    auto* delegate = static_cast<SidebarRowDelegate*>(sidebar->list().itemDelegate());
    EXPECT_DOUBLE_EQ(delegate->actionsOpacity(row), 1.0);
    // The row above is the folder header. It is not under the mouse, so its actions stay hidden.
    EXPECT_DOUBLE_EQ(delegate->actionsOpacity(row - 1), 0.0);

    ui::Theme::shared().setAppearance({});
    EXPECT_TRUE(sidebar->animating());
    // Otherwise they fade in, and end fully shown.
    delegate->setHover(-1, false);
    delegate->setHover(row, false);
    // The fade runs on a timer, so the test spins until it is over. The exact comparison with 1.0
    // makes sure that it ends fully shown and not just close to it.
    EXPECT_TRUE(spinUntil([&] { return delegate->actionsOpacity(row) == 1.0; }));
}

TEST_F(SidebarAttention, MotionStopsWhileTheWindowIsHiddenOrMinimised) {
    auto ready = session("r", "alpha");
    ready.state = AgentState::idle;
    open(workspace({ready}));
    ASSERT_TRUE(sidebar->animating()) << "a ready row's dot pulses";

    // The window system reports the change of state later through an event, so minimising and
    // restoring are waited for. Hiding and showing take effect within the call and are checked at
    // once.
    sidebar->showMinimized();
    EXPECT_TRUE(spinUntil([&] { return !sidebar->animating(); })) << "minimised";
    sidebar->showNormal();
    EXPECT_TRUE(spinUntil([&] { return sidebar->animating(); })) << "restored";
    sidebar->hide();
    EXPECT_FALSE(sidebar->animating()) << "hidden";
    sidebar->show();
    EXPECT_TRUE(sidebar->animating());
}

TEST_F(SidebarAttention, ReadyDotsBreatheAtAFewFramesASecondAndWorkAtFullRate) {
    std::vector<SessionSnapshot> list;
    for (const char* id : {"a", "b"}) {
        auto s = session(id, id);
        s.state = AgentState::idle;
        list.push_back(s);
    }
    open(workspace(list));
    ASSERT_TRUE(sidebar->animating());
    // The interval is in milliseconds: 100 or more means ten frames a second at most, enough for a
    // slow fade. Below 50 means more than twenty a second.
    EXPECT_GE(sidebar->motionInterval(), 100) << "ready dots alone";

    // One working row is enough to raise the rate for the whole list, although the other session
    // is still only ready.
    list[1].state = AgentState::thinking;
    store->applyLocalEdit(workspace(list));
    EXPECT_TRUE(spinUntil([&] { return sidebar->motionInterval() < 50; })) << "a working row";

    list[1].state = AgentState::idle;
    store->applyLocalEdit(workspace(list));
    // The rate has to come down again when the work ends, otherwise a list left open would go on
    // drawing at the full rate.
    EXPECT_TRUE(spinUntil([&] { return sidebar->motionInterval() >= 100; })) << "ready again";
}

TEST_F(SidebarAttention, ShellsAtTheirPromptsLeaveTheListStill) {
    std::vector<SessionSnapshot> shells;
    for (int i = 0; i < 5; ++i) {
        auto s = session("sh" + std::to_string(i), "alpha");
        // The kind is what matters here: an idle shell has no pulse style, so five of them give
        // the list no reason to run its timer.
        s.kind = SessionKind::shell;
        shells.push_back(s);
    }
    open(workspace(shells));
    EXPECT_FALSE(sidebar->animating());
    // An agent ready for its next prompt among them starts the pulse.
    shells[2].kind = SessionKind::claude;
    open(workspace(shells));
    EXPECT_TRUE(sidebar->animating());
}

// Counts the paint events of a widget and the area they cover.
class PaintWatch : public QObject {
  public:
    // Works as an event filter, so the widget under test needs no change. Qt takes the filter out
    // when this object is destroyed.
    explicit PaintWatch(QWidget* widget) { widget->installEventFilter(this); }
    int events = 0;
    qint64 area = 0;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            ++events;
            // The rectangles of a region do not overlap, so their areas can be added up. The
            // bounding rectangle would not do: icons scattered over several rows would count as
            // nearly the whole list.
            for (const QRect& r : static_cast<QPaintEvent*>(event)->region())
                area += static_cast<qint64>(r.width()) * r.height();
        }
        // Hands the event on without consuming it, so the widget still paints as usual while it is
        // being watched.
        return QObject::eventFilter(watched, event);
    }
};

TEST_F(SidebarAttention, APulseFrameRepaintsTheIconsOnly) {
    std::vector<SessionSnapshot> list;
    for (int i = 0; i < 6; ++i) {
        auto s = session("s" + std::to_string(i), "p" + std::to_string(i));
        // Alternates working and ready agents, so all six rows pulse and the limit below is tested
        // with the largest area that a frame can cover here.
        s.state = i % 2 ? AgentState::idle : AgentState::thinking;
        list.push_back(s);
    }
    open(workspace(list));
    ASSERT_TRUE(sidebar->animating());
    QWidget* viewport = sidebar->list().viewport();
    PaintWatch watch(viewport);
    // The first frames may still carry the window's first paint.
    ASSERT_TRUE(spinUntil([&] { return watch.events >= 2; }));
    // Starts counting afresh, so that the full paint of the new window does not enter the average.
    watch.events = 0;
    watch.area = 0;
    ASSERT_TRUE(spinUntil([&] { return watch.events >= 3; }));
    const qint64 perFrame = watch.area / watch.events;
    // Six icons of 13 by 13 points at most, far less than one row of the list.
    EXPECT_LE(perFrame, 6 * 13 * 13);
    // Guards against paint events with an empty region, which would pass the upper limit without
    // drawing anything.
    EXPECT_GT(perFrame, 0);
}

// The search over a paired agent: a query may run from the agent into the model, letters
// outside ASCII fold, an accent typed composed or as a combining mark reads alike but a letter
// without it is another letter, and the status filter applies first.
TEST(SidebarPairedSearch, QueriesAndStatus) {
    NativeFleetSession s;
    s.title = "Écran de connexion";
    s.kind = "codex";
    s.deviceLabel = "Desk";
    s.model = "gpt-5-codex";
    s.project = "Straße";
    s.state = AgentState::idle;
    s.screenState = ScreenState::empty_input_box;
    // An empty query finds everything, but one made of blanks finds nothing. "codex" matches under
    // "Ready" and fails under "Working", because the agent is idle at an empty input box and a
    // matching text cannot outweigh the status.
    const std::tuple<const char*, const char*, bool> cases[] = {
        {"", "", true},          {"   ", "", false},           {" codex GPT-5 ", "", true},
        {"écran", "", true},     {"ÉCRAN DE", "", true},       {"DESK STRAßE", "", true}, {"gemini", "", false},      {"codex", "Ready", true},
        {"codex", "Working", false},
        {"ecran", "", false},    {"E\u0301CRAN", "", true},   {"e\u0301cran de", "", true},
        {"ecran  de", "", false},
    };
    for (const auto& [query, status, found] : cases) {
        SidebarFilters f;
        f.query = query;
        f.status = status;
        // A clock of 0 will do, because the filter's update window is left at its default and no
        // age has to be judged.
        EXPECT_EQ(f.matchesPaired(s, 0), found) << query << " / " << status;
    }

    // Case folds in full, and a match holds whole letters with their marks, also where no
    // composed letter exists.
    const std::tuple<const char*, const char*, bool> titled[] = {
        {"STRASSE NORD", "stra\u00dfe nord", true},
        {"\u1e9e NORD", "ss nord", true},
        {"\u01f0", "J\u030c", true},
        {"J\u030c", "\u01f0", true},
        {"\ufb01le", "FILE", true},
        {"q\u0303", "q", false},
        {"q\u0303", "Q\u0303", true},
        {"\u1eb9\u0301", "\u1eb9", false},
        {"\u1eb9\u0301", "\u1eb8\u0301", true},
        {"caf\u00e9 noir", "cafe", false},
        {"cafe\u0301 noir", "caf\u00e9 n", true},
    };
    // Folding can change the length: sharp s becomes "ss" and the ligature becomes "f" and "i", so
    // positions in the folded text do not fit the original. A bare "q" must not match a q with a
    // tilde, since the match would end between the letter and its mark.
    for (const auto& [title, query, found] : titled) {
        s.title = title;
        SidebarFilters f;
        f.query = query;
        EXPECT_EQ(f.matchesPaired(s, 0), found) << title << " / " << query;
    }
}

// The last-update window applies to a paired agent's last output as to a local session's
// activity: one quiet for an hour is not listed under the past fifteen minutes.
TEST(SidebarPairedSearch, TheUpdateWindowReadsTheLastOutput) {
    const std::int64_t now = 1'800'000'000;
    // The window of fifteen minutes includes its edge: 900 seconds are in, 901 are out. An agent
    // with no output time is found under "unknown" but not under a time window, and one with a
    // known time is not found under "unknown".
    const std::tuple<std::optional<std::int64_t>, AgentUpdateWindow, bool> cases[] = {
        {now - 900, AgentUpdateWindow::minutes, true},
        {now - 901, AgentUpdateWindow::minutes, false},
        {now - 3600, AgentUpdateWindow::any, true},
        {std::nullopt, AgentUpdateWindow::unknown, true},
        {now - 10, AgentUpdateWindow::unknown, false},
        {std::nullopt, AgentUpdateWindow::minutes, false},
    };
    for (const auto& [output, window, found] : cases) {
        NativeFleetSession s;
        s.title = "Paired";
        s.lastOutputAt = output;
        SidebarFilters f;
        f.updateWindow = window;
        // The clock is passed in instead of being read inside, so the cases at the very edge
        // cannot tip over while the test runs.
        EXPECT_EQ(f.matchesPaired(s, now), found) << updateWindowTitle(window) << " " << output.value_or(-1);
    }
}

}  // namespace
}  // namespace quorlex::agents

namespace quorlex::agents {
namespace {

// A workspace reply of `count` sessions from a daemon on device AB12, read as the app reads it.
StateSnapshot replyOf(std::size_t count) {
    Json sessions = Json::array();
    for (std::size_t i = 0; i < count; ++i)
        sessions.push_back({{"id", "s" + std::to_string(i)}, {"project", "alpha"}, {"started_at", 1}});
    // Goes through the JSON reader on purpose, because the limit on the number of sessions is
    // applied while reading. A snapshot filled by hand, as in workspace(), would not be cut. The
    // notice names the device by its short name, not by "Studio".
    return StateSnapshot::fromJson({{"daemon_version", "1"},
                                    {"sessions", sessions},
                                    {"devices", {{{"id", "local"}, {"name", "Studio"}, {"is_local", true},
                                                  {"online", true}, {"short_name", "AB12"}}}}});
}

TEST_F(SidebarAttention, AListCutShortSaysSoAboveTheFolders) {
    const std::string cut = "host:Showing 2,000 of 2,500 sessions from AB12";
    open(replyOf(2'500));
    EXPECT_EQ(extras(), cut);
    const int row = rowOf(RowKind::availability);
    // Stops the test if there is no such row, since -1 is not a valid index for the lines below.
    ASSERT_GE(row, 0);
    EXPECT_FALSE(sidebar->model().item(row).availability->clickable());
    // Draws the sidebar into a pixmap, which runs the painting code for the notice row without
    // waiting for the screen.
    EXPECT_FALSE(sidebar->grab().isNull());
    // Nothing happens on a click, and the rows below are the sessions read.
    click(row);
    EXPECT_FALSE(store->palette().activeSheet());
    // The first 2,000 sessions in the order of the reply are kept, s0 to s1999, so s2000 is the
    // first one left out.
    EXPECT_TRUE(sidebar->model().rowOfSession("s1999"));
    EXPECT_FALSE(sidebar->model().rowOfSession("s2000"));

    // Filters narrow the rows, never the notice.
    auto filters = sidebar->filters();
    // The query narrows the sessions below, but the notice speaks of what was read from the
    // daemon, so its numbers do not follow the filter.
    filters.query = "s1";
    sidebar->setFilters(filters);
    EXPECT_EQ(extras(), cut);

    // One over the bound is cut; up to the bound nothing is said.
    open(replyOf(2'001));
    EXPECT_EQ(extras(), "host:Showing 2,000 of 2,001 sessions from AB12");
    // Covers no sessions, a few, and exactly the limit, so a comparison that is off by one would
    // show up at the last value.
    for (const std::size_t whole : {std::size_t{0}, std::size_t{3}, StateSnapshot::maxSessions}) {
        open(replyOf(whole));
        EXPECT_EQ(extras(), "") << whole;
    }
}

}  // namespace
}  // namespace quorlex::agents
