#include "board/BoardProjectsView.hpp"

#include <ctime>

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QShowEvent>
#include <QVBoxLayout>

#include "board/BoardProjectCard.hpp"
#include "board/BoardProjectWorkCard.hpp"
#include "board/BoardRoadmapNext.hpp"
#include "board/BoardViewStyle.hpp"
#include "store/QuorAppStore.hpp"
#include "store/board/BoardStore.hpp"
#include "ui/WorkspaceSearchField.hpp"
#include "ui/BusyBar.hpp"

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

}  // namespace

BoardProjectsView::BoardProjectsView(store::BoardStore& board, QWidget* parent) : QWidget(parent), board_(board) {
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

    coalesce_.setSingleShot(true);
    coalesce_.setInterval(0);
    connect(&coalesce_, &QTimer::timeout, this, [this] {
        if (isVisibleTo(window())) rebuildNow();
        else stale_ = true;
    });
    connect(search_, &ui::WorkspaceSearchField::searchTextChanged, this,
            [this](const QString& t) {
                board_.setSearchText(t.toStdString());
                refresh();
            });
    connect(&board_, &store::BoardStore::boardHistoryChanged, this, &BoardProjectsView::refresh);
    connect(search_, &QLineEdit::returnPressed, this, &BoardProjectsView::submitSearch);
    rebuildNow();
}

void BoardProjectsView::setRankedHits(std::optional<std::vector<store::BoardRankedHits::Hit>> hits) {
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

void BoardProjectsView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (stale_) rebuildNow();
}

// The readings of the board on screen only: a cache still holding another board's gives none.
// They are read again only when the cache's figures or the board shown changed.
void BoardProjectsView::readInputs() {
    const auto& cache = board_.taskMetrics();
    const auto scope = board_.insightScope();
    auto readFor = std::tuple(scope, cache.scope, cache.revision);
    if (readFor_ == readFor) return;
    readFor_ = std::move(readFor);
    ++figuresRevision_;
    measurements_.clear();
    completionDates_.reset();
    if (cache.scope != std::optional(scope) || !cache.value) return;
    completionDates_.emplace();
    for (const auto& [key, record] : cache.value->records) {
        try {
            const auto m = BoardMeasurements::fromRow(record.row);
            if (m.completed) completionDates_->emplace(key.id, *m.completed);
            measurements_.emplace(key, m);
        } catch (const std::exception&) {
        }
    }
}

std::optional<std::int64_t> BoardProjectsView::recordCompletionDate(const BoardEntry& entry) const {
    if (!measurements_.empty()) {
        if (const auto m = measurements_.find({entry.id, entry.channel}); m != measurements_.end())
            return m->second.terminal ? m->second.terminal : m->second.completed;
    }
    return entry.recordedOutcomeDate;
}

void BoardProjectsView::clearRows() {
    for (auto& [id, roadmap] : roadmaps_) roadmap->setParent(shelf_);
    while (auto* item = rowsLayout_->takeAt(0)) {
        if (auto* w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
}

void BoardProjectsView::rebuildNow() {
    coalesce_.stop();
    stale_ = false;
    const auto scope = board_.insightScope();
    if (scope_ != std::optional(scope)) {
        scope_ = scope;
        expanded_.clear();
        more_.clear();
        disclosed_.clear();
        for (auto& [id, roadmap] : roadmaps_) delete roadmap;
        roadmaps_.clear();
    }
    readInputs();
    const auto& store = board_.app();
    listing_ = projectListing(store.snapshot(), board_.sharedEntries(), board_.searchText(), measurements_,
                              completionDates_ ? &*completionDates_ : nullptr, ranked_ ? &*ranked_ : nullptr,
                              std::time(nullptr), &readings_, figuresRevision_, &board_.taskClaims());
    if (search_->text() != q(board_.searchText())) search_->setSearchText(q(board_.searchText()));
    const int scrolled = scroll_->verticalScrollBar()->value();
    clearRows();
    if (!listing_.query.empty()) {
        if (!listing_.hits.empty()) rowsLayout_->addWidget(hitSection(QStringLiteral("Search results"), listing_.hits, ".search"));
        else if (listing_.shown().empty())
            rowsLayout_->addWidget(placeholder(QStringLiteral("No Results for \u201C%1\u201D").arg(q(listing_.query)), rows_));
    }
    const int width = scroll_->viewport()->width() > 0 ? scroll_->viewport()->width() : this->width();
    for (const auto& summary : listing_.shown()) {
        auto* card = new BoardProjectCard(summary, isOpen(summary->id), listing_.workStatus, width, *this, rows_);
        rowsLayout_->addWidget(card);
        rowsLayout_->addWidget(divider(rows_));
    }
    if (listing_.query.empty() && listing_.allProjects.empty())
        rowsLayout_->addWidget(placeholder(board_.loadingHistory() ? QStringLiteral("Loading projects\u2026")
                                                                  : QStringLiteral("No projects"),
                                           rows_));
    rowsLayout_->addStretch(1);
    // Roadmaps whose project is closed or gone end their reads.
    for (auto it = roadmaps_.begin(); it != roadmaps_.end();) {
        if (it->second->parent() == shelf_) {
            delete it->second;
            it = roadmaps_.erase(it);
        } else {
            ++it;
        }
    }
    loading_->setVisible(board_.loadingHistory());
    error_->setVisible(board_.historyError().has_value());
    errorText_->setText(q(board_.historyError().value_or("")));
    scroll_->verticalScrollBar()->setValue(scrolled);
    scrollToSelected();
}

// Only the first showing and a new selected project scroll, and only without a query.
void BoardProjectsView::scrollToSelected() {
    const auto& selected = board_.project();
    if (scrolledFor_ && *scrolledFor_ == selected) return;
    scrolledFor_ = selected;
    if (!selected || !listing_.query.empty()) return;
    rows_->adjustSize();
    for (auto* card : cards())
        if (card->projectID() == *selected) {
            rowsLayout_->activate();
            scroll_->verticalScrollBar()->setValue(card->y());
        }
}

std::vector<BoardProjectCard*> BoardProjectsView::cards() const {
    std::vector<BoardProjectCard*> out;
    for (int i = 0; i < rowsLayout_->count(); ++i)
        if (auto* card = qobject_cast<BoardProjectCard*>(rowsLayout_->itemAt(i)->widget())) out.push_back(card);
    return out;
}

QWidget* BoardProjectsView::hitSection(const QString& title, const std::vector<BoardEntryRef>& entries, const std::string& id) {
    auto* section = new QWidget(rows_);
    section->setObjectName(QStringLiteral("projectsSearchResults"));
    auto* layout = new QVBoxLayout(section);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* heading = new QLabel(title, section);
    heading->setFont(projectFontOf(projectFont::caption, true));
    heading->setStyleSheet(QStringLiteral("color: %1; padding: 6px;").arg(style::secondaryText().name(QColor::HexArgb)));
    layout->addWidget(heading);
    const bool all = showsAll(id);
    const std::size_t shown = all ? entries.size() : std::min<std::size_t>(entries.size(), hitLimit);
    for (std::size_t i = 0; i < shown; ++i) {
        auto* row = new ProjectClickArea(section);
        row->setObjectName(QStringLiteral("projectRecordRow"));
        row->column()->setContentsMargins(6, 5, 6, 5);
        auto* line = new QHBoxLayout;
        line->setSpacing(6);
        auto* t = new QLabel(q(entries[i]->title), row);
        t->setWordWrap(true);
        t->setFont(projectFontOf(projectFont::callout));
        line->addWidget(t, 1);
        auto* s = new QLabel(q(recordRowStatus(*entries[i], listing_.workStatus)), row);
        s->setFont(projectFontOf(projectFont::caption));
        s->setStyleSheet(QStringLiteral("color: %1;").arg(style::secondaryText().name(QColor::HexArgb)));
        line->addWidget(s);
        row->column()->addLayout(line);
        connect(row, &ProjectClickArea::clicked, this, [this, entry = entries[i]] { openEntry(*entry); });
        layout->addWidget(row);
    }
    if (entries.size() > static_cast<std::size_t>(hitLimit)) {
        auto* more = new QPushButton(all ? QStringLiteral("Show fewer") : QStringLiteral("Show all %1").arg(entries.size()), section);
        more->setObjectName(QStringLiteral("showAll"));
        more->setFlat(true);
        more->setFont(projectFontOf(projectFont::caption));
        more->setStyleSheet(QStringLiteral("QPushButton { color: %1; text-align: left; border: none; padding: 6px; }")
                                .arg(style::accent().name()));
        connect(more, &QPushButton::clicked, this, [this, id] { toggleMore(id); });
        layout->addWidget(more);
    }
    return section;
}

bool BoardProjectsView::isOpen(const std::string& project) const {
    return expanded_.count(project) > 0 || board_.project() == project;
}

void BoardProjectsView::toggleMore(const std::string& sectionID) {
    if (!more_.erase(sectionID)) more_.insert(sectionID);
    refresh();
}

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

void BoardProjectsView::closeProject(const std::string& project) {
    expanded_.erase(project);
    if (board_.project() == project) board_.setProject(std::nullopt);
    refresh();
}

void BoardProjectsView::openEntry(const BoardEntry& entry) {
    board_.setProject(entry.project);
    expanded_.insert(entry.project);
    board_.openRecord(entry.id);
    refresh();
}

void BoardProjectsView::submitSearch() {
    if (!listing_.hits.empty()) openEntry(*listing_.hits.front());
    else if (!listing_.shown().empty()) openProject(listing_.shown().front()->id);
}

BoardRoadmapNext* BoardProjectsView::roadmap(const BoardProjectSummary& project) {
    auto& slot = roadmaps_[project.id];
    const auto select = [this](const BoardEntry& e) { openEntry(e); };
    if (!slot) slot = new BoardRoadmapNext(board_.app(), project, select, shelf_);
    else slot->setProject(project);
    return slot;
}

void BoardProjectsView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    refresh();
}

}  // namespace quorlex::board
