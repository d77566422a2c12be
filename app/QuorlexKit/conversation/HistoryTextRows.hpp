// How the history text puts a record in as its row: its body alone, the user's words with
// their links and their answers to questions, and a response group's line. Shared by the
// view's first rendering of a row and its re-rendering of a body.
#pragma once

#include <QTextCursor>

#include <cstddef>
#include <optional>
#include <string>

#include "conversation/ConversationHistoryMarkdown.hpp"
#include "conversation/ConversationHistoryRecord.hpp"
#include "conversation/HistoryTextTables.hpp"
#include "conversation/HistoryTextView.hpp"

class QFont;
class QPalette;

namespace quorlex::conversation {

class ImageCells;

// One rendered record: a run of top-level blocks. Rows lie one after the other, each row's
// last block ending one position before the next row's first; a row keeps only its length, so
// an edit shifts the rows below it without touching their text. Top-level blocks, rather than
// a frame per row, let the layout and the painter find the visible part by position instead
// of walking every block of every row.
struct HistoryTextView::Row {
    std::string revision;
    int length = 0;      // from the row's first position to the end of its last block
    std::optional<historyMarkdown::Prefix> prefix;  // what the reply's next version may reuse
    bool finished = true;  // false while a long message's rest is still to be put in
    std::size_t shown = 0;  // bytes of a markdown body put in so far
    double bubble = 0;     // the width of the user's bubble, 0 for any other row
};

// A press in a table's cells, while its button is held: where it began, and the text's cursor
// it left, taken back when the drag comes into the table again.
struct HistoryTextView::TableDrag {
    std::shared_ptr<const historyMarkdown::Table> table;
    int position = 0;  // the table's character
    historyMarkdown::CellPlace from;
    QTextCursor pressed;
    // The word a double click took: the drag it begins goes on by whole words.
    std::optional<std::pair<historyMarkdown::CellPlace, historyMarkdown::CellPlace>> word{};
};

struct Body {
    std::optional<historyMarkdown::Prefix> prefix;  // what the reply's next version may reuse
    bool finished = true;
    int retained = 0;  // positions at the body's start left as they were; the rest was put in anew
    std::size_t shown = 0;  // bytes of a markdown body put in
};

// The body over the cursor's selection; of a long markdown body only about `budget` bytes
// past what the previous rendering reuses, the rest left for later slices, or with `until` the
// bytes before it, as far as an earlier rendering had put in.
Body insertBody(QTextCursor& at, const ConversationHistoryRecord& record,
                std::optional<historyMarkdown::Prefix> previous, ImageCells& cells, std::size_t budget,
                const QFont& base, const QPalette& palette, std::optional<std::size_t> until = std::nullopt);

}  // namespace quorlex::conversation
