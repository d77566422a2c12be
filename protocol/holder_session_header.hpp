// What the holder's two records begin with, the launch file the daemon writes and the metadata
// the holder writes back: the session's identity and what the holder runs, in wire order.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "protocol/enums.hpp"

namespace quor_protocol {

struct HolderSessionHeader {
    std::string session_id;
    std::optional<std::string> paired_session_id;
    bool headless = false;
    std::string title;
    std::optional<std::string> project;
    std::optional<std::string> workspace;
    std::string cwd;
    SessionKind kind = SessionKind::shell;
    std::optional<std::string> provider;
    std::optional<std::string> model;
    std::optional<EffortLevel> effort;
    std::optional<std::string> profile_id;
    std::vector<std::string> argv;

    bool operator==(const HolderSessionHeader&) const = default;
};

}  // namespace quor_protocol
