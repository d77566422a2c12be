// The plain records the store is made with and hands out: its options, the notice under a
// terminal, and a close waiting for the user's confirmation.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <QPointer>
#include <QSettings>

#include "client/DaemonDiscovery.hpp"
#include "client/Environment.hpp"
#include "client/QuorRadozuClient.hpp"
#include "diagnostics/WorkspaceDiagnostics.hpp"
#include "model/DeviceSummary.hpp"
#include "model/SessionSnapshot.hpp"
#include "model/StateSnapshot.hpp"
#include "model/Uuid.hpp"
#include "store/NotificationCoordinator.hpp"
#include "store/WorkspaceConnection.hpp"

namespace quorlex::store {

// What the program entry hands the store; every member has the app's default.
struct StoreOptions {
    std::string socketPath;
    StateSnapshot initialDemoSnapshot;
    std::shared_ptr<NotificationCoordinator> notificationCoordinator;
    bool autoConnectOnInit = true;
    WorkspaceConnection initialConnection = WorkspaceConnection::local();
    // Per-socket selections and per-connection preferences; none keeps nothing.
    QSettings* selectionDefaults = nullptr;
    std::shared_ptr<diagnostics::WorkspaceDiagnostics> diagnostics;
    std::optional<std::string> draftDirectory;
    // Where unconfirmed paired deliveries outlive the app; none keeps them beside the drafts.
    std::optional<std::string> fleetReceiptsDirectory;
    // Where the board metrics outlive the app; none keeps them in memory only.
    std::optional<std::string> metricsDirectory;
    // For starting the local daemon: the environment and the folder of the app's executable.
    client::Environment environment = client::processEnvironment();
    std::string appDir = client::ownExecutableFolder();
    // The app's window store keeps the local router's automatic accounts in step.
    bool managesAutomaticAccounts = false;
    // The schedules folder; none is the user's. The app's window store also keeps the timer of
    // the background passes in step with it.
    std::optional<std::string> schedulesFolder;
    bool managesScheduleTimer = false;
};

// Per-session feedback shown under a terminal, with the identity of the notice.
struct TerminalNotice {
    std::string text;
    std::uint64_t id = 0;
    bool operator==(const TerminalNotice&) const = default;
};

// A close the user asked for, waiting for confirmation: the run, the connection and the
// host it was asked under, and the names the confirmation shows.
struct SessionCloseRequest {
    Uuid id;
    SessionSnapshot target;
    std::shared_ptr<client::QuorRadozuClient> client;
    std::uint64_t generation = 0;
    std::string title;
    DeviceSummary host;
    std::string device;
};
// A close the daemon did not confirm, for one run of a session under one connection.
struct CloseFailure : SessionCloseRequest {
    std::string message;
};

}  // namespace quorlex::store
