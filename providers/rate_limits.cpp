// Rate-limit readers for the Claude status line and the Codex app server.
#include "providers/rate_limits.hpp"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <limits>

#include "protocol/strict_json.hpp"
#include "protocol/text.hpp"
#include "providers/private_files.hpp"

namespace quor_providers {

namespace {

// Turns two different JSON replies into the same pair of usage windows, five-hour and seven-day.
// Each parser reads its text strictly first, so bad JSON throws, and then picks members leniently,
// so a missing or misshapen value leaves its field at the default. Both hand their window objects
// to read_rate_window, which accepts several spellings of a key and brings percent and reset time
// to one form. The status line names its windows by key, while the Codex reply is sorted by the
// length each window states. No state is kept between calls.
constexpr std::uint64_t kMillisecondsThreshold = 100'000'000'000;

// The first of `keys` present in the object (null counts as present), or nullptr.
const nlohmann::json* first_present(const nlohmann::json& object,
                                    std::initializer_list<const char*> keys) {
    if (!object.is_object()) return nullptr;
    // Key order is precedence: an earlier spelling that holds null hides a later one with a value,
    // so a null five_hour beside a filled window_5h gives no window.
    for (const char* key : keys) {
        const auto it = object.find(key);
        if (it != object.end()) return &*it;
    }
    return nullptr;
}

// Text must be digits after trimming and one optional plus sign: " +42 " gives 42, while "-1" and
// "1.5" give nothing. A floating-point number is cut, 1.9 to 1. Integer 0 is accepted, floating
// 0.0 is not.
std::optional<std::uint64_t> whole_number(const nlohmann::json& value) {
    if (value.is_string()) {
        std::string_view s =
            quor_protocol::trim_unicode_whitespace(value.get_ref<const std::string&>());
        if (!s.empty() && s.front() == '+') s.remove_prefix(1);
        if (s.empty()) return std::nullopt;
        std::uint64_t n = 0;
        for (char c : s) {
            if (c < '0' || c > '9') return std::nullopt;
            const auto d = static_cast<std::uint64_t>(c - '0');
            // Tested before multiplying, because unsigned arithmetic would wrap silently. For d =
            // 6 the bound is 1844674407370955160, so 18446744073709551616 is refused, while the
            // same digits ending in 5 still fit.
            if (n > (std::numeric_limits<std::uint64_t>::max() - d) / 10) return std::nullopt;
            n = n * 10 + d;
        }
        return n;
    }
    if (value.is_number_unsigned()) return value.get<std::uint64_t>();
    if (value.is_number_integer()) {
        const auto n = value.get<std::int64_t>();
        if (n < 0) return std::nullopt;
        return static_cast<std::uint64_t>(n);
    }
    if (value.is_number_float()) {
        const double d = value.get<double>();
        if (!std::isfinite(d) || d <= 0) return std::nullopt;
        // As a double this literal rounds to 2^64, and casting a value that large to a 64-bit
        // integer is undefined, so it is capped first.
        if (d >= 18446744073709551615.0) return std::numeric_limits<std::uint64_t>::max();
        return static_cast<std::uint64_t>(d);
    }
    return std::nullopt;
}

nlohmann::json parse_trimmed(std::string_view text, const char* prefix) {
    try {
        return parse_strict_json(quor_protocol::trim_unicode_whitespace(text));
    } catch (const quor_protocol::StrictJsonError& e) {
        throw ProviderError(std::string(prefix) + e.what());
    }
}

bool has_key(const nlohmann::json& object, const char* key) {
    return object.is_object() && object.contains(key);
}

const nlohmann::json* window_length(const nlohmann::json& window) {
    return first_present(window, {"windowDurationMins", "window_minutes", "window_duration_mins"});
}

// A length written as a string or a floating-point number matches nothing, since json_timestamp
// yields a value for JSON integers only.
bool length_is(const nlohmann::json* length, std::uint64_t minutes) {
    return length != nullptr && json_timestamp(*length) == minutes;
}

}  // namespace

std::optional<RateWindow> read_rate_window(const nlohmann::json& value) {
    if (!value.is_object()) return std::nullopt;
    const nlohmann::json* used =
        first_present(value, {"used_percentage", "used_percent", "usedPercent"});
    if (used == nullptr || !used->is_number()) return std::nullopt;
    RateWindow window;
    window.used_percent = std::clamp(used->get<double>(), 0.0, 100.0);
    if (const nlohmann::json* reset = first_present(value, {"resets_at", "reset_at", "resetsAt"})) {
        if (auto n = whole_number(*reset)) {
            // Larger values are taken as milliseconds: 1760000000000 becomes 1760000000, while
            // 1760000000 is kept as it is. An unreadable reset time leaves reset_at unset but
            // keeps the window.
            window.reset_at = *n > kMillisecondsThreshold ? *n / 1000 : *n;
        }
    }
    return window;
}

StatusLineLimits parse_claude_statusline_json(std::string_view text) {
    const nlohmann::json doc = parse_trimmed(text, "invalid statusLine JSON: ");
    StatusLineLimits out;
    const nlohmann::json& limits = json_member(doc, "rate_limits");
    if (const auto* w = first_present(limits, {"five_hour", "window_5h"}))
        out.window_5h = read_rate_window(*w);
    if (const auto* w = first_present(limits, {"seven_day", "window_7d"}))
        out.window_7d = read_rate_window(*w);
    if (has_key(doc, "model")) {
        const nlohmann::json& model = doc["model"];
        if (model.is_string()) {
            out.model = model.get<std::string>();
        } else if (const nlohmann::json& id = json_member(model, "id"); id.is_string()) {
            out.model = id.get<std::string>();
        }
    }
    return out;
}

CodexRateLimits parse_codex_rate_limits_json(std::string_view text) {
    const nlohmann::json doc = parse_trimmed(text, "invalid Codex JSON: ");
    CodexRateLimits out;
    // The reply may come with or without its result envelope. A result that is null still counts
    // as the envelope and leaves the output at its defaults.
    const nlohmann::json& body = has_key(doc, "result") ? doc["result"] : doc;
    if (const nlohmann::json& id = json_member(body, "accountId"); id.is_string()) {
        out.account_id = id.get<std::string>();
    }
    const nlohmann::json& by_id = json_member(body, "rateLimitsByLimitId");
    // A codex entry wins by being present, even when null; rateLimits is consulted only when that
    // entry is absent.
    const nlohmann::json& limits = (has_key(body, "rateLimitsByLimitId") && has_key(by_id, "codex"))
                                       ? by_id["codex"]
                                       : json_member(body, "rateLimits");
    if (auto primary = read_rate_window(json_member(limits, "primary"))) {
        // The primary window counts as five-hour unless it states 10080 minutes (7 * 24 * 60), so
        // one without a length lands in window_5h.
        if (length_is(window_length(json_member(limits, "primary")), 10'080)) {
            out.window_7d = primary;
        } else {
            out.window_5h = primary;
        }
    }
    if (auto secondary = read_rate_window(json_member(limits, "secondary"))) {
        auto& target = length_is(window_length(json_member(limits, "secondary")), 300)
                           ? out.window_5h
                           : out.window_7d;
        // Both windows can claim one slot, and then the higher share wins, with a tie going to the
        // secondary. A primary of 10080 minutes at 40 percent and a secondary without a length at
        // 55 percent leave 55 in window_7d.
        if (!target || secondary->used_percent >= target->used_percent) target = secondary;
    }
    const nlohmann::json& count =
        json_member(json_member(body, "rateLimitResetCredits"), "availableCount");
    if (const auto n = json_timestamp(count))
        out.available_reset_count = static_cast<std::uint32_t>(*n);
    out.earned_reset_available = out.available_reset_count != 0;
    return out;
}

}  // namespace quor_providers
