/*
 * Shows a board's projects as a searchable, scrolling list whose cards and hit rows are drawn only
 * when they come into view. State changes end in refresh(), which queues one rebuildNow() for the
 * event turn, or marks the list stale while it is hidden so that showEvent() catches up. A rebuild
 * reads the figures, makes a new listing, and matches rows to it by key; a row whose look is
 * unchanged keeps its drawn content. buildVisible() then fills the rows on screen, and runs again
 * after scrolling and resizing. Roadmap widgets outlive the cards that show them, moving between a
 * row's content and a hidden shelf, so a row must be dropped before it is deleted.
 */
#include "board/BoardProjectsView.hpp"

#include <ctime>
#include <functional>

#include <QCoreApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QShowEvent>
#include <QVBoxLayout>

#include "board/BoardEmptyState.hpp"
#include "board/BoardProjectCard.hpp"
#include "board/BoardProjectWorkCard.hpp"
#include "board/BoardRoadmapNext.hpp"
#include "board/BoardViewStyle.hpp"
#include "store/QuorAppStore.hpp"
#include "store/board/BoardStore.hpp"
#include "ui/BusyBar.hpp"
#include "ui/WorkspaceSearchField.hpp"

namespace quorlex::board {

namespace {

QString q(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

QFrame* divider(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setStyleSheet(QStringLiteral("color: rgba(128,128,128,0.35);"));
    return line;
}

QLabel* placeholder(const QString& title, QWidget* parent) {
    auto* l = new QLabel(title, parent);
    l->setObjectName(QStringLiteral("projectsPlaceholder"));
    l->setAlignment(Qt::AlignCenter);
    l->setFont(projectFontOf(projectFont::headline, true));
    l->setStyleSheet(QStringLiteral("color: %1; padding: 40px;").arg(style::secondaryText().name(QColor::HexArgb)));
    return l;
}

// Rough heights of rows not drawn yet: a closed card and a record row.
constexpr int cardEstimate = 64, recordEstimate = 28;

// What a row is drawn from: the listing's value it shows (held, so a new value never passes
// for an old one at the same address) and the view's other inputs it reads, written out.
struct RowLook {
    // Compared by address, not by content: a new object with equal values still counts as a new
    // look.
    std::shared_ptr<const void> source;
    std::string inputs;
    bool operator==(const RowLook&) const = default;
};

}  // namespace

// A row of the list, drawn only once it comes into view. Until then, and after what it draws
// changed while it was out of view, it keeps the height it last had (or a guess) so that the
// rows below keep their place.
class BoardLazyRow final : public QWidget {
  public:
    using Make = std::function<QWidget*(QWidget*)>;

    // The rule's height is added to the estimate, since the fixed height covers the whole row. The
    // rule ends up below the content, because build() inserts the content at index 0.
    BoardLazyRow(int estimate, bool divided, QWidget* shelf, QWidget* parent)
        : QWidget(parent), height_(estimate), shelf_(shelf) {
        column_ = new QVBoxLayout(this);
        column_->setContentsMargins(0, 0, 0, 0);
        column_->setSpacing(0);
        if (divided) {
            auto* rule = divider(this);
            height_ += rule->sizeHint().height();
            column_->addWidget(rule);
        }
        setFixedHeight(height_);
    }

    bool built() const { return content_ != nullptr; }
    QWidget* content() const { return content_; }

    // A new look forgets what was drawn; the same look keeps it.
    void setLook(RowLook look, Make make) {
        // Taken even when the look is the same, so a row not drawn yet is later built by the
        // newest maker.
        make_ = std::move(make);
        if (look == look_) return;
        look_ = std::move(look);
        drop();
    }

    // Does nothing when the content already stands or when setLook() has not yet given a maker, so
    // it may be called repeatedly.
    void build() {
        if (content_ || !make_) return;
        content_ = make_(this);
        column_->insertWidget(0, content_);
        // Lifts both bounds that setFixedHeight() set; otherwise the content would be squeezed
        // into, or stretched to, the guessed height.
        setMinimumHeight(0);
        setMaximumHeight(QWIDGETSIZE_MAX);
        content_->show();
    }

    // Hands back the kept roadmaps before the content goes.
    void drop() {
        if (!content_) return;
        // The view keeps plain pointers to these roadmaps. Left under the content, they would be
        // destroyed with it and those pointers would dangle.
        for (auto* roadmap : content_->findChildren<BoardRoadmapNext*>())
            roadmap->setParent(shelf_);
        // Measured while the content still fills the row; the rows below then stay put when it
        // goes. A row never drawn returns above and keeps its estimate.
        height_ = height();
        content_->hide();
        content_->deleteLater();
        content_ = nullptr;
        setFixedHeight(height_);
    }

  private:
    QVBoxLayout* column_;
    QWidget* content_ = nullptr;
    // The height held while nothing is drawn, rule included: first the estimate, later the last
    // drawn height.
    int height_;
    // Belongs to the view; the row only parks roadmaps there.
    QWidget* shelf_;
    RowLook look_;
    Make make_;
};

BoardProjectsView::BoardProjectsView(store::BoardStore& board, QWidget* parent)
    : QWidget(parent), board_(board) {
    setObjectName(QStringLiteral("boardProjects"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* searchRow = new QWidget(this);
    searchRow->setFixedHeight(38);
    auto* searchLine = new QHBoxLayout(searchRow);
    searchLine->setContentsMargins(6, 0, 6, 0);
    search_ = new ui::WorkspaceSearchField(QStringLiteral("Search the Board archive"), searchRow);
    search_->setObjectName(QStringLiteral("projectsSearch"));
    searchLine->addWidget(search_);
    column->addWidget(searchRow);
    column->addWidget(divider(this));
    scroll_ = new QScrollArea(this);
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    rows_ = new QWidget(scroll_);
    rows_->setObjectName(QStringLiteral("projectRows"));
    rowsLayout_ = new QVBoxLayout(rows_);
    rowsLayout_->setContentsMargins(0, 0, 0, 0);
    rowsLayout_->setSpacing(0);
    scroll_->setWidget(rows_);
    column->addWidget(scroll_, 1);

    loading_ = new QWidget(this);
    auto* loadingRow = new QHBoxLayout(loading_);
    loadingRow->setContentsMargins(6, 6, 6, 6);
    auto* spinner = ui::busyBar(QStringLiteral("recordsLoading"), QSize(60, 10), loading_);
    spinner->show();
    loadingRow->addWidget(spinner);
    loadingRow->addWidget(new QLabel(QStringLiteral("Loading records\u2026"), loading_));
    loadingRow->addStretch(1);
    column->addWidget(loading_);
    error_ = new QWidget(this);
    error_->setObjectName(QStringLiteral("projectsHistoryError"));
    auto* errorRow = new QHBoxLayout(error_);
    errorRow->setContentsMargins(6, 6, 6, 6);
    errorText_ = new QLabel(error_);
    errorText_->setTextFormat(Qt::PlainText);
    errorText_->setFont(projectFontOf(projectFont::caption));
    errorRow->addWidget(errorText_);
    auto* retry = new QPushButton(QStringLiteral("Retry"), error_);
    retry->setFont(projectFontOf(projectFont::caption));
    connect(retry, &QPushButton::clicked, this, [this] { board_.retryBoardHistory(); });
    errorRow->addWidget(retry);
    errorRow->addStretch(1);
    column->addWidget(error_);
    // Roadmaps of projects not drawn this turn wait here, hidden, until their card returns.
    shelf_ = new QWidget(this);
    shelf_->hide();

    // With a zero interval the timer fires once control is back in the event loop, so several
    // refresh() calls in one turn cost a single rebuild.
    coalesce_.setSingleShot(true);
    coalesce_.setInterval(0);
    // Visibility is checked again here because the list may have been hidden between the start of
    // the timer and its firing.
    connect(&coalesce_, &QTimer::timeout, this, [this] {
        if (isVisibleTo(window()))
            rebuildNow();
        else
            stale_ = true;
    });
    connect(search_, &ui::WorkspaceSearchField::searchTextChanged, this, [this](const QString& t) {
        board_.setSearchText(t.toStdString());
        refresh();
    });
    connect(&board_, &store::BoardStore::boardHistoryChanged, this, &BoardProjectsView::refresh);
    connect(search_, &QLineEdit::returnPressed, this, &BoardProjectsView::submitSearch);
    connect(scroll_->verticalScrollBar(), &QScrollBar::valueChanged, this,
            &BoardProjectsView::buildVisible);
    // A taller viewport, or rows that changed height, can bring undrawn rows into view without any
    // scrolling; eventFilter() watches both widgets for that.
    scroll_->viewport()->installEventFilter(this);
    rows_->installEventFilter(this);
    rebuildNow();
}

void BoardProjectsView::setRankedHits(std::optional<std::vector<store::BoardRankedHits::Hit>> hits) {
    // Equal hits return early, so sending the same ranking again causes no rebuild.
    if (hits == ranked_) return;
    ranked_ = std::move(hits);
    refresh();
}

void BoardProjectsView::refresh() {
    // A hidden list is built again as it is shown, not on every change behind the grid.
    if (!isVisibleTo(window())) {
        stale_ = true;
        return;
    }
    coalesce_.start();
}

void BoardProjectsView::setCompletionDates(const std::optional<std::map<std::string, std::int64_t>>& dates) {
    if (dates == completionDates_) return;
    completionDates_ = dates;
    // The figures cached by the summaries hold the old dates.
    ++figuresRevision_;
    refresh();
}

// Clearing scope_ makes rebuildNow() take its other-board branch even though the board is the
// same: open projects, unfolded groups, rows, roadmaps and scroll position all go.
void BoardProjectsView::startAfresh() {
    // As for another board: the next build forgets the last one's state.
    scope_.reset();
    refresh();
}

void BoardProjectsView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (stale_) rebuildNow();
}

// The readings of the board on screen only: a cache still holding another board's gives none.
const store::BoardTaskReadings* BoardProjectsView::shownReadings() const {
    // The result points into the board's cache, so callers fetch it for each use and do not store
    // it.
    const auto& cache = board_.taskMetrics();
    return cache.scope == std::optional(board_.insightScope()) && cache.value ? &*cache.value : nullptr;
}

// The readings are read again only when the cache's figures or the board shown changed.
void BoardProjectsView::readInputs() {
    const auto& cache = board_.taskMetrics();
    const auto scope = board_.insightScope();
    // The cache's own scope is part of the key as well as the board's, so a cache that catches up
    // with the board shown is noticed.
    auto readFor = std::tuple(scope, cache.scope, cache.revision);
    if (readFor_ == readFor) return;
    readFor_ = std::move(readFor);
    // Raised before the check for readings: when the readings vanish, rows drawn with the old
    // figures must be redrawn too.
    ++figuresRevision_;
    measurements_.clear();
    const auto* readings = shownReadings();
    if (!readings) return;
    for (const auto& [key, record] : readings->records) {
        // A record whose row cannot be parsed is left out of the measurements; the others are
        // still read.
        try {
            measurements_.emplace(key, BoardMeasurements::fromRow(record.row));
        } catch (const std::exception&) {
        }
    }
}

// A measured record answers with its terminal date, else its completed one. The entry's recorded
// outcome date counts only when there are no measurements at all, not when the measured dates are
// unset.
std::optional<std::int64_t> BoardProjectsView::recordCompletionDate(const BoardEntry& entry) const {
    if (const auto m = recordMeasurements(shownReadings(), {entry.id, entry.channel}))
        return m->terminal ? m->terminal : m->completed;
    return entry.recordedOutcomeDate;
}

// Finds the row for a key or makes it. The estimate and the divider take effect only at creation;
// a later call with the same key returns the existing row unchanged.
BoardLazyRow* BoardProjectsView::row(const std::string& key, int estimate, bool divided) {
    auto& slot = lazyRows_[key];
    if (!slot) slot = new BoardLazyRow(estimate, divided, shelf_, rows_);
    return slot;
}

// drop() comes first so that roadmaps reach the shelf. The rows are hidden because deleteLater()
// leaves them alive until a later turn, while the cleared map lets the same keys get new rows at
// once.
void BoardProjectsView::forgetRows() {
    for (auto& [key, row] : lazyRows_) {
        row->drop();
        row->hide();
        row->deleteLater();
    }
    lazyRows_.clear();
}

void BoardProjectsView::rebuildNow() {
    // A direct call, such as the one from showEvent(), makes a rebuild already queued needless.
    coalesce_.stop();
    stale_ = false;
    const auto scope = board_.insightScope();
    // Read before the rows leave the layout, as the scroll range may shrink while the list is
    // taken apart.
    int scrolled = scroll_->verticalScrollBar()->value();
    if (scope_ != std::optional(scope)) {
        // Another board: nothing of the last one's list is kept, and it starts at the top.
        scope_ = scope;
        expanded_.clear();
        more_.clear();
        disclosed_.clear();
        scrolledFor_.reset();
        forgetRows();
        for (auto& [id, roadmap] : roadmaps_) delete roadmap;
        roadmaps_.clear();
        scrolled = 0;
    }
    // Must come before the listing, which takes measurements_ and figuresRevision_ as inputs.
    readInputs();
    const auto& store = board_.app();
    listing_ = projectListing(store.snapshot(), board_.sharedEntries(), board_.searchText(), measurements_,
                              completionDates_ ? &*completionDates_ : nullptr, ranked_ ? &*ranked_ : nullptr,
                              std::time(nullptr), &readings_, figuresRevision_, &board_.taskClaims());
    // The field is written only when it differs from the board's text, so typing that the board
    // already holds is not disturbed.
    if (search_->text() != q(board_.searchText())) search_->setSearchText(q(board_.searchText()));

    while (auto* item = rowsLayout_->takeAt(0)) delete item;
    // Taking items out of the layout deletes the items, not their widgets. Headings, buttons and
    // placeholders are made anew in each rebuild and must go here; lazy rows stay in lazyRows_ for
    // reuse.
    for (auto* w : plain_) {
        w->hide();
        w->deleteLater();
    }
    plain_.clear();
    std::vector<QWidget*> order;
    // Enters a widget in both lists: plain_ so that the next rebuild removes it, order so that it
    // is laid out in this one.
    const auto plain = [&](QWidget* w) {
        plain_.push_back(w);
        order.push_back(w);
    };
    if (!listing_.query.empty()) {
        if (!listing_.hits.empty()) {
            const auto section =
                hitSection(QStringLiteral("Search results"), listing_.hits, ".search");
            order.insert(order.end(), section.begin(), section.end());
        } else if (listing_.shown().empty()) {
            plain(placeholder(
                QStringLiteral("No Results for \u201C%1\u201D").arg(q(listing_.query)), rows_));
        }
    }
    // Set before the projectRow() calls, which write it into each card's look.
    cutoff_ = recentOutcomeCutoff(std::time(nullptr));
    for (const auto& summary : listing_.shown()) order.push_back(projectRow(summary));
    if (listing_.query.empty() && listing_.allProjects.empty()) {
        auto* none = emptyState(QStringLiteral("projectsEmpty"), QStringLiteral("folder"),
                                board_.loadingHistory() ? QStringLiteral("Loading projects\u2026")
                                                        : QStringLiteral("No projects"),
                                rows_);
        none->setMinimumHeight(200);
        plain(none);
    }
    // What remains unlisted is removed, and its remembered height with it: if the key returns
    // later, the row starts from the estimate again.
    const std::set<QWidget*> listed(order.begin(), order.end());
    for (auto it = lazyRows_.begin(); it != lazyRows_.end();) {
        if (listed.count(it->second)) {
            ++it;
            continue;
        }
        it->second->drop();
        it->second->hide();
        it->second->deleteLater();
        it = lazyRows_.erase(it);
    }
    for (auto* w : order) {
        rowsLayout_->addWidget(w);
        w->show();
    }
    // The stretch takes up spare height, so a short list stays at the top. It is a layout item
    // without a widget, which loops over the layout must allow for.
    rowsLayout_->addStretch(1);
    loading_->setVisible(board_.loadingHistory());
    error_->setVisible(board_.historyError().has_value());
    errorText_->setText(q(board_.historyError().value_or("")));
    // The order matters: placing the rows updates the scroll range, without which the old position
    // could be clamped; the selected project may then override that position; and only at the
    // final position is it settled which rows to draw.
    placeRows();
    scroll_->verticalScrollBar()->setValue(scrolled);
    scrollToSelected();
    buildVisible();
    // Roadmaps whose project is closed or no longer listed end their reads; those of open
    // projects out of view wait on the shelf for their card.
    for (auto it = roadmaps_.begin(); it != roadmaps_.end();) {
        // Done after buildVisible(), when the cards on screen have been drawn. A roadmap still on
        // the shelf is kept only if its project is both listed and open.
        const bool listed = lazyRows_.count("project-" + it->first) > 0;
        if (it->second->parent() == shelf_ && !(listed && isOpen(it->first))) {
            delete it->second;
            it = roadmaps_.erase(it);
        } else {
            ++it;
        }
    }
}

BoardLazyRow* BoardProjectsView::projectRow(const BoardProjectSummaryRef& summary) {
    const std::string& id = summary->id;
    const auto& selected = board_.selectedRecordID();
    // Everything the card reads besides its summary: open or not, the width it lays out for,
    // the day its "recent" starts, the figures, its selected record, the statuses of its
    // records and the groups of it shown in full or unfolded.
    std::string inputs = std::to_string(isOpen(id)) + '|' + std::to_string(listWidth()) + '|' +
                         std::to_string(cutoff_) + '|' + std::to_string(figuresRevision_) + '|';
    // An open project at width 420, cutoff 1000 and revision 3, with selected record r1 of status
    // done and no unfolded groups, gives "1|420|1000|3|selected:r1|r1=done|##".
    for (const auto& e : summary->entries) {
        if (selected == e->id) inputs += "selected:" + e->id + '|';
        if (const auto status = listing_.workStatus.find(e->id); status != listing_.workStatus.end())
            inputs += e->id + '=' + status->second + '|';
    }
    const std::string prefix = id + "/";
    // The sets are sorted, so keys sharing the prefix stand together from lower_bound() on. The
    // slash keeps project "a" from matching "ab/x", and the closing '#' tells a key in more_ from
    // the same key in disclosed_.
    for (const auto* set : {&more_, &disclosed_}) {
        for (auto it = set->lower_bound(prefix); it != set->end() && it->starts_with(prefix); ++it)
            inputs += *it + '|';
        inputs += '#';
    }
    const std::string key = "project-" + id;
    auto* r = row(key, cardEstimate, true);
    r->setObjectName(q(key));
    // The summary is held by the closure, but the open state, statuses and width are read when the
    // card is built, perhaps much later. Each of them must therefore also be in the inputs, or a
    // drawn card would miss its change.
    r->setLook({summary, std::move(inputs)}, [this, summary](QWidget* parent) -> QWidget* {
        return projectCard(summary, isOpen(summary->id), listing_.workStatus, listWidth(), parent);
    });
    return r;
}

BoardProjectCard* BoardProjectsView::projectCard(BoardProjectSummaryRef summary, bool isExpanded,
                                                 const BoardWorkStatus& workStatus, int width, QWidget* parent) {
    return new BoardProjectCard(std::move(summary), isExpanded, workStatus, width, *this, parent);
}

// The scroll area's own width, not its viewport's: a scroll bar that takes room from the rows
// does not change the card's form.
int BoardProjectsView::listWidth() const { return scroll_->width() > 0 ? scroll_->width() : width(); }

// The scroll area sizes the rows on its next turn; done now, the rows' places can be read.
void BoardProjectsView::placeRows() {
    // The first pass settles what size the rows need, the event sent directly makes the scroll
    // area resize them and update its range, and the second pass places them within the new size.
    rowsLayout_->activate();
    QEvent request(QEvent::LayoutRequest);
    QCoreApplication::sendEvent(scroll_, &request);
    rowsLayout_->activate();
}

// Drawing a row changes its height, which can bring others into view, so passes repeat until one
// builds nothing. Say the view is 600 high and ten rows guessed at 64 are drawn but come out at
// 40: they fill 400, and the next pass draws those that moved up into the remaining 200.
void BoardProjectsView::buildVisible() {
    for (bool more = true; more;) {
        more = false;
        placeRows();
        const int top = scroll_->verticalScrollBar()->value();
        // At least one pixel high, because an empty rectangle intersects nothing and the row at
        // the top would not be drawn.
        const QRect view(0, top, rows_->width(), std::max(scroll_->viewport()->height(), 1));
        for (int i = 0; i < rowsLayout_->count(); ++i) {
            auto* r = dynamic_cast<BoardLazyRow*>(rowsLayout_->itemAt(i)->widget());
            // The cast gives null for headings, buttons, the empty state and the stretch, which
            // are passed over.
            if (!r || r->built() || !r->geometry().intersects(view)) continue;
            r->build();
            more = true;
        }
    }
}

// The build waits for the next turn so that it does not lay out rows inside a resize. It may
// itself resize rows_ and queue another call, which stops once nothing in view is undrawn. The
// event is passed on, not consumed.
bool BoardProjectsView::eventFilter(QObject* watched, QEvent* event) {
    if ((watched == rows_ || watched == scroll_->viewport()) && event->type() == QEvent::Resize)
        QTimer::singleShot(0, this, &BoardProjectsView::buildVisible);
    return QWidget::eventFilter(watched, event);
}

// Only the first showing and a new selected project scroll, and only without a query.
void BoardProjectsView::scrollToSelected() {
    const auto& selected = board_.project();
    // An unset scrolledFor_ means this board has not been shown yet, which differs from having
    // been shown with no project selected.
    if (scrolledFor_ && *scrolledFor_ == selected) return;
    // Noted before the query is checked, so a selection made during a search does not make the
    // list jump once the search is cleared.
    scrolledFor_ = selected;
    if (!selected || !listing_.query.empty()) return;
    const auto found = lazyRows_.find("project-" + *selected);
    if (found == lazyRows_.end()) return;
    placeRows();
    scroll_->verticalScrollBar()->setValue(found->second->y());
}

// Gives only the cards drawn so far, in list order; projects whose row has not come into view are
// missing, and record rows are skipped by the cast.
std::vector<BoardProjectCard*> BoardProjectsView::cards() const {
    std::vector<BoardProjectCard*> out;
    for (int i = 0; i < rowsLayout_->count(); ++i)
        if (auto* r = dynamic_cast<BoardLazyRow*>(rowsLayout_->itemAt(i)->widget()))
            if (auto* card = qobject_cast<BoardProjectCard*>(r->content())) out.push_back(card);
    return out;
}

// Returns the widgets in display order for the caller to lay out. The heading and the button are
// also entered in plain_, while the record rows are kept by key between rebuilds.
std::vector<QWidget*> BoardProjectsView::hitSection(const QString& title,
                                                    const std::vector<BoardEntryRef>& entries,
                                                    const std::string& id) {
    std::vector<QWidget*> out;
    if (entries.empty()) return out;
    auto* heading = new QLabel(title, rows_);
    heading->setObjectName(QStringLiteral("projectsSearchResults"));
    heading->setFont(projectFontOf(projectFont::caption, true));
    heading->setStyleSheet(QStringLiteral("color: %1; padding: 6px;")
                               .arg(style::secondaryText().name(QColor::HexArgb)));
    plain_.push_back(heading);
    out.push_back(heading);
    const bool all = showsAll(id);
    // If hitLimit were 5, twelve entries would give five rows and a "Show all 12" button; once
    // unfolded, twelve rows and "Show fewer". With five or fewer there is no button.
    const std::size_t shown =
        all ? entries.size() : std::min<std::size_t>(entries.size(), hitLimit);
    const auto& selected = board_.selectedRecordID();
    for (std::size_t i = 0; i < shown; ++i) {
        const BoardEntryRef& entry = entries[i];
        // An id may stand on several channels: each record is a row of its own.
        const std::string key = id + "/" + entry->channel + "/" + entry->id;
        // Besides the entry, the row reads its work status, the figures and the selection.
        const auto work = listing_.workStatus.find(entry->id);
        // The "=" tells an empty status from none: at revision 3 and unselected, the first gives
        // "=|3|0" and the second "|3|0".
        std::string inputs = (work != listing_.workStatus.end() ? "=" + work->second : std::string()) + '|' +
                             std::to_string(figuresRevision_) + '|' + std::to_string(selected == entry->id);
        auto* r = row(key, recordEstimate, false);
        r->setObjectName(q(key));
        // The capture copies the entry's shared reference, so the record outlives the vector it
        // was listed in.
        r->setLook({entry, std::move(inputs)}, [this, entry](QWidget* parent) {
            return recordRow(*entry, listing_.workStatus, *this, parent);
        });
        out.push_back(r);
    }
    if (entries.size() > static_cast<std::size_t>(hitLimit)) {
        auto* more = new QPushButton(
            all ? QStringLiteral("Show fewer") : QStringLiteral("Show all %1").arg(entries.size()),
            rows_);
        more->setObjectName(QStringLiteral("showAll"));
        more->setFlat(true);
        more->setFont(projectFontOf(projectFont::caption));
        more->setStyleSheet(QStringLiteral("QPushButton { color: %1; text-align: left; border: none; padding: 6px; }")
                                .arg(style::accent().name()));
        // toggleMore() only queues a rebuild, so the button is not removed in the middle of its
        // own click.
        connect(more, &QPushButton::clicked, this, [this, id] { toggleMore(id); });
        plain_.push_back(more);
        out.push_back(more);
    }
    return out;
}

// Open either because it was expanded or because it is the board's selected project, so an
// expanded project stays open when another is selected.
bool BoardProjectsView::isOpen(const std::string& project) const {
    return expanded_.count(project) > 0 || board_.project() == project;
}

void BoardProjectsView::toggleMore(const std::string& sectionID) {
    // erase() returns how many keys it removed: 1 means the section was unfolded and is now
    // folded, 0 means it was folded and is added.
    if (!more_.erase(sectionID)) more_.insert(sectionID);
    refresh();
}

// For a card to redraw, the group's id must begin with the project's id and a slash, since
// projectRow() gathers only such keys into the look.
void BoardProjectsView::setDisclosed(const std::string& groupID, bool open) {
    if (open) disclosed_.insert(groupID);
    else disclosed_.erase(groupID);
    refresh();
}

void BoardProjectsView::openProject(const std::string& project) {
    expanded_.insert(project);
    board_.setProject(project);
    refresh();
}

// Both reasons for being open have to go; clearing just the expansion would leave a selected
// project open.
void BoardProjectsView::closeProject(const std::string& project) {
    expanded_.erase(project);
    if (board_.project() == project) board_.setProject(std::nullopt);
    refresh();
}

// The entry may belong to the current listing. It stays valid throughout because refresh() defers
// the rebuild that replaces the listing.
void BoardProjectsView::openEntry(const BoardEntry& entry) {
    board_.setProject(entry.project);
    expanded_.insert(entry.project);
    board_.openRecord(entry.id);
    refresh();
}

// The first hit wins over the first project shown; with neither, Enter does nothing.
void BoardProjectsView::submitSearch() {
    if (!listing_.hits.empty()) openEntry(*listing_.hits.front());
    else if (!listing_.shown().empty()) openProject(listing_.shown().front()->id);
}

// Keeps one roadmap per project id across redraws of its card. A new one starts on the hidden
// shelf, and an existing one is given the current summary before it is handed out.
BoardRoadmapNext* BoardProjectsView::roadmap(const BoardProjectSummary& project) {
    auto& slot = roadmaps_[project.id];
    const auto select = [this](const BoardEntry& e) { openEntry(e); };
    if (!slot) slot = new BoardRoadmapNext(board_.app(), project, select, shelf_);
    else slot->setProject(project);
    return slot;
}

// A change of width alters each card's look and redraws it; a change of height alone leaves the
// looks equal, so drawn cards are kept.
void BoardProjectsView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    refresh();
}

}  // namespace quorlex::board
