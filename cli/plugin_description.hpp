// The policy plug-in contract as a JSON document and as a Markdown text.
#pragma once

#include <string>

#include "cli/cli.hpp"

namespace quor_cli {

Json build_plugin_description_json();
const std::string& build_plugin_description_markdown();

}  // namespace quor_cli
