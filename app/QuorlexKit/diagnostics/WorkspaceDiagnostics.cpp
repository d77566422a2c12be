// Known operations, the round-trip line and its one-minute suppression.
#include "diagnostics/WorkspaceDiagnostics.hpp"

#include <cstdlib>
#include <functional>
#include <unordered_set>

#include "diagnostics/ContinuousClock.hpp"
#include "model/DaemonContract.hpp"

namespace quorlex::diagnostics {

namespace {

namespace m = contract::method;

// The methods logged under their own name; every other one shares "other_rpc".
const std::unordered_set<std::string_view>& knownOperations() {
    static const std::unordered_set<std::string_view> known{
        m::daemonPing,
        m::stateSnapshot,
        m::sessionList,
        m::sessionInspect,
        m::sessionSpawn,
        m::sessionSteer,
        m::sessionAction,
        m::sessionActionChecked,
        m::sessionInput,
        m::sessionTerminalInput,
        m::sessionTerminalFrame,
        m::sessionResize,
        m::sessionStop,
        m::sessionPairHandoff,
        m::sessionSwitch,
        m::sessionProjectContinue,
        m::sessionMetaUpdate,
        m::queueList,
        m::queueRemove,
        m::queueMove,
        m::queueClear,
        m::queueFlush,
        m::notificationList,
        m::notificationPost,
        m::notificationAck,
        m::notificationClear,
        m::radozuProfilesList,
        m::radozuProfilesAdd,
        m::radozuProfilesLogin,
        m::radozuProfilesProbe,
        m::radozuProfilesRedeemReset,
        m::deviceActivity,
        m::radozuPolicyGet,
        m::radozuPolicyUpdate,
        m::devicesList,
        m::devicesPairCommand,
        m::devicesAddRemote,
        m::devicesToggleStream,
        m::devicesTunnelStart,
        m::devicesTunnelStop,
        m::boardStatus,
        m::boardConnect,
        m::boardSyncNow,
        m::boardChannelsSubscribe,
        m::boardTasksCreate,
        m::boardTasksClaimAndRoute,
        m::boardTasksBlock,
        m::boardTasksComplete,
        m::boardThreadsRead,
        m::boardThreadsList,
        m::boardThreadsReply,
        m::boardAnalytics,
        m::boardUsage,
    };
    return known;
}

constexpr std::string_view otherOperation = "other_rpc";

}  // namespace

const std::shared_ptr<WorkspaceDiagnostics>& WorkspaceDiagnostics::application() {
    static const auto* instance = new std::shared_ptr<WorkspaceDiagnostics>(
        std::make_shared<WorkspaceDiagnostics>(defaultDirectory()));
    return *instance;
}

std::string WorkspaceDiagnostics::defaultDirectory() {
    const char* state = std::getenv("XDG_STATE_HOME");
    if (state != nullptr && state[0] == '/') return std::string(state) + "/QUOR";
    const char* home = std::getenv("HOME");
    return std::string(home != nullptr ? home : "") + "/.local/state/QUOR";
}

WorkspaceDiagnostics::WorkspaceDiagnostics(std::string directory)
    : directory_(std::move(directory)) {}

bool WorkspaceDiagnostics::isKnownOperation(std::string_view method) {
    return knownOperations().contains(method);
}

std::string_view WorkspaceDiagnostics::operationFor(std::string_view method) {
    return isKnownOperation(method) ? method : otherOperation;
}

std::string_view WorkspaceDiagnostics::transportText(Transport transport) {
    return transport == Transport::http ? "http" : "socket";
}

std::size_t WorkspaceDiagnostics::KeyHash::operator()(const Key& key) const {
    const std::hash<std::string> text;
    return text(key.operation) ^ (text(key.outcome) << 1) ^ static_cast<std::size_t>(key.transport);
}

OrderedJson WorkspaceDiagnostics::Entry::toJson() const {
    const auto seconds =
        std::chrono::duration_cast<std::chrono::seconds>(time.time_since_epoch()).count();
    ObjectWriter out;
    out.put("time", formatInternetDateTime(seconds))
        .put("operation", key.operation)
        .put("transport", transportText(key.transport))
        .put("outcome", key.outcome)
        .put("duration_ms", durationMs)
        .putOptional("suppressed_similar", suppressedSimilar);
    return out.take();
}

void WorkspaceDiagnostics::logRoundTrip(std::string_view method, Transport transport,
                                        std::string outcome, std::chrono::nanoseconds duration) {
    recordRoundTrip(Key{std::string(operationFor(method)), transport, std::move(outcome)},
                    std::chrono::system_clock::now(), wholeMilliseconds(duration));
}

void WorkspaceDiagnostics::recordRoundTrip(Key key, Time time, std::int64_t durationMs) {
    queue_.post(
        [this, key = std::move(key), time, durationMs] { writeEntry(key, time, durationMs); });
}

void WorkspaceDiagnostics::drain() {
    queue_.sync([] {});
}

WriteResult WorkspaceDiagnostics::writeFile(std::string_view bytes, DiagnosticsFile file) {
    return writeDiagnosticsFile(directory_, bytes, file);
}

void WorkspaceDiagnostics::writeEntry(const Key& key, Time time, std::int64_t durationMs) {
    std::optional<std::int64_t> suppressed;
    if (auto found = seen_.find(key); found != seen_.end()) {
        Seen& seen = found->second;
        // A clock set back writes at once and starts the key's minute again.
        if (time >= seen.time && time - seen.time < repeatInterval) {
            seen.skipped += 1;
            return;
        }
        if (seen.skipped >= 1) suppressed = seen.skipped;
        seen = Seen{time, 0};
    } else {
        seen_.emplace(key, Seen{time, 0});
    }
    // A line that cannot be written is dropped; the next round trip tries again.
    try {
        const std::string line = Entry{time, key, durationMs, suppressed}.toJson().dump() + "\n";
        (void)writeFile(line, DiagnosticsFile::workspace);
    } catch (const std::exception&) {
    }
}

}  // namespace quorlex::diagnostics
