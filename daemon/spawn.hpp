// Starting a session for a caller inside the daemon, as session.spawn does, with what such a
// caller adds to the launch.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <asio.hpp>

#include "daemon/rpc.hpp"
#include "daemon/session.hpp"

namespace quord {

class Supervisor;

struct SpawnExtras {
    std::vector<std::pair<std::string, std::string>> env;
    std::vector<std::string> args;  // after the agent program's own words
};

// The session.spawn request's params; refuses as session.spawn does.
asio::awaitable<std::shared_ptr<Session>> spawnSession(Supervisor& d, const Json& params,
                                                       SpawnExtras extras);

}  // namespace quord
