// The holder's program entry and launch sequence.
#include "holder/launch.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iostream>
#include <mutex>
#include <optional>
#include <thread>

#include <asio/experimental/as_tuple.hpp>
#include "holder/environment.hpp"
#include "holder/metadata_file.hpp"

#include "holder/socket_server.hpp"
#include "protocol/daemon_contract.hpp"
#include "protocol/holder_launch_file.hpp"
#include "protocol/text.hpp"
#include "providers/account_records.hpp"
#include "sys/spawn.hpp"

namespace quor_holder {

std::optional<std::string> scan_spec_path(const std::vector<std::string>& args) {
    std::optional<std::string> path;
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == quor_protocol::argument::holder_launch_file && i + 1 < args.size()) {
            path = args[i + 1];
            ++i;
        }
    }
    return path;
}

namespace {

bool parse_fd_name(const char* name, int& fd) {
    std::string_view s(name);
    if (s.empty()) return false;
    size_t start = (s[0] == '+' || s[0] == '-') ? 1 : 0;
    if (start == s.size()) return false;
    for (size_t i = start; i < s.size(); ++i)
        if (s[i] < '0' || s[i] > '9') return false;
    long long v = 0;
    auto r = std::from_chars(s.data() + (s[0] == '+' ? 1 : 0), s.data() + s.size(), v);
    if (r.ec != std::errc() || v < INT_MIN || v > INT_MAX) return false;
    fd = static_cast<int>(v);
    return true;
}

[[noreturn]] void fail_launch(const std::string& message) {
    std::cerr << "quor-holder exited with error: " << message << "\n" << std::flush;
    std::_Exit(1);
}

std::optional<std::string> read_file_utf8(const std::string& path, std::string& error) {
    // Plain reads, so that a folder or a failing read is reported rather than read as empty.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = std::strerror(errno);
        return std::nullopt;
    }
    std::string text;
    std::array<char, 8192> buf{};
    for (;;) {
        ssize_t n = ::read(fd, buf.data(), buf.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            error = std::strerror(errno);
            ::close(fd);
            return std::nullopt;
        }
        if (n == 0) break;
        text.append(buf.data(), static_cast<size_t>(n));
    }
    ::close(fd);
    for (size_t i = 0; i < text.size();) {
        char32_t cp = 0;
        size_t n = quor_protocol::utf8_decode_at(text, i, cp);
        if (cp == 0xFFFD && !(n == 3 && static_cast<unsigned char>(text[i]) == 0xEF)) {
            error = "stream did not contain valid UTF-8";
            return std::nullopt;
        }
        i += n;
    }
    return text;
}

// Output between the terminal reader and the screen feeder. Reading and feeding run on
// two threads so that the terminal is drained while the screen model works; the feeder
// takes whatever has arrived in one locked step. Bounded: the reader waits when it is full.
struct OutputQueue {
    static constexpr size_t kLimit = 1 << 20;
    // A read this short (an echo, a prompt) that finds the feeder idle and nothing queued is
    // fed by the reader itself: handing it over would cost the echo a thread's wake-up.
    static constexpr size_t kDirectFeed = 4096;
    std::mutex mutex;
    std::condition_variable changed;
    std::string bytes;
    bool ended = false;
    // Bytes are being fed (by either thread); the other waits, so output keeps its order.
    bool feeding = false;
};

using SettleTime = std::optional<HeldWait::Timer::time_point>;

// Answers the held waits the state ends, from this thread, after `change` (output fed, or
// none). With `settles`, this thread also answers the waits whose change is settling, when
// it is due (the earliest time is returned): their connections are not woken for it, only
// for what else ends a wait. Else their connections wake and answer them.
SettleTime answer_held_waits(LiveHolder& live, const std::function<void()>& change, bool settles) {
    std::vector<AnsweredWait> answered;
    std::vector<std::shared_ptr<HeldWait>> settling;
    SettleTime next;
    {
        std::lock_guard lock(live.mutex);
        if (change) change();
        if (!live.held_waits.empty())
            answered = claim_answered_waits(live, settles ? &settling : nullptr, &next);
        // Nor are those of waits that stay held, answered here already.
        for (auto& a : answered)
            if (a.queued && !a.wait->claimed()) settling.push_back(a.wait);
        for (auto& w : settling)
            if (auto t = w->waiter().lock()) live.changes->remove(t);
        if (change) live.changes->notify();
        for (auto& w : settling)
            if (auto t = w->waiter().lock()) live.changes->add(t);
    }
    for (auto& a : answered) {
        if (a.queued)
            a.wait->flush();
        else
            a.wait->send(quor_protocol::encode_holder_response(a.reply) + "\n");
    }
    return settles ? next : std::nullopt;
}

// Feeds the chunk, then answers the waits it ended, from this thread.
SettleTime feed_output(LiveHolder& live, std::string_view chunk, bool settles = false) {
    return answer_held_waits(live, [&] { live.inner.handle_output(chunk); }, settles);
}

// Milliseconds for poll() until `at` (rounded up), or none (-1).
int poll_timeout(const SettleTime& at) {
    if (!at) return -1;
    const auto left = *at - HeldWait::Timer::clock_type::now();
    if (left <= left.zero()) return 0;
    return static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(left).count());
}

// Reads the agent's output until it ends (end of output or an error other than EINTR). Reads
// of up to 64 KiB keep up with the terminal under a flood; 4 KiB reads cost a third of it.
void output_reader(quor_sys::Fd reader, std::shared_ptr<OutputQueue> q,
                   std::shared_ptr<LiveHolder> live) {
    std::array<char, 65536> buf{};
    // The descriptor shares the writer's non-blocking mode. A short read most likely took
    // all there was (a line, an echo), so the next one waits for more first: reading at once
    // would only fail and wait anyway. Under a flood the reads stay long and go on at once.
    bool more = true;
    // A wait whose change settles after a short read is answered from here when it is due.
    SettleTime settle;
    for (;;) {
        if (!more) {
            struct pollfd p {
                reader.get(), POLLIN, 0
            };
            if (::poll(&p, 1, poll_timeout(settle)) == 0) {
                settle = answer_held_waits(*live, {}, true);
                continue;
            }
        }
        ssize_t n = ::read(reader.get(), buf.data(), buf.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            more = false;
            continue;
        }
        more = n > static_cast<ssize_t>(OutputQueue::kDirectFeed);
        std::unique_lock lock(q->mutex);
        if (n <= 0) {
            q->ended = true;
            q->changed.notify_all();
            return;
        }
        if (static_cast<size_t>(n) <= OutputQueue::kDirectFeed && q->bytes.empty() && !q->feeding) {
            q->feeding = true;
            lock.unlock();
            settle = feed_output(*live, std::string_view(buf.data(), static_cast<size_t>(n)), true);
            lock.lock();
            // No one to tell: the queue stayed empty, as only this thread fills it.
            q->feeding = false;
            continue;
        }
        q->changed.wait(lock, [&] { return q->bytes.size() < OutputQueue::kLimit; });
        bool was_empty = q->bytes.empty();
        q->bytes.append(buf.data(), static_cast<size_t>(n));
        if (was_empty) q->changed.notify_all();
    }
}

// Feeds what the reader collected into the live state, in order.
void output_feeder(std::shared_ptr<OutputQueue> q, std::shared_ptr<LiveHolder> live) {
    std::string chunk;
    for (;;) {
        {
            std::unique_lock lock(q->mutex);
            q->changed.wait(lock, [&] { return (!q->bytes.empty() && !q->feeding) || q->ended; });
            if (q->bytes.empty()) return;
            chunk.swap(q->bytes);
            q->bytes.clear();
            q->feeding = true;
            q->changed.notify_all();
        }
        feed_output(*live, chunk);
        std::lock_guard lock(q->mutex);
        q->feeding = false;
        q->changed.notify_all();
    }
}

// Ends what the agent left in its session and process group: SIGTERM, then SIGKILL for what
// is still there after the grace period. The agent is not reaped yet, so its id (the
// session's and the group's) cannot have been given to another process meanwhile.
void end_agent_session(pid_t agent) {
    if (quor_sys::signal_session(agent, SIGTERM) == 0) return;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kKillGraceMs);
    while (!quor_sys::session_members(agent).empty()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            quor_sys::signal_session(agent, SIGKILL);
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// What the agent started outside its session (a helper that made a session of its own) was
// handed to us when its parent ended, as we are the subreaper: end and reap all of it too.
void end_descendants() {
    const pid_t self = ::getpid();
    auto reap = [] {
        while (::waitpid(-1, nullptr, WNOHANG) > 0) {
        }
    };
    auto left = quor_sys::live_descendants(self);
    for (pid_t p : left) ::kill(p, SIGTERM);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kKillGraceMs);
    int signal = SIGTERM;
    while (!left.empty()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        reap();
        left = quor_sys::live_descendants(self);
        if (signal == SIGTERM && std::chrono::steady_clock::now() >= deadline) {
            signal = SIGKILL;
            deadline += std::chrono::milliseconds(kKillGraceMs);
        } else if (std::chrono::steady_clock::now() >= deadline) {
            break;  // not even SIGKILL ended it (uninterruptible); leave it to init
        }
        // Descendants started meanwhile get the signal too.
        for (pid_t p : left) ::kill(p, signal);
    }
    reap();
}

// How the agent's exit is known. `unreaped`: it is still a zombie, seen by waitid without
// taking it, so its process id stays ours until `Child::wait`.
struct AgentExit {
    bool known = false;  // false: the wait failed, the code is 1
    int code = 1;
    std::optional<int> signal;  // the signal that ended it
    bool unreaped = false;
};

AgentExit await_agent_exit(const Child& child, LiveHolder& live) {
    AgentExit out;
    if (auto pid = child.pid()) {
        siginfo_t info{};
        int rc;
        for (;;) {
            rc = ::waitid(P_ALL, 0, &info, WEXITED | WNOWAIT);
            if (rc != 0 && errno == EINTR) continue;
            if (rc != 0 || info.si_pid == static_cast<pid_t>(*pid)) break;
            // The agent is our only own child: this is an orphan of its tree, handed to us as
            // the subreaper. Reap it now, or it stays a zombie as long as the agent runs.
            ::waitpid(info.si_pid, nullptr, WNOHANG);
        }
        if (rc == 0) {
            std::lock_guard lock(live.mutex);
            live.inner.owned_child_pid.reset();
            // The launcher's rule: the exit status, or 1 for a signal, which is kept beside it.
            if (info.si_code == CLD_EXITED) return AgentExit{true, info.si_status, {}, true};
            return AgentExit{true, 1, info.si_status, true};
        }
    }
    std::string error;
    for (;;) {
        {
            std::lock_guard lock(live.mutex);
            bool done = false;
            bool ok = child.try_wait(done, out.code, error);
            if (!ok || done) {
                live.inner.owned_child_pid.reset();
                out.known = ok;
                if (!ok) out.code = 1;
                return out;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

void child_waiter(Child child, std::shared_ptr<LiveHolder> live, std::unique_ptr<WorkLease> lease,
                  std::string metadata_path, std::shared_ptr<ShutdownNotice> collected) {
    AgentExit exit = await_agent_exit(child, *live);
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
    quor_protocol::HolderMetadata copy;
    {
        std::lock_guard lock(live->mutex);
        auto& s = live->inner;
        s.running = false;
        if (s.pty_writer) s.pty_writer->close();
        s.pty_writer.reset();
        s.pty_master.reset();
        s.meta.ended_at = now_secs();
        s.meta.exit_code = exit.code;
        s.meta.exit_signal = exit.signal;
        copy = s.meta;
        live->changes->notify();
    }
    write_metadata_file(metadata_path, copy);
    if (exit.unreaped) {
        end_agent_session(static_cast<pid_t>(*child.pid()));
        int code = 0;
        std::string ignored;
        exit.known = child.wait(code, ignored);
    }
    end_descendants();
    if (exit.known && lease) lease->release();
    collected->raise();
}

// The idle bound for connections: QUOR_HOLDER_IDLE_MS when set (tests), else a minute. The
// variable is not passed on to the agent.
std::chrono::milliseconds idle_bound() {
    std::chrono::milliseconds idle = kIdleConnection;
    if (const char* v = std::getenv("QUOR_HOLDER_IDLE_MS")) {
        long long ms = 0;
        auto r = std::from_chars(v, v + std::strlen(v), ms);
        if (r.ec == std::errc() && ms > 0) idle = std::chrono::milliseconds(ms);
    }
    ::unsetenv("QUOR_HOLDER_IDLE_MS");
    return idle;
}

asio::awaitable<void> serve_and_drain(asio::io_context& io,
                                      asio::local::stream_protocol::acceptor& acceptor,
                                      WorkerPool& workers, std::shared_ptr<LiveHolder> live,
                                      std::string metadata_path, std::string socket_path,
                                      std::shared_ptr<ShutdownNotice> shutdown,
                                      std::shared_ptr<ShutdownNotice> collected,
                                      std::chrono::milliseconds idle) {
    co_await accept_holder_connections(acceptor, workers, live, metadata_path, shutdown, idle);
    while (!collected->raised())
        co_await collected->timer().async_wait(asio::experimental::as_tuple(asio::use_awaitable));
    ::unlink(socket_path.c_str());
    asio::error_code ignored;
    acceptor.close(ignored);
    io.stop();
}

}  // namespace

std::optional<std::string> close_inherited_descriptors() {
    DIR* dir = ::opendir("/dev/fd");
    if (!dir) dir = ::opendir("/proc/self/fd");
    if (!dir) {
        long limit = ::sysconf(_SC_OPEN_MAX);
        if (limit < 1)
            return std::string("quor-holder could not determine its inherited descriptors");
        if (limit > INT_MAX) limit = INT_MAX;
        for (long fd = 3; fd < limit; ++fd) ::close(static_cast<int>(fd));
        return std::nullopt;
    }
    std::vector<int> fds;
    errno = 0;
    while (struct dirent* e = ::readdir(dir)) {
        int fd = 0;
        if (parse_fd_name(e->d_name, fd)) fds.push_back(fd);
        errno = 0;
    }
    int read_err = errno;
    ::closedir(dir);
    if (read_err != 0)
        return std::string("could not enumerate inherited descriptors: ") + std::strerror(read_err);
    for (int fd : fds)
        if (fd > 2) ::close(fd);
    return std::nullopt;
}

int holder_main(int argc, char** argv, ManagedGate& gate) {
    if (auto err = close_inherited_descriptors()) {
        std::cerr << *err << "\n";
        return 1;
    }
    ::unsetenv("LOCAL_EFFICIENCY_LEASE");
    const std::chrono::milliseconds idle = idle_bound();
    ::signal(SIGPIPE, SIG_IGN);

    std::vector<std::string> args(argv + 1, argv + argc);
    auto spec_path = scan_spec_path(args);
    if (!spec_path) {
        std::cerr << kUsage;
        return 1;
    }
    std::string read_error;
    auto text = read_file_utf8(*spec_path, read_error);
    if (!text) {
        std::cerr << "quor-holder failed reading spec " << *spec_path << ": " << read_error << "\n";
        return 1;
    }
    // The managed work profile is read strictly as a stored profile record, and kept as one.
    std::optional<quor_providers::StoredProfileEntry> work_profile;
    auto read_profile = [&work_profile](quor_protocol::JsonReader& r) {
        quor_providers::read_record(r, work_profile.emplace());
        return nlohmann::ordered_json(quor_providers::to_json(*work_profile));
    };
    auto parsed = quor_protocol::parse_launch_file(*text, read_profile);
    if (!parsed.launch) {
        std::cerr << "quor-holder invalid spec JSON: " << parsed.error << "\n";
        return 1;
    }
    quor_protocol::HolderLaunchFile spec = std::move(*parsed.launch);
    ::unlink(spec_path->c_str());
    if (spec.argv.empty() || spec.argv.front().empty())
        fail_launch("holder argv must not be empty");

    // Managed work profile gate.
    std::unique_ptr<WorkLease> lease;
    auto fail_released = [&](const std::string& message) {
        if (lease) lease->release();
        fail_launch(message);
    };
    if (work_profile) {
        const auto& profile = *work_profile;
        auto acquired = gate.acquire(profile, spec.model.value_or(""));
        if (auto* msg = std::get_if<std::string>(&acquired)) fail_launch(*msg);
        lease = std::move(std::get<std::unique_ptr<WorkLease>>(acquired));
        if (lease) {
            if (!profile.email) fail_released("Managed work profile has no account identity");
            if (auto err = gate.verify_executable(*lease, profile, spec.argv.front()))
                fail_released(*err);
            const std::string& provider = profile.provider;
            const std::string& work_dir = profile.work_dir;
            auto verdict = gate.verify_login(provider, spec.argv.front(), work_dir, *profile.email);
            if (auto* msg = std::get_if<std::string>(&verdict)) fail_released(*msg);
            if (std::get<LoginVerdict>(verdict) != LoginVerdict::verified)
                fail_released(
                    "The managed work folder's current subscription or capacity could not be "
                    "verified");
            if (auto err = apply_provider_adjustments(provider, work_dir, spec.argv, spec.env))
                fail_released(*err);
        }
    }
    const bool managed = static_cast<bool>(lease);

    // The main thread alone runs this runtime: the launch, the accept loop, the end.
    asio::io_context io(1);
    std::string error;
    auto acceptor = bind_holder_socket(io, spec.socket_path, error);
    if (!acceptor) fail_released(error);

    TermSize size = clamp_term_size(spec.cols, spec.rows);
    auto pty = open_pty(size, error);
    if (!pty) fail_released("failed opening PTY: " + error);
    Command cmd;
    cmd.program = spec.argv.front();
    cmd.args.assign(spec.argv.begin() + 1, spec.argv.end());
    cmd.cwd = spec.cwd;
    cmd.env = compose_agent_environment(current_environment(), login_shell(), managed, spec.env,
                                        spec.session_id);
    auto reader = dup_fd(pty->master.get(), error);
    if (!reader) fail_released("failed cloning PTY reader: " + error);
    auto writer = dup_fd(pty->master.get(), error);
    if (!writer) fail_released("failed taking PTY writer: " + error);
    // Orphans of the agent's tree become ours, so none outlives the session.
    ::prctl(PR_SET_CHILD_SUBREAPER, 1);
    auto child = spawn_in_pty(cmd, *pty, error);
    if (!child)
        fail_released("failed spawning command '" + spec.argv.front() + "' in PTY: " + error);
    pty->slave.reset();
    auto child_pid = child->pid();
    uint64_t started_at = now_secs();

    quor_protocol::HolderMetadata meta;
    static_cast<quor_protocol::HolderSessionHeader&>(meta) = spec;
    meta.holder_pid = static_cast<uint32_t>(::getpid());
    meta.child_pid = child_pid;
    meta.socket_path = spec.socket_path;
    meta.started_at = started_at;
    if (auto err = write_metadata_file(spec.metadata_path, meta)) {
        child->kill_now();
        int code = 0;
        std::string ignored;
        child->wait(code, ignored);
        fail_released(*err);
    }

    auto live = std::make_shared<LiveHolder>(meta, size.cols, size.rows);
    {
        auto& s = live->inner;
        s.instance = quor_protocol::random_uuid_v4();
        s.last_output_at_ms = now_ms();
        s.pty_master = std::move(pty->master);
        s.pty_writer = std::make_shared<PtyInput>(
            std::move(*writer), [progress = live->input_progress] { progress->notify(); });
        s.owned_child_pid = child_pid;
        s.running = true;
    }
    // An agent that ignores SIGTERM is killed after a grace period, so stop and shutdown end.
    std::weak_ptr<LiveHolder> weak = live;
    live->on_terminate = [&io, weak](uint32_t pid) {
        auto timer =
            std::make_shared<asio::steady_timer>(io, std::chrono::milliseconds(kKillGraceMs));
        timer->async_wait([timer, weak, pid](const asio::error_code& ec) {
            auto l = weak.lock();
            if (ec || !l) return;
            std::lock_guard lock(l->mutex);
            if (l->inner.owned_child_pid == pid && pid > 1)
                quor_sys::signal_session(static_cast<pid_t>(pid), SIGKILL);
        });
    };

    auto output = std::make_shared<OutputQueue>();
    std::thread(output_reader, std::move(*reader), output, live).detach();
    std::thread(output_feeder, output, live).detach();
    auto strand = asio::make_strand(io);
    auto collected = std::make_shared<ShutdownNotice>(strand);
    std::thread(child_waiter, std::move(*child), live, std::move(lease), spec.metadata_path,
                collected)
        .detach();
    auto shutdown = std::make_shared<ShutdownNotice>(strand);

    WorkerPool workers(kConnectionThreads);
    asio::co_spawn(strand,
                   serve_and_drain(io, *acceptor, workers, live, spec.metadata_path,
                                   spec.socket_path, shutdown, collected, idle),
                   asio::detached);
    io.run();
    workers.stop();
    std::cout.flush();
    std::cerr.flush();
    std::_Exit(0);
}

}  // namespace quor_holder
