// Reading and writing the strict usage records of a profile.
#include "model/ProfileObservations.hpp"

namespace quorlex {

// Turns the usage records into JSON and back, one fromJson and toJson pair per record. Each
// fromJson pulls its keys through an ObjectReader, and each toJson chains puts on an ObjectWriter
// and hands over the result with take. The owner readout and the local monitor hold smaller
// records, which are read and written as nested values under their own keys. A key name appears
// once in each half of a pair, so both must change together.
ProfileUsageObservation ProfileUsageObservation::fromJson(const Json& value) {
    ObjectReader in(value);
    ProfileUsageObservation o;
    o.source = in.required<std::string>("source");
    o.observedAt = in.required<std::int64_t>("observed_at");
    // The windows and credits stay optional, so a record without them differs from one that
    // reports zero.
    o.window5h = in.optional<UsageWindow>("window_5h");
    o.window7d = in.optional<UsageWindow>("window_7d");
    o.resetCredits = in.optional<std::uint64_t>("reset_credits");
    return o;
}

OrderedJson ProfileUsageObservation::toJson() const {
    ObjectWriter out;
    out.put("source", source)
        .put("observed_at", observedAt)
        .putOptional("window_5h", window5h)
        .putOptional("window_7d", window7d)
        .putOptional("reset_credits", resetCredits);
    return out.take();
}

ProfileResetObservation ProfileResetObservation::fromJson(const Json& value) {
    ObjectReader in(value);
    // Filled by position, so this order must follow the member order in the struct. Braces also
    // refuse a narrowing conversion, which is why each type asked for here equals its member's
    // type.
    return {in.required<std::string>("source"), in.required<std::int64_t>("observed_at"),
            in.required<std::uint64_t>("available_count")};
}

OrderedJson ProfileResetObservation::toJson() const {
    ObjectWriter out;
    out.put("source", source).put("observed_at", observedAt).put("available_count", availableCount);
    return out.take();
}

ProfileTokenVelocity ProfileTokenVelocity::fromJson(const Json& value) {
    ObjectReader in(value);
    // The last two values share one type, so swapping them would still compile and would store the
    // token count as the interval. Keep them in the order the struct declares: source, observedAt,
    // intervalSeconds, outputTokens.
    return {in.required<std::string>("source"), in.required<std::int64_t>("observed_at"),
            in.required<std::uint64_t>("interval_seconds"),
            in.required<std::uint64_t>("output_tokens")};
}

OrderedJson ProfileTokenVelocity::toJson() const {
    ObjectWriter out;
    out.put("source", source)
        .put("observed_at", observedAt)
        .put("interval_seconds", intervalSeconds)
        .put("output_tokens", outputTokens);
    return out.take();
}

ProfileOwnerReadout::Reset ProfileOwnerReadout::Reset::fromJson(const Json& value) {
    ObjectReader in(value);
    // Reads the same three keys as ProfileResetObservation, but the count is signed here. Time and
    // count therefore have the same type, and the compiler would not notice if they were swapped.
    return {in.required<std::string>("source"), in.required<std::int64_t>("observed_at"),
            in.required<std::int64_t>("available_count")};
}

OrderedJson ProfileOwnerReadout::Reset::toJson() const {
    ObjectWriter out;
    out.put("source", source).put("observed_at", observedAt).put("available_count", availableCount);
    return out.take();
}

ProfileOwnerReadout::Monitor ProfileOwnerReadout::Monitor::fromJson(const Json& value) {
    ObjectReader in(value);
    // Assigned by name rather than by position, so the order of these reads does not depend on the
    // order of the members.
    Monitor m;
    m.source = in.required<std::string>("source");
    m.lastAttemptAt = in.optional<std::int64_t>("last_attempt_at");
    m.reason = in.optional<std::string>("reason");
    return m;
}

OrderedJson ProfileOwnerReadout::Monitor::toJson() const {
    ObjectWriter out;
    // The reason is put before the attempt time, unlike the member order; fromJson looks keys up
    // by name and is not affected.
    out.put("source", source)
        .putOptional("reason", reason)
        .putOptional("last_attempt_at", lastAttemptAt);
    return out.take();
}

ProfileOwnerReadout ProfileOwnerReadout::fromJson(const Json& value) {
    ObjectReader in(value);
    ProfileOwnerReadout r;
    // The one key asked for as required; everything else in a readout may be missing, so a readout
    // can consist of its state alone.
    r.state = in.required<State>("state");
    r.observedAt = in.optional<std::int64_t>("observed_at");
    // The sign-in and busy flags stay three-valued: a missing flag is kept as unknown and is not
    // turned into false.
    r.personalSignedIn = in.optional<bool>("personal_signed_in");
    r.workSignedIn = in.optional<bool>("work_signed_in");
    r.personalBusy = in.optional<bool>("personal_busy");
    r.workBusy = in.optional<bool>("work_busy");
    r.workNeedsReconciliation = in.optional<bool>("work_needs_reconciliation");
    r.heldUntil = in.optional<std::int64_t>("held_until");
    r.holdReason = in.optional<std::string>("hold_reason");
    // Maps a model name to a time. An absent map stays distinct from an empty one, whereas
    // ProfileSummary reads the same key into a plain map.
    r.modelHeldUntil = in.optional<std::map<std::string, std::int64_t>>("model_held_until");
    r.usageObservation = in.optional<ProfileUsageObservation>("usage_observation");
    r.resetObservation = in.optional<Reset>("reset_observation");
    r.monitorStatus = in.optional<Monitor>("monitor_status");
    return r;
}

OrderedJson ProfileOwnerReadout::toJson() const {
    ObjectWriter out;
    // The state goes out under the names listed in EnumTraits for State, so renaming a case there
    // changes the JSON.
    out.put("state", state)
        .putOptional("observed_at", observedAt)
        .putOptional("personal_signed_in", personalSignedIn)
        .putOptional("work_signed_in", workSignedIn)
        .putOptional("personal_busy", personalBusy)
        .putOptional("work_busy", workBusy)
        .putOptional("work_needs_reconciliation", workNeedsReconciliation)
        .putOptional("held_until", heldUntil)
        .putOptional("hold_reason", holdReason)
        .putOptional("model_held_until", modelHeldUntil)
        .putOptional("monitor_status", monitorStatus)
        .putOptional("usage_observation", usageObservation)
        .putOptional("reset_observation", resetObservation);
    return out.take();
}

ProfileLocalMonitor ProfileLocalMonitor::fromJson(const Json& value) {
    ObjectReader in(value);
    ProfileLocalMonitor m;
    m.deviceID = in.required<std::string>("device_id");
    // A local monitor needs both its device and its status; the two observations may be absent
    // independently of each other.
    m.status = in.required<ProfileOwnerReadout::Monitor>("status");
    m.usageObservation = in.optional<ProfileUsageObservation>("usage_observation");
    m.resetObservation = in.optional<ProfileResetObservation>("reset_observation");
    return m;
}

OrderedJson ProfileLocalMonitor::toJson() const {
    ObjectWriter out;
    out.put("device_id", deviceID)
        .put("status", status)
        .putOptional("usage_observation", usageObservation)
        .putOptional("reset_observation", resetObservation);
    return out.take();
}

}  // namespace quorlex
