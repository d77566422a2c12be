// Shared by the agents tests: the one QApplication, sessions made in one line, the group list
// written as text so a table can say what the sidebar shows, and waits on the event loop.
#pragma once

#include <algorithm>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <functional>
#include <string>
#include <vector>

#include <signal.h>
#include <sys/stat.h>

#include <QSettings>

#include "agents/AgentSidebarLayout.hpp"
#include "client/BlockingWait.hpp"
#include "store/NotificationCoordinator.hpp"
#include "store/NotificationSink.hpp"
#include "client/tests/TestSupport.hpp"
#include "store/QuorAppStore.hpp"
#include "sys/tests/test_paths.hpp"

namespace quorlex::agents::testing {

inline SessionSnapshot session(std::string id, std::string project, std::string title = {}) {
    SessionSnapshot s;
    s.id = std::move(id);
    s.project = std::move(project);
    s.title = title.empty() ? s.id : std::move(title);
    s.startedAt = 100;
    s.state = AgentState::idle;
    return s;
}

inline std::vector<const SessionSnapshot*> pointers(const std::vector<SessionSnapshot>& list) {
    std::vector<const SessionSnapshot*> out;
    for (const auto& s : list) out.push_back(&s);
    return out;
}

// "name[a,b] other[c]": each group's name and its sessions' ids in display order.
inline std::string describe(const std::vector<AgentSidebarGroup>& groups) {
    std::string out;
    for (const auto& g : groups) {
        if (!out.empty()) out += ' ';
        out += g.name + '[';
        for (std::size_t i = 0; i < g.sessions.size(); ++i)
            out += (i ? "," : "") + g.sessions[i]->id;
        out += ']';
    }
    return out;
}

// The computer the workspace shows, "local" as sessions name it by default.
inline DeviceSummary localDevice(std::string id = "local") {
    DeviceSummary d;
    d.id = std::move(id);
    d.name = "This Computer";
    d.isLocal = true;
    d.online = true;
    return d;
}

// A store on the preview connection showing `snapshot`, connecting nowhere. A snapshot that
// names no computer of its own gets the local one, whose sessions the workspace shows.
inline std::unique_ptr<store::QuorAppStore> previewStore(StateSnapshot snapshot) {
    if (std::none_of(snapshot.devices.begin(), snapshot.devices.end(),
                     [](const DeviceSummary& d) { return d.isLocal; }))
        snapshot.devices.push_back(localDevice());
    store::StoreOptions options;
    options.initialConnection = store::WorkspaceConnection::preview();
    options.initialDemoSnapshot = std::move(snapshot);
    options.autoConnectOnInit = false;
    options.notificationCoordinator = std::make_shared<store::NotificationCoordinator>(
        std::make_shared<store::InMemoryNotificationSink>());
    return std::make_unique<store::QuorAppStore>(std::move(options));
}

// Spins the event loop until `done` holds or `limit` passes.
inline bool spinUntil(const std::function<bool()>& done,
                      std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > limit.count()) return false;
        QEventLoop loop;
        QTimer::singleShot(20, &loop, [&] { loop.quit(); });
        loop.exec();
    }
    return true;
}

// A store on the demo engine holding `snapshot`, never connecting anywhere.
inline std::unique_ptr<store::QuorAppStore> demoStore(StateSnapshot snapshot) {
    return previewStore(std::move(snapshot));
}

// A store that starts the built quord on a socket in a temporary folder, with /bin/sh as the
// shell and, when asked, the test agent on PATH as "claude" (or the daemon tests' agent stand-in
// for both providers, with the providers' status commands); on the way out every holder it
// reports or started is killed and the daemon stopped.
struct LiveDaemonStore {
    enum class Agent { none, test_agent, provider_stand_ins };

    client::testing::TempDir root;
    std::unique_ptr<QSettings> settings;
    std::unique_ptr<store::QuorAppStore> store;
    std::vector<pid_t> holders;

    explicit LiveDaemonStore(Agent agent = Agent::none) {
        auto environment = client::processEnvironment();
        if (agent == Agent::test_agent) {
            std::filesystem::create_directories(root / "bin");
            const std::string launcher = root / "bin/claude";
            std::ofstream(launcher)
                << "#!/bin/sh\nexec '" << quor_sys::testing::builtProgram("quor-test-agent")
                << "' agent.script\n";
            ::chmod(launcher.c_str(), 0755);
            environment["PATH"] = (root / "bin") + ":" + environment["PATH"];
        }
        if (agent == Agent::provider_stand_ins)
            environment["PATH"] = quor_sys::testing::sourcePath("daemon/tests/fakes") + ":" +
                                  quor_sys::testing::sourcePath("providers/tests/fakes") + ":" +
                                  environment["PATH"];
        environment["HOME"] = root / "home";
        environment["SHELL"] = "/bin/sh";
        environment["QUOR_RADOZU_BIN"] = quor_sys::testing::builtProgram("quord");
        environment["QUOR_HOLDER_BIN"] = quor_sys::testing::builtProgram("quor-holder");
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
    ~LiveDaemonStore() {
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

}  // namespace quorlex::agents::testing
