// The `daemon` command: status, stop, start, install and setup-hooks of the local quord.
#include "cli/claude_settings.hpp"
#include "cli/daemon_service.hpp"
#include "cli/rpc.hpp"
#include "protocol/daemon_contract.hpp"

namespace quor_cli {

namespace {

std::string text_field(const Json& object, const char* key, const char* fallback) {
    if (object.is_object()) {
        auto it = object.find(key);
        if (it != object.end() && it->is_string()) return strip_controls(it->get<std::string>());
    }
    return fallback;
}

std::string count_field(const Json& object, const char* key) {
    if (object.is_object()) {
        auto it = object.find(key);
        if (it != object.end() && it->is_number_unsigned())
            return std::to_string(it->get<std::uint64_t>());
    }
    return "0";
}

void daemon_status(const GlobalOptions& opts) {
    RpcSendOutcome outcome =
        send_rpc_request(opts.socket, quor_protocol::method::daemon_ping, Json::object());
    if (std::holds_alternative<RpcNotRunning>(outcome)) {
        if (opts.json)
            return print_result(
                Json{{"running", false}, {"socket_path", to_valid_utf8(opts.socket)}});
        return write_stdout("quord is stopped (socket=" + opts.socket + ")\n");
    }
    if (auto* failed = std::get_if<RpcFailed>(&outcome))
        exit_with_error(opts.json, failed->message);
    const auto& reply = std::get<RpcResponse>(outcome);
    if (!reply.ok) exit_with_error(opts.json, "the running daemon rejected its status request");
    Json result = reply.result.value_or(Json::object());
    if (result.is_object()) result["running"] = true;
    if (opts.json) return print_result(result);
    write_stdout("quord v" + text_field(result, "version", kProgramVersion) + " running (pid=" +
                 count_field(result, "pid") + ", uptime=" + count_field(result, "uptime_secs") +
                 "s, socket=" + opts.socket + ")\n");
}

void daemon_stop(const GlobalOptions& opts) {
    RpcSendOutcome outcome =
        send_rpc_request(opts.socket, quor_protocol::method::daemon_shutdown, Json::object());
    if (auto* failed = std::get_if<RpcFailed>(&outcome))
        exit_with_error(opts.json, failed->message);
    bool stopped = false;
    if (auto* reply = std::get_if<RpcResponse>(&outcome)) stopped = reply->ok;
    if (opts.json) return print_result(Json{{"stopped", stopped}});
    write_stdout(stopped ? "quord stopped\n" : "quord was not running\n");
}

void daemon_start(const GlobalOptions& opts, const std::vector<std::string>& words) {
    std::optional<std::uint16_t> port;
    for (std::size_t i = 0; i + 1 < words.size(); ++i) {
        if (words[i] != "--http-port") continue;
        port = read_u16(words[i + 1]);
        ++i;
    }
    RpcResult result = ensure_daemon(opts, port);
    if (!result.value) exit_with_error(opts.json, result.error);
    if (opts.json) return print_result(*result.value);
    write_stdout("quord running (pid=" + count_field(*result.value, "pid") +
                 ", socket=" + opts.socket + ")\n");
}

}  // namespace

void run_daemon_command(const GlobalOptions& opts, const std::vector<std::string>& words) {
    std::string sub = words.empty() ? "status" : words[0];
    std::vector<std::string> rest;
    if (!words.empty()) rest.assign(words.begin() + 1, words.end());
    if (sub == "status") return daemon_status(opts);
    if (sub == "stop") return daemon_stop(opts);
    if (sub == "start") return daemon_start(opts, rest);
    if (sub == "install") {
        auto result = daemon_service::install(opts, rest);
        if (!result.value) exit_with_error(opts.json, result.error);
        return print_result(*result.value);
    }
    if (sub == "setup-hooks") return setup_hooks(opts, rest);
    if (sub == "--help" || sub == "-h")
        return write_stdout(
            "USAGE: quor-router daemon <start|stop|status|install|setup-hooks> [--http-port "
            "<PORT>] [--claude-dir <DIR>] [--write]\n");
    exit_with_error(opts.json, "unknown daemon subcommand '" + sub + "'");
}

}  // namespace quor_cli
