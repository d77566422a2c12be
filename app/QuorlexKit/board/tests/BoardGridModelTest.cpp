// The grid's values: columns for a width, tile heights, a tile's age texts and summary, and
// the sections the archive shows for a view, picked states, a project and a search.
#include <QLocale>
#include <QRegularExpression>
#include <gtest/gtest.h>

#include "board/BoardFilterChips.hpp"
#include "board/BoardGridModel.hpp"
#include "board/BoardRecordFields.hpp"

namespace quorlex::board {
namespace {

// A fixed instant in Unix seconds, 2027-01-15 08:00 UTC. Ages are counted back from it, so the
// expected texts don't depend on when the tests run.
constexpr std::int64_t now = 1'800'000'000;

// Makes the entry through store::makeBoardEntry, so a state or project given here comes out as the
// catalog labels it: "in_progress" counts as Working and "tarvell" becomes "quor". The age is in
// seconds before now, so a larger one is an older task.
BoardEntry task(std::string id, std::string state, std::int64_t age, std::string project = "reader",
                std::string text = "") {
    BoardTaskView t;
    t.id = std::move(id);
    t.state = std::move(state);
    // The default text has two lines: the first is what a search for "Task" finds, the second is
    // what the tile shows as its brief.
    t.text = text.empty() ? "Task " + t.id + "\nIts brief." : text;
    t.labels = {{"project", std::move(project)}};
    t.createdAt = std::to_string(now - age);
    return store::makeBoardEntry(&t, nullptr);
}

// The numbers agree with tiles at least 230 wide and a gap of 3 between them. Two columns need 2 *
// 230 + 3 = 463, so 462 still gives one; 1000 gives four of (1000 - 9) / 4 = 247.75, cut to 247. A
// grid narrower than one tile keeps a single column of its own width, and width 0 has no layout.
TEST(BoardGridLayout, ColumnsFitTheWidth) {
    struct Case {
        double width;
        std::optional<GridColumns> fitted;
    } cases[] = {{462, GridColumns{1, 462}}, {463, GridColumns{2, 230}}, {699, GridColumns{3, 231}},
                 {1000, GridColumns{4, 247}}, {229, GridColumns{1, 229}}, {0, std::nullopt}};
    for (const auto& c : cases) EXPECT_EQ(fitColumns(c.width), c.fitted) << c.width;
}

TEST(BoardGridLayout, TileHeights) {
    // Text measuring is passed in as a function, so fixed answers of 10 and 200 make the heights
    // independent of fonts.
    const auto small = [](std::string_view, int) { return 10; };
    const auto tall = [](std::string_view, int) { return 200; };
    BoardGridItem item;
    BoardGridSection plain, day;
    day.dayID = "2027-01-15";
    EXPECT_EQ(tileHeight(plain, item, 230, small), 46);
    // Text measured twenty times taller adds just 34, from 46 to 80, because the title's share of
    // the height is capped. A brief measured at 10 adds 30 to the 46.
    EXPECT_EQ(tileHeight(plain, item, 230, tall), 80);
    item.brief = "b";
    EXPECT_EQ(tileHeight(plain, item, 230, small), 76);
    EXPECT_EQ(tileHeight(day, item, 230, tall), 53) << "timeline tiles are compact";
}

TEST(BoardGridItem, AgeTextsAndSummary) {
    BoardMeasurements none;
    auto created = makeGridItem(task("1", "ready", 600), none, now);
    EXPECT_EQ(created.ageLabel, "new 10m");
    EXPECT_TRUE(created.ageHelp->starts_with("Created "));
    EXPECT_EQ(created.brief, "Its brief.");
    BoardMeasurements updated;
    // The update takes precedence over the creation 600 seconds ago, and an age under a minute
    // reads "now".
    updated.updated = now - 59;
    auto fresh = makeGridItem(task("1", "ready", 600), updated, now);
    EXPECT_EQ(fresh.ageLabel, "now");
    EXPECT_TRUE(fresh.ageHelp->starts_with("Updated "));
    // The creation time is known here too, but a canceled task doesn't fall back to it. It also
    // drops its brief, and a run time nobody measured reads as a dash.
    auto canceled = makeGridItem(task("2", "canceled", 600), none, now);
    EXPECT_EQ(canceled.ageLabel, std::nullopt) << "a finished task without an end has no age";
    EXPECT_EQ(canceled.brief, std::nullopt);
    EXPECT_EQ(canceled.runtimeText(), "\u2014");
    BoardMeasurements finished;
    finished.completed = now - 100;
    // 65 seconds read as 1m 5s. With partial coverage the figure is a lower bound, so the text
    // puts an "at least" sign before it.
    finished.elapsed = 65;
    finished.runtimeCoverage = "partial";
    auto completed = makeGridItem(task("3", "done", 600), finished, now);
    EXPECT_TRUE(completed.ageHelp->starts_with("Completed "));
    EXPECT_EQ(completed.runtimeText(), "\u22651m 5s");
    BoardGridItem bare;
    bare.title = "T";
    bare.project = "reader";
    bare.channel = "dev";
    bare.status = "Ready";
    EXPECT_EQ(bare.summary(), "T \u00B7 reader \u00B7 dev \u00B7 Ready");
}

// The device a tile names: the one working it now, else the one it is routed to, each by its
// short name; without one, the routing's own texts. The record pane names the routed one too.
TEST(BoardGridItem, DeviceShortNames) {
    const auto device = [](std::string id, std::string shortName) {
        DeviceSummary d;
        d.id = std::move(id);
        d.name = d.id;
        d.shortName = std::move(shortName);
        return d;
    };
    const store::DeviceLabelDirectory labels({device("mac-a", "MINI"), device("mac-b", "LAPT")}, {}, false);
    // A working device wins if the directory knows it, otherwise the routed one is tried. An
    // unknown routed id is cut to its first eight characters, while an unknown working id isn't
    // shown at all, so "elsewhere" without routing gives nothing. With no directory the ids can't
    // be resolved and the routing's own name "Studio" is used.
    struct Case {
        const char* name;
        std::optional<std::string> working, routedTo, routedName;
        bool withLabels;
        std::optional<std::string> shortName;
    } cases[] = {
        {"the working device first", "mac-a", "mac-b", std::nullopt, true, "MINI"},
        {"routed, nobody working", std::nullopt, "mac-b", std::nullopt, true, "LAPT"},
        {"working on an unknown device", "elsewhere", "mac-b", std::nullopt, true, "LAPT"},
        {"routed to an unknown device", std::nullopt, "4d1c2b3a-0000-4000-8000-000000000001", std::nullopt, true,
         "4d1c2b3a"},
        {"no directory", "mac-a", "mac-b", "Studio", false, "Studio"},
        {"no routing", "elsewhere", std::nullopt, std::nullopt, true, std::nullopt},
    };
    for (const auto& c : cases) {
        BoardEntry entry = task("1", "claimed", 60);
        entry.routing.deviceID = c.routedTo;
        entry.routing.deviceName = c.routedName;
        store::BoardActiveAssignment assignment;
        if (c.working) assignment.session.deviceId = *c.working;
        // Both pointers may be null: no assignment means nobody is working on the task, no
        // directory means ids have no short names.
        const auto item = makeGridItem(entry, {}, now, c.working ? &assignment : nullptr, c.withLabels ? &labels : nullptr);
        EXPECT_EQ(item.deviceShortName, c.shortName) << c.name;
    }
    const auto targetDevice = [](const BoardEntry& e, const store::DeviceLabelDirectory* directory) {
        for (const auto& row : recordFields(e, nullptr, directory))
            if (row.label == "Target device") return std::optional(row.value);
        return std::optional<std::string>();
    };
    BoardEntry routed = task("1", "ready", 60);
    routed.routing.deviceID = "mac-b";
    // Unlike the tile, the pane writes the full id after the short name, and it leaves an unknown
    // id uncut.
    EXPECT_EQ(targetDevice(routed, &labels), "LAPT \u00B7 mac-b");
    EXPECT_EQ(targetDevice(routed, nullptr), "mac-b");
    routed.routing.deviceID = "elsewhere";
    EXPECT_EQ(targetDevice(routed, &labels), "elsewhere") << "an unknown device: the label alone";
}

// Instant texts are kept between rebuilds; they still follow the instant and the locale.
TEST(BoardGridItem, KeptInstantTextsFollowTheInstantAndTheLocale) {
    const auto help = [](std::int64_t age) {
        return *makeGridItem(task("1", "ready", age), BoardMeasurements{}, now).ageHelp;
    };
    // A default-constructed QLocale is the current default. That default is process-wide, so it is
    // put back at the end, or later tests would format in another locale.
    const QLocale before;
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    const std::string english = help(600);
    EXPECT_EQ(help(600), english);
    EXPECT_NE(help(601), english) << "a second apart";
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    // The same instant as before: a text kept by instant alone would come back in English here.
    const std::string german = help(600);
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    const std::string again = help(600);
    QLocale::setDefault(before);
    EXPECT_NE(german, english);
    EXPECT_EQ(again, english);
}

// The tooltip's time is the locale's, with seconds and without the zone's name, in 12- and
// 24-hour locales alike.
TEST(BoardGridItem, AgeHelpShowsTheTimeWithSecondsAndNoZone) {
    // The patterns describe the shape of the time, not its digits, and the closing $ fails on a
    // zone name left behind it. In Qt's default mode \s matches ASCII blanks alone, so the narrow
    // no-break space U+202F that may stand before AM or PM is listed separately.
    const struct {
        const char* locale;
        const char* time;  // how the tooltip ends
    } cases[] = {
        {"en_US", "\\d{1,2}:\\d{2}:\\d{2}[\\s\\x{202F}](AM|PM)$"},
        {"de_DE", " \\d{2}:\\d{2}:\\d{2}$"},
        {"en_GB", " \\d{2}:\\d{2}:\\d{2}$"},
        // These put the zone in brackets, which go with it.
        {"es_ES", " \\d{1,2}:\\d{2}:\\d{2}$"},
        {"zh_TW", "\\d{1,2}:\\d{2}:\\d{2}$"},
        {"ca_ES", "\\d{1,2}:\\d{2}:\\d{2}$"},
    };
    const QLocale before;
    for (const auto& c : cases) {
        QLocale::setDefault(QLocale(QString::fromLatin1(c.locale)));
        const auto help = QString::fromStdString(*makeGridItem(task("1", "ready", 600), BoardMeasurements{}, now).ageHelp);
        EXPECT_TRUE(help.contains(QRegularExpression(QString::fromLatin1(c.time)))) << c.locale << ": " << help.toStdString();
        EXPECT_TRUE(help.startsWith(QStringLiteral("Created "))) << c.locale;
    }
    QLocale::setDefault(before);
}

TEST(BoardGridColours, StatusTonesAndPalette) {
    EXPECT_EQ(boardStatusTone("Failed"), StatusTone::red);
    EXPECT_EQ(boardStatusTone("Needs input"), StatusTone::orange);
    EXPECT_EQ(boardStatusTone("Claimed"), StatusTone::blue);
    EXPECT_EQ(boardStatusTone("Completed"), StatusTone::green);
    EXPECT_EQ(boardStatusTone("Canceled"), StatusTone::secondary);
    // FNV-1a of "" is the offset basis, 2166136261 % 6 == 1.
    EXPECT_EQ(boardPaletteIndex(""), 1);
    EXPECT_EQ(boardPaletteIndex("dev"), boardPaletteIndex("dev"));
}

// Turns sections into "name:count" words that compare in one go, order included. The count is of
// the tiles held in items, not of total, which also covers a folded day's records.
std::vector<std::string> names(const std::vector<BoardGridSection>& sections) {
    std::vector<std::string> out;
    for (const auto& s : sections) out.push_back(s.name + ":" + std::to_string(s.items.size()));
    return out;
}

// A query runs in two steps: archiveList picks the visible entries and the chip counts, then
// gridSections groups the visible ones. The six tasks give one Working, one Blocked and two Ready,
// plus two finished ones that the default view leaves out. Tasks 2 and 4 are in "fleet", the rest
// in "reader".
TEST(BoardGridSections, ViewsStatesProjectsAndSearch) {
    const std::vector<BoardEntry> entries = {
        task("1", "ready", 100), task("2", "in_progress", 200, "fleet"), task("3", "blocked", 300),
        task("4", "ready", 400, "fleet"), task("5", "done", 500), task("6", "failed", 600)};
    const auto figures = [](const BoardEntry&) { return BoardMeasurements{}; };
    const auto sections = [&](const ArchiveQuery& q) {
        return names(gridSections(archiveList(entries, q).visible, q, figures, now));
    };
    ArchiveQuery q;
    EXPECT_EQ(sections(q), (std::vector<std::string>{"Working:1", "Blocked:1", "Ready:2"}));
    q.states = {"Ready"};
    EXPECT_EQ(sections(q), (std::vector<std::string>{"Ready:2"}));
    // The picked state is still set, so both filters apply: of the Ready tasks 1 and 4, just 4 is
    // in "fleet".
    q.project = "fleet";
    EXPECT_EQ(sections(q), (std::vector<std::string>{"Ready:1"}));
    q = {};
    q.search = "state:blocked";
    EXPECT_EQ(sections(q), (std::vector<std::string>{"Blocked:1"})) << "unanswered, the words narrow the states";
    // An answer whose list of hits is empty. The single result expected with it below is task 3,
    // which the query's own words matched.
    const store::BoardRankedHits answered{{}, "lexical", "ready"};
    BoardGridItem made;
    // Returns a reference to the one item made, which the next call overwrites, so a caller must
    // take what it needs before asking for the next tile.
    const auto tile = [&](const BoardEntry& e) -> const BoardGridItem& { return made = makeGridItem(e, {}, now); };
    EXPECT_EQ(names(gridSections(archiveList(entries, q).visible, q, tile, {}, &answered)),
              (std::vector<std::string>{"Search results:1"}))
        << "an answer without hits still gives the one results section";
    q.search = "nothing-like-this";
    EXPECT_TRUE(sections(q).empty());
    EXPECT_TRUE(gridSections(archiveList(entries, q).visible, q, tile, {}, &answered).empty());
    q = {};
    q.view = ArchiveView::timeline;
    const auto timeline = gridSections(archiveList(entries, q).visible, q, figures, now);
    ASSERT_EQ(timeline.size(), 2u) << "a summary, then the one day both finished on";
    EXPECT_EQ(timeline[0].completedDayCount, 1);
    EXPECT_EQ(timeline[0].closedDayCount, 1) << "days start folded";
    EXPECT_TRUE(timeline[1].collapsed);
    EXPECT_TRUE(timeline[1].visibleItems().empty());
    // A folded day keeps its total and the id of its first record although it shows no tiles. Task
    // 5 is 500 seconds old and task 6 is 600, so 5 comes first.
    EXPECT_EQ(timeline[1].total, 2);
    EXPECT_EQ(timeline[1].firstHiddenID, "5") << "the newest first";
    const std::string day = *timeline[1].dayID;
    const auto unfolded = gridSections(archiveList(entries, q).visible, q, figures, now, {true, {day}, std::nullopt});
    EXPECT_EQ(unfolded[1].items.size(), 2u);
    EXPECT_EQ(unfolded[0].closedDayCount, 0);
    // No day is in the unfolded set here; naming record 6 as the open one is enough to unfold the
    // day that holds it.
    const auto opened = gridSections(archiveList(entries, q).visible, q, figures, now, {true, {}, "6"});
    EXPECT_FALSE(opened[1].collapsed) << "the day of the open record shows";
    EXPECT_EQ(opened[0].closedDayCount, 0);
    // State and project counts each ignore their own filter. In "fleet" there is one Ready and one
    // Working task, though Ready is picked; of the Ready tasks matching "Task" one is in "fleet"
    // and one in "reader", though "fleet" is picked.
    q = {};
    q.states = {"Ready"};
    q.project = "fleet";
    q.search = "Task";
    const auto list = archiveList(entries, q);
    EXPECT_EQ(list.stateCounts, (std::map<std::string, int>{{"Ready", 1}, {"Working", 1}}))
        << "the view's entries in the project, before search and states";
    EXPECT_EQ(list.projectChips, (std::vector<std::pair<std::string, int>>{{"fleet", 1}, {"reader", 1}}))
        << "the searched and state-filtered entries of every project";
    q = {};
    q.view = ArchiveView::blocked;
    EXPECT_EQ(sections(q), (std::vector<std::string>{"Blocked:1"})) << "a state-like view picks its state";
}

TEST(BoardArchiveList, ProjectChipTiesAndFinishedStates) {
    // By bytes, capitals would sort before small letters and "Beta" would come ahead of "alpha".
    // The view of all threads counts the finished task 6 too, which gives "zeta" its 2.
    const std::vector<BoardEntry> entries = {task("1", "ready", 100, "gamma"), task("2", "ready", 200, "Delta"),
                                             task("3", "ready", 300, "Beta"), task("4", "ready", 400, "alpha"),
                                             task("5", "ready", 500, "zeta"), task("6", "done", 600, "zeta")};
    ArchiveQuery q;
    q.view = ArchiveView::allThreads;
    EXPECT_EQ(archiveList(entries, q).projectChips,
              (std::vector<std::pair<std::string, int>>{{"zeta", 2}, {"alpha", 1}, {"Beta", 1}, {"Delta", 1}, {"gamma", 1}}))
        << "most first; equal counts in the locale's order, not by bytes";
    for (const auto view : {ArchiveView::timeline, ArchiveView::completed, ArchiveView::tasks, ArchiveView::ready}) {
        q.view = view;
        const bool byDay = view == ArchiveView::timeline || view == ArchiveView::completed;
        EXPECT_EQ(archiveList(entries, q).fixedStates,
                  (byDay ? std::set<std::string>{"Completed", "Failed", "Canceled"} : std::set<std::string>{}));
    }
    EXPECT_EQ(BoardStateFilters::shownStates({{"Working", 2}, {"", 1}}, {}, {"Completed", "Failed", "Canceled"}),
              (std::vector<std::string>{"Working", "Completed", "Failed", "Canceled"}))
        << "a finished state has its chip with no record in it; the empty label has none";
}

// The project picked in the projects list is the catalog's own value, which the chips only
// show folded; the state chips count and pick the live status, never the kind label.
TEST(BoardArchiveList, ProjectsAsTheCatalogHoldsThemAndStatesAsTheyLive) {
    BoardEntry unnamed = task("4", "ready", 400);
    unnamed.project.clear();
    const std::vector<BoardEntry> entries = {task("1", "ready", 100, "tarvell"), task("2", "ready", 200),
                                             task("3", "", 300), unnamed};
    ASSERT_EQ(entries[0].project, "quor") << "the catalog folds the legacy word";
    const auto ids = [&](const ArchiveQuery& q) {
        std::vector<std::string> out;
        for (const auto* e : archiveList(entries, q).visible) out.push_back(e->id);
        return out;
    };
    // A project is compared exactly, so "QUOR" finds nothing. An empty project is a pick of its
    // own and finds the unnamed entry 4, while no value means no filter. Task 3 has an empty
    // state: its label falls back to "Task", but picking "Task" as a state finds nothing.
    struct Case {
        std::optional<std::string> project;
        std::set<std::string> states;
        std::vector<std::string> visible;
    } cases[] = {
        {"quor", {}, {"1"}},
        {"QUOR", {}, {}},
        {"", {}, {"4"}},
        {std::nullopt, {"Task"}, {}},
        {std::nullopt, {"Ready"}, {"1", "2", "4"}},
    };
    for (const auto& c : cases) {
        ArchiveQuery q;
        q.project = c.project;
        q.states = c.states;
        EXPECT_EQ(ids(q), c.visible) << c.project.value_or("(none)") << " " << c.states.size();
    }
    ArchiveQuery q;
    // The picked project doesn't narrow the chips: "reader" has tasks 2 and 3, and of the two
    // projects with one task the empty name sorts first.
    q.project = "quor";
    EXPECT_EQ(archiveList(entries, q).projectChips,
              (std::vector<std::pair<std::string, int>>{{"reader", 2}, {"", 1}, {"quor", 1}}))
        << "every project of the list, the one without a name too";
    q.project.reset();
    EXPECT_EQ(archiveList(entries, q).stateCounts, (std::map<std::string, int>{{"", 1}, {"Ready", 3}}));
    EXPECT_EQ(statusLabel(entries[2]), "Task") << "the sections still name it by its kind";
}

TEST(BoardGridSections, AClaimedTaskShowsWhatItsSessionIsDoing) {
    const auto claimedBy = [](BoardEntry e, std::string session) {
        e.task->sessionId = std::move(session);
        return e;
    };
    const std::vector<BoardEntry> entries = {claimedBy(task("1", "claimed", 100), "s1"),
                                             claimedBy(task("2", "blocked", 200), "s2"), task("3", "ready", 300)};
    store::BoardTaskClaims claims;
    store::BoardActiveAssignment asking;
    // A session waiting for permission is what makes the claimed task read "Needs input".
    asking.phase = SessionActivity::Phase::permission;
    asking.identity = store::ProfileIdentity{"Work", "claude", std::nullopt, 3};
    claims.assignments["s1"] = asking;
    // The second session is at work, but its task is blocked on the board, so the task must stay
    // "Blocked".
    store::BoardActiveAssignment working;
    working.phase = SessionActivity::Phase::working;
    claims.assignments["s2"] = working;

    ArchiveQuery q;
    EXPECT_EQ(archiveList(entries, q, {}, &claims).stateCounts,
              (std::map<std::string, int>{{"Blocked", 1}, {"Needs input", 1}, {"Ready", 1}}))
        << "only a task in a claim state has a session behind it";
    EXPECT_EQ(archiveList(entries, q).stateCounts,
              (std::map<std::string, int>{{"Blocked", 1}, {"Claimed", 1}, {"Ready", 1}}));
    const auto tile = [&](const BoardEntry& e) { return makeGridItem(e, {}, now, claims.claimed(e)); };
    BoardGridItem made;
    const GridItemOf item = [&](const BoardEntry& e) -> const BoardGridItem& { return made = tile(e); };
    q.states = {"Needs input"};
    // The claims have to reach both steps: archiveList needs them to match "Needs input", and the
    // tile maker to put that label on the tile.
    const auto sections = gridSections(archiveList(entries, q, {}, &claims).visible, q, item);
    ASSERT_EQ(names(sections), (std::vector<std::string>{"Needs input:1"}));
    EXPECT_EQ(sections[0].items[0].status, "Needs input");
    EXPECT_EQ(sections[0].items[0].identity, asking.identity) << "the tile names the account at work";
    EXPECT_FALSE(tile(entries[2]).identity);

    // A new claim epoch on the board is another claim: the old session no longer speaks for it.
    BoardTaskView reclaimed = *entries[0].task;
    reclaimed.claimEpoch = 7;
    // The assignment for "s1" is still in the claims; the board's newer copy of the task, with
    // another epoch than the entry's, is enough to set it aside.
    claims.tasks[reclaimed.id] = reclaimed;
    EXPECT_EQ(statusLabel(entries[0], &claims), "Claimed");
}

TEST(BoardGridSections, CollapsedSectionShowsNoTilesButKnowsItsFirst) {
    BoardGridSection s;
    s.collapsed = true;
    s.firstHiddenID = "7";
    EXPECT_TRUE(s.visibleItems().empty());
    EXPECT_EQ(s.firstItemID(), "7");
}

}  // namespace
}  // namespace quorlex::board
