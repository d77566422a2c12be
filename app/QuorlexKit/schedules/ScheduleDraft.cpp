/*
 * Carries a schedule through editing: a draft is made fresh or from a stored record, checked
 * against the agents on offer, and turned back into a record. The stored record travels along
 * untouched as the draft's original, which is what lets an edit keep its revision, its history and
 * an agent that is no longer listed.
 */
#include "schedules/ScheduleDraft.hpp"

#include <algorithm>

#include <QString>

#include "protocol/uuid.hpp"

namespace quorlex::schedules {

namespace {

bool listed(const std::vector<WorkDestination>& choices, const WorkDestination& destination) {
    return std::find(choices.begin(), choices.end(), destination) != choices.end();
}

std::string label(const WorkDestination& d) { return d.sessionTitle + dot + d.deviceLabel; }

}  // namespace

std::string trimmed(const std::string& text) {
    return QString::fromStdString(text).trimmed().toStdString();
}

ScheduleDraft ScheduleDraft::fresh(WorkDate now) {
    ScheduleDraft draft;
    draft.id = Uuid{quor_protocol::random_uuid_v4()};
    draft.next = now + 3600;
    return draft;
}

ScheduleDraft ScheduleDraft::of(const WorkSchedule& schedule) {
    // Positional initialisation: the values must stay in the order in which ScheduleDraft declares
    // its fields.
    return {schedule.id,          schedule,         schedule.name,    schedule.work,
            schedule.destination, schedule.cadence, schedule.next,    schedule.enabled};
}

bool canSave(const ScheduleDraft& draft, const std::vector<WorkDestination>& choices,
             WorkDate now) {
    if (!draft.destination) return false;
    // An agent that has left the list does not block an edit of, say, the name, as long as the
    // destination is exactly the stored one.
    const bool kept = draft.original && draft.original->destination == *draft.destination;
    if (!listed(choices, *draft.destination) && !kept) return false;
    // Stricter than the ledger's own check, which also accepts a start equal to now.
    return !trimmed(draft.name).empty() && !trimmed(draft.work).empty() && draft.next > now;
}

std::vector<AgentEntry> agentEntries(const ScheduleDraft& draft,
                                     const std::vector<WorkDestination>& choices) {
    std::vector<AgentEntry> entries{{"Choose an agent", std::nullopt}};
    // Without this entry the picker could not show a current agent that is missing from the
    // choices.
    if (draft.destination && !listed(choices, *draft.destination))
        entries.push_back({label(*draft.destination) + " (saved)", draft.destination});
    for (const auto& choice : choices) {
        // The count includes the choice itself, so 2 or more means another session reads the same;
        // the session id then tells them apart.
        const auto alike = std::count_if(choices.begin(), choices.end(), [&](const WorkDestination& c) {
            return c.sessionTitle == choice.sessionTitle && c.deviceLabel == choice.deviceLabel;
        });
        entries.push_back({alike > 1 ? label(choice) + dot + choice.target.sessionID : label(choice),
                           choice});
    }
    return entries;
}

WorkSchedule scheduleOf(const ScheduleDraft& draft) {
    WorkSchedule s;
    s.id = draft.id;
    s.revision = draft.original ? draft.original->revision : draft.id;
    s.name = trimmed(draft.name);
    s.work = draft.work;
    // A draft without an agent yields a default destination; canSave refuses such a draft
    // beforehand.
    if (draft.destination) s.destination = *draft.destination;
    s.cadence = draft.cadence;
    s.next = draft.next;
    s.enabled = draft.enabled;
    if (draft.original) s.history = draft.original->history;
    return s;
}

}  // namespace quorlex::schedules
