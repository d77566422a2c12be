// Benchmark: "daemon.ping" and "session.terminal_frame" through the app's client beside a bare
// socket exchange of the very same request bytes, interleaved in one run against one quord;
// then terminal frames, again beside bare ones, while more 2 s long polls than the utility pool
// has threads are held. Beside the wall times, the calling thread's processor time per exchange:
// on a busy machine it shows the client's own work better than the wall time does.
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QCoreApplication>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "bench/common/run_length.hpp"
#include "client/BlockingWait.hpp"
#include "client/DaemonProcessManager.hpp"
#include "client/QuorRadozuClient.hpp"
#include "sys/tests/test_paths.hpp"

namespace {

using namespace quorlex;
using namespace quorlex::client;
using Clock = std::chrono::steady_clock;

// More held long polls than the utility pool has threads.
constexpr int heldPolls = 40;

double ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

// The calling thread's processor time, in ms.
double threadCpuMs() {
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

double percentile(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    const auto i = static_cast<std::size_t>(p * static_cast<double>(v.size() - 1) + 0.5);
    return v[std::min(i, v.size() - 1)];
}

// One blocking exchange of `line` on a fresh connection, reply read to its line feed.
std::string bareExchange(const std::string& socketPath, const std::string& line) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socketPath.c_str(), sizeof address.sun_path - 1);
    std::string reply;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::send(fd, line.data(), line.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(line.size())) {
        char buffer[16384];
        for (;;) {
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0) break;
            reply.append(buffer, static_cast<std::size_t>(n));
            if (reply.find('\n') != std::string::npos) break;
        }
    }
    ::close(fd);
    return reply;
}

void report(const char* name, const std::vector<double>& samples) {
    std::printf("%s_p50: %.3f ms\n", name, percentile(samples, 0.5));
    std::printf("%s_p99: %.3f ms\n", name, percentile(samples, 0.99));
}

void overhead(const char* name, const std::vector<double>& bare,
              const std::vector<double>& client) {
    const double b = percentile(bare, 0.5);
    std::printf("%s_client_overhead_p50: %.1f %%\n", name,
                100.0 * (percentile(client, 0.5) - b) / b);
    // Each round's two exchanges ran back to back, so their difference is the client's own
    // time with most of the machine's drift left out.
    std::vector<double> added(bare.size());
    for (std::size_t i = 0; i < bare.size(); ++i) added[i] = client[i] - bare[i];
    std::printf("%s_client_added_p50: %.1f us\n", name, 1000.0 * percentile(added, 0.5));
}

struct Timings {
    std::vector<double> bare, client, bareCpu, clientCpu;
};

// One blocking exchange of `line` on a fresh connection, timed into `out`.
void timeBare(const std::string& socket, const std::string& line, Timings& out) {
    const double cpu = threadCpuMs();
    const auto start = Clock::now();
    if (bareExchange(socket, line).empty()) throw std::runtime_error("no bare reply");
    out.bare.push_back(ms(Clock::now() - start));
    out.bareCpu.push_back(threadCpuMs() - cpu);
}

void reportCpu(const char* name, const Timings& timings) {
    std::printf("%s_bare_cpu_p50: %.1f us\n", name, 1000.0 * percentile(timings.bareCpu, 0.5));
    std::printf("%s_client_cpu_p50: %.1f us\n", name, 1000.0 * percentile(timings.clientCpu, 0.5));
}

// The client's calls are awaited inside one coroutine, as the app awaits its calls: no event
// loop is built per call. Which side goes first alternates: the daemon may still be busy with
// the previous request. The caller keeps `client` and `out` until the task is done.
template <class R, class P>
QCoro::Task<void> timeInterleaved(const QuorRadozuClient* client, std::string socket,
                                  std::string method, P params, int rounds, Timings* out) {
    // The bare side sends exactly the line the client writes.
    const std::string line = RpcRequest<P>{"req-1", method, params}.serialize() + "\n";
    for (int i = 0; i < rounds; ++i) {
        if (i % 2 == 0) timeBare(socket, line, *out);
        const double cpu = threadCpuMs();
        const auto start = Clock::now();
        auto calling = client->call<R>(method, params);
        (void)co_await std::move(calling);
        out->client.push_back(ms(Clock::now() - start));
        out->clientCpu.push_back(threadCpuMs() - cpu);
        if (i % 2 == 1) timeBare(socket, line, *out);
    }
}

template <class R, class P>
void compare(const char* name, int rounds, const QuorRadozuClient& client,
             const std::string& socket, const std::string& method, const P& params) {
    Timings timings;
    waitForTask(timeInterleaved<R>(&client, socket, method, params, rounds, &timings));
    const std::string bareName = std::string(name) + "_bare";
    const std::string clientName = std::string(name) + "_client";
    report(bareName.c_str(), timings.bare);
    report(clientName.c_str(), timings.client);
    overhead(name, timings.bare, timings.client);
    reportCpu(name, timings);
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const quor_bench::RunLength length(argc, argv);
    const int rounds = length.pick(2000, 20);
    char pattern[] = "/tmp/qbench-XXXXXX";
    const std::string root = ::mkdtemp(pattern);
    const std::string socket = root + "/state/quord.sock";
    Environment environment = processEnvironment();
    environment["HOME"] = root;
    environment["SHELL"] = "/bin/sh";
    environment["QUOR_RADOZU_BIN"] = quor_sys::testing::builtProgram("quord");
    environment["QUOR_HOLDER_BIN"] = quor_sys::testing::builtProgram("quor-holder");
    DaemonProcessManager manager;
    const QuorRadozuClient client(UnixSocketTarget{socket});
    std::optional<std::int64_t> holder;
    int status = 0;
    try {
        waitForTask(manager.startLocalDaemon(socket, environment, root));
        SessionSpawnParams spawn;
        spawn.kind = SessionKind::shell;
        spawn.cwd = root;
        const SessionSnapshot shell = waitForTask(client.spawnSession(spawn));
        holder = shell.holderPid;
        const TerminalFrameTarget frame{shell.id, shell.startedAt};
        for (int i = 0; i < 50; ++i)
            (void)waitForTask(client.call<SessionSnapshot>("session.terminal_frame", frame));

        compare<DaemonPingResult>("ping", rounds, client, socket, "daemon.ping", EmptyParams{});
        compare<SessionSnapshot>("frame", rounds, client, socket, "session.terminal_frame", frame);

        // Hold more long polls (2 s each) than the utility pool has threads, then read frames.
        const auto held = waitForTask(client.workspaceUpdate(nullptr, false, false, std::nullopt));
        WorkspaceRequest poll;
        poll.workspaceTerminalTails = false;
        poll.after = held.cursor;
        poll.waitMs = length.pick(2000, 300);
        std::vector<QCoro::Task<WorkspaceUpdate>> polls;
        for (int i = 0; i < heldPolls; ++i)
            polls.push_back(client.call<WorkspaceUpdate>("state.snapshot", poll));
        const std::string frameLine =
            RpcRequest<TerminalFrameTarget>{"req-1", "session.terminal_frame", frame}.serialize() +
            "\n";
        Timings busy;
        const auto until = Clock::now() + std::chrono::milliseconds(length.pick(1500, 300));
        while (Clock::now() < until) {
            timeBare(socket, frameLine, busy);
            const auto start = Clock::now();
            (void)waitForTask(client.call<SessionSnapshot>("session.terminal_frame", frame));
            busy.client.push_back(ms(Clock::now() - start));
        }
        report("frame_during_held_utility_calls_bare", busy.bare);
        report("frame_during_held_utility_calls", busy.client);
        for (auto& task : polls) (void)waitForTask(std::move(task));
    } catch (const std::exception& error) {
        std::fprintf(stderr, "bench-client-roundtrip: %s\n", error.what());
        status = 1;
    }
    if (holder) ::kill(static_cast<pid_t>(*holder), SIGKILL);
    manager.stopLaunchedDaemonIfOwned();
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
    return status;
}
