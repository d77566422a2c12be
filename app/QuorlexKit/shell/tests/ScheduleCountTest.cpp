// The root window's schedule count: read from the schedules file in the background while the
// window shows another section, and written only when nobody changed the count meanwhile.
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "schedules/WorkRecords.hpp"
#include "shell/ScheduleCountTask.hpp"
#include "store/status/WorkspaceStatusStore.hpp"
#include "store/tests/StoreTestSupport.hpp"

namespace quorlex::shell {
namespace {

using Count = std::optional<std::int64_t>;

TEST(ScheduleCount, WritesOnlyWhatNobodyChangedDuringTheRead) {
    struct Case {
        Count remembered, current;
        std::int64_t counted;
        bool writes;
    };
    const Case cases[] = {
        {std::nullopt, std::nullopt, 0, true},  // first count
        {std::nullopt, 4, 2, false},            // the section counted meanwhile
        {3, std::nullopt, 2, false},
        {3, 3, 5, true},
        {3, 3, 3, false},  // nothing new
        {3, 4, 5, false},  // changed during the read
    };
    for (const auto& c : cases)
        EXPECT_EQ(shouldWriteScheduleCount(c.remembered, c.current, c.counted), c.writes)
            << c.remembered.value_or(-1) << " " << c.current.value_or(-1) << " " << c.counted;
}

class ScheduleCountFixture : public store::testing::ScriptedStoreTest {
  protected:
    void writeSchedules(std::size_t count) const {
        std::filesystem::create_directories(folder);
        schedules::WorkSchedule s;
        s.destination.target = {"h", "local", "s", 1};
        std::ofstream(folder + "/agent-schedules-v2.json")
            << schedules::encodeSchedules(std::vector<schedules::WorkSchedule>(count, s));
    }
    bool settled(const ScheduleCountTask& task) const {
        return store::testing::spinUntil([&] { return !task.isCounting(); });
    }

    std::string folder = root / "data/QUOR/Recurring Work";
    QObject window;
};

class ScheduleCountTaskTest : public ScheduleCountFixture {
  protected:
    void SetUp() override {
        ScheduleCountFixture::SetUp();
        openStore({}, false);
    }
};

using ScheduleCountConnectionTest = ScheduleCountFixture;

// The path a window on a live daemon takes at every start: the read on a worker. The demo
// keeps its own count and reads nothing.
TEST_F(ScheduleCountConnectionTest, ALiveWorkspaceCountsInTheBackgroundAndTheDemoDoesNot) {
    writeSchedules(4);
    connect();
    ASSERT_EQ(store->connectionState().kind, store::ConnectionBadgeState::Kind::liveSocket);
    {
        ScheduleCountTask task(*store, &window, folder);
        EXPECT_TRUE(task.isCounting());
        ASSERT_TRUE(settled(task));
        EXPECT_EQ(store->workspaceStatus().workspaceScheduleCount(), Count(4));
    }

    store::testing::release(store);
    openStore([](store::StoreOptions& o) {
        o.initialConnection = store::WorkspaceConnection::preview();
    });
    ASSERT_EQ(store->connectionState().kind, store::ConnectionBadgeState::Kind::offlineDemo);
    ScheduleCountTask demo(*store, &window, folder);
    EXPECT_FALSE(demo.isCounting());
}

TEST_F(ScheduleCountTaskTest, CountsWhenShownAndWhenLeavingTheSchedules) {
    writeSchedules(2);
    ScheduleCountTask task(*store, &window, folder);
    ASSERT_TRUE(settled(task));
    EXPECT_EQ(store->workspaceStatus().workspaceScheduleCount(), Count(2));

    // The schedules section keeps the count itself: nothing is read while it is shown.
    writeSchedules(3);
    store->setSelectedSection(AppSection::schedules);
    EXPECT_FALSE(task.isCounting());
    store->setSelectedSection(AppSection::agents);
    ASSERT_TRUE(settled(task));
    EXPECT_EQ(store->workspaceStatus().workspaceScheduleCount(), Count(3));

    // A count written while the read runs is kept.
    writeSchedules(5);
    store->setSelectedSection(AppSection::schedules);
    store->setSelectedSection(AppSection::board);
    store->workspaceStatus().setWorkspaceScheduleCount(9);
    ASSERT_TRUE(settled(task));
    EXPECT_EQ(store->workspaceStatus().workspaceScheduleCount(), Count(9));
}

TEST_F(ScheduleCountTaskTest, AMissingFileCountsNoneAndADamagedOneLeavesTheCount) {
    {
        ScheduleCountTask task(*store, &window, folder);
        ASSERT_TRUE(settled(task));
        EXPECT_EQ(store->workspaceStatus().workspaceScheduleCount(), Count(0));
    }
    std::filesystem::create_directories(folder);
    std::ofstream(folder + "/agent-schedules-v2.json") << "[{";
    ScheduleCountTask task(*store, &window, folder);
    ASSERT_TRUE(settled(task));
    EXPECT_EQ(store->workspaceStatus().workspaceScheduleCount(), Count(0));
}

}  // namespace
}  // namespace quorlex::shell
