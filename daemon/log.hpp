// The daemon's log: one line on standard error per event worth telling, kept too in a file
// of the state folder, since whoever started the daemon may not keep its standard error.
#pragma once

#include <cstring>
#include <string>
#include <system_error>

#include <asio/error.hpp>

namespace quord {

// Files past this size are cut to their last lines.
inline constexpr std::size_t kMaxLogBytes = 256u << 10;

void logLine(const std::string& text);

// From now on the lines go to `path` as well, each with its time: a private file (0600,
// never reached through a symbolic link), cut to its last lines when it outgrows kMaxLogBytes.
// False when the file cannot be used (standard error then says why).
bool keepLogIn(const std::string& path);

// At the descriptor limit the undefined-behaviour checker cannot open the pipe it checks a
// call on a polymorphic object with, and aborts; error categories are such objects. So the
// loops that run there compare error codes by value and category address, and read system
// errors with strerror.
inline std::string errorText(const std::error_code& ec) {
    if (&ec.category() == &asio::system_category() || &ec.category() == &std::generic_category())
        return std::strerror(ec.value());
    return ec.message();
}

template <class Enum>
bool isError(const std::error_code& ec, Enum e) {
    const std::error_code other = asio::error::make_error_code(e);
    return ec.value() == other.value() && &ec.category() == &other.category();
}

}  // namespace quord
