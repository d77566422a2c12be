// Claude Code bridges: `hook` forwards one hook event to the event socket, and
// `statusline-bridge` reports usage windows there and prints the status-line text. Neither waits
// long for the daemon: delivery is best effort with fixed bounds.
#include "cli/bridges.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <thread>

#include "cli/rpc.hpp"
#include "sys/spawn.hpp"

namespace quor_cli {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

void kill_group(pid_t pid) {
    ::kill(-pid, SIGKILL);
    quor_sys::wait_status(pid);
}

}  // namespace

Json window_json(const std::optional<quor_providers::RateWindow>& window) {
    if (!window) return nullptr;
    Json out = Json::object();
    out["reset_at"] = window->reset_at ? Json(*window->reset_at) : Json(nullptr);
    out["used_percent"] = window->used_percent;
    return out;
}

std::string statusline_summary(const quor_providers::StatusLineLimits& limits) {
    std::vector<std::string> parts;
    if (limits.model) parts.push_back(*limits.model);
    auto percent = [](const quor_providers::RateWindow& w) {
        return std::to_string(static_cast<long long>(std::nearbyint(w.used_percent)));
    };
    if (limits.window_5h) parts.push_back("5h " + percent(*limits.window_5h) + "%");
    if (limits.window_7d) parts.push_back("7d " + percent(*limits.window_7d) + "%");
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) out += " \xC2\xB7 ";
        out += parts[i];
    }
    return out;
}

PassthroughResult run_statusline_passthrough(const std::string& command, const std::string& input,
                                             milliseconds limit) {
    auto deadline = Clock::now() + limit;
    int in_pipe[2], out_pipe[2];
    if (::pipe2(in_pipe, O_CLOEXEC) != 0)
        return {std::nullopt,
                "failed spawning statusLine passthrough: " + system_error_text(errno)};
    if (::pipe2(out_pipe, O_CLOEXEC) != 0) {
        int err = errno;
        ::close(in_pipe[0]);
        ::close(in_pipe[1]);
        return {std::nullopt, "failed spawning statusLine passthrough: " + system_error_text(err)};
    }
    quor_sys::SpawnOptions options;
    options.program = "/bin/sh";
    options.args = {"-c", command};
    options.group = quor_sys::SpawnOptions::Group::new_group;
    options.stdio = {quor_sys::Stdio::from(in_pipe[0]), quor_sys::Stdio::from(out_pipe[1]),
                     quor_sys::Stdio::null()};
    quor_sys::Spawned started = quor_sys::spawn_process(options);
    const pid_t pid = started.pid;
    const int rc = started.error;
    ::close(in_pipe[0]);
    ::close(out_pipe[1]);
    if (rc != 0) {
        ::close(in_pipe[1]);
        ::close(out_pipe[0]);
        return {std::nullopt, "failed spawning statusLine passthrough: " + system_error_text(rc)};
    }
    int to_child = in_pipe[1], from_child = out_pipe[0];
    ::fcntl(to_child, F_SETFL, O_NONBLOCK);
    ::fcntl(from_child, F_SETFL, O_NONBLOCK);
    std::string_view pending = input;
    if (pending.empty()) {
        ::close(to_child);
        to_child = -1;
    }
    std::string output;
    bool timed_out = false;
    std::string failure;
    // Feed stdin and drain stdout together, so a command that never reads cannot stall us.
    while (from_child >= 0) {
        auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) {
            timed_out = true;
            break;
        }
        pollfd fds[2] = {{from_child, POLLIN, 0}, {to_child, POLLOUT, 0}};
        int n = ::poll(fds, to_child >= 0 ? 2 : 1, static_cast<int>(left));
        if (n < 0 && errno != EINTR) {
            failure = system_error_text(errno);
            break;
        }
        if (to_child >= 0 && (fds[1].revents & (POLLOUT | POLLERR | POLLHUP)) != 0) {
            ssize_t w = ::write(to_child, pending.data(), pending.size());
            if (w > 0) pending.remove_prefix(static_cast<std::size_t>(w));
            if ((w < 0 && errno != EAGAIN && errno != EINTR) || pending.empty()) {
                ::close(to_child);
                to_child = -1;
            }
        }
        if ((fds[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
            char buffer[8192];
            ssize_t r = ::read(from_child, buffer, sizeof buffer);
            if (r > 0) {
                output.append(buffer, static_cast<std::size_t>(r));
            } else if (r == 0) {
                ::close(from_child);
                from_child = -1;
            } else if (errno != EAGAIN && errno != EINTR) {
                failure = system_error_text(errno);
                break;
            }
        }
    }
    if (to_child >= 0) ::close(to_child);
    if (from_child >= 0) ::close(from_child);
    if (!timed_out && failure.empty()) {
        // Output is complete; wait for the exit within what is left of the limit.
        for (;;) {
            int status = 0;
            pid_t done = ::waitpid(pid, &status, WNOHANG);
            if (done == pid) return {to_valid_utf8(output), {}};
            if (done < 0 && errno != EINTR) {
                failure = system_error_text(errno);
                break;
            }
            if (Clock::now() >= deadline) {
                timed_out = true;
                break;
            }
            std::this_thread::sleep_for(milliseconds(1));
        }
    }
    kill_group(pid);
    if (timed_out) return {std::nullopt, "statusLine passthrough command timed out"};
    return {std::nullopt, "statusLine passthrough failed: " + failure};
}

void forward_hook_event(const GlobalOptions& opts, const std::vector<std::string>& words) {
    std::string event = "Unknown";
    std::optional<std::string> session = env_text("QUOR_SESSION_ID");
    for (std::size_t i = 0; i < words.size(); ++i) {
        const std::string& w = words[i];
        if (w == "--session") {
            session = i + 1 < words.size() ? std::optional<std::string>(words[++i]) : std::nullopt;
        } else if (!w.empty() && w[0] == '-') {
            continue;
        } else if (event == "Unknown") {
            event = w;
        }
    }
    std::string input = read_stdin_payload();
    std::string trimmed = trim_unicode(input);
    Json payload = Json::object();
    if (!trimmed.empty()) {
        // Too deep to print back is kept as raw text, like text that is not JSON.
        bool shallow = json_nesting_within(trimmed);
        if (shallow) payload = Json::parse(trimmed, nullptr, false);
        if (!shallow || payload.is_discarded()) payload = Json{{"raw", input}};
    }
    if (event == "Unknown" && payload.is_object() && payload.contains("hook_event_name") &&
        payload["hook_event_name"].is_string())
        event = payload["hook_event_name"].get<std::string>();
    Json cwd = nullptr;
    if (payload.is_object() && payload.contains("cwd") && payload["cwd"].is_string()) {
        cwd = payload["cwd"];
    } else if (std::string here = current_dir_text(); !here.empty()) {
        cwd = here;
    }
    Json line = Json::object();
    line["cwd"] = cwd;
    line["event"] = to_valid_utf8(event);
    line["kind"] = "hook";
    line["payload"] = payload;
    line["quor_session_id"] = session ? Json(to_valid_utf8(*session)) : Json(nullptr);
    // Bounded in all: a stalled daemon must never hold up the agent's hook.
    bool forwarded = send_line_bounded(opts.event_socket, dump_compact(line) + "\n",
                                       milliseconds(300), milliseconds(800));
    if (opts.json) print_result(Json{{"event", event}, {"forwarded", forwarded}, {"ok", true}});
}

void statusline_bridge(const GlobalOptions& opts, const std::vector<std::string>& words) {
    std::optional<std::string> session = env_text("QUOR_SESSION_ID");
    std::optional<std::string> profile = env_text("QUOR_PROFILE_ID");
    std::optional<std::string> passthrough;
    for (std::size_t i = 0; i < words.size(); ++i) {
        const std::string& w = words[i];
        std::optional<std::string>* target = nullptr;
        if (w == "--session") target = &session;
        if (w == "--profile") target = &profile;
        if (w == "--passthrough") target = &passthrough;
        if (target == nullptr) continue;
        *target = i + 1 < words.size() ? std::optional<std::string>(words[++i]) : std::nullopt;
    }
    std::string input = trim_unicode(read_stdin_payload());
    if (input.empty()) input = "{}";
    std::optional<quor_providers::StatusLineLimits> limits;
    try {
        limits = quor_providers::parse_claude_statusline_json(input);
    } catch (const quor_providers::ProviderError& e) {
        exit_with_error(opts.json, e.what());
    }
    Json line = Json::object();
    line["kind"] = "claude_statusline";
    line["model"] = limits->model ? Json(*limits->model) : Json(nullptr);
    line["profile_id"] = profile ? Json(to_valid_utf8(*profile)) : Json(nullptr);
    line["quor_session_id"] = session ? Json(to_valid_utf8(*session)) : Json(nullptr);
    line["window_5h"] = window_json(limits->window_5h);
    line["window_7d"] = window_json(limits->window_7d);
    send_line_bounded(opts.event_socket, dump_compact(line) + "\n", milliseconds(500),
                      milliseconds(500));
    std::string text;
    if (!passthrough || is_blank(*passthrough)) {
        text = statusline_summary(*limits);
    } else {
        PassthroughResult result =
            run_statusline_passthrough(*passthrough, input, milliseconds(2000));
        if (!result.output) exit_with_error(opts.json, result.error);
        text = *result.output;
    }
    if (opts.json) return print_result(Json{{"ok", true}, {"statusline", text}});
    if (!text.empty()) write_stdout(text + "\n");
}

}  // namespace quor_cli
