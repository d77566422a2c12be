// What a screen line reads as, kept for the next look at the screen. Each look reads the same
// window of lines again, with one line new when a line scrolled in, and the readers of a line
// look for dozens of phrases: a line is read once, and then recalled.
#pragma once

#include <cstdint>
#include <string_view>

#include "protocol/enums.hpp"

namespace quor_vt {

// `option` and `boxed_option` read the same for every provider.
enum class LineVerdict : std::uint8_t { chrome, tail, option, boxed_option };

namespace detail {

// The bits of one line: which verdicts are known, and their values. Valid until the next call
// on this thread.
struct VerdictBits {
    std::uint16_t known = 0;
    std::uint16_t value = 0;
};
VerdictBits& verdict_bits(std::string_view line);

constexpr unsigned kProviders = quor_protocol::WireNames<quor_protocol::SessionKind>::names.size();
static_assert((static_cast<unsigned>(LineVerdict::boxed_option) + 1) * kProviders <= 16,
              "a bit for each verdict of each provider");

constexpr std::uint16_t verdict_bit(LineVerdict verdict, quor_protocol::SessionKind provider) {
    return static_cast<std::uint16_t>(
        1u << (static_cast<unsigned>(verdict) * kProviders + static_cast<unsigned>(provider)));
}

}  // namespace detail

// `read()` for a line never read with this verdict and provider on this thread, else what it
// gave then. `read` must depend on nothing but the line and the provider.
template <class Read>
bool remembered_verdict(LineVerdict verdict, quor_protocol::SessionKind provider,
                        std::string_view line, Read read) {
    const std::uint16_t bit = detail::verdict_bit(verdict, provider);
    if (const auto& bits = detail::verdict_bits(line); bits.known & bit) return bits.value & bit;
    const bool value = read();
    // Looked up again: the read may have recalled other lines meanwhile.
    auto& bits = detail::verdict_bits(line);
    bits.known |= bit;
    if (value) bits.value |= bit;
    return value;
}

}  // namespace quor_vt
