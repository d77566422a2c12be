// The tunnel the user configured, started and stopped for the endpoint, and the pairing recipes
// and ssh configuration that name it.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "daemon/async.hpp"
#include "daemon/device_text.hpp"
#include "daemon/devices.hpp"
#include "daemon/limits.hpp"
#include "daemon/log.hpp"
#include "daemon/supervisor.hpp"
#include "model/RpcEnvelope.hpp"
#include "model/UrlParts.hpp"
#include "protocol/enums.hpp"
#include "protocol/uuid.hpp"
#include "sys/fd.hpp"
#include "sys/private_files.hpp"

extern char** environ;

namespace quord {

using namespace std::chrono_literals;
using namespace device_text;

namespace {

constexpr std::size_t kMaxSshConfigBytes = 1u << 20;

// The tunnel program the user configured: <state>/tunnel.json {"command": [argv...]}, where
// "{port}" in an argument stands for the endpoint's port. Absent when not configured.
std::optional<std::vector<std::string>> tunnelCommand(const std::string& stateDir,
                                                      std::uint16_t port) {
    const auto path = std::filesystem::path(stateDir) / "tunnel.json";
    // It names a program we run: only a file nobody else could have written is taken.
    std::string text;
    quor_sys::PrivateReadOptions options;
    options.others_may_read = true;
    if (auto err = quor_sys::read_private_file(path, text, options)) {
        using Step = quor_sys::ReadError::Step;
        if (err->step == Step::open && err->code == ENOENT) return std::nullopt;
        if (err->step == Step::unsafe || (err->step == Step::open && err->code == ELOOP))
            throw RpcError(error_code::invalid_request,
                           path.string() + " is not used: it must be a regular file of yours, at "
                           "most 64 KiB, that only you can write (chmod go-w)");
        throw RpcError(error_code::invalid_request,
                       "cannot read " + path.string() + ": " + std::strerror(err->code));
    }
    Json config = Json::parse(text, nullptr, false);
    if (!config.is_object() || !config.contains("command") || !config["command"].is_array() ||
        config["command"].empty())
        throw RpcError(error_code::invalid_request, path.string() + " must hold {\"command\": [program, ...]}");
    std::vector<std::string> argv;
    for (const auto& a : config["command"]) {
        if (!a.is_string()) throw RpcError(error_code::invalid_request, "tunnel command words must be text");
        std::string word = a.get<std::string>();
        for (auto at = word.find("{port}"); at != std::string::npos; at = word.find("{port}"))
            word.replace(at, 6, std::to_string(port));
        argv.push_back(std::move(word));
    }
    return argv;
}

}  // namespace

asio::awaitable<quorlex::DeviceTunnelStartResult> Devices::tunnelStart(const Json& params) {
    const auto p = readParams<quorlex::DeviceTunnelStartParams>(params);
    const std::string scope = p.scope.value_or("stream_steer");
    if (!quor_protocol::token_scope_from_wire(scope))
        throw RpcError(error_code::invalid_params, "scope must be stream_steer or admin");
    // The scope and listener change before the program answers; its address after.
    ++revision_;
    if (!server_ || !server_->listening()) {
        listenOn(p.port && *p.port != 0 ? *p.port : kDefaultTunnelPort);
        listenerFromTunnel_ = true;
    }
    const auto tokenFile = std::filesystem::path(d_.options.stateDir) / "bridge.token";
    std::string token;
    if (!p.rotateToken.value_or(false) && tunnelScope_ == scope) {
        // Our own private file: anything else standing there (a FIFO, a link, a device) is
        // not read, and a new token replaces it.
        quor_sys::PrivateReadOptions small;
        small.max_bytes = 4096;
        if (!quor_sys::read_private_file(tokenFile.string(), token, small))
            token = token.substr(0, token.find('\n'));
        else
            token.clear();
    }
    if (token.empty() || !tokenFor(token)) {
        if (tunnelDigest_) forgetToken(*tunnelDigest_);
        IssuedToken record;
        record.scope = scope;
        record.name = "tunnel";
        token = issueToken(std::move(record));
        tunnelDigest_ = digestHex(token);
        tunnelScope_ = scope;
        // The token is shown again on the next start, so it is kept in a file only we read,
        // written beside and renamed over whatever stood at its name (a link is replaced,
        // never followed).
        quor_sys::PrivateFileOptions replacing;
        replacing.refuse_link = false;
        if (quor_sys::write_private_file(tokenFile.string(), token + "\n",
                                         quor_protocol::random_uuid_text(), replacing))
            throw RpcError(error_code::storage_error, "cannot write " + tokenFile.string());
    }
    const std::uint16_t port = server_->port();
    if (tunnelPid_ <= 0) {
        if (auto argv = tunnelCommand(d_.options.stateDir, port)) {
            int pipeFds[2];
            if (::pipe2(pipeFds, O_CLOEXEC) != 0)
                throw RpcError(error_code::internal_error, "cannot start the tunnel program");
            posix_spawn_file_actions_t actions;
            posix_spawn_file_actions_init(&actions);
            posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
            std::vector<char*> args;
            for (auto& a : *argv) args.push_back(a.data());
            args.push_back(nullptr);
            pid_t pid = -1;
            int rc = ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
            posix_spawn_file_actions_destroy(&actions);
            ::close(pipeFds[1]);
            if (rc != 0) {
                ::close(pipeFds[0]);
                throw RpcError(error_code::internal_error, "cannot start the tunnel program " + (*argv)[0]);
            }
            tunnelPid_ = pid;
            // The program tells its public address on a line of its output.
            asio::posix::stream_descriptor out(d_.io, pipeFds[0]);
            asio::steady_timer deadline(d_.io, 20s);
            deadline.async_wait([&](std::error_code ec) {
                if (!ec) out.cancel();
            });
            std::string buffer;
            for (;;) {
                auto [ec, n] = co_await asio::async_read_until(
                    out, asio::dynamic_buffer(buffer, 64 << 10), '\n', awaitTuple());
                if (ec) break;
                std::string lineText = buffer.substr(0, n - 1);
                buffer.erase(0, n);
                auto at = lineText.find("https://");
                if (at == std::string::npos) continue;
                auto end = lineText.find_first_of(" \t\r\"'", at);
                auto parts = quorlex::UrlParts::split(lineText.substr(at, end - at));
                if (parts && parts->host && !parts->host->empty()) {
                    tunnelPublicUrl_ = endpointOf(*parts);
                    break;
                }
            }
            deadline.cancel();
            if (!tunnelPublicUrl_) {
                ::kill(tunnelPid_, SIGTERM);
                tunnelPid_ = -1;
                throw RpcError(error_code::internal_error, "the tunnel program reported no https address");
            }
        }
    }
    journal("tunnel_started", "started", scope);
    ++revision_;
    d_.touch();
    co_return quorlex::DeviceTunnelStartResult{"127.0.0.1:" + std::to_string(port), token, scope};
}

quorlex::DeviceTunnelStopResult Devices::tunnelStop() {
    bool stopped = false;
    if (tunnelPid_ > 0) {
        ::kill(tunnelPid_, SIGTERM);
        tunnelPid_ = -1;
        stopped = true;
    }
    tunnelPublicUrl_.reset();
    if (tunnelDigest_) {
        forgetToken(*tunnelDigest_);
        tunnelDigest_.reset();
        tunnelScope_.reset();
        std::error_code ec;
        std::filesystem::remove(std::filesystem::path(d_.options.stateDir) / "bridge.token", ec);
        stopped = true;
    }
    std::vector<IssuedToken> pairings;
    for (const auto& t : tokens_)
        if (t.viaTunnel) pairings.push_back(t);
    for (auto& t : pairings) revoke(std::move(t), "tunnel_stopped");
    if (listenerFromTunnel_ && server_) {
        server_->close();
        server_.reset();
        listenerFromTunnel_ = false;
    }
    if (stopped) journal("tunnel_stopped", "stopped", "user");
    ++revision_;
    d_.touch();
    return {stopped};
}

// ---- Recipes -------------------------------------------------------------------------------

OrderedJson Devices::recipe(const Json& params) const {
    const std::string name = textParam(params, "name").value_or("remote-node");
    const std::string role = textParam(params, "role").value_or("server");
    const bool quick = boolParam(params, "quick", true);
    const auto tunnel = textParam(params, "tunnel");
    const auto hostname = textParam(params, "hostname");
    for (const auto* t : {&tunnel, &hostname})
        if (*t && !headerSafe(**t))
            throw RpcError(error_code::invalid_params, "tunnel and hostname are single words");
    if (!quick && (!tunnel || !hostname))
        throw RpcError(error_code::invalid_params, "a named tunnel needs tunnel and hostname");
    const std::uint16_t port =
        server_ && server_->listening() ? server_->port() : kDefaultTunnelPort;
    const std::string local = "http://127.0.0.1:" + std::to_string(port);
    std::string md = "# Reach " + label_ + " from " + name + " (" + role + ")\n\n";
    md += "1. On this computer, start remote access:\n\n"
          "       quor-radozu devices tunnel-start --scope stream_steer\n\n";
    if (quick) {
        md += "2. Open a quick tunnel to the endpoint:\n\n"
              "       cloudflared tunnel --url " + local + "\n\n"
              "   It prints an https://….trycloudflare.com address.\n\n";
    } else {
        md += "2. Route the named tunnel to the endpoint:\n\n"
              "       cloudflared tunnel route dns " + *tunnel + " " + *hostname + "\n"
              "       cloudflared tunnel run --url " + local + " " + *tunnel + "\n\n"
              "   The address is https://" + *hostname + ".\n\n";
    }
    md += "3. On " + name + ", pair with the address and the token tunnel-start printed:\n\n"
          "       quor-radozu devices add-remote --name " + quorlex::shellQuoted(label_) +
          " --tunnel-url <HTTPS_URL> --bearer-token <TOKEN>\n";
    quorlex::ObjectWriter out;
    out.put("markdown", md);
    return out.take();
}

OrderedJson Devices::sshConfig(const Json& params) const {
    const auto host = textParam(params, "host");
    const auto hostname = textParam(params, "hostname");
    const auto user = textParam(params, "user");
    if (!host || !hostname || !user) throw RpcError(error_code::invalid_params, "host, hostname and user are required");
    const std::string cloudflared = textParam(params, "cloudflared_bin").value_or("cloudflared");
    for (const std::string* t : {&*host, &*hostname, &*user, &cloudflared})
        if (!headerSafe(*t) || t->size() > kMaxPathBytes)
            throw RpcError(error_code::invalid_params, "host, hostname, user and cloudflared_bin are single words");
    const std::string block = "Host " + *host + "\n  HostName " + *hostname + "\n  User " + *user +
                              "\n  ProxyCommand " + cloudflared + " access ssh --hostname %h\n";
    const bool write = boolParam(params, "write", false);
    std::string path = textParam(params, "ssh_config_path").value_or("");
    if (path.empty()) {
        const char* home = std::getenv("HOME");
        path = std::string(home ? home : "") + "/.ssh/config";
    }
    bool written = false;
    if (write) {
        std::string existing;
        // The user's own file, which may be a link to their copy: read only when it leads to a
        // regular file of a sane size, never blocking on anything else.
        quor_sys::PrivateReadOptions users;
        users.follow_link = true;
        users.any_mode = true;
        users.max_bytes = kMaxSshConfigBytes;
        const auto readFailed = quor_sys::read_private_file(path, existing, users);
        const bool missing = readFailed && readFailed->step == quor_sys::ReadError::Step::open &&
                             readFailed->code == ENOENT;
        if (readFailed && !missing)
            throw RpcError(error_code::invalid_request,
                           path + " is not read: it must be a regular file of at most " +
                               std::to_string(kMaxSshConfigBytes) + " bytes");
        // An alias already there is left for the user to change, not overwritten.
        if (existing.find("Host " + *host + "\n") != std::string::npos)
            throw RpcError(error_code::invalid_params, "Host " + *host + " is already in " + path);
        std::error_code ec;
        std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
        // What was read is appended to through the same link; a missing file is created, never
        // through a link. Whatever stands there by now must still be a regular file, and nothing
        // else (a FIFO planted since the read) is waited on.
        const int how = missing ? O_CREAT | O_EXCL | O_NOFOLLOW : 0;
        quor_sys::Fd fd(::open(path.c_str(), O_WRONLY | O_APPEND | O_NONBLOCK | O_CLOEXEC | how, 0600));
        struct stat st {};
        const bool opened = fd.valid() && ::fstat(fd.get(), &st) == 0;
        if (!opened && errno == EEXIST)
            throw RpcError(error_code::invalid_request, path + " appeared while it was read; try again");
        if (!opened && errno != ENXIO && errno != ELOOP)
            throw RpcError(error_code::storage_error, "cannot write " + path);
        if (!opened || !S_ISREG(st.st_mode))
            throw RpcError(error_code::invalid_request,
                           path + " is not written: it must be a regular file");
        const std::string text = (existing.empty() || existing.back() == '\n' ? "" : "\n") +
                                 std::string("\n") + block;
        written = ::write(fd.get(), text.data(), text.size()) == static_cast<ssize_t>(text.size());
        if (!written) throw RpcError(error_code::storage_error, "cannot write " + path);
    }
    quorlex::ObjectWriter out;
    out.put("config", block).put("path", path).put("written", written);
    return out.take();
}

}  // namespace quord
