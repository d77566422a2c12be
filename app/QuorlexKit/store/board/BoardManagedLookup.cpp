/*
 * Links a board entry to its managed record and to a terminal in three steps: the lookup names
 * what to ask for, activeManagedAttempt picks the attempt that proves the work, and
 * managedAttemptTerminal finds its session and device. Each step answers with nothing as soon as
 * one condition fails or an id is ambiguous. The pointers returned refer into the record or
 * snapshot passed in and last only as long as it does.
 */
#include "store/board/BoardManagedLookup.hpp"

#include <algorithm>
#include <array>
#include <cctype>

#include "protocol/uuid.hpp"

namespace quorlex::store {

namespace {

const std::string* labelOf(const BoardEntry& entry, const char* key) {
    const auto it = entry.labels.find(key);
    return it == entry.labels.end() ? nullptr : &it->second;
}

// Text that is a UUID in another spelling is refused, not converted, so ids can later be compared
// as plain strings.
bool isCanonicalUUID(const std::optional<std::string>& text) {
    return text && quor_protocol::canonical_uuid(*text) == *text;
}

bool runningOrWaiting(const std::string& state) {
    return state == "running" || state == "needs_you";
}

}  // namespace

std::string foldedBoardProject(const std::string& project) {
    std::string low = project;
    for (auto& c : low) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return low == "tarvell" || low == "quor" ? std::string("quor") : project;
}

std::optional<BoardManagedLookup> BoardManagedLookup::of(
    const BoardEntry& entry, const std::optional<OwnerQuestionScope>& scope,
    const std::optional<OwnerQuestionScope>& listed, bool available,
    const std::optional<std::string>& selectedThread) {
    // An absent `listed` differs from any present scope, so questions not yet listed, or listed
    // for an earlier connection, give no lookup.
    if (!scope || listed != scope || !available) return std::nullopt;
    if (selectedThread != entry.id || entry.kind != "task") return std::nullopt;
    const std::string* source = labelOf(entry, "quor_source");
    if (!source || (*source != "tarvell-d1-v1" && *source != "quor-d1-v1")) return std::nullopt;
    // These are display words, not raw task states: a state of "in_progress" arrives here as
    // "Working".
    static const std::array<const char*, 5> inPlay{"Working", "Claimed", "Waiting", "Needs input",
                                                   "Unconfirmed"};
    if (std::find(inPlay.begin(), inPlay.end(), entry.status) == inPlay.end()) return std::nullopt;
    const auto& channels = scope->source.channels;
    if (std::find(channels.begin(), channels.end(), entry.channel) == channels.end())
        return std::nullopt;
    const std::string* id = labelOf(entry, "quor_id");
    if (!id || !isCanonicalUUID(*id)) return std::nullopt;
    return BoardManagedLookup{*scope, *id, entry.id, entry.project, entry.channel};
}

const BoardManagedAttempt::Attempt* activeManagedAttempt(const BoardManagedAttempt& record,
                                                         const std::string& boardID,
                                                         const std::string& thread,
                                                         const std::string& task,
                                                         const std::string& project, double now) {
    const auto& t = record.task;
    if (t.id != task || t.boardId != boardID || t.boardThreadId != thread) return nullptr;
    // Only the record's project is folded, so `project` has to arrive folded: a record saying
    // "Tarvell" matches "quor".
    if (foldedBoardProject(t.project) != project || !runningOrWaiting(t.state)) return nullptr;
    // A fence below 1 is refused, so the zero of a default record never matches.
    if (!isCanonicalUUID(t.activeAttemptId) || t.fence < 1) return nullptr;
    const BoardManagedAttempt::Attempt* found = nullptr;
    for (const auto& a : record.attempts) {
        if (a.id != *t.activeAttemptId) continue;
        if (found) return nullptr;  // an id listed twice proves nothing
        found = &a;
    }
    // An equal fence ties the attempt to the task's present claim; one left from an earlier claim
    // fails here even if its id matches.
    if (!found || found->taskId != task || found->fence != t.fence ||
        !runningOrWaiting(found->state))
        return nullptr;
    // The lease must end strictly after now: with leaseUntil 1000, a now of 999.5 passes and 1000
    // does not.
    if (found->workedUntil || found->finishedAt || !found->leaseUntil ||
        !(now < static_cast<double>(*found->leaseUntil)))
        return nullptr;
    // The session must agree with its attempt: the workspace carries the attempt's id and the
    // device is the attempt's node.
    const auto& s = found->session;
    if (!s || s->kind != "quor-native" || s->machineId != "local" ||
        s->workspaceId != found->id || s->deviceId != found->nodeId || !s->terminalId ||
        s->terminalId->empty())
        return nullptr;
    return found;
}

std::optional<std::pair<const SessionSnapshot*, const DeviceSummary*>> managedAttemptTerminal(
    const BoardManagedAttempt::Attempt& attempt, const StateSnapshot& snapshot,
    const std::string& project) {
    // The times are checked first because they bound the session's start below; without both there
    // is no window to test.
    if (!attempt.session || !attempt.session->terminalId || !attempt.createdAt ||
        !attempt.updatedAt || *attempt.createdAt < 1 || *attempt.updatedAt < *attempt.createdAt)
        return std::nullopt;
    const SessionSnapshot* session = nullptr;
    for (const auto& s : snapshot.sessions) {
        if (s.id != *attempt.session->terminalId) continue;
        if (session) return std::nullopt;
        session = &s;
    }
    // An ended run is still the attempt's: the worker's finder decides what that means.
    if (!session || session->kind != SessionKind::shell || session->startedAt < 1)
        return std::nullopt;
    // The start may lie five seconds outside the attempt's times. Created at 1000 and updated at
    // 1060, an attempt accepts starts from 995 to 1065.
    const double started = static_cast<double>(session->startedAt);
    if (started < static_cast<double>(*attempt.createdAt) - 5 ||
        started > static_cast<double>(*attempt.updatedAt) + 5)
        return std::nullopt;
    if (session->workspace != attempt.id || foldedBoardProject(session->project) != project)
        return std::nullopt;
    // The session names its device by the snapshot's own id, while the attempt's nodeId is
    // compared with the registered id, so the device has to be found first. A second device with
    // the same id makes the answer none.
    const DeviceSummary* device = nullptr;
    for (const auto& d : snapshot.devices) {
        if (d.id != session->deviceId) continue;
        if (device) return std::nullopt;
        device = &d;
    }
    if (!device || device->registeredDeviceID != attempt.nodeId) return std::nullopt;
    return std::pair{session, device};
}

}  // namespace quorlex::store
