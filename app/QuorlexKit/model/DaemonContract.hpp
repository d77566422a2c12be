// The contract with the supervisor daemon as its callers see it: socket locations, start
// arguments, method names, caller time-outs and the error codes callers branch on.
// Header-only and std-only, so the app's client, the command-line client and the daemon
// itself all share one copy of these facts.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorlex::contract {

// ---- Sockets and endpoints -------------------------------------------------------------------

inline constexpr std::string_view controlSocketName = "quord.sock";
// A bare file name: eventSocketPath puts it in the folder of whichever control socket is in use,
// so an overridden control socket moves this one along with it.
inline constexpr std::string_view eventSocketName = "events.sock";
// Relative to the home folder.
inline constexpr std::string_view defaultControlSocketRelative =
    ".local/state/quor/quord/quord.sock";
// Only the path part of the address, with its leading slash; host and port come from the caller.
inline constexpr std::string_view httpsRpcPath = "/v1/rpc";

// These three are names of environment variables, not values. This header doesn't read the
// environment: for the control socket, the caller looks the variable up and hands the result, or
// nothing, to controlSocketPath.
inline constexpr std::string_view controlSocketEnv = "QUOR_CONTROL_SOCKET";
inline constexpr std::string_view holderBinaryEnv = "QUOR_HOLDER_BIN";
inline constexpr std::string_view daemonBinaryEnv = "QUORD_BIN";

// A unix socket address holds 104 bytes of path including the terminating zero on the
// platforms we must interoperate with; we keep that bound so paths stay portable.
inline constexpr std::size_t socketPathCapacity = 104;

// The + 1 counts the terminating zero, so a path of 103 bytes fits and one of 104 doesn't. size()
// counts bytes, not characters, so non-ASCII folder names reach the bound sooner. The path
// builders below don't apply this test; it is for the caller to run on the finished path.
inline bool socketPathFits(std::string_view path) {
    return path.size() + 1 <= socketPathCapacity;
}

// The control socket: the environment's override when set and non-empty, else the default
// under the home folder.
inline std::string controlSocketPath(std::optional<std::string_view> environmentValue,
                                     std::string_view homeFolder) {
    // An override is taken exactly as given, without the home folder being put in front. A
    // variable that is set but empty counts as unset.
    if (environmentValue && !environmentValue->empty()) return std::string(*environmentValue);
    std::string path(homeFolder);
    // Adds the slash only where it is missing, so "/home/u" and "/home/u/" lead to the same path.
    // An empty home folder becomes "/", which makes the result start at the root.
    if (path.empty() || path.back() != '/') path += '/';
    path += defaultControlSocketRelative;
    return path;
}

// events.sock lives beside the control socket.
inline std::string eventSocketPath(std::string_view controlSocket) {
    // The + 1 keeps the slash itself: "/tmp/q/quord.sock" gives "/tmp/q/events.sock". A control
    // socket without a slash gives the bare "events.sock", which is relative to the working folder
    // just as the control socket is.
    const auto slash = controlSocket.rfind('/');
    std::string path = slash == std::string_view::npos
                           ? std::string()
                           : std::string(controlSocket.substr(0, slash + 1));
    path += eventSocketName;
    return path;
}

// ---- Starting the daemon ---------------------------------------------------------------------

namespace argument {
// A flag and its value are two separate arguments, not one joined by an equals sign; both builders
// below rely on this.
inline constexpr std::string_view socket = "--socket";
inline constexpr std::string_view stateDir = "--state-dir";
inline constexpr std::string_view eventSocket = "--event-socket";
inline constexpr std::string_view configDir = "--config-dir";
inline constexpr std::string_view httpPort = "--http-port";
// The holder's only argument: its launch spec file follows.
inline constexpr std::string_view holderSpec = "--spec";
}  // namespace argument

// Arguments the app passes: the socket, and for the command-line program also "daemon start".
inline std::vector<std::string> appStartArguments(std::string_view socketPath,
                                                  bool programIsCommandLineClient) {
    // The socket pair comes first in both cases, so the command-line program sees "--socket", the
    // path, "daemon", "start" in that order. The program's own name is not in the list.
    std::vector<std::string> args{std::string(argument::socket), std::string(socketPath)};
    if (programIsCommandLineClient) {
        args.emplace_back("daemon");
        args.emplace_back("start");
    }
    return args;
}

// Arguments the command-line client passes to the daemon program.
inline std::vector<std::string> cliStartArguments(std::string_view stateDir,
                                                  std::string_view socketPath,
                                                  std::string_view eventSocket,
                                                  std::optional<std::string_view> configDir,
                                                  std::optional<std::uint16_t> httpPortValue) {
    // These three pairs are passed on every start; only the config folder and the port can be left
    // out.
    std::vector<std::string> args{std::string(argument::stateDir),    std::string(stateDir),
                                  std::string(argument::socket),      std::string(socketPath),
                                  std::string(argument::eventSocket), std::string(eventSocket)};
    // Flag and value are added together, so an absent folder leaves no stray flag to swallow the
    // next argument. The test is for presence, not content: an empty but present folder is still
    // passed.
    if (configDir) {
        args.emplace_back(argument::configDir);
        args.emplace_back(*configDir);
    }
    // The port goes out as decimal text, 8080 as "8080". Again only presence counts, so a port of
    // 0 is passed on and not treated as unset.
    if (httpPortValue) {
        args.emplace_back(argument::httpPort);
        args.emplace_back(std::to_string(*httpPortValue));
    }
    return args;
}

// After starting, the command-line client pings this often, at most this many times.
inline constexpr std::chrono::milliseconds startPingInterval{40};
// Eighty pauses of 40 ms make 3200 ms of waiting in all, plus whatever the pings themselves take.
// Changing either number changes how long a slow start is tolerated.
inline constexpr int startPingAttempts = 80;

// ---- Request ids -----------------------------------------------------------------------------

inline constexpr std::string_view appRequestIdPrefix = "req-";
// Differs from the app's prefix, so ids from the two clients can't be equal even if both number
// their requests alike.
inline constexpr std::string_view cliRequestIdPrefix = "cli-";

// ---- Methods ---------------------------------------------------------------------------------

namespace method {
// The strings in this group are what goes over the wire. Renaming a constant is harmless once its
// users follow, but changing its text breaks the exchange with any daemon that still knows the old
// one.
inline constexpr std::string_view daemonPing = "daemon.ping";
// Appears again in appTimeout, which gives it its own time-out because the call may be held open
// as a long poll.
inline constexpr std::string_view stateSnapshot = "state.snapshot";

inline constexpr std::string_view sessionList = "session.list";
inline constexpr std::string_view sessionInspect = "session.inspect";
// One of three session methods that both clients give 60 seconds; session.switch and
// session.project_continue are the others. All are matched by full name in isLongSessionMethod, so
// a new slow method must be added there.
inline constexpr std::string_view sessionSpawn = "session.spawn";
inline constexpr std::string_view sessionSteer = "session.steer";
inline constexpr std::string_view sessionAction = "session.action";
inline constexpr std::string_view sessionActionChecked = "session.action_checked";
inline constexpr std::string_view sessionInput = "session.input";
inline constexpr std::string_view sessionTerminalInput = "session.terminal_input";
inline constexpr std::string_view sessionTerminalFrame = "session.terminal_frame";
inline constexpr std::string_view sessionResize = "session.resize";
inline constexpr std::string_view sessionStop = "session.stop";
inline constexpr std::string_view sessionClose = "session.close";
inline constexpr std::string_view sessionPairHandoff = "session.pair_handoff";
inline constexpr std::string_view sessionSwitch = "session.switch";
inline constexpr std::string_view sessionProjectContinue = "session.project_continue";
inline constexpr std::string_view sessionMetaUpdate = "session.meta.update";
inline constexpr std::string_view sessionHistory = "session.history";
// The app waits 30 seconds for this reply, while the command-line client gives it the general 15.
inline constexpr std::string_view sessionUsage = "session.usage";

inline constexpr std::string_view queueList = "queue.list";
inline constexpr std::string_view queueAdd = "queue.add";
inline constexpr std::string_view queueRemove = "queue.remove";
inline constexpr std::string_view queueMove = "queue.move";
inline constexpr std::string_view queueClear = "queue.clear";
inline constexpr std::string_view queueFlush = "queue.flush";

inline constexpr std::string_view notificationList = "notification.list";
inline constexpr std::string_view notificationPost = "notification.post";
inline constexpr std::string_view notificationAck = "notification.ack";
inline constexpr std::string_view notificationClear = "notification.clear";

inline constexpr std::string_view radozuProfilesList = "radozu.profiles.list";
inline constexpr std::string_view radozuProfilesAdd = "radozu.profiles.add";
inline constexpr std::string_view radozuProfilesLogin = "radozu.profiles.login";
// Has its own 35 seconds in appTimeout; the other methods of this group get the app's default for
// the transport.
inline constexpr std::string_view radozuProfilesProbe = "radozu.profiles.probe";
inline constexpr std::string_view radozuProfilesRedeemReset = "radozu.profiles.redeem_reset";
inline constexpr std::string_view radozuProfilesClaudeResetStatus =
    "radozu.profiles.claude_reset_status";
inline constexpr std::string_view radozuPolicyGet = "radozu.policy.get";
inline constexpr std::string_view radozuPolicyUpdate = "radozu.policy.update";
inline constexpr std::string_view radozuAutomationGet = "radozu.automation.get";
inline constexpr std::string_view radozuAutomationSet = "radozu.automation.set";

inline constexpr std::string_view devicesList = "devices.list";
inline constexpr std::string_view devicesPairCommand = "devices.pair_command";
inline constexpr std::string_view devicesAddRemote = "devices.add_remote";
inline constexpr std::string_view devicesToggleStream = "devices.toggle_stream";
inline constexpr std::string_view devicesTunnelStart = "devices.tunnel_start";
inline constexpr std::string_view devicesTunnelStop = "devices.tunnel_stop";
inline constexpr std::string_view devicesSetShortName = "devices.set_short_name";
inline constexpr std::string_view deviceActivity = "device.activity";

inline constexpr std::string_view fleetList = "fleet.list";
inline constexpr std::string_view fleetActivity = "fleet.activity";
inline constexpr std::string_view fleetInspect = "fleet.inspect";
inline constexpr std::string_view fleetSend = "fleet.send";
inline constexpr std::string_view fleetReceipt = "fleet.receipt";
inline constexpr std::string_view fleetTrust = "fleet.trust";
inline constexpr std::string_view fleetTrustIncoming = "fleet.trust_incoming";

// Both clients choose the time-out of this group by the "board." prefix, so a new method named
// this way gets 120 seconds without further change.
inline constexpr std::string_view boardStatus = "board.status";
inline constexpr std::string_view boardSyncNow = "board.sync_now";
// Lacks the "board.setup." prefix, which is why readsErrorBodyOfHttpFailure has to name it
// separately.
inline constexpr std::string_view boardConnect = "board.connect";
inline constexpr std::string_view boardChannelsSubscribe = "board.channels.subscribe";
inline constexpr std::string_view boardTasksCreate = "board.tasks.create";
inline constexpr std::string_view boardTasksList = "board.tasks.list";
inline constexpr std::string_view boardTasksClaimAndRoute = "board.tasks.claim_and_route";
inline constexpr std::string_view boardTasksBlock = "board.tasks.block";
inline constexpr std::string_view boardTasksComplete = "board.tasks.complete";
inline constexpr std::string_view boardThreadsRead = "board.threads.read";
inline constexpr std::string_view boardThreadsReply = "board.threads.reply";
inline constexpr std::string_view boardThreadsList = "board.threads.list";
inline constexpr std::string_view boardUsage = "board.usage";
inline constexpr std::string_view boardAnalytics = "board.analytics";
inline constexpr std::string_view boardSearch = "board.search";
inline constexpr std::string_view boardEstimate = "board.estimate";
inline constexpr std::string_view boardWorkerTick = "board.worker.tick";
inline constexpr std::string_view boardSetupPreview = "board.setup.preview";
inline constexpr std::string_view boardSetupTeams = "board.setup.teams";

// The final dot belongs to the prefix: it keeps a name such as "boards.list", or "board" alone,
// from matching.
inline constexpr std::string_view boardPrefix = "board.";
// Lies within boardPrefix, so whatever matches here also gets the 120 seconds of the board group.
inline constexpr std::string_view boardSetupPrefix = "board.setup.";
}  // namespace method

// ---- Long poll -------------------------------------------------------------------------------

// `wait_ms` of a `state.snapshot` long poll when the caller waits for a change.
inline constexpr std::int64_t longPollWaitMs = 1800;
// Page size the app asks of `board.threads.list`.
inline constexpr std::int64_t boardThreadPageLimit = 100;

// ---- Time-outs -------------------------------------------------------------------------------

enum class Transport { unixSocket, https };

namespace detail {
// substr cuts at the end of the text, so a text shorter than the prefix compares unequal instead
// of reading past its end: "board" against "board." is false. An empty prefix matches everything.
inline bool startsWith(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}
// Compares whole names, so a longer name that merely begins with "session.spawn" is not taken for
// a long one.
inline bool isLongSessionMethod(std::string_view m) {
    return m == method::sessionSpawn || m == method::sessionSwitch ||
           m == method::sessionProjectContinue;
}
}  // namespace detail

// How long the desktop app waits for a reply.
inline std::chrono::seconds appTimeout(std::string_view m, Transport transport) {
    using std::chrono::seconds;
    // No name tested below begins with "board.", so the order of these tests doesn't affect the
    // result; a board method given its own figure would have to be tested before this line.
    if (detail::startsWith(m, method::boardPrefix)) return seconds(120);
    // The same on both transports, where the unix socket default would be 5. It has to stay above
    // longPollWaitMs, or the app would give up on a poll the daemon is still holding; 12 seconds
    // leave 10.2 beyond the 1800 ms.
    if (m == method::stateSnapshot) return seconds(12);
    if (detail::isLongSessionMethod(m)) return seconds(60);
    if (m == method::sessionHistory) return seconds(15);
    if (m == method::sessionUsage) return seconds(30);
    if (m == method::radozuProfilesProbe) return seconds(35);
    // The only place where the transport matters: session.list gets 12 seconds over HTTPS and 5
    // over the unix socket. Methods named above ignore it.
    return transport == Transport::https ? seconds(12) : seconds(5);
}

// How long the command-line client waits for a reply, and for its connection.
inline std::chrono::seconds cliTimeout(std::string_view m) {
    using std::chrono::seconds;
    if (detail::startsWith(m, method::boardPrefix)) return seconds(120);
    if (detail::isLongSessionMethod(m)) return seconds(60);
    // Takes no account of the transport and has fewer special cases than appTimeout, so
    // state.snapshot gets 15 seconds here against the app's 12, and radozu.profiles.probe 15
    // against 35.
    return seconds(15);
}
// Much shorter than any reply time-out, the least of which is 15 seconds, so an unreachable daemon
// shows quickly even for a method that may take 120.
inline constexpr std::chrono::seconds cliConnectTimeout{3};

// Methods whose HTTPS error bodies are read for a daemon refusal.
inline bool readsErrorBodyOfHttpFailure(std::string_view m) {
    // True for board.connect, board.setup.preview and board.setup.teams, and false for the rest of
    // the board group, such as board.status.
    return m == method::boardConnect || detail::startsWith(m, method::boardSetupPrefix);
}

// ---- Error codes -----------------------------------------------------------------------------

namespace errorCode {
// Like the method names, these are compared as exact text, so a code's spelling is part of the
// contract and the constant's name is not.
inline constexpr std::string_view screenEpochChanged = "screen_epoch_changed";
inline constexpr std::string_view limitDialogBlocked = "limit_dialog_blocked";
inline constexpr std::string_view activeRateLimit = "active_rate_limit";
inline constexpr std::string_view clientResetWait = "client_reset_wait";
inline constexpr std::string_view permissionPromptOpen = "permission_prompt_open";
inline constexpr std::string_view folderTrustDialogOpen = "folder_trust_dialog_open";
// Differs from permission_prompt_open only in its last word, and the folder trust pair is built
// alike, so compare the whole code and never just its beginning.
inline constexpr std::string_view permissionPromptRequired = "permission_prompt_required";
inline constexpr std::string_view folderTrustDialogRequired = "folder_trust_dialog_required";
inline constexpr std::string_view actionPromptChanged = "action_prompt_changed";
inline constexpr std::string_view sessionChanged = "session_changed";
inline constexpr std::string_view writeUncertain = "write_uncertain";
inline constexpr std::string_view sessionNotFound = "session_not_found";
inline constexpr std::string_view holderUnavailable = "holder_unavailable";
inline constexpr std::string_view holderError = "holder_error";
inline constexpr std::string_view forbidden = "forbidden";
inline constexpr std::string_view unauthorized = "unauthorized";
inline constexpr std::string_view profileProbeFailed = "profile_probe_failed";
// Has the same meaning to callers as unknown_method below; isUnknownMethodCode accepts both.
inline constexpr std::string_view methodNotFound = "method_not_found";
inline constexpr std::string_view unknownMethod = "unknown_method";

// Board setup.
inline constexpr std::string_view insufficientScope = "insufficient_scope";
inline constexpr std::string_view boardSdkMissing = "board_sdk_missing";
inline constexpr std::string_view unsupportedSetup = "unsupported_setup";
inline constexpr std::string_view boardLoginRequired = "board_login_required";
inline constexpr std::string_view boardDefaultMissing = "board_default_missing";

// Made by the clients themselves.
inline constexpr std::string_view rpcError = "rpc_error";
inline constexpr std::string_view repeatedCursor = "repeated_cursor";
}  // namespace errorCode

// A daemon without a method answers with one of these codes.
inline bool isUnknownMethodCode(std::string_view code) {
    // Ask here instead of comparing with one code, since a check for a single one would miss
    // daemons that send the other. Codes for other missing things, such as session_not_found, give
    // false: there the method exists and only its subject is absent.
    return code == errorCode::methodNotFound || code == errorCode::unknownMethod;
}

}  // namespace quorlex::contract
