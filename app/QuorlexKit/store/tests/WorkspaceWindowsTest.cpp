// The windows that show the workspace decide what the workspace read tells the daemon about
// the board: only the board section, in a window on screen, counts as watched, and only then
// is the board channel in view named.
#include <gtest/gtest.h>

#include "store/WorkspaceWindows.hpp"
#include "store/board/BoardStore.hpp"
#include "StoreTestSupport.hpp"
#include "client/tests/DaemonStandIn.hpp"
#include "store/board/BoardChannelHint.hpp"

namespace quorlex::store {
namespace {

using namespace testing;

class WorkspaceWindows : public ScriptedStoreTest {
  protected:
    // The board flag of the read that follows.
    bool nextReadSaysBoardVisible() {
        // The flag is taken from the request the store sent, not from its own state, so a refresh
        // has to come first and the last request recorded is the one that counts.
        await(store->refreshSnapshot(false));
        const auto reads = sent("state.snapshot");
        // A request without the flag reads as not visible, so a false result does not tell a
        // missing flag from one sent as false.
        if (reads.empty() || !reads.back().contains("board_visible")) return false;
        return reads.back()["board_visible"].get<bool>();
    }
};

TEST_F(WorkspaceWindows, BoardCountsAsVisibleOnlyInAWindowOnScreen) {
    connect();
    // Without a live connection the cases that expect false could pass for the wrong reason, so
    // the test stops here and prints the connection's issue.
    ASSERT_TRUE(store->connectionState().isLive()) << store->connectionIssue().value_or("");
    struct Case {
        const char* name;
        AppSection section;
        bool hasWindow;
        bool onScreen;
        bool visible;
    };
    // The rows change one condition at a time: no window, a covered window, then the wrong section
    // in a window on screen. The flag is true when all of them are met.
    for (const Case c : {Case{"no window", AppSection::board, false, false, false},
                         Case{"covered window", AppSection::board, true, false, false},
                         Case{"agents on screen", AppSection::agents, true, true, false},
                         Case{"board on screen", AppSection::board, true, true, true}}) {
        SCOPED_TRACE(c.name);
        QObject window;
        if (c.hasWindow) store->workspaceWindows().addWorkspaceWindow(&window, [&c] { return c.onScreen; });
        store->setSelectedSection(c.section);
        EXPECT_EQ(nextReadSaysBoardVisible(), c.visible);
        // The callback refers to this pass's case and the window ends with the pass, so both are
        // taken out before the next one. In the first row the window was never added, and removing
        // it must do no harm.
        store->workspaceWindows().removeWorkspaceWindow(&window);
    }
}

TEST_F(WorkspaceWindows, AClosedOrRemovedWindowNoLongerCounts) {
    connect();
    store->setSelectedSection(AppSection::board);
    // This window is held by pointer so that the test can destroy it while the store still lists
    // it.
    auto window = std::make_unique<QObject>();
    QObject other;
    store->workspaceWindows().addWorkspaceWindow(window.get(), [] { return true; });
    store->workspaceWindows().addWorkspaceWindow(&other, [] { return true; });
    EXPECT_TRUE(nextReadSaysBoardVisible());
    // One of two windows on screen is enough: the board still counts as visible after the other is
    // removed.
    store->workspaceWindows().removeWorkspaceWindow(&other);
    EXPECT_TRUE(store->workspaceWindows().isBoardVisible());
    // The set holds windows weakly: a destroyed window is gone without being removed.
    window.reset();
    EXPECT_FALSE(nextReadSaysBoardVisible());
}

TEST(BoardChannelHint, SelectedChannelWhileSubscribedElseTheSelectedProjectsChannel) {
    const auto sub = [](std::string channel, std::optional<std::string> project = {}) {
        BoardChannelSubscription s;
        s.channel = std::move(channel);
        s.project = std::move(project);
        return s;
    };
    // The order matters. For "quor" both "projects/TarVell" and "core" match, and the earlier one
    // is expected. "general" has an empty project, which is not the same as none, and no case may
    // choose it.
    const std::vector<BoardChannelSubscription> subscriptions{
        sub("Projects/quor"), sub("general", ""), sub("projects/TarVell"), sub("web-team", "web"),
        sub("core", "QUOR")};
    using Text = std::optional<std::string>;
    const struct {
        const char* name;
        Text channel;
        Text project;
        Text expected;
    } cases[] = {
        {"subscribed channel", "web-team", "quor", "web-team"},
        {"unsubscribed channel gives way to the project", "gone", "web", "web-team"},
        // A capital P is no project channel; either product word in any case folds to quor.
        {"product word", std::nullopt, "quor", "projects/TarVell"},
        {"no match", std::nullopt, "Web", std::nullopt},
        {"nothing selected", std::nullopt, std::nullopt, std::nullopt},
    };
    // Other names are compared exactly: "web" finds "web-team" through its project, while "Web"
    // finds nothing.
    for (const auto& c : cases)
        EXPECT_EQ(boardChannelHint(c.channel, c.project, subscriptions), c.expected) << c.name;
    // Here the channel matched by its project stands before the one matched by its name and wins,
    // so the place in the list decides, not the kind of match.
    EXPECT_EQ(boardChannel("quor", {sub("core", "Tarvell"), sub("projects/quor")}), Text("core"));
}

TEST_F(WorkspaceWindows, TheReadNamesTheBoardChannelOnlyWhileTheBoardIsSeen) {
    // Neither channel carries a project field, so "projects/web" can be found for the project
    // "web" by its name alone.
    connect({{"board", {{"subscribed_channels", {{{"channel", "dev"}}, {{"channel", "projects/web"}}}}}}});
    QObject window;
    store->workspaceWindows().addWorkspaceWindow(&window, [] { return true; });
    // Channel and project point to different channels, so the name sent shows which of them was
    // used.
    store->boardSection().setSelectedChannel(std::string("dev"));
    store->boardSection().setProject(std::string("web"));
    store->setSelectedSection(AppSection::agents);
    EXPECT_FALSE(nextReadSaysBoardVisible());
    // The window is on screen and a channel is selected, but the agents section is showing, so the
    // channel must be left out altogether, not sent empty.
    EXPECT_FALSE(sent("state.snapshot").back().contains("board_channel"));

    store->setSelectedSection(AppSection::board);
    EXPECT_TRUE(nextReadSaysBoardVisible());
    EXPECT_EQ(sent("state.snapshot").back().value("board_channel", ""), "dev");
    // Clearing the channel leaves the project to decide, and the name sent changes from "dev" to
    // "projects/web".
    store->boardSection().setSelectedChannel(std::nullopt);
    EXPECT_TRUE(nextReadSaysBoardVisible());
    EXPECT_EQ(sent("state.snapshot").back().value("board_channel", ""), "projects/web");
    store->workspaceWindows().removeWorkspaceWindow(&window);
}

}  // namespace
}  // namespace quorlex::store
