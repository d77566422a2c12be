// bench-board-grid: a preview store whose board holds 10,000 tasks over three channels; the
// archive view is typed into one key at a time (each keystroke rebuilds the sections and
// repaints the grid into an offscreen image), a record is opened into the detail pane, and the
// grid is scrolled a screenful at a time with a repaint each. Prints "name: value unit"
// (medians), with the section build alone beside the typed keystroke and the stages of the
// keystroke (the rebuild, the repaint) and of the opening (the pick, the layout, the window's
// one paint: the shown window paints itself in the event loop's turn, so it is not drawn twice);
// and the minute's tick with its repaint. Beside it, a second board of 10,000 finished tasks
// over some seventy days under the outcome timeline takes a tick into a new day, where the
// tiles' ages move and the days are grouped again only if the time zone or locale moved.
#include <QApplication>
#include <QEvent>
#include <QImage>
#include <QScrollBar>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <vector>

#include "bench/common/budget.hpp"
#include "bench/common/median.hpp"
#include "bench/common/preview_store.hpp"
#include "bench/common/run_length.hpp"
#include "board/BoardGridView.hpp"
#include "board/BoardRecordDetail.hpp"
#include "board/BoardWorkspaceView.hpp"
#include "store/QuorAppStore.hpp"
#include "store/board/BoardStore.hpp"

using namespace quorlex;
using Clock = std::chrono::steady_clock;

namespace {

using quor_bench::median;

double ms(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double, std::milli>(b - a).count();
}

// Counts the paints of every widget while it is installed on the application.
struct PaintCount : QObject {
    int paints = 0;
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Paint) ++paints;
        return false;
    }
};

// Open tasks in six states, or finished ones (completed, failed, canceled) ten minutes apart.
StateSnapshot workspace(int records, bool finished = false) {
    StateSnapshot snapshot = store::emptyWorkspaceState();
    auto& board = snapshot.board;
    board.connected = true;
    const char* channels[] = {"dev", "reader", "fleet"};
    const char* open[] = {"ready", "in_progress", "blocked", "claimed", "review", "needs_input"};
    const char* closed[] = {"done", "failed", "canceled"};
    const char* closedAt[] = {"quor_completed_at", "quor_failed_at", "quor_canceled_at"};
    const char* words[] = {"socket", "parser", "tunnel", "sidebar", "tray", "chapter", "backup", "guard"};
    for (const char* c : channels) board.subscribedChannels.push_back({c, std::string(c), false, 0, {}});
    const std::int64_t now = std::time(nullptr);
    for (int i = 0; i < records; ++i) {
        BoardTaskView t;
        t.id = "T-" + std::to_string(i);
        t.channel = channels[i % 3];
        t.state = finished ? closed[i % 3] : open[i % 6];
        t.text = std::string("Fix the ") + words[i % 8] + " " + words[(i / 8) % 8] + " case " +
                 std::to_string(i) + "\nA short brief that the tile shows under its title.";
        t.labels = {{"project", "project-" + std::to_string(i % 9)}, {"tier", i % 2 ? "sol" : "fable"}};
        if (finished) t.labels[closedAt[i % 3]] = std::to_string(now - i * 600);
        t.createdAt = std::to_string(now - i * 60);
        board.tasks.push_back(std::move(t));
    }
    return snapshot;
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const quor_bench::RunLength length(argc, argv);
    store::QuorAppStore store(quor_bench::previewStoreOptions(workspace(10'000)));
    auto& board = store.boardSection();
    board::BoardWorkspaceView view(board);
    // The open tasks' grid (the archive opens on its projects).
    board.setFilter(store::BoardFeedFilter::tasks);
    view.resize(1400, 900);
    view.show();
    QApplication::processEvents();
    QImage image(view.size(), QImage::Format_ARGB32_Premultiplied);
    const auto repaint = [&] { view.render(&image); };

    std::vector<double> build, keystroke, open, scroll, minuteTick, dayTick;
    std::int64_t clock = std::time(nullptr);
    std::vector<double> keyRebuild, keyRepaint, openPick, openLayout, openRepaint;
    int windowPainted = 0;
    const int rounds = length.pick(5, 1);
    const std::string typed = "socket parser";
    for (int round = 0; round < rounds; ++round) {
        for (std::size_t n = 1; n <= typed.size(); ++n) {
            auto t0 = Clock::now();
            board.setSearchText(typed.substr(0, n));
            const auto t1 = Clock::now();
            repaint();
            const auto t2 = Clock::now();
            keystroke.push_back(ms(t0, t2));
            keyRebuild.push_back(ms(t0, t1));
            keyRepaint.push_back(ms(t1, t2));
        }
        board.setSearchText({});
        auto t0 = Clock::now();
        const auto q = view.query();
        const auto list = board::archiveList(board.catalog().entries, q);
        const auto sections = board::gridSections(
            list.visible, q, [](const board::BoardEntry&) { return board::BoardMeasurements{}; }, std::time(nullptr));
        build.push_back(ms(t0, Clock::now()));

        const std::string id = "T-" + std::to_string(round * 37 % 10'000);
        PaintCount painted;
        t0 = Clock::now();
        view.grid().selectAndOpen(id);
        const auto o1 = Clock::now();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        const auto o2 = Clock::now();
        app.installEventFilter(&painted);
        QApplication::processEvents();
        // A platform that left the window unpainted is drawn once here instead.
        if (painted.paints == 0) repaint();
        const auto o3 = Clock::now();
        app.removeEventFilter(&painted);
        windowPainted += painted.paints > 0;
        open.push_back(ms(t0, o3));
        openPick.push_back(ms(t0, o1));
        openLayout.push_back(ms(o1, o2));
        openRepaint.push_back(ms(o2, o3));
        board.closeRecord();
        // The grid widens again before it is scrolled and typed into.
        QApplication::processEvents();

        auto* bar = view.grid().verticalScrollBar();
        const int screens = length.pick(40, 3);
        QImage screen(view.grid().viewport()->size(), QImage::Format_ARGB32_Premultiplied);
        for (int s = 0; s < screens; ++s) {
            t0 = Clock::now();
            bar->setValue(bar->value() + bar->pageStep());
            view.grid().viewport()->render(&screen);
            scroll.push_back(ms(t0, Clock::now()));
        }
        bar->setValue(0);

        t0 = Clock::now();
        view.tick(clock += 60);
        repaint();
        minuteTick.push_back(ms(t0, Clock::now()));
    }
    // Only the timeline is laid out by day; under the open tasks a new day is one more minute.
    store::QuorAppStore finishedStore(quor_bench::previewStoreOptions(workspace(10'000, true)));
    auto& outcomes = finishedStore.boardSection();
    board::BoardWorkspaceView timeline(outcomes);
    outcomes.setFilter(store::BoardFeedFilter::timeline);
    timeline.resize(1400, 900);
    timeline.show();
    QApplication::processEvents();
    QImage shot(timeline.size(), QImage::Format_ARGB32_Premultiplied);
    std::int64_t day = std::time(nullptr);
    for (int round = 0; round < rounds; ++round) {
        const auto t0 = Clock::now();
        timeline.tick(day += 86'400);
        timeline.render(&shot);
        dayTick.push_back(ms(t0, Clock::now()));
    }
    using quor_bench::frameBudgetMs;
    using quor_bench::printWithBudget;
    printWithBudget("board-sections-10000", median(build), 50);
    printWithBudget("board-search-keystroke-repaint", median(keystroke), frameBudgetMs);
    std::printf("board-search-keystroke-rebuild-stage: %.2f ms\n", median(keyRebuild));
    std::printf("board-search-keystroke-paint-stage: %.2f ms\n", median(keyRepaint));
    printWithBudget("board-open-detail", median(open), frameBudgetMs);
    std::printf("board-open-detail-pick-stage: %.2f ms\n", median(openPick));
    std::printf("board-open-detail-layout-stage: %.2f ms\n", median(openLayout));
    std::printf("board-open-detail-paint-stage: %.2f ms (the window painted itself in %d of %zu)\n",
                median(openRepaint), windowPainted, openRepaint.size());
    printWithBudget("board-scroll-screenful-repaint", median(scroll), frameBudgetMs);
    printWithBudget("board-minute-tick-repaint", median(minuteTick), frameBudgetMs);
    printWithBudget("board-new-day-tick-repaint", median(dayTick), frameBudgetMs);
    return 0;
}
