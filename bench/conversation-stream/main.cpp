// Benchmark: an agent's answer of 200 KB arriving in 2 KB pieces in the conversation view, each
// piece rendered and painted (the total must grow with the size, not its square), a message of
// 1 MB opened and painted (its first screens at once, the rest in slices after), and a
// conversation of 2,000 messages opened and painted, then with all its rows put in. Beside the
// first two, a plain text document of the same text does the same: the floor Qt's text gives. Figures
// also come as the CPU time the process spent, which a machine loaded by other work inflates
// far less than the wall time.
#include <QApplication>
#include <QTextBrowser>
#include <QTextCursor>

#include <time.h>

#include <cstdio>
#include <string>
#include <vector>

#include "bench/common/budget.hpp"
#include "bench/common/daemon_client.hpp"
#include "bench/common/run_length.hpp"
#include "conversation/HistoryTextView.hpp"

using namespace quor_bench;
using namespace quorlex::conversation;

namespace {
// What a 1 MB message's first paint and a streamed piece must stay within.
constexpr double firstPaintBudgetMs = 50;
constexpr double streamPieceBudgetMs = 8;

// Headings, paragraphs, lists, fenced code with blank lines and tables, as agents write them.
std::string answer(std::size_t bytes) {
    std::string out;
    for (int i = 0; out.size() < bytes; ++i) {
        const std::string n = std::to_string(i);
        out += "## Step " + n + "\n\nI read `src/file" + n + ".cpp` and found the *cause*: the loop in **parse** "
               "skips the last element when the input ends without a newline, see https://example.com/" + n + ".\n\n"
               "- first point " + n + "\n- second point with `code`\n\n"
               "```cpp\nfor (int i = 0; i < n; ++i) {\n    use(i);\n\n    more(i);\n}\n```\n\n"
               "| name | value |\n|---|---|\n| a" + n + " | 1 |\n| b | 2 |\n\n";
    }
    out.resize(bytes);
    return out;
}

std::vector<ConversationHistoryRecord> conversation(int messages) {
    std::vector<ConversationHistoryRecord> out;
    for (int i = 0; i < messages; ++i) {
        const bool user = i % 2 == 0;
        out.push_back(ConversationHistoryRecord::make(
            "m" + std::to_string(i), std::string(user ? ConversationHistoryRecord::youAuthor : "Codex"),
            user ? "please look at item " + std::to_string(i)
                 : "Looked at item " + std::to_string(i) + ": it *works*.\n\n- one\n- two\n\n```\ncode " +
                       std::to_string(i) + "\n```\n",
            1740821401 + i));
    }
    return out;
}

double cpuMs() {
    timespec t{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

void paint(HistoryTextView& view) {
    view.repaint();
    QApplication::processEvents();
}

}  // namespace

int main(int argc, char** argv) {
    const RunLength length(argc, argv);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const std::size_t total = length.pick<std::size_t>(200 * 1024, 8 * 1024);
    constexpr std::size_t piece = 2048;
    const std::string text = answer(total);

    std::vector<double> pieces, piecesCpu, piecesRender;
    double firstHalf = 0, secondHalf = 0, firstHalfCpu = 0, secondHalfCpu = 0;
    {
        HistoryTextView view;
        view.resize(900, 700);
        view.setOffersLatest(true);
        view.show();
        auto records = conversation(20);
        records.push_back(ConversationHistoryRecord::make("reply", "Codex", "", 1740821500));
        view.setRecords(records);
        paint(view);
        for (std::size_t at = piece; at <= total; at += piece) {
            records.back() = ConversationHistoryRecord::make("reply", "Codex", text.substr(0, at), 1740821500);
            const auto t0 = Clock::now();
            const double c0 = cpuMs();
            view.setRecords(records);
            const auto t1 = Clock::now();
            paint(view);
            const double took = ms(Clock::now() - t0), cpu = cpuMs() - c0;
            piecesRender.push_back(ms(t1 - t0));
            pieces.push_back(took);
            piecesCpu.push_back(cpu);
            (at <= total / 2 ? firstHalf : secondHalf) += took;
            (at <= total / 2 ? firstHalfCpu : secondHalfCpu) += cpu;
        }
    }

    // The same pieces appended to a plain text document, painted each time.
    std::vector<double> plainPieces;
    {
        QTextBrowser plain;
        plain.resize(900, 700);
        plain.show();
        QApplication::processEvents();
        for (std::size_t at = 0; at < total; at += piece) {
            const auto t0 = Clock::now();
            QTextCursor end(plain.document());
            end.movePosition(QTextCursor::End);
            end.insertText(QString::fromStdString(text.substr(at, piece)));
            plain.repaint();
            QApplication::processEvents();
            plainPieces.push_back(ms(Clock::now() - t0));
        }
    }

    // One message of a megabyte: first paint, and until all of it is in.
    const std::string large = answer(length.pick<std::size_t>(1024 * 1024, 64 * 1024));
    std::vector<double> largeFirst, largeAll, plainLarge;
    for (int r = 0; r < length.pick(5, 1); ++r) {
        HistoryTextView view;
        view.resize(900, 700);
        view.setOffersLatest(true);
        view.show();
        QApplication::processEvents();
        auto records = conversation(20);
        records.push_back(ConversationHistoryRecord::make("large", "Codex", large, 1740821500));
        const auto t0 = Clock::now();
        view.setRecords(records);
        paint(view);
        largeFirst.push_back(ms(Clock::now() - t0));
        while (!view.showsAllRecords()) QApplication::processEvents();
        largeAll.push_back(ms(Clock::now() - t0));

        QTextBrowser plain;
        plain.resize(900, 700);
        plain.show();
        QApplication::processEvents();
        const auto p0 = Clock::now();
        plain.setPlainText(QString::fromStdString(large));
        plain.repaint();
        QApplication::processEvents();
        plainLarge.push_back(ms(Clock::now() - p0));
    }

    std::vector<double> opened, openedCpu, complete;
    // The short run only proves the path works: a long conversation is the slow part today.
    const auto many = conversation(length.pick(2000, 100));
    for (int r = 0; r < length.pick(10, 1); ++r) {
        HistoryTextView view;
        view.resize(900, 700);
        view.show();
        QApplication::processEvents();
        const auto t0 = Clock::now();
        const double c0 = cpuMs();
        view.setRecords(many);
        paint(view);
        opened.push_back(ms(Clock::now() - t0));
        openedCpu.push_back(cpuMs() - c0);
        // The earlier rows come in after the newest are shown: until all are in.
        while (!view.showsAllRecords()) QApplication::processEvents();
        complete.push_back(ms(Clock::now() - t0));
    }

    double sum = 0;
    for (double p : pieces) sum += p;
    std::printf("stream_200kb_piece_p50: %.3f ms\n", percentile(pieces, 0.5));
    quor_bench::printWithBudget("stream_200kb_piece_p99", percentile(pieces, 0.99), streamPieceBudgetMs);
    std::printf("stream_200kb_piece_max: %.3f ms\n", percentile(pieces, 1.0));
    // Of each piece, the render into the document (the rest is the paint).
    std::printf("stream_200kb_piece_render_p50: %.3f ms\n", percentile(piecesRender, 0.5));
    std::printf("stream_200kb_piece_render_p99: %.3f ms\n", percentile(piecesRender, 0.99));
    std::printf("stream_200kb_total: %.3f ms\n", sum);
    std::printf("plain_qtextdocument_200kb_piece_p50: %.3f ms\n", percentile(plainPieces, 0.5));
    std::printf("plain_qtextdocument_200kb_piece_p99: %.3f ms\n", percentile(plainPieces, 0.99));
    std::printf("stream_200kb_piece_cpu_p50: %.3f ms\n", percentile(piecesCpu, 0.5));
    std::printf("stream_200kb_piece_cpu_p99: %.3f ms\n", percentile(piecesCpu, 0.99));
    // Near 1 when the work per piece does not grow with what came before it.
    std::printf("stream_second_half_over_first_half: %.3f\n", firstHalf > 0 ? secondHalf / firstHalf : 0.0);
    std::printf("stream_second_half_over_first_half_cpu: %.3f\n", firstHalfCpu > 0 ? secondHalfCpu / firstHalfCpu : 0.0);
    quor_bench::printWithBudget("message_1mb_first_paint_p50", percentile(largeFirst, 0.5), firstPaintBudgetMs);
    quor_bench::printWithBudget("message_1mb_first_paint_max", percentile(largeFirst, 1.0), firstPaintBudgetMs);
    std::printf("message_1mb_all_in_p50: %.3f ms\n", percentile(largeAll, 0.5));
    std::printf("plain_qtextdocument_1mb_first_paint_p50: %.3f ms\n", percentile(plainLarge, 0.5));
    std::printf("open_2000_messages_p50: %.3f ms\n", percentile(opened, 0.5));
    std::printf("open_2000_messages_p99: %.3f ms\n", percentile(opened, 0.99));
    std::printf("open_2000_messages_cpu_p50: %.3f ms\n", percentile(openedCpu, 0.5));
    std::printf("open_2000_messages_all_rows_p50: %.3f ms\n", percentile(complete, 0.5));
    return 0;
}
