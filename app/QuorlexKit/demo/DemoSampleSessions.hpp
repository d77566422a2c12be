// The sample sessions and notifications of the demo workspace (internal to DemoFixtures).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "model/DaemonNotification.hpp"
#include "model/SessionSnapshot.hpp"

namespace quorlex::demo::detail {

// The pull request of term_01, also the link of the board task it completed.
inline constexpr std::string_view sampleWriterPullRequest =
    "https://github.com/example/quor-router/pull/14";

// The width of a sample dialog box, in characters.
inline constexpr std::size_t framedBoxWidth = 66;

std::vector<SessionSnapshot> sampleSessions(std::int64_t now);
// A dialog box of `framedBoxWidth` characters as an agent draws it on its screen.
std::vector<std::string> framedBox(std::string_view title, const std::vector<std::string>& lines);
std::vector<DaemonNotification> sampleNotifications(std::int64_t now);

}  // namespace quorlex::demo::detail
