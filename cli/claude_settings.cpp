// Claude Code settings setup: five hook entries and the status-line bridge (keeping the user's
// status-line command as a passthrough), printed or merged into settings.json.
#include "cli/claude_settings.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "providers/private_files.hpp"
#include "sys/fd.hpp"
#include "sys/private_files.hpp"

namespace quor_cli {

namespace {

// Far above any settings file Claude Code writes; a larger one is not read.
constexpr std::size_t kMaxSettingsBytes = 4u << 20;

const char* const kEvents[] = {"UserPromptSubmit", "PreToolUse", "PostToolUse", "Notification",
                               "Stop"};

std::string single_quote(const std::string& text) {
    std::string out = "'";
    for (char c : text) {
        if (c == '\'') {
            out += "'\\''";
        } else {
            out += c;
        }
    }
    return out + "'";
}

Json hook_entry(const std::string& command) {
    return Json{{"hooks", Json::array({Json{{"command", command}, {"type", "command"}}})},
                {"matcher", ""}};
}

// Removes our own command from an event's entry list, dropping entries left empty by that.
Json without_command(const Json& entries, const std::string& command) {
    Json kept = Json::array();
    for (const auto& entry : entries) {
        if (!entry.is_object() || !entry.contains("hooks") || !entry["hooks"].is_array()) {
            kept.push_back(entry);
            continue;
        }
        Json hooks = Json::array();
        bool removed = false;
        for (const auto& hook : entry["hooks"]) {
            if (hook.is_object() && hook.contains("command") && hook["command"] == command) {
                removed = true;
            } else {
                hooks.push_back(hook);
            }
        }
        if (removed && hooks.empty()) continue;
        Json copy = entry;
        copy["hooks"] = hooks;
        kept.push_back(copy);
    }
    return kept;
}

enum class SettingsRead { kMissing, kOk, kUnreadable, kInvalid };

SettingsRead read_settings(const std::string& path, Json& out, std::string& problem) {
    // Claude Code's file, which the user may keep as a link to their own copy.
    quor_sys::PrivateReadOptions users;
    users.follow_link = true;
    users.any_mode = true;
    users.max_bytes = kMaxSettingsBytes;
    std::string text;
    if (auto err = quor_sys::read_private_file(path, text, users)) {
        using Step = quor_sys::ReadError::Step;
        if (err->step == Step::open && err->code == ENOENT) return SettingsRead::kMissing;
        problem = err->code != 0 ? system_error_text(err->code)
                                 : "not a regular file of at most " +
                                       std::to_string(kMaxSettingsBytes) + " bytes";
        return SettingsRead::kUnreadable;
    }
    if (!json_nesting_within(text)) {
        problem = "nested too deeply";
        return SettingsRead::kInvalid;
    }
    out = Json::parse(text, nullptr, false);
    if (out.is_discarded()) {
        problem = "not valid JSON";
        return SettingsRead::kInvalid;
    }
    if (!out.is_object()) {
        problem = "not a JSON object";
        return SettingsRead::kInvalid;
    }
    return SettingsRead::kOk;
}

}  // namespace

std::string shell_word(const std::string& text) {
    bool plain = !text.empty();
    for (char c : text) {
        bool safe = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '/' || c == '.' || c == '_' || c == '-' || c == '+' || c == ',' ||
                    c == ':' || c == '@' || c == '%' || c == '=';
        if (!safe) plain = false;
    }
    return plain ? text : single_quote(text);
}

Json build_claude_settings(const std::string& executable_text, const std::optional<Json>& current,
                           const std::optional<std::string>& passthrough) {
    Json settings = current && current->is_object() ? *current : Json::object();
    std::optional<std::string> pass = passthrough;
    if (!pass) {
        auto it = settings.find("statusLine");
        if (it != settings.end() && it->is_object()) {
            auto command = it->find("command");
            if (command != it->end() && command->is_string() &&
                command->get_ref<const std::string&>().find("statusline-bridge") ==
                    std::string::npos)
                pass = command->get<std::string>();
        }
    }
    std::string bridge = executable_text + " statusline-bridge";
    if (pass) bridge += " --passthrough " + single_quote(*pass);
    settings["statusLine"] = Json{{"command", bridge}, {"type", "command"}};

    Json hooks = Json::object();
    if (auto it = settings.find("hooks"); it != settings.end() && it->is_object()) hooks = *it;
    for (const char* event : kEvents) {
        std::string command = executable_text + " hook " + event;
        Json entries = Json::array();
        if (auto it = hooks.find(event); it != hooks.end() && it->is_array())
            entries = without_command(*it, command);
        entries.push_back(hook_entry(command));
        hooks[event] = entries;
    }
    settings["hooks"] = hooks;
    return settings;
}

void setup_hooks(const GlobalOptions& opts, const std::vector<std::string>& words) {
    bool write = false;
    std::optional<std::string> passthrough, claude_dir;
    for (std::size_t i = 0; i < words.size(); ++i) {
        const std::string& w = words[i];
        if (w == "--write") {
            write = true;
        } else if (w == "--passthrough" && i + 1 < words.size()) {
            passthrough = words[++i];
        } else if (w == "--claude-dir" && i + 1 < words.size()) {
            claude_dir = words[++i];
        }
    }
    std::string dir = claude_dir ? *claude_dir : home_dir() + "/.claude";
    std::string path =
        dir.empty() || dir.back() == '/' ? dir + "settings.json" : dir + "/settings.json";
    if (!is_valid_utf8(path)) exit_with_error(opts.json, "path contains invalid UTF-8 characters");
    Json current;
    std::string problem;
    SettingsRead state = read_settings(path, current, problem);
    // Writing over a file we could not read would lose the user's settings.
    if (write && (state == SettingsRead::kUnreadable || state == SettingsRead::kInvalid))
        exit_with_error(opts.json, "Cannot merge into " + path + " (" + problem +
                                       "); fix or move that file, then run setup-hooks again.");
    std::optional<Json> settings_in;
    if (state == SettingsRead::kOk) settings_in = current;
    std::string executable = own_executable_path().value_or("quor-router");
    Json merged =
        build_claude_settings(shell_word(to_valid_utf8(executable)), settings_in, passthrough);
    if (write) {
        try {
            quor_providers::write_private_file(path, dump_pretty(merged));
        } catch (const quor_providers::ProviderError& e) {
            exit_with_error(opts.json, e.what());
        }
    }
    if (opts.json)
        return print_result(
            Json{{"settings", merged}, {"settings_path", path}, {"written", write}});
    if (write) return write_stdout("Wrote Claude hooks & statusLine bridge to " + path + "\n");
    write_stdout(dump_pretty(merged) + "\n\n# Pass --write to merge into " + path + "\n");
}

}  // namespace quor_cli
