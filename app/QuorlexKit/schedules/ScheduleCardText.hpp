// What a schedule card and the archive say: the cadence line, the agent line, the next run, the
// run history newest first with each run's line, the Run now tooltip and the menu's toggle.
// Dates follow the user's locale and time zone.
#pragma once

#include <string>
#include <vector>

#include "schedules/WorkRecords.hpp"

namespace quorlex::schedules {

// "Every hour", or "Paused · Every hour" for a paused schedule.
std::string cadenceLine(const WorkSchedule& schedule);
// The session title and the device label.
std::string agentLine(const WorkDestination& destination);
// An abbreviated date with a short time.
std::string dateText(WorkDate date);
std::string toggleTitle(const WorkSchedule& schedule);
std::string runNowTip(bool ready);
// A copy sorted by due time, latest first; equal times keep their stored order.
std::vector<WorkOccurrence> historyNewestFirst(const WorkSchedule& schedule);
// The due time and the agent the run went to.
std::string runLine(const WorkOccurrence& run);
// "Every 24 hours · 3 previous runs".
std::string archiveLine(const LegacyWorkSchedule& schedule);
std::string removalMessage(const WorkSchedule& schedule);

}  // namespace quorlex::schedules
