// Fuzzes the readers of outside bytes in this library: the strict reader's tree and typed
// record paths, the two rate-limit readers and the reader of reset times on screens.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/strict_json.hpp"
#include "providers/account_records.hpp"
#include "providers/rate_limits.hpp"
#include "providers/reset_times.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    try {
        quor_protocol::parse_json_tree(text);
    } catch (const quor_protocol::StrictJsonError&) {
    }
    try {
        quor_providers::parse_stored_profile_entry(text);
    } catch (const quor_protocol::StrictJsonError&) {
    }
    try {
        quor_providers::parse_claude_statusline_json(text);
    } catch (const quor_providers::ProviderError&) {
    }
    try {
        quor_providers::parse_codex_rate_limits_json(text);
    } catch (const quor_providers::ProviderError&) {
    }
    std::vector<std::string> lines;
    for (std::size_t from = 0; from <= text.size();) {
        const std::size_t end = std::min(text.find('\n', from), text.size());
        lines.emplace_back(text.substr(from, end - from));
        from = end + 1;
    }
    quor_providers::read_screen_reset(lines, {1770000000, "UTC"});
    return 0;
}
