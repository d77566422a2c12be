// Benchmark: the conversation history of a session whose transcript is 200 MB. The first page
// is read and painted, earlier pages are read and put in above, a history of 1,000 messages is
// rendered again with one appended, and a 1 MB message is rendered as markdown, its first
// screens at once and the rest in slices, beside Qt's own document of the whole text. The
// daemon's page reader reads the same file beside ours.
#include <QApplication>
#include <QTextDocument>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/common/budget.hpp"
#include "bench/common/daemon_client.hpp"
#include "bench/common/run_length.hpp"
#include "conversation/HistoryTextView.hpp"
#include "conversation/TerminalConversationHistoryView.hpp"
#include "conversation/TranscriptReader.hpp"
#include "daemon/transcript.hpp"
#include "sys/tests/test_paths.hpp"

using namespace quor_bench;
using namespace quorlex::conversation;

namespace {
// What a 1 MB message's first screens must be painted within.
constexpr double firstPaintBudgetMs = 50;

// Claude Code records: a question, a tool round trip with a long result, and an answer.
void makeTranscript(const std::string& path, std::size_t bytes) {
    // Truncating matters when the path already holds a file: its old records would otherwise count
    // towards the page positions.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    const std::string filler(1500, 'z');
    std::size_t written = 0;
    // Blocks are written whole until the target is reached, so the file may run over by less than
    // one block and never ends in half a record. A block is about 2 KB, most of it the filler, so
    // the full 200 MiB holds around a hundred thousand question and answer rounds.
    for (int i = 0; written < bytes; ++i) {
        const std::string n = std::to_string(i);
        const std::string block =
            "{\"type\":\"user\",\"message\":{\"role\":\"user\",\"content\":\"question " + n +
            "\"},\"timestamp\":\"2025-03-01T09:30:12.250Z\"}\n"
            "{\"type\":\"assistant\",\"message\":{\"role\":\"assistant\",\"content\":[{\"type\":\"tool_use\",\"name\":\"Read\"}]}}\n"
            "{\"type\":\"user\",\"message\":{\"role\":\"user\",\"content\":[{\"type\":\"tool_result\",\"content\":\"" +
            filler + "\"}]}}\n"
            "{\"type\":\"assistant\",\"message\":{\"role\":\"assistant\",\"content\":[{\"type\":\"text\",\"text\":\"answer " + n +
            " with **bold** and `code`\"}]},\"timestamp\":\"2025-03-01T09:30:14.000Z\"}\n";
        out << block;
        written += block.size();
    }
}

// Resident memory of this process. The second field of statm counts pages, so with 4,096-byte
// pages each one adds 4 KiB: 2,500 pages give 10,000 KiB. If the file cannot be read, the result
// is 0.
long residentKiB() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * (::sysconf(_SC_PAGESIZE) / 1024);
}

// repaint() paints before it returns, where update() would only queue the work. The event pass
// then runs whatever is already waiting in the queue, so callers that stop the clock after this
// call count both.
void paint(HistoryTextView& view) {
    view.repaint();
    QApplication::processEvents();
}

}  // namespace

int main(int argc, char** argv) {
    const RunLength length(argc, argv);
    // Must come before the QApplication is built, since its constructor loads the platform plugin.
    // With "offscreen" the widgets paint into memory and no display is needed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int rounds = length.pick(20, 2);
    // The process id in the name keeps two runs at the same time from overwriting or deleting each
    // other's transcript.
    const auto folder = std::filesystem::path(quor_sys::testing::buildFolder()) /
                        ("bench-conversation-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    const std::string path = (folder / "big.jsonl").string();
    // The shift turns MiB into bytes: 200u << 20 is 209,715,200, which fits an unsigned int, and
    // the short run writes 4 MiB.
    makeTranscript(path, length.pick(200u, 4u) << 20);
    const auto source = TranscriptSource::file(path, TranscriptDialect::claude);

    std::vector<double> first, earlier, peer;
    long growth = 0;
    for (int r = 0; r < rounds; ++r) {
        // A new view each round, so that the first page is always put into an empty one.
        HistoryTextView view;
        view.resize(900, 700);
        view.show();
        QApplication::processEvents();
        // Taken once the view is on screen, so the cost of creating and showing the window is not
        // counted as growth from the pages.
        const long before = residentKiB();
        auto t0 = Clock::now();
        // No position is given for the first page; page.earlier then says where the next read goes
        // on, and is empty when nothing comes before.
        auto page = readPage(source, std::nullopt);
        auto records = recordsFromTranscript(page.messages);
        view.setRecords(records);
        paint(view);
        first.push_back(ms(Clock::now() - t0));
        // Ten earlier pages at most, which with the first make the 11 in the memory figure's name.
        // A transcript that runs out sooner gives fewer samples.
        for (int p = 0; p < 10 && page.earlier; ++p) {
            t0 = Clock::now();
            page = readPage(source, page.earlier);
            auto older = recordsFromTranscript(page.messages);
            // The older page goes in front, so the list stays in transcript order. The view is
            // handed the whole list again each time, so a sample also holds the merge and the work
            // for a list that grows with every page.
            older.insert(older.end(), records.begin(), records.end());
            records = std::move(older);
            view.setRecords(records);
            paint(view);
            earlier.push_back(ms(Clock::now() - t0));
        }
        // The largest growth of all rounds is kept, because a later round may reuse memory an
        // earlier one has freed and so show little. Starting from 0 also hides a negative
        // difference.
        growth = std::max(growth, residentKiB() - before);
        t0 = Clock::now();
        // Only the read is timed and its result is dropped. The first-page figure beside it also
        // holds the conversion to records and the paint.
        quord::readTranscriptPage({path, quord::TranscriptDialect::claude}, std::nullopt, 12);
        peer.push_back(ms(Clock::now() - t0));
    }

    std::vector<double> rerender;
    {
        HistoryTextView view;
        view.resize(900, 700);
        view.show();
        std::vector<ConversationHistoryRecord> records;
        for (int i = 0; i < 1000; ++i)
            records.push_back(ConversationHistoryRecord::make("m" + std::to_string(i), i % 2 ? "Assistant" : "You",
                                                              "message " + std::to_string(i) + " with *some* text", i));
        view.setRecords(records);
        // The first render of the 1,000 messages happens before any clock starts; the rounds below
        // time only what one more message costs.
        paint(view);
        for (int r = 0; r < rounds; ++r) {
            // The "x" ids never collide with the "m" ids above, so each round really adds a
            // message. The list keeps growing: the twentieth round renders 1,020.
            records.push_back(ConversationHistoryRecord::make("x" + std::to_string(r), "Assistant", "one more", r));
            const auto t0 = Clock::now();
            view.setRecords(records);
            paint(view);
            rerender.push_back(ms(Clock::now() - t0));
        }
    }

    // A 1 MB message: its first screens painted at once, the rest put in over later turns of
    // the event loop, each turn timed; beside it Qt's own document of the whole text.
    std::vector<double> markdown, markdownTurn, markdownAll, markdownWhole;
    {
        std::string big;
        for (int i = 0; big.size() < length.pick(1u << 20, 64u << 10); ++i)
            big += "## Part " + std::to_string(i) + "\n\nSome *text* with `code` and a [link](https://example.com).\n\n- one\n- two\n\n";
        const std::vector<ConversationHistoryRecord> message{
            ConversationHistoryRecord::make("big", "Assistant", big, 1740821401)};
        // A quarter of the rounds, since each is long: 20 gives 5, while the short run's 2 would
        // give 0 and is raised to 1.
        for (int r = 0; r < std::max(rounds / 4, 1); ++r) {
            HistoryTextView view;
            view.resize(900, 700);
            view.show();
            QApplication::processEvents();
            const auto t0 = Clock::now();
            view.setRecords(message);
            paint(view);
            markdown.push_back(ms(Clock::now() - t0));
            // Each pass of the event loop is one sample, which shows how long the interface would
            // be held up at a time. If the first paint already showed everything, no turn is
            // recorded.
            while (!view.showsAllRecords()) {
                const auto turn = Clock::now();
                QApplication::processEvents();
                markdownTurn.push_back(ms(Clock::now() - turn));
            }
            // Measured from the same start as the first paint, so this includes the first screens
            // and every turn after them.
            markdownAll.push_back(ms(Clock::now() - t0));
        }
        // Converted to a QString before the clock starts, so the samples below hold only Qt's work
        // on the markdown.
        const auto text = QString::fromStdString(big);
        for (int r = 0; r < std::max(rounds / 4, 1); ++r) {
            const auto t0 = Clock::now();
            // The document belongs to no widget, so nothing is painted here.
            QTextDocument document;
            document.setMarkdown(text);
            markdownWhole.push_back(ms(Clock::now() - t0));
        }
    }
    // Comes after the last read of the transcript; the markdown parts work from memory.
    std::filesystem::remove_all(folder);

    // The names are fixed: a short run prints the same "200mb" and "1mb" labels over its smaller
    // inputs.
    std::printf("history_first_page_painted_200mb_p50: %.3f ms\n", percentile(first, 0.5));
    std::printf("history_first_page_painted_200mb_p99: %.3f ms\n", percentile(first, 0.99));
    std::printf("history_earlier_page_200mb_p50: %.3f ms\n", percentile(earlier, 0.5));
    std::printf("history_earlier_page_200mb_p99: %.3f ms\n", percentile(earlier, 0.99));
    std::printf("history_memory_growth_11_pages: %ld KiB\n", growth);
    std::printf("daemon_history_first_page_200mb_p50: %.3f ms\n", percentile(peer, 0.5));
    std::printf("history_rerender_1000_plus_one_p50: %.3f ms\n", percentile(rerender, 0.5));
    std::printf("history_rerender_1000_plus_one_p99: %.3f ms\n", percentile(rerender, 0.99));
    quor_bench::printWithBudget("history_markdown_1mb_first_screens_p50", percentile(markdown, 0.5), firstPaintBudgetMs);
    // percentile() at 1.0 gives the slowest sample.
    quor_bench::printWithBudget("history_markdown_1mb_first_screens_max", percentile(markdown, 1.0), firstPaintBudgetMs);
    std::printf("history_markdown_1mb_turn_p50: %.3f ms\n", percentile(markdownTurn, 0.5));
    std::printf("history_markdown_1mb_turn_p99: %.3f ms\n", percentile(markdownTurn, 0.99));
    std::printf("history_markdown_1mb_turn_max: %.3f ms\n", percentile(markdownTurn, 1.0));
    std::printf("history_markdown_1mb_all_in_p50: %.3f ms\n", percentile(markdownAll, 0.5));
    std::printf("qt_markdown_1mb_whole_document_p50: %.3f ms\n", percentile(markdownWhole, 0.5));
    return 0;
}
