/*
 * Shows the board's sections as a scrolling grid of tiles under headers and turns mouse, keyboard,
 * tooltip and accessibility requests into selection changes and signals. A list given to
 * showSections has its titles measured, then is placed as one flat list of rectangles, placed_,
 * which painting, hit testing, arrow keys and accessibility share. The rectangles are in content
 * coordinates, and the scroll bar's value is the distance to the viewport. Entries of placed_ name
 * sections and tiles by index, so sections_, titleAdvances_ and placed_ have to be renewed
 * together and in that order. Folding a day and opening or closing a record are only signalled
 * from here.
 */
#include "board/BoardGridView.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include <QFontMetrics>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QStaticText>
#include <QHelpEvent>
#include <QToolTip>

#include "accounts/AccountProviderGlyph.hpp"
#include "accounts/ProfileCapacityBar.hpp"
#include "board/BoardDailyMeasurements.hpp"
#include "board/BoardDayMarks.hpp"
#include "board/BoardGridAccessible.hpp"
#include "board/BoardGridFonts.hpp"
#include "board/BoardScheduleCard.hpp"
#include "board/BoardViewStyle.hpp"
#include "ui/Theme.hpp"

namespace quorlex::board {

using namespace grid;

BoardGridView::BoardGridView(QWidget* parent) : QAbstractScrollArea(parent) {
    setFocusPolicy(Qt::StrongFocus);
    setFrameShape(QFrame::NoFrame);
    // Without tracking, move events arrive only while a button is held, and the hover highlight
    // would not follow the pointer.
    viewport()->setMouseTracking(true);
    viewport()->setAutoFillBackground(false);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setAccessibleName(QStringLiteral("Board records"));
    verticalScrollBar()->setSingleStep(20);
    installGridAccessibility();
    // Each start() while the timer runs begins the wait anew, so a burst of scroll steps leads to
    // one run of layOutAhead.
    ahead_.setSingleShot(true);
    // Once the list or the scrolling has settled.
    ahead_.setInterval(100);
    connect(&ahead_, &QTimer::timeout, this, &BoardGridView::layOutAhead);
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this] {
        if (paneWidth_ > 0) ahead_.start();
    });
}

// The index counts through placed_, headers and tiles alike, so it means the same element only
// until the next layout. The rectangle is relative to the viewport and goes stale with the next
// scroll.
std::optional<BoardGridView::AccessibleElement> BoardGridView::accessibleElement(int index) const {
    if (index < 0 || index >= static_cast<int>(placed_.size())) return std::nullopt;
    const Placed& p = placed_[static_cast<std::size_t>(index)];
    const auto& section = sections_[static_cast<std::size_t>(p.section)];
    AccessibleElement e;
    e.rect = p.rect.translated(0, -contentTop());
    // An index of -1 marks a section's header; tiles count from 0 within their section.
    if (p.index < 0) {
        e.name = dayHeaderAccessibleText(section);
        if (section.day) e.help = QStringLiteral("Show or hide the tasks that closed this day");
        return e;
    }
    const auto& item = section.visibleItems()[static_cast<std::size_t>(p.index)];
    e.tile = true;
    e.name = text(item.title);
    if (item.schedule) {
        e.help = text(item.schedule->detail);
        e.value = text(item.schedule->summary());
        return e;
    }
    e.help = text(item.summary());
    // Empty parts are left out rather than leaving stray commas: a tile with a status, no device
    // and the class "Frontier" reads as the status, a comma and "Frontier".
    QStringList value;
    const std::string runtime = item.runtimeText();
    for (const std::string& part :
         {item.status, item.deviceShortName.value_or(""), item.modelClass.value_or(""),
          item.identity ? identityLabel(*item.identity) : std::string(), item.ageHelp.value_or(""),
          runtime.empty() ? std::string() : runtimeHelp(item.measurements)})
        if (!part.empty()) value << text(part);
    e.value = value.join(QStringLiteral(", "));
    return e;
}

// Takes the same index as accessibleElement. A press has no position within a header, so on a day
// it asks for folding, where a mouse click outside the toggle opens the measurements instead.
void BoardGridView::pressElement(int index) {
    if (index < 0 || index >= static_cast<int>(placed_.size())) return;
    const Placed& p = placed_[static_cast<std::size_t>(index)];
    const auto& section = sections_[static_cast<std::size_t>(p.section)];
    if (p.index >= 0) return selectAndOpen(section.visibleItems()[static_cast<std::size_t>(p.index)].id);
    if (section.day) {
        if (section.day->count > 0) emit toggleDayRequested(text(section.day->id));
    } else if (section.completedDayCount > 0) {
        // The summary row belongs to no single day, so the signal carries no day id.
        emit toggleDayRequested(QString());
    }
}

// Equal sections in the same scope leave placement, selection and scroll position untouched.
// Otherwise the old place and selection are read first, the list is replaced and laid out, and
// only then are they looked up again.
void BoardGridView::showSections(std::vector<BoardGridSection> sections, std::vector<std::string> scope,
                           std::optional<std::string> inspectedID) {
    const bool sameScope = hasScope_ && scope == scope_;
    const bool sameSections = sections == sections_;
    if (!sameScope || !sameSections) {
        // The first visible tile and its offset, to be found again after the reload.
        const auto anchor = sameScope ? firstVisibleTile() : std::nullopt;
        // A selection is carried over only within the same scope, and further down only if its
        // tile is still placed; a record that left the list or is now folded away loses it.
        const std::optional<std::string> remembered = sameScope ? selectedID_ : std::nullopt;
        sections_ = std::move(sections);
        // The index holds section and item positions of the list just replaced, so it has to go
        // before the next lookup. The scan count starts over with it.
        tilesByID_.reset();
        scansSinceIndexed_ = 0;
        scope_ = std::move(scope);
        if (measurements_ && !std::any_of(sections_.begin(), sections_.end(), [&](const BoardGridSection& s) {
                return s.dayID == measurements_->day().id;
            }))
            measurements_->close();
        hasScope_ = true;
        // Another tile may now lie under the pointer; the next mouse move finds out which.
        hoveredID_.reset();
        // Has to come before relayout(), which reads the advances by section and item index.
        measureTitles();
        relayout();
        selectedID_ = remembered && placedIndexOf(*remembered) ? remembered : std::nullopt;
        // The anchor's offset is its top minus the scroll value. A tile at 500 seen from 520 has
        // -20; if it lands at 740 after the reload, the view scrolls to 760 and the tile stands
        // where it stood.
        if (anchor)
            if (const auto at = placedIndexOf(anchor->first))
                verticalScrollBar()->setValue(std::max(0, placed_[*at].rect.top() - anchor->second));
        if (!sameScope) verticalScrollBar()->setValue(0);
    }
    // Does nothing when the id is unchanged, so a reload with a record open does not scroll away
    // from the place just restored.
    showInspected(std::move(inspectedID));
    viewport()->update();
}

// Changes texts in place without a new layout. The changed tiles get new text blocks at the next
// paint, because tileText compares the kept item with the current one.
void BoardGridView::retimeItems(const std::function<bool(BoardGridItem&)>& retime) {
    bool changed = false;
    // retime() stands before the "or" on purpose: the other way round, the first change would
    // short-circuit the call for the items after it.
    for (auto& section : sections_)
        for (auto& item : section.items) changed = retime(item) || changed;
    if (changed) viewport()->update();
}

// Makes the open record's tile the selected one and scrolls to it. A record without a placed tile
// is still remembered but leaves the selection alone, as does closing a record.
void BoardGridView::showInspected(std::optional<std::string> inspectedID) {
    if (inspectedID == inspectedID_) return;
    inspectedID_ = std::move(inspectedID);
    if (inspectedID_)
        if (const auto at = placedIndexOf(*inspectedID_)) select(at, true);
    viewport()->update();
}

// Fills titleAdvances_ so that [s][i] belongs to visible item i of section s. The advances come
// from titleSizes_, which is kept across reloads and keyed by the title's text, so a reload
// measures only titles it has not met.
void BoardGridView::measureTitles() {
    // The cache is emptied as a whole once it passes 100,000 titles; what is still shown is
    // measured again below.
    if (titleSizes_.size() > 100'000) titleSizes_.clear();
    titleAdvances_.clear();
    titleAdvances_.reserve(sections_.size());
    for (const auto& section : sections_) {
        auto& advances = titleAdvances_.emplace_back();
        advances.reserve(section.visibleItems().size());
        for (const auto& item : section.visibleItems()) {
            // The first 300 bytes are what a tile's height is measured from.
            const std::string_view title = std::string_view(item.title).substr(0, 300);
            auto found = titleSizes_.find(title);
            if (found == titleSizes_.end()) found = titleSizes_.emplace(std::string(title), TitleSize{}).first;
            // A negative advance marks a title that has not been measured yet.
            if (found->second.advance < 0) found->second.advance = titleAdvance(title);
            advances.push_back(found->second.advance);
        }
    }
}

// Gives the id and offset by which a new layout finds the reader's place again. The id is a copy,
// since the sections may be replaced before it is used. The offset is negative when the tile's
// upper part is scrolled away.
std::optional<std::pair<std::string, int>> BoardGridView::firstVisibleTile() const {
    const int top = verticalScrollBar()->value();
    // At the very top there is no place to keep: the view stays there, and records added in front
    // come into sight.
    if (top <= 1) return std::nullopt;
    for (const auto& p : placed_)
        if (p.index >= 0 && p.rect.bottom() >= top)
            return std::pair{sections_[p.section].visibleItems()[p.index].id, p.rect.top() - top};
    return std::nullopt;
}

// Lays the sections out from top to bottom for a given width without touching placed_ or columns_,
// so it can also try a width that is not shown. It stops once y passes `until`, and then `height`
// covers only what was placed. An empty list gives no rectangles and height 0.
std::vector<BoardGridView::Placed> BoardGridView::place(int viewWidth, const GridColumns& columns, int until,
                                                          int* height) {
    std::vector<Placed> placed;
    // Room for one header per section and every visible tile, the most a full layout can need; a
    // partial one would waste it.
    if (until == std::numeric_limits<int>::max()) {
        std::size_t count = sections_.size();
        for (const auto& section : sections_) count += section.visibleItems().size();
        placed.reserve(count);
    }
    const int width = columns.tileWidth;
    int y = 0;
    // Only a title wider than the box is wrapped and measured, once per box width, so a
    // narrower grid (a record opened) measures few titles.
    int advance = 0;
    // tileHeight passes only a title and a width, so the title's advance reaches this callback
    // through the captured variable, which must be set before each call.
    const TitleMeasure cached = [this, &advance](std::string_view title, int w) {
        if (advance <= w) return oneLineHeight();
        auto found = titleSizes_.find(title);
        if (found == titleSizes_.end()) found = titleSizes_.emplace(std::string(title), TitleSize{advance}).first;
        auto& size = found->second;
        // An entry holds the height for one width, the last one asked for. Another width measures
        // again and replaces it.
        if (size.width != w) {
            size.height = measureTitle(title, w);
            size.width = w;
        }
        return size.height;
    };
    for (std::size_t s = 0; s < sections_.size() && y <= until; ++s) {
        const auto& section = sections_[s];
        // A section with neither a name nor finished days to sum up gets no header row, and its
        // tiles start right at y.
        if (!section.name.empty() || section.completedDayCount > 0) {
            const int height = section.day                     ? dayHeaderHeight(*section.day, viewWidth)
                               : section.completedDayCount > 0 ? headingRowHeight(viewWidth)
                                                               : headerHeight;
            placed.push_back({static_cast<int>(s), -1, QRect(0, y, viewWidth, height)});
            y += height;
        }
        const auto& items = section.visibleItems();
        // With 3 columns and 7 items the rows start at items 0, 3 and 6, and the last row holds
        // one tile.
        for (std::size_t row = 0; row * columns.columns < items.size() && y <= until; ++row) {
            // The tallest tile sets the height for its whole row, so the tiles of a row share top
            // and bottom. moveSelection relies on equal tops to tell what is in the same row.
            int rowHeight = 0;
            const std::size_t first = row * columns.columns;
            const std::size_t end = std::min(items.size(), first + columns.columns);
            for (std::size_t i = first; i < end; ++i) {
                advance = titleAdvances_[s][i];
                rowHeight = std::max(rowHeight, tileHeight(section, items[i], width, cached));
            }
            for (std::size_t i = first; i < end; ++i) {
                // With tiles 230 wide and a spacing of 3, the columns start at 0, 233 and 466.
                const int x = static_cast<int>(i - first) * (width + gridSpacing);
                placed.push_back({static_cast<int>(s), static_cast<int>(i), QRect(x, y, width, rowHeight)});
            }
            y += rowHeight + gridSpacing;
        }
        // A further gap closes each section, folded ones included, and so counts in the content
        // height too.
        y += gridSpacing;
    }
    if (height) *height = y;
    return placed;
}

// Renews placed_ for the current viewport and records the columns and header form that resizeEvent
// compares with. The scroll range is updated here as well, because a scroll value set afterwards
// is clamped to it.
void BoardGridView::relayout() {
    // No columns fit a width of 0 or less, as before the first show; the earlier ones then stay in
    // use.
    columns_ = fitColumns(viewport()->width()).value_or(columns_);
    narrowHeaders_ = viewport()->width() < narrowHeaderWidth;
    placed_ = place(viewport()->width(), columns_, std::numeric_limits<int>::max(), &contentHeight_);
    updateScrollBar();
    if (paneWidth_ > 0) ahead_.start();
}

// The width a record's pane will take from the grid; 0 or less turns laying out ahead off.
void BoardGridView::setPaneWidth(int width) {
    if (width == paneWidth_) return;
    paneWidth_ = width;
    if (paneWidth_ > 0) ahead_.start();
}

// Changes nothing on screen: it only fills the text and title caches for the narrower tiles.
void BoardGridView::layOutAhead() {
    // Opening a record narrows the grid; the tiles that then come into view would otherwise be
    // laid out from scratch in the frame that shows the record.
    if (inspectedID_ || paneWidth_ <= 0 || !isVisible()) return;
    // A viewport 900 wide with a pane of 400 is laid out for 500.
    const int narrowed = viewport()->width() - paneWidth_;
    const auto columns = fitColumns(narrowed);
    // With the same columns and tile width the tiles keep their size, and the texts laid out for
    // them serve on.
    if (!columns || *columns == columns_) return;
    // Where the narrower grid will stand: the first visible tile keeps its place.
    const auto anchor = firstVisibleTile();
    // An anchor may stand anywhere in the list, so the whole list is placed to find it. At the
    // top, one viewport height is enough.
    const auto placed = place(narrowed, *columns, anchor ? std::numeric_limits<int>::max() : viewport()->height(), nullptr);
    int top = 0;
    if (anchor)
        for (const Placed& p : placed)
            if (p.index >= 0 && sections_[p.section].visibleItems()[p.index].id == anchor->first) {
                // The same sum as in resizeEvent, so that the tiles prepared are those the
                // narrowed grid will show.
                top = std::max(0, p.rect.top() - anchor->second);
                break;
            }
    // Tiles with a schedule are passed over below, as paintTile draws them without tileText.
    const int bottom = top + viewport()->height();
    for (const Placed& p : placed)
        if (p.index >= 0 && p.rect.bottom() >= top && p.rect.top() <= bottom)
            if (const auto& item = sections_[p.section].visibleItems()[p.index]; !item.schedule)
                tileText(item, p.rect.size());
}

// Content of 1000 in a viewport of 600 scrolls from 0 to 400; content that fits leaves the range
// at 0.
void BoardGridView::updateScrollBar() {
    verticalScrollBar()->setPageStep(viewport()->height());
    verticalScrollBar()->setRange(0, std::max(0, contentHeight_ - viewport()->height()));
}

// Add this to a viewport y to get a content y, subtract it for the way back.
int BoardGridView::contentTop() const { return verticalScrollBar()->value(); }

// Finds the section and item of an id first, then searches placed_ for that pair. None when the id
// is unknown or its tile is not placed. The position holds only until the next layout.
std::optional<std::size_t> BoardGridView::placedIndexOf(const std::string& id) const {
    // Opening a record looks its tile up a few times: a scan of the ids costs far less than
    // indexing ten thousand of them, which is worth it only once a list is looked up often.
    std::optional<std::pair<int, int>> key;
    // The first 16 lookups in a list scan, and the 17th builds the index. The count moves only
    // while there is no index.
    if (!tilesByID_ && ++scansSinceIndexed_ > 16) {
        tilesByID_.emplace();
        for (std::size_t s = 0; s < sections_.size(); ++s) {
            const auto& items = sections_[s].visibleItems();
            // A repeated id keeps its first place, the one the scan would stop at.
            for (std::size_t i = 0; i < items.size(); ++i)
                tilesByID_->try_emplace(std::string_view(items[i].id), static_cast<int>(s), static_cast<int>(i));
        }
    }
    if (tilesByID_) {
        if (const auto found = tilesByID_->find(std::string_view(id)); found != tilesByID_->end()) key = found->second;
    } else {
        for (std::size_t s = 0; s < sections_.size() && !key; ++s) {
            const auto& items = sections_[s].visibleItems();
            for (std::size_t i = 0; i < items.size(); ++i)
                if (items[i].id == id) {
                    key = std::pair(static_cast<int>(s), static_cast<int>(i));
                    break;
                }
        }
    }
    if (!key) return std::nullopt;
    // Placed in reading order: by section, its header before its tiles.
    const auto at = std::lower_bound(placed_.begin(), placed_.end(), *key, [](const Placed& p, const auto& key) {
        return std::pair(p.section, p.index) < key;
    });
    // lower_bound gives the first entry not before the pair, which may be a different one.
    if (at == placed_.end() || std::pair(at->section, at->index) != *key) return std::nullopt;
    return static_cast<std::size_t>(at - placed_.begin());
}

// Takes a viewport point and gives headers as well as tiles, so callers have to check the index
// for -1. Gaps between tiles hit nothing.
std::optional<std::size_t> BoardGridView::hitTest(QPoint viewPoint) const {
    const QPoint at = viewPoint + QPoint(0, contentTop());
    for (std::size_t i = 0; i < placed_.size(); ++i)
        if (placed_[i].rect.contains(at)) return i;
    return std::nullopt;
}

std::optional<std::string> BoardGridView::selectedItemID() const { return selectedID_; }

// Null for a section or index out of range. The pointer leads into sections_ and ends with the
// next list shown.
const BoardGridItem* BoardGridView::item(int section, int index) const {
    if (section < 0 || section >= static_cast<int>(sections_.size())) return nullptr;
    const auto& items = sections_[section].visibleItems();
    if (index < 0 || index >= static_cast<int>(items.size())) return nullptr;
    return &items[index];
}

// In content coordinates, unlike the rectangle of accessibleElement.
std::optional<QRect> BoardGridView::tileRect(const std::string& id) const {
    const auto at = placedIndexOf(id);
    if (!at) return std::nullopt;
    return placed_[*at].rect;
}

// The position must be that of a tile: a header's -1 would index outside the items. None clears
// the selection. Nothing is signalled, so selecting alone opens no record.
void BoardGridView::select(std::optional<std::size_t> placed, bool scrollTo) {
    if (!placed) {
        selectedID_.reset();
    } else {
        const auto& p = placed_[*placed];
        selectedID_ = sections_[p.section].visibleItems()[p.index].id;
        if (scrollTo) scrollIntoView(p.rect);
    }
    viewport()->update();
}

// Scrolls only as far as needed. QRect's bottom is its last row, hence the 1: a tile from 700 to
// 799 in a view 600 high scrolls to 200, which shows rows 200 to 799.
void BoardGridView::scrollIntoView(const QRect& rect) {
    const int top = contentTop(), height = viewport()->height();
    if (rect.top() < top) verticalScrollBar()->setValue(rect.top());
    else if (rect.bottom() > top + height) verticalScrollBar()->setValue(rect.bottom() - height + 1);
}

// Takes the first tile of the whole list, wherever the view stands, and scrolls to it. An existing
// selection is kept.
void BoardGridView::selectFirstVisibleItem() {
    if (selectedID_) return;
    for (std::size_t i = 0; i < placed_.size(); ++i)
        if (placed_[i].index >= 0) return select(i, true);
}

// When nothing is selected and no tile is placed, because the days are folded, it goes to the
// first folded day that names a record.
void BoardGridView::openSelection() {
    selectFirstVisibleItem();
    if (selectedID_) {
        emit openRequested(text(*selectedID_));
        return;
    }
    for (const auto& section : sections_)
        if (section.collapsed && section.firstItemID()) {
            // Unfolding the day shows new sections: read what this one names first.
            const QString day = text(section.dayID.value_or("")), first = text(*section.firstItemID());
            // The day is unfolded before the record is opened, so its tile can exist by then. The
            // loop must not go on afterwards, as the sections it walks may have been replaced.
            emit toggleDayRequested(day);
            emit openRequested(first);
            return;
        }
}

void BoardGridView::selectAndOpen(const std::string& id) {
    const auto at = placedIndexOf(id);
    if (!at) return;
    // Focus comes along so that the arrow keys go on from this tile.
    setFocus(Qt::OtherFocusReason);
    select(at, false);
    emit openRequested(text(id));
}

// Scores each tile in the key's direction and takes the lowest; -1 means out of question. Left and
// Right stay within the row and do not wrap. Up and Down count vertical distance four times: from
// left 233, a tile straight below at 83 scores 332, and its neighbour one column aside 332 + 233 =
// 565.
void BoardGridView::moveSelection(int key) {
    const auto current = selectedID_ ? placedIndexOf(*selectedID_) : std::nullopt;
    if (!current) return selectFirstVisibleItem();
    const QRect from = placed_[*current].rect;
    std::optional<std::size_t> best;
    int bestScore = 0;
    for (std::size_t i = 0; i < placed_.size(); ++i) {
        if (placed_[i].index < 0 || i == *current) continue;
        const QRect r = placed_[i].rect;
        int score = -1;
        if (key == Qt::Key_Left && r.top() == from.top() && r.left() < from.left()) score = from.left() - r.left();
        if (key == Qt::Key_Right && r.top() == from.top() && r.left() > from.left()) score = r.left() - from.left();
        if (key == Qt::Key_Up && r.top() < from.top())
            score = (from.top() - r.top()) * 4 + std::abs(r.left() - from.left());
        if (key == Qt::Key_Down && r.top() > from.top())
            score = (r.top() - from.top()) * 4 + std::abs(r.left() - from.left());
        // Only a strictly lower score replaces the best, so a tie goes to the earlier tile in
        // reading order.
        if (score >= 0 && (!best || score < bestScore)) {
            best = i;
            bestScore = score;
        }
    }
    if (best) select(best, true);
}

// Keys with Shift, Control, Alt or Meta go to the base class. The keypad modifier is not among
// them, so Enter and the arrows on the keypad work like the others.
void BoardGridView::keyPressEvent(QKeyEvent* event) {
    if (event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
        return QAbstractScrollArea::keyPressEvent(event);
    switch (event->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter: openSelection(); return;
        case Qt::Key_Escape:
            // Escape is used up only while a record is open; otherwise it passes on to the base
            // class.
            if (inspectedID_) {
                emit closeRequested();
                return;
            }
            break;
        case Qt::Key_Left:
        case Qt::Key_Right:
        case Qt::Key_Up:
        case Qt::Key_Down: moveSelection(event->key()); return;
        default: break;
    }
    QAbstractScrollArea::keyPressEvent(event);
}

void BoardGridView::mousePressEvent(QMouseEvent* event) {
    const auto at = hitTest(event->position().toPoint());
    if (!at) return QAbstractScrollArea::mousePressEvent(event);
    const auto& p = placed_[*at];
    if (p.index < 0) {
        const auto& section = sections_[p.section];
        if (section.day) {
            // The toggle folds the day; the rest of its head opens its measurements.
            const QPoint at = event->position().toPoint() + QPoint(0, contentTop());
            // The header's layout is computed from the same rectangle as the placed header, so the
            // point has to be in content coordinates too.
            if (!dayHeaderLayout(*section.day, p.rect).toggle.contains(at)) toggleDayMeasurements(section.day->id);
            else if (section.day->count > 0) emit toggleDayRequested(text(section.day->id));
            return;
        }
        if (section.dayID) emit toggleDayRequested(text(*section.dayID));
        else if (section.completedDayCount > 0) emit toggleDayRequested(QString());
        return;
    }
    selectAndOpen(sections_[p.section].visibleItems()[p.index].id);
}

void BoardGridView::mouseMoveEvent(QMouseEvent* event) {
    const auto at = hitTest(event->position().toPoint());
    std::optional<std::string> hovered;
    if (at && placed_[*at].index >= 0)
        hovered = sections_[placed_[*at].section].visibleItems()[placed_[*at].index].id;
    // Repaints only when the pointer enters another tile or leaves one, not at each move.
    if (hovered != hoveredID_) {
        hoveredID_ = hovered;
        viewport()->update();
    }
    QAbstractScrollArea::mouseMoveEvent(event);
}

void BoardGridView::leaveEvent(QEvent* event) {
    hoveredID_.reset();
    viewport()->update();
    QAbstractScrollArea::leaveEvent(event);
}

void BoardGridView::focusInEvent(QFocusEvent* event) {
    viewport()->update();
    QAbstractScrollArea::focusInEvent(event);
}

void BoardGridView::focusOutEvent(QFocusEvent* event) {
    viewport()->update();
    QAbstractScrollArea::focusOutEvent(event);
}

BoardDailyMeasurements* BoardGridView::dayMeasurements() const { return measurements_.data(); }

// At most one day's measurements are open: whatever is shown closes first, and a second click on
// the same day leaves it closed. A day without a placed header opens nothing.
void BoardGridView::toggleDayMeasurements(const std::string& dayID) {
    // Has to be read before close(), which ends the visibility it asks about.
    const bool shown = measurements_ && measurements_->isVisible() && measurements_->day().id == dayID;
    if (measurements_) measurements_->close();
    if (shown) return;
    for (const auto& p : placed_) {
        const auto& section = sections_[p.section];
        if (p.index >= 0 || !section.day || section.day->id != dayID) continue;
        measurements_ = new BoardDailyMeasurements(*section.day, this);
        // From content to viewport coordinates here, and to the screen in the next step.
        const QRect details = dayHeaderLayout(*section.day, p.rect).details.translated(0, -contentTop());
        measurements_->showBeside(QRect(viewport()->mapToGlobal(details.topLeft()), details.size()));
        return;
    }
}

bool BoardGridView::viewportEvent(QEvent* event) {
    if (event->type() != QEvent::ToolTip) return QAbstractScrollArea::viewportEvent(event);
    const auto* help = static_cast<QHelpEvent*>(event);
    const auto at = hitTest(help->pos());
    QString tip;
    const QPoint point = help->pos() + QPoint(0, contentTop());
    if (at && placed_[*at].index < 0) {
        const auto& section = sections_[placed_[*at].section];
        if (section.day)
            tip = dayMarksToolTip(*section.day, dayHeaderLayout(*section.day, placed_[*at].rect), point);
        else if (section.completedDayCount > 0)
            tip = headingRowToolTip(section, headingRowLayout(placed_[*at].rect), point);
    } else if (at) {
        tip = tileToolTip(placed_[*at], point);
    }
    // An empty text also takes down a tip left from the spot before.
    if (tip.isEmpty()) QToolTip::hideText();
    else QToolTip::showText(help->globalPos(), tip, viewport());
    return true;
}

void BoardGridView::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    const auto fitted = fitColumns(viewport()->width());
    const bool narrowed = narrowHeaders_ != (viewport()->width() < narrowHeaderWidth);
    // Only other columns, another tile width or crossing the narrow header limit need a new
    // layout; a change of height just alters the scroll range.
    if ((fitted && *fitted != columns_) || narrowed) {
        // A narrower or wider grid keeps the reader's place, and the open record's tile in view.
        const auto anchor = firstVisibleTile();
        relayout();
        if (anchor)
            if (const auto at = placedIndexOf(anchor->first))
                verticalScrollBar()->setValue(std::max(0, placed_[*at].rect.top() - anchor->second));
        // Comes after the anchor is restored, so the open record's tile wins if the two places
        // conflict.
        if (inspectedID_)
            if (const auto at = placedIndexOf(*inspectedID_)) scrollIntoView(placed_[*at].rect);
    } else {
        updateScrollBar();
    }
}

void BoardGridView::paintEvent(QPaintEvent*) {
    QPainter p(viewport());
    p.setRenderHint(QPainter::Antialiasing);
    const int top = contentTop();
    // From here on everything is drawn at its content coordinates.
    p.translate(0, -top);
    const QRect visible(0, top, viewport()->width(), viewport()->height());
    // Placed in reading order: start at the first rectangle that reaches the visible band.
    const auto first = std::lower_bound(placed_.begin(), placed_.end(), visible.top(),
                                        [](const Placed& a, int y) { return a.rect.bottom() < y - 200; });
    // The search starts up to 200 pixels early, and the intersects test drops what is still above
    // the band. Tops never decrease along placed_, so the first rectangle below the band ends the
    // loop.
    for (auto it = first; it != placed_.end() && it->rect.top() <= visible.bottom(); ++it) {
        if (!it->rect.intersects(visible)) continue;
        if (it->index < 0) paintHeader(p, *it);
        else paintTile(p, *it);
    }
}

// A day's head is drawn once into a pixmap kept by day id, and again when its figures, folding,
// size, label colour or the screen's pixel ratio differ. Other headers are drawn directly.
void BoardGridView::paintHeader(QPainter& p, const Placed& placed) const {
    const auto& section = sections_[placed.section];
    if (section.day) {
        // A day's head is many short texts and marks; a list of folded days shows dozens of them.
        const qreal ratio = p.device() ? p.device()->devicePixelRatioF() : 1.0;
        // Part of the check so that a head follows a change of the theme's text colour.
        const QRgb label = style::label(1.0).rgba();
        // Emptied before the reference below is taken, which clearing would leave dangling.
        if (dayHeads_.size() > 512) dayHeads_.clear();
        auto& kept = dayHeads_[section.day->id];
        if (kept.picture.isNull() || kept.size != placed.rect.size() || kept.collapsed != section.collapsed ||
            kept.label != label || kept.ratio != ratio || !(kept.day == *section.day)) {
            kept = {*section.day, section.collapsed, placed.rect.size(), label, ratio, {}};
            // Rounded up so that a fractional ratio cuts nothing off: 301 wide at 1.5 is 451.5 and
            // gets 452 device pixels.
            QPixmap picture(QSize(static_cast<int>(std::ceil(placed.rect.width() * ratio)),
                                  static_cast<int>(std::ceil(placed.rect.height() * ratio))));
            picture.setDevicePixelRatio(ratio);
            // Clear, as the grid's own backdrop shows through a head drawn in place.
            picture.fill(Qt::transparent);
            QPainter q(&picture);
            q.setRenderHints(p.renderHints());
            paintDayHeader(q, QRect(QPoint(0, 0), placed.rect.size()), section);
            // The painter has to let go of the pixmap before it is moved away.
            q.end();
            kept.picture = std::move(picture);
        }
        p.drawPixmap(placed.rect.topLeft(), kept.picture);
        return;
    }
    const QRect r = placed.rect.adjusted(4, 0, -4, 0);
    if (section.completedDayCount > 0) return paintHeadingRow(p, placed.rect, section);
    p.setFont(pixelFont(13, QFont::DemiBold));
    p.setPen(section.dayID ? style::label(1.0) : style::statusColor(section.name));
    p.drawText(r, Qt::AlignVCenter | Qt::AlignLeft, sectionCaption(section));
}

// Tries the chips first, then the model mark, then falls back to the tile's summary. It reads the
// same kept layout that paintTile draws, so the areas match what is seen; they are relative to the
// tile's corner.
QString BoardGridView::tileToolTip(const Placed& placed, QPoint point) const {
    const auto& item = sections_[placed.section].visibleItems()[static_cast<std::size_t>(placed.index)];
    if (item.schedule) return text(item.schedule->detail);
    const TileText& t = tileText(item, placed.rect.size());
    const QPoint local = point - placed.rect.topLeft();
    for (const auto& chip : t.chips)
        if (chip.rect.contains(local) && !chip.help.isEmpty()) return chip.help;
    if (t.mark && t.markRect.contains(local) && item.modelClass) return text(*item.modelClass) + QStringLiteral(" model class");
    return text(item.summary());
}

void BoardGridView::drawPlate(QPainter& p, const QRect& rect, qreal radius, qreal inset, const QColor& fill,
                              const QColor& line, qreal lineWidth) const {
    // A blended pixmap costs far less than filling an antialiased path, which the raster
    // engine hands to its thread pool once the path has enough spans.
    const qreal ratio = p.device() ? p.device()->devicePixelRatioF() : 1.0;
    // Lengths are keyed in quarter pixels and the ratio in hundredths: a radius of 3 becomes 12,
    // an inset of 0.75 becomes 3. The position is left out, so equal tiles share one plate.
    const PlateKey key{rect.width(), rect.height(), qRound(radius * 4), qRound(inset * 4), fill.rgba(), line.rgba(),
                       qRound(lineWidth * 4), qRound(ratio * 100)};
    if (plates_.size() > 128) plates_.clear();
    auto [it, fresh] = plates_.try_emplace(key);
    if (fresh) {
        QPixmap plate(QSize(static_cast<int>(std::ceil(rect.width() * ratio)),
                            static_cast<int>(std::ceil(rect.height() * ratio))));
        plate.setDevicePixelRatio(ratio);
        plate.fill(Qt::transparent);
        QPainter q(&plate);
        q.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(0, 0, rect.width(), rect.height()).adjusted(inset, inset, -inset, -inset), radius,
                             radius);
        q.fillPath(shape, fill);
        // A width of 0 has to skip the outline, since Qt draws a pen of width 0 as a line one
        // pixel wide.
        if (lineWidth > 0) {
            q.setPen(QPen(line, lineWidth));
            q.drawPath(shape);
        }
        q.end();
        it->second = std::move(plate);
    }
    p.drawPixmap(rect.topLeft(), it->second);
}

void BoardGridView::paintTile(QPainter& p, const Placed& placed) const {
    const BoardGridItem& item = sections_[placed.section].visibleItems()[placed.index];
    const bool selected = selectedID_ == item.id, inspected = inspectedID_ == item.id,
               hovered = hoveredID_ == item.id, emphasized = hasFocus();
    if (placed.rect.width() < 2 || placed.rect.height() < 2) return;
    // Selection outranks hovering in the fill. The accent outline needs keyboard focus too;
    // without it a selected tile gets the plain outline, stronger if its record is open.
    const QColor fill = style::label(selected ? 0.12 : hovered ? 0.085 : 0.045);
    if (selected && emphasized)
        drawPlate(p, placed.rect, 3, 0.75, fill, style::accent(), 1.5);
    else if (selected || inspected || hovered)
        drawPlate(p, placed.rect, 3, 0.75, fill, style::label(inspected ? 0.36 : 0.2), 1);
    else
        drawPlate(p, placed.rect, 3, 0.75, fill);
    if (item.schedule) {
        paintScheduleCard(p, placed.rect, *item.schedule);
        return;
    }
    const TileText& t = tileText(item, placed.rect.size());
    const QPoint origin = placed.rect.topLeft();
    const auto draw = [&](const TileText::Run& run) { p.drawStaticText(origin + run.at, run.text); };
    if (t.agent && item.identity) {
        const bool dark = ui::Theme::shared().appearance().dark;
        accounts::paintProviderMark(p, item.identity->provider, QRectF(t.agent->translated(origin)),
                                    accounts::profileColor(item.identity->colorSlot, dark));
    }
    // The fonts set from here on must match those layoutTile prepared the runs with. With another
    // font Qt lays the static text out again, and the measured positions no longer fit.
    if (t.mark) {
        p.setFont(markFont());
        p.setPen(t.frontier ? style::frontier() : style::secondaryText());
        draw(*t.mark);
    }
    const QColor secondary = style::secondaryText();
    const QColor chipFill = style::label(0.07);
    p.setFont(chipFont());
    for (const auto& chip : t.chips) {
        if (chip.filled) drawPlate(p, chip.rect.translated(origin), 3, 0, chipFill);
        p.setPen(secondary);
        draw(chip.run);
    }
    p.setFont(smallFont());
    // A finished task shows its context line in the status colour, others in their channel's
    // colour.
    p.setPen(isTerminalStatus(item.status) ? style::statusColor(item.status) : style::channelColor(item.channel));
    draw(t.context);
    p.setPen(secondary);
    // The brief shares the small font with the context line, so only the pen changes in between.
    for (const auto& run : t.brief) draw(run);
    p.setFont(titleFont());
    p.setPen(style::label(1.0));
    for (const auto& run : t.title) draw(run);
}

}  // namespace quorlex::board
