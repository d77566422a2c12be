/*
 * Puts tables into a QTextDocument as object characters and lays out, draws, hit-tests and copies
 * their cells. tableFormat hides a table behind a handle in a character format, and tableOf gets
 * it back from there. The document's layout asks intrinsicSize for the room a table needs, which
 * fills the layout kept in the table itself; drawObject then paints from it and records where the
 * table stands. Hit tests and character rectangles read both, so they find nothing before the
 * first drawing. One selection per TableObjects, held as two cell places, is shared by drawing and
 * copying.
 */
#include "conversation/HistoryTextTables.hpp"

#include <QAbstractTextDocumentLayout>
#include <QPainter>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFrame>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <optional>

namespace quorlex::conversation::historyMarkdown {
namespace {
// What a table's format holds: emptied when its character leaves the document.
struct TableHandle {
    // Copies of a format share one handle, so resetting this pointer through any copy takes the
    // table from all of them.
    std::shared_ptr<const Table> table;
};
}  // namespace
}  // namespace quorlex::conversation::historyMarkdown

// The macro has to stand at global scope and before the first QVariant use of the type, which is
// why the namespace is closed above and opened again below.
Q_DECLARE_METATYPE(std::shared_ptr<quorlex::conversation::historyMarkdown::TableHandle>)

namespace quorlex::conversation::historyMarkdown {

namespace {

// Drawn beyond the clip above and below.
constexpr double drawSlack = 20;

using Shared = std::shared_ptr<const Table>;
using Handle = std::shared_ptr<TableHandle>;

// These ids must stay apart from other user properties on the same document's formats, such as
// workLineProperty at UserProperty + 320.
enum Property { tableProperty = QTextFormat::UserProperty + 330, tableSerialProperty };

// The column the text has: the root frame's, as the document lays it out.
double columnWidth(const QTextDocument& doc) {
    // Without a text width there is no column to fill; a negative result makes laidOut size the
    // table by its content.
    if (doc.textWidth() <= 0) return -1;
    const QTextFrameFormat root = doc.rootFrame()->frameFormat();
    // Border and padding count on both sides: a text width of 600 with margins of 10, a border of
    // 1 and a padding of 2 leaves 600 - 20 - 6 = 574.
    return doc.textWidth() - root.leftMargin() - root.rightMargin() -
           2 * (root.border() + root.padding());
}

// Lines of a cell's text at `width` from the top, `tableCellLineSpacing` apart as the lines of
// a paragraph are; returns the height they take.
double layOut(QTextLayout& layout, double width) {
    // Starting a layout anew drops the lines of an earlier one, so the same cell can be measured
    // at one width and then laid out at another.
    layout.beginLayout();
    double y = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        // The spacing goes between lines only, so a cell of one line is exactly as tall as that
        // line.
        if (line.lineNumber() > 0) y += tableCellLineSpacing;
        line.setLineWidth(width);
        line.setPosition(QPointF(0, y));
        y += line.height();
    }
    layout.endLayout();
    return y;
}

// The table's cells laid out for `width` (unset: as wide as the widest cell needs per column).
const Table::Laid& laidOut(const Table& table, double width, const QFont& font) {
    // The result is kept in the table, although the table is const, and the returned reference
    // points into it: a call with another width or font replaces what an earlier caller still
    // refers to.
    Table::Laid& laid = table.laid;
    // Laid out without a width, the cells stand as they would at the width they measured.
    if ((laid.asked == width || laid.width == width) && laid.font == font && !laid.rowTops.empty()) return laid;
    laid.asked = width;
    laid.width = width;
    laid.font = font;
    laid.cells.clear();
    // One entry more than there are rows, so that row r always has an end: row heights of 20 and
    // 30 give 0, 20, 50.
    laid.rowTops.assign(1, 0);
    // At least one, as the width is divided by it below.
    const int columns = std::max(table.columns, 1);
    for (const auto& row : table.rows) {
        auto& cells = laid.cells.emplace_back();
        for (const TableCell& cell : row) {
            auto layout = std::make_unique<QTextLayout>(cell.text, font);
            layout->setFormats(cell.formats);
            QTextOption option(cell.alignment);
            // A word longer than its column is broken inside rather than running into the next
            // cell.
            option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
            layout->setTextOption(option);
            cells.push_back(std::move(layout));
        }
    }
    double column = width / columns;
    if (width <= 0) {
        // No column to fill: each column as wide as the widest cell's words.
        double widest = 0;
        for (auto& row : laid.cells)
            for (auto& cell : row) {
                // The width is large enough that lines do not wrap for lack of room, so
                // maximumWidth gives what the text needs by itself.
                layOut(*cell, 1e6);
                widest = std::max(widest, cell->maximumWidth());
            }
        // Rounded up so that the widest cell still fits once the padding is taken off again: 81.3
        // gives a column of 82 plus padding, and 82 for the text.
        column = std::ceil(widest) + 2 * tableCellPadding;
        // The measured width replaces the negative one asked for. intrinsicSize returns it, and
        // drawObject asking for that same width then finds this layout instead of making another.
        laid.width = column * columns;
    }
    // The final layout, for measured columns too. The tallest cell sets the row's height, and the
    // floor of 1 keeps a line width positive when the column is narrower than its padding.
    for (auto& row : laid.cells) {
        double tallest = 0;
        for (auto& cell : row)
            tallest =
                std::max(tallest, layOut(*cell, std::max(column - 2 * tableCellPadding, 1.0)));
        laid.rowTops.push_back(laid.rowTops.back() + tallest + 2 * tableCellPadding);
    }
    return laid;
}

// The table that the character at or just before a hit test's position stands for, and that
// character's position.
std::pair<Shared, int> tableNear(const QTextDocument& document, int position) {
    // A hit on the right half of a character gives the position after it, so the character before
    // is tried as well. The position returned is the table's own, whichever of the two matched.
    for (const int at : {position, position - 1}) {
        if (at < 0) continue;
        const QTextBlock block = document.findBlock(at);
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment piece = it.fragment();
            if (!piece.contains(at)) continue;
            if (auto table = tableOf(piece.charFormat())) return {std::move(table), at};
            break;
        }
    }
    return {nullptr, -1};
}

// The cell under a point of the document where the table was last drawn, and the point in the
// cell's own lines.
struct CellHit {
    // `in` is measured from where the cell's text starts, so a point in the left or top padding
    // has negative coordinates.
    std::size_t row = 0, column = 0;
    QPointF in;
};
// Where a cell's lines start, from the table's top left corner.
QPointF cellOrigin(const Table& table, double width, std::size_t row, std::size_t column) {
    // Takes the width as drawn, and `row` must already have its entry in rowTops.
    const double each = width / std::max(table.columns, 1);
    return {static_cast<double>(column) * each + tableCellPadding, table.laid.rowTops[row] + tableCellPadding};
}
std::optional<CellHit> cellAt(const Table& table, QPointF point) {
    // The drawn rectangle is empty until drawObject has run, so a table not yet painted is not
    // hit.
    if (!table.drawn.contains(point) || table.laid.cells.empty()) return std::nullopt;
    const auto& laid = table.laid;
    const QPointF local = point - table.drawn.topLeft();
    // The first top beyond the point ends its row: with tops 0, 20, 50 a y of 20 finds 50, hence
    // row 1, and a y of 50 finds none.
    const auto below = std::upper_bound(laid.rowTops.begin(), laid.rowTops.end(), local.y());
    if (below == laid.rowTops.begin() || below == laid.rowTops.end()) return std::nullopt;
    const auto r = static_cast<std::size_t>(below - laid.rowTops.begin() - 1);
    const double column = table.drawn.width() / std::max(table.columns, 1);
    // With three columns over a width of 300, an x of 250 gives column 2. An x of exactly 300
    // still lies in the rectangle but gives column 3, which the check below turns away.
    const auto c = static_cast<std::size_t>(std::max(local.x(), 0.0) / column);
    // A row may hold fewer cells than the table has columns; the room to the right of them is no
    // cell.
    if (r >= table.rows.size() || c >= table.rows[r].size() || r >= laid.cells.size() ||
        c >= laid.cells[r].size())
        return std::nullopt;
    return CellHit{r, c, local - cellOrigin(table, table.drawn.width(), r, c)};
}

// Marks count too, so a combining accent does not split the word it stands in.
bool isWordCharacter(QChar c) {
    return c.isLetterOrNumber() || c.isMark() || c == QLatin1Char('_');
}

// The text between two positions, each table as its text, the one of `part` as that part's.
QString writtenOut(const QTextDocument& document, int from, int to, const TableObjects::Selection& part) {
    QString out;
    for (QTextBlock block = document.findBlock(from); block.isValid() && block.position() < to;
         block = block.next()) {
        // The first block may begin before `from`, so only blocks starting after it get a newline
        // in front.
        if (block.position() > from) out += QLatin1Char('\n');
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment piece = it.fragment();
            const int start = std::max(piece.position(), from),
                      end = std::min(piece.position() + piece.length(), to);
            // The first and last blocks can hold pieces wholly outside the range.
            if (start >= end) continue;
            if (auto table = tableOf(piece.charFormat())) {
                for (int i = start; i < end; ++i)
                    out += table == part.table ? table->text(part.anchor, part.focus) : table->plainText();
            } else {
                out += piece.text().mid(start - piece.position(), end - start);
            }
        }
    }
    // Line separators and the like read as the plain text of the document does.
    out.replace(QChar::LineSeparator, QLatin1Char('\n'));
    // Both replacements run over the finished string, so they reach the text of cells as well.
    out.replace(QChar::Nbsp, QLatin1Char(' '));
    return out;
}

}  // namespace

// Tabs between cells and newlines between rows, with none at the end. offsetOf and placeOf count
// positions in this same string, so the three must change together.
QString Table::plainText() const {
    QStringList lines;
    for (const auto& row : rows) {
        QStringList cells;
        for (const TableCell& cell : row) cells << cell.text;
        lines << cells.join(QLatin1Char('\t'));
    }
    return lines.join(QLatin1Char('\n'));
}

// The two places may come in either order. From row 0, column 1, index 2 to row 1, column 0, index
// 3, the first cell is taken from 2 to its end, the last from 0 to 3, and cells between them in
// reading order whole. No value means the cell lies outside; an empty range means it lies inside
// with nothing taken. The cell itself must exist.
std::optional<std::pair<int, int>> Table::selectedIn(CellPlace a, CellPlace b, int row, int column) const {
    const auto [from, to] = std::minmax(a, b);
    const CellPlace first{row, column, 0};
    if (first < CellPlace{from.row, from.column, 0} || CellPlace{to.row, to.column, 0} < first) return std::nullopt;
    const int length = static_cast<int>(rows[row][column].text.size());
    const int start = row == from.row && column == from.column ? from.index : 0;
    const int end = row == to.row && column == to.column ? to.index : length;
    return std::pair(std::clamp(start, 0, length), std::clamp(end, 0, length));
}

QString Table::text(CellPlace a, CellPlace b) const {
    const auto [from, to] = std::minmax(a, b);
    QString out;
    for (int r = from.row; r <= to.row && r < static_cast<int>(rows.size()); ++r) {
        if (r > from.row) out += QLatin1Char('\n');
        // The first row starts at the selection's first cell and the last row stops at its last;
        // rows between are taken whole.
        const int first = r == from.row ? from.column : 0;
        const int last = r == to.row ? to.column : static_cast<int>(rows[r].size()) - 1;
        for (int c = first; c <= last && c < static_cast<int>(rows[r].size()); ++c) {
            if (c > first) out += QLatin1Char('\t');
            // There is a value for each cell reached here, as the loops stay between `from` and
            // `to`.
            const auto [start, end] = *selectedIn(from, to, r, c);
            out += rows[r][c].text.mid(start, std::max(end - start, 0));
        }
    }
    return out;
}

std::optional<CellPlace> Table::placeAt(QPointF documentPoint) const {
    const auto hit = cellAt(*this, documentPoint);
    if (!hit) return std::nullopt;
    const QTextLayout& layout = *laid.cells[hit->row][hit->column];
    int index = 0;
    // The line at the point's height: the first above the cell's lines, the last below them.
    for (int i = 0; i < layout.lineCount(); ++i) {
        const QTextLine line = layout.lineAt(i);
        // A point in the spacing between two lines belongs to the lower one, since it is already
        // past the upper line's height.
        if (i + 1 == layout.lineCount() || hit->in.y() < line.y() + line.height()) {
            index = line.xToCursor(hit->in.x());
            break;
        }
    }
    return CellPlace{static_cast<int>(hit->row), static_cast<int>(hit->column), index};
}

// In document coordinates as of the last drawing, so there is no value before the table is drawn.
// An index beyond the cell's text is brought back to its end.
std::optional<QRectF> Table::characterRect(CellPlace place) const {
    const auto r = static_cast<std::size_t>(place.row), c = static_cast<std::size_t>(place.column);
    if (drawn.isEmpty() || place.row < 0 || place.column < 0 || r >= laid.cells.size() || c >= laid.cells[r].size())
        return std::nullopt;
    const QTextLayout& layout = *laid.cells[r][c];
    const int length = static_cast<int>(rows[r][c].text.size());
    const int index = std::clamp(place.index, 0, length);
    const QTextLine line = layout.lineForTextPosition(index);
    if (!line.isValid()) return std::nullopt;
    // Past the cell's last character, a caret's width.
    const double left = line.cursorToX(index);
    const double right = index < length && index < line.textStart() + line.textLength() ? line.cursorToX(index + 1)
                                                                                        : left + 1;
    const QPointF origin = drawn.topLeft() + cellOrigin(*this, drawn.width(), r, c);
    // In right-to-left text the next position lies to the left, hence the smaller edge and the
    // absolute width.
    return QRectF(origin.x() + std::min(left, right), origin.y() + line.y(), std::max(std::abs(right - left), 1.0),
                  line.height());
}

// In "foo bar" index 3, the space, steps back to the word and gives 0 to 3. A character that
// belongs to no word is taken alone, and at the end of a text not ending in a word the range is
// empty. The place must name an existing cell.
std::pair<CellPlace, CellPlace> Table::wordAt(CellPlace place) const {
    const QString& t = rows[place.row][place.column].text;
    const int length = static_cast<int>(t.size());
    int at = std::clamp(place.index, 0, length);
    // Just after a word's end is that word's place too.
    if ((at == length || !isWordCharacter(t[at])) && at > 0 && isWordCharacter(t[at - 1])) --at;
    if (at == length) return {place, place};
    int start = at, end = at + 1;
    if (isWordCharacter(t[at])) {
        while (start > 0 && isWordCharacter(t[start - 1])) --start;
        while (end < length && isWordCharacter(t[end])) ++end;
    }
    return {{place.row, place.column, start}, {place.row, place.column, end}};
}

// The place after the last cell's last character, or the default place when there is no such cell.
CellPlace Table::end() const {
    if (rows.empty() || rows.back().empty()) return {};
    return {static_cast<int>(rows.size()) - 1, static_cast<int>(rows.back().size()) - 1,
            static_cast<int>(rows.back().back().text.size())};
}

// With rows "ab", "c" and "d", the place at row 1, column 0, index 1 is 3 + 2 + 1 = 6, the length
// of "ab\tc\nd". A place in no cell gives the whole text's length.
int Table::offsetOf(CellPlace place) const {
    int offset = 0;
    for (int r = 0; r < static_cast<int>(rows.size()); ++r)
        for (int c = 0; c < static_cast<int>(rows[r].size()); ++c) {
            const int length = static_cast<int>(rows[r][c].text.size());
            if (r == place.row && c == place.column) return offset + std::clamp(place.index, 0, length);
            offset += length + 1;  // and the tab or newline after it
        }
    return std::max(offset - 1, 0);
}

// The reverse of offsetOf. In "ab\tc" offset 2 is still the end of "ab", while 3 is the start of
// "c"; an offset past the text gives the end.
CellPlace Table::placeOf(int offset) const {
    offset = std::max(offset, 0);
    for (int r = 0; r < static_cast<int>(rows.size()); ++r)
        for (int c = 0; c < static_cast<int>(rows[r].size()); ++c) {
            const int length = static_cast<int>(rows[r][c].text.size());
            if (offset <= length) return {r, c, offset};
            offset -= length + 1;
        }
    return end();
}

// Tells whether a place means the same in both tables: the same column count, equal cells before
// it in reading order, and equal text in its own cell as far as its index. What follows may
// differ, as when a later rendering has more rows.
bool Table::readsAsUpTo(const Table& other, CellPlace place) const {
    if (other.columns != columns) return false;
    for (int r = 0; r <= place.row; ++r) {
        if (r >= static_cast<int>(rows.size()) || r >= static_cast<int>(other.rows.size())) return false;
        const auto &mine = rows[r], &theirs = other.rows[r];
        const int last = r == place.row ? place.column : static_cast<int>(mine.size()) - 1;
        for (int c = 0; c <= last; ++c) {
            if (c >= static_cast<int>(mine.size()) || c >= static_cast<int>(theirs.size())) return false;
            const QString &a = mine[c].text, &b = theirs[c].text;
            if (r == place.row && c == place.column) {
                // The sizes are checked first because left() returns the whole string when it is
                // shorter than asked, so two short equal texts would pass.
                if (a.size() < place.index || b.size() < place.index || a.left(place.index) != b.left(place.index))
                    return false;
            } else if (a != b) {
                return false;
            }
        }
    }
    return true;
}

QTextCharFormat tableFormat(std::shared_ptr<const Table> table) {
    // Each table's own serial: formats are hashed by their properties, and the table's pointer
    // is not hashed by value.
    static std::atomic<int> serial = 0;
    QTextCharFormat f;
    f.setObjectType(tableObjectType);
    f.setProperty(tableSerialProperty, ++serial);
    // The format holds a handle rather than the table, so that removeText can let go of the table
    // through whatever copy of the format it reads.
    f.setProperty(tableProperty, QVariant::fromValue(std::make_shared<TableHandle>(TableHandle{std::move(table)})));
    return f;
}

// Null for any other format, and also for a table's format whose handle has been emptied, so
// callers must check.
std::shared_ptr<const Table> tableOf(const QTextFormat& format) {
    if (format.objectType() != tableObjectType) return nullptr;
    const auto handle = format.property(tableProperty).value<Handle>();
    return handle ? handle->table : nullptr;
}

// A document keeps its formats after the text that used them is gone, and a table with its laid
// out cells would stay alive with them. The handles are therefore emptied, which has to happen
// before the removal while the fragments can still be found. With undo enabled they are kept,
// since the text may come back and need its table.
void removeText(QTextCursor& cursor) {
    QTextDocument& document = *cursor.document();
    const int from = cursor.selectionStart(), to = cursor.selectionEnd();
    if (!document.isUndoRedoEnabled()) {
        for (QTextBlock block = document.findBlock(from); block.isValid() && block.position() < to;
             block = block.next())
            for (auto it = block.begin(); !it.atEnd(); ++it) {
                const QTextFragment piece = it.fragment();
                if (piece.position() + piece.length() <= from || piece.position() >= to) continue;
                const QTextCharFormat format = piece.charFormat();
                if (format.objectType() != tableObjectType) continue;
                if (const auto handle = format.property(tableProperty).value<Handle>()) handle->table.reset();
            }
    }
    cursor.removeSelectedText();
}

// `y` counts from the table's top. With tops 0, 20, 50 a y of 35 is row 1 and a share of 0.5. The
// division has a positive height under it, as the row found ends strictly below `y`.
std::optional<std::pair<int, double>> rowAt(const Table& table, double y) {
    const auto& tops = table.laid.rowTops;
    if (tops.size() < 2 || y < 0 || y >= tops.back()) return std::nullopt;
    const auto row = std::upper_bound(tops.begin(), tops.end(), y) - tops.begin() - 1;
    return std::pair(static_cast<int>(row), (y - tops[row]) / (tops[row + 1] - tops[row]));
}

// The reverse of rowAt, also after another layout: row 1 with a share of 0.5 is 35 with tops 0,
// 20, 50 and 70 with tops 0, 40, 100. No value if the table no longer has that row.
std::optional<double> rowOffset(const Table& table, int row, double share) {
    const auto& tops = table.laid.rowTops;
    if (row < 0 || static_cast<std::size_t>(row) + 1 >= tops.size()) return std::nullopt;
    return tops[row] + std::clamp(share, 0.0, 1.0) * (tops[row + 1] - tops[row]);
}

// Looks at exactly this position, without trying the one before as tableNear does.
std::shared_ptr<const Table> tableAt(const QTextDocument& document, int position) {
    const QTextBlock block = document.findBlock(position);
    for (auto it = block.begin(); !it.atEnd(); ++it)
        if (it.fragment().contains(position)) return tableOf(it.fragment().charFormat());
    return nullptr;
}

// The empty selection matches no table, so each one is written in full.
QString plainText(const QTextDocument& document, int from, int to) { return writtenOut(document, from, to, {}); }

// The document's layout remembers the handler, so repeated calls for one document reach the same
// object and with it the same selection.
TableObjects& TableObjects::of(QTextDocument& document) {
    auto* layout = document.documentLayout();
    if (auto* known = dynamic_cast<TableObjects*>(layout->handlerForObject(tableObjectType)))
        return *known;
    auto* made = new TableObjects(layout);
    layout->registerHandler(tableObjectType, made);
    return *made;
}

QSizeF TableObjects::intrinsicSize(QTextDocument* doc, int position, const QTextFormat& format) {
    const auto table = tableOf(format);
    if (!table) return {};
    // In a quote or a list item the table's line is indented: it fills what is left.
    double width = columnWidth(*doc);
    // Kept at 1 or more, because zero or less would be read as no width at all and size the table
    // by its content.
    if (width > 0) width = std::max(width - doc->findBlock(position).blockFormat().leftMargin(), 1.0);
    const auto& laid = laidOut(*table, width, doc->defaultFont());
    return {laid.width, laid.rowTops.back()};
}

void TableObjects::drawObject(QPainter* painter, const QRectF& rect, QTextDocument* doc, int,
                              const QTextFormat& format) {
    const auto table = tableOf(format);
    if (!table) return;
    const auto& laid = laidOut(*table, rect.width(), doc->defaultFont());
    // Hit tests combine this rectangle with the cells just laid out for its width, so the two must
    // be set together.
    table->drawn = rect;
    // Only the rows that meet the clip, with some slack above and below, are drawn: a tall
    // table is drawn again with each step of a scroll. Row r spans rowTops[r] to rowTops[r + 1].
    std::size_t first = 0, last = laid.cells.size();
    if (painter->hasClipping()) {
        const QRectF clip = painter->clipBoundingRect();
        const auto& tops = laid.rowTops;
        // With tops 0, 20, 50, 90 and a clip from 35 to 60, slack included, the first top at or
        // past 35 is 50, so drawing starts with row 1; the first top past 60 is 90, so it stops
        // after row 2.
        const auto ending = std::lower_bound(tops.begin(), tops.end(), clip.top() - drawSlack - rect.top());
        first = ending == tops.begin() ? 0 : static_cast<std::size_t>(ending - tops.begin() - 1);
        const auto after = std::upper_bound(tops.begin(), tops.end(), clip.bottom() + drawSlack - rect.top());
        last = std::min(static_cast<std::size_t>(after - tops.begin()), last);
    }
    painter->save();
    // The rules need a pen of their own, and text without a colour in its format is drawn with the
    // painter's pen, so this one is put back before each row's cells.
    const QPen text = painter->pen();
    for (std::size_t r = first; r < last; ++r) {
        const double top = rect.top() + laid.rowTops[r], bottom = rect.top() + laid.rowTops[r + 1];
        if (r == 0)
            painter->fillRect(QRectF(rect.left(), top, rect.width(), bottom - top),
                              table->headerFill);
        painter->setPen(QPen(table->rule, tableRule));
        // Half a rule above the row's end, so the whole stroke lies within the row.
        painter->drawLine(QPointF(rect.left(), bottom - tableRule / 2),
                          QPointF(rect.right(), bottom - tableRule / 2));
        painter->setPen(text);
        for (std::size_t c = 0; c < laid.cells[r].size(); ++c) {
            QList<QTextLayout::FormatRange> selected;
            // Compared by pointer: a table with equal text that is another object shows no
            // selection.
            if (selection_.table == table)
                if (const auto range = table->selectedIn(selection_.anchor, selection_.focus, static_cast<int>(r),
                                                         static_cast<int>(c));
                    range && range->second > range->first)
                    selected.push_back({range->first, range->second - range->first, look_});
            laid.cells[r][c]->draw(painter, rect.topLeft() + cellOrigin(*table, rect.width(), r, c), selected);
        }
    }
    painter->restore();
}

// `position` merely picks the table; the cell comes from the point. A link that wraps is checked
// line by line, each with the part of the run on that line, and a point between two lines is on no
// link.
QString TableObjects::linkAt(const QTextDocument& document, QPointF point, int position) {
    const auto table = tableNear(document, position).first;
    const auto hit = table ? cellAt(*table, point) : std::nullopt;
    if (!hit) return {};
    const QTextLayout& layout = *table->laid.cells[hit->row][hit->column];
    const QPointF in = hit->in;
    for (const auto& run : table->rows[hit->row][hit->column].formats) {
        if (!run.format.isAnchor()) continue;
        for (int i = 0; i < layout.lineCount(); ++i) {
            const QTextLine line = layout.lineAt(i);
            if (in.y() < line.y() || in.y() >= line.y() + line.height()) continue;
            const int from = std::max(run.start, line.textStart());
            const int to = std::min(run.start + run.length, line.textStart() + line.textLength());
            if (from >= to) continue;
            const double left = line.cursorToX(from), right = line.cursorToX(to);
            if (in.x() >= std::min(left, right) && in.x() < std::max(left, right))
                return run.format.anchorHref();
        }
    }
    return {};
}

// The position returned is that of the table's character, which can be one before the position
// given.
std::pair<std::shared_ptr<const Table>, int> TableObjects::tableAt(const QTextDocument& document, QPointF point,
                                                                   int position) {
    auto near = tableNear(document, position);
    if (!near.first || !cellAt(*near.first, point)) return {nullptr, -1};
    return near;
}

void TableObjects::select(Selection selection) {
    // Compared before the move below takes the argument's table. The signal follows the
    // assignment, so whoever receives it reads the new selection.
    const bool same = selection.table == selection_.table && selection.anchor == selection_.anchor &&
                      selection.focus == selection_.focus;
    selection_ = std::move(selection);
    if (!same) emit selectionChanged();
}

// Empty too when the selected table no longer stands in this document, even though the selection
// still keeps it alive.
QString TableObjects::selectedText(const QTextDocument& document) const {
    if (!selection_.table || selection_.anchor == selection_.focus || !selectedPosition(document)) return {};
    return selection_.table->text(selection_.anchor, selection_.focus);
}

// The search starts with the whole block that holds `from`, so the position found can lie before
// `from` within that block.
std::optional<int> TableObjects::selectedPosition(const QTextDocument& document, int from) const {
    if (!selection_.table) return std::nullopt;
    // A table of a row rendered again is another table: the one selected may be gone.
    for (QTextBlock block = document.findBlock(from); block.isValid(); block = block.next())
        for (auto it = block.begin(); !it.atEnd(); ++it)
            if (tableOf(it.fragment().charFormat()) == selection_.table) return it.fragment().position();
    return std::nullopt;
}

// Moves the selection to a table rendered anew, if its text up to the later end of the selection
// is unchanged; the two places then mean the same characters there. Otherwise the selection is
// left as it was. No signal is sent, as the selected text stays the same.
bool TableObjects::carrySelection(const std::shared_ptr<const Table>& table) {
    if (!selection_.table || !table) return false;
    if (table == selection_.table) return true;
    if (!selection_.table->readsAsUpTo(*table, std::max(selection_.anchor, selection_.focus))) return false;
    selection_.table = table;
    return true;
}

// Unlike the free plainText, this writes the selected table as its selected part only.
QString TableObjects::text(const QTextDocument& document, int from, int to) const {
    return writtenOut(document, from, to, selection_);
}

}  // namespace quorlex::conversation::historyMarkdown
