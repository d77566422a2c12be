// Where a reader is in a rendered history, in terms that survive a re-render: the row at the
// top of the viewport (by the revision of its record), a character of that row, and how far
// below that character's line the visible top lies. A scroll fraction would jump when text
// is added above; this does not.
#pragma once

#include <optional>
#include <string>

namespace quorlex::conversation {

struct ConversationReadingAnchor {
    std::string revision;
    int character = 0;  // UTF-16 code units from the start of its row
    double offset = 0;  // from the top of that character's line down to the visible top
    std::optional<std::string> workID;
    // When the character stands for a whole table: the row at the visible top and how far down
    // it, as a share of the row's height. A reflow changes the table's height, not its rows.
    struct Within {
        int row = 0;
        double share = 0;
    };
    std::optional<Within> within;
};

}  // namespace quorlex::conversation
