// The agent's environment and the provider adjustments of a managed launch.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace quor_holder {

using EnvMap = std::map<std::string, std::string>;

// The holder's own environment as a map (names in byte order).
EnvMap current_environment();

// True for the provider and loader variables a managed launch removes from what it inherits.
bool is_managed_removed_name(const std::string& name);

// Composes the agent's environment in the fixed order: the inherited copy (plus SHELL when it
// has none), the managed cleaning, NO_COLOR removed, COLORTERM set, QUOR_BOARD_TASK_ID removed,
// the launch spec's entries, the outside terminal's CMUX_ names removed, TERM and
// QUOR_SESSION_ID set.
EnvMap compose_agent_environment(const EnvMap& inherited, const std::string& login_shell,
                                 bool managed, const EnvMap& spec_env,
                                 const std::string& session_id);

// Base URL given to codex as `chatgpt_base_url` on a managed launch.
inline constexpr const char* kCodexBackendBaseUrl = "https://chatgpt.com/backend-api/";

// Managed launch: applies the provider adjustments to the launch spec's argv and env. Returns an
// error message ("Missing Codex work folder") or none.
std::optional<std::string> apply_provider_adjustments(const std::string& provider,
                                                      const std::string& work_dir,
                                                      std::vector<std::string>& argv, EnvMap& env);

}  // namespace quor_holder
