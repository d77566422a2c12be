// Provider login checks: before a launch on a managed work profile, ask the provider's own
// program whether the work folder is signed in to the expected account. The program runs
// with a cleared environment, in the work folder, in its own process group, bounded in time
// and output; nothing it started survives the check.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "providers/codex_app_server.hpp"

namespace quor_providers {

struct LoginCheckRequest {
    std::string provider;  // "claude" or "codex", compared exactly
    std::string program;   // the agent executable (first element of the launch spec's argv)
    std::string work_dir;
    std::optional<std::string> expected_email;
};

struct LoginCheckLimits {
    std::chrono::milliseconds status{5000};  // a status command, output and exit together
    CodexExchangeLimits codex;
};

// True: signed in to the expected account (and, for Codex, usable). False: signed out,
// another account, or not usable. Throws ProviderError with the error text otherwise.
// Blocking: run it off any socket handler. The holder refuses a false with "The managed
// work folder's current subscription or capacity could not be verified".
bool verify_work_login(const LoginCheckRequest& request, const LoginCheckLimits& limits = {});

// Codex "login" "status" answers: the phrase test on success, the signed-out line otherwise.
bool parse_login_status_text(std::string_view out, std::string_view err);
bool reports_not_logged_in(std::string_view out, std::string_view err);

}  // namespace quor_providers
