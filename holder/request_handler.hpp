// Carrying out one holder request against the live state: every operation with its guards.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "holder/live_state.hpp"
#include "protocol/holder_request.hpp"
#include "protocol/holder_response.hpp"

namespace quor_holder {

// Raises the holder's shutdown signal (ends the accept loop).
using ShutdownSignal = std::function<void()>;

// A write handed to the terminal input, answered once the terminal has taken it (or the
// wait for that has ended), with the live-state lock released meanwhile.
struct PendingWrite {
    std::shared_ptr<PtyInput> writer;
    PtyInput::Ticket ticket;
    enum class Confirm { plain, startup_trust, continuation, release } confirm = Confirm::plain;
    std::string event;  // continuation: the attempt it confirms
    // Named in the reply when the sender asked: the holder's count once these were counted.
    std::optional<uint64_t> input_generation;
    uint64_t size() const { return ticket.end - ticket.start; }
};

struct HolderOutcome {
    HolderOutcome(quor_protocol::HolderResponse r) : reply(std::move(r)) {}
    HolderOutcome(quor_protocol::HolderResponse r, std::optional<PendingWrite> p)
        : reply(std::move(r)), pending(std::move(p)) {}
    quor_protocol::HolderResponse reply;  // the reply, unless `pending`
    std::optional<PendingWrite> pending;
};

// How long a write waits for the terminal to take its bytes before it answers uncertain.
inline constexpr std::chrono::milliseconds kWriteConfirmWait{2000};
// How long after input a render of an unchanged frame waits for the output that follows.
inline constexpr std::chrono::milliseconds kEchoWait{100};

// Carries out every operation but `wait_change`. Never fails: every outcome, refusals
// included, is a reply or a pending write.
HolderOutcome begin_holder_req(LiveHolder& live, const std::string& metadata_path,
                               const ShutdownSignal& shutdown,
                               quor_protocol::HolderRequest request);

// The reply to a pending write from how far the terminal has taken it.
quor_protocol::HolderResponse finish_write(LiveHolder& live, const PendingWrite& write,
                                           const PtyInput::Progress& progress);

// The state `wait_change` reports; `changed` when the output offset or the screen epoch passed
// the given value, another program is in front than the one given, or the agent no longer
// runs. `front`: the terminal's foreground group, read by the caller when the wait names one.
// Lock held.
quor_protocol::HolderChange change_since(const LiveHolderInner& s,
                                         const quor_protocol::holder_op::WaitChange& wait,
                                         std::optional<int32_t> front);

// The render reply to a caller holding the frame `after` (none: a whole frame); lock held.
// `front`: the terminal's foreground group as just read.
quor_protocol::HolderResponse render_frame(LiveHolderInner& s,
                                           std::optional<quor_protocol::FrameCursor> after,
                                           std::optional<int32_t> front);
quor_protocol::HolderResponse render_frame(LiveHolderInner& s,
                                           std::optional<quor_protocol::FrameCursor> after);

// The bracketed paste of a prompt: markers around the cleaned text, then one CR.
std::string wrap_bracketed_paste(std::string_view bytes);

// The continuation instruction typed by continue_refusal (112 bytes with its CR).
inline constexpr std::string_view kContinuationText =
    "Continue the interrupted turn from the last confirmed result. Check completed work "
    "before repeating any action.\r";

inline constexpr size_t kFleetPromptMaxBytes = 18500;

}  // namespace quor_holder
