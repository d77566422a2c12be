// Provider account records: the stored profile entry the holder receives in its launch
// spec, the records nested in it and the usage window. Read strictly (missing, duplicate
// and mistyped keys are refused with the strict reader's messages); unknown keys are
// ignored. to_json writes them back with absent optionals left out.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "protocol/strict_json.hpp"

namespace quor_providers {

struct RateWindow {
    double used_percent = 0;
    std::optional<std::uint64_t> reset_at;  // seconds since the Unix epoch
    bool operator==(const RateWindow&) const = default;
};

struct NativeLoginCheck {
    std::string directory;
    std::uint64_t checked_at_ms = 0;
    bool signed_in = false;
    bool operator==(const NativeLoginCheck&) const = default;
};

struct UsageObservation {
    std::string source;
    std::uint64_t observed_at = 0;
    std::optional<RateWindow> window_5h;
    std::optional<RateWindow> window_7d;
    std::optional<std::uint32_t> reset_credits;
    bool operator==(const UsageObservation&) const = default;
};

struct ProfileMonitorStatus {
    std::string source;
    std::optional<std::uint64_t> last_attempt_at;
    std::optional<std::string> reason;
    bool operator==(const ProfileMonitorStatus&) const = default;
};

struct ResetObservation {
    std::string source;
    std::uint64_t observed_at = 0;
    std::uint32_t available_count = 0;
    bool operator==(const ResetObservation&) const = default;
};

struct BrowserReadings {
    ProfileMonitorStatus monitor;
    std::optional<UsageObservation> usage;
    std::optional<ResetObservation> resets;
    bool operator==(const BrowserReadings&) const = default;
};

struct StoredMonitor {
    std::string owner;
    std::string device;
    std::optional<std::string> account_key;
    BrowserReadings reading;
    bool operator==(const StoredMonitor&) const = default;
};

struct WorkUsage {
    std::string account_key;
    UsageObservation observation;
    bool operator==(const WorkUsage&) const = default;
};

struct CapacityReading {
    std::optional<std::string> personal_binding;
    std::optional<std::uint32_t> available_reset_count;
    std::uint64_t observed_at = 0;
    std::optional<bool> ordinary_usage_allowed;
    std::optional<RateWindow> window_5h;
    std::optional<RateWindow> window_7d;
    bool operator==(const CapacityReading&) const = default;
};

struct StoredProfileEntry {
    std::optional<StoredMonitor> local_monitor;
    std::string id;
    std::string provider;
    std::string label;
    std::optional<std::string> email;
    std::string personal_dir;
    std::string work_dir;
    std::string chrome_profile_dir;
    bool preserved_in_place = false;
    bool signed_in = false;
    std::optional<NativeLoginCheck> personal_login;
    std::optional<CapacityReading> capacity_reading;
    std::optional<WorkUsage> work_usage;
    std::optional<BrowserReadings> browser_readings;
    std::optional<std::string> native_capacity_account;
    std::optional<std::uint64_t> windows_updated_at;
    std::optional<NativeLoginCheck> work_login;
    std::vector<std::string> qualified_models;
    std::optional<RateWindow> window_5h;
    std::optional<RateWindow> window_7d;
    std::optional<std::uint64_t> held_until;
    std::optional<std::string> hold_reason;
    bool earned_reset_available = false;
    bool operator==(const StoredProfileEntry&) const = default;
};

// Reads one StoredProfileEntry (object or array form) at the reader's position inside a larger
// strict document (the holder's launch spec); throws StrictJsonError.
void read_record(quor_protocol::JsonReader& in, StoredProfileEntry& out);

// A whole text holding one StoredProfileEntry; throws StrictJsonError.
StoredProfileEntry parse_stored_profile_entry(std::string_view text);

nlohmann::json to_json(const RateWindow& value);
nlohmann::json to_json(const NativeLoginCheck& value);
nlohmann::json to_json(const StoredProfileEntry& value);

}  // namespace quor_providers
