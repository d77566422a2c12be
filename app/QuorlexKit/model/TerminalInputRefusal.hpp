// The one sentence a refused terminal write shows: a daemon refusal is told by its code alone
// (its own message is not shown), every other failure by the generic delivery sentence.
#pragma once

#include <exception>
#include <string>
#include <string_view>

namespace quorlex {

inline constexpr const char* inputNotSentText =
    "Input wasn\u2019t sent. Check the prompt and re-enter your last keys.";
inline constexpr const char* unconfirmedDeliveryText =
    "QUOR couldn\u2019t confirm delivery. Check the terminal before trying again.";

std::string terminalInputRefusalSentence(std::string_view daemonCode);
// Never empty, never throws.
std::string terminalInputRefusalSentence(const std::exception_ptr& failure);

}  // namespace quorlex
