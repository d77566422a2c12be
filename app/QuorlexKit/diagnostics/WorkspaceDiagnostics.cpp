// Known operations, the round-trip line and its one-minute suppression.
#include "diagnostics/WorkspaceDiagnostics.hpp"

#include <cstdlib>
#include <functional>
#include <unordered_set>

#include "diagnostics/ContinuousClock.hpp"
#include "protocol/daemon_contract.hpp"

namespace quorlex::diagnostics {

namespace {

namespace m = quor_protocol::method;

// The methods logged under their own name; every other one shares "other_rpc".
const std::unordered_set<std::string_view>& knownOperations() {
    // The set holds views, not copies, so the method constants must live as long as the process.
    static const std::unordered_set<std::string_view> known{
        m::daemon_ping,
        m::state_snapshot,
        m::session_list,
        m::session_inspect,
        m::session_spawn,
        m::session_steer,
        m::session_action,
        m::session_action_checked,
        m::session_input,
        m::session_terminal_input,
        m::session_terminal_frame,
        m::session_resize,
        m::session_stop,
        m::session_pair_handoff,
        m::session_switch,
        m::session_project_continue,
        m::session_meta_update,
        m::queue_list,
        m::queue_remove,
        m::queue_move,
        m::queue_clear,
        m::queue_flush,
        m::notification_list,
        m::notification_post,
        m::notification_ack,
        m::notification_clear,
        m::radozu_profiles_list,
        m::radozu_profiles_add,
        m::radozu_profiles_login,
        m::radozu_profiles_probe,
        m::radozu_profiles_redeem_reset,
        m::device_activity,
        m::radozu_policy_get,
        m::radozu_policy_update,
        m::devices_list,
        m::devices_pair_command,
        m::devices_add_remote,
        m::devices_toggle_stream,
        m::devices_tunnel_start,
        m::devices_tunnel_stop,
        m::board_status,
        m::board_connect,
        m::board_sync_now,
        m::board_channels_subscribe,
        m::board_tasks_create,
        m::board_tasks_claim_and_route,
        m::board_tasks_block,
        m::board_tasks_complete,
        m::board_threads_read,
        m::board_threads_list,
        m::board_threads_reply,
        m::board_analytics,
        m::board_usage,
    };
    return known;
}

// Through logRoundTrip() an unlisted method name reaches neither the log nor the keys of `seen_`.
constexpr std::string_view otherOperation = "other_rpc";

}  // namespace

// The heap-held pointer is never deleted, so one reference always remains and the object outlives
// every other holder.
const std::shared_ptr<WorkspaceDiagnostics>& WorkspaceDiagnostics::application() {
    static const auto* instance = new std::shared_ptr<WorkspaceDiagnostics>(
        std::make_shared<WorkspaceDiagnostics>(defaultDirectory()));
    return *instance;
}

std::string WorkspaceDiagnostics::defaultDirectory() {
    const char* state = std::getenv("XDG_STATE_HOME");
    // Only an absolute path counts: "/data/state" gives "/data/state/QUOR", while a relative
    // "state" is ignored in favour of the folder under HOME.
    if (state != nullptr && state[0] == '/') return std::string(state) + "/QUOR";
    const char* home = std::getenv("HOME");
    return std::string(home != nullptr ? home : "") + "/.local/state/QUOR";
}

// Creates no folder and attaches no sinks. `performance` is held by reference and must outlive
// this object.
WorkspaceDiagnostics::WorkspaceDiagnostics(std::string directory,
                                           InteractionMetrics& performance,
                                           FootprintReader footprint)
    : directory_(std::move(directory)),
      performance_(performance),
      footprintReader_(std::move(footprint)),
      monitoringStarted_(std::chrono::system_clock::now()) {}

bool WorkspaceDiagnostics::isKnownOperation(std::string_view method) {
    return knownOperations().contains(method);
}

// For a known method the result is the caller's own view, valid only as long as that text;
// logRoundTrip() copies it into the key at once.
std::string_view WorkspaceDiagnostics::operationFor(std::string_view method) {
    return isKnownOperation(method) ? method : otherOperation;
}

std::string_view WorkspaceDiagnostics::transportText(Transport transport) {
    return transport == Transport::http ? "http" : "socket";
}

// The shift keeps equal operation and outcome texts from cancelling out under the exclusive or. A
// collision costs only time, since Key equality compares all three fields.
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

// Called when the round trip is over: the line carries the time of this call, and the duration
// comes from the caller.
void WorkspaceDiagnostics::logRoundTrip(std::string_view method, Transport transport,
                                        std::string outcome, std::chrono::nanoseconds duration) {
    recordRoundTrip(Key{std::string(operationFor(method)), transport, std::move(outcome)},
                    std::chrono::system_clock::now(), wholeMilliseconds(duration));
}

void WorkspaceDiagnostics::recordRoundTrip(Key key, Time time, std::int64_t durationMs) {
    // Posted under the lock, so lines reach the queue in the order they were admitted.
    std::lock_guard lock(seenMutex_);
    auto entry = entryFor(std::move(key), time, durationMs);
    // The raw `this` stays valid because `queue_` is the last member: it is destroyed first, drops
    // waiting work and joins its thread. Lines still waiting then are lost unless drain() ran
    // before.
    if (entry) queue_.post([this, entry = std::move(*entry)] { writeEntry(entry); });
}

// An empty item runs after the lines posted earlier, so its end means they were handled. Called
// from the queue's own work it would wait for itself forever.
void WorkspaceDiagnostics::drain() {
    queue_.sync([] {});
}

WriteResult WorkspaceDiagnostics::writeFile(std::string_view bytes, DiagnosticsFile file) {
    return writeDiagnosticsFile(directory_, bytes, file);
}

// The minute runs from the last line written, not from the last repeat, so a steady stream still
// gets a line a minute. Calls of one key at 0, 10, 59 and 60 s write the first, skip two, and
// write the last with a suppressed count of 2. Skipped calls are reported only when the same key
// comes again after its minute.
std::optional<WorkspaceDiagnostics::Entry> WorkspaceDiagnostics::entryFor(Key key, Time time,
                                                                          std::int64_t durationMs) {
    std::optional<std::int64_t> suppressed;
    if (auto found = seen_.find(key); found != seen_.end()) {
        Seen& seen = found->second;
        // A clock set back writes at once and starts the key's minute again.
        if (time >= seen.time && time - seen.time < repeatInterval) {
            seen.skipped += 1;
            return std::nullopt;
        }
        // Stays empty rather than zero when nothing was skipped.
        if (seen.skipped >= 1) suppressed = seen.skipped;
        seen = Seen{time, 0};
    } else {
        // The key is copied here because the returned entry takes the original by move.
        seen_.emplace(key, Seen{time, 0});
    }
    return Entry{time, std::move(key), durationMs, suppressed};
}

// Runs on the queue's thread, whose loop catches nothing: an exception leaving this method would
// end the process.
void WorkspaceDiagnostics::writeEntry(const Entry& entry) {
    // A line that cannot be written is dropped; the next round trip tries again.
    try {
        // One object and one newline per entry keep the file readable line by line.
        const std::string line = entry.toJson().dump() + "\n";
        (void)writeFile(line, DiagnosticsFile::workspace);
    } catch (const std::exception&) {
    }
}

}  // namespace quorlex::diagnostics
