// Strict readers and writers of the provider account records.
#include "providers/account_records.hpp"

#include "protocol/member_reader.hpp"

namespace quor_providers {

using quor_protocol::JsonReader;
using quor_protocol::strict;
using quor_protocol::strict_record;

namespace {

constexpr auto R = quor_protocol::Presence::required;
// Absent allowed, but present in the array form.
constexpr auto O = quor_protocol::Presence::optional;
// Absent allowed in both forms.
constexpr auto D = quor_protocol::Presence::defaulted;

constexpr auto kRateWindow =
    strict_record<RateWindow>("RateWindow", strict<&RateWindow::used_percent>("used_percent", R),
                              strict<&RateWindow::reset_at>("reset_at", D));

constexpr auto kNativeLoginCheck = strict_record<NativeLoginCheck>(
    "NativeLoginCheck", strict<&NativeLoginCheck::directory>("directory", R),
    strict<&NativeLoginCheck::checked_at_ms>("checked_at_ms", R),
    strict<&NativeLoginCheck::signed_in>("signed_in", R));

using Usage = UsageObservation;
constexpr auto kUsageObservation =
    strict_record<Usage>("UsageObservation", strict<&Usage::source>("source", R),
                         strict<&Usage::observed_at>("observed_at", R),
                         strict<&Usage::window_5h, kRateWindow>("window_5h", D),
                         strict<&Usage::window_7d, kRateWindow>("window_7d", D),
                         strict<&Usage::reset_credits>("reset_credits", D));

using Monitor = ProfileMonitorStatus;
constexpr auto kProfileMonitorStatus = strict_record<Monitor>(
    "ProfileMonitorStatus", strict<&Monitor::source>("source", R),
    strict<&Monitor::last_attempt_at>("last_attempt_at", D), strict<&Monitor::reason>("reason", D));

using Resets = ResetObservation;
constexpr auto kResetObservation =
    strict_record<Resets>("ResetObservation", strict<&Resets::source>("source", R),
                          strict<&Resets::observed_at>("observed_at", R),
                          strict<&Resets::available_count>("available_count", R));

using Readings = BrowserReadings;
constexpr auto kBrowserReadings = strict_record<Readings>(
    "BrowserReadings", strict<&Readings::monitor, kProfileMonitorStatus>("monitor", R),
    strict<&Readings::usage, kUsageObservation>("usage", O),
    strict<&Readings::resets, kResetObservation>("resets", O));

constexpr auto kStoredMonitor =
    strict_record<StoredMonitor>("StoredMonitor", strict<&StoredMonitor::owner>("owner", R),
                                 strict<&StoredMonitor::device>("device", R),
                                 strict<&StoredMonitor::account_key>("account_key", O),
                                 strict<&StoredMonitor::reading, kBrowserReadings>("reading", R));

constexpr auto kWorkUsage =
    strict_record<WorkUsage>("WorkUsage", strict<&WorkUsage::account_key>("account_key", R),
                             strict<&WorkUsage::observation, kUsageObservation>("observation", R));

using Capacity = CapacityReading;
constexpr auto kCapacityReading = strict_record<Capacity>(
    "CapacityReading", strict<&Capacity::personal_binding>("personal_binding", D),
    strict<&Capacity::available_reset_count>("available_reset_count", D),
    strict<&Capacity::observed_at>("observed_at", R),
    strict<&Capacity::ordinary_usage_allowed>("ordinary_usage_allowed", O),
    strict<&Capacity::window_5h, kRateWindow>("window_5h", O),
    strict<&Capacity::window_7d, kRateWindow>("window_7d", O));

using Entry = StoredProfileEntry;
constexpr auto kStoredProfileEntry = strict_record<Entry>(
    "StoredProfileEntry", strict<&Entry::local_monitor, kStoredMonitor>("local_monitor", D),
    strict<&Entry::id>("id", R), strict<&Entry::provider>("provider", R),
    strict<&Entry::label>("label", R), strict<&Entry::email>("email", D),
    strict<&Entry::personal_dir>("personal_dir", R), strict<&Entry::work_dir>("work_dir", R),
    strict<&Entry::chrome_profile_dir>("chrome_profile_dir", R),
    strict<&Entry::preserved_in_place>("preserved_in_place", D),
    strict<&Entry::signed_in>("signed_in", D),
    strict<&Entry::personal_login, kNativeLoginCheck>("personal_login", D),
    strict<&Entry::capacity_reading, kCapacityReading>("capacity_reading", D),
    strict<&Entry::work_usage, kWorkUsage>("work_usage", D),
    strict<&Entry::browser_readings, kBrowserReadings>("browser_readings", D),
    strict<&Entry::native_capacity_account>("native_capacity_account", D),
    strict<&Entry::windows_updated_at>("windows_updated_at", D),
    strict<&Entry::work_login, kNativeLoginCheck>("work_login", D),
    strict<&Entry::qualified_models>("qualified_models", D),
    strict<&Entry::window_5h, kRateWindow>("window_5h", D),
    strict<&Entry::window_7d, kRateWindow>("window_7d", D),
    strict<&Entry::held_until>("held_until", D), strict<&Entry::hold_reason>("hold_reason", D),
    strict<&Entry::earned_reset_available>("earned_reset_available", D));

}  // namespace

void read_record(JsonReader& in, StoredProfileEntry& out) {
    quor_protocol::read_strict_record(in, kStoredProfileEntry, out);
}

StoredProfileEntry parse_stored_profile_entry(std::string_view text) {
    JsonReader in(text);
    StoredProfileEntry entry;
    read_record(in, entry);
    in.finish();
    return entry;
}

// ---- writers ---------------------------------------------------------------------------

nlohmann::json to_json(const RateWindow& value) {
    nlohmann::json out = {{"used_percent", value.used_percent}, {"reset_at", nullptr}};
    if (value.reset_at) out["reset_at"] = *value.reset_at;
    return out;
}

nlohmann::json to_json(const NativeLoginCheck& value) {
    return {{"directory", value.directory},
            {"checked_at_ms", value.checked_at_ms},
            {"signed_in", value.signed_in}};
}

namespace {

nlohmann::json window_or_null(const std::optional<RateWindow>& w) {
    return w ? to_json(*w) : nlohmann::json();
}

nlohmann::json usage_json(const UsageObservation& u) {
    nlohmann::json out = {{"source", u.source}, {"observed_at", u.observed_at}};
    if (u.window_5h) out["window_5h"] = to_json(*u.window_5h);
    if (u.window_7d) out["window_7d"] = to_json(*u.window_7d);
    if (u.reset_credits) out["reset_credits"] = *u.reset_credits;
    return out;
}

nlohmann::json readings_json(const BrowserReadings& b) {
    nlohmann::json monitor = {{"source", b.monitor.source}};
    if (b.monitor.last_attempt_at) monitor["last_attempt_at"] = *b.monitor.last_attempt_at;
    if (b.monitor.reason) monitor["reason"] = *b.monitor.reason;
    nlohmann::json out = {{"monitor", monitor}};
    if (b.usage) out["usage"] = usage_json(*b.usage);
    if (b.resets) {
        out["resets"] = {{"source", b.resets->source},
                         {"observed_at", b.resets->observed_at},
                         {"available_count", b.resets->available_count}};
    }
    return out;
}

}  // namespace

nlohmann::json to_json(const StoredProfileEntry& e) {
    nlohmann::json out = {
        {"id", e.id},
        {"provider", e.provider},
        {"label", e.label},
        {"personal_dir", e.personal_dir},
        {"work_dir", e.work_dir},
        {"chrome_profile_dir", e.chrome_profile_dir},
        {"preserved_in_place", e.preserved_in_place},
        {"signed_in", e.signed_in},
        {"qualified_models", e.qualified_models},
        {"earned_reset_available", e.earned_reset_available},
    };
    if (e.local_monitor) {
        nlohmann::json m = {{"owner", e.local_monitor->owner},
                            {"device", e.local_monitor->device},
                            {"reading", readings_json(e.local_monitor->reading)}};
        if (e.local_monitor->account_key) m["account_key"] = *e.local_monitor->account_key;
        out["local_monitor"] = m;
    }
    if (e.email) out["email"] = *e.email;
    if (e.personal_login) out["personal_login"] = to_json(*e.personal_login);
    if (e.capacity_reading) {
        const auto& c = *e.capacity_reading;
        nlohmann::json cr = {{"observed_at", c.observed_at}};
        if (c.personal_binding) cr["personal_binding"] = *c.personal_binding;
        if (c.available_reset_count) cr["available_reset_count"] = *c.available_reset_count;
        if (c.ordinary_usage_allowed) cr["ordinary_usage_allowed"] = *c.ordinary_usage_allowed;
        if (c.window_5h) cr["window_5h"] = window_or_null(c.window_5h);
        if (c.window_7d) cr["window_7d"] = window_or_null(c.window_7d);
        out["capacity_reading"] = cr;
    }
    if (e.work_usage) {
        out["work_usage"] = {{"account_key", e.work_usage->account_key},
                             {"observation", usage_json(e.work_usage->observation)}};
    }
    if (e.browser_readings) out["browser_readings"] = readings_json(*e.browser_readings);
    if (e.native_capacity_account) out["native_capacity_account"] = *e.native_capacity_account;
    if (e.windows_updated_at) out["windows_updated_at"] = *e.windows_updated_at;
    if (e.work_login) out["work_login"] = to_json(*e.work_login);
    if (e.window_5h) out["window_5h"] = to_json(*e.window_5h);
    if (e.window_7d) out["window_7d"] = to_json(*e.window_7d);
    if (e.held_until) out["held_until"] = *e.held_until;
    if (e.hold_reason) out["hold_reason"] = *e.hold_reason;
    return out;
}

}  // namespace quor_providers
