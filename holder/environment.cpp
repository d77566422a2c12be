// The agent's environment and the provider adjustments of a managed launch.
#include "holder/environment.hpp"

#include <array>
#include <filesystem>
#include <string_view>

// Builds the variable map for the agent and adapts a managed launch to its provider. The map is
// composed in steps, where a later one overrides an earlier one. The provider step writes to the
// launch spec's entries, not to the final map, so holder_main runs it first: its CODEX_SQLITE_HOME
// then goes in after the inherited CODEX_ names were cleaned out.
extern char** environ;

namespace quor_holder {

EnvMap current_environment() {
    EnvMap env;
    for (char** e = environ; e && *e; ++e) {
        std::string_view entry(*e);
        size_t eq = entry.find('=');
        if (eq == std::string_view::npos) continue;
        // Split at the first '=', so "A=b=c" gives A the value "b=c". For a repeated name, emplace
        // keeps the first entry.
        env.emplace(std::string(entry.substr(0, eq)), std::string(entry.substr(eq + 1)));
    }
    return env;
}

bool is_managed_removed_name(const std::string& name) {
    static constexpr std::array<std::string_view, 8> prefixes = {
        "CODEX_", "OPENAI_", "ANTHROPIC", "CLAUDE_", "VOSKARIN", "MELTRAVE", "VN_", "DYLD_"};
    static constexpr std::array<std::string_view, 13> names = {
        "ENV",        "BASH_ENV",        "NODE_PATH",  "NODE_OPTIONS", "BUN_OPTIONS",
        "LD_PRELOAD", "LD_LIBRARY_PATH", "ALL_PROXY",  "all_proxy",    "HTTP_PROXY",
        "http_proxy", "HTTPS_PROXY",     "https_proxy"};
    std::string_view n(name);
    for (auto p : prefixes)
        if (n.substr(0, p.size()) == p) return true;
    for (auto x : names)
        if (n == x) return true;
    return false;
}

EnvMap compose_agent_environment(const EnvMap& inherited, const std::string& login_shell,
                                 bool managed, const EnvMap& spec_env,
                                 const std::string& session_id) {
    EnvMap env = inherited;
    if (env.find("SHELL") == env.end()) env["SHELL"] = login_shell;
    if (managed) {
        // Walks the inherited map, as erasing the current entry of the map being walked would
        // invalidate the loop's iterator.
        for (const auto& [name, value] : inherited)
            if (is_managed_removed_name(name)) env.erase(name);
    }
    env.erase("NO_COLOR");
    env["COLORTERM"] = "truecolor";
    env.erase("QUOR_BOARD_TASK_ID");
    // Comes after the cleaning, so the spec can bring back a removed name such as HTTP_PROXY or
    // NO_COLOR, but it cannot override the names handled below.
    for (const auto& [name, value] : spec_env) env[name] = value;
    for (const char* n : {"CMUX_SURFACE_ID", "CMUX_WORKSPACE_ID", "CMUX_WINDOW_ID", "CMUX_PANEL_ID",
                          "CMUX_PANE_ID", "CMUX_TAB_ID"})
        env.erase(n);
    env["TERM"] = "xterm-256color";
    env["QUOR_SESSION_ID"] = session_id;
    return env;
}

std::optional<std::string> apply_provider_adjustments(const std::string& provider,
                                                      const std::string& work_dir,
                                                      std::vector<std::string>& argv, EnvMap& env) {
    if (provider == "codex") {
        // The parent of "/a/b/" would be "/a/b" itself; trimmed to "/a/b" it is "/a", which puts
        // "sqlite" beside the work folder, not inside it.
        std::string trimmed = work_dir;
        while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
        std::filesystem::path wd(trimmed);
        // "/" and "" have no parent folder.
        if (!wd.has_relative_path()) return std::string("Missing Codex work folder");
        std::filesystem::path parent = wd.parent_path();
        env["CODEX_SQLITE_HOME"] = (parent / "sqlite").string();
        std::vector<std::string> overrides = {
            "-c", "model_provider=\"openai\"",
            "-c", "forced_login_method=\"chatgpt\"",
            "-c", "cli_auth_credentials_store=\"file\"",
            "-c", std::string("chatgpt_base_url=\"") + kCodexBackendBaseUrl + "\""};
        // The options go right after the program name, ahead of the spec's own arguments; an empty
        // argv takes them at the start.
        argv.insert(argv.begin() + (argv.empty() ? 0 : 1), overrides.begin(), overrides.end());
    } else {
        env["DISABLE_AUTOUPDATER"] = "1";
    }
    return std::nullopt;
}

}  // namespace quor_holder
