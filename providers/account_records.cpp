// Strict readers and writers of the provider account records.
#include "providers/account_records.hpp"

namespace quor_providers {

using quor_protocol::FieldSpec;
using quor_protocol::JsonReader;
using quor_protocol::Presence;

namespace {

constexpr Presence R = Presence::required;
constexpr Presence O = Presence::optional;   // absent allowed, but present in the array form
constexpr Presence D = Presence::defaulted;  // absent allowed in both forms

template <class T>
void read_optional(JsonReader& in, std::optional<T>& out) {
    if (in.consume_null()) {
        out.reset();
        return;
    }
    T value{};
    if constexpr (std::is_same_v<T, std::string>) {
        value = in.read_string();
    } else if constexpr (std::is_same_v<T, std::uint64_t>) {
        value = in.read_u64();
    } else if constexpr (std::is_same_v<T, std::uint32_t>) {
        value = in.read_u32();
    } else if constexpr (std::is_same_v<T, bool>) {
        value = in.read_bool();
    } else {
        read_record(in, value);
    }
    out = std::move(value);
}

}  // namespace

void read_record(JsonReader& in, RateWindow& out) {
    static constexpr FieldSpec kFields[] = {{"used_percent", R}, {"reset_at", D}};
    out = {};
    in.read_struct("RateWindow", kFields, [&](std::size_t f, JsonReader& r) {
        if (f == 0)
            out.used_percent = r.read_f64();
        else
            read_optional(r, out.reset_at);
    });
}

void read_record(JsonReader& in, NativeLoginCheck& out) {
    static constexpr FieldSpec kFields[] = {
        {"directory", R}, {"checked_at_ms", R}, {"signed_in", R}};
    out = {};
    in.read_struct("NativeLoginCheck", kFields, [&](std::size_t f, JsonReader& r) {
        switch (f) {
            case 0:
                out.directory = r.read_string();
                break;
            case 1:
                out.checked_at_ms = r.read_u64();
                break;
            default:
                out.signed_in = r.read_bool();
                break;
        }
    });
}

void read_record(JsonReader& in, UsageObservation& out) {
    static constexpr FieldSpec kFields[] = {{"source", R},
                                            {"observed_at", R},
                                            {"window_5h", D},
                                            {"window_7d", D},
                                            {"reset_credits", D}};
    out = {};
    in.read_struct("UsageObservation", kFields, [&](std::size_t f, JsonReader& r) {
        switch (f) {
            case 0:
                out.source = r.read_string();
                break;
            case 1:
                out.observed_at = r.read_u64();
                break;
            case 2:
                read_optional(r, out.window_5h);
                break;
            case 3:
                read_optional(r, out.window_7d);
                break;
            default:
                read_optional(r, out.reset_credits);
                break;
        }
    });
}

void read_record(JsonReader& in, ProfileMonitorStatus& out) {
    static constexpr FieldSpec kFields[] = {{"source", R}, {"last_attempt_at", D}, {"reason", D}};
    out = {};
    in.read_struct("ProfileMonitorStatus", kFields, [&](std::size_t f, JsonReader& r) {
        switch (f) {
            case 0:
                out.source = r.read_string();
                break;
            case 1:
                read_optional(r, out.last_attempt_at);
                break;
            default:
                read_optional(r, out.reason);
                break;
        }
    });
}

void read_record(JsonReader& in, ResetObservation& out) {
    static constexpr FieldSpec kFields[] = {
        {"source", R}, {"observed_at", R}, {"available_count", R}};
    out = {};
    in.read_struct("ResetObservation", kFields, [&](std::size_t f, JsonReader& r) {
        switch (f) {
            case 0:
                out.source = r.read_string();
                break;
            case 1:
                out.observed_at = r.read_u64();
                break;
            default:
                out.available_count = r.read_u32();
                break;
        }
    });
}

void read_record(JsonReader& in, BrowserReadings& out) {
    static constexpr FieldSpec kFields[] = {{"monitor", R}, {"usage", O}, {"resets", O}};
    out = {};
    in.read_struct("BrowserReadings", kFields, [&](std::size_t f, JsonReader& r) {
        switch (f) {
            case 0:
                read_record(r, out.monitor);
                break;
            case 1:
                read_optional(r, out.usage);
                break;
            default:
                read_optional(r, out.resets);
                break;
        }
    });
}

void read_record(JsonReader& in, StoredMonitor& out) {
    static constexpr FieldSpec kFields[] = {
        {"owner", R}, {"device", R}, {"account_key", O}, {"reading", R}};
    out = {};
    in.read_struct("StoredMonitor", kFields, [&](std::size_t f, JsonReader& r) {
        switch (f) {
            case 0:
                out.owner = r.read_string();
                break;
            case 1:
                out.device = r.read_string();
                break;
            case 2:
                read_optional(r, out.account_key);
                break;
            default:
                read_record(r, out.reading);
                break;
        }
    });
}

void read_record(JsonReader& in, WorkUsage& out) {
    static constexpr FieldSpec kFields[] = {{"account_key", R}, {"observation", R}};
    out = {};
    in.read_struct("WorkUsage", kFields, [&](std::size_t f, JsonReader& r) {
        if (f == 0)
            out.account_key = r.read_string();
        else
            read_record(r, out.observation);
    });
}

void read_record(JsonReader& in, CapacityReading& out) {
    static constexpr FieldSpec kFields[] = {{"personal_binding", D}, {"available_reset_count", D},
                                            {"observed_at", R},      {"ordinary_usage_allowed", O},
                                            {"window_5h", O},        {"window_7d", O}};
    out = {};
    in.read_struct("CapacityReading", kFields, [&](std::size_t f, JsonReader& r) {
        switch (f) {
            case 0:
                read_optional(r, out.personal_binding);
                break;
            case 1:
                read_optional(r, out.available_reset_count);
                break;
            case 2:
                out.observed_at = r.read_u64();
                break;
            case 3:
                read_optional(r, out.ordinary_usage_allowed);
                break;
            case 4:
                read_optional(r, out.window_5h);
                break;
            default:
                read_optional(r, out.window_7d);
                break;
        }
    });
}

void read_record(JsonReader& in, StoredProfileEntry& out) {
    static constexpr FieldSpec kFields[] = {
        {"local_monitor", D},
        {"id", R},
        {"provider", R},
        {"label", R},
        {"email", D},
        {"personal_dir", R},
        {"work_dir", R},
        {"chrome_profile_dir", R},
        {"preserved_in_place", D},
        {"signed_in", D},
        {"personal_login", D},
        {"capacity_reading", D},
        {"work_usage", D},
        {"browser_readings", D},
        {"native_capacity_account", D},
        {"windows_updated_at", D},
        {"work_login", D},
        {"qualified_models", D},
        {"window_5h", D},
        {"window_7d", D},
        {"held_until", D},
        {"hold_reason", D},
        {"earned_reset_available", D},
    };
    out = {};
    in.read_struct("StoredProfileEntry", kFields, [&](std::size_t f, JsonReader& r) {
        switch (f) {
            case 0:
                read_optional(r, out.local_monitor);
                break;
            case 1:
                out.id = r.read_string();
                break;
            case 2:
                out.provider = r.read_string();
                break;
            case 3:
                out.label = r.read_string();
                break;
            case 4:
                read_optional(r, out.email);
                break;
            case 5:
                out.personal_dir = r.read_string();
                break;
            case 6:
                out.work_dir = r.read_string();
                break;
            case 7:
                out.chrome_profile_dir = r.read_string();
                break;
            case 8:
                out.preserved_in_place = r.read_bool();
                break;
            case 9:
                out.signed_in = r.read_bool();
                break;
            case 10:
                read_optional(r, out.personal_login);
                break;
            case 11:
                read_optional(r, out.capacity_reading);
                break;
            case 12:
                read_optional(r, out.work_usage);
                break;
            case 13:
                read_optional(r, out.browser_readings);
                break;
            case 14:
                read_optional(r, out.native_capacity_account);
                break;
            case 15:
                read_optional(r, out.windows_updated_at);
                break;
            case 16:
                read_optional(r, out.work_login);
                break;
            case 17:
                out.qualified_models.clear();
                r.read_seq("a sequence",
                           [&](JsonReader& e) { out.qualified_models.push_back(e.read_string()); });
                break;
            case 18:
                read_optional(r, out.window_5h);
                break;
            case 19:
                read_optional(r, out.window_7d);
                break;
            case 20:
                read_optional(r, out.held_until);
                break;
            case 21:
                read_optional(r, out.hold_reason);
                break;
            default:
                out.earned_reset_available = r.read_bool();
                break;
        }
    });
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
