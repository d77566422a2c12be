// A markdown table in the history text: one object character, whose handler lays out and draws
// its cells. A table of Qt's own is a frame of frames, and the document walks all of its
// fragments after every edit that adds one and lays each cell out twice: a streaming reply
// settles a few tables with each piece, and paid that over the whole reply every time.
#pragma once

#include <QColor>
#include <QFont>
#include <QObject>
#include <QRectF>
#include <QTextLayout>
#include <QTextObjectInterface>

#include <compare>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class QTextCursor;
class QTextDocument;

namespace quorlex::conversation::historyMarkdown {

// A place between two characters of a cell; places order as the table reads, row by row.
struct CellPlace {
    int row = 0;
    int column = 0;
    int index = 0;
    auto operator<=>(const CellPlace&) const = default;
};

struct TableCell {
    QString text;
    QList<QTextLayout::FormatRange> formats;  // the styled runs of the text
    Qt::Alignment alignment = Qt::AlignLeft;
};

// The rows of one table, the first its header; every row has `columns` cells. Set once when the
// table is put in, then shared by the formats that name it.
struct Table {
    int columns = 0;
    std::vector<std::vector<TableCell>> rows;
    QColor rule;        // under each row
    QColor headerFill;  // behind the first row
    // Cells parted by tabs, rows by newlines.
    QString plainText() const;
    // The text between two places, either first: the cells between them whole, the first and
    // last from and to their places, parted as the plain text is.
    QString text(CellPlace a, CellPlace b) const;
    // The characters of a cell between two places, either first; none for a cell outside them.
    std::optional<std::pair<int, int>> selectedIn(CellPlace a, CellPlace b, int row, int column) const;
    // The place under a point of the document where the table was last drawn, by the lines its
    // cell is laid out in; none off the table.
    std::optional<CellPlace> placeAt(QPointF documentPoint) const;
    // The box of the character after a place, in the document where the table was last drawn;
    // none before it is drawn.
    std::optional<QRectF> characterRect(CellPlace place) const;
    // The word about a place, or the one character there when it is in none.
    std::pair<CellPlace, CellPlace> wordAt(CellPlace place) const;
    // The place after the last cell's last character.
    CellPlace end() const;
    // Where a place falls in plainText(), and back: an offset on the tab or newline after a
    // cell is that cell's end.
    int offsetOf(CellPlace place) const;
    CellPlace placeOf(int offset) const;
    // Whether `other` has the same columns and reads the same from its first place up to `place`.
    bool readsAsUpTo(const Table& other, CellPlace place) const;

    // The cells laid out for the width last drawn or measured at, and where the table was last
    // drawn (document coordinates): the handler's, for the one document that holds the table.
    struct Laid {
        double width = -1;
        double asked = -1;  // the width given, unset (-1) when none was: then `width` is measured
        QFont font;
        std::vector<double> rowTops;  // one more than the rows: the last is the height
        std::vector<std::vector<std::unique_ptr<QTextLayout>>> cells;
    };
    mutable Laid laid;
    mutable QRectF drawn;
};

inline constexpr int tableObjectType = QTextFormat::UserObject + 29;
inline constexpr double tableCellPadding = 5;
inline constexpr double tableRule = 0.5;
// Between the wrapped lines of a cell, as between those of a paragraph.
inline constexpr double tableCellLineSpacing = 2;

// The format of the character that stands for `table`. A document keeps every format it was
// given for as long as it lives, so the format holds the table through a handle that
// removeText() lets go.
QTextCharFormat tableFormat(std::shared_ptr<const Table> table);
// The table a character's format stands for; none for any other, or once it was let go.
std::shared_ptr<const Table> tableOf(const QTextFormat& format);
// Removes the cursor's selection and, in a document that keeps no undo steps (so nothing
// removed comes back), lets go of the tables in it.
void removeText(QTextCursor& cursor);
// Where a point `y` down a table falls in its current layout: the row and how far down it, as a
// share of the row's height; none outside its rows.
std::optional<std::pair<int, double>> rowAt(const Table& table, double y);
// How far down the table that place lies in its current layout; none for a row it lacks.
std::optional<double> rowOffset(const Table& table, int row, double share);
// The table the character at `position` stands for; none for any other.
std::shared_ptr<const Table> tableAt(const QTextDocument& document, int position);
// The document's text between two positions as it reads, each table written out as its text.
QString plainText(const QTextDocument& document, int from, int to);

// Lays out and draws the tables of the documents it is registered with.
class TableObjects : public QObject, public QTextObjectInterface {
    Q_OBJECT
    Q_INTERFACES(QTextObjectInterface)
  public:
    // The handler of the document's layout, registered there the first time.
    static TableObjects& of(QTextDocument& document);

    QSizeF intrinsicSize(QTextDocument* doc, int position, const QTextFormat& format) override;
    void drawObject(QPainter* painter, const QRectF& rect, QTextDocument* doc, int position,
                    const QTextFormat& format) override;

    // The link under a point of the document (a hit test there gave `position`); empty where
    // no table's link is.
    static QString linkAt(const QTextDocument& document, QPointF documentPoint, int position);
    // The table drawn under a point of the document (a hit test there gave `position`), and
    // the position of its character.
    static std::pair<std::shared_ptr<const Table>, int> tableAt(const QTextDocument& document,
                                                                QPointF documentPoint, int position);

    // A selection within one table's cells, drawn in `look`. The text's own selection takes a
    // table whole; one that stops at a table's character goes on into it as this selection,
    // from the table's first place or to its end.
    struct Selection {
        std::shared_ptr<const Table> table;
        CellPlace anchor, focus;
    };
    void select(Selection selection);
    const Selection& selection() const { return selection_; }
    void setSelectionLook(const QTextCharFormat& look) { look_ = look; }
    // The selected text; empty when nothing is selected or the table has left the document.
    QString selectedText(const QTextDocument& document) const;
    // The position of the selected table's character, looked for from `from` on; none when
    // nothing is selected or the table has left the document.
    std::optional<int> selectedPosition(const QTextDocument& document, int from = 0) const;
    // The selection goes on in `table`, put in for the selected one, when it reads the same up
    // to the selection's end; whether it did.
    bool carrySelection(const std::shared_ptr<const Table>& table);
    // The document's text between two positions as plainText() writes it, the selected table
    // written as its selected part.
    QString text(const QTextDocument& document, int from, int to) const;

  signals:
    // The cells' selection was made, changed or cleared.
    void selectionChanged();

  private:
    using QObject::QObject;
    Selection selection_;
    QTextCharFormat look_;
};

}  // namespace quorlex::conversation::historyMarkdown
