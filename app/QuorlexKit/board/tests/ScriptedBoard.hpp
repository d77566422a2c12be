// The board a scripted daemon reports in the board views' tests: connected, local, on the one
// channel "dev", listing `tasks`.
#pragma once

#include <nlohmann/json.hpp>

namespace quorlex::board::testing {

inline nlohmann::json localBoard(nlohmann::json tasks = nlohmann::json::array()) {
    return {{"connected", true},
            {"mode", "local"},
            {"subscribed_channels", {{{"channel", "dev"}}}},
            {"tasks", std::move(tasks)}};
}

}  // namespace quorlex::board::testing
