// The daemon's log: one line on standard error per event worth telling.
#pragma once

#include <cstring>
#include <iostream>
#include <string>
#include <system_error>

#include <asio/error.hpp>

namespace quord {

inline void logLine(const std::string& text) {
    std::cerr << "quord: " << text << std::endl;
}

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
