// Benchmark: what 100 idle shell sessions cost (CPU of quord and its holders over 30 s,
// beside a tmux server holding 100 idle shells), and how soon output after 10 s of idle
// reaches a waiting long poll (each shell prints the wall-clock time in nanoseconds once it
// has slept; the long poll's wake is compared with it).
#include <signal.h>
#include <unistd.h>

#include <iostream>
#include <map>
#include <regex>

#include "bench/common/daemon_client.hpp"
#include "bench/common/run_length.hpp"

using namespace quor_bench;

namespace {

// The run's amounts: 100 shells measured for 30 s and woken after 10 s, or a short run's few.
struct Plan {
    explicit Plan(const RunLength& length)
        : sessions(length.pick(100, 3)),
          settle(length.pick(5000, 500)),
          measure(length.pick(30000, 1000)),
          idleSeconds(length.pick(10, 1)),
          wakeLimit(length.pick(30, 10)) {}
    int sessions;
    std::chrono::milliseconds settle, measure;
    int idleSeconds;  // each shell sleeps this long, plus up to 4 s, before it prints
    std::chrono::seconds wakeLimit;
};

long ticksOf(const std::vector<pid_t>& pids) {
    long sum = 0;
    for (pid_t p : pids) sum += std::max(0L, quor_sys::cpu_ticks(p));
    return sum;
}

double share(long ticks, std::chrono::milliseconds span) {
    return 100.0 * static_cast<double>(ticks) /
           (static_cast<double>(::sysconf(_SC_CLK_TCK)) *
            std::chrono::duration<double>(span).count());
}

double percentOfCore(const std::vector<pid_t>& pids, std::chrono::milliseconds span) {
    const long before = ticksOf(pids);
    std::this_thread::sleep_for(span);
    return share(ticksOf(pids) - before, span);
}

std::int64_t nowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// The sessions a long-poll reply carries, whichever form it has.
std::vector<Json> sessionsIn(const Json& update) {
    std::vector<Json> out;
    if (update.contains("full"))
        for (const auto& s : update["full"]["sessions"]) out.push_back(s);
    const Json changes = update.value("changes", Json::object());
    if (changes.contains("sessions"))
        for (const auto& s : changes["sessions"]) out.push_back(s);
    if (changes.contains("rows"))
        for (const auto& r : changes["rows"]) out.push_back(r["session"]);
    return out;
}

// Wake latencies in milliseconds, one per session whose printed time the long poll saw.
std::vector<double> wakeLatencies(const std::string& sock, const std::vector<std::string>& ids,
                                  const Plan& plan) {
    for (std::size_t i = 0; i < ids.size(); ++i)
        call(sock, "session.steer",
             {{"id", ids[i]},
              {"prompt", "sleep " + std::to_string(plan.idleSeconds + static_cast<int>(i % 5)) +
                             "; date +%s%N"}});
    const std::regex stamp("^\\s*([0-9]{19})\\s*$");
    std::map<std::string, double> seen;
    std::string cursor = call(sock, "state.snapshot", {{"workspace_updates", true}})["cursor"];
    const auto deadline = Clock::now() + plan.wakeLimit;
    while (seen.size() < ids.size() && Clock::now() < deadline) {
        Json r = call(sock, "state.snapshot",
                      {{"workspace_updates", true}, {"after", cursor}, {"wait_ms", 1800}});
        const std::int64_t woke = nowNs();
        cursor = r["cursor"];
        for (const auto& s : sessionsIn(r)) {
            const std::string id = s["id"];
            if (seen.count(id)) continue;
            for (const auto& line : s["screen_lines"]) {
                std::smatch m;
                const std::string text = line.get<std::string>();
                if (std::regex_match(text, m, stamp)) {
                    seen[id] = static_cast<double>(woke - std::stoll(m[1].str())) / 1e6;
                    break;
                }
            }
        }
    }
    std::vector<double> out;
    for (const auto& [id, latency] : seen) out.push_back(latency);
    return out;
}

// A tmux server with the same number of idle shells; its CPU share, or -1 without tmux.
double tmuxIdleCost(const std::string& dir, const Plan& plan) {
    const std::string t = "tmux -S " + dir + "/tmux.sock ";
    if (std::system((t + "new-session -d -x 120 -y 40 -s idle /bin/sh 2>/dev/null").c_str()) != 0)
        return -1;
    for (int i = 1; i < plan.sessions; ++i) run(t + "new-window -t idle /bin/sh");
    const pid_t server = static_cast<pid_t>(std::stol(run(t + "display -p '#{pid}'")));
    std::this_thread::sleep_for(plan.settle);
    const double cost = percentOfCore({server}, plan.measure);
    run(t + "kill-server");
    return cost;
}

}  // namespace

int main(int argc, char** argv) {
    ::signal(SIGPIPE, SIG_IGN);
    const Plan plan{RunLength(argc, argv)};
    try {
        BenchDaemon daemon;
        std::vector<std::string> ids;
        for (int i = 0; i < plan.sessions; ++i) ids.push_back(daemon.spawnShell()["id"]);
        // Let every watcher reach its idle pace.
        std::this_thread::sleep_for(plan.settle);
        const long daemonBefore = quor_sys::cpu_ticks(daemon.pid);
        const long holdersBefore = ticksOf(daemon.holders);
        std::this_thread::sleep_for(plan.measure);
        const long daemonTicks = quor_sys::cpu_ticks(daemon.pid) - daemonBefore;
        const long holderTicks = ticksOf(daemon.holders) - holdersBefore;
        std::printf("idle_cost_100_shells: %.2f %% of a core\n",
                    share(daemonTicks + holderTicks, plan.measure));
        std::printf("idle_cost_quord: %.2f %% of a core\n", share(daemonTicks, plan.measure));
        std::printf("idle_cost_holders: %.2f %% of a core\n", share(holderTicks, plan.measure));
        const double theirs = tmuxIdleCost(daemon.dir, plan);
        if (theirs >= 0)
            std::printf("tmux_idle_cost_100_shells: %.2f %% of a core\n", theirs);
        else
            std::printf("tmux_idle_cost_100_shells: unavailable\n");

        auto wakes = wakeLatencies(daemon.sock, ids, plan);
        std::printf("idle_output_wake_samples: %zu of %d\n", wakes.size(), plan.sessions);
        std::printf("idle_output_wake_p50: %.3f ms\n", percentile(wakes, 0.5));
        std::printf("idle_output_wake_p99: %.3f ms\n", percentile(wakes, 0.99));
    } catch (const std::exception& e) {
        std::cerr << "bench-daemon-idle: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
