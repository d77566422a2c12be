// The policy-plugin SDK document that the devices section shows and the plug-in agent starts
// with, the plug-in agent's first prompt, and where the router looks for plug-ins.
#pragma once

#include <string>
#include <string_view>

namespace quorlex::store {

struct PolicyPluginGuide {
    // Markdown, without a trailing newline.
    static std::string_view markdown();
    // The opening sentence, an empty line, then the document.
    static std::string agentStarterPrompt();
    // `home` followed by "/.config/quor-radozu/plugins", no trailing slash.
    static std::string pluginsDirectoryPath(const std::string& home);
};

}  // namespace quorlex::store
