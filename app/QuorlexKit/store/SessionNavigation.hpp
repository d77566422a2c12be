// The workspace's visit history (a cursor over at most 80 visits) and its archive of sessions
// and sidebar groups, saved with the workspace presentation.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "model/JsonFields.hpp"

namespace quorlex::store {

struct SessionNavigationState {
    static constexpr std::size_t visitLimit = 80;
    std::vector<std::string> visits;
    std::int64_t cursor = -1;
    std::map<std::string, std::int64_t> archivedSessions;
    std::map<std::string, std::int64_t> archivedGroups;

    void recordVisit(const std::string& id, const std::optional<std::string>& previous);
    // Every visited id once, the most recent first.
    std::vector<std::string> recentVisits() const;

    // Every key is required; a missing or mistyped one refuses the whole state.
    static SessionNavigationState fromJson(const Json& value);
    OrderedJson toJson() const;
    bool operator==(const SessionNavigationState&) const = default;
};

}  // namespace quorlex::store
