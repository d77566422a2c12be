// The `profiles` command (list, add, login, probe, redeem-reset) and the `policy` command (get,
// set, automation, plugin-spec).
#include "cli/plugin_description.hpp"
#include "cli/rpc.hpp"
#include "protocol/daemon_contract.hpp"

namespace quor_cli {

namespace {

struct Scan {
    std::vector<std::string> positional;
    std::map<std::string, std::optional<std::string>> values;
    bool flag = false;
};

// Value options become absent when last; unknown dash words are skipped; the rest is positional.
Scan scan_profile_words(const std::vector<std::string>& words,
                        std::initializer_list<const char*> value_options, const char* flag) {
    Scan scan;
    for (std::size_t i = 0; i < words.size(); ++i) {
        const std::string& w = words[i];
        bool is_value = false;
        for (const char* o : value_options) is_value = is_value || w == o;
        if (is_value) {
            scan.values[w] =
                i + 1 < words.size() ? std::optional<std::string>(words[++i]) : std::nullopt;
        } else if (flag != nullptr && w == flag) {
            scan.flag = true;
        } else if (!w.empty() && w[0] == '-') {
            continue;
        } else {
            scan.positional.push_back(w);
        }
    }
    return scan;
}

std::optional<std::string> value_of(const Scan& scan, const char* key) {
    auto it = scan.values.find(key);
    return it == scan.values.end() ? std::nullopt : it->second;
}

std::string text_or_dash(const Json& object, const char* key) {
    if (object.is_object() && object.contains(key) && object[key].is_string())
        return strip_controls(object[key].get<std::string>());
    return "-";
}

const char* bool_text(const Json& object, const char* key) {
    return object.is_object() && object.contains(key) && object[key] == true ? "true" : "false";
}

}  // namespace

void run_profiles(const GlobalOptions& opts, const std::vector<std::string>& all) {
    std::string sub = all.empty() ? "list" : all[0];
    std::vector<std::string> words;
    if (!all.empty()) words.assign(all.begin() + 1, all.end());
    if (sub == "list") {
        Json reply = rpc_or_exit(opts, quor_protocol::method::radozu_profiles_list, Json::object());
        if (opts.json) return print_result(reply);
        if (!reply.is_object() || !reply.contains("profiles") || !reply["profiles"].is_array())
            return;
        std::string out;
        for (const auto& p : reply["profiles"])
            out += text_or_dash(p, "provider") + "/" + text_or_dash(p, "id") + "  label=\"" +
                   text_or_dash(p, "label") + "\"  signed_in=" + bool_text(p, "signed_in") +
                   "  personal_busy=" + bool_text(p, "personal_busy") +
                   "  work_busy=" + bool_text(p, "work_busy") + "\n";
        return write_stdout(out);
    }
    std::string method;
    Json params;
    if (sub == "add") {
        Scan scan =
            scan_profile_words(words, {"--provider", "--id", "--label", "--email"}, nullptr);
        const auto& pos = scan.positional;
        std::string provider =
            value_of(scan, "--provider").value_or(pos.empty() ? "claude" : pos[0]);
        auto id = value_of(scan, "--id");
        if (!id && pos.size() >= 2) id = pos[1];
        if (!id)
            exit_with_error(opts.json,
                            "usage: quor-router profiles add --provider <claude|codex> --id <ID> "
                            "[--label <LABEL>] [--email <EMAIL>]");
        auto label = value_of(scan, "--label");
        if (!label) label = pos.size() >= 3 ? pos[2] : *id;
        auto email = value_of(scan, "--email");
        method = quor_protocol::method::radozu_profiles_add;
        params = Json{{"email", email ? Json(*email) : Json(nullptr)},
                      {"id", *id},
                      {"label", *label},
                      {"provider", provider}};
    } else if (sub == "login" || sub == "probe") {
        Scan scan = scan_profile_words(words, {"--provider", "--id"},
                                       sub == "login" ? "--no-open" : nullptr);
        const auto& pos = scan.positional;
        std::string provider =
            value_of(scan, "--provider").value_or(pos.empty() ? "claude" : pos[0]);
        std::string id = value_of(scan, "--id").value_or(pos.size() >= 2 ? pos[1] : "default");
        params = Json{{"id", id}, {"provider", provider}};
        if (sub == "login") params["open_browser"] = !scan.flag;
        method = std::string(quor_protocol::method::radozu_profiles_prefix) + sub;
    } else if (sub == "redeem-reset") {
        std::string provider = "codex", id = "default";
        std::vector<std::string> pos;
        for (std::size_t i = 0; i < words.size(); ++i) {
            const std::string& w = words[i];
            if ((w == "--provider" || w == "--id") && i + 1 < words.size()) {
                (w == "--provider" ? provider : id) = words[++i];
            } else if (w == "--provider" || w == "--id" || (!w.empty() && w[0] == '-')) {
                continue;
            } else {
                pos.push_back(w);
            }
        }
        if (pos.size() == 1) {
            id = pos[0];
        } else if (pos.size() >= 2) {
            provider = pos[0];
            id = pos[1];
        }
        method = quor_protocol::method::radozu_profiles_redeem_reset;
        params = Json{{"id", id}, {"provider", provider}};
    } else {
        exit_with_error(opts.json, "unknown profiles subcommand '" + sub + "'");
    }
    print_result(rpc_or_exit(opts, method, params));
}

void run_policy(const GlobalOptions& opts, const std::vector<std::string>& all) {
    std::string sub = all.empty() ? "get" : all[0];
    std::vector<std::string> words;
    if (!all.empty()) words.assign(all.begin() + 1, all.end());
    if (sub == "get")
        return print_result(
            rpc_or_exit(opts, quor_protocol::method::radozu_policy_get, Json::object()));
    if (sub == "plugin-spec") {
        if (opts.json) return print_result(build_plugin_description_json());
        return write_stdout(build_plugin_description_markdown());
    }
    if (sub == "automation") {
        if (words.empty())
            return print_result(
                rpc_or_exit(opts, quor_protocol::method::radozu_automation_get, Json::object()));
        if (words.size() != 2 || words[0] != "--set")
            exit_with_error(opts.json, "usage: quor-router policy automation [--set <JSON>]");
        if (!json_nesting_within(words[1]))
            exit_with_error(opts.json,
                            "JSON nested deeper than " + std::to_string(kMaxJsonDepth) + " levels");
        Json value;
        try {
            value = Json::parse(words[1]);
        } catch (const Json::exception& e) {
            exit_with_error(opts.json, e.what());
        }
        return print_result(rpc_or_exit(opts, quor_protocol::method::radozu_automation_set, value));
    }
    if (sub != "set") exit_with_error(opts.json, "unknown policy subcommand '" + sub + "'");

    struct SetOption {
        const char* name;
        const char* key;
        bool boolean;
        const char* missing;  // nullptr: a trailing option is ignored
    };
    static const SetOption table[] = {
        {"--interactive-provider", "interactive_preferred_provider", false, nullptr},
        {"--headless-provider", "headless_preferred_provider", false, nullptr},
        {"--cross-family-review", "cross_family_review", true, nullptr},
        {"--codex-earned-resets", "codex_earned_resets", true, nullptr},
        {"--cross-provider-fallback", "cross_provider_fallback", true, nullptr},
        {"--model-fallback", "model_fallback", true, nullptr},
        {"--auto-folder-trust", "auto_folder_trust", true, nullptr},
        {"--max-effort-only", "max_effort_only", true, "--max-effort-only requires true or false"},
        {"--project-continuation", "project_continuation", true,
         "--project-continuation requires true or false"},
    };
    Json params = Json::object();
    std::optional<bool> continuation;
    for (std::size_t i = 0; i < words.size(); i += 2) {
        const std::string& option = words[i];
        if (option == "--pin")
            exit_with_error(
                opts.json,
                "Project model pins are retired. Choose a model on the session or Board "
                "task.");
        const SetOption* found = nullptr;
        for (const auto& o : table)
            if (option == o.name) found = &o;
        if (found == nullptr)
            exit_with_error(opts.json, "unknown policy set flag '" + option + "'");
        if (i + 1 >= words.size()) {
            if (found->missing != nullptr) exit_with_error(opts.json, found->missing);
            continue;
        }
        const std::string& value = words[i + 1];
        if (!found->boolean) {
            params[found->key] = value;
            continue;
        }
        std::string error;
        auto b = parse_bool_word(value, error);
        if (!b) exit_with_error(opts.json, error);
        params[found->key] = *b;
        if (std::string(found->key) == "project_continuation") continuation = *b;
    }
    Json reply = rpc_or_exit(opts, quor_protocol::method::radozu_policy_update, params);
    if (continuation) {
        bool echoed = reply.is_object() && reply.contains("project_continuation") &&
                      reply["project_continuation"].is_boolean() &&
                      reply["project_continuation"].get<bool>() == *continuation;
        if (!echoed)
            exit_with_error(opts.json,
                            "Update the local QUOR daemon to set automatic project continuation.");
    }
    print_result(reply);
}

}  // namespace quor_cli
