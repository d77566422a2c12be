// The history overlay over a terminal: opened by a scroll up the terminal would lose, closed
// by scrolling on past the end of the conversation, and reopened at the place it was left.
#include <QApplication>
#include <QScrollBar>
#include <QTest>
#include <QWheelEvent>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "conversation/HistoryTextView.hpp"
#include "conversation/TerminalConversationHistoryView.hpp"
#include "conversation/TerminalHistoryHost.hpp"
#include "sys/tests/test_paths.hpp"

namespace quorlex::conversation {
namespace {

namespace fs = std::filesystem;

void wheel(QWidget& target, int dy) {
    const QPoint at(20, 20);
    QWheelEvent event(at, target.mapToGlobal(at), QPoint(), QPoint(0, dy), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(&target, &event);
}

TEST(TerminalHistoryHost, ScrollingUpOpensTheHistoryAndPastTheEndClosesIt) {
    const fs::path folder =
        fs::path(quor_sys::testing::buildFolder()) / ("host-test-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    const auto path = folder / "rollout.jsonl";
    {
        std::ofstream out(path);
        out << R"({"type":"session_meta","payload":{"id":"t"}})" "\n";
        for (int i = 0; i < 40; ++i)
            out << R"({"type":"response_item","payload":{"type":"message","role":"assistant","phase":"final_answer","content":[{"type":"output_text","text":"answer )"
                << i << "\"}]}}\n";
    }
    ::chmod(path.c_str(), 0600);

    QWidget terminal;
    terminal.resize(500, 360);
    terminal.setFocusPolicy(Qt::StrongFocus);
    bool lost = false;
    TerminalHistoryHost::Hooks hooks;
    hooks.source = [&] { return std::optional(TranscriptSource::file(path.string(), TranscriptDialect::codexResponses)); };
    hooks.session = [] { return std::string("s1"); };
    hooks.scrollUpIsLost = [&] { return lost; };
    auto* host = new TerminalHistoryHost(terminal, terminal, hooks);
    terminal.show();

    // A terminal that takes the wheel itself keeps it.
    wheel(terminal, 120);
    EXPECT_EQ(host->overlay(), nullptr);
    lost = true;
    wheel(terminal, -120);
    EXPECT_EQ(host->overlay(), nullptr);
    wheel(terminal, 120);
    ASSERT_NE(host->overlay(), nullptr);
    auto* overlay = host->overlay();
    EXPECT_EQ(overlay->geometry(), terminal.rect());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !overlay->loading(); }, 5000));
    EXPECT_EQ(overlay->records().size(), 12u);  // the newest page
    auto& text = overlay->text();
    auto* bar = text.verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0);
    EXPECT_EQ(bar->value(), bar->maximum());

    // Scrolling to the top reads the page before; the place stays on the same message.
    bar->setValue(0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return overlay->records().size() == 24u && !overlay->loading(); }, 5000));
    EXPECT_GT(bar->value(), 0);
    ASSERT_TRUE(host->bookmark("s1"));
    EXPECT_EQ(host->bookmark("s1")->count, 24);

    // On past the end: the first step reaches the end, the next one closes.
    text.scrollToLatest();
    wheel(*text.viewport(), -120);
    wheel(*text.viewport(), -120);
    EXPECT_EQ(host->overlay(), nullptr);

    // Closed, it forgot its place: opened again, it starts at the newest page.
    EXPECT_FALSE(host->bookmark("s1"));
    wheel(terminal, 120);
    ASSERT_NE(host->overlay(), nullptr);
    overlay = host->overlay();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !overlay->loading(); }, 5000));
    EXPECT_EQ(overlay->records().size(), 12u);
    host->close();
    fs::remove_all(folder);
}

}  // namespace
}  // namespace quorlex::conversation
