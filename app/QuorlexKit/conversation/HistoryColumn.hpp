// Where the history's text stands in a view of a given width: a margin on the left for the
// message times (a fifth of the width, at most 72), room on the right for the copy button, at
// most 780 wide, and centred in what is left over once it is that wide.
#pragma once

namespace quorlex::conversation {

struct HistoryColumn {
    int margin = 0;  // the time margin
    int left = 0;    // where the text starts
    int width = 1;
};

inline constexpr int historyColumnCap = 780;

HistoryColumn historyColumnFor(int width);

// The width a message time is given in the margin; 0 when the margin is too narrow for one.
int historyTimeLabelWidth(int margin);

}  // namespace quorlex::conversation
