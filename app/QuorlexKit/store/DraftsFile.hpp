// The composer drafts file of a connection, checked before it is read: a file that cannot be
// read may still hold the user's drafts, so it is moved aside under a name of its own rather
// than written over by the next save.
#pragma once

#include <optional>
#include <string>

namespace quorlex::store {

struct DraftsFileCheck {
    // What the user is told; none when the file was readable or absent.
    std::optional<std::string> notice;
    // The file could be neither read nor moved aside: no drafts may be written over it.
    bool keptInPlace = false;
};

DraftsFileCheck setAsideUnreadableDrafts(const std::string& file);

}  // namespace quorlex::store
