// Claude Code bridges: the hook forwarder and the status-line bridge, with the bounded
// passthrough runner.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "cli/cli.hpp"
#include "providers/rate_limits.hpp"

namespace quor_cli {

// A usage window as the event line carries it: both keys, reset_at null when unknown.
Json window_json(const std::optional<quor_providers::RateWindow>& window);
std::string statusline_summary(const quor_providers::StatusLineLimits& limits);

// Runs `/bin/sh -c command` with input on its stdin in its own process group; its output, or
// an error text. The whole group is killed when the limit passes.
struct PassthroughResult {
    std::optional<std::string> output;
    std::string error;
};
PassthroughResult run_statusline_passthrough(const std::string& command, const std::string& input,
                                             std::chrono::milliseconds limit);

}  // namespace quor_cli
