// The store reads a session's screen once per change of that session: snapshots whose sessions
// stand still read nothing and keep nothing more, a changed session is read again alone, and a
// session that leaves takes its reading with it.
#include <gtest/gtest.h>
#include <malloc.h>

#include "StoreTestSupport.hpp"
#include "store/status/WorkspaceStatusStore.hpp"

namespace quorlex::store {
namespace {

using namespace testing;

SessionSnapshot agent(std::string id, AgentState state) {
    SessionSnapshot s;
    s.id = std::move(id);
    s.deviceId = "local";
    s.startedAt = 1000;
    s.kind = SessionKind::claude;
    s.project = "atlas";
    s.state = state;
    s.model = "claude-opus-4";
    s.screenLines = {"\u2022 Done with the change.", "", "\u203A ", "  claude-opus-4 \u00b7 high"};
    return s;
}

class ActivityReadings : public ::testing::Test {
  protected:
    void SetUp() override {
        client::testing::application();
        StoreOptions options;
        options.initialConnection = WorkspaceConnection::preview();
        options.autoConnectOnInit = false;
        options.notificationCoordinator =
            std::make_shared<NotificationCoordinator>(std::make_shared<InMemoryNotificationSink>());
        StateSnapshot start = emptyWorkspaceState();
        start.devices.push_back(localDeviceSummary());
        for (int i = 0; i < 3; ++i)
            start.sessions.push_back(agent("s" + std::to_string(i), AgentState::thinking));
        options.initialDemoSnapshot = start;
        store = std::make_unique<QuorAppStore>(std::move(options));
    }
    void TearDown() override { release(store); }

    std::unique_ptr<QuorAppStore> store;
};

// The heap in use, without what the allocator keeps free.
std::size_t heapInUse() {
    return ::mallinfo2().uordblks;
}

TEST_F(ActivityReadings, UnchangedSessionsCostNothingOverTenThousandSnapshots) {
    ASSERT_EQ(store->activityReadings().size(), 3u);
    const std::size_t reads = store->activityReadings().readCount();
    const auto feed = [&](int from, int to) {
        for (int round = from; round < to; ++round) {
            // Something else of the workspace changes every time; the sessions never do.
            StateSnapshot next = store->snapshot();
            next.daemonVersion = "0.1." + std::to_string(round);
            store->applyLocalEdit(std::move(next));
        }
    };
    // The first rounds may fill caches once; after them the store keeps nothing more.
    feed(0, 100);
    const std::size_t heap = heapInUse();
    feed(100, 10'000);
    // Even 16 bytes kept a snapshot would be 158 KB here.
    EXPECT_LT(heapInUse(), heap + 64 * 1024) << "the store keeps memory per snapshot";
    EXPECT_EQ(store->activityReadings().size(), 3u);
    EXPECT_EQ(store->activityReadings().readCount(), reads);
    EXPECT_EQ(store->workspaceStatus().localAgentStatus(), AgentWorkspaceStatus::working);
}

TEST_F(ActivityReadings, OnlyAChangedSessionIsReadAgainAndLeftSessionsGo) {
    const std::size_t reads = store->activityReadings().readCount();
    StateSnapshot next = store->snapshot();
    next.sessions[1].state = AgentState::needs_input;
    store->applyLocalEdit(std::move(next));
    EXPECT_EQ(store->activityReadings().readCount(), reads + 1);
    EXPECT_EQ(store->workspaceStatus().localAgentStatus(), AgentWorkspaceStatus::needsYou);
    EXPECT_EQ(store->activity(store->snapshot().sessions[1]).phase, SessionActivity::Phase::input);

    // Reordered sessions keep their readings; a session that leaves drops its own.
    next = store->snapshot();
    std::swap(next.sessions[0], next.sessions[2]);
    next.sessions.pop_back();
    next.sessions[1].state = AgentState::thinking;
    store->applyLocalEdit(std::move(next));
    EXPECT_EQ(store->activityReadings().size(), 2u);
    EXPECT_EQ(store->workspaceStatus().localAgentStatus(), AgentWorkspaceStatus::working);

    // A copy of a record is read afresh, never answered from a kept reading of its id.
    SessionSnapshot copy = store->snapshot().sessions[0];
    copy.state = AgentState::needs_input;
    EXPECT_EQ(store->activity(copy).phase, SessionActivity::Phase::input);
    EXPECT_EQ(store->activity(store->snapshot().sessions[0]).phase, SessionActivity::Phase::working);
}

// A view that reads every session's activity when the snapshot changes, as the sidebar does,
// finds the readings already following the new snapshot: a session whose output clocks alone
// moved is not read at all, a changed one once for the view and the store's status together.
TEST_F(ActivityReadings, ObserversShareTheReadingsOfTheNewSnapshot) {
    std::vector<SessionActivity::Phase> seen;
    QObject::connect(store.get(), &QuorAppStore::snapshotChanged, store.get(), [&] {
        seen.clear();
        for (const auto& s : store->snapshot().sessions) seen.push_back(store->activity(s).phase);
    });
    const std::size_t reads = store->activityReadings().readCount();
    StateSnapshot next = store->snapshot();
    for (auto& s : next.sessions) {
        s.screenEpoch = s.screenEpoch.value_or(0) + 1;
        s.lastOutputAt = 2000;
    }
    store->applyLocalEdit(std::move(next));
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(store->activityReadings().readCount(), reads);

    next = store->snapshot();
    next.sessions[2].state = AgentState::needs_input;
    store->applyLocalEdit(std::move(next));
    EXPECT_EQ(seen[2], SessionActivity::Phase::input);
    EXPECT_EQ(store->activityReadings().readCount(), reads + 1);
    EXPECT_EQ(store->workspaceStatus().localAgentStatus(), AgentWorkspaceStatus::needsYou);
}

}  // namespace
}  // namespace quorlex::store
