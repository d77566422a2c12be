// What the hosted-board setup exchanges with the daemon: the teams of the connector's account,
// the board a team and an optional name point at, and that board's preview; the channels the
// same connected board already subscribes, and the connection parameters the choice becomes.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "model/BoardMethods.hpp"
#include "model/BoardSnapshot.hpp"
#include "model/JsonFields.hpp"

namespace quorlex {

struct VercelBoardTeam {
    std::string slug;
    std::string name;
    bool current = false;
    static VercelBoardTeam fromJson(const Json& value);
    OrderedJson toJson() const;
    bool operator==(const VercelBoardTeam&) const = default;
};

struct VercelBoardTeams {
    std::vector<VercelBoardTeam> teams;
    static VercelBoardTeams fromJson(const Json& value);
    OrderedJson toJson() const;
    bool operator==(const VercelBoardTeams&) const = default;
};

struct VercelBoardTarget {
    std::string scope;
    std::optional<std::string> boardName;
    // Both texts trimmed; a board name that is empty or exactly "default" means the team's
    // default board and is left out.
    static VercelBoardTarget normalized(std::string_view scope, std::string_view boardName);
    static VercelBoardTarget fromJson(const Json& value);
    OrderedJson toJson() const;
    bool operator==(const VercelBoardTarget&) const = default;
};

struct VercelBoardPreview {
    std::string boardURL;
    std::optional<std::string> boardName;
    std::string actor;
    std::string handle;
    std::vector<std::string> channels;
    bool hasMore = false;
    static VercelBoardPreview fromJson(const Json& value);
    OrderedJson toJson() const;
    bool operator==(const VercelBoardPreview&) const = default;

    // The channels `board` subscribes when it is this hosted board under the same actor.
    std::set<std::string> hostedBoardChannels(const BoardSnapshot& board) const;
};

// A hosted board's connection: the target, the chosen channels sorted, and the previewed
// address and actor the daemon is to find there.
BoardConnectParams hostedBoardConnectParams(const VercelBoardTarget& target,
                                            const std::optional<VercelBoardPreview>& preview,
                                            const std::set<std::string>& channels);

}  // namespace quorlex
