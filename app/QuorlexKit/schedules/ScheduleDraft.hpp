// The editor's working copy of a schedule: made from a stored schedule or from the defaults of
// a new one, checked on every redraw to decide whether Save may be pressed, listed with the
// agents it may go to, and turned into the schedule the ledger stores.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "schedules/WorkRecords.hpp"

namespace quorlex::schedules {

struct ScheduleDraft {
    Uuid id;
    std::optional<WorkSchedule> original;
    std::string name;  // as typed, untrimmed
    std::string work;
    std::optional<WorkDestination> destination;
    WorkCadence cadence = WorkCadence::daily;
    WorkDate next = 0;
    bool enabled = false;

    // A new schedule: paused, daily, an hour from now, with no agent yet.
    static ScheduleDraft fresh(WorkDate now);
    static ScheduleDraft of(const WorkSchedule& schedule);
};

// An agent listed and unchanged, or the original's agent; a name and a prompt that are not
// blank; a next run later than now. Lengths and characters are the ledger's to refuse.
bool canSave(const ScheduleDraft& draft, const std::vector<WorkDestination>& choices,
             WorkDate now);

// One entry of the Agent picker; no destination for "Choose an agent".
struct AgentEntry {
    std::string label;
    std::optional<WorkDestination> destination;
};
std::vector<AgentEntry> agentEntries(const ScheduleDraft& draft,
                                     const std::vector<WorkDestination>& choices);

// The schedule a save stores: the name trimmed, the rest as the draft holds it, no note, the
// original's revision and history (the draft's id as the revision of a new one).
WorkSchedule scheduleOf(const ScheduleDraft& draft);

// " · ": a space, a middle dot and a space.
inline constexpr const char* dot = " \u00B7 ";

std::string trimmed(const std::string& text);

}  // namespace quorlex::schedules
