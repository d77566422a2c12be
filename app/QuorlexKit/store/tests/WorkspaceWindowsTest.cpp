// The windows that show the workspace decide what the workspace read tells the daemon about
// the board: only the board section, in a window on screen, counts as watched.
#include <gtest/gtest.h>

#include "StoreTestSupport.hpp"
#include "client/tests/DaemonStandIn.hpp"

namespace quorlex::store {
namespace {

using namespace testing;

class WorkspaceWindows : public ScriptedStoreTest {
  protected:
    // The board flag of the read that follows.
    bool nextReadSaysBoardVisible() {
        await(store->refreshSnapshot(false));
        const auto reads = sent("state.snapshot");
        if (reads.empty() || !reads.back().contains("board_visible")) return false;
        return reads.back()["board_visible"].get<bool>();
    }
};

TEST_F(WorkspaceWindows, BoardCountsAsVisibleOnlyInAWindowOnScreen) {
    connect();
    ASSERT_TRUE(store->connectionState().isLive()) << store->connectionIssue().value_or("");
    struct Case {
        const char* name;
        AppSection section;
        bool hasWindow;
        bool onScreen;
        bool visible;
    };
    for (const Case c : {Case{"no window", AppSection::board, false, false, false},
                         Case{"covered window", AppSection::board, true, false, false},
                         Case{"agents on screen", AppSection::agents, true, true, false},
                         Case{"board on screen", AppSection::board, true, true, true}}) {
        SCOPED_TRACE(c.name);
        QObject window;
        if (c.hasWindow) store->addWorkspaceWindow(&window, [&c] { return c.onScreen; });
        store->setSelectedSection(c.section);
        EXPECT_EQ(nextReadSaysBoardVisible(), c.visible);
        store->removeWorkspaceWindow(&window);
    }
}

TEST_F(WorkspaceWindows, AClosedOrRemovedWindowNoLongerCounts) {
    connect();
    store->setSelectedSection(AppSection::board);
    auto window = std::make_unique<QObject>();
    QObject other;
    store->addWorkspaceWindow(window.get(), [] { return true; });
    store->addWorkspaceWindow(&other, [] { return true; });
    EXPECT_TRUE(nextReadSaysBoardVisible());
    store->removeWorkspaceWindow(&other);
    EXPECT_TRUE(store->isBoardVisible());
    // The set holds windows weakly: a destroyed window is gone without being removed.
    window.reset();
    EXPECT_FALSE(nextReadSaysBoardVisible());
}

}  // namespace
}  // namespace quorlex::store
