// Session commands: spawn/claude/codex, ps and inspect, and the commands acting on a running
// session: steer, switch, action and queue.
#include "cli/rpc.hpp"
#include "protocol/daemon_contract.hpp"

namespace quor_cli {

namespace {

std::string value_or_fail(const GlobalOptions& opts, const WordResult& r) {
    if (!r.value) exit_with_error(opts.json, r.error);
    return *r.value;
}

const char* kSpawnUsage =
    "USAGE: quor-router {} [--tier <opus|sol|fable|astra|sonnet|terra|luna>] [--class "
    "<standard|frontier>] [--effort <low|medium|high|max>] [--plugin-builder] [--profile <ID>] "
    "[--device <ID>] [--headless] [--review] [--require <CAP>] [--cwd <DIR>] [PROMPT...]\n";

}  // namespace

void run_spawn(const GlobalOptions& opts, const std::string& command,
               const std::vector<std::string>& words) {
    for (const auto& w : words) {
        if (w == "--help" || w == "-h") {
            std::string usage = kSpawnUsage;
            usage.replace(usage.find("{}"), 2, command);
            write_stdout(usage);
            return;
        }
    }
    Json params = Json::object();
    if (command == "claude") params["kind"] = "claude";
    if (command == "codex") params["kind"] = "codex";
    bool headless = false, plugin_builder = false, review = false;
    std::optional<std::string> prompt, cwd;
    std::vector<std::string> prompt_words;
    Json requirements = Json::array();

    struct ValueOption {
        const char* name;
        const char* key;  // nullptr: handled below
        const char* missing;
    };
    static const ValueOption value_options[] = {
        {"--prompt", nullptr, "--prompt requires <TEXT>"},
        {"-p", nullptr, "--prompt requires <TEXT>"},
        {"--request-key", "request_key", "--request-key requires <KEY>"},
        {"--title", "title", "--title requires <TEXT>"},
        {"--cwd", nullptr, "--cwd requires <DIR>"},
        {"--workspace", "workspace", "--workspace requires <NAME>"},
        {"--project", "project", "--project requires <NAME>"},
        {"--device", "device_id", "--device requires <ID>"},
        {"--profile", "profile_id", "--profile requires <ID>"},
        {"--require", nullptr, "--require requires a capability name"},
        {"--author-provider", "author_provider", "--author-provider requires claude|codex"},
        {"--effort", nullptr, "--effort requires low|medium|high|max"},
        {"--class", nullptr, "--class requires standard|frontier"},
        {"--tier", nullptr, "--tier/--model requires a model tier"},
        {"--model", nullptr, "--tier/--model requires a model tier"},
        {"-m", nullptr, "--tier/--model requires a model tier"},
        {"--kind", nullptr, "--kind requires claude|codex|shell"},
    };

    for (std::size_t i = 0; i < words.size(); ++i) {
        const std::string& w = words[i];
        if (w == "--") {
            prompt_words.insert(prompt_words.end(),
                                words.begin() + static_cast<std::ptrdiff_t>(i) + 1, words.end());
            break;
        }
        if (w == "--headless") {
            headless = true;
            continue;
        }
        if (w == "--plugin-builder") {
            plugin_builder = true;
            continue;
        }
        if (w == "--review") {
            review = true;
            continue;
        }
        const ValueOption* option = nullptr;
        for (const auto& o : value_options)
            if (w == o.name) option = &o;
        if (option != nullptr) {
            if (i + 1 >= words.size()) exit_with_error(opts.json, option->missing);
            const std::string& value = words[++i];
            std::string name = option->name;
            if (option->key != nullptr) {
                params[option->key] = value;
            } else if (name == "--prompt" || name == "-p") {
                prompt = value;
            } else if (name == "--cwd") {
                cwd = value;
            } else if (name == "--require") {
                requirements.push_back(value);
            } else if (name == "--effort") {
                params["effort"] = value_or_fail(opts, parse_effort(value));
            } else if (name == "--class") {
                params["model_class"] = value_or_fail(opts, parse_model_class(value));
            } else if (name == "--kind") {
                params["kind"] = value_or_fail(opts, parse_session_kind(value));
            } else {
                params["model_tier"] = value_or_fail(opts, parse_model_tier(value));
            }
            continue;
        }
        if (!w.empty() && w[0] == '-')
            exit_with_error(opts.json, "unknown spawn option '" + w + "'");
        prompt_words.push_back(w);
    }
    if (prompt) {
        params["prompt"] = *prompt;
    } else if (!prompt_words.empty()) {
        params["prompt"] = join_words(prompt_words);
    }
    if (!requirements.empty()) params["requirements"] = requirements;
    if (cwd) {
        params["cwd"] = *cwd;
    } else {
        std::string here = current_dir_text();
        params["cwd"] = here.empty() ? "/tmp" : here;
    }
    params["headless"] = headless;
    params["plugin_builder"] = plugin_builder;
    params["is_review"] = review;
    Json reply = rpc_or_exit(opts, quor_protocol::method::session_spawn, params);
    if (opts.json) return print_result(reply);
    print_session_line(reply);
}

void run_ps(const GlobalOptions& opts, const std::vector<std::string>& words) {
    std::optional<std::string> project;
    for (std::size_t i = 0; i < words.size(); ++i) {
        if (words[i] != "--project") continue;
        if (i + 1 < words.size()) {
            project = words[++i];
        } else {
            project.reset();
        }
    }
    Json params = Json::object();
    if (project) params["project"] = *project;
    Json reply = rpc_or_exit(opts, quor_protocol::method::session_list, params);
    if (opts.json) return print_result(reply);
    const Json* sessions = nullptr;
    if (reply.is_object()) {
        auto it = reply.find("sessions");
        if (it != reply.end() && it->is_array() && !it->empty()) sessions = &*it;
    }
    if (sessions == nullptr) return write_stdout("No sessions.\n");
    std::string out;
    for (const auto& s : *sessions) out += session_line(s);
    write_stdout(out);
}

void run_inspect(const GlobalOptions& opts, const std::vector<std::string>& words) {
    if (words.empty()) exit_with_error(opts.json, "usage: quor-router inspect <SESSION_ID>");
    Json reply = rpc_or_exit(opts, quor_protocol::method::session_inspect, Json{{"id", words[0]}});
    if (opts.json) return print_result(reply);
    std::string out = session_line(reply);
    if (reply.is_object()) {
        auto it = reply.find("screen_lines");
        if (it != reply.end() && it->is_array() && !it->empty()) {
            out += "--- screen ---\n";
            for (const auto& line : *it)
                if (line.is_string()) out += strip_controls(line.get<std::string>()) + "\n";
        }
    }
    write_stdout(out);
}

void run_steer(const GlobalOptions& opts, const std::vector<std::string>& words) {
    if (words.empty())
        exit_with_error(opts.json,
                        "usage: quor-router steer <SESSION_ID> [--mode <auto|now|queue|interrupt>] "
                        "<PROMPT...>");
    const std::string& id = words[0];
    std::string mode = "auto";
    std::vector<std::string> prompt_words;
    bool literal = false;
    for (std::size_t i = 1; i < words.size(); ++i) {
        const std::string& w = words[i];
        if (literal) {
            prompt_words.push_back(w);
        } else if (w == "--") {
            literal = true;
        } else if (w == "--mode") {
            if (i + 1 >= words.size())
                exit_with_error(opts.json, "--mode requires auto|now|queue|interrupt");
            mode = value_or_fail(opts, parse_steer_mode(words[++i]));
        } else {
            prompt_words.push_back(w);
        }
    }
    std::string prompt = join_words(prompt_words);
    if (is_blank(prompt)) exit_with_error(opts.json, "steer prompt must not be empty");
    Json reply = rpc_or_exit(opts, quor_protocol::method::session_steer,
                             Json{{"id", id}, {"mode", mode}, {"prompt", prompt}});
    if (opts.json) return print_result(reply);
    bool delivered = false;
    std::string held = "queued";
    if (reply.is_object()) {
        auto d = reply.find("delivered");
        delivered = d != reply.end() && d->is_boolean() && d->get<bool>();
        auto h = reply.find("held_reason");
        if (h != reply.end() && h->is_string()) held = strip_controls(h->get<std::string>());
    }
    if (delivered) {
        write_stdout("Delivered prompt to " + strip_controls(id) + "\n");
    } else {
        write_stdout("Queued prompt for " + strip_controls(id) + " (held_reason=" + held + ")\n");
    }
}

void run_switch(const GlobalOptions& opts, const std::vector<std::string>& words) {
    if (words.empty())
        exit_with_error(
            opts.json,
            "usage: quor-router switch <SESSION_ID> [--tier "
            "<opus|sol|fable|astra|sonnet|terra|luna>] [--effort <low|medium|high|max>] "
            "[--profile <ID>] [--prompt <NOTE>]");
    Json params{{"id", words[0]}};
    for (std::size_t i = 1; i < words.size(); i += 2) {
        const std::string& option = words[i];
        bool has_value = i + 1 < words.size();
        const std::string value = has_value ? words[i + 1] : std::string();
        if (option == "--tier" || option == "--model" || option == "-m") {
            if (!has_value) exit_with_error(opts.json, "--tier requires a model tier");
            params["model_tier"] = value_or_fail(opts, parse_model_tier(value));
        } else if (option == "--class") {
            if (!has_value) exit_with_error(opts.json, "--class requires standard|frontier");
            params["model_class"] = value_or_fail(opts, parse_model_class(value));
        } else if (option == "--effort") {
            if (!has_value) exit_with_error(opts.json, "--effort requires low|medium|high|max");
            params["effort"] = value_or_fail(opts, parse_effort(value));
        } else if (option == "--profile") {
            if (has_value) params["profile_id"] = value;
        } else if (option == "--prompt" || option == "-p") {
            if (has_value) params["prompt"] = value;
        } else {
            exit_with_error(opts.json, "unknown switch flag '" + option + "'");
        }
    }
    Json reply = rpc_or_exit(opts, quor_protocol::method::session_switch, params);
    if (opts.json) return print_result(reply);
    print_session_line(reply);
}

void run_action(const GlobalOptions& opts, const std::vector<std::string>& words) {
    if (words.size() < 2)
        exit_with_error(opts.json,
                        "usage: quor-router action <SESSION_ID> "
                        "<approve|deny|trust_folder|ctrl_c|stop>");
    const std::string& id = words[0];
    if (words[1].size() == 4 && ascii_lower(words[1]) == "stop") {
        Json reply = rpc_or_exit(opts, quor_protocol::method::session_stop, Json{{"id", id}});
        if (opts.json) return print_result(reply);
        return write_stdout("Stopped session " + strip_controls(id) + "\n");
    }
    std::string action = value_or_fail(opts, parse_session_action(words[1]));
    Json reply = rpc_or_exit(opts, quor_protocol::method::session_action,
                             Json{{"action", action}, {"id", id}});
    // A reply that says the action was not applied is a failure, not a success line.
    if (reply.is_object()) {
        auto applied = reply.find("applied");
        if (applied != reply.end() && applied->is_boolean() && !applied->get<bool>())
            exit_with_error(opts.json, "The session did not accept " + action + " on " + id);
    }
    if (opts.json) return print_result(reply);
    write_stdout("Applied " + action + " on " + strip_controls(id) + "\n");
}

void run_queue(const GlobalOptions& opts, const std::vector<std::string>& words) {
    if (words.empty())
        exit_with_error(
            opts.json,
            "usage: quor-router queue <list|add|remove|move|clear|flush> <SESSION_ID> ...");
    if (words.size() == 1) exit_with_error(opts.json, "queue subcommand requires <SESSION_ID>");
    const std::string& sub = words[0];
    const std::string& id = words[1];
    std::string method;
    Json params{{"id", id}};
    if (sub == "list" || sub == "clear" || sub == "flush") {
        method = "queue." + sub;
    } else if (sub == "remove") {
        if (words.size() < 3) exit_with_error(opts.json, "queue remove requires <PROMPT_ID>");
        method = quor_protocol::method::queue_remove;
        params["prompt_id"] = words[2];
    } else if (sub == "move") {
        if (words.size() < 3) exit_with_error(opts.json, "queue move requires <PROMPT_ID> <INDEX>");
        method = quor_protocol::method::queue_move;
        params["prompt_id"] = words[2];
        std::optional<std::uint64_t> index;
        if (words.size() > 3) index = read_u64(words[3]);
        params["index"] = index.value_or(0);
    } else if (sub == "add") {
        std::string prompt = join_words(words, 2);
        if (is_blank(prompt)) exit_with_error(opts.json, "queue add requires <PROMPT...>");
        method = quor_protocol::method::queue_add;
        params["prompt"] = prompt;
    } else {
        exit_with_error(opts.json, "unknown queue subcommand '" + sub + "'");
    }
    print_result(rpc_or_exit(opts, method, params));
}

}  // namespace quor_cli
