// The daemon's log: one line on standard error per event worth telling.
#pragma once

#include <iostream>
#include <string>

namespace quord {

inline void logLine(const std::string& text) {
    std::cerr << "quord: " << text << std::endl;
}

}  // namespace quord
