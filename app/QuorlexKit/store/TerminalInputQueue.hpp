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
#include <string_view>
#include <vector>

#include <qcoro/qcorotask.h>

#include "diagnostics/ContinuousClock.hpp"
#include "model/Enumerations.hpp"
#include "model/TerminalInputRefusal.hpp"
#include "store/TerminalAttachOwner.hpp"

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
    // The text is terminal mouse reports and nothing else.
    static bool isMouseReport(std::string_view text);
    bool operator==(const TerminalInputScreen&) const = default;
};

// Runs just before an image-paste key is sent; a text is the sentence that cancels it.
using ImagePasteCheck = std::function<QCoro::Task<std::optional<std::string>>()>;

struct TerminalPacket {
    std::string bytes;
    std::optional<std::int64_t> operatorSessionStart;
    std::optional<TerminalInputScreen> screen;
    std::optional<std::uint64_t> noticeAtEnqueue;
    diagnostics::ContinuousClock::time_point enqueuedAt{};
    // Mouse reports only: a refusal for a changed screen is not worth a sentence.
    bool isPointer = false;
    // Later typed text may be appended while it waits.
    bool coalesces = false;
    // Called once the delivery attempt ended as delivered or refused for a changed screen.
    std::function<void()> refreshFrame{};
    ImagePasteCheck validateImagePaste{};
};

// The session run a queue writes to: a restarted run, another client or another generation
// gets a queue of its own.
struct TerminalInputTarget {
    std::string id;
    std::optional<TerminalAttachOwner> owner;
    bool operator==(const TerminalInputTarget&) const = default;
};

// How the delivery of one packet ended, for the drain that sends a run's queue.
enum class TerminalDelivery { delivered, pointerRefused, refused, stop };

// The packets waiting for one session run, in the order they were typed.
struct PendingTerminalInput {
    TerminalInputTarget target;
    std::deque<TerminalPacket> packets;
};

struct UnsentTerminalDraft {
    TerminalAttachOwner owner;
    std::optional<std::int64_t> foregroundPGID;
    std::string text;
    bool operator==(const UnsentTerminalDraft&) const = default;
};

// A control or format character (Unicode Cc or Cf) anywhere in the UTF-8 text.
bool containsControlCharacters(std::string_view text);

// The draft the user may re-enter after a refusal: the text typed at the agent's empty input
// box, after the earlier draft of the same run and foreground program; none at all for a
// shell, a run not known, or when any refused key was not plain text typed there (a control
// key, text typed at a dialog or for another program, more than 8192 bytes), since those keys
// may have acted already.
std::optional<UnsentTerminalDraft> makeUnsentTerminalDraft(
    const std::vector<TerminalPacket>& packets, const std::optional<TerminalAttachOwner>& owner,
    const std::optional<UnsentTerminalDraft>& existing);
inline constexpr std::size_t unsentDraftLimit = 8192;

inline constexpr const char* inputRefusedText = inputNotSentText;
inline constexpr const char* partialInputText =
    "Only part of your input may have arrived. Check the terminal before continuing.";

}  // namespace quorlex::store
