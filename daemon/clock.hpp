// Wall-clock time as the daemon stores and reports it.
#pragma once

#include <chrono>
#include <cstdint>

namespace quord {

inline std::int64_t nowSecs() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

}  // namespace quord
