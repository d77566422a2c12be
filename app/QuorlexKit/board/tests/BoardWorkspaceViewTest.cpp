// The board section offscreen on the preview workspace: the grid's sections and tiles, Find
// and the keyboard hand-over between search and grid, the state chips, and the record pane
// with its fields, figures, comments and buttons, beside the grid or over it when narrow.
#include <QApplication>
#include <ctime>
#include <QClipboard>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

#include "board/BoardFilterChips.hpp"
#include "board/BoardGridView.hpp"
#include "board/BoardRecordDetail.hpp"
#include "board/BoardRecordedActivity.hpp"
#include "board/BoardProjectWorkCard.hpp"
#include "board/BoardProjectsView.hpp"
#include "board/BoardViewStyle.hpp"
#include "board/BoardTaskActivityView.hpp"
#include "board/BoardWorkspaceView.hpp"
#include "board/BoardWorkerUpdates.hpp"
#include "demo/DemoFixtures.hpp"
#include "store/StoreBanners.hpp"
#include "store/StoreContinuations.hpp"
#include "store/board/BoardStore.hpp"
#include "board/tests/BoardPreviewStore.hpp"
#include "board/tests/ScriptedBoard.hpp"
#include "store/tests/StoreTestSupport.hpp"
#include "ui/WorkspaceSearchField.hpp"
#include "sys/tests/test_paths.hpp"

namespace quorlex::board {
namespace {

using namespace store::testing;

std::vector<std::string> sectionNames(const BoardGridView& grid) {
    std::vector<std::string> out;
    for (const auto& s : grid.sections()) out.push_back(s.name);
    return out;
}

QLabel* field(QWidget* root, const QString& name) {
    return root->findChild<QLabel*>(QStringLiteral("field:") + name);
}

QPushButton* button(QWidget* root, const QString& text) {
    for (auto* b : root->findChildren<QPushButton*>())
        if (b->text() == text && b->isVisible()) return b;
    return nullptr;
}

class BoardWorkspace : public ::testing::Test, protected board::testing::PreviewWorkspace {
  protected:
    void SetUp() override {
        open(QSize(1200, 800));
        QApplication::setActiveWindow(view.get());
        ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
        // The archive opens on its projects; most of these cases look at the open tasks.
        EXPECT_EQ(board().filter(), store::BoardFeedFilter::projects);
        board().setFilter(store::BoardFeedFilter::tasks);
    }
    void TearDown() override {
        view.reset();
        // The view's own reads (a project's "Up next") end on the turn after their cancelling.
        client::testing::spinFor(std::chrono::milliseconds(50));
        release(store);
    }
    store::BoardStore& board() { return store->boardSection(); }
};

TEST_F(BoardWorkspace, OpenTasksShowBySectionAndTheChipsNarrowThem) {
    EXPECT_EQ(sectionNames(view->grid()),
              (std::vector<std::string>{"Working", "Needs input", "Review", "Blocked", "Claimed", "Ready",
                                        "Schedules \u00B7 Throughout the day", "Schedules \u00B7 Daily",
                                        "Schedules \u00B7 Weekly"}));
    EXPECT_GT(view->grid().columns(), 1);
    board().selectStates({"Blocked"});
    EXPECT_EQ(sectionNames(view->grid()), (std::vector<std::string>{"Blocked"}));
    board().selectStates({});
    board().setFilter(store::BoardFeedFilter::timeline);
    const auto& timeline = view->grid().sections();
    ASSERT_GT(timeline.size(), 2u);
    EXPECT_GE(timeline[0].completedDayCount, 5) << "a week of finished tasks";
    EXPECT_EQ(timeline[0].closedDayCount, timeline[0].completedDayCount);
    for (std::size_t i = 1; i < timeline.size(); ++i) EXPECT_TRUE(timeline[i].collapsed) << timeline[i].name;
    const QString first = QString::fromStdString(*timeline[1].dayID);
    emit view->grid().toggleDayRequested(first);
    EXPECT_FALSE(view->grid().sections()[1].collapsed);
    emit view->grid().toggleDayRequested(QString());
    for (std::size_t i = 1; i < view->grid().sections().size(); ++i) EXPECT_TRUE(view->grid().sections()[i].collapsed);

    // A folded day opened only because its record is shown folds again with one click.
    ASSERT_TRUE(view->grid().sections()[1].firstHiddenID);
    board().selectBoardThread(*view->grid().sections()[1].firstHiddenID);
    QApplication::processEvents();
    ASSERT_FALSE(view->grid().sections()[1].collapsed) << "the shown record holds its day open";
    emit view->grid().toggleDayRequested(first);
    QApplication::processEvents();
    EXPECT_EQ(board().selectedRecordID(), std::nullopt);
    EXPECT_TRUE(view->grid().sections()[1].collapsed);
    EXPECT_TRUE(board().flippedDays().empty());
    // Folding every day with another open leaves no record open.
    emit view->grid().toggleDayRequested(QString::fromStdString(*view->grid().sections()[2].dayID));
    board().selectBoardThread(*view->grid().sections()[1].firstHiddenID);
    QApplication::processEvents();
    emit view->grid().toggleDayRequested(QString());
    QApplication::processEvents();
    EXPECT_EQ(board().selectedRecordID(), std::nullopt);
    for (std::size_t i = 1; i < view->grid().sections().size(); ++i) EXPECT_TRUE(view->grid().sections()[i].collapsed);
}

// Runs the "Board options" item named `text`.
void choose(BoardWorkspaceView& view, const QString& text) {
    for (auto* action : view.optionsButton().menu()->actions())
        if (action->text() == text) return action->trigger();
    ADD_FAILURE() << "no item " << text.toStdString();
}

TEST_F(BoardWorkspace, TheToolbarLeadsBackToProjectsAndItsMenuBrowsesAndRefreshes) {
    auto* heading = view->findChild<QLabel*>(QStringLiteral("boardHeading"));
    auto* title = view->findChild<QLabel*>(QStringLiteral("boardListTitle"));
    EXPECT_EQ(view->optionsButton().accessibleName(), QStringLiteral("Board options"));
    EXPECT_EQ(view->optionsButton().toolTip(), QStringLiteral("Browse and refresh archived records"));
    QStringList items;
    for (auto* action : view.get()->optionsButton().menu()->actions()) items << action->text();
    EXPECT_EQ(items, (QStringList{"Browse open tasks", "Outcome timeline", "", "Refresh archive"}));
    EXPECT_TRUE(view->projectsButton().isVisible());
    EXPECT_EQ(title->text(), QStringLiteral("Tasks"));
    // Padded on the leading and trailing sides only: the row is as tall as its tallest item.
    auto* toolbar = view->optionsButton().parentWidget();
    int tallest = 0;
    for (auto* w : toolbar->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (w->isVisible()) tallest = std::max(tallest, w->sizeHint().height());
    EXPECT_EQ(toolbar->height(), tallest);
    EXPECT_EQ(view->optionsButton().geometry().right(), toolbar->width() - 1 - 6);
    EXPECT_EQ(view->projectsButton().x(), 6);

    // The same filter again closes the record and keeps the picked states.
    board().selectStates({"Blocked"});
    board().openRecord("102");
    choose(*view, QStringLiteral("Browse open tasks"));
    EXPECT_EQ(board().selectedRecordID(), std::nullopt);
    EXPECT_EQ(board().selectedStates(), (std::set<std::string>{"Blocked"}));
    // Another filter starts without them.
    board().openRecord("102");
    choose(*view, QStringLiteral("Outcome timeline"));
    EXPECT_EQ(board().filter(), store::BoardFeedFilter::timeline);
    EXPECT_TRUE(board().selectedStates().empty());
    EXPECT_EQ(board().selectedRecordID(), std::nullopt);
    EXPECT_EQ(title->text(), QStringLiteral("Timeline"));
    board().setFilter(store::BoardFeedFilter::completed);
    EXPECT_EQ(title->text(), QStringLiteral("Timeline"));

    view->projectsButton().click();
    EXPECT_EQ(board().filter(), store::BoardFeedFilter::projects);
    EXPECT_TRUE(heading->isVisible());
    EXPECT_FALSE(view->projectsButton().isVisible());

    int applied = 0;
    QObject::connect(&store->events(), &store::StoreEvents::snapshotApplied, [&] { ++applied; });
    choose(*view, QStringLiteral("Refresh archive"));
    choose(*view, QStringLiteral("Refresh archive"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return applied == 2; })) << "each press reads the workspace once";
}

// Loops stand beside the open tasks, unless a state narrows the list; the footer counts both.
TEST_F(BoardWorkspace, LoopsStandBesideTheOpenTasks) {
    const auto scheduleSections = [&] {
        return std::count_if(view->grid().sections().begin(), view->grid().sections().end(),
                             [](const BoardGridSection& s) { return s.name.starts_with("Schedules"); });
    };
    ASSERT_GT(scheduleSections(), 0);
    EXPECT_TRUE(view->grid().sections().back().name.starts_with("Schedules")) << "after the task states";
    auto* count = view->findChild<QLabel*>(QStringLiteral("boardRecordCount"));
    auto* schedules = view->findChild<QLabel*>(QStringLiteral("boardScheduleCount"));
    EXPECT_TRUE(count->text().endsWith(QStringLiteral(" tasks"))) << count->text().toStdString();
    EXPECT_TRUE(schedules->isVisible());
    EXPECT_TRUE(schedules->text().endsWith(QStringLiteral(" schedules")));
    // The status row reads count, schedules, then the search mode, in small secondary type.
    auto* mode = view->findChild<QLabel*>(QStringLiteral("searchMode"));
    auto* row = count->parentWidget()->layout();
    EXPECT_LT(row->indexOf(count), row->indexOf(schedules));
    EXPECT_LT(row->indexOf(schedules), row->indexOf(mode));
    EXPECT_EQ(count->font().pixelSize(), projectFont::caption);
    EXPECT_EQ(mode->font().pixelSize(), projectFont::caption);
    EXPECT_EQ(count->palette().color(QPalette::WindowText), style::secondaryText());
    // A rule stands between the grid and its status row.
    const int under = row->parentWidget()->parentWidget()->layout()->indexOf(row->parentWidget()) - 1;
    auto* rule = row->parentWidget()->parentWidget()->layout()->itemAt(under)->widget();
    ASSERT_NE(rule, nullptr);
    EXPECT_TRUE(rule->isVisible());
    EXPECT_NE(dynamic_cast<DividerLine*>(rule), nullptr);
    // The projects list has no status row: nothing of the last filter's stays on screen.
    board().setFilter(store::BoardFeedFilter::projects);
    EXPECT_FALSE(schedules->isVisible());
    EXPECT_FALSE(count->isVisible());
    EXPECT_FALSE(rule->isVisible());
    board().setFilter(store::BoardFeedFilter::tasks);
    EXPECT_TRUE(schedules->isVisible());

    board().setFilter(store::BoardFeedFilter::ready);
    EXPECT_EQ(scheduleSections(), 0) << "Ready stands for its state";
    EXPECT_EQ(sectionNames(view->grid()), (std::vector<std::string>{"Ready"}));
    board().selectStates({});
    EXPECT_GT(scheduleSections(), 0) << "all states: every open task and the loops";
    EXPECT_GT(sectionNames(view->grid()).size(), 2u);

    board().setSearchText("no such words anywhere");
    auto* empty = view->findChild<QWidget*>(QStringLiteral("boardEmptyGrid"));
    EXPECT_TRUE(empty->isVisible());
    EXPECT_EQ(empty->findChild<QLabel*>("emptyTitle")->text(), QStringLiteral("No matches in this view"));
    EXPECT_EQ(empty->findChild<QLabel*>("emptySymbol")->property("symbol"), QStringLiteral("square.grid.2x2"));
    board().setFilter(store::BoardFeedFilter::completed);
    board().setSearchText("no such words anywhere");
    EXPECT_EQ(empty->findChild<QLabel*>("emptySymbol")->property("symbol"), QStringLiteral("clock"));
}

// The visible chip of the state row that reads `text`.
QToolButton* stateChip(BoardWorkspaceView& view, const QString& text) {
    // Chips made on a shown row show on the next turn of the loop.
    QApplication::processEvents();
    for (auto* b : view.stateFilters().findChildren<QToolButton*>())
        if (b->text() == text && b->isVisible()) return b;
    return nullptr;
}

// A state-like filter's own state is shown picked, a chip adds to it, and picking that state
// by hand lists the same list again: the grid keeps its selection.
TEST_F(BoardWorkspace, TheStateChipsShowAndChangeTheStatesInForce) {
    board().setFilter(store::BoardFeedFilter::ready);
    ASSERT_TRUE(board().usesLegacyState());
    ASSERT_TRUE(stateChip(*view, "Ready") && stateChip(*view, "Claimed") && stateChip(*view, "All states"));
    EXPECT_TRUE(stateChip(*view, "Ready")->isChecked());
    EXPECT_FALSE(stateChip(*view, "All states")->isChecked());
    stateChip(*view, "Claimed")->click();
    EXPECT_FALSE(board().usesLegacyState());
    EXPECT_EQ(board().selectedStates(), (std::set<std::string>{"Ready", "Claimed"}));
    EXPECT_EQ(sectionNames(view->grid()), (std::vector<std::string>{"Claimed", "Ready"}));
    stateChip(*view, "All states")->click();
    EXPECT_TRUE(board().selectedStates().empty());

    board().setFilter(store::BoardFeedFilter::tasks);
    board().setFilter(store::BoardFeedFilter::ready);
    view->grid().selectFirstVisibleItem();
    const auto picked = view->grid().selectedItemID();
    ASSERT_TRUE(picked);
    board().selectStates({"Ready"});
    EXPECT_EQ(view->grid().selectedItemID(), picked);
    EXPECT_TRUE(stateChip(*view, "Ready")->isChecked());
}

// The archive opens on its projects, where the grid is hidden: shown later, the grid has the
// empty message over it wherever the rows above it put it.
TEST_F(BoardWorkspace, TheEmptyMessageLiesOverTheGridAndTheRowsKeepTheirRoom) {
    board().setSearchText("no such words anywhere");
    QApplication::processEvents();
    auto* empty = view->findChild<QWidget*>(QStringLiteral("boardEmptyGrid"));
    ASSERT_TRUE(empty->isVisible());
    const auto placed = [&](QWidget* w) { return QRect(w->mapTo(view.get(), QPoint()), w->size()); };
    EXPECT_EQ(placed(empty), placed(&view->grid()));
    view->resize(520, 800);
    QApplication::processEvents();
    EXPECT_EQ(placed(empty), placed(&view->grid())) << "the chip rows wrap in a narrow window";

    // The state row 2 below the project chips; the search asks for 145 wide.
    const QRect projects = placed(&view->projectFilters()), states = placed(&view->stateFilters());
    EXPECT_EQ(states.top() - projects.bottom() - 1, 2);
    EXPECT_EQ(view->search().sizeHint().width(), 145);
    // A failed history reads as the store words it, never as markup.
    EXPECT_EQ(view->findChild<QLabel*>(QStringLiteral("historyState"))->textFormat(), Qt::PlainText);
}

// The archive list shown after the projects list appears anew: a record chosen meanwhile stays
// open though the archive does not list it, as no earlier list is compared with this one.
TEST_F(BoardWorkspace, TheArchiveAfterTheProjectsListKeepsTheRecordChosenThere) {
    QApplication::processEvents();
    board().setFilter(store::BoardFeedFilter::projects);
    QApplication::processEvents();
    board().setProject("atlas");
    board().openRecord("T-190");
    QApplication::processEvents();
    board().setFilter(store::BoardFeedFilter::tasks);
    QApplication::processEvents();
    std::vector<std::string> listed;
    for (const auto& section : view->grid().sections())
        for (const auto& item : section.items) listed.push_back(item.id);
    ASSERT_EQ(std::find(listed.begin(), listed.end(), "T-190"), listed.end());
    EXPECT_EQ(board().selectedRecordID(), std::optional<std::string>("T-190"));
}

TEST_F(BoardWorkspace, FindSearchesAndTheKeyboardOpensAndClosesARecord) {
    view->grid().setFocus();
    QTest::keyClick(&view->grid(), Qt::Key_F, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_FALSE(view->search().hasFocus()) << "Ctrl+Shift+F is not Find";
    QTest::keyClick(&view->grid(), Qt::Key_F, Qt::ControlModifier);
    EXPECT_TRUE(view->search().hasFocus());
    QTest::keyClicks(&view->search(), "EPUB chapter");
    EXPECT_EQ(board().searchText(), "EPUB chapter");
    EXPECT_EQ(sectionNames(view->grid()), (std::vector<std::string>{"Needs input"}))
        << "no daemon ranks a preview's search: the words narrow the state sections";
    QTest::keyClick(&view->search(), Qt::Key_Down);
    EXPECT_TRUE(view->grid().hasFocus());
    EXPECT_EQ(view->grid().selectedItemID(), "102");
    QTest::keyClick(&view->grid(), Qt::Key_Return);
    EXPECT_EQ(board().selectedRecordID(), "102");
    EXPECT_TRUE(view->detail().isVisible());
    QTest::keyClick(&view->grid(), Qt::Key_Escape);
    EXPECT_FALSE(board().selectedRecordID().has_value());
    EXPECT_FALSE(view->detail().isVisible());
    QTest::keyClick(&view->grid(), Qt::Key_F, Qt::ControlModifier);
    EXPECT_TRUE(view->search().hasFocus());
    QTest::keyClick(&view->search(), Qt::Key_Escape);
    EXPECT_TRUE(board().searchText().empty()) << "the first Escape clears the search";
    EXPECT_TRUE(view->search().hasFocus());
}

// Beside the list the pane has a one-pixel rule over its leading edge; over the list (narrow)
// and with no record open there is none. Either way the toolbar row stays above the pane.
TEST_F(BoardWorkspace, ThePaneLiesUnderTheToolbarWithARuleOnItsLeadingEdge) {
    auto* rule = view->findChild<QWidget*>(QStringLiteral("boardPaneRule"));
    ASSERT_NE(rule, nullptr);
    EXPECT_FALSE(rule->isVisible()) << "no record open";
    board().openRecord("102");
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->detail().isVisible(); }));
    EXPECT_TRUE(rule->isVisible());
    // Pane and rule sit below the toolbar row and its divider, which span the whole width.
    auto* options = view->findChild<QWidget*>(QStringLiteral("boardOptions"));
    ASSERT_NE(options, nullptr);
    const int toolbarBottom = options->mapTo(view.get(), QPoint(0, options->height())).y();
    EXPECT_GT(view->detail().y(), toolbarBottom);
    EXPECT_EQ(view->detail().y() + view->detail().height(), view->height());
    EXPECT_EQ(rule->geometry(), QRect(view->detail().x(), view->detail().y(), 1, view->detail().height()));
    EXPECT_GT(options->mapTo(view.get(), QPoint(0, 0)).x(), view->detail().x())
        << "the options stay at the trailing edge above the pane";
    view->resize(BoardWorkspaceView::narrowWidth - 100, 800);
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->narrow(); }));
    EXPECT_TRUE(view->detail().isVisible());
    EXPECT_FALSE(rule->isVisible()) << "a pane over the list needs no rule";
    EXPECT_TRUE(options->isVisible()) << "over the list, the toolbar stays reachable";
    EXPECT_FALSE(view->grid().isVisible());
    EXPECT_GT(view->detail().y(), options->mapTo(view.get(), QPoint(0, options->height())).y());
    view->resize(1200, 800);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !view->narrow(); }));
    EXPECT_TRUE(rule->isVisible());
    EXPECT_EQ(rule->x(), view->detail().x());
    board().closeRecord();
    EXPECT_FALSE(rule->isVisible());
}

TEST_F(BoardWorkspace, TheRecordPaneShowsFieldsFiguresAndComments) {
    board().setFilter(store::BoardFeedFilter::timeline);
    ASSERT_TRUE(QTest::qWaitFor([&] { return board().measurementRow("T-201", "dev") != nullptr; }));
    board().openRecord("T-201");
    EXPECT_TRUE(view->grid().tileRect("T-201").has_value()) << "its day unfolds";
    auto* detail = &view->detail();
    ASSERT_TRUE(QTest::qWaitFor([&] { return detail->findChild<QLabel*>("commentsHeading") != nullptr; }));
    EXPECT_EQ(field(detail, "Project")->text(), "quor-router");
    EXPECT_EQ(field(detail, "State")->text(), "Completed");
    EXPECT_TRUE(field(detail, "Runtime")->text().startsWith("1h 30m"));
    EXPECT_EQ(field(detail, "Tokens")->text(), QLocale().toString(1280000));
    EXPECT_EQ(field(detail, "Runtime basis")->text(), "Process lifetime");
    EXPECT_NE(button(detail, "Open PR"), nullptr);
    EXPECT_TRUE(detail->pullRequest().endsWith("/pull/201"));
    auto* copy = detail->findChild<QPushButton*>("copyRecordID");
    ASSERT_NE(copy, nullptr);
    copy->click();
    EXPECT_EQ(QApplication::clipboard()->text(), "T-201");
    EXPECT_EQ(store->banners().statusBannerMessage(), "Copied record ID");
}

// The pane is built with "Loading thread…" and its thread part is swapped when the reading
// arrives: nothing of the loading state stays, and the comments sit above "Copy record ID".
TEST_F(BoardWorkspace, AThreadArrivingReplacesOnlyTheThreadPartOfThePane) {
    board().setFilter(store::BoardFeedFilter::timeline);
    auto* detail = &view->detail();
    const auto labelsReading = [&](const QString& text) {
        int n = 0;
        for (auto* l : detail->findChildren<QLabel*>())
            if (l->text() == text) ++n;
        return n;
    };
    for (const char* id : {"T-201", "101"}) {
        board().openRecord(id);
        ASSERT_TRUE(QTest::qWaitFor([&] { return detail->findChild<QLabel*>("commentsHeading") != nullptr; })) << id;
        EXPECT_EQ(detail->findChildren<QLabel*>("commentsHeading").size(), 1) << id;
        EXPECT_EQ(labelsReading(QStringLiteral("Loading thread\u2026")), 0) << id;
        EXPECT_EQ(detail->findChildren<QLabel*>("recordTitle").size(), 1) << id;
        EXPECT_EQ(detail->findChild<QLabel*>("recordTitle")->text().toStdString(), board().selectedEntry()->title);
        auto* heading = detail->findChild<QLabel*>("commentsHeading");
        auto* copy = detail->findChild<QPushButton*>("copyRecordID");
        ASSERT_NE(copy, nullptr);
        EXPECT_LT(heading->mapTo(detail, QPoint()).y(), copy->mapTo(detail, QPoint()).y()) << id;
    }
}

// Pictures of the archive for a reader: the open tasks, and the timeline with a record open.
TEST_F(BoardWorkspace, ScreenshotsOfTheGridAndARecord) {
    const QString folder =
        QString::fromStdString(quor_sys::testing::buildFolder()) + QStringLiteral("/screenshots");
    QDir().mkpath(folder);
    view->resize(1400, 900);
    QTest::qWait(50);
    ASSERT_TRUE(view->grab().save(folder + QStringLiteral("/board-grid-demo.png")));
    board().setFilter(store::BoardFeedFilter::timeline);
    ASSERT_TRUE(QTest::qWaitFor([&] { return board().measurementRow("T-201", "dev") != nullptr; }));
    board().openRecord("T-201");
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->detail().findChild<QLabel*>("commentsHeading") != nullptr; }));
    QTest::qWait(50);
    ASSERT_TRUE(view->grab().save(folder + QStringLiteral("/board-record-demo.png")));
}

const BoardGridItem* shownItem(const BoardGridView& grid, const std::string& id) {
    for (const auto& s : grid.sections())
        for (const auto& item : s.items)
            if (item.id == id) return &item;
    return nullptr;
}

TEST_F(BoardWorkspace, TheMinutesTickMovesAgesAndKeepsWhatChanged) {
    const std::int64_t now = std::time(nullptr);
    const BoardEntry* entry = board().catalog().find("T-212");
    ASSERT_TRUE(entry);
    // The tile a grid made afresh at that time would show.
    const auto made = [&](std::int64_t at) {
        const Json* row = board().measurementRow(entry->id, entry->channel);
        return makeGridItem(*entry, row ? BoardMeasurements::fromRow(*row) : BoardMeasurements{}, at, nullptr);
    };
    view->grid().selectAndOpen("T-212");
    view->tick(now + 3 * 3600);
    ASSERT_TRUE(shownItem(view->grid(), "T-212"));
    EXPECT_EQ(shownItem(view->grid(), "T-212")->ageLabel, made(now + 3 * 3600).ageLabel);
    EXPECT_NE(made(now + 3 * 3600).ageLabel, made(now).ageLabel);
    EXPECT_EQ(view->grid().selectedItemID(), "T-212") << "the tick keeps the selection";

    // A record changed between two ticks: the next tick shows the change at the new time.
    auto edited = store->snapshot();
    for (auto& t : edited.board.tasks)
        if (t.id == "T-212") t.text = "Cache decoded chapter tables per book";
    store->applyLocalEdit(edited);
    view->tick(now + 4 * 3600);
    const BoardGridItem* retitled = shownItem(view->grid(), "T-212");
    ASSERT_TRUE(retitled);
    EXPECT_EQ(retitled->title, "Cache decoded chapter tables per book");
    entry = board().catalog().find("T-212");
    EXPECT_EQ(retitled->ageLabel, made(now + 4 * 3600).ageLabel);
    view->tick(now + 5 * 3600);
    EXPECT_EQ(shownItem(view->grid(), "T-212")->title, "Cache decoded chapter tables per book");
    EXPECT_EQ(shownItem(view->grid(), "T-212")->ageLabel, made(now + 5 * 3600).ageLabel);
}

TEST_F(BoardWorkspace, ReturnOnAFoldedTimelineOpensTheFirstRecordOfItsFirstFoldedDay) {
    board().setFilter(store::BoardFeedFilter::timeline);
    std::optional<std::string> first;
    for (const auto& s : view->grid().sections())
        if (s.collapsed && s.firstItemID()) {
            first = s.firstItemID();
            break;
        }
    ASSERT_TRUE(first);
    view->grid().setFocus();
    QTest::keyClick(&view->grid(), Qt::Key_Return);
    EXPECT_EQ(board().selectedRecordID(), first) << "unfolding the day replaces the sections being read";
    EXPECT_TRUE(view->grid().tileRect(*first).has_value());
}

TEST_F(BoardWorkspace, AnImportedTaskShowsItsRecordedActivity) {
    board().setFilter(store::BoardFeedFilter::timeline);
    board().openRecord("T-203");
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->detail().findChild<BoardRecordedActivity*>() != nullptr; }));
    auto* recorded = view->detail().findChild<BoardRecordedActivity*>();
    ASSERT_TRUE(QTest::qWaitFor([&] { return recorded->isVisible(); }));
    QStringList texts;
    for (auto* label : recorded->findChildren<QLabel*>()) texts << label->text();
    EXPECT_EQ(texts.value(0), QStringLiteral("Recorded activity"));
    EXPECT_TRUE(texts.contains(QStringLiteral("Attempt 2 \u00B7 Failed \u00B7 Home Server")))
        << "the node is named as the daemon names the device";
    EXPECT_TRUE(texts.contains(QStringLiteral("Attempt 1 \u00B7 Lost \u00B7 Home Server")));
    EXPECT_EQ(texts.last(), QStringLiteral("Changes requested \u00B7 Checks failed"));
    board().openRecord("T-201");
    ASSERT_TRUE(QTest::qWaitFor([&] { return board().selectedThread() != nullptr; }));
    recorded = view->detail().findChild<BoardRecordedActivity*>();
    EXPECT_TRUE(!recorded || !recorded->isVisible()) << "a task without a receipt has no such section";
}

// Over a narrow projects list the pane takes the keyboard from that list's own search field,
// as from the archive's.
TEST_F(BoardWorkspace, ANarrowPaneTakesTheKeyboardFromTheProjectsSearch) {
    board().setFilter(store::BoardFeedFilter::projects);
    view->resize(600, 800);
    QApplication::processEvents();
    auto& field = view->projectsList().search();
    ASSERT_TRUE(field.isVisible());
    field.setFocus();
    ASSERT_TRUE(field.hasFocus());
    board().openRecord("101");
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->detail().isVisible(); }));
    EXPECT_TRUE(view->detail().closeButton().hasFocus());
}

TEST_F(BoardWorkspace, ANarrowWindowPutsTheRecordOverTheList) {
    view->grid().setFocus();
    view->grid().selectAndOpen("101");
    EXPECT_EQ(view->detail().width(), BoardRecordDetail::paneWidth);
    EXPECT_TRUE(view->grid().isVisible());
    EXPECT_TRUE(view->grid().hasFocus()) << "a wide window leaves the keyboard where it was";
    auto& close = view->detail().closeButton();
    EXPECT_TRUE(close.text().isEmpty());
    EXPECT_EQ(close.accessibleName(), QStringLiteral("Close details"));
    const qint64 wideIcon = close.icon().cacheKey();
    EXPECT_FALSE(close.icon().isNull());
    view->resize(600, 800);
    EXPECT_EQ(view->detail().width(), 600);
    EXPECT_FALSE(view->grid().isVisible());
    EXPECT_TRUE(view->backFocused()) << "narrowing hands the keyboard to the way back";
    EXPECT_EQ(close.text(), QStringLiteral("Back to list"));
    EXPECT_EQ(close.accessibleName(), QStringLiteral("Back to list"));
    EXPECT_FALSE(close.icon().isNull());
    EXPECT_NE(close.icon().cacheKey(), wideIcon) << "the way back has its own icon";
    QTest::keyClick(&view->detail(), Qt::Key_Escape);
    EXPECT_TRUE(view->grid().isVisible());
    EXPECT_TRUE(view->grid().hasFocus());

    // Opened from the grid while narrow: the way back takes the keyboard; opened while the user
    // types elsewhere, the keyboard stays there.
    view->grid().selectAndOpen("103");
    EXPECT_TRUE(view->detail().closeButton().hasFocus());
    QTest::keyClick(&view->detail(), Qt::Key_Escape);
    QLineEdit elsewhere(view.get());
    elsewhere.show();
    elsewhere.setFocus();
    ASSERT_TRUE(elsewhere.hasFocus());
    board().openRecord("101");
    EXPECT_TRUE(view->detail().isVisible());
    EXPECT_TRUE(elsewhere.hasFocus());
}

// Finding over a record that covers the list closes the record first; beside the list the
// record stays open.
TEST_F(BoardWorkspace, FindClosesOnlyARecordThatCoversTheList) {
    view->grid().selectAndOpen("101");
    EXPECT_FALSE(view->focus().revealSearch);
    view->focusSearch();
    EXPECT_TRUE(view->search().hasFocus());
    EXPECT_EQ(board().selectedRecordID(), std::optional<std::string>("101"));
    view->resize(600, 800);
    ASSERT_TRUE(view->focus().revealSearch);
    view->focusSearch();
    EXPECT_FALSE(board().selectedRecordID().has_value());
    EXPECT_FALSE(view->detail().isVisible());
    EXPECT_TRUE(view->search().hasFocus());
    EXPECT_FALSE(view->focus().revealSearch) << "with the list back, nothing is left to reveal";
}

// The thread part of the pane against a scripted daemon: the busy row while the read runs, the
// failure with "Retry", which reads again, and the comments of the thread that then arrives.
// A shown archive runs its search and figures' loops: cancelled as its view goes, they end on
// the next turns of the event loop.
class ScriptedArchiveTest : public ScriptedStoreTest {
  protected:
    void TearDown() override {
        client::testing::spinFor(std::chrono::milliseconds(50));
        ScriptedStoreTest::TearDown();
    }
};

class BoardRecordThread : public ScriptedArchiveTest {
  protected:
    store::BoardStore& board() { return store->boardSection(); }
};

QLabel* labelReading(QWidget* root, const QString& text) {
    for (auto* l : root->findChildren<QLabel*>())
        if (l->text() == text && l->isVisible()) return l;
    return nullptr;
}

// A record of the legacy-named project opened from the projects list is still listed under
// Tasks, with its project's chip picked: both compare the project as the catalog holds it.
TEST_F(BoardRecordThread, ARecordChosenInTheProjectsListStaysListedUnderTasks) {
    const auto task = [](const char* id, const char* text, const char* project) {
        return nlohmann::json{{"id", id},    {"channel", "dev"},
                              {"text", text}, {"state", "ready"},
                              {"labels", {{"project", project}}}};
    };
    const nlohmann::json tasks{task("T1", "Fold the product word", "tarvell"), task("T2", "Read", "reader")};
    connect({{"board", board::testing::localBoard(tasks)}});
    BoardWorkspaceView view(board());
    view.resize(1200, 800);
    view.show();
    ASSERT_EQ(board().filter(), store::BoardFeedFilter::projects);
    view.projectsList().openEntry(*board().catalog().find("T1"));
    EXPECT_EQ(board().project(), std::optional<std::string>("quor"));
    board().setFilter(store::BoardFeedFilter::tasks);
    QApplication::processEvents();
    std::vector<std::string> listed;
    for (const auto& section : view.grid().sections())
        for (const auto& item : section.items) listed.push_back(item.id);
    EXPECT_EQ(listed, (std::vector<std::string>{"T1"}));
    EXPECT_EQ(board().selectedRecordID(), std::optional<std::string>("T1"));
    QStringList picked;
    for (auto* chip : view.projectFilters().findChildren<QToolButton*>())
        if (chip->isVisible() && chip->isChecked()) picked << chip->text();
    EXPECT_EQ(picked, QStringList{QStringLiteral("QUOR  1")});
}

TEST_F(BoardRecordThread, TheThreadPartLoadsFailsRetriesAndListsComments) {
    using Json = nlohmann::json;
    connect({{"board",
              board::testing::localBoard({{{"id", "T1"}, {"channel", "dev"}, {"text", "Fix"}, {"state", "ready"}}})}});
    daemon.replyText("board.threads.read",
                     R"({"ok":false,"error":{"code":"internal","message":"The board is not answering."}})");
    daemon.delay("board.threads.read", std::chrono::milliseconds(300));
    board().openRecord("T1");
    BoardRecordDetail pane(board());
    pane.resize(BoardRecordDetail::paneWidth, 700);
    pane.show();
    auto* busy = pane.findChild<QWidget*>("threadLoading");
    ASSERT_NE(busy, nullptr);
    EXPECT_TRUE(busy->isVisible());
    EXPECT_NE(labelReading(&pane, QStringLiteral("Loading thread\u2026")), nullptr);

    ASSERT_TRUE(spinUntil([&] { return button(&pane, QStringLiteral("Retry")) != nullptr; }));
    EXPECT_EQ(pane.findChild<QWidget*>("threadLoading"), nullptr) << "the failure takes the busy row's place";
    EXPECT_NE(labelReading(&pane, QStringLiteral("Couldn\u2019t load this thread")), nullptr);
    bool told = false;
    for (auto* l : pane.findChildren<QLabel*>()) told |= l->text().contains(QStringLiteral("The board is not answering."));
    EXPECT_TRUE(told) << "the daemon's reason is shown";
    EXPECT_EQ(sent("board.threads.read").size(), 1u);

    daemon.answer("board.threads.read",
                  {{"root", {{"id", "T1"}, {"channel", "dev"}, {"text", "Fix"}}},
                   {"replies", Json::array({{{"id", "m1"}, {"author", "reviewer"}, {"text", "Looks right to me"}}})}});
    button(&pane, QStringLiteral("Retry"))->click();
    ASSERT_TRUE(spinUntil([&] { return pane.findChild<QLabel*>("commentsHeading") != nullptr; }));
    EXPECT_EQ(sent("board.threads.read").size(), 2u) << "Retry reads the thread again";
    EXPECT_EQ(pane.findChild<QLabel*>("commentsHeading")->text(), QStringLiteral("Comments \u00B7 1"));
    EXPECT_EQ(button(&pane, QStringLiteral("Retry")), nullptr);
    // Widgets added to a shown pane show on the next turn of the event loop.
    QLabel* author = nullptr;
    QLabel* said = nullptr;
    ASSERT_TRUE(spinUntil([&] {
        author = labelReading(&pane, QStringLiteral("reviewer"));
        said = labelReading(&pane, QStringLiteral("Looks right to me"));
        return author && said;
    }));
    const QPoint a = author->mapTo(&pane, QPoint()), t = said->mapTo(&pane, QPoint());
    EXPECT_LT(a.y(), t.y()) << "the author stands above the text";
    EXPECT_EQ(a.x(), t.x());
    EXPECT_LT(author->font().pixelSize(), said->font().pixelSize());
}

// The status row and the empty list follow the board history by themselves, with no other
// change to redraw them: "Loading history…" and "Loading records…" while it loads, then its
// failure beside "Retry", which loads it again.
TEST_F(BoardRecordThread, TheStatusRowAndTheEmptyListFollowTheHistory) {
    connect({{"board", board::testing::localBoard()}});
    daemon.replyText("board.threads.list", R"({"ok":false,"error":{"code":"internal","message":"no"}})");
    daemon.delay("board.threads.list", std::chrono::milliseconds(300));
    store->setSelectedSection(AppSection::board);
    BoardWorkspaceView view(board());
    view.resize(1200, 800);
    view.show();
    board().setFilter(store::BoardFeedFilter::tasks);
    QApplication::processEvents();
    auto* history = view.findChild<QLabel*>(QStringLiteral("historyState"));
    auto* overlay = view.findChild<QWidget*>(QStringLiteral("boardEmptyGrid"));
    ASSERT_TRUE(history && overlay);
    const auto title = [&] { return overlay->findChild<QLabel*>(QStringLiteral("emptyTitle"))->text(); };
    ASSERT_TRUE(overlay->isVisible());
    struct Step {
        bool loading;
        QString state, title;
        bool retry;
    };
    board().refreshBoardHistory();
    const Step steps[] = {
        {true, QStringLiteral("Loading history\u2026"), QStringLiteral("Loading records\u2026"), false},
        {false, QString(), QStringLiteral("No open tasks"), true},
    };
    for (const auto& step : steps) {
        ASSERT_TRUE(spinUntil([&] { return board().loadingHistory() == step.loading; }));
        QApplication::processEvents();
        const QString state = step.loading ? step.state : QString::fromStdString(board().historyError().value_or(""));
        ASSERT_FALSE(state.isEmpty());
        EXPECT_TRUE(history->isVisible());
        EXPECT_EQ(history->text().toStdString(), state.toStdString());
        EXPECT_EQ(title().toStdString(), step.title.toStdString());
        EXPECT_EQ(button(&view, QStringLiteral("Retry")) != nullptr, step.retry);
    }
    button(&view, QStringLiteral("Retry"))->click();
    QApplication::processEvents();
    EXPECT_EQ(history->text().toStdString(), "Loading history\u2026");
    EXPECT_EQ(button(&view, QStringLiteral("Retry")), nullptr);
    ASSERT_TRUE(spinUntil([&] { return !board().loadingHistory(); }));
}

// The ranked search against a scripted daemon that answers every search with one hit.
class BoardArchiveSearching : public ScriptedArchiveTest {
  protected:
    void SetUp() override {
        ScriptedStoreTest::SetUp();
        connect({{"board", board::testing::localBoard(
                               {{{"id", "T1"}, {"channel", "dev"}, {"text", "Fix the parser"}, {"state", "ready"}}})}});
    }
    void answer(const char* semanticState) {
        daemon.answer("board.search", {{"hits", {{{"id", "T1"}, {"channel", "dev"}}}},
                                       {"mode", "keyword"},
                                       {"semantic_state", semanticState}});
    }
    store::BoardStore& board() { return store->boardSection(); }
    // The view shown on Tasks with `text` typed into its search.
    BoardArchiveSearch& searchFor(BoardWorkspaceView& view, const char* text) {
        view.resize(1200, 800);
        view.show();
        board().setFilter(store::BoardFeedFilter::tasks);
        board().setSearchText(text);
        return view.rankedSearch();
    }
};

// While the meaning index warms, the search is sent again after 2 s: not while the archive is
// off screen. Shown again, the search starts anew.
TEST_F(BoardArchiveSearching, HidingTheArchiveCancelsItsSearchAndShowingItStartsItAgain) {
    answer("warming");
    BoardWorkspaceView view(board());
    auto& search = searchFor(view, "parser");
    ASSERT_TRUE(spinUntil([&] { return search.sent() == 1 && sent("board.search").size() >= 1; }));
    const auto asked = sent("board.search").size();
    view.hide();
    client::testing::spinFor(std::chrono::milliseconds(2500));
    EXPECT_EQ(search.sent(), 1);
    EXPECT_EQ(sent("board.search").size(), asked);
    view.show();
    ASSERT_TRUE(spinUntil([&] { return search.sent() == 2; }));
}

// Minimising the window is no leaving of the archive: the search and the figures' loop go on,
// so coming back sends nothing again for the same request.
TEST_F(BoardArchiveSearching, MinimisingTheWindowKeepsTheSearchAndTheFiguresGoing) {
    answer("ready");
    BoardWorkspaceView view(board());
    auto& search = searchFor(view, "parser");
    ASSERT_TRUE(spinUntil([&] { return search.holdsReplies(); }));
    const auto asked = sent("board.search").size();
    const int refreshes = view.metricsRefresh().asked();
    view.showMinimized();
    QApplication::processEvents();
    EXPECT_TRUE(search.holdsReplies());
    view.showNormal();
    client::testing::spinFor(std::chrono::milliseconds(400));
    EXPECT_EQ(sent("board.search").size(), asked);
    EXPECT_EQ(view.metricsRefresh().asked(), refreshes);
    EXPECT_TRUE(search.holdsReplies());
}

// Leaving the section forgets the replies: coming back, none stands in until the search
// answers again.
TEST_F(BoardArchiveSearching, LeavingTheSectionForgetsTheReplies) {
    answer("ready");
    BoardWorkspaceView view(board());
    auto& search = searchFor(view, "parser");
    ASSERT_TRUE(spinUntil([&] { return search.holdsReplies(); }));
    view.hide();
    EXPECT_FALSE(search.holdsReplies());
    view.show();
    ASSERT_TRUE(spinUntil([&] { return search.holdsReplies(); }));
}

// Another board's request drops the results kept: back on the first board, none of its old
// results stand in until its own search answers.
TEST_F(BoardArchiveSearching, ResultsOfABoardLeftAreNotShownOnComingBack) {
    answer("ready");
    BoardArchiveSearch search(board());
    search.setShown(true);
    BoardSearchSlice dev;
    dev.channel = "dev";
    SearchRequest first{board().insightScope(), 1, "parser", {dev}, {}};
    ASSERT_TRUE(first.scope.live);
    search.request(first);
    ASSERT_TRUE(spinUntil([&] { return search.ranked(first) != nullptr; }));
    SearchRequest other = first;
    other.scope.name = "other";
    search.request(other);
    search.request(first);
    EXPECT_EQ(search.ranked(first), nullptr);
    ASSERT_TRUE(spinUntil([&] { return search.ranked(first) != nullptr; }));
    EXPECT_EQ(search.ranked(first)->hits.hits.size(), 1u);
}

// With no board connected no search is sent: the warming retries stop, and showing the
// archive again does not rerun the last search. Connected again, no old result stands in.
TEST_F(BoardArchiveSearching, NoSearchIsSentWhileNoBoardIsConnected) {
    const auto listed = board::testing::localBoard(
        {{{"id", "T1"}, {"channel", "dev"}, {"text", "Fix the parser"}, {"state", "ready"}}});
    const auto setBoard = [&](const nlohmann::json& state) {
        answerWorkspace({{"board", state}});
        await(store->refreshSnapshot(false));
        QApplication::processEvents();
    };
    const nlohmann::json none{{"connected", false}};
    answer("warming");
    BoardWorkspaceView view(board());
    auto& search = searchFor(view, "parser");
    ASSERT_TRUE(spinUntil([&] { return search.holdsReplies(); }));
    auto asked = sent("board.search").size();

    setBoard(none);
    EXPECT_FALSE(search.holdsReplies());
    client::testing::spinFor(std::chrono::milliseconds(2500));
    EXPECT_EQ(sent("board.search").size(), asked) << "no retry while warming";

    answer("ready");
    setBoard(listed);
    board().setSearchText("parser");
    QApplication::processEvents();
    EXPECT_FALSE(search.holdsReplies()) << "no old result stands in";
    ASSERT_TRUE(spinUntil([&] { return search.holdsReplies(); }));

    view.hide();
    setBoard(none);
    asked = sent("board.search").size();
    view.show();
    client::testing::spinFor(std::chrono::milliseconds(400));
    EXPECT_EQ(sent("board.search").size(), asked) << "showing the archive again sends nothing";
}

// A board connecting, or another board, while the archive is shown reads its figures at once,
// not on the next tick of the refresh timer; with no board connected nothing is asked.
class BoardScopeChange : public ScriptedArchiveTest {
  protected:
    store::BoardStore& board() { return store->boardSection(); }
};

TEST_F(BoardScopeChange, TheFiguresAreReadAgainAtOnce) {
    const nlohmann::json none{{"connected", false}};
    auto other = board::testing::localBoard();
    other["board_name"] = "other";
    connect({{"board", none}});
    daemon.answer("board.analytics", {{"tasks", nlohmann::json::array()}, {"complete", true}});
    BoardWorkspaceView view(board());
    view.resize(1200, 800);
    view.show();
    QApplication::processEvents();
    struct Step {
        const char* what;
        nlohmann::json board;
        bool asked;
    };
    const Step steps[] = {
        {"connecting", board::testing::localBoard(), true},
        {"another board", other, true},
        {"disconnecting", none, false},
        {"connecting again", board::testing::localBoard(), true},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        const auto before = sent("board.analytics").size();
        const int loopsBefore = view.metricsRefresh().asked();
        answerWorkspace({{"board", step.board}});
        await(store->refreshSnapshot(false));
        ASSERT_EQ(board().insightScope().live, step.asked);
        // With no board the loop ends at once rather than waking each period for nothing.
        EXPECT_EQ(view.metricsRefresh().asked(), loopsBefore + (step.asked ? 1 : 0));
        if (step.asked)
            EXPECT_TRUE(spinUntil([&] { return sent("board.analytics").size() > before; },
                                  std::chrono::milliseconds(2000)));
        else
            client::testing::spinFor(std::chrono::milliseconds(200));
        EXPECT_EQ(sent("board.analytics").size(), before + (step.asked ? 1 : 0));
        ASSERT_TRUE(spinUntil([&] { return !board().taskMetrics().job; }));
    }
}

// The figures are asked for at once and then once a period: a filter that changes what is
// needed starts the period over, and off screen a change asks for nothing until it is shown.
TEST_F(BoardScopeChange, TheFiguresLoopStartsOverWithItsRequestAndOnlyOnScreen) {
    connect({{"board", board::testing::localBoard()}});
    daemon.answer("board.analytics", {{"tasks", nlohmann::json::array()}, {"complete", true}});
    BoardWorkspaceView view(board());
    auto& loop = view.metricsRefresh();
    loop.setPeriod(std::chrono::milliseconds(1000));
    view.resize(1200, 800);
    EXPECT_EQ(loop.asked(), 0) << "nothing before the archive is shown";
    view.show();
    EXPECT_EQ(loop.asked(), 1);

    // The timeline needs the usage runs too: off screen they are not read until it is shown.
    view.hide();
    board().setFilter(store::BoardFeedFilter::timeline);
    client::testing::spinFor(std::chrono::milliseconds(300));
    EXPECT_EQ(loop.asked(), 1);
    EXPECT_TRUE(sent("board.usage").empty()) << "off screen nothing is asked";
    view.show();
    EXPECT_EQ(loop.asked(), 2);
    EXPECT_TRUE(spinUntil([&] { return !sent("board.usage").empty(); }));

    client::testing::spinFor(std::chrono::milliseconds(500));
    board().setFilter(store::BoardFeedFilter::tasks);
    EXPECT_EQ(loop.asked(), 3) << "another request asks at once";
    client::testing::spinFor(std::chrono::milliseconds(750));
    EXPECT_EQ(loop.asked(), 3) << "not at the old period's next tick";
    ASSERT_TRUE(spinUntil([&] { return loop.asked() == 4; }, std::chrono::milliseconds(2000)));
}

// "Open in Drive" leads to the live session working on an open task, never from a finished one.
TEST_F(BoardWorkspace, OpenInDriveShowsTheSessionWorkingOnTheTask) {
    auto* detail = &view->detail();
    board().openRecord("100");
    ASSERT_TRUE(QTest::qWaitFor([&] { return detail->findChild<QLabel*>("commentsHeading") != nullptr; }));
    EXPECT_FALSE(button(detail, "Open in Drive")) << "a completed task has no agent to show";
    EXPECT_TRUE(button(detail, "Open PR"));
    board().openRecord("102");
    ASSERT_TRUE(QTest::qWaitFor([&] { return button(detail, "Open in Drive") != nullptr; }));
    const auto session = agentSession(board(), *board().selectedEntry());
    ASSERT_TRUE(session);
    button(detail, "Open in Drive")->click();
    EXPECT_EQ(store->selectedSection(), AppSection::agents);
    EXPECT_EQ(store->selectedSessionId(), std::optional<std::string>(session->id));
    EXPECT_EQ(store->continuations().selectionID("term_02"), session->id);
}

// Going from record to record, the pane's field rows read as a pane built for that record
// alone would: texts, wrapping, tooltips, colours and the state's dot, one row per field.
TEST_F(BoardWorkspace, EachOpenedRecordShowsItsOwnFieldRows) {
    board().setFilter(store::BoardFeedFilter::timeline);
    auto* detail = &view->detail();
    const auto rows = [](QWidget* pane) {
        std::vector<std::string> out;
        QWidget* grid = field(pane, "Project")->parentWidget();
        for (auto* l : grid->findChildren<QLabel*>())
            out.push_back((l->objectName() + u'|' + l->text() + u'|' + QString::number(l->wordWrap()) + u'|' +
                           l->toolTip() + u'|' + l->palette().color(QPalette::WindowText).name() + u'|' + l->styleSheet())
                              .toStdString());
        return out;
    };
    for (const char* id : {"103", "T-201", "101", "102", "T-201", "103"}) {
        board().openRecord(id);
        ASSERT_TRUE(QTest::qWaitFor([&] { return detail->findChild<QLabel*>("commentsHeading") != nullptr; })) << id;
        ASSERT_NE(field(detail, "Project"), nullptr) << id;
        EXPECT_EQ(detail->findChildren<QLabel*>("field:Project").size(), 1) << id;
        BoardRecordDetail fresh(board());
        ASSERT_NE(field(&fresh, "Project"), nullptr) << id;
        EXPECT_EQ(rows(detail), rows(&fresh)) << id;
    }
}

// Title, then the task's activity, the fields (the channel folded and tinted, a dot before the
// state), the blocked reason and the dependencies folded away.
TEST_F(BoardWorkspace, TheRecordPaneKeepsItsOrderAndFoldsTheDependencies) {
    board().openRecord("103");
    auto* detail = &view->detail();
    ASSERT_TRUE(QTest::qWaitFor([&] { return detail->findChild<QLabel*>("commentsHeading") != nullptr; }));
    const auto top = [&](QWidget* w) { return w->mapTo(detail, QPoint()).y(); };
    auto* title = detail->findChild<QLabel*>("recordTitle");
    auto* activity = detail->findChild<BoardTaskActivityView*>();
    ASSERT_TRUE(title && activity);
    EXPECT_LT(top(title), top(activity));
    EXPECT_LT(top(activity), top(field(detail, "Project")));
    EXPECT_EQ(field(detail, "Channel")->text(), QStringLiteral("#dev"));
    EXPECT_NE(field(detail, "Channel")->palette().color(QPalette::WindowText),
              field(detail, "Project")->palette().color(QPalette::WindowText));
    auto* dot = detail->findChild<QLabel*>("statusDot");
    ASSERT_NE(dot, nullptr);
    EXPECT_EQ(dot->parentWidget(), field(detail, "State")->parentWidget());
    EXPECT_EQ(detail->findChild<QLabel*>("blockedReason")->text(),
              QStringLiteral("Waiting on Developer ID certificate secret in CI environment"));
    auto* group = detail->findChild<QWidget*>("dependencies");
    ASSERT_NE(group, nullptr);
    auto* toggle = group->findChild<QToolButton*>("disclosureToggle");
    EXPECT_EQ(toggle->text(), QStringLiteral("Dependencies (1)"));
    auto* dependency = group->findChild<WrappingLink*>("dependency:101");
    ASSERT_NE(dependency, nullptr) << "a dependency is a wrapping link";
    EXPECT_FALSE(dependency->isVisible()) << "folded at first";
    toggle->click();
    EXPECT_TRUE(dependency->isVisible());
    EXPECT_EQ(dependency->linkText().toStdString(), board().catalog().find("101")->title);
    EXPECT_LE(dependency->mapTo(detail, QPoint(dependency->width(), 0)).x(), detail->width());
    EXPECT_FALSE(detail->findChild<QWidget*>("privateQuestions")->isVisible()) << "no owner question asks here";
    EXPECT_FALSE(button(detail, "Open PR"));
    dependency->click();
    EXPECT_EQ(board().selectedRecordID(), std::optional<std::string>("101"));
}

}  // namespace
}  // namespace quorlex::board

namespace quorlex::board {
namespace {

QLabel* shownLabel(QWidget* root, const char* name) {
    auto* l = root->findChild<QLabel*>(QString::fromLatin1(name));
    return l && l->isVisible() ? l : nullptr;
}

TEST_F(BoardWorkspace, AClaimedTaskShowsTheAgentUpdatesOfItsSession) {
    board().openRecord("101");
    ASSERT_TRUE(QTest::qWaitFor([&] { return board().selectedThread() != nullptr; }));
    EXPECT_FALSE(view->detail().findChild<BoardWorkerUpdates*>()) << "a ready task has no worker";

    board().openRecord("102");
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->detail().findChild<BoardWorkerUpdates*>() != nullptr; }));
    QWidget* updates = view->detail().findChild<BoardWorkerUpdates*>();
    ASSERT_TRUE(QTest::qWaitFor([&] { return updates->isVisible(); }));
    EXPECT_TRUE(shownLabel(updates, "agentUpdatesHeading"));
    ASSERT_TRUE(shownLabel(updates, "workerStatus"));
    EXPECT_TRUE(shownLabel(updates, "workerStatus")->text().startsWith(QStringLiteral("Attempt 2 \u00B7 ")));
    EXPECT_TRUE(shownLabel(updates, "workerStatus")->text().endsWith(QStringLiteral(" \u00B7 This Computer")));
    EXPECT_TRUE(shownLabel(updates, "workerStarted")->text().startsWith(QStringLiteral("Started ")));
    EXPECT_FALSE(shownLabel(updates, "workerCheckIn")) << "no managed attempt checks in";
    EXPECT_EQ(shownLabel(updates, "workerProgress")->text(), QStringLiteral("3/5 steps \u00B7 60%"));
    EXPECT_EQ(shownLabel(updates, "workerNoMessages")->text(),
              QStringLiteral("No public agent messages available."))
        << "the session recorded no agent message yet and the demo serves no native history";
}

// Only completed tasks count; a record's figures decide its date once read, and the first
// entry of an id keeps it.
TEST(BoardCompletionDates, MeasuredEndElseRecordedOutcome) {
    const auto entry = [](std::string id, std::string kind, std::string status, std::optional<std::int64_t> outcome) {
        BoardEntry e;
        e.id = std::move(id);
        e.channel = "tasks";
        e.kind = std::move(kind);
        e.status = std::move(status);
        e.recordedOutcomeDate = outcome;
        return e;
    };
    const std::vector<BoardEntry> catalog{
        entry("both", "task", "Completed", 10),        // measured completed and terminal
        entry("ended", "task", "Completed", 11),       // measured terminal only
        entry("bare", "task", "Completed", 12),        // measured without either time
        entry("unread", "task", "Completed", 13),      // no figures among the readings
        entry("garbled", "task", "Completed", 17),     // figures that cannot be read
        entry("both", "task", "Completed", 14),        // a later entry of an id seen before
        entry("open", "task", "Ready", 15),            // not completed
        entry("note", "record", "Completed", 16),      // not a task
    };
    store::BoardTaskReadings readings;
    const auto measured = [&](const std::string& id, nlohmann::json row) {
        readings.records.emplace(store::BoardMetricKey{id, "tasks"},
                                 store::BoardTaskMeasurements(store::BoardMetricRow{id, "tasks", std::move(row)}));
    };
    measured("both", {{"completed_at", 100}, {"terminal_at", 200}});
    measured("ended", {{"terminal_at", 300}});
    measured("bare", {{"tokens", 5}});
    measured("garbled", {{"completed_at", "soon"}});

    using Dates = std::map<std::string, std::int64_t>;
    EXPECT_EQ(boardCompletionDates(catalog, &readings), (Dates{{"both", 100}, {"ended", 300}, {"unread", 13}}));
    // Without readings, or with readings that hold no record, every recorded outcome counts.
    const Dates recorded{{"both", 10}, {"ended", 11}, {"bare", 12}, {"unread", 13}, {"garbled", 17}};
    EXPECT_EQ(boardCompletionDates(catalog, nullptr), recorded);
    readings.records.clear();
    EXPECT_EQ(boardCompletionDates(catalog, &readings), recorded);
    // Nothing to count: none without readings, an empty map with them.
    const std::vector<BoardEntry> none{entry("open", "task", "Ready", 15), entry("old", "task", "Completed", {})};
    EXPECT_EQ(boardCompletionDates(none, nullptr), std::nullopt);
    EXPECT_EQ(boardCompletionDates(none, &readings), std::optional(Dates{}));
}

TEST(BoardWorkerReadouts, OnlyTheLastSixPublicAgentMessagesShow) {
    std::vector<SessionMessage> messages;
    const auto add = [&](std::string role, std::string text) {
        messages.push_back({"m" + std::to_string(messages.size()), std::move(role), std::move(text), {}, {}});
    };
    add("assistant", "first");
    add("user", "a prompt");
    for (int i = 2; i <= 6; ++i) add("assistant", "answer " + std::to_string(i));
    add("Assistant", "wrong case");
    add("assistant", " \n\t ");
    add("assistant", "\n\nlast, after blank lines");
    add("tool", "ran tests");
    const auto shown = recentAgentMessages(messages);
    std::vector<std::string> texts;
    for (const auto& m : shown) texts.push_back(m.text);
    EXPECT_EQ(texts, (std::vector<std::string>{"answer 2", "answer 3", "answer 4", "answer 5", "answer 6",
                                               "\n\nlast, after blank lines"}));
    EXPECT_TRUE(recentAgentMessages({}).empty());
}

TEST(BoardWorkerReadouts, ProgressAndDeviceTexts) {
    const std::vector<std::tuple<std::string, double, std::string>> progress = {
        {"Build", 40.4, "Build \u00B7 40%"},
        {"Build", 40.5, "Build \u00B7 41%"},
        {"", -3, "Session progress \u00B7 0%"},
        {"Build", 180, "Build \u00B7 100%"},
        {"Build", std::nan(""), "Build"},
    };
    for (const auto& [label, percent, want] : progress) EXPECT_EQ(sessionProgressText(label, percent), want) << want;

    DeviceSummary studio;
    studio.id = "Studio-1";
    studio.name = "Studio Mac";
    EXPECT_EQ(workerDeviceName("studio-1", {studio}), std::optional<std::string>("Studio Mac"));
    EXPECT_EQ(workerDeviceName("build-box", {studio}), std::optional<std::string>("build-box"));
    for (const std::string& generated :
         {std::string("3f2a9c1e-7b4d-4c2a-9e1f-0a1b2c3d4e5f"), std::string("a1b2c3d4e5f6"),
          std::string("node/with/slashes"), std::string(61, 'x'), std::string()})
        EXPECT_EQ(workerDeviceName(generated, {studio}), std::nullopt) << generated;
}

}  // namespace
}  // namespace quorlex::board
