// PullRequestBadge: the pull request linked to a session (label, address, state word).
#pragma once

#include <string>

#include "model/Hashing.hpp"
#include "model/JsonFields.hpp"

namespace quorlex {

struct PullRequestBadge {
    std::string label = "PR";
    std::string url;
    std::string state = "open";

    std::size_t hashValue() const { return hashFields(label, url, state); }
    static PullRequestBadge fromJson(const Json& value);
    OrderedJson toJson() const;
    bool operator==(const PullRequestBadge&) const = default;
};

}  // namespace quorlex
