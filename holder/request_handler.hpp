// Carrying out one holder request against the live state: every operation with its guards.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "holder/live_state.hpp"
#include "protocol/holder_request.hpp"
#include "protocol/holder_response.hpp"

namespace quor_holder {

// Raises the holder's shutdown signal (ends the accept loop).
using ShutdownSignal = std::function<void()>;

// Never fails: every outcome, refusals included, is a reply.
quor_protocol::HolderResponse handle_holder_req(LiveHolder& live, const std::string& metadata_path,
                                                const ShutdownSignal& shutdown,
                                                quor_protocol::HolderRequest request);

// The bracketed paste of a prompt: markers around the cleaned text, then one CR.
std::string wrap_bracketed_paste(std::string_view bytes);

// The continuation instruction typed by continue_refusal (112 bytes with its CR).
inline constexpr std::string_view kContinuationText =
    "Continue the interrupted turn from the last confirmed result. Check completed work "
    "before repeating any action.\r";

inline constexpr size_t kFleetPromptMaxBytes = 18500;

}  // namespace quor_holder
