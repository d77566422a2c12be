// Makes sure that a local daemon answers on a control socket: pings it, and when the socket is
// missing or refuses connections, finds the daemon program, starts it detached, and pings
// until it answers. It remembers the one process it started, so a second start for the same
// socket joins the wait, a start for another socket is refused while that process runs, and
// only that process is ever stopped. Use a manager from one thread.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include <qcoro/qcorotask.h>

#include "client/Cancellation.hpp"
#include "client/ChildProcess.hpp"
#include "client/Environment.hpp"
#include "client/QuorRadozuClient.hpp"

namespace quorlex::client {

class DaemonProcessManager {
  public:
    DaemonProcessManager();

    // The daemon's process id from its ping. `appDir` is the folder of the app's executable.
    QCoro::Task<std::int32_t> startLocalDaemon(std::string socketPath, Environment environment,
                                               std::string appDir, CancellationToken cancel = {});
    // Terminates the process this manager started, if it still runs; forgets it in any case.
    void stopLaunchedDaemonIfOwned();

    // The process started and not yet forgotten; for display and tests.
    std::shared_ptr<ChildProcess> launchedProcess() const;

  private:
    struct Launched {
        std::string socket;
        std::shared_ptr<ChildProcess> process;
    };
    struct State {
        std::optional<Launched> launched;
    };

    static QCoro::Task<std::int32_t> waitForLaunchedDaemon(QuorRadozuClient client,
                                                           std::shared_ptr<ChildProcess> process,
                                                           CancellationToken cancel);
    // Starts the daemon or finds the start under way; no suspension, so two overlapping starts
    // never launch two processes.
    static std::shared_ptr<ChildProcess> launchOrJoin(State& state, const std::string& socketPath,
                                                      const Environment& environment,
                                                      const std::string& appDir);

    std::shared_ptr<State> state_;
};

}  // namespace quorlex::client
