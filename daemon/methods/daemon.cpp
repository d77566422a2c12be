// daemon.ping and daemon.shutdown.
#include <unistd.h>

#include "daemon/log.hpp"
#include "daemon/methods/methods.hpp"
#include "daemon/supervisor.hpp"
#include "model/SessionMethods.hpp"
#include "quor_version.hpp"

namespace quord {

namespace {

asio::awaitable<OrderedJson> ping(Supervisor& d, const Json&) {
    quorlex::DaemonPingResult r;
    r.version = QUOR_VERSION;
    r.pid = static_cast<std::int64_t>(::getpid());
    r.uptimeSecs = std::chrono::duration_cast<std::chrono::seconds>(
                       std::chrono::steady_clock::now() - d.startedAt)
                       .count();
    r.socketPath = d.options.socketPath;
    co_return r.toJson();
}

// The reply goes out first; the core stops after writing it. Holders keep running.
asio::awaitable<OrderedJson> shutdown(Supervisor& d, const Json&) {
    d.shutdownRequested = true;
    logLine("shutdown requested; holders keep running");
    quorlex::ObjectWriter out;
    out.put("stopping", true);
    co_return out.take();
}

const MethodEntry kMethods[] = {
    {method::daemon_ping, ping},
    {method::daemon_shutdown, shutdown},
};

}  // namespace

std::span<const MethodEntry> daemonMethods() {
    return kMethods;
}

}  // namespace quord
