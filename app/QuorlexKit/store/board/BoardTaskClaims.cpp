#include "store/board/BoardTaskClaims.hpp"

#include <algorithm>
#include <cctype>
#include <string_view>
#include <set>

namespace quorlex::store {

bool sessionHasEnded(const SessionSnapshot& s) {
    return s.endedAt || s.exitCode || s.state == AgentState::done || s.state == AgentState::failed;
}

bool isBoardClaimState(const std::string& state) {
    // Asked once per listed task: compared in place, without a lowered copy.
    const auto is = [&](std::string_view word) {
        return std::equal(state.begin(), state.end(), word.begin(), word.end(), [](char a, char b) {
            return std::tolower(static_cast<unsigned char>(a)) == b;
        });
    };
    return is("claimed") || is("running") || is("in_progress");
}

BoardTaskClaims BoardTaskClaims::of(const StateSnapshot& snapshot) {
    BoardTaskClaims out;
    std::set<std::string> named;
    out.tasks.reserve(snapshot.board.tasks.size());
    for (const auto& task : snapshot.board.tasks) {
        out.tasks.insert_or_assign(task.id, task);
        if (task.sessionId) named.insert(*task.sessionId);
    }
    std::map<std::string, std::vector<const SessionSnapshot*>> byID;
    for (const auto& s : snapshot.sessions)
        if (named.contains(s.id)) byID[s.id].push_back(&s);
    const auto identities = ProfileIdentities::of(snapshot.profiles);
    for (const auto& [id, group] : byID) {
        // A session id the snapshot reports twice names no one session.
        if (group.size() != 1 || sessionHasEnded(*group.front())) continue;
        const SessionSnapshot& s = *group.front();
        out.assignments.emplace(
            id, BoardActiveAssignment{s, SessionActivity(s).phase,
                                      sessionIdentity(s, snapshot.devices, snapshot.profiles,
                                                      identities)});
    }
    return out;
}

const BoardActiveAssignment* BoardTaskClaims::claimed(const BoardEntry& entry) const {
    // No live session, or an entry whose own copy is of no claim: nothing to look up.
    if (entry.kind != "task" || assignments.empty() || (entry.task && !isBoardClaimState(entry.task->state)))
        return nullptr;
    const BoardTaskView* view = nullptr;
    if (auto it = tasks.find(entry.id); it != tasks.end()) view = &it->second;
    else if (entry.task) view = &*entry.task;
    if (!view || view->channel != entry.channel || !isBoardClaimState(view->state) ||
        !view->sessionId || view->sessionId->empty())
        return nullptr;
    // The entry's own copy must be of the same claim: a new epoch is another claim.
    if (entry.task && (entry.task->channel != view->channel || entry.task->claimEpoch != view->claimEpoch))
        return nullptr;
    const auto found = assignments.find(*view->sessionId);
    return found == assignments.end() ? nullptr : &found->second;
}

}  // namespace quorlex::store
