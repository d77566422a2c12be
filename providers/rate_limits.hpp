// Rate-limit readers: Claude Code's status-line document and the Codex app server's
// rate-limit reply, both turned into five-hour and seven-day usage windows.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "providers/account_records.hpp"
#include "providers/private_files.hpp"

namespace quor_providers {

struct StatusLineLimits {
    std::optional<RateWindow> window_5h;
    std::optional<RateWindow> window_7d;
    std::optional<std::string> model;
};

struct CodexRateLimits {
    std::optional<RateWindow> window_5h;
    std::optional<RateWindow> window_7d;
    std::optional<std::string> account_id;
    std::uint32_t available_reset_count = 0;
    bool earned_reset_available = false;
};

// One window object; no window when `value` is no object or has no numeric used share.
std::optional<RateWindow> read_rate_window(const nlohmann::json& value);

// Throw ProviderError "invalid statusLine JSON: ..." / "invalid Codex JSON: ..." for text
// that is not JSON; every shape problem inside valid JSON only drops the affected value.
StatusLineLimits parse_claude_statusline_json(std::string_view text);
CodexRateLimits parse_codex_rate_limits_json(std::string_view text);

}  // namespace quor_providers
