// The start: a first ping, the launch decision, and the wait loop with its exit tolerance.
#include "client/DaemonProcessManager.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <limits>

#include "client/CancellableSleep.hpp"
#include "client/DaemonDiscovery.hpp"
#include "sys/private_files.hpp"

namespace quorlex::client {

namespace {

constexpr int maxPings = 30;
constexpr int toleratedFailedExits = 12;
constexpr std::chrono::milliseconds pingPause{120};

std::int32_t clampedPid(std::int64_t pid) {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(
        pid, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

// A start is tried only when no daemon is there at all: no socket, or one nobody listens on.
bool nobodyListens(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const QuorRPCError& error) {
        if (error.kind() == QuorRPCError::Kind::socketNotFound) return true;
        char buffer[256];
        return error.kind() == QuorRPCError::Kind::connectionFailed &&
               error.reason() == ::strerror_r(ECONNREFUSED, buffer, sizeof buffer);
    } catch (...) {
        return false;
    }
}

// The socket's folder and any missing parents, new ones private; an existing one stays as it is.
void makeSocketFolder(const std::string& socketPath) {
    const std::string folder = std::filesystem::path(socketPath).parent_path().string();
    if (folder.empty()) return;
    quor_sys::PrivateDirOptions options;
    options.existing = quor_sys::PrivateDirOptions::Existing::unchecked;
    if (auto failure = quor_sys::make_private_dir(folder, options)) {
        throw std::filesystem::filesystem_error(
            "cannot create the socket folder", failure->path,
            std::error_code(failure->code != 0 ? failure->code : ENOTDIR, std::generic_category()));
    }
}

}  // namespace

DaemonProcessManager::DaemonProcessManager() : state_(std::make_shared<State>()) {}

std::shared_ptr<ChildProcess> DaemonProcessManager::launchedProcess() const {
    return state_->launched ? state_->launched->process : nullptr;
}

void DaemonProcessManager::stopLaunchedDaemonIfOwned() {
    if (state_->launched && state_->launched->process->isRunning())
        state_->launched->process->terminate();
    state_->launched.reset();
}

std::shared_ptr<ChildProcess> DaemonProcessManager::launchOrJoin(State& state,
                                                                 const std::string& socketPath,
                                                                 const Environment& environment,
                                                                 const std::string& appDir) {
    if (state.launched && state.launched->process->isRunning()) {
        if (state.launched->socket == socketPath) return state.launched->process;
        throw QuorRPCError::connectionFailed("A local helper is already starting at " +
                                             state.launched->socket + ".");
    }
    const auto binary = discoverBinary(environment, appDir);
    if (!binary) {
        throw QuorRPCError::connectionFailed(
            "No local `quord` or `quor-radozu` binary found beside the app, in ../libexec/quor, "
            "~/.local/bin, /usr/local/bin or /usr/bin.");
    }
    makeSocketFolder(socketPath);
    auto process = ChildProcess::launch(binary->path, launchArguments(*binary, socketPath),
                                        daemonLaunchEnvironment(environment, socketPath, appDir));
    state.launched = Launched{socketPath, process};
    return process;
}

QCoro::Task<std::int32_t> DaemonProcessManager::startLocalDaemon(std::string socketPath,
                                                                 Environment environment,
                                                                 std::string appDir,
                                                                 CancellationToken cancel) {
    const auto state = state_;
    // The ping client has no diagnostics: its pings leave no round-trip lines.
    const QuorRadozuClient client(UnixSocketTarget{socketPath});
    std::exception_ptr failure;
    try {
        auto pinging = client.ping(cancel);
        const DaemonPingResult ping = co_await std::move(pinging);
        co_return clampedPid(ping.pid);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!nobodyListens(failure)) std::rethrow_exception(failure);
    auto process = launchOrJoin(*state, socketPath, environment, appDir);
    auto waiting = waitForLaunchedDaemon(client, std::move(process), std::move(cancel));
    co_return co_await std::move(waiting);
}

QCoro::Task<std::int32_t> DaemonProcessManager::waitForLaunchedDaemon(
    QuorRadozuClient client, std::shared_ptr<ChildProcess> process, CancellationToken cancel) {
    int failedExits = 0;
    for (int attempt = 0;; ++attempt) {
        try {
            auto pinging = client.ping(cancel);
            const DaemonPingResult ping = co_await std::move(pinging);
            co_return clampedPid(ping.pid);
        } catch (...) {
            // Any failure counts the same; only the child's own end is looked at.
        }
        // A helper that daemonises exits 0 at once; a non-zero exit is tolerated a while.
        if (auto status = process->exitStatus(); status && *status != 0) {
            if (++failedExits > toleratedFailedExits) {
                // Its own words say why (another daemon holds the state, say); the socket
                // alone would only say that nothing answers.
                const std::string said = process->errorOutput();
                throw QuorRPCError::connectionFailed("The local helper exited with status " +
                                                     std::to_string(*status) +
                                                     (said.empty() ? "." : ": " + said));
            }
        }
        auto pause = sleepFor(pingPause, cancel);
        co_await std::move(pause);
        if (attempt == maxPings - 1) throw QuorRPCError::timeout("starting the local daemon");
    }
}

}  // namespace quorlex::client
