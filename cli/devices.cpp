// The `devices` command: device list and activity, short names, pairing commands and recipes,
// SSH configuration, remote devices, streams, the local tunnel and the tokens issued for
// reaching this computer.
#include "cli/rpc.hpp"
#include "protocol/daemon_contract.hpp"
#include "protocol/enums.hpp"
#include "sys/private_files.hpp"

namespace quor_cli {

namespace {

bool is_dash_word(const std::string& w) {
    return !w.empty() && w[0] == '-';
}

// Reads a secret from a private file (no symbolic link, not readable by others), trimmed of a
// final line break.
std::string read_secret_file(const GlobalOptions& opts, const std::string& path) {
    std::string text;
    quor_sys::PrivateReadOptions options;
    options.require_owner = false;
    if (quor_sys::read_private_file(path, text, options))
        exit_with_error(opts.json, "Cannot read the bearer token from " + path +
                                       " (use a regular file with mode 0600)");
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
}

Json activity_params(const GlobalOptions& opts, const std::vector<std::string>& words) {
    Json params = Json::object();
    for (std::size_t i = 0; i < words.size(); i += 2) {
        if (i + 1 >= words.size()) exit_with_error(opts.json, "Activity options require a value");
        const std::string& option = words[i];
        const std::string& value = words[i + 1];
        if (option == "--device") {
            params["device_id"] = value;
        } else if (option == "--before") {
            params["before"] = value;
        } else if (option == "--limit") {
            auto n = read_u16(value);
            if (!n || *n == 0 || *n > 200)
                exit_with_error(opts.json, "Use a limit between 1 and 200");
            params["limit"] = *n;
        } else {
            exit_with_error(opts.json,
                            "Use devices activity [--device ID] [--limit N] [--before EVENT]");
        }
    }
    return params;
}

}  // namespace

void run_devices(const GlobalOptions& opts, const std::vector<std::string>& all) {
    std::string sub = all.empty() ? "list" : all[0];
    std::vector<std::string> words;
    if (!all.empty()) words.assign(all.begin() + 1, all.end());
    std::string method;
    Json params = Json::object();
    if (sub == "list") {
        method = quor_protocol::method::devices_list;
    } else if (sub == "activity") {
        method = quor_protocol::method::device_activity;
        params = activity_params(opts, words);
    } else if (sub == "short-name") {
        if (words.size() != 2)
            exit_with_error(opts.json, "usage: quor-router devices short-name <ID> <AB12>");
        method = quor_protocol::method::devices_set_short_name;
        params = Json{{"id", words[0]}, {"short_name", words[1]}};
    } else if (sub == "pair-command" || sub == "recipe") {
        std::string name = "remote-node", role = "server";
        bool quick = true;
        std::optional<std::string> tunnel, hostname;
        bool recipe = sub == "recipe";
        for (std::size_t i = 0; i < words.size(); ++i) {
            const std::string& w = words[i];
            if (w == "--name") {
                if (auto v = next_word(words, i)) name = *v;
            } else if (w == "--role") {
                if (auto v = next_word(words, i)) role = *v;
            } else if (recipe && w == "--quick") {
                quick = true;
            } else if (recipe && w == "--tunnel") {
                tunnel = next_word(words, i);
                quick = false;
            } else if (recipe && w == "--hostname") {
                hostname = next_word(words, i);
            } else if (!is_dash_word(w)) {
                name = w;
            }
        }
        if (!recipe) {
            method = quor_protocol::method::devices_pair_command;
            params = Json{{"name", name}, {"role", role}};
        } else {
            Json reply = rpc_or_exit(opts, quor_protocol::method::devices_recipe,
                                     Json{{"hostname", or_null(hostname)},
                                          {"name", name},
                                          {"quick", quick},
                                          {"role", role},
                                          {"tunnel", or_null(tunnel)}});
            if (opts.json) return print_result(reply);
            if (reply.is_object() && reply.contains("markdown") && reply["markdown"].is_string())
                write_stdout(strip_controls(reply["markdown"].get<std::string>(), true));
            return;
        }
    } else if (sub == "ssh-config") {
        std::optional<std::string> host, hostname, user, cloudflared, config_path;
        bool write = false;
        for (std::size_t i = 0; i < words.size(); ++i) {
            const std::string& w = words[i];
            if (w == "--host") {
                host = next_word(words, i);
            } else if (w == "--hostname") {
                hostname = next_word(words, i);
            } else if (w == "--user") {
                user = next_word(words, i);
            } else if (w == "--cloudflared") {
                cloudflared = next_word(words, i);
            } else if (w == "--ssh-config-path") {
                config_path = next_word(words, i);
            } else if (w == "--write") {
                write = true;
            }
        }
        if (!host || !hostname || !user)
            exit_with_error(opts.json,
                            "usage: quor-router devices ssh-config --host <ALIAS> --hostname <DNS> "
                            "--user <USER> [--write]");
        method = quor_protocol::method::devices_ssh_config;
        params = Json{
            {"cloudflared_bin", or_null(cloudflared)}, {"host", *host}, {"hostname", *hostname},
            {"ssh_config_path", or_null(config_path)}, {"user", *user}, {"write", write}};
    } else if (sub == "add-remote") {
        std::string role = "server", platform = "linux";
        bool stream = true;
        std::optional<std::string> name, url, token;
        for (std::size_t i = 0; i < words.size(); ++i) {
            const std::string& w = words[i];
            if (w == "--name") {
                name = next_word(words, i);
            } else if (w == "--tunnel-url") {
                url = next_word(words, i);
            } else if (w == "--bearer-token") {
                token = next_word(words, i);
            } else if (w == "--bearer-token-file") {
                // Keeps the token out of the process list and the shell history.
                if (auto path = next_word(words, i)) {
                    token = read_secret_file(opts, *path);
                } else {
                    token.reset();
                }
            } else if (w == "--role") {
                if (auto v = next_word(words, i)) role = *v;
            } else if (w == "--platform") {
                if (auto v = next_word(words, i)) platform = *v;
            } else if (w == "--no-stream") {
                stream = false;
            }
        }
        if (!name || !url || !token)
            exit_with_error(opts.json,
                            "usage: quor-router devices add-remote --name <NAME> --tunnel-url "
                            "<HTTPS_URL> --bearer-token <TOKEN>");
        method = quor_protocol::method::devices_add_remote;
        params = Json{{"bearer_token", *token},   {"name", *name},
                      {"platform", platform},     {"role", role},
                      {"stream_enabled", stream}, {"tunnel_url", *url}};
    } else if (sub == "toggle-stream") {
        if (words.empty())
            exit_with_error(opts.json,
                            "usage: quor-router devices toggle-stream <ID> <true|false>");
        bool enabled = true;
        if (words.size() > 1) {
            const std::string& w = words[1];
            if (w == "--enable") {
                enabled = true;
            } else if (w == "--disable") {
                enabled = false;
            } else {
                std::string error;
                auto b = parse_bool_word(w, error);
                if (!b) exit_with_error(opts.json, error);
                enabled = *b;
            }
        }
        method = quor_protocol::method::devices_toggle_stream;
        params = Json{{"enabled", enabled}, {"id", words[0]}};
    } else if (sub == "tunnel-start") {
        std::string scope(quor_protocol::wire_name(quor_protocol::TokenScope::stream_steer));
        bool rotate = false, quick = false, publish = false;
        int port = -1;  // none
        std::optional<std::string> tunnel, hostname;
        for (std::size_t i = 0; i < words.size(); ++i) {
            const std::string& w = words[i];
            if (w == "--scope") {
                if (auto v = next_word(words, i)) {
                    WordResult r = parse_token_scope(*v);
                    if (!r.value) exit_with_error(opts.json, r.error);
                    scope = *r.value;
                }
            } else if (w == "--rotate-token") {
                rotate = true;
            } else if (w == "--quick") {
                quick = true;
            } else if (w == "--publish") {
                publish = true;
            } else if (w == "--port") {
                port = -1;
                if (auto v = next_word(words, i))
                    if (auto n = read_u16(*v)) port = *n;
            } else if (w == "--tunnel") {
                tunnel = next_word(words, i);
            } else if (w == "--hostname") {
                hostname = next_word(words, i);
            }
        }
        method = quor_protocol::method::devices_tunnel_start;
        params = Json{
            {"publish", publish}, {"quick", quick}, {"rotate_token", rotate}, {"scope", scope}};
        if (port >= 0) params["port"] = port;
        if (tunnel) params["tunnel"] = *tunnel;
        if (hostname) params["hostname"] = *hostname;
    } else if (sub == "tunnel-stop") {
        method = quor_protocol::method::devices_tunnel_stop;
    } else if (sub == "tokens") {
        method = quor_protocol::method::devices_tokens;
    } else if (sub == "revoke-token") {
        if (words.size() != 1)
            exit_with_error(opts.json, "usage: quor-router devices revoke-token <ID>");
        method = quor_protocol::method::devices_revoke_token;
        params = Json{{"id", words[0]}};
    } else {
        exit_with_error(opts.json, "unknown devices subcommand '" + sub + "'");
    }
    print_result(rpc_or_exit(opts, method, params));
}

}  // namespace quor_cli
