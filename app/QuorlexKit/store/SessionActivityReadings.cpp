/*
 * Keeps one activity reading per session id and proves a reading current by the address of the
 * record it was made from. follow() moves those addresses from the old snapshot's records to the
 * new ones and drops readings whose record changed; of() then serves a stored reading only when
 * the address matches. follow() has to run at each change of the held snapshot, while the previous
 * records still sit where the readings point.
 */
#include "store/SessionActivityReadings.hpp"

#include <functional>

namespace quorlex::store {

namespace {

// The record `next[index]` was before: the same place first, as the order rarely changes.
const SessionSnapshot* counterpart(const std::vector<SessionSnapshot>& previous,
                                   std::size_t index, const std::string& id) {
    if (index < previous.size() && previous[index].id == id) return &previous[index];
    for (const auto& s : previous)
        if (s.id == id) return &s;
    return nullptr;
}

}  // namespace

void SessionActivityReadings::follow(const StateSnapshot& previous, const StateSnapshot& next) {
    held_ = &next.sessions;
    std::size_t kept = 0;
    for (std::size_t i = 0; i < next.sessions.size(); ++i) {
        const auto& s = next.sessions[i];
        const auto it = readings_.find(s.id);
        if (it == readings_.end()) continue;
        const SessionSnapshot* before = counterpart(previous.sessions, i, s.id);
        if (before && it->second.source == before && before->sameApartFromOutputClocks(s)) {
            it->second.source = &s;
            ++kept;
        } else {
            readings_.erase(it);
        }
    }
    // Misses were erased in the loop, so with unique ids equal counts mean that no reading of a
    // departed session is left.
    if (kept == readings_.size()) return;
    // Sessions that left the snapshot take their readings with them.
    std::erase_if(readings_, [this](const auto& entry) { return !isHeld(entry.second.source); });
}

bool SessionActivityReadings::isHeld(const SessionSnapshot* session) const {
    if (!held_ || held_->empty()) return false;
    // std::less orders unrelated pointers consistently, which the built-in < does not promise.
    const std::less<const SessionSnapshot*> before;
    const SessionSnapshot* first = held_->data();
    return !before(session, first) && before(session, first + held_->size());
}

const SessionActivity& SessionActivityReadings::of(const SessionSnapshot& session) {
    if (!isHeld(&session)) {
        ++reads_;
        // The returned reference lasts only until the next call with a record that is not held.
        loose_.emplace(session);
        return *loose_;
    }
    auto it = readings_.find(session.id);
    if (it != readings_.end() && it->second.source == &session) return it->second.activity;
    ++reads_;
    if (it != readings_.end()) readings_.erase(it);
    return readings_.emplace(session.id, Reading{&session, SessionActivity(session)})
        .first->second.activity;
}

}  // namespace quorlex::store
