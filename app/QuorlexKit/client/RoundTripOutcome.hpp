// The outcome word of a failed daemon call in the round-trip log: a short snake-case word for
// every error kind, the daemon's own code for the refusals worth telling apart. Messages and
// bodies never reach the word.
#pragma once

#include <exception>
#include <string>

namespace quorlex::client {

std::string roundTripOutcome(const std::exception_ptr& error);

}  // namespace quorlex::client
