// Readers and writers of the ping and session method records.
#include "model/SessionMethods.hpp"

#include "model/BoundedLists.hpp"
#include "model/StateSnapshot.hpp"

namespace quorlex {

namespace {

// Lenient enumerations inside a strict optional field: a present value always reads.
std::optional<SessionKind> optionalKind(const ObjectReader& in) {
    // An absent kind has to stay nullopt. Without this test the fallback below would turn a
    // request that names no kind into one that asks for claude.
    if (!in.get("kind")) return std::nullopt;
    return in.lenientEnum("kind", SessionKind::claude);
}

// Same pattern as optionalKind, shared by the spawn and switch readers: nullopt means no effort
// was given, and lenientEffort sees the field only when there is something to read.
std::optional<EffortLevel> optionalEffort(const ObjectReader& in) {
    if (!in.get("effort")) return std::nullopt;
    return lenientEffort(in, "effort");
}

}  // namespace

DaemonPingResult DaemonPingResult::fromJson(const Json& value) {
    const ObjectReader in(value);
    DaemonPingResult out;
    out.version = in.lenientOr<std::string>("version", "0.1.0");
    out.pid = in.lenientOr<std::int64_t>("pid", 0);
    // The uptime goes through the timestamp reader instead of lenientOr, and an empty result
    // becomes 0. An unreadable uptime therefore looks the same as that of a daemon in its first
    // second.
    out.uptimeSecs = in.decodeLenientTimestamp("uptime_secs").value_or(0);
    out.socketPath = in.lenientOr<std::string>("socket_path", "");
    return out;
}

// Writes all four fields whether or not they were in the reply that was read. A reply of {} comes
// back out with version 0.1.0, pid 0, uptime_secs 0 and an empty socket_path.
OrderedJson DaemonPingResult::toJson() const {
    ObjectWriter out;
    out.put("version", version).put("pid", pid).put("uptime_secs", uptimeSecs);
    out.put("socket_path", socketPath);
    return out.take();
}

SessionIdParams SessionIdParams::fromJson(const Json& value) {
    const ObjectReader in(value);
    return {in.required<std::string>("id")};
}

OrderedJson SessionIdParams::toJson() const {
    ObjectWriter out;
    out.put("id", id);
    return out.take();
}

SessionListParams SessionListParams::fromJson(const Json& value) {
    const ObjectReader in(value);
    return {in.optional<std::string>("project")};
}

OrderedJson SessionListParams::toJson() const {
    ObjectWriter out;
    out.putOptional("project", project);
    return out.take();
}

// The limit on the list is the one StateSnapshot uses, so changing maxSessions there also changes
// what this reader accepts.
SessionListResult SessionListResult::fromJson(const Json& value) {
    const ObjectReader in(value);
    return {readRequiredBounded<SessionSnapshot>(in, "sessions", StateSnapshot::maxSessions)};
}

// The bound belongs to reading only; the writer puts the list at whatever length it has.
OrderedJson SessionListResult::toJson() const {
    ObjectWriter out;
    out.put("sessions", sessions);
    return out.take();
}

// Takes its arguments by value and moves the strings into place; the enumerations are small enough
// to copy. Each parameter hides the member of the same name, so the name inside the parentheses is
// the argument. The three expected fields are not parameters and stay nullopt.
SessionSpawnParams::SessionSpawnParams(
    std::optional<std::string> project, std::optional<std::string> workspace,
    std::optional<std::string> cwd, std::optional<SessionKind> kind,
    std::optional<ModelClass> modelClass, std::optional<ModelTier> modelTier,
    std::optional<EffortLevel> effort, std::optional<std::string> profileId,
    std::optional<std::string> deviceId, std::optional<std::string> prompt,
    std::optional<std::string> requestKey)
    : project(std::move(project)),
      workspace(std::move(workspace)),
      cwd(std::move(cwd)),
      kind(kind),
      modelClass(modelClass),
      modelTier(modelTier),
      effort(effort),
      profileId(std::move(profileId)),
      deviceId(std::move(deviceId)),
      prompt(std::move(prompt)),
      requestKey(std::move(requestKey)) {}

SessionSpawnParams SessionSpawnParams::fromJson(const Json& value) {
    const ObjectReader in(value);
    // Filled field by field from an empty record, because the long constructor has no place for
    // the three expected fields.
    SessionSpawnParams out;
    out.project = in.optional<std::string>("project");
    out.workspace = in.optional<std::string>("workspace");
    out.cwd = in.optional<std::string>("cwd");
    // Kind and effort go through the helpers at the top, so an unfamiliar value does not fail the
    // whole spawn request. The model class and tier are left to the rules of their own types.
    out.kind = optionalKind(in);
    out.modelClass = in.optional<ModelClass>("model_class");
    out.modelTier = in.optional<ModelTier>("model_tier");
    out.effort = optionalEffort(in);
    out.profileId = in.optional<std::string>("profile_id");
    out.deviceId = in.optional<std::string>("device_id");
    out.expectedRegistration = in.optional<std::string>("expected_registration");
    out.expectedEndpoint = in.optional<std::string>("expected_endpoint");
    out.expectedHost = in.optional<std::string>("expected_host");
    out.prompt = in.optional<std::string>("prompt");
    out.requestKey = in.optional<std::string>("request_key");
    return out;
}

// No member is required, so a default-built record can be written too. The keys must stay the same
// as those in fromJson, or a field would be lost between writing and reading.
OrderedJson SessionSpawnParams::toJson() const {
    ObjectWriter out;
    out.putOptional("project", project)
        .putOptional("workspace", workspace)
        .putOptional("cwd", cwd)
        .putOptional("kind", kind)
        .putOptional("model_class", modelClass)
        .putOptional("model_tier", modelTier)
        .putOptional("effort", effort)
        .putOptional("profile_id", profileId)
        .putOptional("device_id", deviceId)
        .putOptional("expected_registration", expectedRegistration)
        .putOptional("expected_endpoint", expectedEndpoint)
        .putOptional("expected_host", expectedHost)
        .putOptional("prompt", prompt)
        .putOptional("request_key", requestKey);
    return out.take();
}

SessionSteerParams SessionSteerParams::fromJson(const Json& value) {
    const ObjectReader in(value);
    // The values fill the struct by position. Id and prompt are both strings, so reordering those
    // members in the header would still compile and would swap them here. A braced list is
    // evaluated left to right, so id is checked before prompt.
    return {in.required<std::string>("id"), in.required<std::string>("prompt"),
            in.optional<SteerMode>("mode")};
}

OrderedJson SessionSteerParams::toJson() const {
    ObjectWriter out;
    out.put("id", id).put("prompt", prompt).putOptional("mode", mode);
    return out.take();
}

// Both flags are required and are read independently: nothing here demands that exactly one be
// true, and a held reason is kept whatever the flags say. A session that cannot be decoded fails
// the whole result.
SessionSteerResult SessionSteerResult::fromJson(const Json& value) {
    const ObjectReader in(value);
    SessionSteerResult out;
    out.delivered = in.required<bool>("delivered");
    out.queued = in.required<bool>("queued");
    out.heldReason = in.optional<std::string>("held_reason");
    out.session = in.required<SessionSnapshot>("session");
    return out;
}

OrderedJson SessionSteerResult::toJson() const {
    ObjectWriter out;
    out.put("delivered", delivered).put("queued", queued).putOptional("held_reason", heldReason);
    out.put("session", session);
    return out.take();
}

SessionActionParams SessionActionParams::fromJson(const Json& value) {
    const ObjectReader in(value);
    // Id and action are needed to build the record, so they are read first. These are constructor
    // arguments, whose order of evaluation C++ leaves open; when both are missing, which one is
    // reported is not fixed.
    SessionActionParams out(in.required<std::string>("id"),
                            in.required<SessionActionKind>("action"));
    out.expected_started_at = in.optional<std::int64_t>("expected_started_at");
    // The test keeps "no expectation" apart from "expects an unrecognized screen". Without it, a
    // plain action that names no screen state would read as one that expects
    // ScreenState::unrecognized.
    if (in.get("expected_screen_state"))
        out.expected_screen_state =
            in.lenientEnum("expected_screen_state", ScreenState::unrecognized);
    out.expected_screen_epoch = in.optional<std::uint64_t>("expected_screen_epoch");
    return out;
}

// One writer serves both the plain and the checked action. Only the optionals that are set tell
// them apart, so a caller making a plain request must leave all three unset.
OrderedJson SessionActionParams::toJson() const {
    ObjectWriter out;
    out.put("id", id)
        .put("action", action)
        .putOptional("expected_started_at", expected_started_at)
        .putOptional("expected_screen_state", expected_screen_state)
        .putOptional("expected_screen_epoch", expected_screen_epoch);
    return out.take();
}

// The session is required whether or not the action was applied, so a refusal without a snapshot
// does not read.
SessionActionResult SessionActionResult::fromJson(const Json& value) {
    const ObjectReader in(value);
    SessionActionResult out;
    out.applied = in.required<bool>("applied");
    out.session = in.required<SessionSnapshot>("session");
    return out;
}

OrderedJson SessionActionResult::toJson() const {
    ObjectWriter out;
    out.put("applied", applied).put("session", session);
    return out.take();
}

SessionInputParams SessionInputParams::fromJson(const Json& value) {
    const ObjectReader in(value);
    // Positional like the steer parameters: two strings in the order of the struct's members, id
    // and then data.
    return {in.required<std::string>("id"), in.required<std::string>("data")};
}

OrderedJson SessionInputParams::toJson() const {
    ObjectWriter out;
    out.put("id", id).put("data", data);
    return out.take();
}

SessionInputResult SessionInputResult::fromJson(const Json& value) {
    const ObjectReader in(value);
    return {in.required<std::int64_t>("written")};
}

OrderedJson SessionInputResult::toJson() const {
    ObjectWriter out;
    out.put("written", written);
    return out.take();
}

// Both sizes must be present as integers, but this record adds no range check of its own, so code
// that uses them has to apply its own limits.
SessionResizeParams SessionResizeParams::fromJson(const Json& value) {
    const ObjectReader in(value);
    return {in.required<std::string>("id"), in.required<std::int64_t>("cols"),
            in.required<std::int64_t>("rows")};
}

OrderedJson SessionResizeParams::toJson() const {
    ObjectWriter out;
    out.put("id", id).put("cols", cols).put("rows", rows);
    return out.take();
}

SessionResizeResult SessionResizeResult::fromJson(const Json& value) {
    const ObjectReader in(value);
    return {in.required<bool>("ok")};
}

OrderedJson SessionResizeResult::toJson() const {
    ObjectWriter out;
    out.put("ok", ok);
    return out.take();
}

// Answers session.stop, whose request is a plain SessionIdParams; that is why there is no
// parameter record beside this one.
SessionStopResult SessionStopResult::fromJson(const Json& value) {
    const ObjectReader in(value);
    return {in.required<bool>("stopped")};
}

OrderedJson SessionStopResult::toJson() const {
    ObjectWriter out;
    out.put("stopped", stopped);
    return out.take();
}

SessionPairHandoffParams SessionPairHandoffParams::fromJson(const Json& value) {
    const ObjectReader in(value);
    // The left id must come first. Both are strings, so the compiler would not notice a swap, and
    // the handoff would then run the other way.
    return {in.required<std::string>("left_id"), in.required<std::string>("right_id"),
            in.optional<std::string>("note")};
}

OrderedJson SessionPairHandoffParams::toJson() const {
    ObjectWriter out;
    out.put("left_id", leftId).put("right_id", rightId).putOptional("note", note);
    return out.take();
}

SessionPairHandoffResult SessionPairHandoffResult::fromJson(const Json& value) {
    const ObjectReader in(value);
    return {in.required<bool>("queued_or_sent")};
}

OrderedJson SessionPairHandoffResult::toJson() const {
    ObjectWriter out;
    out.put("queued_or_sent", queuedOrSent);
    return out.take();
}

SessionSwitchParams SessionSwitchParams::fromJson(const Json& value) {
    const ObjectReader in(value);
    // Effort uses the same helper as in a spawn request, so a missing one stays nullopt and leaves
    // the switch silent about effort.
    return {in.required<std::string>("id"), in.optional<std::string>("target_profile_id"),
            in.optional<ModelTier>("target_model_tier"), optionalEffort(in)};
}

OrderedJson SessionSwitchParams::toJson() const {
    ObjectWriter out;
    out.put("id", id)
        .putOptional("target_profile_id", targetProfileId)
        .putOptional("target_model_tier", targetModelTier)
        .putOptional("effort", effort);
    return out.take();
}

// Tries the wrapped form first and falls back to the bare one. {"session": {...}} gives the inner
// snapshot when it decodes; a value without that key, or with a null there, is itself read as the
// snapshot.
SessionSwitchResult SessionSwitchResult::fromJson(const Json& value) {
    if (value.is_object()) {
        auto it = value.find("session");
        if (it != value.end() && !it->is_null()) {
            // tryDecode gives an empty optional on failure instead of ending the read, which lets
            // the bare form still have its turn.
            if (auto session = tryDecode<SessionSnapshot>(*it)) return {std::move(*session)};
        }
    }
    // Also reached when a session member is present but unreadable. The outer object is then what
    // gets decoded, so an error from here concerns that object and not the inner one.
    return {SessionSnapshot::fromJson(value)};
}

// Always writes the wrapped form, even for a record that was read from a bare snapshot, so the
// JSON may differ from what came in while the record stays the same.
OrderedJson SessionSwitchResult::toJson() const {
    ObjectWriter out;
    out.put("session", session);
    return out.take();
}

// Only the id is required, so an update may carry a single change. A nested pill, progress or
// badge that its own reader rejects fails the whole update, including the fields that were fine.
SessionMetaUpdateParams SessionMetaUpdateParams::fromJson(const Json& value) {
    const ObjectReader in(value);
    SessionMetaUpdateParams out;
    out.id = in.required<std::string>("id");
    out.title = in.optional<std::string>("title");
    out.statusPill = in.optional<StatusPill>("status_pill");
    out.progress = in.optional<SessionProgress>("progress");
    out.pr = in.optional<PullRequestBadge>("pr");
    out.pairedSessionId = in.optional<std::string>("paired_session_id");
    return out;
}

// Unset members go through putOptional, while the id is always written. An empty title is a set
// value and is not treated like a missing one.
OrderedJson SessionMetaUpdateParams::toJson() const {
    ObjectWriter out;
    out.put("id", id)
        .putOptional("title", title)
        .putOptional("status_pill", statusPill)
        .putOptional("progress", progress)
        .putOptional("pr", pr)
        .putOptional("paired_session_id", pairedSessionId);
    return out.take();
}

}  // namespace quorlex
