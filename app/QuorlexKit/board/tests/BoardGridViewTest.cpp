// The grid keeps tile layouts, title widths and tile plates between repaints; what it shows
// after a change must be what a grid that never saw the old state shows.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include <QImage>
#include <QScrollBar>
#include <QTest>

#include "board/BoardGridView.hpp"

namespace quorlex::board {
namespace {

BoardGridItem tile(std::string id, std::string title, std::string status = "Ready") {
    BoardGridItem item;
    item.id = std::move(id);
    item.title = std::move(title);
    item.brief =
        "A brief long enough to wrap onto a second line of the tile and then be cut short with an "
        "ellipsis";
    item.channel = "dev";
    item.status = std::move(status);
    item.ageLabel = "new 5m";
    item.modelClass = "Frontier";
    return item;
}

std::vector<BoardGridSection> sections(std::vector<BoardGridItem> items) {
    BoardGridSection section;
    section.name = "Ready";
    section.items = std::move(items);
    return {std::move(section)};
}

// Two timeline days, each with one closed task.
std::vector<BoardGridSection> days() {
    std::vector<BoardGridSection> out;
    for (int i = 0; i < 2; ++i) {
        BoardGridSection section;
        BoardDay day;
        day.id = "day/" + std::to_string(1'765'000'000 - i * 86'400);
        day.caption = i ? "Mon, Dec 8" : "Tue, Dec 9";
        day.count = day.completedCount = day.peakTasks = 1;
        day.tokens = 1'200 + i;
        day.isUsageLoaded = true;
        section.name = day.caption;
        section.dayID = day.id;
        section.day = day;
        section.items = {tile(std::to_string(i + 1), "Close the chapter cache", "Completed")};
        out.push_back(std::move(section));
    }
    return out;
}

struct Shown {
    std::vector<BoardGridSection> sections;
    std::optional<std::string> inspected;
    int width = 0;
    int paneWidth = 0;  // with the idle layout at the narrower width let run
};

QImage picture(BoardGridView& grid) {
    QImage image(grid.viewport()->size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    grid.viewport()->render(&image);
    return image;
}

void show(BoardGridView& grid, const Shown& s) {
    grid.resize(s.width, 400);
    grid.show();
    grid.showSections(s.sections, {"tasks"}, s.inspected);
    if (s.paneWidth > 0) {
        grid.setPaneWidth(s.paneWidth);
        QTest::qWait(250);
    }
}

TEST(BoardGridRepaint, AChangedTileIsDrawnAsAFreshGridDrawsIt) {
    const std::string longTitle =
        "A title long enough to wrap when the grid is narrowed by an open record pane";
    const auto base = sections(
        {tile("1", "Fix the parser"), tile("2", longTitle), tile("3", "Rotate the tunnel")});
    auto retitled = base;
    retitled[0].items[0].title = "Fix the tray menu after a restart";
    auto finished = base;
    finished[0].items[1] = tile("2", longTitle, "Completed");
    auto aged = base;
    aged[0].items[0].ageLabel = "new 6m";
    auto rebriefed = base;
    rebriefed[0].items[0].brief = "A shorter brief";
    auto unbriefed = base;
    unbriefed[0].items[0].brief.reset();
    auto counted = days();
    counted[0].day->tokens = 98'000;
    counted[0].day->cost = 2.97;
    auto folded = days();
    folded[1].collapsed = true;
    folded[1].total = 1;
    folded[1].items.clear();
    struct Case {
        const char* what;
        std::vector<Shown> steps;  // shown one after another; the last is compared
    } cases[] = {
        {"a record retitled", {{base, {}, 760}, {retitled, {}, 760}}},
        {"a record finished", {{base, {}, 760}, {finished, {}, 760}}},
        {"a record's age moved on", {{base, {}, 760}, {aged, {}, 760}}},
        {"a record's brief rewritten", {{base, {}, 760}, {rebriefed, {}, 760}}},
        {"a record's brief gone", {{base, {}, 760}, {unbriefed, {}, 760}}},
        {"a record opened in a narrower grid that widens again",
         {{base, {}, 760}, {base, "2", 500}, {base, "2", 760}}},
        {"a narrower grid", {{base, {}, 760}, {base, "2", 500}}},
        {"a narrower grid laid out ahead while idle", {{base, {}, 760, 260}, {base, "2", 500}}},
        {"a record changed after its narrower tile was laid out ahead",
         {{base, {}, 760, 260}, {retitled, "1", 500}}},
        {"an inspected tile", {{base, {}, 760}, {base, "3", 760}}},
        {"a day's figures read again", {{days(), {}, 760}, {counted, {}, 760}}},
        {"a day folded", {{days(), {}, 760}, {folded, {}, 760}}},
        {"a day's head narrowed and widened", {{days(), {}, 760}, {days(), {}, 500}, {days(), {}, 760}}},
    };
    for (const auto& c : cases) {
        BoardGridView reused;
        for (const auto& step : c.steps) {
            show(reused, step);
            picture(reused);
        }
        BoardGridView fresh;
        show(fresh, c.steps.back());
        // Shown and idled alike, so that only what the reused grid kept can differ.
        if (std::any_of(c.steps.begin(), c.steps.end(), [](const Shown& s) { return s.paneWidth > 0; }))
            QTest::qWait(250);
        EXPECT_EQ(picture(reused), picture(fresh)) << c.what;
        for (const char* id : {"1", "2", "3"})
            EXPECT_EQ(reused.tileRect(id), fresh.tileRect(id)) << c.what << " " << id;
    }
}

TEST(BoardGridRepaint, TheGridBackdropShowsAroundADaysHead) {
    BoardGridView grid;
    show(grid, {days(), {}, 760});
    const int band = grid.tileRect("1")->top();  // the first day's head lies above its tile
    ASSERT_GT(band, 10);
    for (const QColor backdrop : {QColor(Qt::white), QColor(40, 90, 160)}) {
        QImage image(grid.viewport()->size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(backdrop);
        grid.viewport()->render(&image, {}, {}, QWidget::DrawChildren);
        int shown = 0;
        for (int y = 0; y < band; ++y)
            for (int x = 0; x < image.width(); ++x) shown += image.pixelColor(x, y) == backdrop;
        EXPECT_GT(shown, band * image.width() / 2) << backdrop.name().toStdString();
    }
}

TEST(BoardGridRepaint, ANarrowGridWrapsALongTitleAndWidensBack) {
    // One column either way: the tile is as wide as the grid.
    const auto shown = sections({tile("1", "Keep the sidebar order")});
    BoardGridView grid;
    show(grid, {shown, {}, 460});
    const QRect wide = *grid.tileRect("1");
    grid.resize(110, 400);
    EXPECT_GT(grid.tileRect("1")->height(), wide.height()) << "the title takes more lines";
    grid.resize(460, 400);
    EXPECT_EQ(*grid.tileRect("1"), wide);
}

// A record opened beside the grid narrows it: the reader's place and the open tile stay in view.
TEST(BoardGridRepaint, ANarrowedGridKeepsItsPlaceAndTheOpenTileInView) {
    std::vector<BoardGridItem> items;
    for (int i = 0; i < 60; ++i) items.push_back(tile(std::to_string(i), "Task " + std::to_string(i)));
    const auto shown = sections(std::move(items));
    const auto inView = [](BoardGridView& grid, const std::string& id) {
        const QRect r = *grid.tileRect(id);
        const int top = grid.verticalScrollBar()->value();
        return r.top() >= top && r.bottom() <= top + grid.viewport()->height();
    };
    {
        BoardGridView grid;
        show(grid, {shown, {}, 760});
        grid.verticalScrollBar()->setValue(grid.tileRect("30")->top());
        grid.resize(500, 400);
        EXPECT_EQ(grid.verticalScrollBar()->value(), grid.tileRect("30")->top()) << "the first tile in view stays first";
    }
    {
        BoardGridView grid;
        show(grid, {shown, {}, 760});
        // The last tile in view is opened, then the grid loses a column.
        const int top = grid.tileRect("24")->top();
        grid.verticalScrollBar()->setValue(top);
        std::string last;
        for (int i = 24; i < 60; ++i)
            if (inView(grid, std::to_string(i))) last = std::to_string(i);
        ASSERT_FALSE(last.empty());
        grid.showInspected(last);
        grid.resize(500, 400);
        EXPECT_TRUE(inView(grid, last)) << last;
    }
}

// Past its limit the map forgets what was used longest ago, never what was just used.
TEST(BoardGridRepaint, KeptLayoutsForgetTheLeastRecentlyUsed) {
    RecentlyUsed<std::string, int> kept(4);
    for (int i = 0; i < 4; ++i) kept[std::to_string(i)] = i;
    ASSERT_NE(kept.find(std::string("0")), nullptr);  // "0" is used again: "1" is now the oldest
    kept["4"] = 4;
    EXPECT_EQ(kept.find(std::string("1")), nullptr);
    EXPECT_EQ(kept.find(std::string("2")), nullptr);
    for (const char* id : {"0", "3", "4"}) {
        const int* value = kept.find(std::string(id));
        ASSERT_NE(value, nullptr) << id;
        EXPECT_EQ(*value, std::stoi(id)) << id;
    }
    EXPECT_LE(kept.size(), 4u);
}

// What it forgets is let go of soon after, not held on to past the limit.
TEST(BoardGridRepaint, ForgottenLayoutsAreFreed) {
    RecentlyUsed<int, std::shared_ptr<int>> kept(4);
    std::vector<std::weak_ptr<int>> made;
    for (int i = 0; i < 64; ++i) {
        auto value = std::make_shared<int>(i);
        made.push_back(value);
        kept[i] = std::move(value);
    }
    const auto alive = [&] {
        return std::count_if(made.begin(), made.end(), [](const auto& w) { return !w.expired(); });
    };
    EXPECT_LE(alive(), 8) << "at most the kept ones and the last forgotten half";
    kept.clear();
    EXPECT_EQ(alive(), 0);
}

// A tile reads aloud as its title, with its summary as help and its chips as the value; a
// schedule's card gives its readout instead.
TEST(BoardGridAccessibility, TilesAndScheduleCards) {
    BoardGridItem loop;
    loop.id = "L-1";
    loop.title = "Nightly sweep";
    loop.schedule = BoardScheduleReadout{};
    loop.schedule->frequency = "Daily at 02:00";
    loop.schedule->state = "Enabled";
    loop.schedule->project = "reader";
    loop.schedule->detail = "Runs every night";
    BoardGridView grid;
    show(grid, {sections({tile("1", "Fix the parser"), loop}), std::nullopt, 800});
    std::map<QString, BoardGridView::AccessibleElement> tiles;
    for (int i = 0; i < grid.accessibleElementCount(); ++i)
        if (const auto e = grid.accessibleElement(i); e && e->tile) tiles[e->name] = *e;
    ASSERT_EQ(tiles.size(), 2u);
    EXPECT_EQ(tiles["Fix the parser"].value, QStringLiteral("Ready, Frontier"));
    EXPECT_EQ(tiles["Nightly sweep"].help, QStringLiteral("Runs every night"));
    EXPECT_EQ(tiles["Nightly sweep"].value, QStringLiteral("Daily at 02:00, Enabled, reader"));
}

}  // namespace
}  // namespace quorlex::board
