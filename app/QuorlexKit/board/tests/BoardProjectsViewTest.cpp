// The projects list offscreen on the preview workspace: the project filters show a card per
// project in place of the grid; a card opens into its sections with the demo board's "Up next",
// its backlog and records; the search narrows to records and projects, Return opens the first;
// and a record row opens its thread.
#include <QApplication>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include "board/BoardGridView.hpp"
#include "board/BoardProjectCard.hpp"
#include "board/BoardProjectWorkCard.hpp"
#include "board/BoardProjectsView.hpp"
#include "board/BoardRoadmapNext.hpp"
#include "board/BoardWorkspaceView.hpp"
#include "demo/DemoFixtures.hpp"
#include "store/board/BoardStore.hpp"
#include "board/tests/BoardPreviewStore.hpp"
#include "store/tests/StoreTestSupport.hpp"
#include "ui/WorkspaceSearchField.hpp"

namespace quorlex::board {
namespace {

using namespace store::testing;

class BoardProjects : public ::testing::Test {
  protected:
    void SetUp() override {
        client::testing::application();
        settings = privateSettings(root);
        store = board::testing::previewBoardStore(root, settings.get());
        view = std::make_unique<BoardWorkspaceView>(store->boardSection());
        view->resize(1300, 900);
        view->show();
        board().setFilter(store::BoardFeedFilter::projects);
        settle();
    }
    void TearDown() override {
        view.reset();
        // The roadmap's cancelled reload ends on the next turns of the loop.
        QTest::qWait(300);
        release(store);
    }
    store::BoardStore& board() { return store->boardSection(); }
    BoardProjectsView& list() { return view->projectsList(); }
    void settle() {
        QApplication::processEvents();
        list().rebuildNow();
        QApplication::processEvents();
    }
    BoardProjectCard* card(const std::string& id) {
        for (auto* c : list().cards())
            if (c->projectID() == id) return c;
        return nullptr;
    }
    std::vector<std::string> ids() {
        std::vector<std::string> out;
        for (auto* c : list().cards()) out.push_back(c->projectID());
        return out;
    }

    TempDir root;
    std::unique_ptr<QSettings> settings;
    std::unique_ptr<store::QuorAppStore> store;
    std::unique_ptr<BoardWorkspaceView> view;
};

TEST_F(BoardProjects, ProjectFiltersShowOneCardPerProjectInPlaceOfTheGrid) {
    EXPECT_TRUE(list().isVisible());
    EXPECT_FALSE(view->grid().isVisible());
    const auto shown = ids();
    ASSERT_GE(shown.size(), 4u);
    // Projects with running work lead; the channel-only project is listed too.
    EXPECT_EQ(shown.front(), list().listing().allProjects.front()->id);
    EXPECT_FALSE(list().listing().allProjects.front()->activeWork.empty());
    EXPECT_NE(std::find(shown.begin(), shown.end(), "atlas"), shown.end());
    auto* router = card("quor-router");
    ASSERT_TRUE(router);
    EXPECT_TRUE(router->showsWork());
    EXPECT_FALSE(router->findChildren<BoardProjectWorkCard*>().empty());
    // Atlas has nothing recent: its latest outcome is the featured record beside the header.
    auto* atlas = card("atlas");
    ASSERT_TRUE(atlas);
    EXPECT_FALSE(atlas->showsWork());
    ASSERT_TRUE(atlas->featuredRecord());
    EXPECT_EQ(atlas->featuredRecord()->id, "T-190");
    board().setFilter(store::BoardFeedFilter::backlog);
    settle();
    EXPECT_TRUE(list().isVisible());
    board().setFilter(store::BoardFeedFilter::tasks);
    settle();
    EXPECT_FALSE(list().isVisible());
    EXPECT_TRUE(view->grid().isVisible());
}

TEST_F(BoardProjects, AnOpenedProjectListsItsSectionsWithUpNextInRoadmapOrder) {
    auto* header = card("quor-router")->findChild<ProjectClickArea*>(QStringLiteral("projectHeader"));
    ASSERT_TRUE(header);
    header->click();
    settle();
    EXPECT_EQ(board().project(), "quor-router");
    auto* opened = card("quor-router");
    ASSERT_TRUE(opened && opened->expanded());
    auto* roadmap = opened->findChild<BoardRoadmapNext*>();
    ASSERT_TRUE(roadmap);
    std::vector<std::string> next;
    for (const auto& e : roadmap->shownEntries()) next.push_back(e.id);
    EXPECT_EQ(next, (std::vector<std::string>{"B-2", "B-1"}));  // B-3 is not next
    std::vector<QString> groups;
    for (auto* l : opened->findChildren<QLabel*>(QStringLiteral("disclosureTitle"))) groups.push_back(l->text());
    EXPECT_NE(std::find(groups.begin(), groups.end(), QStringLiteral("Backlog \u00B7 3")), groups.end());
    // Closing the selected project clears the selection.
    opened->findChild<ProjectClickArea*>(QStringLiteral("projectHeader"))->click();
    settle();
    EXPECT_FALSE(board().project());
    EXPECT_FALSE(card("quor-router")->expanded());
}

TEST_F(BoardProjects, ABacklogGroupOpensIntoRecordRowsThatOpenTheirThread) {
    list().openProject("quor-router");
    settle();
    list().setDisclosed("quor-router/backlog", true);
    settle();
    auto* opened = card("quor-router");
    std::vector<ProjectClickArea*> rows;
    for (auto* r : opened->findChildren<ProjectClickArea*>(QStringLiteral("projectRecordRow"))) rows.push_back(r);
    ASSERT_EQ(rows.size(), 3u);
    // Highest priority first.
    EXPECT_EQ(rows.front()->property("record").toString(), QStringLiteral("B-1"));
    rows.front()->click();
    settle();
    EXPECT_EQ(store->boardSection().selectedRecordID(), "B-1");
    EXPECT_TRUE(card("quor-router")->findChild<ProjectClickArea*>(QStringLiteral("projectRecordRow"))->property("selected").toBool());
}

TEST_F(BoardProjects, SearchFindsRecordsAndProjectsAndReturnOpensTheFirst) {
    board().setSearchText("atlas");
    settle();
    EXPECT_EQ(ids(), (std::vector<std::string>{"atlas"}));
    EXPECT_FALSE(list().listing().hits.empty());
    list().submitSearch();
    settle();
    EXPECT_EQ(board().project(), "atlas");
    EXPECT_EQ(store->boardSection().selectedRecordID(), list().listing().hits.front()->id);
    board().setSearchText("no such words anywhere");
    settle();
    EXPECT_TRUE(ids().empty());
    EXPECT_TRUE(list().findChild<QLabel*>(QStringLiteral("projectsPlaceholder")));
}

TEST_F(BoardProjects, WorkCardsReadTheirPlacement) {
    using P = BoardProjectWorkCard::Placement;
    EXPECT_EQ(BoardProjectWorkCard::statusWord("Ready", P::current), QStringLiteral("Queued"));
    EXPECT_EQ(BoardProjectWorkCard::statusWord("Ready", P::outcome), QStringLiteral("Latest outcome"));
    EXPECT_EQ(BoardProjectWorkCard::statusWord("Canceled", P::outcome), QStringLiteral("Latest outcome \u00B7 Canceled"));
    EXPECT_EQ(BoardProjectWorkCard::statusWord("Completed", P::outcome), QStringLiteral("Latest completion"));
    BoardEntry entry;
    entry.title = "Fix it";
    BoardProjectWork w;
    w.entry = std::make_shared<const BoardEntry>(entry);
    w.status = "Working";
    w.date = std::time(nullptr) - 60;
    w.dateLabel = "Created";
    w.model = "Opus";
    w.duration = "5m 3s";
    w.pullRequest = "PR #4";
    w.pullRequestURL = "https://github.com/a/b/pull/4";
    w.device = "studio";
    const BoardProjectWorkCard current(w, P::current, 1, false);
    EXPECT_TRUE(current.dateText(true).isEmpty());  // the current card shows only an update
    const BoardProjectWorkCard outcome(w, P::outcome, 2, false);
    EXPECT_FALSE(outcome.dateText(false).startsWith(QStringLiteral("Created")));
    EXPECT_TRUE(outcome.dateHelp().startsWith(QStringLiteral("Created ")));
    const auto compact = current.facts(true);
    EXPECT_TRUE(compact[0] && compact[1]);
    EXPECT_FALSE(compact[2] || compact[3]);  // the model gives way to the pull request, the device to both
    const auto wide = current.facts(false);
    EXPECT_TRUE(wide[2] && wide[3]);
    BoardProjectSummary s;
    s.completions = std::vector<std::int64_t>{0, 2, 0, 0, 1, 0, 1230};
    s.completionDatesMissing = 3;
    EXPECT_EQ(throughputText(s), QLocale().toString(1233) + QStringLiteral("+ completed in 7 days"));
    s.completions = std::vector<std::int64_t>(7, 0);
    EXPECT_TRUE(throughputText(s).isEmpty());
}

}  // namespace
}  // namespace quorlex::board
