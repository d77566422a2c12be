// Session identifiers and the conversation token-usage report.
#pragma once

#include <string>

#include "cli/cli.hpp"

namespace quor_cli {

bool valid_session_id(const std::string& word);
std::string render_token_line(const Json& tokens);
std::string render_usage_report(const Json& reply);

}  // namespace quor_cli
