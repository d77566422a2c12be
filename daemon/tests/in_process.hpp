// A daemon's supervisor in the test's own process, on a private state folder, for cases that
// drive its state directly rather than through a socket.
#pragma once

#include "daemon/supervisor.hpp"
#include "harness.hpp"

namespace quord_test {

struct InProcessDaemon {
    TempDir dir;
    asio::io_context io{1};
    quord::DaemonOptions options = optionsIn(dir.path);
    quord::Store store{dir.path + "/quord.db"};
    quord::Supervisor d{io, options, store};

  private:
    static quord::DaemonOptions optionsIn(const std::string& path) {
        quord::DaemonOptions o;
        o.stateDir = path;
        o.configDir = path + "/router";
        return o;
    }
};

}  // namespace quord_test
