/*
 * Converts schedules, their runs and the archived format between records and JSON, and supplies
 * the clock and the display words that go with them. Decoding parses the whole text first, then
 * builds records from the inside out; a DecodeError from any nested field travels up to
 * decodeArray, which turns it into the one ScheduleFileError callers see. Encoding runs the other
 * way through the toJson methods, whose keys must match those read by fromJson.
 */
#include "schedules/WorkRecords.hpp"

#include <chrono>
#include <cmath>

#include "schedules/WorkScheduleError.hpp"

namespace quorlex::schedules {

namespace {

// Parsing here, rather than storing the text, makes a malformed id fail the file under its own
// key.
Uuid readUuid(const ObjectReader& in, std::string_view key) {
    const auto parsed = Uuid::parse(in.required<std::string>(key));
    if (!parsed) throw DecodeError("expected a UUID", std::string(key));
    return *parsed;
}

WorkCadence readCadence(const ObjectReader& in) {
    const auto seconds = in.required<std::int64_t>("cadence");
    // Compares with the enumerators instead of casting, since a cast would accept any number: 7200
    // throws, 86400 gives daily.
    for (WorkCadence c : allCadences)
        if (static_cast<std::int64_t>(c) == seconds) return c;
    throw DecodeError("expected 3600, 86400 or 604800", "cadence");
}

WorkDelivery readOutcome(const ObjectReader& in) {
    const auto word = in.required<std::string>("outcome");
    // The words come from the EnumTraits table in the header, so a new outcome needs an entry
    // there before it can be read.
    if (auto known = fromRawValue<WorkDelivery>(word)) return *known;
    throw DecodeError("expected pending, delivered, unavailable or unconfirmed", "outcome");
}

WorkDate readDate(const ObjectReader& in, std::string_view key) {
    const double value = in.required<double>(key);
    // An infinite or NaN date would break the ordering and slot arithmetic that rely on due and
    // next.
    if (!std::isfinite(value)) throw DecodeError("expected a finite date", std::string(key));
    return value;
}

// Whole seconds are written as integers, so 2001-01-01 00:01:00 UTC is 60.
OrderedJson dateJson(WorkDate date) {
    // 60.0 is written as 60 and 60.5 as 60.5. The bound lies just below 2^53, so the cast to an
    // integer is exact, and it also keeps infinity, whose fractional part is 0, out of the cast.
    double whole = 0;
    if (std::modf(date, &whole) == 0.0 && std::fabs(whole) < 9.0e15)
        return OrderedJson(static_cast<std::int64_t>(whole));
    return OrderedJson(date);
}

template <class Record>
std::vector<Record> decodeArray(std::string_view bytes) {
    // The last argument turns parse exceptions off, so bad text comes back as a discarded value.
    // Empty input counts as bad text too; an empty list has to be written as [].
    const Json parsed = Json::parse(bytes, nullptr, false);
    if (parsed.is_discarded())
        throw ScheduleFileError("The schedules file is not valid JSON.");
    try {
        // One bad record fails the whole array. Returning the good ones would let the next write
        // drop the rest for good.
        return decodeValue<std::vector<Record>>(parsed);
    } catch (const DecodeError& error) {
        throw ScheduleFileError("The schedules file is damaged (" + std::string(error.what()) +
                                ").");
    }
}

}  // namespace

WorkDate workDateFromUnix(double unixSeconds) {
    // Unix time 978307260 gives 60; times before 2001 come out negative.
    return unixSeconds - static_cast<double>(referenceDateUnixSeconds);
}

WorkDate currentWorkDate() {
    using namespace std::chrono;
    // A duration of double keeps the fraction of a second that a cast to whole seconds would lose.
    const auto since = duration<double>(system_clock::now().time_since_epoch());
    return workDateFromUnix(since.count());
}

std::string_view cadenceText(WorkCadence cadence) {
    switch (cadence) {
        case WorkCadence::hourly: return "Every hour";
        case WorkCadence::daily: return "Every 24 hours";
        case WorkCadence::weekly: return "Every 7 days";
    }
    // Reached only by a value outside the enumerators. With no default case, compilers can warn
    // when a new cadence is not handled above.
    return {};
}

std::string_view deliveryText(WorkDelivery delivery) {
    switch (delivery) {
        case WorkDelivery::pending: return "Checking delivery";
        case WorkDelivery::delivered: return "Delivered to agent";
        case WorkDelivery::unavailable: return "Agent could not accept the prompt";
        case WorkDelivery::unconfirmed: return "Delivery could not be confirmed";
    }
    return {};
}

WorkDestination WorkDestination::fromJson(const Json& value) {
    ObjectReader in(value);
    WorkDestination d;
    d.socket = in.required<std::string>("socket");
    d.ownerHostID = in.required<std::string>("ownerHostID");
    d.target = in.required<NativeFleetTarget>("target");
    d.deviceLabel = in.required<std::string>("deviceLabel");
    d.sessionTitle = in.required<std::string>("sessionTitle");
    return d;
}

OrderedJson WorkDestination::toJson() const {
    ObjectWriter out;
    // The put order is the key order in the file, so keeping it steady keeps unchanged records
    // byte for byte the same.
    out.put("socket", socket).put("ownerHostID", ownerHostID).put("target", target)
        .put("deviceLabel", deviceLabel).put("sessionTitle", sessionTitle);
    return out.take();
}

WorkOccurrence WorkOccurrence::fromJson(const Json& value) {
    ObjectReader in(value);
    WorkOccurrence o;
    o.id = in.required<std::string>("id");
    o.due = readDate(in, "due");
    o.destination = in.required<WorkDestination>("destination");
    o.revision = readUuid(in, "revision");
    o.prompt = in.required<std::string>("prompt");
    o.outcome = readOutcome(in);
    return o;
}

OrderedJson WorkOccurrence::toJson() const {
    ObjectWriter out;
    // The date goes through putJson because dateJson has already chosen between integer and
    // fraction.
    out.put("id", id).putJson("due", dateJson(due)).put("destination", destination)
        .put("revision", revision.text()).put("prompt", prompt).put("outcome", outcome);
    return out.take();
}

WorkSchedule WorkSchedule::fromJson(const Json& value) {
    ObjectReader in(value);
    WorkSchedule s;
    s.id = readUuid(in, "id");
    s.revision = readUuid(in, "revision");
    s.name = in.required<std::string>("name");
    s.work = in.required<std::string>("work");
    s.destination = in.required<WorkDestination>("destination");
    s.cadence = readCadence(in);
    s.next = readDate(in, "next");
    s.enabled = in.required<bool>("enabled");
    // The only key of a schedule that may be absent; the others throw when missing.
    s.status = in.optional<std::string>("status");
    s.history = in.required<std::vector<WorkOccurrence>>("history");
    return s;
}

OrderedJson WorkSchedule::toJson() const {
    ObjectWriter out;
    out.put("id", id.text()).put("revision", revision.text()).put("name", name)
        .put("work", work).put("destination", destination)
        .put("cadence", static_cast<std::int64_t>(cadence)).putJson("next", dateJson(next))
        .put("enabled", enabled).putOptional("status", status).put("history", history);
    return out.take();
}

const WorkOccurrence* WorkSchedule::pendingOccurrence() const {
    // Returns the first pending run in stored order. The pointer refers into history, so it dies
    // with the schedule or with any change that reallocates the vector.
    for (const auto& o : history)
        if (o.outcome == WorkDelivery::pending) return &o;
    return nullptr;
}

LegacyWorkSchedule::Run LegacyWorkSchedule::Run::fromJson(const Json& value) {
    ObjectReader in(value);
    // Braced values are evaluated left to right and fill the fields in declaration order. The
    // outcome stays plain text, so an unknown word does not fail the archive.
    return {in.required<std::string>("id"), in.required<std::string>("outcome"),
            readDate(in, "due")};
}

OrderedJson LegacyWorkSchedule::Run::toJson() const {
    ObjectWriter out;
    out.put("id", id).put("outcome", outcome).putJson("due", dateJson(due));
    return out.take();
}

LegacyWorkSchedule LegacyWorkSchedule::fromJson(const Json& value) {
    ObjectReader in(value);
    LegacyWorkSchedule s;
    // The archived format has no revision, destination or status, so it cannot be decoded as a
    // WorkSchedule.
    s.id = readUuid(in, "id");
    s.name = in.required<std::string>("name");
    s.work = in.required<std::string>("work");
    s.cadence = readCadence(in);
    s.next = readDate(in, "next");
    s.enabled = in.required<bool>("enabled");
    s.history = in.required<std::vector<Run>>("history");
    return s;
}

OrderedJson LegacyWorkSchedule::toJson() const {
    ObjectWriter out;
    out.put("id", id.text()).put("name", name).put("work", work)
        .put("cadence", static_cast<std::int64_t>(cadence)).putJson("next", dateJson(next))
        .put("enabled", enabled).put("history", history);
    return out.take();
}

std::vector<WorkSchedule> decodeSchedules(std::string_view bytes) {
    return decodeArray<WorkSchedule>(bytes);
}

std::vector<LegacyWorkSchedule> decodeLegacySchedules(std::string_view bytes) {
    return decodeArray<LegacyWorkSchedule>(bytes);
}

std::string encodeSchedules(const std::vector<WorkSchedule>& schedules) {
    // Starting from an explicit array makes an empty list encode as [], which decodes again; a
    // default value would encode as null.
    OrderedJson array = OrderedJson::array();
    for (const auto& s : schedules) array.push_back(s.toJson());
    return array.dump();
}

}  // namespace quorlex::schedules
