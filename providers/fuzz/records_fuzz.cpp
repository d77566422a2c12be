// Fuzzes the readers of outside bytes in this library: the strict reader's tree and typed
// record paths, and the two rate-limit readers.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "protocol/strict_json.hpp"
#include "providers/account_records.hpp"
#include "providers/rate_limits.hpp"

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
    return 0;
}
