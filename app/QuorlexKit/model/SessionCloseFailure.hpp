// The sentence of a close the daemon did not confirm, naming the device that runs the
// session; a daemon refusal is told by its code alone.
#pragma once

#include <exception>
#include <string>
#include <string_view>

namespace quorlex {

// `failure` may be empty; `device` is the device's name as the user knows it.
std::string sessionCloseFailureMessage(const std::exception_ptr& failure, std::string_view device);

}  // namespace quorlex
