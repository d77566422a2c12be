// Start-up options: both callers' argument forms, the socket and holder overrides.
#include "daemon/options.hpp"

#include <unistd.h>

#include <charconv>
#include <filesystem>

#include "protocol/daemon_contract.hpp"

namespace quord {

namespace {
// A variable set to the empty string counts as unset, so HOME="" falls through to the next choice
// just as a missing HOME does. The returned pointer looks into `env` and is good only while that
// map stands unchanged.
const std::string* lookup(const std::map<std::string, std::string>& env, std::string_view name) {
    auto it = env.find(std::string(name));
    if (it == env.end() || it->second.empty()) return nullptr;
    return &it->second;
}
// The holder beside the daemon (a build tree's bin/), else where an install puts it; the
// path beside it when neither is there, so the failure names the first place looked.
std::string holderBeside(const std::string& selfPath) {
    // With selfPath /opt/q/bin/quord, `beside` is /opt/q/bin/quor-holder and `installed` is
    // /opt/q/libexec/quor/quor-holder.
    const auto dir = std::filesystem::path(selfPath).parent_path();
    const auto beside = dir / "quor-holder";
    const auto installed = dir.parent_path() / "libexec/quor/quor-holder";
    if (::access(beside.c_str(), X_OK) != 0 && ::access(installed.c_str(), X_OK) == 0)
        return installed.string();
    return beside.string();
}
}  // namespace

// Stops at the first bad argument with `error` filled in; `options` is assigned only at the very
// end, so a refused start never hands back half-read options.
OptionsOutcome parseOptions(const std::vector<std::string>& args,
                            const std::map<std::string, std::string>& env,
                            const std::string& selfPath) {
    OptionsOutcome out;
    DaemonOptions o;
    std::optional<std::string> stateDir, socket, eventSocket;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Takes the argument after the flag and moves `i` onto it, so the loop's own increment
        // then steps past both. The next argument is taken whatever it looks like, even another
        // flag's name. A flag given twice keeps its last value.
        auto value = [&](std::optional<std::string>& slot) {
            if (i + 1 >= args.size()) {
                out.error = "missing value for " + a;
                return false;
            }
            slot = args[++i];
            if (slot->empty()) {
                out.error = "empty value for " + a;
                return false;
            }
            return true;
        };
        // A whole number of seconds, 1 to a day.
        auto seconds = [&](std::chrono::seconds& slot) {
            std::optional<std::string> text;
            if (!value(text)) return false;
            unsigned v = 0;
            auto [p, ec] = std::from_chars(text->data(), text->data() + text->size(), v);
            // from_chars stops at the first character that is no digit, so the end pointer must be
            // checked too: "90s" parses as 90 but is refused for the leftover "s". "0" and "86401"
            // parse whole and fail the range.
            if (ec != std::errc() || p != text->data() + text->size() || v == 0 || v > 86400) {
                out.error = "invalid " + a + " '" + *text + "' (seconds, 1 to 86400)";
                return false;
            }
            slot = std::chrono::seconds(v);
            return true;
        };
        if (a == quor_protocol::argument::state_dir) {
            if (!value(stateDir)) return out;
        } else if (a == quor_protocol::argument::socket) {
            if (!value(socket)) return out;
        } else if (a == quor_protocol::argument::event_socket) {
            if (!value(eventSocket)) return out;
        } else if (a == quor_protocol::argument::config_dir) {
            if (!value(o.configDir)) return out;
        } else if (a == quor_protocol::argument::http_port) {
            std::optional<std::string> port;
            if (!value(port)) return out;
            unsigned v = 0;
            auto [p, ec] = std::from_chars(port->data(), port->data() + port->size(), v);
            // Port 0 is accepted here, unlike a zero number of seconds. The upper limit keeps the
            // cast below from wrapping: 65536 would become 0.
            if (ec != std::errc() || p != port->data() + port->size() || v > 65535) {
                out.error = "invalid --http-port '" + *port + "'";
                return out;
            }
            o.httpPort = static_cast<std::uint16_t>(v);
        } else if (a == quor_protocol::argument::pairing_token_lifetime) {
            if (!seconds(o.pairingTokenLifetime)) return out;
        } else if (a == quor_protocol::argument::reset_wait) {
            if (!seconds(o.resetWait)) return out;
        } else if (a == quor_protocol::argument::tls_certificate) {
            if (!value(o.tlsCertificate)) return out;
        } else if (a == quor_protocol::argument::tls_key) {
            if (!value(o.tlsKey)) return out;
        } else if (a == "daemon" || a == "start") {
            // The app may pass these words when it starts the command-line client's daemon.
        } else {
            out.error = "unknown argument '" + a + "'";
            return out;
        }
    }
    // The order of precedence is the flag, the environment, the state folder, then HOME. The
    // environment wins over a given state folder, so the two can disagree; the check further down
    // compares them.
    if (!socket) {
        if (auto* s = lookup(env, quor_protocol::control_socket_env)) {
            socket = *s;
        } else if (stateDir) {
            socket =
                (std::filesystem::path(*stateDir) / quor_protocol::control_socket_name).string();
        } else if (auto* home = lookup(env, "HOME")) {
            socket = (std::filesystem::path(*home) / quor_protocol::default_control_socket_relative)
                         .string();
        } else {
            out.error = "cannot find the control socket: set --socket or HOME";
            return out;
        }
    }
    // Checked after the loop because the two flags may come in either order.
    if (o.tlsCertificate.has_value() != o.tlsKey.has_value()) {
        out.error = "give both --tls-cert and --tls-key, or neither";
        return out;
    }
    // The chain above has either filled `socket` or returned, so it holds a value here. The
    // folders below are derived from this path, so it is set first.
    o.socketPath = *socket;
    // Two daemons never own one state: a start from the socket alone must find this state.
    if (stateDir) {
        if (auto refusal = quor_protocol::socket_outside_state_folder(*stateDir, o.socketPath)) {
            out.error = *refusal;
            return out;
        }
    }
    o.stateDir = stateDir ? *stateDir : quor_protocol::state_folder_of_socket(o.socketPath);
    // The default follows the control socket's folder, not the state folder argument.
    o.eventSocketPath =
        eventSocket
            ? *eventSocket
            : (std::filesystem::path(quor_protocol::state_folder_of_socket(o.socketPath)) / quor_protocol::event_socket_name)
                  .string();
    // An override is taken as it stands, with no look at whether it can be executed.
    if (auto* h = lookup(env, quor_protocol::holder_binary_env)) {
        o.holderBinary = *h;
    } else {
        o.holderBinary = holderBeside(selfPath);
    }
    out.options = std::move(o);
    return out;
}

}  // namespace quord
