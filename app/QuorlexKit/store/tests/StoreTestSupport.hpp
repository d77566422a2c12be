// Shared by the store tests: the client tests' application, event loop and temporary folders,
// a wait for a condition on the event loop, and a wait for the store's background jobs.
#pragma once

#include <QSettings>
#include <chrono>
#include <functional>
#include <memory>

#include "client/tests/DaemonStandIn.hpp"
#include "client/tests/TestSupport.hpp"
#include "store/QuorAppStore.hpp"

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

#ifdef QUORD_BINARY
// The environment in which a store starts the built daemon and holder, with a private home.
inline client::Environment liveDaemonEnvironment(const TempDir& root) {
    auto environment = client::processEnvironment();
    environment["HOME"] = root / "home";
    environment["SHELL"] = "/bin/sh";
    environment["QUOR_RADOZU_BIN"] = QUORD_BINARY;
    environment["QUOR_HOLDER_BIN"] = QUOR_HOLDER_BINARY;
    return environment;
}
#endif

}  // namespace quorlex::store::testing
