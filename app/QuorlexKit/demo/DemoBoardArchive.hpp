// The demo board's archive (internal to DemoFixtures): a week of tasks in every state across
// three channels, discussion threads, recurring loops with their schedules, owner questions, and the measured runs of the
// finished tasks that the section's figures read. Times are `now` minus fixed offsets.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "model/BoardSnapshot.hpp"
#include "model/JsonFields.hpp"

namespace quorlex::demo::detail {

std::vector<BoardTaskView> archiveTasks(std::int64_t now);
std::vector<BoardThreadSummary> archiveThreads(std::int64_t now);
// The `board.analytics` reply of the archive's tasks as the daemon writes it.
Json archiveAnalytics(std::int64_t now);
// The provider runs of the analysed tasks, as `board.usage` writes them.
Json archiveUsage(const Json& analytics);
// The board tool's roadmap of a demo project: its backlog records, marked next or not.
Json archiveRoadmap(const std::string& project);

}  // namespace quorlex::demo::detail
