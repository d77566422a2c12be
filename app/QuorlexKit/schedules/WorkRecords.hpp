// The records of recurring work and the JSON form of the schedules files: a schedule with its
// destination, cadence and occurrences, and the earlier format kept only as an archive.
// Dates are seconds since 2001-01-01 00:00:00 UTC. Reading is strict: a record that lacks a
// required key, or holds a value of another type or an unknown cadence or outcome, fails the
// whole file; keys a record does not define are ignored and never written back.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/FleetRecords.hpp"
#include "model/JsonFields.hpp"
#include "model/Uuid.hpp"

namespace quorlex::schedules {

// Seconds since 2001-01-01 00:00:00 UTC, with a fraction when the time has one.
using WorkDate = double;
// The Unix time of 2001-01-01 00:00:00 UTC.
inline constexpr std::int64_t referenceDateUnixSeconds = 978307200;
WorkDate workDateFromUnix(double unixSeconds);
WorkDate currentWorkDate();

// The raw value is the interval in seconds: a fixed step, never a calendar one.
enum class WorkCadence : std::int64_t { hourly = 3600, daily = 86400, weekly = 604800 };
inline constexpr WorkCadence allCadences[] = {WorkCadence::hourly, WorkCadence::daily,
                                              WorkCadence::weekly};
inline double interval(WorkCadence cadence) { return static_cast<double>(cadence); }
std::string_view cadenceText(WorkCadence cadence);

enum class WorkDelivery { pending, delivered, unavailable, unconfirmed };
std::string_view deliveryText(WorkDelivery delivery);

struct WorkDestination {
    std::string socket;
    std::string ownerHostID;
    NativeFleetTarget target;
    std::string deviceLabel;
    std::string sessionTitle;

    static WorkDestination fromJson(const Json& value);
    OrderedJson toJson() const;
    bool operator==(const WorkDestination&) const = default;
};

// One claimed run. Its id is the message identity under which it is sent, compared as text.
struct WorkOccurrence {
    std::string id;
    WorkDate due = 0;
    WorkDestination destination;
    Uuid revision;
    std::string prompt;
    WorkDelivery outcome = WorkDelivery::pending;

    static WorkOccurrence fromJson(const Json& value);
    OrderedJson toJson() const;
    bool operator==(const WorkOccurrence&) const = default;
};

struct WorkSchedule {
    Uuid id;
    Uuid revision;
    std::string name;
    std::string work;
    WorkDestination destination;
    WorkCadence cadence = WorkCadence::daily;
    WorkDate next = 0;
    bool enabled = true;
    std::optional<std::string> status;
    // Newest first, at most twelve.
    std::vector<WorkOccurrence> history;

    static WorkSchedule fromJson(const Json& value);
    OrderedJson toJson() const;
    bool operator==(const WorkSchedule&) const = default;

    const WorkOccurrence* pendingOccurrence() const;
};

struct LegacyWorkSchedule {
    struct Run {
        std::string id;
        std::string outcome;  // free text in the earlier format
        WorkDate due = 0;

        static Run fromJson(const Json& value);
        OrderedJson toJson() const;
        bool operator==(const Run&) const = default;
    };

    Uuid id;
    std::string name;
    std::string work;
    WorkCadence cadence = WorkCadence::daily;
    WorkDate next = 0;
    bool enabled = true;
    std::vector<Run> history;

    static LegacyWorkSchedule fromJson(const Json& value);
    OrderedJson toJson() const;
    bool operator==(const LegacyWorkSchedule&) const = default;
};

// The schedules file as bytes, and back. Decoding throws ScheduleFileError naming the key.
std::vector<WorkSchedule> decodeSchedules(std::string_view bytes);
std::vector<LegacyWorkSchedule> decodeLegacySchedules(std::string_view bytes);
std::string encodeSchedules(const std::vector<WorkSchedule>& schedules);

}  // namespace quorlex::schedules

namespace quorlex {
template <>
struct EnumTraits<schedules::WorkDelivery> {
    static constexpr std::array<std::pair<schedules::WorkDelivery, std::string_view>, 4> cases{{
        {schedules::WorkDelivery::pending, "pending"},
        {schedules::WorkDelivery::delivered, "delivered"},
        {schedules::WorkDelivery::unavailable, "unavailable"},
        {schedules::WorkDelivery::unconfirmed, "unconfirmed"},
    }};
};
}  // namespace quorlex
