// The sidebar on a store connected to the real quord on a temporary socket: shells spawned
// through the store appear with their titles and readiness within one poll, and the layout
// the user gives them is stored under the socket's own key.
#include <gtest/gtest.h>

#include <signal.h>

#include <QApplication>
#include <QLabel>
#include <QSettings>
#include <QTest>

#include "AgentsTestSupport.hpp"
#include "agents/AgentSidebar.hpp"
#include "agents/WorkspaceContent.hpp"
#include "agents/WorkspaceView.hpp"
#include "terminal/LiveTerminalPane.hpp"
#include "client/BlockingWait.hpp"
#include "client/tests/TestSupport.hpp"
#include "store/StoreBanners.hpp"
#include "store/agents/AgentsStore.hpp"

namespace quorlex::agents {
namespace {

using namespace std::chrono_literals;
using namespace testing;

// Starts a shell in each folder under `root`; their ids, in order, or fewer when one failed.
std::vector<std::string> spawnShells(store::QuorAppStore& store, const client::testing::TempDir& root,
                                     std::vector<pid_t>& holders,
                                     std::initializer_list<const char*> folders) {
    std::vector<std::string> ids;
    for (const char* folder : folders) {
        std::filesystem::create_directories(root / folder);
        SessionSpawnParams params;
        params.kind = SessionKind::shell;
        params.cwd = root / folder;
        const auto shell = client::waitForTask(store.spawnSession(params));
        EXPECT_TRUE(shell) << store.banners().errorBannerMessage().value_or("");
        if (!shell) break;
        if (shell->holderPid) holders.push_back(static_cast<pid_t>(*shell->holderPid));
        ids.push_back(shell->id);
    }
    return ids;
}

TEST(SidebarLiveDaemon, SpawnedShellsAppearWithTitlesAndReadiness) {
    auto live = std::make_unique<LiveDaemonStore>();
    auto& root = live->root;
    auto& store = live->store;
    QSettings& settings = *live->settings;
    auto sidebar = std::make_unique<AgentSidebar>(*store, &settings);
    sidebar->resize(320, 600);
    sidebar->show();

    std::vector<pid_t> holders;
    // Runs on every way out, also a failed assertion: nothing may outlive the test.
    struct Guard {
        std::function<void()> run;
        ~Guard() { run(); }
    } guard{[&] {
        for (pid_t pid : holders) ::kill(pid, SIGKILL);
        sidebar.reset();
        live.reset();
    }};

    ASSERT_TRUE(spinUntil([&] { return store->connectionState().isLive(); }))
        << store->connectionIssue().value_or("");
    EXPECT_EQ(sidebar->emptyMessage().text().toStdString(), "No current sessions");

    const auto ids = spawnShells(*store, root, holders, {"one", "two"});
    ASSERT_EQ(ids.size(), 2u);
    // The sidebar follows the long poll: no read of its own.
    ASSERT_TRUE(spinUntil(
        [&] {
            return std::all_of(ids.begin(), ids.end(), [&](const auto& id) {
                return sidebar->model().rowOfSession(id).has_value();
            });
        },
        15s));
    for (const auto& id : ids) {
        const auto* s = store->session(id);
        ASSERT_TRUE(s);
        const auto& item = sidebar->model().item(*sidebar->model().rowOfSession(id));
        EXPECT_EQ(item.title.toStdString(), sidebar->preferences().layout().displayName(*s));
        EXPECT_FALSE(item.title.isEmpty());
        EXPECT_EQ(item.state, s->state);
    }
    // A shell waiting at its prompt reads as one.
    EXPECT_TRUE(spinUntil(
        [&] {
            const auto* s = store->session(ids[0]);
            return s && phaseTitle(*s) == "Shell prompt";
        },
        15s))
        << phaseTitle(*store->session(ids[0]));

    // A name given in the sidebar lands under this socket's key.
    sidebar->preferences().edit([&](auto& l) { l.renameSession(ids[0], "Watcher"); });
    const auto key = sidebar->preferences().key();
    ASSERT_TRUE(key);
    EXPECT_TRUE(key->starts_with("AgentSidebar."));
    const auto stored = AgentSidebarLayout::fromJson(
        settings.value(QString::fromStdString(*key)).toByteArray().toStdString());
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->sessionNames.at(ids[0]), "Watcher");
    EXPECT_EQ(sidebar->model().item(*sidebar->model().rowOfSession(ids[0])).title, "Watcher");

    for (const auto& id : ids) {
        const auto* s = store->session(id);
        ASSERT_TRUE(s);
        store->agents().closeSession(*s, s->title);
        const auto request = store->agents().pendingSessionClose();
        ASSERT_TRUE(request) << store->agents().sessionCloseBlocker(*s).value_or("");
        client::waitForTask(store->agents().confirmSessionClose(*request));
        EXPECT_FALSE(store->agents().closeFailure(request->target)) << store->agents().closeFailure(request->target)->message;
    }
}

// The keyboard alone: Ctrl+1's list, J/K to the shell, Return, and the keys typed next reach the
// shell that runs in the real holder.
TEST(SidebarLiveDaemon, AShellChosenWithTheKeyboardTakesWhatIsTypedNext) {
    auto live = std::make_unique<LiveDaemonStore>();
    auto& root = live->root;
    auto& store = live->store;
    auto content = std::make_unique<AgentsWorkspaceContent>(*store, live->settings.get());
    struct Guard {
        std::function<void()> run;
        ~Guard() { run(); }
    } guard{[&] {
        for (pid_t pid : live->holders) ::kill(pid, SIGKILL);
        content.reset();
        live.reset();
    }};
    ASSERT_TRUE(spinUntil([&] { return store->connectionState().isLive(); }))
        << store->connectionIssue().value_or("");
    const auto ids = spawnShells(*store, root, live->holders, {"first", "typed"});
    ASSERT_EQ(ids.size(), 2u);
    content->resize(1100, 700);
    content->show();
    content->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(content.get()));
    AgentSidebar& sidebar = content->sidebar();
    ASSERT_TRUE(spinUntil([&] { return sidebar.model().rowOfSession(ids[1]).has_value(); }, 15s));
    // Ctrl+1 hands the keys to the list; J and K move the selection, Return opens it.
    sidebar.focusSessions(false);
    ASSERT_TRUE(spinUntil([&] { return QApplication::focusWidget() == &sidebar.keyHints(); }));
    // Down to the end of the list, then up, until the shell is the selection.
    for (const auto key : {Qt::Key_J, Qt::Key_K})
        for (int step = 0; step < 6 && store->selectedSessionId() != ids[1]; ++step)
            QTest::keyClick(QApplication::focusWidget(), key);
    ASSERT_EQ(store->selectedSessionId(), ids[1]);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    terminal::LiveTerminalPane* pane = nullptr;
    ASSERT_TRUE(spinUntil(
        [&] {
            pane = content->workspace().terminal();
            return pane && pane->sessionId() == ids[1] && QApplication::focusWidget() == &pane->canvas();
        },
        20s))
        << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className() : "none");
    // Once the shell shows its prompt in the pane, what is typed goes to it (keys typed before
    // the first frame is painted are refused with a notice, never sent blind).
    ASSERT_TRUE(spinUntil([&] {
        const auto* s = store->session(ids[1]);
        return s && phaseTitle(*s) == "Shell prompt" && pane->coordinator().canWrite();
    }, 15s));
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("touch made-by-keys"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_TRUE(spinUntil([&] { return std::filesystem::exists(root / "typed/made-by-keys"); }, 20s))
        << store->banners().errorBannerMessage().value_or("");
    EXPECT_FALSE(std::filesystem::exists(root / "first/made-by-keys"));
}

}  // namespace
}  // namespace quorlex::agents
