// The board archive's grid: the sections' tiles under their headers, as many columns as the
// width allows (tiles at least 230 px), drawn by hand so that ten thousand records repaint in a
// frame. It keeps the reader's place and selection when the same list is shown again, and
// reports three intentions: open a record, close the open one, fold a day open or shut.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <vector>

#include <QAbstractScrollArea>
#include <QPixmap>
#include <QPointer>
#include <QRect>
#include <QStaticText>
#include <QTimer>

#include "board/BoardGridModel.hpp"
#include "board/RecentlyUsed.hpp"

namespace quorlex::board {

class BoardDailyMeasurements;

class BoardGridView : public QAbstractScrollArea {
    Q_OBJECT
  public:
    static constexpr int headerHeight = 28;

    explicit BoardGridView(QWidget* parent = nullptr);

    // `scope` names what the list is (title, search, project, states in force): a new scope
    // deselects and scrolls to the top; the same scope keeps the selection and the first
    // visible tile.
    void showSections(std::vector<BoardGridSection> sections, std::vector<std::string> scope,
                std::optional<std::string> inspectedID);
    const std::vector<BoardGridSection>& sections() const { return sections_; }
    // The same tiles with texts that follow the clock read again: `retime` updates one tile and
    // says whether it changed. Nothing is laid out again; changed tiles are drawn anew.
    void retimeItems(const std::function<bool(BoardGridItem&)>& retime);
    // The open record changed while the sections did not.
    void showInspected(std::optional<std::string> inspectedID);

    std::optional<std::string> selectedItemID() const;
    const BoardGridItem* item(int section, int index) const;
    void selectFirstVisibleItem();
    void openSelection();
    void selectAndOpen(const std::string& id);
    // The rectangle of a tile in content coordinates, for tests and scrolling.
    std::optional<QRect> tileRect(const std::string& id) const;
    // Columns of the current layout.
    int columns() const { return columns_.columns; }
    // How much narrower the grid becomes while a record is open beside it (0: it does not);
    // while idle, the tiles that would then show are laid out ahead.
    void setPaneWidth(int width);

    // What assistive technology reads: one element per header and tile, in reading order.
    struct AccessibleElement {
        bool tile = false;
        QString name, value, help;
        QRect rect;  // in viewport coordinates
    };
    int accessibleElementCount() const { return static_cast<int>(placed_.size()); }
    std::optional<AccessibleElement> accessibleElement(int index) const;
    // A press: opens a tile's record, folds or unfolds a header's day.
    void pressElement(int index);
    // The open measurements of a timeline day, if any; pressing the day's head again closes it.
    BoardDailyMeasurements* dayMeasurements() const;
    void toggleDayMeasurements(const std::string& dayID);

    // Everything a tile's texts need, worked out once per tile contents and size: laying out
    // text is what a repaint would otherwise spend most of its time on.
    struct TileText {
        struct Run {
            QPoint at;  // top left, relative to the tile
            QStaticText text;
        };
        struct Chip {
            QRect rect;  // relative to the tile
            bool filled = false;
            Run run;
            QString help;
        };
        BoardGridItem item;
        QSize size;
        std::optional<Run> mark;
        QRect markRect;
        bool frontier = false;
        std::optional<QRect> agent;  // the working account's provider mark
        std::vector<Chip> chips;
        Run context;
        std::vector<Run> title, brief;
    };

  signals:
    void openRequested(const QString& id);
    void closeRequested();
    void toggleDayRequested(const QString& dayID);

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    // Only single clicks open a tile.
    void mouseDoubleClickEvent(QMouseEvent*) override {}
    void leaveEvent(QEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    bool viewportEvent(QEvent* event) override;

  private:
    struct Placed {
        int section = -1, index = -1;  // index -1: the section's header
        QRect rect;
    };
    void measureTitles();
    // The headers and tiles at a viewport width, down to the first row past `until`.
    std::vector<Placed> place(int viewWidth, const GridColumns& columns, int until, int* height);
    void relayout();
    void layOutAhead();
    // The first tile in view and how far its top stands from the viewport's, if scrolled.
    std::optional<std::pair<std::string, int>> firstVisibleTile() const;
    void scrollIntoView(const QRect& rect);
    void updateScrollBar();
    int contentTop() const;
    std::optional<std::size_t> placedIndexOf(const std::string& id) const;
    std::optional<std::size_t> hitTest(QPoint viewPoint) const;
    void select(std::optional<std::size_t> placed, bool scrollTo);
    void moveSelection(int key);
    void paintHeader(QPainter& p, const Placed& placed) const;
    void paintTile(QPainter& p, const Placed& placed) const;
    // The tile's summary, or the help of the chip or mark under `point` (grid coordinates).
    QString tileToolTip(const Placed& placed, QPoint point) const;
    // `earlier`: the tile's layout at the same size before the item changed, whose title and
    // brief lines are kept while their texts stay the same (an age or a status moves far more
    // often than a title).
    TileText layoutTile(const BoardGridItem& item, QSize size, const TileText* earlier = nullptr) const;
    // Laid out title or brief lines, by font, text, box width and space: a text that fits on one
    // line is kept for any width it fits, so a narrower grid lays out only the texts that wrap.
    struct TextBlock {
        std::vector<TileText::Run> lines;
        int height = 0;
    };
    const TextBlock& textBlock(QChar font, const QString& s, int width, int space, QPoint at,
                               const std::function<TextBlock()>& make) const;
    bool fitsOnOneLine(QChar font, const QFont& f, const QString& s, int width) const;
    // The one-line advance of `s`, kept by font (a letter apart from fitsOnOneLine's) and text.
    int advanceOf(QChar font, const QFont& f, const QString& s) const;
    const TileText& tileText(const BoardGridItem& item, QSize size) const;
    // A rounded fill with an optional outline, drawn once per size and colours.
    void drawPlate(QPainter& p, const QRect& rect, qreal radius, qreal inset, const QColor& fill,
                   const QColor& line = Qt::transparent, qreal lineWidth = 0) const;

    std::vector<BoardGridSection> sections_;
    std::vector<std::string> scope_;
    bool hasScope_ = false;
    std::optional<std::string> inspectedID_;
    std::optional<std::string> selectedID_;
    std::optional<std::string> hoveredID_;
    std::vector<Placed> placed_;
    GridColumns columns_;
    struct TitleSize {
        int advance = -1;          // on one line
        int width = -1, height = 0;  // wrapped in a box that wide
    };
    struct TextHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
    };
    std::unordered_map<std::string, TitleSize, TextHash, std::equal_to<>> titleSizes_;
    // The one-line advance of each shown tile's title, by section and item: read once per list,
    // so a width change (a record opened or closed) lays out ten thousand tiles from numbers.
    std::vector<std::vector<int>> titleAdvances_;
    int contentHeight_ = 0;
    // Each shown tile's section and item by its id, made once a list has been scanned often.
    mutable std::optional<std::unordered_map<std::string_view, std::pair<int, int>>> tilesByID_;
    mutable int scansSinceIndexed_ = 0;
    // By tile id and size: opening a record narrows the tiles, closing it widens them again.
    mutable RecentlyUsed<std::string, TileText, TextHash> tileTexts_{8192};
    mutable RecentlyUsed<QString, TextBlock> textBlocks_{16384};
    mutable RecentlyUsed<QString, int> advances_{32768};
    // Size, radius, inset, fill, outline, outline width and pixel ratio (the reals in quarters
    // and hundredths).
    using PlateKey = std::tuple<int, int, int, int, QRgb, QRgb, int, int>;
    mutable std::map<PlateKey, QPixmap> plates_;
    // A timeline day's head as last drawn, by day, on a clear picture: drawn again only when the
    // day, its fold, its size, the colours or the pixel ratio changed.
    struct DayHeadPicture {
        BoardDay day;
        bool collapsed = false;
        QSize size;
        QRgb label = 0;
        qreal ratio = 1;
        QPixmap picture;
    };
    mutable std::unordered_map<std::string, DayHeadPicture> dayHeads_;
    QPointer<BoardDailyMeasurements> measurements_;
    bool narrowHeaders_ = false;  // the day heads of the last layout were two rows high
    int paneWidth_ = 0;
    QTimer ahead_;
};

}  // namespace quorlex::board
