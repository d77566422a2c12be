// The projects list offscreen on the preview workspace: the project filters show a card per
// project in place of the grid; a card opens into its sections with the demo board's "Up next",
// its backlog and records; the search narrows to records and projects, Return opens the first;
// and a record row opens its thread.
#include <functional>
#include <memory>

#include <gtest/gtest.h>
#include <QAccessible>
#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QLabel>
#include <QLocale>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QTest>
#include <QVBoxLayout>

#include "agents/tests/TextFit.hpp"
#include "board/BoardGridView.hpp"
#include "board/BoardProjectCard.hpp"
#include "board/BoardProjectWorkCard.hpp"
#include "board/BoardProjectsView.hpp"
#include "board/BoardRoadmapNext.hpp"
#include "board/BoardWorkspaceView.hpp"
#include "board/tests/BoardPreviewStore.hpp"
#include "board/tests/ScriptedBoard.hpp"
#include "demo/DemoFixtures.hpp"
#include "store/board/BoardStore.hpp"
#include "store/tests/StoreTestSupport.hpp"
#include "ui/ElidedLabel.hpp"
#include "ui/WorkspaceSearchField.hpp"

namespace quorlex::board {
namespace {

using namespace store::testing;

class BoardProjects : public ::testing::Test, protected board::testing::PreviewWorkspace {
  protected:
    void SetUp() override {
        open(QSize(1300, 900));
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

// A project with nothing recent features its first decision that states when it was made, and
// shows that date with its year; a source record without its "created: " trailer states none.
TEST_F(BoardProjects, TheFeaturedRecordShowsItsRecordedCreation) {
    const auto decision = [](const char* id, std::int64_t created, std::optional<std::int64_t> recorded) {
        BoardEntry e;
        e.id = id;
        e.title = std::string("Decided ") + id;
        e.kind = "decision";
        e.created = created;
        e.recordedCreationDate = recorded;
        return std::make_shared<const BoardEntry>(e);
    };
    const std::int64_t july2024 = 1720526400, march2025 = 1741003200;  // both at noon UTC
    auto summary = std::make_shared<BoardProjectSummary>();
    summary->id = "atlas";
    summary->entries = {decision("D-1", july2024, std::nullopt), decision("D-2", march2025, march2025)};
    const std::unique_ptr<BoardProjectCard> made(list().projectCard(summary, false, {}, 900));
    const BoardProjectCard& card = *made;
    ASSERT_FALSE(card.showsWork());
    ASSERT_TRUE(card.featuredRecord());
    EXPECT_EQ(card.featuredRecord()->id, "D-2");
    auto* row = card.findChild<ProjectClickArea*>(QStringLiteral("featuredRecord"));
    ASSERT_TRUE(row);
    QStringList shown;
    for (auto* l : row->findChildren<QLabel*>()) shown << l->text();
    EXPECT_TRUE(shown.contains(QStringLiteral("Decision"))) << shown.join(u'|').toStdString();
    EXPECT_TRUE(shown.contains(QStringLiteral("Decided D-2"))) << shown.join(u'|').toStdString();
    EXPECT_EQ(shown.filter(QStringLiteral("2025")).size(), 1) << shown.join(u'|').toStdString();
    EXPECT_TRUE(shown.filter(QStringLiteral("2024")).isEmpty()) << shown.join(u'|').toStdString();
}

// The header's summary line: two or more open tasks always show; beside a companion nothing
// else does; alone, one open task, then the backlog, then the records, then "No recorded work".
TEST(BoardProjectCardSummary, TheFirstMatchingRuleGivesTheLine) {
    const auto entries = [](std::size_t n) {
        return std::vector<BoardEntryRef>(n, std::make_shared<const BoardEntry>());
    };
    struct Case {
        std::size_t open, backlog, records;
        bool companion;
        std::optional<std::string> line;
    };
    const Case cases[] = {
        {2, 3, 5, false, "2 open tasks"},
        {1234, 0, 0, true, "1234 open tasks"},
        {1, 3, 5, true, std::nullopt},
        {0, 0, 0, true, std::nullopt},
        {1, 3, 5, false, "1 open task"},
        {0, 3, 5, false, "3 in backlog"},
        {0, 0, 5, false, "5 project records"},
        {0, 0, 0, false, "No recorded work"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line.value_or("none"));
        BoardProjectSummary s;
        s.openTasks = entries(c.open);
        s.backlog = entries(c.backlog);
        s.entries = entries(c.records);
        EXPECT_EQ(projectSummaryLine(s, c.companion), c.line);
    }
}

// The card's header forms by width: with current work, the header beside its work from 780
// points, above it below; with a featured record instead, beside it from 660 points, the two
// centred on one line, above it below. Beside, the header takes min(width x 0.17, 180) points, and
// a readout too wide for it shows whole or ends in an ellipsis, never cut; so does one in a card
// narrower than the header's natural width.
TEST_F(BoardProjects, TheCardHeaderStandsBesideOrAboveByWidth) {
    struct RestoredLocale {
        QLocale saved;
        ~RestoredLocale() { QLocale::setDefault(saved); }
    } restored;
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    BoardEntry task;
    task.id = "T-1";
    task.title = "Fix it";
    BoardProjectWork work;
    work.entry = std::make_shared<const BoardEntry>(task);
    work.status = "Working";
    work.date = std::time(nullptr) - 60;
    BoardEntry decision;
    decision.id = "D-1";
    decision.title = "Decided";
    decision.kind = "decision";
    decision.created = decision.recordedCreationDate = 1741003200;
    struct Case {
        bool working;
        int width;
        bool beside;
        bool narrow = false;
    };
    for (const auto& c : {Case{true, 780, true}, Case{true, 779, false}, Case{false, 660, true},
                          Case{false, 659, false}, Case{true, 190, false, true}, Case{false, 190, false, true},
                          Case{false, 140, false, true}}) {
        SCOPED_TRACE(std::to_string(c.width) + (c.working ? " with work" : " with a featured record"));
        auto summary = std::make_shared<BoardProjectSummary>();
        summary->id = "atlas";
        if (c.working) summary->activeWork = {work};
        else summary->entries = {std::make_shared<const BoardEntry>(decision)};
        summary->openTasks.assign(1234, std::make_shared<const BoardEntry>(task));
        summary->completions = std::vector<std::int64_t>{1234};
        summary->completionDatesMissing = 1;
        QWidget holder;
        auto* layout = new QVBoxLayout(&holder);
        layout->setContentsMargins(0, 0, 0, 0);
        auto* card = list().projectCard(summary, false, {}, c.width, &holder);
        layout->addWidget(card);
        layout->addStretch(1);
        // A narrow list's scroll bar takes its width from the card.
        holder.resize(c.width - (c.narrow ? holder.style()->pixelMetric(QStyle::PM_ScrollBarExtent) : 0), 400);
        holder.show();
        QApplication::processEvents();
        ASSERT_EQ(card->showsWork(), c.working);
        auto* header = card->findChild<QWidget*>(QStringLiteral("projectHeader"));
        auto* companion = card->findChild<QWidget*>(c.working ? "projectWorkCards" : "featuredRecord");
        ASSERT_TRUE(header && companion);
        const QRect h = header->geometry(), o = companion->geometry();
        auto* throughput = header->findChild<QLabel*>(QStringLiteral("projectThroughput"));
        ASSERT_TRUE(throughput);
        EXPECT_EQ(throughput->text().simplified(), QStringLiteral("1,234+ completed in 7 days"));
        const QStringList cut = agents::testing::cutLabels(header);
        EXPECT_TRUE(cut.isEmpty()) << cut.join(u'|').toStdString();
        // The featured row's status, title and date each keep room: whole where the card has
        // it, cut short but still there in a narrow list.
        if (!c.working) {
            const auto labels = companion->findChildren<QLabel*>();
            ASSERT_EQ(labels.size(), 3);
            for (auto* l : labels) {
                SCOPED_TRACE(l->text().toStdString());
                EXPECT_GT(l->width(), 0);
                if (!c.narrow) {
                    EXPECT_GE(l->width(), l->sizeHint().width());
                }
            }
        }
        if (c.narrow) {
            EXPECT_LE(h.bottom(), o.top());
            EXPECT_EQ(holder.width(), c.width - holder.style()->pixelMetric(QStyle::PM_ScrollBarExtent))
                << "the card holds the list no wider";
        } else if (c.beside) {
            EXPECT_LT(h.right(), o.left());
            EXPECT_EQ(header->maximumWidth(), std::min(static_cast<int>(c.width * 0.17), 180));
            if (c.working) EXPECT_EQ(h.top(), o.top());
            else {
                EXPECT_LE(std::abs(h.center().y() - o.center().y()), 1);
                EXPECT_EQ(std::min(h.height(), o.height()), std::min(header->sizeHint().height(),
                                                                      companion->sizeHint().height()))
                    << "the shorter keeps its own height";
            }
        } else {
            EXPECT_LE(h.bottom(), o.top());
            EXPECT_EQ(header->maximumWidth(), QWIDGETSIZE_MAX);
            auto* name = header->findChild<ui::ElidedLabel*>(QStringLiteral("projectName"));
            ASSERT_TRUE(name);
            EXPECT_FALSE(name->isElided()) << h.width();
            EXPECT_GE(name->width(), name->sizeHint().width()) << "the whole name shows";
            EXPECT_LT(h.width(), 200) << "at its natural width, not the card's";
            EXPECT_LT(h.width(), o.width());
        }
    }
}

// A header not held to a fixed width shows its whole name on one line and is exactly as wide as
// its name or the lines under it, whichever is wider: with and without a summary line, a name with
// spaces or without, beside nothing or above its work, and within a scroll bar's width of the
// card's room, which no bar takes here.
TEST_F(BoardProjects, AHeaderAtItsNaturalWidthShowsItsWholeName) {
    BoardEntry task;
    task.id = "T-1";
    task.title = "Fix it";
    BoardProjectWork work;
    work.entry = std::make_shared<const BoardEntry>(task);
    work.status = "Working";
    work.date = std::time(nullptr) - 60;
    const std::string words = "Move the parser onto the new grammar and keep every old record readable";
    struct Shown {
        std::unique_ptr<QWidget> holder = std::make_unique<QWidget>();
        QWidget* header = nullptr;
        ui::ElidedLabel* name = nullptr;
    };
    // `bar`: the width a scroll bar shown beside the list takes from the card.
    const auto show = [&](const std::string& id, int width, bool working, int open, int bar = 0) {
        auto summary = std::make_shared<BoardProjectSummary>();
        summary->id = id;
        if (working) summary->activeWork = {work};
        for (int i = 0; i < open; ++i) summary->openTasks.push_back(std::make_shared<const BoardEntry>(task));
        Shown s;
        auto* layout = new QVBoxLayout(s.holder.get());
        layout->setContentsMargins(0, 0, 0, 0);
        auto* card = list().projectCard(summary, false, {}, width, s.holder.get());
        layout->addWidget(card);
        layout->addStretch(1);
        s.holder->resize(width - bar, 400);
        s.holder->show();
        QApplication::processEvents();
        s.header = card->findChild<QWidget*>(QStringLiteral("projectHeader"));
        s.name = card->findChild<ui::ElidedLabel*>(QStringLiteral("projectName"));
        return s;
    };
    const auto expectNatural = [](const Shown& s) {
        ASSERT_TRUE(s.header && s.name);
        EXPECT_FALSE(s.name->isElided());
        EXPECT_FALSE(s.name->text().contains(u'\n')) << "one line: " << s.name->text().toStdString();
        int widest = 0;
        for (auto* label : s.header->findChildren<QLabel*>())
            if (label->isVisible()) widest = std::max(widest, label->x() + label->sizeHint().width());
        EXPECT_EQ(s.header->width(), widest) << "no click area past the widest line";
        // A line that may wrap takes one line at the width it was given.
        for (auto* label : s.header->findChildren<QLabel*>()) {
            if (label->isVisible() && label->wordWrap()) {
                EXPECT_LT(label->heightForWidth(label->width()), 2 * label->fontMetrics().lineSpacing())
                    << label->text().toStdString();
            }
        }
    };
    const std::string hyphenated = "projects/quor-router-and-more", spaced = "Move the parser onto the new grammar";
    // "atlas": the lines under the name are the header's widest.
    for (const auto& id : {hyphenated, spaced, std::string("atlas")})
        for (const int width : {1200, 700, 640})
            for (const bool working : {false, true})
                for (const int open : {0, 12}) {
                    // With work from 780 the header is held beside it.
                    if (working && width >= 780) continue;
                    SCOPED_TRACE(id + " at " + std::to_string(width) + (working ? " with work" : "") + " with " +
                                 std::to_string(open) + " open tasks");
                    expectNatural(show(id, width, working, open));
                }
    // A header a few points narrower than the card's room keeps its natural width.
    const std::string longer = "Move the parser onto the new grammar and keep old records readable";
    const int natural = show(longer, 1200, false, 0).header->width();
    for (const int spare : {10, 1})
        for (const bool working : {false, true}) {
            SCOPED_TRACE("spare " + std::to_string(spare) + (working ? " with work" : ""));
            expectNatural(show(longer, natural + 24 + spare, working, 0));
            // With the bar shown it takes what the card has left, its name whole on two lines.
            const int bar = QApplication::style()->pixelMetric(QStyle::PM_ScrollBarExtent);
            const Shown barred = show(longer, natural + 24 + spare, working, 0, bar);
            ASSERT_TRUE(barred.header && barred.name);
            EXPECT_FALSE(barred.name->isElided());
            EXPECT_EQ(barred.holder->width(), natural + 24 + spare - bar) << "the card narrows with the bar";
            EXPECT_LE(barred.header->geometry().right(), barred.header->parentWidget()->width() - 12);
        }
    // So does one whose widest line is the summary under its name.
    const int summaryNatural = show("atlas", 1200, false, 12).header->width();
    for (const int spare : {10, 1}) {
        SCOPED_TRACE("atlas, spare " + std::to_string(spare));
        expectNatural(show("atlas", summaryNatural + 24 + spare, false, 12));
    }
    // A name too long for the card fills it and takes its two lines.
    for (const int width : {1200, 700, 640}) {
        const Shown s = show(words + " " + words, width, false, 0);
        ASSERT_TRUE(s.name);
        EXPECT_GT(s.name->width(), width / 2) << "a long name is not squeezed";
    }
}

// Collapsing a card closes its project; only the selected project's card takes the selection
// with it, another card's leaves it where it is.
TEST_F(BoardProjects, CollapsingACardClearsTheSelectionOnlyForItsOwnProject) {
    const auto& all = list().listing().allProjects;
    ASSERT_GE(all.size(), 2u);
    const std::string first = all[0]->id, second = all[1]->id;
    list().openProject(first);
    list().openProject(second);
    settle();
    ASSERT_EQ(board().project(), second);
    ASSERT_TRUE(card(first) && card(first)->expanded());
    card(first)->toggleProject();
    settle();
    EXPECT_FALSE(card(first)->expanded());
    EXPECT_EQ(board().project(), second) << "another project's card leaves the selection";
    card(second)->toggleProject();
    settle();
    EXPECT_FALSE(board().project());
    EXPECT_FALSE(card(second)->expanded());
}

// A record row's status: its work status, else its own, else its kind's label. Its date shows
// only when its own status is a finished one, whatever the work status reads.
TEST_F(BoardProjects, ARecordRowReadsItsStatusAndItsDateOnlyOnceItEnded) {
    struct Case {
        const char *kind, *status, *work;
        bool recorded;
        const char* shown;
        bool dated;
    };
    const Case cases[] = {
        {"task", "Ready", "Working", true, "Working", false},
        {"task", "Completed", "Working", true, "Working", true},
        {"task", "Failed", nullptr, true, "Failed", true},
        {"task", "Canceled", nullptr, false, "Canceled", false},
        {"task", "Working", nullptr, true, "Working", false},
        {"task", "completed", nullptr, true, "completed", false},
        {"task", "", nullptr, false, "Task", false},
        {"loop", "", nullptr, false, "Schedule", false},
        {"migration-control", "", nullptr, false, "Migration control", false},
        {"decision", "", nullptr, false, "Decision", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.kind) + " / " + c.status + " / " + (c.work ? c.work : "no work"));
        BoardEntry e;
        e.id = "R-1";
        e.channel = "nowhere";  // no measured figures: the recorded outcome date counts
        e.title = "A record";
        e.kind = c.kind;
        e.status = c.status;
        if (c.recorded) e.recordedOutcomeDate = 1741003200;
        BoardWorkStatus work;
        if (c.work) work.add(e.id, c.work);
        const std::unique_ptr<QWidget> label(recordRowLabel(e, work, list(), nullptr));
        auto* status = label->findChild<QLabel*>(QStringLiteral("recordStatus"));
        ASSERT_TRUE(status);
        EXPECT_EQ(status->text().toStdString(), c.shown);
        auto* date = label->findChild<QLabel*>(QStringLiteral("recordDate"));
        EXPECT_EQ(date != nullptr, c.dated);
        if (date) {
            EXPECT_FALSE(date->text().isEmpty());
        }
    }
}

// Assistive technology reads the card's header as a button whose value tells whether the card
// is open, and whose press opens or closes it.
TEST_F(BoardProjects, TheCardHeaderIsAButtonThatReadsItsState) {
    struct Case {
        bool expanded;
        const char *value, *hint;
    };
    for (const auto& c : {Case{false, "Collapsed", "Show the project history"},
                          Case{true, "Expanded", "Hide the project history"}}) {
        auto summary = std::make_shared<BoardProjectSummary>();
        summary->id = "atlas";
        const std::unique_ptr<BoardProjectCard> made(list().projectCard(summary, c.expanded, {}, 900));
        const BoardProjectCard& card = *made;
        auto* header = card.findChild<ProjectClickArea*>(QStringLiteral("projectHeader"));
        ASSERT_TRUE(header);
        QAccessibleInterface* element = QAccessible::queryAccessibleInterface(header);
        ASSERT_TRUE(element);
        EXPECT_EQ(element->role(), QAccessible::Button);
        EXPECT_EQ(element->text(QAccessible::Name), QStringLiteral("atlas"));
        EXPECT_EQ(element->text(QAccessible::Value), QString::fromLatin1(c.value));
        EXPECT_EQ(element->text(QAccessible::Description), QString::fromLatin1(c.hint));
        ASSERT_TRUE(element->actionInterface());
        EXPECT_TRUE(element->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()));
    }
}

// A long project name takes two lines at most and a long featured title one, both cut short, so
// neither widens a card in a narrow list.
TEST_F(BoardProjects, LongNamesAndFeaturedTitlesKeepTheCardInItsWidth) {
    struct Case {
        std::string name, title;
        int nameLines;
        bool elided;
    };
    const std::string words = "Move the parser onto the new grammar and keep every old record readable";
    for (const auto& c : {Case{"atlas", "Decided", 1, false}, Case{words + " " + words, words + " " + words, 2, true}}) {
        BoardEntry e;
        e.id = "D-1";
        e.title = c.title;
        e.kind = "decision";
        e.created = 1741003200;
        e.recordedCreationDate = e.created;
        auto summary = std::make_shared<BoardProjectSummary>();
        summary->id = c.name;
        summary->entries = {std::make_shared<const BoardEntry>(e)};
        QWidget holder;
        auto* layout = new QVBoxLayout(&holder);
        auto* card = list().projectCard(summary, false, {}, 320, &holder);
        layout->addWidget(card);
        layout->addStretch(1);
        holder.resize(320, 300);
        holder.show();
        QApplication::processEvents();
        EXPECT_LE(holder.minimumSizeHint().width(), 320);
        auto* name = card->findChild<ui::ElidedLabel*>(QStringLiteral("projectName"));
        auto* title = card->findChild<ui::ElidedLabel*>(QStringLiteral("featuredTitle"));
        ASSERT_TRUE(name);
        ASSERT_TRUE(title);
        EXPECT_EQ(name->text().count(u'\n') + 1, c.nameLines) << name->text().toStdString();
        EXPECT_EQ(name->isElided(), c.elided);
        EXPECT_FALSE(title->text().contains(u'\n'));
        EXPECT_EQ(title->isElided(), c.elided);
        // A short title shows whole.
        if (!c.elided) {
            EXPECT_GE(title->width(), title->fontMetrics().horizontalAdvance(title->fullText()));
        }
        EXPECT_LE(card->width(), 320);
    }
}

// A record row's title wraps to two lines at most; the rest is cut with an ellipsis and the
// whole title is the row's tool tip.
TEST_F(BoardProjects, ARecordRowsTitleTakesAtMostTwoLines) {
    struct Case {
        std::string title;
        int lines;
        bool elided;
    };
    const std::string words = "Move the parser onto the new grammar and keep every old record readable";
    for (const auto& c : {Case{"Short", 1, false}, Case{words + " " + words + " " + words, 2, true}}) {
        BoardEntry e;
        e.id = "R-1";
        e.title = c.title;
        e.kind = "task";
        QWidget holder;
        auto* layout = new QVBoxLayout(&holder);
        layout->addWidget(recordRow(e, {}, list(), &holder));
        layout->addStretch(1);
        holder.resize(320, 200);
        holder.show();
        QApplication::processEvents();
        auto* title = holder.findChild<ui::ElidedLabel*>(QStringLiteral("recordTitle"));
        ASSERT_TRUE(title);
        EXPECT_EQ(title->text().count(u'\n') + 1, c.lines) << title->text().toStdString();
        EXPECT_EQ(title->isElided(), c.elided);
        EXPECT_EQ(title->text().endsWith(u'\u2026'), c.elided);
        EXPECT_EQ(title->toolTip().toStdString(), c.elided ? c.title : std::string());
        EXPECT_LE(title->height(), 2 * title->fontMetrics().lineSpacing() + 2);
    }
}

TEST_F(BoardProjects, FindFocusesTheSearchFieldShown) {
    QApplication::setActiveWindow(view.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
    using F = store::BoardFeedFilter;
    for (const auto filter : {F::projects, F::backlog, F::allThreads, F::tasks, F::projects}) {
        board().setFilter(filter);
        settle();
        view->setFocus();
        QTest::keyClick(view.get(), Qt::Key_F, Qt::ControlModifier);
        QLineEdit* shown =
            filter == F::tasks ? static_cast<QLineEdit*>(&view->search()) : &list().search();
        EXPECT_TRUE(shown->isVisible() && shown->hasFocus()) << static_cast<int>(filter);
        // Find again while typing in that field selects what was typed.
        QTest::keyClicks(shown, QStringLiteral("parser"));
        shown->setCursorPosition(2);
        QTest::keyClick(shown, Qt::Key_F, Qt::ControlModifier);
        EXPECT_EQ(shown->selectedText(), QStringLiteral("parser")) << static_cast<int>(filter);
        shown->clear();
    }
}

// The window's find, from the menu as from Ctrl+F, leaves a sheet up alone.
TEST_F(BoardProjects, FindDoesNothingWhileASheetIsUp) {
    QApplication::setActiveWindow(view.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
    board().setFilter(store::BoardFeedFilter::tasks);
    settle();
    view->setFocus();
    QDialog sheet(view.get());
    sheet.setWindowModality(Qt::WindowModal);
    sheet.open();
    ASSERT_TRUE(QApplication::activeModalWidget());
    view->focusSearch();
    EXPECT_FALSE(view->search().hasFocus());
    sheet.close();
    view->focusSearch();
    EXPECT_TRUE(view->search().hasFocus());
}

// The demo board's lone project placeholder aside: a board without projects shows the
// placeholder with the folder symbol.
TEST_F(BoardProjects, ABoardWithoutProjectsShowsTheFolderPlaceholder) {
    StateSnapshot bare = store->snapshot();
    bare.board.subscribedChannels.clear();
    bare.board.tasks.clear();
    bare.board.threads.clear();
    store->applyLocalEdit(bare);
    settle();
    ASSERT_TRUE(list().listing().allProjects.empty());
    QWidget* none = nullptr;
    for (auto* w : list().findChildren<QWidget*>(QStringLiteral("projectsEmpty")))
        if (w->isVisible()) none = w;
    ASSERT_TRUE(none);
    EXPECT_EQ(none->findChild<QLabel*>(QStringLiteral("emptySymbol"))->property("symbol"),
              QStringLiteral("folder"));
    EXPECT_EQ(none->findChild<QLabel*>(QStringLiteral("emptyTitle"))->text(),
              QStringLiteral("No projects"));
}

// A board of 200 projects besides the demo's, each named by a channel of its own, and seven
// records of the first whose titles share a word, six of them another.
class ManyBoardProjects : public BoardProjects {
  protected:
    void SetUp() override {
        open(QSize(1300, 900), [](StateSnapshot& s) {
            for (int i = 0; i < 200; ++i) {
                char name[16];
                std::snprintf(name, sizeof name, "projects/p%03d", i);
                s.board.subscribedChannels.push_back({name, std::nullopt, false, 0, {}});
            }
            for (int i = 1; i <= 7; ++i) {
                BoardTaskView t;
                t.id = "L-" + std::to_string(i);
                t.channel = "projects/p000";
                t.text = i <= 6 ? "Lantern six " + std::to_string(i) : "Lantern seven";
                t.state = i == 1 ? "completed" : "ready";
                t.labels = {{"project", "p000"}};
                if (i == 1) t.labels["quor_completed_at"] = "2026-11-19T21:00:00Z";
                t.createdAt = "2026-11-19T20:45:00Z";
                s.board.tasks.push_back(t);
            }
        });
        board().setFilter(store::BoardFeedFilter::projects);
        settle();
    }
    QScrollBar& scrollBar() { return *list().findChild<QScrollArea*>()->verticalScrollBar(); }
    // The row on screen: one of a board left may linger, hidden, until its deletion.
    QWidget* row(const std::string& id) {
        for (auto* r : list().findChildren<QWidget*>(QString::fromStdString("project-" + id)))
            if (r->isVisible()) return r;
        return nullptr;
    }
    std::vector<std::string> hitRows() {
        std::vector<std::string> out;
        for (auto* r : list().findChildren<ProjectClickArea*>(QStringLiteral("projectRecordRow")))
            if (r->isVisible()) out.push_back(r->property("record").toString().toStdString());
        std::sort(out.begin(), out.end());
        return out;
    }
    QPushButton* showAll() {
        for (auto* b : list().findChildren<QPushButton*>(QStringLiteral("showAll")))
            if (b->isVisible()) return b;
        return nullptr;
    }
};

// Only the rows in view are drawn; scrolling draws the others, and a refresh with nothing
// changed draws none again. Picking a project elsewhere scrolls its card to the top, open.
TEST_F(ManyBoardProjects, CardsAreDrawnAsTheyComeIntoViewAndKeptWhileTheyReadTheSame) {
    const auto& all = list().listing().allProjects;
    ASSERT_GE(all.size(), 200u);
    const auto drawn = list().cards();
    ASSERT_FALSE(drawn.empty());
    EXPECT_LT(drawn.size(), 40u);
    EXPECT_FALSE(card(all.back()->id));
    std::vector<QPointer<BoardProjectCard>> kept(drawn.begin(), drawn.end());
    list().rebuildNow();
    QApplication::processEvents();
    EXPECT_EQ(list().cards(), drawn) << "a refresh keeps the cards that read the same";
    for (const auto& c : kept) EXPECT_TRUE(c);

    scrollBar().setValue(scrollBar().maximum());
    QApplication::processEvents();
    EXPECT_TRUE(card(all.back()->id)) << "scrolling to the end draws the last card";

    const std::string picked = all[150]->id;
    board().setProject(picked);
    settle();
    QApplication::processEvents();
    ASSERT_TRUE(card(picked));
    EXPECT_TRUE(card(picked)->expanded())
        << "the selected project is open though not expanded by the list";
    EXPECT_EQ(row(picked)->y(), scrollBar().value()) << "its row's top meets the list's top";
    // Its neighbours keep their cards: only the one whose look changed was drawn again.
    EXPECT_TRUE(card(all[151]->id));
}

// The card's form follows the width offered to the list, not what its scroll bar leaves of it:
// a list 790 wide with its bar shown still sets the header beside the work.
TEST_F(ManyBoardProjects, TheCardFormFollowsTheListWidthNotItsViewport) {
    auto* area = list().findChild<QScrollArea*>();
    ASSERT_TRUE(area);
    view->resize(view->width() - (area->width() - 790), view->height());
    settle();
    QApplication::processEvents();
    ASSERT_EQ(area->width(), 790);
    ASSERT_TRUE(area->verticalScrollBar()->isVisible());
    ASSERT_LT(area->viewport()->width(), BoardProjectCard::wideWidth) << "the bar takes room from the rows";
    BoardProjectCard* working = nullptr;
    for (auto* c : list().cards())
        if (c->showsWork() && !working) working = c;
    ASSERT_TRUE(working);
    auto* header = working->findChild<QWidget*>(QStringLiteral("projectHeader"));
    auto* work = working->findChild<QWidget*>(QStringLiteral("projectWorkCards"));
    ASSERT_TRUE(header && work);
    EXPECT_LT(header->geometry().right(), work->geometry().left()) << "form a: beside";
    EXPECT_EQ(header->maximumWidth(), static_cast<int>(790 * 0.17));
}

// Six hits are all shown; seven show six and "Show all 7", which shows all and turns into
// "Show fewer". A finished record's row carries its date, and the row of the selected record
// its tint, as the cards' rows do.
TEST_F(ManyBoardProjects, SearchResultsAreCappedAtSixRecordRows) {
    struct Case {
        const char* query;
        std::vector<std::string> rows;
        QString button;
    };
    const std::vector<std::string> six{"L-1", "L-2", "L-3", "L-4", "L-5", "L-6"};
    std::vector<std::string> seven = six;
    seven.push_back("L-7");
    for (const auto& c :
         {Case{"six", six, {}}, Case{"lantern", six, QStringLiteral("Show all 7")}}) {
        board().setSearchText(c.query);
        settle();
        EXPECT_EQ(hitRows(), c.rows) << c.query;
        EXPECT_EQ(showAll() ? showAll()->text() : QString(), c.button) << c.query;
    }
    showAll()->click();
    settle();
    EXPECT_EQ(hitRows(), seven);
    ASSERT_TRUE(showAll());
    EXPECT_EQ(showAll()->text(), QStringLiteral("Show fewer"));
    showAll()->click();
    settle();
    EXPECT_EQ(hitRows(), six);

    list().openEntry(*list().listing().hits.front());
    settle();
    for (auto* r : list().findChildren<ProjectClickArea*>(QStringLiteral("projectRecordRow"))) {
        if (!r->isVisible()) continue;
        const bool selected =
            r->property("record").toString().toStdString() == board().selectedRecordID();
        EXPECT_EQ(r->property("selected").toBool(), selected)
            << r->property("record").toString().toStdString();
        EXPECT_EQ(r->findChild<QLabel*>(QStringLiteral("recordDate")) != nullptr,
                  r->property("record") == "L-1")
            << r->property("record").toString().toStdString();
    }
}

// Another board starts the list afresh: no project stays open, no list shown in full, and its
// selected project is scrolled to though it has the same name as the last board's.
TEST_F(ManyBoardProjects, AnotherBoardStartsTheListAfresh) {
    const std::string picked = list().listing().allProjects[120]->id;
    list().openProject(list().listing().allProjects[3]->id);
    list().toggleMore(".search");
    board().setProject(picked);
    settle();
    ASSERT_EQ(row(picked)->y(), scrollBar().value());
    scrollBar().setValue(0);
    QApplication::processEvents();
    StateSnapshot other = store->snapshot();
    other.board.boardName = "another";
    store->applyLocalEdit(other);
    board().setProject(picked);
    settle();
    QApplication::processEvents();
    EXPECT_FALSE(list().showsAll(".search"));
    EXPECT_FALSE(list().isOpen(list().listing().allProjects[3]->id));
    ASSERT_GT(row(picked)->y(), 0);
    EXPECT_EQ(row(picked)->y(), scrollBar().value())
        << "the new board's list scrolls to its selected project";
}

// Giving way to the archive list, or leaving the section, starts the list afresh when it is shown
// again: nothing open, nothing shown in full, and a scroll to the selected project. Another
// project filter keeps the same list.
TEST_F(ManyBoardProjects, TheListStartsAfreshWhenShownAgain) {
    using F = store::BoardFeedFilter;
    struct Case {
        const char* name;
        std::function<void()> leave;
        bool afresh;
    };
    const Case cases[] = {
        {"Tasks and back", [&] { board().setFilter(F::tasks); settle(); board().setFilter(F::projects); }, true},
        {"another section and back", [&] { view->hide(); QApplication::processEvents(); view->show(); }, true},
        {"Backlog", [&] { board().setFilter(F::backlog); }, false},
    };
    for (const auto& c : cases) {
        board().setFilter(F::projects);
        const std::string picked = list().listing().allProjects[120]->id;
        const std::string opened = list().listing().allProjects[3]->id;
        list().openProject(opened);
        if (!list().showsAll(".search")) list().toggleMore(".search");
        board().setProject(picked);
        settle();
        ASSERT_EQ(row(picked)->y(), scrollBar().value()) << c.name;
        scrollBar().setValue(0);
        QApplication::processEvents();
        c.leave();
        settle();
        QApplication::processEvents();
        EXPECT_EQ(list().isOpen(opened), !c.afresh) << c.name;
        EXPECT_EQ(list().showsAll(".search"), !c.afresh) << c.name;
        ASSERT_TRUE(row(picked)) << c.name;
        // Left at the top, the list shown afresh scrolls toward its selected project once more
        // (rows above it may still grow as their figures arrive).
        EXPECT_EQ(scrollBar().value() > 0, c.afresh) << c.name;
        list().closeProject(opened);
        board().setProject(std::nullopt);
        settle();
        board().setProject(picked);
        settle();
    }
}

// The board history's loading against a scripted daemon: while it loads, the busy row and
// "Loading projects…"; when it fails, its message as plain text beside "Retry", which loads it
// again, and "No projects".
class ProjectsHistory : public ScriptedStoreTest {};

TEST_F(ProjectsHistory, TheLoadingAndErrorRowsOfferRetry) {
    connect({{"board", board::testing::localBoard()}});
    daemon.replyText("board.threads.list",
                     R"({"ok":false,"error":{"code":"internal","message":"no"}})");
    daemon.delay("board.threads.list", std::chrono::milliseconds(300));
    auto& board = store->boardSection();
    store->setSelectedSection(AppSection::board);
    board.refreshBoardHistory();
    BoardProjectsView list(board);
    list.resize(900, 600);
    list.show();
    const auto visibleText = [&](const QString& name) -> QString {
        for (auto* w : list.findChildren<QWidget*>(name))
            if (w->isVisible())
                if (auto* title = w->findChild<QLabel*>(QStringLiteral("emptyTitle")))
                    return title->text();
        return {};
    };
    auto* busy = list.findChild<QWidget*>(QStringLiteral("recordsLoading"))->parentWidget();
    auto* error = list.findChild<QWidget*>(QStringLiteral("projectsHistoryError"));
    struct Step {
        bool loading;
        QString placeholder;
    };
    for (const auto& step : {Step{true, QStringLiteral("Loading projects\u2026")},
                             Step{false, QStringLiteral("No projects")}}) {
        ASSERT_TRUE(spinUntil([&] { return board.loadingHistory() == step.loading; }));
        list.rebuildNow();
        QApplication::processEvents();
        EXPECT_EQ(busy->isVisible(), step.loading);
        EXPECT_EQ(error->isVisible(), !step.loading);
        EXPECT_EQ(visibleText(QStringLiteral("projectsEmpty")), step.placeholder);
    }
    auto* message = error->findChild<QLabel*>();
    EXPECT_EQ(message->text().toStdString(), board.historyError().value_or(""));
    EXPECT_EQ(message->textFormat(), Qt::PlainText);
    const auto asked = sent("board.threads.list").size();
    auto* retry = error->findChild<QPushButton*>();
    ASSERT_EQ(retry->text(), QStringLiteral("Retry"));
    retry->click();
    EXPECT_TRUE(board.loadingHistory());
    ASSERT_TRUE(spinUntil([&] { return sent("board.threads.list").size() > asked; }));
    ASSERT_TRUE(spinUntil([&] { return !board.loadingHistory(); }));
}

// A record row's date: the measured end (terminal before completed) once the board holds a row
// for the record, none when that row has neither time; the recorded outcome date only without one.
class ProjectRecordDates : public ScriptedStoreTest {};

TEST_F(ProjectRecordDates, AMeasurementRowFoundWinsOverTheRecordedOutcome) {
    using Json = nlohmann::json;
    const auto row = [](const char* id, Json fields) {
        fields["id"] = id;
        fields["channel"] = "dev";
        return fields;
    };
    struct Case {
        const char* name;
        Json rows;
        std::optional<std::int64_t> ended, completed, bare, unmeasured;
    };
    const Case cases[] = {
        {"rows for three records",
         Json::array({row("ended", {{"completed_at", 100}, {"terminal_at", 200}}),
                      row("completed", {{"completed_at", 300}}), row("bare", {{"tokens", 5}})}),
         200, 300, std::nullopt, 40},
        {"no rows", Json::array(), 10, 20, 30, 40},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        daemon.answer("board.analytics", {{"tasks", c.rows}, {"complete", true}});
        connect({{"board", board::testing::localBoard()}});
        auto& board = store->boardSection();
        ASSERT_TRUE(board.boardInsightScope().live);
        board.refreshBoardMetrics(board.boardInsightScope(), false, true);
        ASSERT_TRUE(spinUntil([&] { return !board.taskMetrics().job; }));
        ASSERT_TRUE(board.taskMetrics().value);
        BoardProjectsView list(board);
        const auto dateOf = [&](const char* id, std::int64_t recorded) {
            BoardEntry e;
            e.id = id;
            e.channel = "dev";
            e.recordedOutcomeDate = recorded;
            return list.recordCompletionDate(e);
        };
        EXPECT_EQ(dateOf("ended", 10), c.ended);
        EXPECT_EQ(dateOf("completed", 20), c.completed);
        EXPECT_EQ(dateOf("bare", 30), c.bare);
        EXPECT_EQ(dateOf("unmeasured", 40), c.unmeasured);
        release(store);
    }
}

TEST_F(ManyBoardProjects, RefreshCost) {
    ASSERT_GE(list().listing().allProjects.size(), 200u);
    QElapsedTimer clock;
    std::vector<qint64> took;
    for (int i = 0; i < 9; ++i) {
        clock.start();
        list().rebuildNow();
        QApplication::processEvents();
        took.push_back(clock.nsecsElapsed() / 1000);
    }
    std::sort(took.begin(), took.end());
    std::printf("refresh of %zu projects: median %lld us, %zu cards built\n",
                list().listing().allProjects.size(), static_cast<long long>(took[took.size() / 2]),
                list().cards().size());
}

}  // namespace
}  // namespace quorlex::board
