#include "board/BoardWorkspaceView.hpp"

#include <ctime>

#include <QApplication>
#include <QDateTime>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QTextEdit>
#include <QToolButton>
#include <QVBoxLayout>

#include "board/BoardArchiveSearch.hpp"
#include "board/BoardEmptyState.hpp"
#include "board/BoardFilterChips.hpp"
#include "board/BoardGridView.hpp"
#include "board/BoardProjectWorkCard.hpp"
#include "board/BoardProjectsView.hpp"
#include "board/BoardRecordDetail.hpp"
#include "board/BoardRecordFields.hpp"
#include "board/BoardSheets.hpp"
#include "board/BoardViewStyle.hpp"
#include "store/board/BoardStore.hpp"
#include "model/ProductNames.hpp"
#include "ui/Symbols.hpp"
#include "ui/WorkspaceSearchField.hpp"
#include "ui/BusyBar.hpp"

namespace quorlex::board {

namespace {

using store::BoardFeedFilter;

QString text(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

struct ViewChoice {
    const char* name;
    BoardFeedFilter filter;
    ArchiveView view;
};

// The views of the archive list, in the menu's order.
constexpr ViewChoice viewChoices[] = {
    {"Projects", BoardFeedFilter::projects, ArchiveView::allThreads},
    {"Tasks", BoardFeedFilter::tasks, ArchiveView::tasks},
    {"Timeline", BoardFeedFilter::timeline, ArchiveView::timeline},
    {"Backlog", BoardFeedFilter::backlog, ArchiveView::allThreads},
    {"Schedules", BoardFeedFilter::schedules, ArchiveView::tasks},
    {"Ready", BoardFeedFilter::ready, ArchiveView::ready},
    {"Claimed", BoardFeedFilter::claimed, ArchiveView::claimed},
    {"Waiting", BoardFeedFilter::waiting, ArchiveView::waiting},
    {"Blocked", BoardFeedFilter::blocked, ArchiveView::blocked},
    {"Completed", BoardFeedFilter::completed, ArchiveView::completed},
    {"All Threads", BoardFeedFilter::allThreads, ArchiveView::allThreads},
};

int choiceOf(BoardFeedFilter filter) {
    for (int i = 0; i < static_cast<int>(std::size(viewChoices)); ++i)
        if (viewChoices[i].filter == filter) return i;
    return static_cast<int>(std::size(viewChoices)) - 1;
}

// The measured figures of a record, or without a reading its recorded outcome date alone.
BoardMeasurements measurementsOf(const store::BoardStore& board, const BoardEntry& entry) {
    if (const Json* row = board.measurementRow(entry.id, entry.channel)) {
        try {
            return BoardMeasurements::fromRow(*row);
        } catch (const std::exception&) {
        }
    }
    BoardMeasurements empty;
    empty.terminal = entry.recordedOutcomeDate;
    return empty;
}

// Projects, Backlog and All Threads show the projects list in place of the grid.
bool isProjectFilter(BoardFeedFilter f) {
    return f == BoardFeedFilter::projects || f == BoardFeedFilter::backlog || f == BoardFeedFilter::allThreads;
}

}  // namespace

std::optional<std::map<std::string, std::int64_t>> boardCompletionDates(const std::vector<BoardEntry>& catalog,
                                                                        const store::BoardTaskReadings* readings) {
    std::map<std::string, std::int64_t> dates;
    for (const auto& e : catalog) {
        if (e.kind != "task" || e.status != "Completed") continue;
        std::optional<std::int64_t> date = e.recordedOutcomeDate;
        if (const auto m = recordMeasurements(readings, {e.id, e.channel}))
            date = m->completed ? m->completed : m->terminal;
        if (date) dates.emplace(e.id, *date);
    }
    if (dates.empty() && !readings) return std::nullopt;
    return dates;
}

BoardWorkspaceView::BoardWorkspaceView(store::BoardStore& board, QWidget* parent)
    : QWidget(parent), board_(board) {
    setObjectName(QStringLiteral("boardWorkspace"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    pages_ = new QStackedWidget(this);
    outer->addWidget(pages_);
    pages_->addWidget(emptyState(QStringLiteral("boardEmptyState"), QStringLiteral("archivebox"),
                                 QStringLiteral("No Board archive connected"), pages_));

    archive_ = new QWidget(pages_);
    auto* column = new QVBoxLayout(archive_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* toolbar = new QWidget(archive_);
    auto* row = new QHBoxLayout(toolbar);
    row->setContentsMargins(6, 0, 6, 0);
    row->setSpacing(10);
    heading_ = new QLabel(QStringLiteral("Projects"), toolbar);
    heading_->setObjectName(QStringLiteral("boardHeading"));
    QFont headline = heading_->font();
    headline.setBold(true);
    heading_->setFont(headline);
    row->addWidget(heading_);
    back_ = new QToolButton(toolbar);
    back_->setObjectName(QStringLiteral("boardProjectsButton"));
    back_->setAutoRaise(true);
    back_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    if (const QIcon chevron = ui::symbolIcon(QStringLiteral("chevron.left")); !chevron.isNull()) {
        back_->setIcon(chevron);
        back_->setText(QStringLiteral("Projects"));
    } else {
        back_->setText(QStringLiteral("\u2039 Projects"));
    }
    back_->setAccessibleName(QStringLiteral("Projects"));
    connect(back_, &QToolButton::clicked, this, [this] { showFilter(BoardFeedFilter::projects); });
    row->addWidget(back_);
    listTitle_ = new QLabel(toolbar);
    listTitle_->setObjectName(QStringLiteral("boardListTitle"));
    listTitle_->setForegroundRole(QPalette::PlaceholderText);
    row->addWidget(listTitle_);
    row->addStretch(1);
    row->addSpacing(3);
    busy_ = ui::busyBar(QStringLiteral("boardActivity"), QSize(36, 8), toolbar);
    row->addWidget(busy_);
    options_ = new QToolButton(toolbar);
    options_->setObjectName(QStringLiteral("boardOptions"));
    options_->setAutoRaise(true);
    options_->setPopupMode(QToolButton::InstantPopup);
    options_->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; width: 0; }"));
    options_->setIcon(ui::symbolIcon(QStringLiteral("ellipsis.circle")));
    options_->setAccessibleName(QStringLiteral("Board options"));
    options_->setToolTip(QStringLiteral("Browse and refresh archived records"));
    auto* menu = new QMenu(options_);
    menu->addAction(QStringLiteral("Browse open tasks"), this, [this] { showFilter(BoardFeedFilter::tasks); });
    menu->addAction(QStringLiteral("Outcome timeline"), this, [this] { showFilter(BoardFeedFilter::timeline); });
    menu->addSeparator();
    menu->addAction(QStringLiteral("Refresh archive"), this, [this] { board_.refreshArchive(); });
    options_->setMenu(menu);
    row->addWidget(options_);
    column->addWidget(toolbar);
    column->addWidget(new DividerLine(archive_));
    // Below the toolbar: the list, padded beside the pane and hidden under it when covered;
    // the toolbar stays reachable either way.
    listArea_ = new QWidget(archive_);
    QSizePolicy keepsRoom = listArea_->sizePolicy();
    keepsRoom.setRetainSizeWhenHidden(true);
    listArea_->setSizePolicy(keepsRoom);
    column->addWidget(listArea_, 1);
    column = new QVBoxLayout(listArea_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* chips = new QWidget(archive_);
    auto* chipColumn = new QVBoxLayout(chips);
    chipColumn->setContentsMargins(5, 2, 5, 2);
    chipColumn->setSpacing(2);
    states_ = new BoardStateFilters(chips);
    projects_ = new BoardProjectFilters(chips);
    chipColumn->addWidget(projects_);
    auto* stateRow = new QHBoxLayout;
    stateRow->setContentsMargins(1, 0, 1, 0);
    stateRow->setSpacing(12);
    stateRow->addWidget(states_, 1);
    stateRow->addSpacing(5);
    search_ = new ui::WorkspaceSearchField(QStringLiteral("Search"), chips);
    search_->setObjectName(QStringLiteral("boardSearch"));
    search_->setAccessibleName(QStringLiteral("Search Board records"));
    search_->setToolTip(QStringLiteral("Find on Board (Ctrl+F)"));
    search_->setMinimumWidth(70);
    search_->setIdealWidth(145);
    search_->setMaximumWidth(180);
    stateRow->addWidget(search_);
    chipColumn->addLayout(stateRow);
    column->addWidget(chips);
    chips_ = chips;
    chipsRule_ = new DividerLine(archive_);
    column->addWidget(chipsRule_);
    grid_ = new BoardGridView(archive_);
    grid_->setObjectName(QStringLiteral("boardGrid"));
    auto* gridHolder = new QWidget(archive_);
    auto* gridLayout = new QGridLayout(gridHolder);
    gridLayout->setContentsMargins(8, 6, 8, 0);
    gridLayout->addWidget(grid_, 0, 0);
    // The overlay shares the grid's cell, so it follows the grid however the grid is resized;
    // it asks for no room of its own.
    empty_ = emptyState(QStringLiteral("boardEmptyGrid"), QStringLiteral("square.grid.2x2"),
                        QString(), gridHolder);
    empty_->setAttribute(Qt::WA_TransparentForMouseEvents);
    empty_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    empty_->hide();
    gridLayout->addWidget(empty_, 0, 0);
    column->addWidget(gridHolder, 1);
    gridHolder_ = gridHolder;
    projectsList_ = new BoardProjectsView(board_, archive_);
    projectsList_->hide();
    column->addWidget(projectsList_, 1);
    // The status row: caption type in the secondary colour, its items 7 apart in the order
    // count, schedules, search mode, figures, history.
    auto* footer = new QWidget(archive_);
    footer_ = footer;
    footer->setFixedHeight(23);
    QFont footerFont = footer->font();
    footerFont.setPixelSize(projectFont::caption);
    footer->setFont(footerFont);
    QPalette footerPalette = footer->palette();
    footerPalette.setColor(QPalette::WindowText, style::secondaryText());
    footer->setPalette(footerPalette);
    auto* footerRow = new QHBoxLayout(footer);
    footerRow->setContentsMargins(6, 4, 6, 6);
    footerRow->setSpacing(7);
    count_ = new QLabel(footer);
    count_->setObjectName(QStringLiteral("boardRecordCount"));
    footerRow->addWidget(count_);
    schedules_ = new QLabel(footer);
    schedules_->setObjectName(QStringLiteral("boardScheduleCount"));
    footerRow->addWidget(schedules_);
    mode_ = new QLabel(footer);
    mode_->setObjectName(QStringLiteral("searchMode"));
    footerRow->addWidget(mode_);
    partial_ = new QLabel(QStringLiteral("Partial activity data"), footer);
    partial_->setObjectName(QStringLiteral("partialActivity"));
    partial_->setToolTip(QStringLiteral("The Radozu returned measurements for part of this Board."));
    historyBusy_ = ui::busyBar(QStringLiteral("historyLoading"), QSize(24, 6), footer);
    history_ = new QLabel(footer);
    history_->setObjectName(QStringLiteral("historyState"));
    // The store's error text as it stands, never read as markup.
    history_->setTextFormat(Qt::PlainText);
    historyRetry_ = style::linkButton(QStringLiteral("Retry"), footer);
    historyRetry_->hide();
    connect(historyRetry_, &QPushButton::clicked, this, [this] { board_.retryBoardHistory(); });
    status_ = new QLabel(footer);
    status_->setObjectName(QStringLiteral("measurementStatus"));
    footerRow->addWidget(status_);
    retry_ = style::linkButton(QStringLiteral("Retry"), footer);
    retry_->hide();
    retry_->setToolTip(QStringLiteral("Retry the measurements that couldn\u2019t refresh."));
    connect(retry_, &QPushButton::clicked, this, [this] { board_.refreshMetrics(true); });
    footerRow->addWidget(retry_);
    footerRow->addWidget(partial_);
    footerRow->addWidget(historyBusy_);
    footerRow->addWidget(history_);
    footerRow->addWidget(historyRetry_);
    footerRow->addStretch(1);
    boardName_ = new QLabel(footer);
    boardName_->setObjectName(QStringLiteral("boardName"));
    footerRow->addWidget(boardName_);
    footerRule_ = new DividerLine(archive_);
    column->addWidget(footerRule_);
    column->addWidget(footer);
    pages_->addWidget(archive_);
    detail_ = new BoardRecordDetail(board_, this);
    detail_->hide();
    // Over the pane's leading edge beside the list; over the list the pane needs none.
    paneRule_ = new DividerLine(this, 0.35, Qt::Vertical);
    paneRule_->setObjectName(QStringLiteral("boardPaneRule"));
    paneRule_->hide();
    focus_.search = search_;
    focus_.grid = grid_;
    ranked_ = new BoardArchiveSearch(board_, this);
    metrics_ = new BoardMetricsRefresh(board_, this);
    connect(ranked_, &BoardArchiveSearch::rankedChanged, this, [this] {
        ++rankedRevision_;
        rebuild();
    });

    connect(search_, &ui::WorkspaceSearchField::searchTextChanged, this,
            [this](const QString& t) { board_.setSearchText(t.toStdString()); });
    connect(states_, &BoardStateFilters::statesSelected, this,
            [this](const std::set<std::string>& states) { board_.selectStates(states); });
    connect(projects_, &BoardProjectFilters::projectSelected, this, [this](const std::optional<QString>& p) {
        board_.setProject(p ? std::optional(p->toStdString()) : std::nullopt);
    });
    connect(grid_, &BoardGridView::openRequested, this, &BoardWorkspaceView::openRecord);
    connect(grid_, &BoardGridView::closeRequested, this, &BoardWorkspaceView::closeRecord);
    connect(grid_, &BoardGridView::toggleDayRequested, this, [this](const QString& day) {
        const auto& sections = grid_->sections();
        const bool allFolded = !sections.empty() && sections.front().completedDayCount > 0 &&
                               sections.front().closedDayCount == sections.front().completedDayCount;
        // A day that no section shows stands for all of them.
        const std::string id = day.toStdString();
        const auto shown = std::find_if(sections.begin(), sections.end(),
                                        [&](const BoardGridSection& s) { return s.day && s.day->id == id; });
        const std::string target = shown == sections.end() ? std::string() : id;
        // No record stays open in a day folded away, nor at all once every day folds.
        const auto& selected = board_.selectedRecordID();
        bool closes = false;
        if (target.empty())
            closes = !allFolded && selected;
        else if (!shown->collapsed)
            closes = std::any_of(shown->items.begin(), shown->items.end(),
                                 [&](const BoardGridItem& item) { return selected == item.id; });
        const std::optional<bool> folded = target.empty() ? std::nullopt : std::optional(shown->collapsed);
        // Closing the record makes the grid's sections anew: nothing of them is read after it.
        if (closes) board_.closeRecord();
        board_.toggleDay(target, allFolded, folded);
    });
    connect(detail_, &BoardRecordDetail::closeRequested, this, &BoardWorkspaceView::closeRecord);
    connect(&board_, &store::BoardStore::changed, this, &BoardWorkspaceView::rebuild);
    connect(&board_, &store::BoardStore::metricsChanged, this, &BoardWorkspaceView::rebuild);
    // The status row's history state and the empty list's title follow the history's loading.
    connect(&board_, &store::BoardStore::boardHistoryChanged, this, &BoardWorkspaceView::rebuild);
    // Ctrl+F inside the archive is taken before the window's shortcuts, as the menu's "Find in
    // Board Archive…" would do the same; elsewhere in the window the menu's action runs.
    qApp->installEventFilter(this);
    // Ages on the tiles follow the clock.
    minute_.setInterval(60'000);
    connect(&minute_, &QTimer::timeout, this, [this] { tick(static_cast<std::int64_t>(std::time(nullptr))); });
    tick(static_cast<std::int64_t>(std::time(nullptr)));
}

void BoardWorkspaceView::tick(std::int64_t now) {
    if (retimeShown(now)) return;
    now_ = now;
    rebuild();
}

// A tick while nothing else changed: ten thousand tiles are not made and laid out again, only
// their ages (and schedules' next runs) are read at the new time; a new day groups the
// timeline's days anew only when the time zone or the locale moved. The projects list
// rebuilds as before.
bool BoardWorkspaceView::retimeShown(std::int64_t now) {
    if (!shownKey_ || !itemsKey_ || !board_.connected() || isProjectFilter(board_.filter())) return false;
    const auto [revision, metricsRevision, claimsRevision, clock] = *itemsKey_;
    if (revision != board_.catalogRevision() || metricsRevision != board_.metricsRevision() ||
        claimsRevision != board_.claimsRevision() || clock != now_ || shownKey_->now != now_)
        return false;
    const auto day = [](std::int64_t at) { return QDateTime::fromSecsSinceEpoch(at).toLocalTime().date(); };
    const bool newDay = day(now) != day(now_);
    // A schedule's tile needs its entry to be read again; there are few of them.
    std::unordered_map<std::string, const BoardEntry*> schedules;
    for (auto& [entry, item] : items_) {
        retimeGridItem(item, entry, now);
        if (item.schedule) schedules.emplace(item.id + '\0' + item.channel, entry);
    }
    grid_->retimeItems([&](BoardGridItem& shown) {
        const BoardEntry* entry = nullptr;
        if (shown.schedule)
            if (const auto found = schedules.find(shown.id + '\0' + shown.channel); found != schedules.end())
                entry = found->second;
        return retimeGridItem(shown, entry, now);
    });
    now_ = now;
    std::get<3>(*itemsKey_) = now;
    shownKey_->now = now;
    // The timeline's days are bounded by the calendar, not by the clock: a new day builds them
    // again only when the time zone or the locale moved meanwhile. Its tiles stay made.
    const bool byDay = board_.filter() == BoardFeedFilter::timeline || board_.filter() == BoardFeedFilter::completed;
    const BoardCalendar* built = timeline_.calendar();
    if (newDay && byDay && (!built || *built != BoardCalendar::current())) {
        shownKey_.reset();
        rebuild();
    }
    return true;
}

const BoardGridItem& BoardWorkspaceView::gridItem(const BoardEntry& entry) {
    const auto [it, fresh] = items_.try_emplace(&entry);
    if (fresh)
        it->second = makeGridItem(entry, measurementsOf(board_, entry), now_, board_.taskClaims().claimed(entry),
                                  &board_.deviceLabels());
    return it->second;
}

BoardWorkspaceView::~BoardWorkspaceView() { stopFollowing(); }

ArchiveQuery BoardWorkspaceView::query() const {
    ArchiveQuery q;
    q.view = viewChoices[choiceOf(board_.filter())].view;
    q.states = board_.selectedStates();
    q.legacyState = board_.usesLegacyState();
    q.project = board_.project();
    q.search = board_.searchText();
    return q;
}

SearchRequest BoardWorkspaceView::searchRequest(const ArchiveQuery& q, std::uint64_t revision) {
    const auto& entries = board_.catalog().entries;
    auto request = archiveSearchRequest(
        q, board_.board().subscribedChannels,
        [&](SliceEntries filter, const std::optional<std::string>& project, const std::set<std::string>& states,
            const BoardSearchTerms& terms) {
            SlicesKey key{revision, board_.claimsRevision(), filter, project, states, terms.fields, terms.conflicting};
            if (!slices_ || slices_->first != key)
                slices_.emplace(std::move(key),
                                entrySearchSlices(entries, filter, project, states, terms, &board_.taskClaims()));
            return slices_->second;
        });
    request.scope = board_.insightScope();
    request.revision = revision;
    return request;
}

AnalyticsRequest BoardWorkspaceView::analyticsRequest() const {
    const auto f = board_.filter();
    return {board_.insightScope(), f == BoardFeedFilter::timeline || f == BoardFeedFilter::completed};
}

void BoardWorkspaceView::rebuild() {
    metrics_->request(analyticsRequest());
    if (!board_.connected()) {
        // A scope no longer live ends the search under way and drops its replies.
        SearchRequest notLive;
        notLive.scope = board_.insightScope();
        ranked_->request(notLive);
        pages_->setCurrentIndex(0);
        detail_->hide();
        paneRule_->hide();
        return;
    }
    pages_->setCurrentIndex(1);
    const ArchiveQuery q = query();
    const bool projectFilter = isProjectFilter(board_.filter());
    heading_->setVisible(projectFilter);
    back_->setVisible(!projectFilter);
    listTitle_->setVisible(!projectFilter);
    const bool byDayFilter = board_.filter() == BoardFeedFilter::timeline || board_.filter() == BoardFeedFilter::completed;
    listTitle_->setText(byDayFilter ? QStringLiteral("Timeline") : QStringLiteral("Tasks"));
    const auto& activity = board_.boardActivity();
    busy_->setVisible(activity.has_value());
    busy_->setToolTip(activity ? text(*activity) : QString());
    search_->setSearchText(text(q.search));
    const std::uint64_t revision = board_.catalogRevision();
    const bool projectList = isProjectFilter(board_.filter());
    // The project filters show the projects list, with its own field, in place of the archive's.
    focus_.search = projectList ? &projectsList_->search() : search_;
    search_->setVisible(!projectList);
    chips_->setVisible(!projectList);
    gridHolder_->setVisible(!projectList);
    footer_->setVisible(!projectList);
    chipsRule_->setVisible(!projectList);
    footerRule_->setVisible(!projectList);
    // The archive list takes the projects list's place: shown again, that list starts afresh.
    if (!projectList && !projectsList_->isHidden()) projectsList_->startAfresh();
    // Handed over before the list is shown, so its first build already has them.
    if (projectList) projectsList_->setCompletionDates(completionDates());
    projectsList_->setVisible(projectList);
    if (projectList) {
        // The archive list shown next appears anew: no selection is reconciled against an old key.
        listKey_.reset();
        // The search here runs without the project and state narrowing of the archive.
        ArchiveQuery plain = q;
        plain.project.reset();
        plain.states.clear();
        const SearchRequest request = searchRequest(plain, revision);
        ranked_->request(request);
        const auto* ranked = ranked_->ranked(request);
        projectsList_->setRankedHits(ranked ? std::optional(ranked->hits.hits) : std::nullopt);
        projectsList_->refresh();
        shownKey_.reset();
        placeDetail();
        return;
    }
    const auto& entries = board_.catalog().entries;
    // Changed records are shown with their ages as of now.
    if (!itemsKey_ || std::get<0>(*itemsKey_) != revision) now_ = static_cast<std::int64_t>(std::time(nullptr));
    const std::uint64_t metricsRevision = board_.metricsRevision();
    const std::uint64_t claimsRevision = board_.claimsRevision();
    const std::tuple itemsKey{revision, metricsRevision, claimsRevision, now_};
    if (itemsKey_ != itemsKey) {
        items_.clear();
        itemsKey_ = itemsKey;
    }
    const DayFolding folding{board_.daysCollapsedByDefault(), board_.flippedDays(), board_.selectedRecordID()};
    const bool byDay = q.view == ArchiveView::timeline || q.view == ArchiveView::completed;
    const SearchRequest request = searchRequest(q, revision);
    ranked_->request(request);
    const auto* ranked = ranked_->ranked(request);
    const auto* usage = byDay ? board_.usage() : nullptr;
    ListKey key{revision, metricsRevision, ranked ? rankedRevision_ : 0, usage ? usage->revision : 0,
                claimsRevision, now_, q,
                folding.collapseDefault, folding.flipped, byDay ? folding.selectedID : std::nullopt,
                board_.loadingHistory()};
    if (key != shownKey_) {
        const ArchiveList list = archiveList(entries, q, ranked ? hitPositions(ranked->activeTasks) : HitPositions{},
                                             &board_.taskClaims());
        // The chips show the states in force, a state-like filter's own included.
        states_->show(list.stateCounts, effectiveSelectedStates(q), list.fixedStates);
        projects_->show(list.projectChips, q.project);
        // Loops stand beside the open tasks while no state narrows them.
        const bool loops = !byDay && q.view != ArchiveView::allThreads && effectiveSelectedStates(q).empty();
        const auto visibleLoops = loops ? scheduleList(entries, q.search, q.project, now_, QTimeZone::systemTimeZone())
                                        : std::vector<const BoardEntry*>{};
        auto sections = byDay ? timelineSections(list.visible, folding)
                              : gridSections(
                                    list.visible, q,
                                    [this](const BoardEntry& e) -> const BoardGridItem& { return gridItem(e); }, folding,
                                    ranked ? &ranked->activeTasks : nullptr);
        for (auto& loop : scheduleSections(visibleLoops, [this](const BoardEntry& e) { return gridItem(e); }))
            sections.push_back(std::move(loop));
        showReadouts(list.visible.size(), visibleLoops.size(), !request.query.empty(), q, ranked);
        // A change of what is asked for (not of the records) drops a selection left unlisted.
        std::vector<std::string> listKey = {listTitle_->text().toStdString(), q.search, q.project.value_or("\x1f")};
        for (const auto& state : effectiveSelectedStates(q)) listKey.push_back(state);
        if (listKey_ && *listKey_ != listKey) reconcileSelection(list.visible, visibleLoops);
        listKey_ = listKey;
        // The grid keeps its selection and scroll while the list stays the same list.
        grid_->showSections(std::move(sections), std::move(listKey), board_.selectedRecordID());
        shownKey_ = std::move(key);
    } else {
        grid_->showInspected(board_.selectedRecordID());
    }
    const auto line = byDay ? measurementStatus(board_.metricsPhase(), board_.activityPhase()) : std::nullopt;
    status_->setVisible(line.has_value());
    status_->setText(line ? text(line->text) : QString());
    status_->setToolTip(line ? text(line->help) : QString());
    retry_->setVisible(line && line->retry);
    showHistoryState(q);
    placeDetail();
}

// The footer: what is listed, the search's mode, and the board's name.
void BoardWorkspaceView::showReadouts(std::size_t records, std::size_t schedules, bool queryActive,
                                      const ArchiveQuery& q, const BoardArchiveSearch::Ranked* ranked) {
    const QLocale locale;
    const bool counted = isProjectFilter(board_.filter());
    const bool one = records == 1;
    count_->setText(locale.toString(static_cast<qulonglong>(records)) + QStringLiteral(" ") +
                    (counted ? (one ? QStringLiteral("record") : QStringLiteral("records"))
                             : (one ? QStringLiteral("task") : QStringLiteral("tasks"))));
    schedules_->setVisible(schedules > 0);
    schedules_->setText(locale.toString(static_cast<qulonglong>(schedules)) + QStringLiteral(" schedules"));
    const bool hybrid = ranked && ranked->activeTasks.mode == "hybrid";
    const bool warming = ranked && ranked->activeTasks.semanticState == "warming";
    mode_->setVisible(queryActive);
    mode_->setText(hybrid    ? QStringLiteral("Meaning and keywords")
                   : warming ? QStringLiteral("Keywords \u00B7 indexing")
                             : QStringLiteral("Keyword matches"));
    mode_->setAccessibleName(hybrid ? QStringLiteral("Semantic and keyword search") : QStringLiteral("Keyword search"));
    const auto& readings = board_.taskMetrics().value;
    partial_->setVisible(readings && readings->scope == board_.insightScope() && !readings->complete && !queryActive);
    const std::string name = board_.board().boardName;
    // The footer names the default board too.
    boardName_->setText(text(name == "default" ? name : shownBoardName(name)));
    const bool byDay = q.view == ArchiveView::timeline || q.view == ArchiveView::completed;
    const bool narrowed = !effectiveSelectedStates(q).empty() || q.project.has_value();
    empty_->setVisible(records == 0 && schedules == 0);
    showEmptyState(empty_, byDay ? QStringLiteral("clock") : QStringLiteral("square.grid.2x2"),
                   board_.loadingHistory()   ? QStringLiteral("Loading records\u2026")
                   : queryActive || narrowed ? QStringLiteral("No matches in this view")
                   : byDay                   ? QStringLiteral("No task outcomes yet")
                                             : QStringLiteral("No open tasks"));
}

void BoardWorkspaceView::showHistoryState(const ArchiveQuery&) {
    const bool loading = board_.loadingHistory();
    const auto& error = board_.historyError();
    historyBusy_->setVisible(loading);
    history_->setVisible(loading || error.has_value());
    history_->setText(loading ? QStringLiteral("Loading history\u2026") : error ? text(*error) : QString());
    historyRetry_->setVisible(!loading && error.has_value());
}

// A selection whose record is listed no more is dropped.
void BoardWorkspaceView::reconcileSelection(const std::vector<const BoardEntry*>& records,
                                            const std::vector<const BoardEntry*>& schedules) {
    const auto& id = board_.selectedRecordID();
    if (!id) return;
    const auto listed = [&](const std::vector<const BoardEntry*>& list) {
        return std::any_of(list.begin(), list.end(), [&](const BoardEntry* e) { return e->id == *id; });
    };
    if (!listed(records) && !listed(schedules)) board_.closeRecord();
}

const std::optional<std::map<std::string, std::int64_t>>& BoardWorkspaceView::completionDates() {
    const auto& cache = board_.taskMetrics();
    const auto scope = board_.insightScope();
    auto key = std::tuple(board_.catalogRevision(), scope, cache.scope, cache.revision);
    if (completionDatesKey_ != key) {
        const bool read = cache.scope == std::optional(scope) && cache.value;
        completionDates_ = boardCompletionDates(*board_.sharedEntries(), read ? &*cache.value : nullptr);
        completionDatesKey_ = std::move(key);
    }
    return completionDates_;
}

// One outcome per listed record: its figures when read, else only its recorded outcome date.
std::vector<BoardGridSection> BoardWorkspaceView::timelineSections(const std::vector<const BoardEntry*>& visible,
                                                                   const DayFolding& folding) {
    std::vector<BoardOutcome> outcomes;
    outcomes.reserve(visible.size());
    for (std::size_t i = 0; i < visible.size(); ++i) {
        const BoardEntry& e = *visible[i];
        BoardOutcome o{static_cast<int>(i), e.id, e.channel, e.status, {}};
        if (board_.measurementRow(e.id, e.channel)) o.measurements = gridItem(e).measurements;
        else o.measurements.terminal = e.recordedOutcomeDate;
        outcomes.push_back(std::move(o));
    }
    return timeline_.sections(std::move(outcomes), board_.insightScope(), board_.usage(), BoardCalendar::current(),
                              folding.collapseDefault, folding.flipped, folding.selectedID,
                              [&](int index) { return gridItem(*visible[static_cast<std::size_t>(index)]); });
}

void BoardWorkspaceView::followRecord() {
    std::optional<FollowedThread> key;
    const auto scope = board_.insightScope();
    if (const BoardEntry* entry = isVisible() ? board_.selectedEntry() : nullptr;
        entry && entry->isOpenTask() && scope.live)
        key = FollowedThread{entry->id, entry->channel, scope};
    if (key == followed_) return;
    stopFollowing();
    followed_ = key;
    if (!key) return;
    follow_ = std::make_unique<client::CancellationSource>();
    // Runs on by itself until its record, board or section moves on, or it is cancelled.
    board_.pollBoardThread(key->id, key->channel, key->scope, followInterval_, follow_->token());
}

void BoardWorkspaceView::stopFollowing() {
    if (follow_) follow_->cancel();
    follow_.reset();
    followed_.reset();
}

void BoardWorkspaceView::placeDetail() {
    followRecord();
    const bool open = board_.connected() && board_.selectedRecordID().has_value();
    if (!open) paneShown_.reset();
    // Who held the keyboard before the pane could cover the grid.
    QWidget* holder = QApplication::focusWidget();
    detail_->setVisible(open);
    grid_->setPaneWidth(narrow() ? 0 : BoardRecordDetail::paneWidth);
    const bool covered = open && narrow();
    // Finding over a covered list first brings the list back.
    if (covered) focus_.revealSearch = [this] { board_.closeRecord(); };
    else focus_.revealSearch = nullptr;
    listArea_->setVisible(!covered);
    listArea_->layout()->setContentsMargins(0, 0, open && !covered ? BoardRecordDetail::paneWidth : 0, 0);
    paneRule_->setVisible(open && !covered);
    if (!open) return;
    detail_->setCompact(covered);
    const int width = covered ? this->width() : BoardRecordDetail::paneWidth;
    // The list area's top, laid out first if the archive has just been shown.
    archive_->layout()->activate();
    const int top = listArea_->mapTo(this, QPoint(0, 0)).y();
    detail_->setGeometry(this->width() - width, top, width, height() - top);
    detail_->raise();
    if (!covered) {
        paneRule_->setGeometry(detail_->x(), top, 1, height() - top);
        paneRule_->raise();
    }
    // A record opened, or the window narrowed, with the pane over the list.
    const std::pair shown{*board_.selectedRecordID(), covered};
    if (paneShown_ != shown) {
        paneShown_ = shown;
        narrowPaneFocus(covered, holder);
    }
}

// Over the list the pane takes the keyboard from the grid or the search, never from another
// control the user is typing in.
void BoardWorkspaceView::narrowPaneFocus(bool narrowPane, QWidget* holder) {
    if (!narrowPane) return;
    const auto holds = [holder](const QWidget* w) { return w && (w == holder || w->isAncestorOf(holder)); };
    if (holder && !holds(focus_.search) && !holds(focus_.grid)) return;
    setBackFocused(true);
}

bool BoardWorkspaceView::backFocused() const { return detail_->isVisible() && detail_->closeButton().hasFocus(); }

void BoardWorkspaceView::setBackFocused(bool focused) {
    if (focused) detail_->focusBack();
    else if (backFocused()) detail_->closeButton().clearFocus();
}

void BoardWorkspaceView::openRecord(const QString& id) { board_.openRecord(id.toStdString()); }

// A filter chosen from the toolbar closes the open record; the same filter is not set again,
// so its picked states stay.
void BoardWorkspaceView::showFilter(BoardFeedFilter filter) {
    board_.closeRecord();
    board_.setFilter(filter);
}

void BoardWorkspaceView::closeRecord() {
    board_.closeRecord();
    focusGrid();
    grid_->selectFirstVisibleItem();
}

void BoardWorkspaceView::focusSearch() {
    if (board_.connected()) focus_.focusSearch();
}

void BoardWorkspaceView::focusGrid() {
    if (grid_->isVisible()) grid_->setFocus(Qt::OtherFocusReason);
}

// Ctrl+F (Caps Lock aside, no other modifier) in this archive, unless another text editor of
// the window is being edited.
bool BoardWorkspaceView::takesFind(QObject* watched, QEvent* event) const {
    if (event->type() != QEvent::ShortcutOverride) return false;
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() != Qt::Key_F || (key->modifiers() & ~Qt::KeypadModifier) != Qt::ControlModifier) return false;
    auto* target = qobject_cast<QWidget*>(watched);
    if (!target || (target != this && !isAncestorOf(target))) return false;
    const bool editing = qobject_cast<QLineEdit*>(target) || qobject_cast<QTextEdit*>(target) ||
                         qobject_cast<QPlainTextEdit*>(target);
    return !editing || target == search_ || target == &projectsList_->search();
}

bool BoardWorkspaceView::eventFilter(QObject* watched, QEvent* event) {
    if (takesFind(watched, event)) {
        event->accept();
        focusSearch();
        return true;
    }
    if (watched == search_ && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->modifiers() & ~Qt::KeypadModifier) return QWidget::eventFilter(watched, event);
        switch (key->key()) {
            case Qt::Key_Down:
                focusGrid();
                grid_->selectFirstVisibleItem();
                return true;
            case Qt::Key_Return:
            case Qt::Key_Enter:
                if (!grid_->sections().empty()) {
                    focusGrid();
                    grid_->openSelection();
                }
                return true;
            case Qt::Key_Escape:
                if (!search_->text().isEmpty()) {
                    search_->clear();
                    board_.setSearchText({});
                } else {
                    focusGrid();
                    grid_->selectFirstVisibleItem();
                }
                return true;
            default: break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void BoardWorkspaceView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeDetail();
}

void BoardWorkspaceView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    metrics_->setShown(true);
    ranked_->setShown(true);
    minute_.start();
    followRecord();
}

void BoardWorkspaceView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    stopFollowing();
    minute_.stop();
    // Minimising the window is no leaving: the search and the figures go on as they were.
    if (event->spontaneous()) return;
    // Leaving the section: coming back shows the lists anew.
    projectsList_->startAfresh();
    ranked_->forgetReplies();
    listKey_.reset();
    ranked_->setShown(false);
    metrics_->setShown(false);
}

}  // namespace quorlex::board
