// Shared by the workspace tests: a store on the sample workspace (as `quor --demo` runs it),
// the first sample session that passes a test, and the environment of a store that starts
// the built quord whose "claude" is the test agent on a script.
#pragma once

#include <QDateTime>
#include <QSettings>
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>

#include "AgentsTestSupport.hpp"
#include "client/BlockingWait.hpp"
#include "client/tests/TestSupport.hpp"
#include "demo/DemoFixtures.hpp"
#include "store/NotificationCoordinator.hpp"
#include "store/NotificationSink.hpp"
#include "store/QuorAppStore.hpp"

namespace quorlex::agents::testing {

struct DemoStore {
    client::testing::TempDir root;
    std::unique_ptr<QSettings> settings;
    std::unique_ptr<store::QuorAppStore> store;

    DemoStore() {
        settings = std::make_unique<QSettings>(QString::fromStdString(root / "settings.ini"),
                                               QSettings::IniFormat);
        store::StoreOptions options;
        options.socketPath = root / "quord.sock";
        options.initialDemoSnapshot =
            demo::DemoFixtures::makeInitialSnapshot(QDateTime::currentSecsSinceEpoch());
        options.initialConnection = store::WorkspaceConnection::preview();
        options.draftDirectory = root / "drafts";
        options.selectionDefaults = settings.get();
        options.notificationCoordinator = std::make_shared<store::NotificationCoordinator>(
            std::make_shared<store::InMemoryNotificationSink>());
        store = std::make_unique<store::QuorAppStore>(std::move(options));
    }
    ~DemoStore() {
        store.reset();
        spinUntil([] { return store::QuorAppStore::runningJobs() == 0; });
    }

    // Selects the first sample session that passes `test`; its id, or empty.
    std::string select(const std::function<bool(const SessionSnapshot&)>& test) {
        for (const auto& s : store->snapshot().sessions) {
            if (!test(s)) continue;
            store->setSelectedSessionId(s.id);
            spinUntil([&] { return store->selectedSession() && store->selectedSession()->id == s.id; });
            return s.id;
        }
        return {};
    }
    const SessionSnapshot* session(const std::string& id) const { return store->session(id); }
};

// A store that starts the built quord in `root`, with the test agent as "claude".
struct LiveStore {
    client::testing::TempDir root;
    std::unique_ptr<QSettings> settings;
    std::unique_ptr<store::QuorAppStore> store;
    std::vector<pid_t> holders;

    LiveStore() {
        std::filesystem::create_directories(root / "bin");
        const std::string launcher = root / "bin/claude";
        std::ofstream(launcher) << "#!/bin/sh\nexec '" << QUOR_TEST_AGENT_BINARY
                                << "' agent.script\n";
        ::chmod(launcher.c_str(), 0755);
        auto environment = client::processEnvironment();
        environment["HOME"] = root / "home";
        environment["SHELL"] = "/bin/sh";
        environment["PATH"] = (root / "bin") + ":" + environment["PATH"];
        environment["QUOR_RADOZU_BIN"] = QUORD_BINARY;
        environment["QUOR_HOLDER_BIN"] = QUOR_HOLDER_BINARY;
        settings = std::make_unique<QSettings>(QString::fromStdString(root / "settings.ini"),
                                               QSettings::IniFormat);
        store::StoreOptions options;
        options.socketPath = root / "state/quord.sock";
        options.selectionDefaults = settings.get();
        options.draftDirectory = root / "drafts";
        options.environment = environment;
        options.appDir = root / "app";
        options.notificationCoordinator = std::make_shared<store::NotificationCoordinator>(
            std::make_shared<store::InMemoryNotificationSink>());
        store = std::make_unique<store::QuorAppStore>(std::move(options));
    }
    // Nothing may outlive the test: the holders, the daemon, the store's jobs.
    ~LiveStore() {
        for (const auto& s : store->snapshot().sessions)
            if (s.holderPid) holders.push_back(static_cast<pid_t>(*s.holderPid));
        for (pid_t pid : holders) ::kill(pid, SIGKILL);
        store->processManager().stopLaunchedDaemonIfOwned();
        store.reset();
        spinUntil([] { return store::QuorAppStore::runningJobs() == 0; }, std::chrono::seconds(30));
    }

    // A session of the test agent on `script`, in a folder of its own.
    std::optional<SessionSnapshot> startAgent(const std::string& name,
                                              const std::vector<std::string>& script) {
        const std::string folder = root / name;
        std::filesystem::create_directories(folder);
        std::ofstream out(folder + "/agent.script");
        for (const auto& line : script) out << line << "\n";
        out.close();
        SessionSpawnParams params;
        params.kind = SessionKind::claude;
        params.cwd = folder;
        auto spawned = client::waitForTask(store->spawnSession(params));
        if (spawned && spawned->holderPid) holders.push_back(static_cast<pid_t>(*spawned->holderPid));
        return spawned;
    }
    const SessionSnapshot* session(const std::string& id) const { return store->session(id); }
};

inline std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace quorlex::agents::testing
