// The store's workspace commands and palette actions on a live scripted connection whose
// workspace is set by local edits: stale palette lists run nothing, each action does what it
// names, and the daemon-facing ones stay with the connection they were chosen on.
#include <functional>
#include <utility>

#include <gtest/gtest.h>

#include "store/SessionArchive.hpp"
#include "store/board/BoardStore.hpp"
#include "StoreTestSupport.hpp"
#include "store/palette/PaletteStore.hpp"
#include "store/router/RouterStore.hpp"

namespace quorlex::store {
namespace {

using namespace std::chrono_literals;
using namespace testing;
using Kind = CommandPaletteAction::Kind;

// Builds an idle session with a title made from its id, so "sh" becomes "Session sh". The kind is
// left at its default, so a caller that needs a shell must set it afterwards.
SessionSnapshot run(std::string id, std::int64_t startedAt, std::string project = "app") {
    SessionSnapshot s;
    s.id = std::move(id);
    s.title = "Session " + s.id;
    s.startedAt = startedAt;
    s.project = std::move(project);
    s.state = AgentState::idle;
    return s;
}

// Workspace the tests start from: a1 (paired with a2), the companion shell c1, the ordinary shell
// sh and a2, with one profile and two devices. Ids, projects and list order matter, since the
// tests below rely on them.
class StorePalette : public ScriptedStoreTest {
  protected:
    void SetUp() override {
        ScriptedStoreTest::SetUp();
        connect();
        // A fatal failure in SetUp makes gtest skip the test body, so no test runs on a store that
        // did not connect. TearDown still releases the store.
        ASSERT_TRUE(store->connectionState().isLive()) << store->connectionIssue().value_or("");
        // The edit starts from a copy of the snapshot just read, so fields not touched here keep
        // what the daemon answered. It has to follow connect(), which builds the store.
        StateSnapshot edited = store->snapshot();
        auto companion = run("c1", 5);
        companion.kind = SessionKind::shell;
        // Both c1 and sh are shells; this workspace name marks c1 as the companion.
        // CompanionShellToggle relies on the difference: c1 may not toggle, sh may.
        companion.workspace = "quor-companion/a1";
        auto shell = run("sh", 6, "tools");
        shell.kind = SessionKind::shell;
        // a2 is alone in project "web", so choosing that project can land on no other session.
        auto asking = run("a2", 7, "web");
        asking.state = AgentState::needs_input;
        edited.sessions = {run("a1", 10), companion, shell, asking};
        // Index 0 is a1, so the pairing must come after the list is assigned. It is set in one
        // direction: a2 gets no pair here.
        edited.sessions[0].pairedSessionId = "a2";
        ProfileSummary profile;
        profile.provider = "claude";
        profile.id = "work";
        profile.label = "Work";
        edited.profiles = {profile};
        DeviceSummary device;
        device.id = "dev-2";
        device.name = "Builder";
        // The assignment replaces the whole device list, so the local device is put back beside
        // dev-2; the sessions above name it by default.
        edited.devices = {localDeviceSummary(), device};
        store->applyLocalEdit(edited);
    }

    // The query is set after presenting, so the text in place is the one given here, whatever
    // presenting does to an earlier query.
    void open(std::string query = "") {
        store->palette().setCommandPalettePresented(true);
        store->palette().setCommandPaletteQuery(std::move(query));
    }
};

// A palette request is a value describing what a list was rendered for. Confirming hands it back
// with the chosen action, and the store acts when it still equals the present request.
TEST_F(StorePalette, AStaleRenderedListRunsNothing) {
    const AppSection landed = store->selectedSection();
    open("sch");
    const auto shown = store->palette().paletteSearchRequest();
    // Two requests taken with no change between them must compare equal; otherwise no confirmation
    // could ever succeed.
    EXPECT_EQ(shown, store->palette().paletteSearchRequest());
    const auto schedules = CommandPaletteAction::navigate(AppSection::schedules);

    // The list was rendered for "sch", so at "sche" the confirmation is refused. The query then
    // returns to "sch", which leaves the workspace as the sole difference for the next refusal.
    store->palette().setCommandPaletteQuery("sche");
    EXPECT_FALSE(store->palette().confirmPaletteSelection(schedules, shown));
    store->palette().setCommandPaletteQuery("sch");

    StateSnapshot edited = store->snapshot();
    // One more session is enough to make the rendered list stale, even though the chosen action is
    // about a section and not about a session.
    edited.sessions.push_back(run("a3", 11));
    store->applyLocalEdit(edited);
    EXPECT_FALSE(store->palette().confirmPaletteSelection(schedules, shown));
    // A refusal has no side effects: the palette stays up and the section is the one noted at the
    // start.
    EXPECT_TRUE(store->palette().isCommandPalettePresented());
    EXPECT_EQ(store->selectedSection(), landed);

    // The list for the store as it is now runs, and closes the palette.
    const auto current = store->palette().paletteSearchRequest();
    EXPECT_TRUE(store->palette().confirmPaletteSelection(schedules, current));
    EXPECT_EQ(store->selectedSection(), AppSection::schedules);
    EXPECT_FALSE(store->palette().isCommandPalettePresented());
    // Closing also empties the query, so the next opening does not start with old text.
    EXPECT_EQ(store->palette().commandPaletteQuery(), "");
    // Not presented: nothing runs.
    EXPECT_FALSE(store->palette().confirmPaletteSelection(CommandPaletteAction::navigate(AppSection::agents),
                                                store->palette().paletteSearchRequest()));
    EXPECT_EQ(store->selectedSection(), AppSection::schedules);
}

// The revision counts choices, not changes: choosing radozu or devices again while already there
// raises it by one more. The other sections in the table leave it alone.
TEST_F(StorePalette, EveryChoiceOfTheRouterOrDevicesSectionRaisesTheNavigationRevision) {
    const struct {
        AppSection section;
        // Amount added to the revision by that one write. Over the whole table it comes to
        // 0+1+1+1+1+0+0 = 4 for one way of writing.
        std::uint64_t raised;
    } steps[] = {{AppSection::agents, 0},  {AppSection::radozu, 1}, {AppSection::radozu, 1},
                 {AppSection::devices, 1}, {AppSection::devices, 1}, {AppSection::schedules, 0},
                 {AppSection::board, 0}};
    // The section switch and a plain write of the section (menus, the add-profile sheet) alike.
    const std::pair<const char*, std::function<void(AppSection)>> writes[] = {
        {"selectWorkspace", [&](AppSection s) { store->selectWorkspace(s); }},
        {"setSelectedSection", [&](AppSection s) { store->setSelectedSection(s); }}};
    for (const auto& [name, write] : writes)
        for (const auto& step : steps) {
            // Read again before each write, because the counter runs on through both loops and the
            // second way of writing starts where the first one ended.
            const auto before = store->router().navigationRevision();
            write(step.section);
            EXPECT_EQ(store->router().navigationRevision(), before + step.raised)
                << name << " " << rawValue(step.section);
        }
}

// Follows what goes into a request: the client, the listed workspace items with their titles, and
// a board revision that is present on the board and empty elsewhere.
TEST_F(StorePalette, TheRequestFollowsTheBoardRevisionOnlyOnTheBoard) {
    const auto request = store->palette().paletteSearchRequest();
    EXPECT_EQ(request.client, store->client());
    EXPECT_FALSE(request.revision);
    // The companion shell and the ordinary shell are listed; the session names come from the
    // sidebar layout.
    store->sidebarPreferences().edit([](AgentSidebarLayout& layout) { layout.sessionNames["a1"] = "Mine"; });
    const auto named = store->palette().paletteSearchRequest();
    // Renaming a session changes the request, so a list still showing the old title counts as
    // stale.
    EXPECT_NE(named, request);
    // Workspace items carry a prefixed id, so session a1 is looked up as "session:a1".
    const auto it = std::find_if(named.workspace.begin(), named.workspace.end(),
                                 [](const auto& i) { return i.id == "session:a1"; });
    ASSERT_NE(it, named.workspace.end());
    EXPECT_EQ(it->title, "Mine");

    store->setSelectedSection(AppSection::board);
    const auto onBoard = store->palette().paletteSearchRequest();
    // Must be fatal, since the optional is dereferenced below.
    ASSERT_TRUE(onBoard.revision);
    // A reconcile that finds the board unchanged writes no catalog, so the request stands.
    store->boardSection().reconcileBoardState();
    EXPECT_EQ(*store->palette().paletteSearchRequest().revision, *onBoard.revision);
    store->setSelectedSection(AppSection::agents);
    EXPECT_FALSE(store->palette().paletteSearchRequest().revision);
}

// Table of actions, each with the state it must leave behind. Targets that do not exist are
// included: they must close the palette without moving the user.
TEST_F(StorePalette, EachActionDoesWhatItNames) {
    struct Case {
        CommandPaletteAction action;
        std::function<void(QuorAppStore&)> check;
    };
    const auto sheet = [](const char* name) {
        // The name is captured by value because the returned check runs after this call has ended;
        // the pointer refers to a string literal, which stays valid.
        return [name](QuorAppStore& s) { EXPECT_EQ(s.palette().activeSheet(), std::optional<std::string>(name)); };
    };
    const Case cases[] = {
        {CommandPaletteAction::navigate(AppSection::devices),
         [](QuorAppStore& s) { EXPECT_EQ(s.selectedSection(), AppSection::devices); }},
        {CommandPaletteAction::selectSession("sh"),
         [](QuorAppStore& s) {
             EXPECT_EQ(s.selectedSection(), AppSection::agents);
             EXPECT_EQ(s.selectedSessionId(), std::optional<std::string>("sh"));
         }},
        {CommandPaletteAction::selectSession("nobody"),
         [](QuorAppStore& s) { EXPECT_EQ(s.selectedSessionId(), std::nullopt); }},
        {CommandPaletteAction::selectProject("web"),
         [](QuorAppStore& s) { EXPECT_EQ(s.selectedSessionId(), std::optional<std::string>("a2")); }},
        {CommandPaletteAction::selectProfile("claude", "work"),
         [](QuorAppStore& s) {
             // The key joins provider and id with a colon. Both have to match: the next case asks
             // for "codex" with the same id "work", finds no such profile and stays on schedules.
             EXPECT_EQ(s.palette().paletteProfileKey(), std::optional<std::string>("claude:work"));
             EXPECT_EQ(s.selectedSection(), AppSection::radozu);
         }},
        {CommandPaletteAction::selectProfile("codex", "work"),
         [](QuorAppStore& s) { EXPECT_EQ(s.selectedSection(), AppSection::schedules); }},
        {CommandPaletteAction::selectDevice("dev-2"),
         [](QuorAppStore& s) {
             EXPECT_EQ(s.palette().paletteDeviceID(), std::optional<std::string>("dev-2"));
             EXPECT_EQ(s.selectedSection(), AppSection::devices);
         }},
        {CommandPaletteAction::plain(Kind::openConnectionSettings), sheet("connectionSettings")},
        {CommandPaletteAction::plain(Kind::openAddProfile), sheet("addProfile")},
        {CommandPaletteAction::plain(Kind::openPairDevice), sheet("pairDevice")},
        {CommandPaletteAction::plain(Kind::openAgentSetup), sheet("agentSetup")},
        {CommandPaletteAction::plain(Kind::cycleTerminalMode),
         [](QuorAppStore& s) {
             // One step of the cycle from conversation, the mode set before each case, gives
             // fullTerminal and also brings the agents section forward.
             EXPECT_EQ(s.terminalMode(), TerminalDisplayMode::fullTerminal);
             EXPECT_EQ(s.selectedSection(), AppSection::agents);
         }},
        // Outside the board section a board record only closes the palette.
        {CommandPaletteAction::selectBoardTask("T1"),
         [](QuorAppStore& s) {
             EXPECT_EQ(s.selectedSection(), AppSection::schedules);
             EXPECT_EQ(s.boardSection().selectedRecordID(), std::nullopt);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.action.kind));
        // Every case begins with no sheet, no session, conversation mode and the schedules
        // section, so the cases do not depend on their order. No action in the table leads to
        // schedules, so still being there shows that nothing navigated.
        store->palette().setActiveSheet(std::nullopt);
        store->setSelectedSessionId(std::nullopt);
        store->setTerminalMode(TerminalDisplayMode::conversation);
        store->selectWorkspace(AppSection::schedules);
        open("anything");
        // This call takes no request, so the staleness check of confirmPaletteSelection plays no
        // part here.
        store->palette().executePaletteAction(c.action);
        EXPECT_FALSE(store->palette().isCommandPalettePresented());
        EXPECT_EQ(store->palette().commandPaletteQuery(), "");
        c.check(*store);
    }
}

// The same action selects "sh" in the table above; archiving is what makes it do nothing here. The
// selection is cleared first, so an empty result cannot hide an older choice.
TEST_F(StorePalette, ArchivedSessionsAreNotSelected) {
    store->setSelectedSessionId(std::nullopt);
    store->archive().archiveSession("sh");
    store->palette().executePaletteAction(CommandPaletteAction::selectSession("sh"));
    EXPECT_EQ(store->selectedSessionId(), std::nullopt);
}

// The first half shows that syncing sends a read; the second shows that a read still waiting when
// the connection changes is dropped. Without the first, the second could pass for an action that
// never reads.
TEST_F(StorePalette, SyncNowStaysWithTheConnectionItWasChosenOn) {
    // Connecting has already read the workspace, so the test compares with a count instead of
    // expecting one request.
    const auto reads = sent("state.snapshot").size();
    store->palette().executePaletteAction(CommandPaletteAction::plain(Kind::syncNow));
    ASSERT_TRUE(spinUntil([&] { return sent("state.snapshot").size() > reads; }));

    const auto before = sent("state.snapshot").size();
    const auto request = store->snapshotRequest();
    // The event loop is not spun between the action and the switch, so the sync is still waiting
    // when its connection is replaced.
    store->palette().executePaletteAction(CommandPaletteAction::plain(Kind::syncNow));
    ASSERT_TRUE(store->switchConnection(WorkspaceConnection::local(), root / "other.sock"));
    // The condition never holds, so this is a plain wait of 300 ms that gives a stray read time to
    // show up. Its false result is expected and ignored.
    spinUntil([] { return false; }, 300ms);
    EXPECT_EQ(sent("state.snapshot").size(), before);
    EXPECT_EQ(store->snapshotRequest(), request);
}

// The store decides whether a toggle is allowed and hands the session to a callback; the test
// records the ids the callback receives.
TEST_F(StorePalette, CompanionShellToggle) {
    std::vector<std::string> toggled;
    store->palette().setCompanionTerminalToggle(
        [&](const SessionSnapshot& agent) { toggled.push_back(agent.id); });
    store->setSelectedSessionId(std::nullopt);
    EXPECT_FALSE(store->palette().canToggleCompanionTerminal());
    store->palette().toggleCompanionTerminal();
    EXPECT_TRUE(toggled.empty());

    const struct {
        const char* id;
        bool can;
    } cases[] = {{"c1", false}, {"a1", true}, {"sh", true}};
    for (const auto& c : cases) {
        // Starting away from agents makes the section a second witness: the action moves there
        // when the toggle is allowed and stays on schedules when it is not.
        store->selectWorkspace(AppSection::schedules);
        store->setSelectedSessionId(std::string(c.id));
        EXPECT_EQ(store->palette().canToggleCompanionTerminal(), c.can) << c.id;
        store->palette().executePaletteAction(CommandPaletteAction::plain(Kind::toggleCompanionTerminal));
        EXPECT_EQ(store->selectedSection(), c.can ? AppSection::agents : AppSection::schedules);
    }
    // One call for each allowed session, in order; c1 never reached the callback.
    EXPECT_EQ(toggled, (std::vector<std::string>{"a1", "sh"}));
}

TEST_F(StorePalette, SplitPairTakesTheSelectedSessionsPairOnTheRight) {
    store->setSelectedSessionId(std::string("a1"));
    // a1 already has a pair, yet nothing is shown on the right until the split is switched on.
    EXPECT_FALSE(store->palette().splitRightSession());
    store->palette().toggleSplitPair();
    EXPECT_TRUE(store->palette().isSplitPairActive());
    // The id comes from the pairedSessionId that SetUp gave a1.
    EXPECT_EQ(store->palette().splitRightSessionId(), std::optional<std::string>("a2"));
    ASSERT_TRUE(store->palette().splitRightSession());
    EXPECT_EQ(store->palette().splitRightSession()->id, "a2");
    store->palette().toggleSplitPair();
    EXPECT_FALSE(store->palette().isSplitPairActive());
    EXPECT_FALSE(store->palette().splitRightSession());

    // A recorded right-hand session that is no longer listed gives way to the first other one.
    store->setSelectedSessionId(std::string("a2"));
    store->palette().setSplitRightSessionId(std::string("gone"));
    // Switched on through the setter, because toggleSplitPair picks a right-hand session itself,
    // as seen above, and "gone" has to remain the recorded one.
    store->palette().setSplitPairActive(true);
    ASSERT_TRUE(store->palette().splitRightSession());
    // The list is a1, c1, sh, a2. With a2 selected, the first session other than it is a1.
    EXPECT_EQ(store->palette().splitRightSession()->id, "a1");
}

TEST_F(StorePalette, FocusRequestFindsOnlySessionRequests) {
    const auto revision = store->requestNavigationRevision();
    store->selectWorkspace(AppSection::devices);
    // The id has the right form but names a session that is not listed: the call returns false,
    // and neither the section nor the revision moves.
    EXPECT_FALSE(store->focusRequest("session-attention/nobody/Needs input"));
    EXPECT_EQ(store->selectedSection(), AppSection::devices);
    EXPECT_EQ(store->requestNavigationRevision(), revision);

    DaemonNotification notice;
    // The middle part of the id names the session. Nothing else is filled in, so the id alone must
    // be enough to find a2.
    notice.id = "session-attention/a2/Needs input";
    store->openNotification(notice);
    EXPECT_EQ(store->selectedSection(), AppSection::agents);
    EXPECT_EQ(store->focusedAgentRequestID(), std::optional<std::string>(notice.id));
    EXPECT_EQ(store->requestNavigationRevision(), revision + 1);
}

TEST_F(StorePalette, SheetsAndThePaletteTellTheirObservers) {
    int changes = 0;
    // Counts notifications: one for the sheet, none for setting the same sheet again, one for
    // presenting the palette, which makes two.
    QObject::connect(store.get(), &QuorAppStore::paletteChanged, [&] { ++changes; });
    store->palette().setActiveSheet(std::string("newSession"));
    store->palette().setActiveSheet(std::string("newSession"));
    store->palette().setCommandPalettePresented(true);
    EXPECT_EQ(changes, 2);
    // With a sheet up, a first session waits for it.
    store->palette().setActiveSheet(std::string("pairDevice"));
    store->palette().setCommandPalettePresented(false);
    store->palette().startFirstSession();
    EXPECT_EQ(store->palette().activeSheet(), std::optional<std::string>("pairDevice"));
}

}  // namespace
}  // namespace quorlex::store
