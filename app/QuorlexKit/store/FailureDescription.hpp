// The sentence a failed action shows: the daemon's or the client's, else the error's own.
#pragma once

#include <exception>
#include <string>

namespace quorlex::store {

std::string failureDescription(const std::exception_ptr& failure);

}  // namespace quorlex::store
