// Byte rules of replaying a session's output tail into an emulator: which part of a new tail
// is still to be fed after the previous one (and whether the emulator must start clean), the
// longest overlap of two tails within a bounded window, the tail that never negotiated mouse
// reporting, and text stripped of control characters before it is drawn as plain lines.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace quorlex::term {

// Overlaps shorter than this are not searched for by the bounded search.
inline constexpr std::size_t kMinTailOverlap = 32;

// The longest k within the window such that the last k bytes of `previous` equal the first k
// bytes of `next`; none below 32 bytes or when nothing in the window matches.
std::optional<std::size_t> longestTailOverlap(std::string_view previous, std::string_view next);

class TerminalReplay {
  public:
    struct Step {
        bool reset = false;
        std::string_view feed;  // a view into the tail passed to advance
        bool operator==(const Step&) const = default;
    };

    // What of `tail` to feed after the bytes last given; remembers `tail`.
    Step advance(std::string_view tail);
    void clear() { previous_.clear(); }
    const std::string& previous() const { return previous_; }

  private:
    std::string previous_;
};

// A tail long enough to have lost its start that uses synchronized output but shows neither
// the alternate screen nor SGR mouse reporting: the program's mouse setup may have scrolled
// out of it.
bool lacksMouseNegotiation(std::string_view tail);

// The text without its control and format characters (Unicode Cc and Cf).
std::string strippingControlCharacters(std::string_view text);

}  // namespace quorlex::term
