// Shared by the store tests: the client tests' application, event loop and temporary folders,
// a wait for a condition on the event loop, and a wait for the store's background jobs.
#pragma once

#include <QSettings>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>

#include <gtest/gtest.h>

#include "client/tests/DaemonStandIn.hpp"
#include "client/tests/TestSupport.hpp"
#include "client/UnixSocketTransport.hpp"
#include "store/QuorAppStore.hpp"
#include "store/StoreBanners.hpp"
#include "store/agents/AgentsStore.hpp"
#include "sys/tests/test_paths.hpp"

namespace quorlex::store::testing {

using client::testing::await;
using client::testing::TempDir;

// Spins the event loop until `done` holds or `limit` passes; true when it held.
inline bool spinUntil(const std::function<bool()>& done,
                      std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    client::testing::application();
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        client::testing::spinFor(std::chrono::milliseconds(20));
    }
    return true;
}

// Destroys a store and waits until every job it started has ended, so nothing outlives the
// test (the leak checker counts a coroutine frame still suspended at exit).
inline void release(std::unique_ptr<QuorAppStore>& store) {
    store.reset();
    spinUntil([] { return QuorAppStore::runningJobs() == 0; }, std::chrono::seconds(30));
}

// Settings in a file of the test's own, never the user's.
inline std::unique_ptr<QSettings> privateSettings(const TempDir& root) {
    return std::make_unique<QSettings>(QString::fromStdString(root / "settings.ini"),
                                       QSettings::IniFormat);
}

// The parameters of every request of one method the scripted daemon was sent, in order.
inline std::vector<nlohmann::json> sentParams(const client::testing::DaemonStandIn& daemon,
                                              const std::string& method) {
    std::vector<nlohmann::json> out;
    for (const auto& r : daemon.requests())
        if (r.value("method", "") == method) out.push_back(r["params"]);
    return out;
}

// The daemon's own computer, online, as sessions name it by default.
inline nlohmann::json localDeviceJson() {
    return {{"id", "local"}, {"name", "This Computer"}, {"online", true}, {"is_local", true}};
}

// The same computer as a snapshot's record, for stores started on a snapshot of their own.
inline DeviceSummary localDeviceSummary() {
    return DeviceSummary::fromJson(localDeviceJson());
}

// A store on `socket` that connects only when asked, with a private home, settings and app
// folder under `root`.
inline StoreOptions scriptedOptions(const std::string& socket, const TempDir& root,
                                    QSettings* settings) {
    StoreOptions options;
    options.socketPath = socket;
    options.autoConnectOnInit = false;
    options.selectionDefaults = settings;
    options.environment = {{"HOME", root / "home"}};
    options.appDir = root / "app";
    return options;
}

// The same on the stand-in daemon at root/d.sock, with drafts kept under `root` too.
inline StoreOptions standInOptions(const TempDir& root, QSettings& settings) {
    StoreOptions options = scriptedOptions(root / "d.sock", root, &settings);
    options.draftDirectory = root / "drafts";
    return options;
}

// A store on a scripted daemon, with private settings, home and app folder. The daemon listens
// in the test's folder, or at the default socket of the private home (where the board's command
// line tool and the owner questions look for it).
class ScriptedStoreTest : public ::testing::Test {
  protected:
    enum class SocketAt { testFolder, defaultSocket };
    explicit ScriptedStoreTest(SocketAt at = SocketAt::testFolder)
        : socket(socketPath(at)), daemon(socket) {}

    void SetUp() override {
        client::testing::application();
        settings = privateSettings(root);
    }
    void TearDown() override { release(store); }

    // Every workspace read answers `state`, with a daemon version unless it names one.
    void answerWorkspace(nlohmann::json state = nlohmann::json::object(),
                         const std::string& cursor = "00000000-0000-4000-8000-000000000001") {
        if (!state.contains("daemon_version")) state["daemon_version"] = "0.1.1";
        // The workspace shows the sessions of the daemon's own computer.
        if (!state.contains("devices")) state["devices"] = nlohmann::json::array({localDeviceJson()});
        daemon.answer("state.snapshot", {{"cursor", cursor}, {"full", std::move(state)}});
    }
    // Builds the store (after `adjust` had its say on the options) and, when asked, reads the
    // workspace once.
    void openStore(const std::function<void(StoreOptions&)>& adjust = {}, bool read = true) {
        StoreOptions options = scriptedOptions(socket, root, settings.get());
        if (adjust) adjust(options);
        store = std::make_unique<QuorAppStore>(std::move(options));
        if (read) await(store->refreshSnapshot(false));
    }
    void connect(nlohmann::json state = nlohmann::json::object(),
                 const std::function<void(StoreOptions&)>& adjust = {}) {
        answerWorkspace(std::move(state));
        openStore(adjust);
    }

    std::vector<nlohmann::json> sent(const std::string& method) const {
        return sentParams(daemon, method);
    }
    std::string banner() const { return store->banners().errorBannerMessage().value_or(""); }
    std::string status() const { return store->banners().statusBannerMessage().value_or(""); }

    TempDir root;
    std::string home = root / "home";
    std::string socket;
    client::testing::DaemonStandIn daemon;
    std::unique_ptr<QSettings> settings;
    std::unique_ptr<QuorAppStore> store;

  private:
    std::string socketPath(SocketAt at) const {
        if (at == SocketAt::testFolder) return root / "d.sock";
        std::filesystem::create_directories(home);
        ::chmod(home.c_str(), 0700);
        const std::string path = client::UnixSocketTransport::defaultSocketPath({{"HOME", home}});
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        return path;
    }
};

// Closes a session as the user does, asking and then confirming; true when the workspace
// shows the run ended or gone and no failure was kept for it.
inline bool closeConfirmed(QuorAppStore& store, const std::string& id) {
    const SessionSnapshot* seen = store.session(id);
    if (!seen) return false;
    store.agents().closeSession(*seen, seen->title);
    const auto request = store.agents().pendingSessionClose();
    if (!request) return false;
    store.agents().setPendingSessionClose(std::nullopt);
    await(store.agents().confirmSessionClose(*request));
    if (store.agents().closeFailure(request->target)) return false;
    return spinUntil([&] {
        const SessionSnapshot* now = store.session(id);
        return !now || !now->isOpen();
    });
}

// The environment in which a store starts the built daemon and holder, with a private home.
inline client::Environment liveDaemonEnvironment(const TempDir& root) {
    auto environment = client::processEnvironment();
    environment["HOME"] = root / "home";
    environment["SHELL"] = "/bin/sh";
    environment["QUOR_RADOZU_BIN"] = quor_sys::testing::builtProgram("quord");
    environment["QUOR_HOLDER_BIN"] = quor_sys::testing::builtProgram("quor-holder");
    return environment;
}

// A store that starts the built daemon on a socket under `root` (or at `socket`) and connects at
// once.
inline std::unique_ptr<QuorAppStore> liveDaemonStore(const TempDir& root, QSettings* settings,
                                                     client::Environment environment,
                                                     std::optional<std::string> socket = std::nullopt) {
    StoreOptions options;
    options.socketPath = socket ? *socket : root / "state/quord.sock";
    options.selectionDefaults = settings;
    options.environment = std::move(environment);
    options.appDir = root / "app";
    options.notificationCoordinator =
        std::make_shared<NotificationCoordinator>(std::make_shared<InMemoryNotificationSink>());
    return std::make_unique<QuorAppStore>(std::move(options));
}

}  // namespace quorlex::store::testing
