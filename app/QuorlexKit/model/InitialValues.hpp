// Starting values of the app's long-lived objects and of its forms that are plain data: keys,
// labels, counters and form defaults. The objects themselves are built with their features
// and take these values when they are created.
#pragma once

#include <cstdint>
#include <string_view>

#include "model/ComposerModelSelection.hpp"
#include "model/Enumerations.hpp"
#include "protocol/daemon_contract.hpp"

namespace quorlex::initial {

// Daemon client: the counter before the first request; each request adds one first.
inline constexpr std::uint64_t clientRequestSeq = 0;
inline constexpr std::string_view clientRequestIdPrefix = quor_protocol::app_request_id_prefix;

// Worker queue and log names.
inline constexpr std::string_view mainRunLoopMonitorQueue = "local.quor.main-run-loop-monitor";
inline constexpr std::string_view workspaceDiagnosticsQueue = "local.quor.workspace-diagnostics";
inline constexpr std::string_view notificationLogSubsystem = "local.quor.app";
inline constexpr std::string_view notificationLogCategory = "notifications";

// Settings keys.
inline constexpr std::string_view presentedAttentionKey = "quor.attention.presented.v1";
inline constexpr std::string_view terminalFontSizeKey = "terminalFontSize";

// The folder of recurring work inside the application data folder.
inline constexpr std::string_view recurringWorkFolder = "QUOR/Recurring Work";
// The board question client runs this program under the home folder.
inline constexpr std::string_view boardQuestionProgram = ".local/bin/quor";

// Demo daemon: the first spawned session is "term_06".
inline constexpr std::int64_t demoNextCounter = 6;
inline constexpr std::string_view demoSessionIdFormat = "term_%02d";

// Notification coordinator waits for the first workspace snapshot.
inline constexpr bool coordinatorAwaitingSnapshot = true;

// Store selections before anything is restored.
struct StoreSelection {
    AppSection selectedSection = AppSection::agents;
    AppSection archiveReturnSection = AppSection::agents;
    ComposerModelSelection composerModelSelection = ComposerModelSelection::bestAvailableDefault();
    EffortLevel composerEffort = EffortLevel::max;
};

struct ConnectBoardSheet {
    BoardConnectionMode mode = BoardConnectionMode::vercel;
    bool useManualSetup = false;
    std::string_view channelsCSV = "general";
};

struct PairDeviceSheet {
    int selectedTab = 1;
    std::string_view name = "Home Server";
    std::string_view role = "server";
    std::string_view platform = "linux";
    std::string_view tunnelUrl = "https://home-server.example.com";
    bool streamEnabled = true;
    std::string_view namedTunnelSlug = "home-server";
    std::string_view sshHostname = "home-server.local";
    std::string_view sshUser = "developer";
    ComposerModelSelection agentModelSelection = ComposerModelSelection::bestAvailableDefault();
    EffortLevel agentEffort = EffortLevel::max;
};

struct NewSessionSheet {
    std::string_view cwd = "~";
    EffortLevel effort = EffortLevel::max;
};

struct AddProfileSheet {
    std::string_view provider = "claude";
};

struct ConnectionSettingsSheet {
    int modeTab = 0;
};

}  // namespace quorlex::initial
