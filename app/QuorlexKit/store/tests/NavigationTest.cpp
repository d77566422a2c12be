// The visit history and the archive: the record's rules, the selection that follows an archive,
// and the history surviving a store rebuilt on the same settings.
#include <gtest/gtest.h>

#include "StoreTestSupport.hpp"
#include "store/SessionArchive.hpp"

namespace quorlex::store {
namespace {

using namespace testing;
using Json = nlohmann::json;

TEST(SessionNavigation, VisitsKeepACursorAndAtMostEighty) {
    SessionNavigationState s;
    // The history starts empty, so the session being left, P, is stored ahead of A. The cursor is
    // an index into visits and lands on the newest entry, 1.
    s.recordVisit("A", std::string("P"));
    EXPECT_EQ(s.visits, (std::vector<std::string>{"P", "A"}));
    EXPECT_EQ(s.cursor, 1);
    const auto before = s;
    s.recordVisit("A", std::string("B"));
    EXPECT_EQ(s, before) << "visiting the current entry changes nothing";

    // With the cursor at 2, on "c", a new visit cuts off the forward entries "d" and "e" before
    // appending, as a browser does after going back. That leaves four visits, with the cursor at
    // 3.
    SessionNavigationState back{{"a", "b", "c", "d", "e"}, 2, {}, {}};
    back.recordVisit("x", std::nullopt);
    EXPECT_EQ(back.visits, (std::vector<std::string>{"a", "b", "c", "x"}));
    EXPECT_EQ(back.cursor, 3);

    // The loop fills the list to its bound with "0" to "79". The 81st visit pushes out the oldest,
    // so "1" is in front and the cursor stays on the last index, 79.
    SessionNavigationState full;
    for (int i = 0; i < 80; ++i) full.recordVisit(std::to_string(i), std::nullopt);
    full.recordVisit("new", std::nullopt);
    EXPECT_EQ(full.visits.size(), 80u);
    EXPECT_EQ(full.visits.front(), "1");
    EXPECT_EQ(full.cursor, 79);

    // Newest first, each session once at its latest visit: C, then the second A, then B. The
    // earlier A is skipped.
    EXPECT_EQ((SessionNavigationState{{"A", "B", "A", "C"}, 3, {}, {}}.recentVisits()),
              (std::vector<std::string>{"C", "A", "B"}));
    Json stored = back.toJson();
    EXPECT_EQ(SessionNavigationState::fromJson(stored), back);
    // A stored state without this key is refused with an exception and not read as having no
    // archived groups.
    stored.erase("archivedGroups");
    EXPECT_ANY_THROW(SessionNavigationState::fromJson(stored));
}

TEST(SessionNavigation, ArchivingMovesTheSelectionAndSurvivesARebuild) {
    client::testing::application();
    TempDir root;
    const std::string socket = root / "d.sock";
    client::testing::DaemonStandIn daemon(socket);
    const Json sessions = {{{"id", "s1"}, {"project", "atlas"}},
                           {{"id", "s2"}, {"project", "atlas"}},
                           {{"id", "s3"}, {"project", "other"}},
                           {{"id", "s4"}, {"project", "other"}, {"exit_code", 0}}};
    // Both stores in this test load this same answer, which keeps listing the archived sessions.
    // Whatever is hidden after the rebuild therefore comes from the settings and not from the
    // daemon.
    daemon.answer("state.snapshot", {{"cursor", "00000000-0000-4000-8000-000000000001"},
                                     {"full", {{"daemon_version", "0.1.1"},
                                               {"devices", Json::array({localDeviceJson()})},
                                               {"sessions", sessions}}}});
    auto settings = privateSettings(root);
    auto store = std::make_unique<QuorAppStore>(scriptedOptions(socket, root, settings.get()));
    await(store->refreshSnapshot(false));
    ASSERT_EQ(store->unarchivedSessions().size(), 3u) << "an ended session is not listed";

    // The two selections build the history that the later steps rely on: s1 is the visit before
    // s2.
    store->setSelectedSessionId("s1");
    store->setSelectedSessionId("s2");
    // s3 is not selected, so archiving it leaves the selection alone. Archiving s2, the selected
    // one, moves the selection back to s1.
    store->archive().archiveSession("s3");
    EXPECT_EQ(store->selectedSessionId(), std::optional<std::string>("s2"));
    store->archive().archiveSession("s2");
    EXPECT_EQ(store->selectedSessionId(), std::optional<std::string>("s1"));
    // s1 was the last session still listed, so there is nothing left to move to and the selection
    // becomes empty.
    store->archive().archiveGroup("project/atlas");
    EXPECT_FALSE(store->selectedSessionId());
    EXPECT_TRUE(store->unarchivedSessions().empty());
    // The state has to be written out before the store is released, because the next store knows
    // only what the shared settings hold.
    EXPECT_TRUE(store->flushWorkspaceRestoration());
    release(store);

    store = std::make_unique<QuorAppStore>(scriptedOptions(socket, root, settings.get()));
    await(store->refreshSnapshot(false));
    EXPECT_EQ(store->sessionNavigation().recentVisits(),
              (std::vector<std::string>{"s1", "s2"}));
    EXPECT_TRUE(store->unarchivedSessions().empty());
    // Restoring a session brings its group back too and opens it.
    store->setSelectedSection(AppSection::devices);
    store->archive().restoreSession(*store->session("s2"));
    EXPECT_EQ(store->selectedSection(), AppSection::agents);
    EXPECT_EQ(store->selectedSessionId(), std::optional<std::string>("s2"));
    // s2 had been archived by itself and through its group, and the restore lifts both. s1 was
    // hidden only by the group, so it returns as well, while s3 keeps its own archive entry: two
    // sessions in all.
    EXPECT_EQ(store->unarchivedSessions().size(), 2u);
    release(store);
}

}  // namespace
}  // namespace quorlex::store
