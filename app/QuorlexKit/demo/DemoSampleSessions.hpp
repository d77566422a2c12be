// The sample sessions and notifications of the demo workspace (internal to DemoFixtures).
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "model/DaemonNotification.hpp"
#include "model/SessionSnapshot.hpp"

namespace quorlex::demo::detail {

// The pull request of term_01, also the link of the board task it completed.
inline constexpr std::string_view sampleWriterPullRequest =
    "https://github.com/example/quor-router/pull/14";

std::vector<SessionSnapshot> sampleSessions(std::int64_t now);
std::vector<DaemonNotification> sampleNotifications(std::int64_t now);

}  // namespace quorlex::demo::detail
