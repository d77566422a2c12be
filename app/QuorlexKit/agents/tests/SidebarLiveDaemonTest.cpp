// The sidebar on a store connected to the real quord on a temporary socket: shells spawned
// through the store appear with their titles and readiness within one poll, and the layout
// the user gives them is stored under the socket's own key.
#include <gtest/gtest.h>

#include <signal.h>

#include <QLabel>
#include <QSettings>

#include "AgentsTestSupport.hpp"
#include "agents/AgentSidebar.hpp"
#include "client/BlockingWait.hpp"
#include "client/tests/TestSupport.hpp"
#include "store/agents/AgentsStore.hpp"

namespace quorlex::agents {
namespace {

using namespace std::chrono_literals;
using namespace testing;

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

    std::vector<std::string> ids;
    for (const char* folder : {"one", "two"}) {
        std::filesystem::create_directories(root / folder);
        SessionSpawnParams params;
        params.kind = SessionKind::shell;
        params.cwd = root / folder;
        const auto shell = client::waitForTask(store->spawnSession(params));
        ASSERT_TRUE(shell) << store->errorBannerMessage().value_or("");
        if (shell->holderPid) holders.push_back(static_cast<pid_t>(*shell->holderPid));
        ids.push_back(shell->id);
    }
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

}  // namespace
}  // namespace quorlex::agents
