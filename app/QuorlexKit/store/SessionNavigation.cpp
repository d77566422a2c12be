/*
 * Records visits in a bounded list with a cursor, much like a browser's history, and turns that
 * list and the archive maps into JSON and back.
 */
#include "store/SessionNavigation.hpp"

#include <algorithm>
#include <set>

namespace quorlex::store {

void SessionNavigationState::recordVisit(const std::string& id,
                                         const std::optional<std::string>& previous) {
    const auto count = static_cast<std::int64_t>(visits.size());
    // Recording the entry already under the cursor changes nothing, so the visits after it
    // survive.
    if (cursor >= 0 && cursor < count && visits[static_cast<std::size_t>(cursor)] == id) return;
    // The first visit also stores the session left behind, so there is an entry to go back to.
    if (visits.empty() && previous && *previous != id) {
        visits = {*previous};
        cursor = 0;
    }
    // A new visit cuts off what lay after the cursor: [a, b, c] with cursor 0 and a visit to d
    // becomes [a, d] with cursor 1. The clamp keeps a cursor outside the list from growing it.
    const auto kept = std::clamp<std::int64_t>(cursor + 1, 0, static_cast<std::int64_t>(visits.size()));
    visits.resize(static_cast<std::size_t>(kept));
    visits.push_back(id);
    if (visits.size() > visitLimit)
        visits.erase(visits.begin(), visits.end() - static_cast<std::ptrdiff_t>(visitLimit));
    // Set after the trim, because dropping the oldest visits shifts the indexes.
    cursor = static_cast<std::int64_t>(visits.size()) - 1;
}

std::vector<std::string> SessionNavigationState::recentVisits() const {
    std::vector<std::string> out;
    std::set<std::string> seen;
    for (auto it = visits.rbegin(); it != visits.rend(); ++it)
        if (seen.insert(*it).second) out.push_back(*it);
    return out;
}

SessionNavigationState SessionNavigationState::fromJson(const Json& value) {
    const ObjectReader in(value);
    return {in.required<std::vector<std::string>>("visits"), in.required<std::int64_t>("cursor"),
            in.required<std::map<std::string, std::int64_t>>("archivedSessions"),
            in.required<std::map<std::string, std::int64_t>>("archivedGroups")};
}

OrderedJson SessionNavigationState::toJson() const {
    OrderedJson sessions = OrderedJson::object(), groups = OrderedJson::object();
    for (const auto& [k, v] : archivedSessions) sessions[k] = v;
    for (const auto& [k, v] : archivedGroups) groups[k] = v;
    return {{"visits", visits}, {"cursor", cursor}, {"archivedSessions", sessions},
            {"archivedGroups", groups}};
}

}  // namespace quorlex::store
