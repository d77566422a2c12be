// The palette's entries built from a workspace, and their search: folding, scoring figures,
// the empty-query selection, ordering, cancellation and the request's equality.
#include <gtest/gtest.h>

#include <unordered_set>

#include "store/CommandPalette.hpp"

namespace quorlex::store {
namespace {

using Kind = CommandPaletteAction::Kind;
namespace engine = CommandPaletteEngine;

// Builds one session with the fields the palette reads. A session that is not running is marked
// done and given an end ten seconds after its start, so state and end time agree. The start time
// matters most, since it decides the order among sessions.
SessionSnapshot session(std::string id, std::int64_t startedAt, bool running = true,
                        std::string project = "app") {
    SessionSnapshot s;
    s.id = std::move(id);
    // Reads s.id rather than the parameter, which has already been moved from and may be empty
    // here.
    s.title = "Work on " + s.id;
    s.startedAt = startedAt;
    s.project = std::move(project);
    s.deviceLabel = "Laptop";
    s.state = running ? AgentState::idle : AgentState::done;
    if (!running) s.endedAt = startedAt + 10;
    return s;
}

// Builds one board record. Project and labels default to empty, so a test names them when it
// checks how they show up in the subtitle or the search text.
BoardEntry entry(std::string id, std::string channel, std::string kind, std::string status,
                 std::string text, std::string project = "",
                 std::map<std::string, std::string> labels = {}) {
    BoardEntry e;
    e.id = std::move(id);
    e.channel = std::move(channel);
    e.kind = std::move(kind);
    e.status = std::move(status);
    e.text = std::move(text);
    e.project = std::move(project);
    e.labels = std::move(labels);
    return e;
}

// Reduces a result list to its ids in order. Comparing that with an expected list catches a
// missing entry, an extra one and a wrong position at once.
std::vector<std::string> ids(const std::vector<CommandPaletteItem>& items) {
    std::vector<std::string> out;
    for (const auto& i : items) out.push_back(i.id);
    return out;
}

// Returns the first entry with this id, or null. The pointer leads into the given vector, so a
// test that reads fields through it keeps the list in a named variable; calls on a temporary list
// go no further than comparing with null.
const CommandPaletteItem* find(const std::vector<CommandPaletteItem>& items,
                               const std::string& id) {
    for (const auto& i : items)
        if (i.id == id) return &i;
    return nullptr;
}

TEST(CommandPaletteFolding, FoldsCaseDiacriticsAndWidth) {
    struct Case {
        const char* a;
        const char* b;
    };
    const Case cases[] = {
        {"Café", "cafe"},
        {"CAFÉ", "cafe"},
        {"Cafe\xCC\x81", "cafe"},             // decomposed accent
        {"\xEF\xBC\xA1\xEF\xBC\xA2\xEF\xBC\xA3", "abc"},  // full-width ABC
        {"\xEF\xBD\xB1", "\xE3\x82\xA2"},     // half-width katakana A
    };
    // Both sides go through the folding, so these cases prove that two spellings meet, not what
    // they become. The check after the loop pins down the actual folded text.
    for (const auto& c : cases)
        EXPECT_EQ(foldForSearch(c.a), foldForSearch(c.b)) << c.a;
    EXPECT_EQ(foldForSearch("Ünïcödé"), "unicode");
}

// Varies the three flags over a snapshot that does hold a session. With the last flag set, the
// list shrinks to connection commands and the session is left out. The first flag adds the start
// entry, unless the second one is set.
TEST(CommandPaletteEntries, ConnectionCommandsOnlyWhileDisconnected) {
    StateSnapshot snapshot;
    snapshot.sessions = {session("s1", 1)};
    EXPECT_EQ(ids(engine::workspaceItems(snapshot, true, false, true)),
              (std::vector<std::string>{"act:start", "act:connection"}));
    EXPECT_EQ(ids(engine::workspaceItems(snapshot, false, false, true)),
              (std::vector<std::string>{"act:connection"}));
    // Live: never a start entry, whatever was found.
    EXPECT_EQ(find(engine::workspaceItems(snapshot, true, true, false), "act:start"), nullptr);
    // Demonstration mode: the full list with the start entry.
    const auto demo = engine::workspaceItems(snapshot, true, false, false);
    ASSERT_NE(find(demo, "act:start"), nullptr);
    EXPECT_NE(find(demo, "session:s1"), nullptr);
}

// Fixes the whole list and its order: sections, commands, profiles, then devices as the snapshot
// lists them. The snapshot has no sessions, so no session, project or terminal entries appear
// between them.
TEST(CommandPaletteEntries, FullListInBuilderOrder) {
    StateSnapshot snapshot;
    ProfileSummary profile;
    profile.provider = "claude";
    profile.id = "work";
    profile.label = "Work account";
    snapshot.profiles = {profile};
    DeviceSummary local, paused, gone;
    local.id = "d1", local.name = "This machine", local.role = "local router", local.isLocal = true;
    local.online = true;
    // Online but with its stream turned off, which must read as "Paused" and not "Online". The
    // third device is never set online and gives the "Unreachable" case.
    paused.id = "d2", paused.role = "worker", paused.online = true, paused.streamEnabled = false;
    gone.id = "d3", gone.role = "worker";
    snapshot.devices = {local, paused, gone};

    const auto empty = engine::workspaceItems(snapshot, false, true, false);
    EXPECT_EQ(ids(empty),
              (std::vector<std::string>{"nav:agents", "nav:schedules", "nav:router", "nav:devices",
                                        "act:connection", "act:new", "act:refresh", "act:profile",
                                        "act:pair", "act:archive", "act:connectBoard", "act:setup",
                                        "profile:claude:work", "device:d1", "device:d2",
                                        "device:d3"}));
    // The subtitle joins the provider's display name with the profile's id, not with its label
    // "Work account".
    EXPECT_EQ(find(empty, "profile:claude:work")->subtitle, "Claude · work");
    EXPECT_EQ(find(empty, "profile:claude:work")->action,
              CommandPaletteAction::selectProfile("claude", "work"));
    // The role "local router" is shown with each word capitalised, followed by the connection
    // status.
    EXPECT_EQ(find(empty, "device:d1")->subtitle, "Local Router · Online");
    EXPECT_EQ(find(empty, "device:d1")->symbolName, "desktopcomputer");
    EXPECT_EQ(find(empty, "device:d2")->subtitle, "Worker · Paused");
    EXPECT_EQ(find(empty, "device:d3")->subtitle, "Worker · Unreachable");
    // An entry's id and the section it opens need not share a name: "nav:router" opens the radozu
    // section.
    EXPECT_EQ(find(empty, "nav:router")->action, CommandPaletteAction::navigate(AppSection::radozu));
    // The archive command is a plain navigation to the board, which has no "nav:" entry of its own
    // in the list above.
    EXPECT_EQ(find(empty, "act:archive")->action, CommandPaletteAction::navigate(AppSection::board));
    EXPECT_EQ(find(empty, "act:refresh")->shortcutHint, "⌘R");
    // The search details are stored already folded and end with the entry's own id. The word
    // "Radozu" in them is why a search for it also finds the devices entry.
    EXPECT_EQ(find(empty, "nav:devices")->searchDetails,
              foldForSearch("Radozu Paired machines and connections nav:devices"));
}

// Four sessions cover the fallbacks for titles and subtitles, the grouping of running before
// ended, and the project count. Start times are 5, 7, 9 and 3, so sorting by start alone would
// wrongly put the ended "c" first.
TEST(CommandPaletteEntries, SessionsProjectsAndTerminalCommands) {
    StateSnapshot snapshot;
    auto named = session("a", 5);
    named.conversationTitle = "Conversation";
    // Has no project, title or device label. The title falls back to the id "b", the subtitle
    // keeps just the state, and no project entry may arise from the empty name.
    auto bare = session("b", 7, true, "");
    bare.title = "";
    bare.deviceLabel = "";
    auto ended = session("c", 9, false);
    ended.deviceLabel = "";
    auto alsoEnded = session("d", 3, false);
    snapshot.sessions = {named, bare, ended, alsoEnded};
    // The last argument maps session ids to names. "Mine" for "a" has to win over both its
    // conversation title and its plain title.
    const auto items =
        engine::workspaceItems(snapshot, false, true, false, std::nullopt, {{"a", "Mine"}});
    // Running first (later start first), then ended (later start first).
    const std::vector<std::string> sessionIds{"session:b", "session:a", "session:c", "session:d"};
    std::vector<std::string> seen;
    for (const auto& i : items)
        if (i.category == "Session") seen.push_back(i.id);
    EXPECT_EQ(seen, sessionIds);
    EXPECT_EQ(find(items, "session:a")->title, "Mine");
    EXPECT_EQ(find(items, "session:b")->title, "b");
    EXPECT_EQ(find(items, "session:b")->subtitle, "Idle");
    // Empty parts are dropped together with their separator: without a device label this reads
    // "app · Done", with no gap in the middle.
    EXPECT_EQ(find(items, "session:c")->subtitle, "app · Done");
    EXPECT_EQ(find(items, "session:a")->subtitle, "app · Laptop · Idle");
    const auto* project = find(items, "project:app");
    ASSERT_NE(project, nullptr);
    // Sessions a, c and d belong to "app", so ended sessions count as well as running ones.
    EXPECT_EQ(project->subtitle, "3 sessions");
    // This is the id an entry for the empty project name would get.
    EXPECT_EQ(find(items, "project:"), nullptr);
    EXPECT_NE(find(items, "act:companion"), nullptr);
    EXPECT_NE(find(items, "act:terminal"), nullptr);

    // Only companion shells: the full-terminal toggle stays, the companion toggle goes.
    auto companion = session("e", 1);
    // It takes both the shell kind and a workspace under "quor-companion/" to make a companion
    // shell. Further down, changing the workspace alone brings the companion command back.
    companion.kind = SessionKind::shell;
    companion.workspace = "quor-companion/a";
    snapshot.sessions = {companion};
    const auto shells = engine::workspaceItems(snapshot, false, true, false);
    EXPECT_EQ(find(shells, "act:companion"), nullptr);
    EXPECT_NE(find(shells, "act:terminal"), nullptr);
    companion.workspace = "elsewhere";
    // The snapshot holds a copy of the session, so it has to be assigned again after the change.
    snapshot.sessions = {companion};
    EXPECT_NE(find(engine::workspaceItems(snapshot, false, true, false), "act:companion"), nullptr);
}

// Shows how a record's raw fields become display text: "loop" is shown as a schedule,
// "migration-control" loses its hyphen, and the title is the first line with text, trimmed. An
// empty text gives "Untitled".
TEST(CommandPaletteEntries, BoardRecords) {
    const auto loop = entry("L1", "ops", "loop", "Ready", "\n  Nightly sweep  \nmore words", "quor");
    const auto migration = entry("M1", "ops", "migration-control", "", "", "", {{"quor_id", "Q9"}});
    const auto task = entry("T1", "dev", "task", "Working", "Fix it");
    const auto items = engine::boardArchiveItems({loop, migration, task});
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[0].category, "Schedule");
    EXPECT_EQ(items[0].title, "Nightly sweep");
    EXPECT_EQ(items[0].subtitle, "QUOR · Ready");
    EXPECT_EQ(items[1].category, "Migration control");
    EXPECT_EQ(items[1].title, "Untitled");
    // Compared exactly, including the doubled space. The id appears bare, with its "board:" prefix
    // and with "#", and the quor_id label with "#", so that each of these spellings can be typed.
    EXPECT_EQ(items[1].searchDetails, "migration control  board:m1 m1 #m1 ops #q9");
    EXPECT_EQ(items[2].category, "Task");
    EXPECT_EQ(items[2].action, CommandPaletteAction::selectBoardTask("T1"));
}

// A workspace of sections, the devices entry, "Start local router" and the fixed commands.
std::vector<CommandPaletteItem> offlineWorkspace() {
    return engine::workspaceItems(StateSnapshot{}, true, false, false);
}

// Checks single figures instead of a ranking. A query equal to the title gives 1200, one that
// begins it 1100, one inside it 1000. A match in the details gives 55, in the record's text 20,
// and scattered letters in the title 5.
TEST(CommandPaletteSearch, ScoringFigures) {
    const auto workspace = offlineWorkspace();
    // The title is just the first line, "Rotate keys". "pipeline" stands on the second line, so it
    // can be found in the text alone and earns the low figure of 20.
    const std::vector<CommandPaletteItem> board = engine::boardArchiveItems(
        {entry("B7", "infra", "task", "Ready", "Rotate keys\nthe deploy pipeline", "", {{"quor_id", "Z1"}})});
    struct Case {
        std::string query;
        std::string id;
        std::optional<std::int64_t> score;  // none: not among the results
    };
    const Case cases[] = {
        {"radozu", "nav:router", 1200},
        {"radozu", "nav:devices", 55},      // only in its details
        {"radozu", "act:start", std::nullopt},  // "Start local router" holds no "radozu"
        {"new sess", "act:new", 1100},
        {"  NEW session ", "act:new", 1200},
        {"ttin", "act:connection", 1000},
        {"sg", "act:setup", std::nullopt},  // two letters apart: no match
        {"sca", "act:setup", 5},            // three letters in order in the title
        {"set zzzz", "act:setup", std::nullopt},
        {"rotate pipeline", "board:B7", 55},  // (90 + 20) / 2
        {"pipeline", "board:B7", 20},
        {"#b7", "board:B7", 55},
        {"#z1", "board:B7", 55},
        {"infra", "board:B7", 55},
        {"schédules", "nav:schedules", 1200},
    };
    for (const auto& c : cases) {
        const auto results = engine::matches(c.query, workspace, board);
        const auto* hit = find(results, c.id);
        // An expected absence is checked first and the case ends there, since there is no hit to
        // read a score from.
        if (!c.score) {
            EXPECT_EQ(hit, nullptr) << c.query << " / " << c.id;
            continue;
        }
        // A failed ASSERT leaves the whole test, not just this case, which keeps the next check
        // from following a null pointer.
        ASSERT_NE(hit, nullptr) << c.query << " / " << c.id;
        EXPECT_EQ(hit->score, *c.score) << c.query << " / " << c.id;
    }
}

// "Item" equals the query and moves from third place to first. The other three hold the word
// inside the title, so they keep their given order, workspace entries ahead of the board record.
TEST(CommandPaletteSearch, StableOrderWorkspaceBeforeBoard) {
    const std::vector<CommandPaletteItem> workspace{
        {"act:one", "Command", "Alpha item", "", "x", std::nullopt,
         CommandPaletteAction::plain(Kind::syncNow)},
        {"act:two", "Command", "Beta item", "", "x", std::nullopt,
         CommandPaletteAction::plain(Kind::openNewSession)},
        {"act:three", "Command", "Item", "", "x", std::nullopt,
         CommandPaletteAction::plain(Kind::openAddProfile)},
    };
    const auto board = engine::boardArchiveItems({entry("B1", "c", "task", "", "Gamma item")});
    EXPECT_EQ(ids(engine::matches("item", workspace, board)),
              (std::vector<std::string>{"act:three", "act:one", "act:two", "board:B1"}));
}

// With nothing typed the palette offers a short selection: three sections, the five latest
// sessions and three commands. The seven sessions start at 0 to 6, so s6 to s2 stay and s1 and s0
// fall away.
TEST(CommandPaletteSearch, EmptyQueryList) {
    StateSnapshot snapshot;
    for (int i = 0; i < 7; ++i) snapshot.sessions.push_back(session("s" + std::to_string(i), i));
    const auto workspace = engine::workspaceItems(snapshot, true, false, false);
    // Handed in to show that board records are not offered until something is typed.
    const auto board = engine::boardArchiveItems({entry("B1", "c", "task", "", "Text")});
    const std::vector<std::string> expected{
        "nav:agents", "nav:schedules", "nav:router", "session:s6", "session:s5", "session:s4",
        "session:s3", "session:s2",    "act:start",  "act:connection", "act:new"};
    // Queries of nothing but blanks, including a line break and a tab, must behave like the empty
    // one.
    for (const char* query : {"", "   ", " \n\t"}) {
        const auto results = engine::matches(query, workspace, board);
        EXPECT_EQ(ids(results), expected) << '"' << query << '"';
        for (const auto& r : results) EXPECT_EQ(r.score, 0);
    }
    // The disconnected list is not cut down further: both connection commands come through in
    // their order.
    const auto down = engine::workspaceItems(snapshot, true, false, true);
    EXPECT_EQ(ids(engine::matches("", down, {})),
              (std::vector<std::string>{"act:start", "act:connection"}));
}

TEST(CommandPaletteSearch, CancelledSearchAnswersNothing) {
    const auto workspace = offlineWorkspace();
    int asked = 0;
    // The callback says no twice and yes the third time. The count of exactly three shows that the
    // search asks while it works and stops at the first yes. What was found until then is
    // discarded, not returned in part.
    EXPECT_TRUE(engine::matches("a", workspace, {}, [&] { return ++asked > 2; }).empty());
    EXPECT_EQ(asked, 3);
    // The empty query is never scored and so never asks.
    EXPECT_FALSE(engine::matches("", workspace, {}, [] { return true; }).empty());
}

// Goes through the call that builds the entries and searches them in one step. The board record
// must appear when the last flag is set and the board is connected; taking away either one hides
// it.
TEST(CommandPaletteSearch, SearchOverSnapshot) {
    StateSnapshot snapshot;
    snapshot.board.connected = true;
    snapshot.board.subscribedChannels = {{"dev", std::nullopt, false, 0, {}}};
    BoardTaskView task;
    task.id = "T5";
    task.channel = "dev";
    task.text = "Harden the parser";
    snapshot.board.tasks = {task};
    EXPECT_NE(find(engine::search("parser", snapshot, false, true, true), "board:T5"), nullptr);
    EXPECT_EQ(find(engine::search("parser", snapshot, false, true, false), "board:T5"), nullptr);
    snapshot.board.connected = false;
    EXPECT_EQ(find(engine::search("parser", snapshot, false, true, true), "board:T5"), nullptr);
}

// The figures step down with the quality of the match: 1000 for equal, 850 for a beginning, 700
// for a part inside, 100 for letters in order, no value otherwise. An empty query gives 1. "ce"
// matches here with two letters, so the search's refusal of short scattered queries is not part of
// this function.
TEST(CommandPaletteSearch, FuzzyScoreAndOrderedSubsequence) {
    EXPECT_EQ(engine::fuzzyScore("", "anything"), 1);
    EXPECT_EQ(engine::fuzzyScore("Café", "cafe"), 1000);
    EXPECT_EQ(engine::fuzzyScore("ca", "cafe"), 850);
    EXPECT_EQ(engine::fuzzyScore("af", "cafe"), 700);
    EXPECT_EQ(engine::fuzzyScore("ce", "cafe"), 100);
    EXPECT_EQ(engine::fuzzyScore("ec", "cafe"), std::nullopt);
    EXPECT_EQ(engine::fuzzyScore("c e", "cafe"), std::nullopt);  // the space is a character

    EXPECT_TRUE(engine::isOrderedSubsequence("", ""));
    EXPECT_TRUE(engine::isOrderedSubsequence("slr", "start local router"));
    // The first r is in "start" and the next l in "local"; no s follows after that, so the match
    // fails.
    EXPECT_FALSE(engine::isOrderedSubsequence("rls", "start local router"));
    // Whole user-perceived characters: a decomposed é is one, equal to the composed one.
    EXPECT_TRUE(engine::isOrderedSubsequence("\xC3\xA9z", "ae\xCC\x81z"));
    // In bytes there is an e followed later by a z, but that e belongs to the accented character.
    // The function compares as given and does not fold accents.
    EXPECT_FALSE(engine::isOrderedSubsequence("ez", "ae\xCC\x81z"));
}

TEST(CommandPaletteAction, EqualityAndHashFollowThePayload) {
    // Neighbours differ in one respect each: the section, the kind with the same value "x", the
    // provider with the same profile id, or the kind alone. Leaving any of these out of the
    // comparison would make two of them equal.
    const CommandPaletteAction actions[] = {
        CommandPaletteAction::navigate(AppSection::agents),
        CommandPaletteAction::navigate(AppSection::board),
        CommandPaletteAction::selectSession("x"),
        CommandPaletteAction::selectProject("x"),
        CommandPaletteAction::selectProfile("claude", "x"),
        CommandPaletteAction::selectProfile("codex", "x"),
        CommandPaletteAction::plain(Kind::syncNow),
        CommandPaletteAction::plain(Kind::startLocalDaemon),
    };
    std::unordered_set<CommandPaletteAction> set(std::begin(actions), std::end(actions));
    EXPECT_EQ(set.size(), std::size(actions));
    for (const auto& a : actions) {
        // Equality must hold exactly when both references name the same array element, so
        // comparing addresses gives the expected answer for each pair.
        for (const auto& b : actions) EXPECT_EQ(a == b, &a == &b);
        EXPECT_EQ(set.count(a), 1u);
    }
    // A payload left over on a kind without one does not count.
    auto stray = CommandPaletteAction::plain(Kind::syncNow);
    stray.value = "left over";
    EXPECT_EQ(stray, CommandPaletteAction::plain(Kind::syncNow));
    // Equal actions must also hash alike, or an unordered set could keep both.
    EXPECT_EQ(stray.hashValue(), CommandPaletteAction::plain(Kind::syncNow).hashValue());
}

TEST(PaletteSearchRequest, Equality) {
    const auto workspace = offlineWorkspace();
    // The addresses are made up and serve only to tell two clients apart. The empty deleter is
    // needed because the shared pointer would otherwise try to delete an object that does not
    // exist. Nothing here may follow these pointers.
    const auto client = std::shared_ptr<client::QuorRadozuClient>(
        reinterpret_cast<client::QuorRadozuClient*>(0x10), [](client::QuorRadozuClient*) {});
    const auto other = std::shared_ptr<client::QuorRadozuClient>(
        reinterpret_cast<client::QuorRadozuClient*>(0x20), [](client::QuorRadozuClient*) {});
    const PaletteSearchRequest base{"ra", client, 4, workspace};
    EXPECT_EQ(base, (PaletteSearchRequest{"ra", client, 4, workspace}));
    // A trailing space makes a different request, even though the search itself trims the query.
    EXPECT_NE(base, (PaletteSearchRequest{"ra ", client, 4, workspace}));
    EXPECT_NE(base, (PaletteSearchRequest{"ra", other, 4, workspace}));
    EXPECT_NE(base, (PaletteSearchRequest{"ra", client, 5, workspace}));
    EXPECT_NE(base, (PaletteSearchRequest{"ra", client, std::nullopt, workspace}));
    auto changed = workspace;
    // Changes nothing but the score of the last entry, which shows that the comparison reaches
    // into each entry's fields and not just the ids or the length.
    changed.back().score = 1;
    EXPECT_NE(base, (PaletteSearchRequest{"ra", client, 4, changed}));
}

}  // namespace
}  // namespace quorlex::store
