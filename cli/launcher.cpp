// Daemon launcher: ping a running daemon, else locate quord, make the state folder private,
// start quord detached in its own session, and wait for it to answer.
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "cli/claude_settings.hpp"
#include "cli/rpc.hpp"
#include "protocol/daemon_contract.hpp"
#include "providers/private_files.hpp"
#include "sys/private_files.hpp"
#include "sys/spawn.hpp"

namespace quor_cli {

namespace fs = std::filesystem;

namespace {

bool is_executable_file(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 0111) != 0;
}

// The path the program was started as, made absolute without resolving links.
std::optional<std::string> invoked_path() {
    const std::string& argv0 = invoked_as();
    if (argv0.empty()) return std::nullopt;
    if (argv0.find('/') != std::string::npos) {
        if (argv0[0] == '/') return argv0;
        std::string cwd = current_dir_text();
        if (cwd.empty()) return std::nullopt;
        return (fs::path(cwd) / argv0).lexically_normal().string();
    }
    std::string path = env_text("PATH").value_or("");
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find(':', start);
        if (end == std::string::npos) end = path.size();
        std::string dir = path.substr(start, end - start);
        if (!dir.empty() && dir[0] == '/') {
            std::string candidate = (fs::path(dir) / argv0).string();
            if (is_executable_file(candidate)) return candidate;
        }
        start = end + 1;
    }
    return std::nullopt;
}

// quord in the program's folder, then its parent, then the parent's libexec/quor/ (the
// layout of an install).
std::optional<std::string> beside(const fs::path& executable) {
    fs::path dir = executable.parent_path();
    if (dir.empty()) return std::nullopt;
    if (auto here = (dir / "quord").string(); is_executable_file(here)) return here;
    fs::path up = dir.parent_path();
    if (up.empty() || up == dir) return std::nullopt;
    if (auto there = (up / "quord").string(); is_executable_file(there)) return there;
    if (auto lib = (up / "libexec/quor/quord").string(); is_executable_file(lib)) return lib;
    return std::nullopt;
}

std::optional<std::string> spawn_detached(const std::string& program,
                                          const std::vector<std::string>& args) {
    quor_sys::SpawnOptions options;
    options.program = program;
    options.args = args;
    options.group = quor_sys::SpawnOptions::Group::new_session;
    options.stdio = {quor_sys::Stdio::null(), quor_sys::Stdio::null(), quor_sys::Stdio::null()};
    quor_sys::Spawned started = quor_sys::spawn_process(options);
    if (!started) return system_error_text(started.error);
    return std::nullopt;
}

// What the daemon's log says after `from` (its size before the start), at most its last
// lines; empty when it says nothing.
std::string log_lines_since(const std::string& log, std::size_t from) {
    constexpr std::size_t kLines = 12;
    std::string text;
    quor_sys::PrivateReadOptions options;
    options.max_bytes = 1u << 20;
    if (quor_sys::read_private_file(log, text, options)) return {};
    text.erase(0, from <= text.size() ? from : 0);  // a log cut short since is shown whole
    std::vector<std::string> lines;
    for (std::size_t at = 0; at < text.size();) {
        std::size_t nl = text.find('\n', at);
        if (nl == std::string::npos) nl = text.size();
        if (nl > at) lines.push_back(text.substr(at, nl - at));
        at = nl + 1;
    }
    std::string out;
    for (std::size_t i = lines.size() > kLines ? lines.size() - kLines : 0; i < lines.size(); ++i)
        out += "\n  " + lines[i];
    return out.empty() ? out : "\nthe last lines of " + log + ":" + out;
}

std::size_t file_size(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 ? static_cast<std::size_t>(st.st_size) : 0;
}

Json mark_running(Json result, bool already) {
    if (result.is_object()) result["already_running"] = already;
    return result;
}

}  // namespace

std::optional<std::string> own_executable_path() {
    if (auto invoked = invoked_path()) return invoked;
    std::error_code ec;
    auto self = fs::read_symlink("/proc/self/exe", ec);
    if (ec) return std::nullopt;
    return self.string();
}

std::optional<std::string> locate_daemon_binary() {
    if (auto bin = env_text(quor_protocol::daemon_binary_env); bin && is_executable_file(*bin))
        return bin;
    std::vector<fs::path> candidates;
    auto add = [&](const fs::path& p) {
        for (const auto& c : candidates)
            if (c == p) return;
        candidates.push_back(p);
    };
    if (auto invoked = invoked_path()) {
        add(*invoked);
        std::error_code ec;
        auto canonical = fs::canonical(*invoked, ec);
        if (!ec) add(canonical);
    }
    std::error_code ec;
    auto self = fs::read_symlink("/proc/self/exe", ec);
    if (!ec) add(self);
    if (candidates.empty()) return std::nullopt;
    for (const auto& c : candidates)
        if (auto found = beside(c)) return found;
    return std::nullopt;
}

RpcResult ensure_daemon(const GlobalOptions& opts, std::optional<std::uint16_t> http_port) {
    const Json ping = Json::object();
    RpcSendOutcome first = send_rpc_request(opts.socket, quor_protocol::method::daemon_ping, ping);
    if (auto* reply = std::get_if<RpcResponse>(&first)) {
        if (!reply->ok) return {std::nullopt, "the running daemon rejected its status request"};
        return {mark_running(reply->result.value_or(Json::object()), true), {}};
    }
    if (auto* failed = std::get_if<RpcFailed>(&first)) return {std::nullopt, failed->message};

    if (auto refusal = quor_protocol::socket_outside_state_folder(opts.state_dir, opts.socket))
        return {std::nullopt, *refusal};
    auto program = locate_daemon_binary();
    if (!program)
        return {std::nullopt,
                "could not locate 'quord' binary next to quor-router (set QUORD_BIN or build "
                "workspace)"};
    try {
        quor_providers::ensure_private_dir(opts.state_dir);
    } catch (const quor_providers::ProviderError& e) {
        return {std::nullopt, e.what()};
    }
    std::optional<std::string_view> config_dir;
    if (opts.config_dir) config_dir = *opts.config_dir;
    std::vector<std::string> args = quor_protocol::cli_start_arguments(
        opts.state_dir, opts.socket, opts.event_socket, config_dir, http_port);
    // Its standard error goes nowhere: what it says of a failed start is in its log.
    const std::string log = (fs::path(opts.state_dir) / quor_protocol::daemon_log_name).string();
    const std::size_t log_before = file_size(log);
    if (auto err = spawn_detached(*program, args))
        return {std::nullopt, "failed spawning quord daemon: " + *err};

    for (int attempt = 0; attempt < quor_protocol::start_ping_attempts; ++attempt) {
        RpcSendOutcome outcome =
            send_rpc_request(opts.socket, quor_protocol::method::daemon_ping, ping);
        if (auto* reply = std::get_if<RpcResponse>(&outcome); reply && reply->ok)
            return {mark_running(reply->result.value_or(Json::object()), false), {}};
        if (auto* failed = std::get_if<RpcFailed>(&outcome))
            return {std::nullopt, failed->message + log_lines_since(log, log_before)};
        std::this_thread::sleep_for(quor_protocol::start_ping_interval);
    }
    return {std::nullopt, "timed out waiting for quord socket " + opts.socket +
                              log_lines_since(log, log_before)};
}

}  // namespace quor_cli
