// Keys typed into a live terminal wait in a queue per session run and are sent one chunk at a
// time, in order, by one drain per queue. Operator input carries the screen the user saw and
// is refused by the daemon once that screen has moved on; refused keys become an unsent draft
// and one feedback sentence.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "model/Enumerations.hpp"
#include "model/TerminalInputRefusal.hpp"

namespace quorlex::store {

// What the user's terminal showed when the keys were typed.
struct TerminalInputScreen {
    ScreenState state = ScreenState::unrecognized;
    std::optional<std::uint64_t> epoch;
    std::optional<std::int64_t> foregroundPGID;
    bool hasDraft = false;

    // An empty input box, or an unrecognised screen that shows typed text.
    bool acceptsTypedText() const {
        return state == ScreenState::empty_input_box ||
               (state == ScreenState::unrecognized && hasDraft);
    }
    bool operator==(const TerminalInputScreen&) const = default;
};

struct TerminalPacket {
    std::string bytes;
    std::optional<std::int64_t> operatorSessionStart;
    std::optional<TerminalInputScreen> screen;
    std::optional<std::uint64_t> noticeAtEnqueue;
    // Later typed text may be appended while it waits.
    bool coalesces = false;
    // Called once the daemon took the bytes (one per enqueue merged into the packet).
    std::vector<std::function<void()>> onTaken{};
};

struct UnsentTerminalDraft {
    std::int64_t startedAt = 0;
    std::optional<std::int64_t> foregroundPGID;
    std::string text;
    bool operator==(const UnsentTerminalDraft&) const = default;
};

// Any byte below 0x20 or DEL.
bool containsControlBytes(std::string_view text);

inline constexpr const char* inputRefusedText = inputNotSentText;
inline constexpr const char* partialInputText =
    "Only part of your input may have arrived. Check the terminal before continuing.";

}  // namespace quorlex::store
