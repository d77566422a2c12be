// Program entry of quor-radozu: global options and their environment defaults, the help and
// version texts, and the dispatch on the first word.
#include <csignal>
#include <cstdio>

#include "cli/cli.hpp"
#include "protocol/daemon_contract.hpp"

namespace quor_cli {

namespace {

std::string g_invoked_as;

struct HelpLine {
    const char* synopsis;
    const char* description;  // nullptr: none
    bool next_line = false;
};

std::string help_line(const HelpLine& line, std::size_t column) {
    std::string out = "    ";
    out += line.synopsis;
    if (line.description == nullptr) return out + "\n";
    if (line.next_line) return out + "\n" + std::string(48, ' ') + line.description + "\n";
    std::size_t pad = out.size() < column ? column - out.size() : 1;
    return out + std::string(pad, ' ') + line.description + "\n";
}

std::string build_help_text() {
    static const HelpLine commands[] = {
        {"version", "Show CLI and protocol version"},
        {"daemon <start|stop|status|install|setup-hooks>",
         "Manage the local quord supervisor & hooks"},
        {"hook [<Event>]", "Forward Claude Code / Codex hook event to quord"},
        {"statusline-bridge [--passthrough <CMD>]",
         "Bridge Claude Code 2.1.327+ statusLine limits"},
        {"spawn [OPTIONS] [PROMPT...]", "Spawn a routed agent or shell session"},
        {"claude [OPTIONS] [PROMPT...]",
         "Spawn a routed Claude Code session (Opus / Fable / Sonnet)"},
        {"codex [OPTIONS] [PROMPT...]",
         "Spawn a routed Codex session (Sol / Astra / Terra / Luna)"},
        {"ps [--project <NAME>]", "List active and recent sessions"},
        {"inspect <SESSION_ID>", "Inspect session state, turns, and VT screen"},
        {"session-usage <ID> --started-at <SECONDS>",
         "Show conversation token usage across account changes"},
        {"chat capabilities", "Check live chat support in the running daemon"},
        {"chat <status|stop> <ID> <START> <FOLDER>", "Inspect or stop a project-bound native chat"},
        {"steer <SESSION_ID> <PROMPT...>", "Steer a session safely through the VT guard"},
        {"switch <SESSION_ID> [OPTIONS]", "Switch session model tier, effort, or profile"},
        {"project-continue <ID> --started-at <SECONDS> [--profile <ID>]",
         "Continue a limited project session using its visible conversation", true},
        {"action <SESSION_ID> <ACTION>",
         "Apply dialog action (approve|deny|trust_folder|ctrl_c|stop)"},
        {"queue <list|add|remove|move|clear|flush>", "Manage per-session queued prompts"},
        {"profiles <list|add|login|probe|redeem-reset>",
         "Manage workspace profiles & OAuth sign-in"},
        {"policy <get|set|plugin-spec>", "Inspect or update routing policy & plugin spec"},
        {"policy set --max-effort-only <true|false>",
         "Require Max on all routed model sessions (default true)"},
        {"policy set --project-continuation <true|false>",
         "Enable local automatic project continuation for selected accounts", true},
        {"policy automation [--set <JSON>]", "Show or replace the automatic profile selection"},
        {"fleet list | inspect|send|receipt --peer ID --host UUID --session ID --started-at "
         "SECONDS [--before CURSOR] [--message-id UUID] [--text TEXT|--text-stdin]",
         nullptr},
        {"fleet activity --peer ID --host UUID [--before EVENT]", nullptr},
        {"fleet trust --peer ID --host UUID [--inspect] [--send] [--activity]", nullptr},
        {"fleet trust-incoming --host UUID [--inspect] [--send] [--activity]", nullptr},
        {"devices <list|activity [--device ID] [--limit 1..200] [--before "
         "EVENT]|short-name|pair-command|recipe|ssh-config|add-remote|toggle-stream|tunnel-start|"
         "tunnel-stop>",
         "Manage Cloudflare fleet pairing & loopback bridge", true},
        {"board <status|connect|sync|subscribe|tasks|create-task|claim|block|complete|threads|"
         "thread|reply>",
         "Coordinate fenced @vercel/board tasks & threads", true},
        {"board usage [--channel <CH>] [--id <TASK>]", nullptr},
        {"board analytics [--channel <CH>] [--id <TASK>]", nullptr},
        {"board estimate --channel <CH> [--recipe <RECIPE>] <TITLE...>", nullptr},
        {"board create-task --channel <CH> [--acceptance <TEXT>] [--estimate-seconds <N>] "
         "<TEXT...>",
         nullptr},
        {"board search [WORDS] [--channel|--project|--state|--kind|--tag|--id VALUE] [--limit N]",
         "Find tasks by ID, title, words or local embedding", true},
        {"worker <--once|--loop> [OPTIONS]", "Run fenced task claim & lease renewal worker"},
    };
    static const HelpLine options[] = {
        {"--json", "Emit structured JSON output on stdout"},
        {"--socket <PATH>", "Override control Unix domain socket path"},
        {"--event-socket <PATH>", "Override event Unix domain socket path"},
        {"--state-dir <DIR>", "Override daemon state directory"},
        {"--config-dir <DIR>", "Override router configuration directory"},
        {"-V, --version", "Print version"},
        {"-h, --help", "Print help"},
    };
    std::string text = std::string(kProgramName) + " " + kProgramVersion +
                       " — Local-first multi-agent session router & supervisor CLI\n\nUSAGE:\n"
                       "    quor-router [--json] [--socket <PATH>] [--state-dir <DIR>] <COMMAND> "
                       "[ARGS...]\n\nCOMMANDS:\n";
    for (const auto& line : commands) {
        std::string synopsis = line.synopsis;
        if (synopsis.rfind("daemon ", 0) == 0) {
            text += help_line(line, 56);
        } else if (synopsis.rfind("profiles ", 0) == 0) {
            text += std::string("    ") + line.synopsis + " " + line.description + "\n";
        } else {
            text += help_line(line, 48);
        }
    }
    text += "\nGLOBAL OPTIONS:\n";
    for (const auto& line : options) text += help_line(line, 48);
    return text;
}

void print_version(bool json) {
    if (json) {
        print_result(Json{{"name", kProgramName}, {"version", kProgramVersion}});
    } else {
        write_stdout(std::string(kProgramName) + " " + kProgramVersion + "\n");
    }
}

void dispatch(const GlobalOptions& opts) {
    const auto& args = opts.args;
    if (args.empty()) {
        if (opts.json) {
            print_version(true);
        } else {
            write_stdout(help_text());
        }
        return;
    }
    const std::string& word = args[0];
    std::vector<std::string> rest(args.begin() + 1, args.end());
    if (word == "-h" || word == "help" || word == "--help") return write_stdout(help_text());
    if (word == "-V" || word == "version" || word == "--version") return print_version(opts.json);
    if (word == "daemon") return run_daemon_command(opts, rest);
    if (word == "hook") return forward_hook_event(opts, rest);
    if (word == "statusline-bridge") return statusline_bridge(opts, rest);
    if (word == "spawn" || word == "claude" || word == "codex") return run_spawn(opts, word, rest);
    if (word == "ps") return run_ps(opts, rest);
    if (word == "inspect") return run_inspect(opts, rest);
    if (word == "steer") return run_steer(opts, rest);
    if (word == "switch") return run_switch(opts, rest);
    if (word == "action") return run_action(opts, rest);
    if (word == "queue") return run_queue(opts, rest);
    if (word == "session-usage") return run_session_usage(opts, rest);
    if (word == "chat") return run_chat(opts, rest);
    if (word == "project-continue") return run_project_continue(opts, rest);
    if (word == "fleet") return run_fleet(opts, rest);
    if (word == "devices") return run_devices(opts, rest);
    if (word == "profiles") return run_profiles(opts, rest);
    if (word == "policy") return run_policy(opts, rest);
    if (word == "board") return run_board(opts, rest);
    if (word == "worker") return run_worker(opts, rest);
    exit_with_error(opts.json, "unknown command '" + word + "' (run 'quor-router --help')");
}

std::string join_path(const std::string& dir, std::string_view name) {
    if (dir.empty() || dir.back() == '/') return dir + std::string(name);
    return dir + "/" + std::string(name);
}

}  // namespace

const std::string& help_text() {
    static const std::string text = build_help_text();
    return text;
}

void set_invoked_as(std::string argv0) {
    g_invoked_as = std::move(argv0);
}
const std::string& invoked_as() {
    return g_invoked_as;
}

GlobalOptionsResult parse_global_options(const std::vector<std::string>& words) {
    GlobalOptions opts;
    std::optional<std::string> socket, state_dir, config_dir, event_socket;
    for (std::size_t i = 0; i < words.size(); ++i) {
        const std::string& w = words[i];
        if (w == "--") {
            opts.args.insert(opts.args.end(), words.begin() + static_cast<std::ptrdiff_t>(i),
                             words.end());
            break;
        }
        if (w == "--json") {
            opts.json = true;
            continue;
        }
        std::optional<std::string>* target = nullptr;
        const char* message = nullptr;
        if (w == "--socket") {
            target = &socket, message = "--socket requires a socket path";
        } else if (w == "--state-dir") {
            target = &state_dir, message = "--state-dir requires a directory path";
        } else if (w == "--config-dir") {
            target = &config_dir, message = "--config-dir requires a directory path";
        } else if (w == "--event-socket") {
            target = &event_socket, message = "--event-socket requires a socket path";
        }
        if (target == nullptr) {
            opts.args.push_back(w);
            continue;
        }
        if (i + 1 >= words.size()) return {std::nullopt, message};
        *target = words[++i];
    }
    if (!socket) socket = env_text(quor_protocol::control_socket_env);
    if (!state_dir) state_dir = env_text("QUOR_STATE_DIR");
    // A socket named alone brings its own state folder, as the daemon started on it serves.
    if (!state_dir && socket) state_dir = quor_protocol::state_folder_of_socket(*socket);
    opts.state_dir =
        state_dir.value_or(join_path(home_dir(), quor_protocol::default_state_dir_relative));
    opts.socket = socket.value_or(join_path(opts.state_dir, quor_protocol::control_socket_name));
    opts.event_socket =
        event_socket ? *event_socket
                     : env_text("QUOR_EVENT_SOCKET")
                           .value_or(join_path(opts.state_dir, quor_protocol::event_socket_name));
    opts.config_dir = config_dir ? config_dir : env_text("QUOR_RADOZU_CONFIG_DIR");
    return {std::move(opts), {}};
}

int run(const std::vector<std::string>& words) {
    auto parsed = parse_global_options(words);
    if (!parsed.options) {
        std::string line = "error: " + parsed.error + "\n";
        std::fwrite(line.data(), 1, line.size(), stderr);
        return 2;
    }
    try {
        dispatch(*parsed.options);
    } catch (const CommandExit& exit) {
        std::fflush(stdout);
        return exit.status;
    }
    std::fflush(stdout);
    return 0;
}

int main(int argc, char** argv) {
    // A write to a closed socket or pipe must fail, not end the process.
    std::signal(SIGPIPE, SIG_IGN);
    if (argc > 0) set_invoked_as(argv[0]);
    std::vector<std::string> words;
    for (int i = 1; i < argc; ++i) words.emplace_back(argv[i]);
    return run(words);
}

}  // namespace quor_cli
