/*
 * Integer arithmetic that splits a view's width into margin, text column and the space around
 * them.
 */
#include "conversation/HistoryColumn.hpp"

#include <algorithm>

namespace quorlex::conversation {

HistoryColumn historyColumnFor(int width) {
    HistoryColumn column;
    column.margin = std::min(width / 5, 72);
    const int room = width - column.margin - 44;
    column.width = room >= 1 ? std::min(room, historyColumnCap) : 1;
    // At width 1000: margin 72, room 884, column 780, left 72 + 52 + 8 = 132.
    column.left = std::max(column.margin + (width - column.width - column.margin - 44) / 2 + 8, 0);
    return column;
}

int historyTimeLabelWidth(int margin) {
    const int width = margin >= 72 ? 64 : margin - 8;
    return width > 8 ? width : 0;
}

}  // namespace quorlex::conversation
