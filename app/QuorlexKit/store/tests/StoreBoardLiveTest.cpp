// The board actions and the history paging against the real quord's local board.
#include <gtest/gtest.h>

#include "store/StoreBanners.hpp"
#include "store/board/BoardStore.hpp"
#include "StoreTestSupport.hpp"

namespace quorlex::store {
namespace {

using namespace std::chrono_literals;
using namespace testing;

class StoreBoardLive : public ::testing::Test {
  protected:
    void SetUp() override {
        client::testing::application();
        environment = liveDaemonEnvironment(root);
        settings = privateSettings(root);
        store = makeStore();
    }
    void TearDown() override {
        release(viewer);
        if (store) store->processManager().stopLaunchedDaemonIfOwned();
        release(store);
    }

    // A store that starts the daemon, or joins the one running.
    std::unique_ptr<QuorAppStore> makeStore() {
        StoreOptions options;
        options.socketPath = root / "state/quord.sock";
        options.selectionDefaults = settings.get();
        options.environment = environment;
        options.appDir = root / "app";
        auto made = std::make_unique<QuorAppStore>(std::move(options));
        EXPECT_TRUE(spinUntil([&] { return made->connectionState().isLive(); }))
            << made->connectionIssue().value_or("");
        return made;
    }

    const BoardTaskView* task(const std::string& id) const {
        for (const auto& t : viewer->snapshot().board.tasks)
            if (t.id == id) return &t;
        return nullptr;
    }

    TempDir root;
    client::Environment environment;
    std::unique_ptr<QSettings> settings;
    std::unique_ptr<QuorAppStore> store, viewer;
};

TEST_F(StoreBoardLive, TasksAreBlockedCompletedReadAndPagedFromTheDaemon) {
    BoardConnectParams local;
    local.mode = "local";
    local.channels = std::vector<std::string>{"dev"};
    ASSERT_TRUE(await(store->boardSection().connectBoard(local))) << store->banners().errorBannerMessage().value_or("");
    ASSERT_TRUE(await(store->boardSection().subscribeChannel("ops", std::nullopt, false)));
    EXPECT_FALSE(store->boardSection().boardActivity());

    std::vector<std::string> ids;
    for (const auto* channel : {"dev", "dev", "dev", "ops"}) {
        BoardCreateTaskParams params;
        params.channel = channel;
        params.text = std::string("Task in ") + channel;
        ids.push_back(await(store->client()->createBoardTask(params)).id);
    }
    await(store->boardSection().blockBoardTask(ids[0], "waiting for review"));
    await(store->boardSection().completeBoardTask(ids[1]));
    EXPECT_FALSE(store->banners().errorBannerMessage()) << *store->banners().errorBannerMessage();

    // The long poll carries no board changes, so a store that joins now reads them whole.
    viewer = makeStore();
    ASSERT_TRUE(viewer->snapshot().board.connected);
    ASSERT_TRUE(task(ids[0]) && task(ids[1]));
    EXPECT_EQ(task(ids[0])->state, "blocked");
    EXPECT_EQ(task(ids[0])->blockedReason, std::optional<std::string>("waiting for review"));
    EXPECT_EQ(task(ids[1])->state, "done");

    // The history of every subscribed channel, loaded while the board is shown.
    viewer->setSelectedSection(AppSection::board);
    // The load may already be under way or done; what counts is the history it brings.
    viewer->boardSection().refreshBoardHistory();
    ASSERT_TRUE(spinUntil([&] {
        return !viewer->boardSection().loadingHistory() && viewer->boardSection().boardHistory().contains("ops");
    }));
    EXPECT_FALSE(viewer->boardSection().historyError()) << *viewer->boardSection().historyError();
    ASSERT_TRUE(viewer->boardSection().boardHistory().contains("dev"));
    ASSERT_TRUE(viewer->boardSection().boardHistory().contains("ops"));
    EXPECT_EQ(viewer->boardSection().boardHistory().at("dev").tasks.size(), 3u);
    EXPECT_TRUE(viewer->boardSection().boardHistory().at("dev").isComplete());
    EXPECT_TRUE(viewer->boardSection().storedBoardCatalog().find(ids[3], "ops"));
    // Loaded channels are not loaded again; the retry has nothing to do without a failure.
    viewer->boardSection().retryBoardHistory();
    EXPECT_FALSE(viewer->boardSection().loadingHistory());

    viewer->boardSection().startBoardThreadRead(ids[2]);
    ASSERT_TRUE(spinUntil([&] { return viewer->boardSection().inspectedThread().has_value(); }))
        << viewer->boardSection().threadReadError().value_or("");
    EXPECT_EQ(viewer->boardSection().inspectedThread()->root.id, ids[2]);

    // A sync starts the history over.
    viewer->setSelectedSection(AppSection::agents);
    await(viewer->boardSection().syncBoardNow());
    EXPECT_TRUE(viewer->boardSection().boardHistory().empty());
}

// Changes made elsewhere (the command line, another app) while the Board is shown: each applied
// snapshot loads the histories of channels that gained a subscription and drops only those of
// channels that lost theirs.
TEST_F(StoreBoardLive, HistoriesFollowSubscriptionsChangedWhileTheBoardIsShown) {
    store->setSelectedSection(AppSection::board);
    auto& board = store->boardSection();
    const auto shownAfterRefresh = [&](const std::function<bool()>& done) {
        board.refreshArchive();
        return spinUntil([&] { return !board.loadingHistory() && done(); });
    };

    BoardConnectParams local;
    local.mode = "local";
    local.channels = std::vector<std::string>{"dev"};
    await(store->client()->connectBoard(local));
    BoardCreateTaskParams task;
    task.channel = "ops";
    task.text = "Task in ops";
    const auto opsTask = await(store->client()->createBoardTask(task)).id;
    ASSERT_TRUE(shownAfterRefresh([&] { return board.boardHistory().contains("dev"); }));
    EXPECT_FALSE(board.boardHistory().contains("ops"));

    await(store->client()->subscribeChannel("ops", std::nullopt, false));
    ASSERT_TRUE(shownAfterRefresh([&] { return board.boardHistory().contains("ops"); }));
    EXPECT_EQ(board.boardHistory().at("ops").tasks.size(), 1u);
    EXPECT_TRUE(board.storedBoardCatalog().find(opsTask, "ops"));

    local.channels = std::vector<std::string>{"ops"};
    await(store->client()->connectBoard(local));
    ASSERT_TRUE(shownAfterRefresh([&] { return !board.boardHistory().contains("dev"); }));
    EXPECT_TRUE(board.boardHistory().contains("ops"));
    EXPECT_FALSE(board.historyError()) << *board.historyError();
}

}  // namespace
}  // namespace quorlex::store
