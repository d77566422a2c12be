// The history overlay over a terminal: opened by a scroll up the terminal would lose, closed
// by scrolling or paging on past the end of the conversation; its links reach the host and
// its text follows the terminal's size.
#include <QApplication>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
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
#include "terminal/TerminalTextSize.hpp"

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
                << i << (i == 39 ? " see [the docs](https://example.com/docs)" : "") << "\"}]}}\n";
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
    std::vector<QUrl> opened;
    hooks.openLink = [&](const QUrl& url) { opened.push_back(url); };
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
    // It opens a little above the end, not on it.
    EXPECT_EQ(bar->value(), bar->maximum() - std::min(text.viewport()->height() / 3, 140));
    EXPECT_LT(bar->value(), bar->maximum());

    // At the terminal's text size, and following it.
    EXPECT_EQ(text.document()->defaultFont().pixelSize(), terminal::TerminalTextSize::current());
    emit terminal::TerminalTextSize::shared().changed(terminal::TerminalTextSize::current() + 3);
    EXPECT_EQ(text.document()->defaultFont().pixelSize(), terminal::TerminalTextSize::current() + 3);
    emit terminal::TerminalTextSize::shared().changed(terminal::TerminalTextSize::current());

    // A click on a link in a message reaches the host's opener.
    text.scrollToLatest();
    std::optional<int> link;
    for (auto block = text.document()->begin(); block.isValid() && !link; block = block.next())
        for (auto it = block.begin(); !it.atEnd(); ++it)
            if (it.fragment().charFormat().isAnchor()) link = it.fragment().position() + 1;
    ASSERT_TRUE(link);
    QTextCursor at(text.document());
    at.setPosition(*link);
    const QPoint point = text.cursorRect(at).center();
    QTest::mouseClick(text.viewport(), Qt::LeftButton, Qt::NoModifier, point);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], QUrl("https://example.com/docs"));

    // Scrolling to the top reads the page before; the place stays on the same message.
    bar->setValue(0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return overlay->records().size() == 24u && !overlay->loading(); }, 5000));
    EXPECT_GT(bar->value(), 0);
    ASSERT_TRUE(host->bookmark("s1"));
    EXPECT_EQ(host->bookmark("s1")->count, 24);

    // On past the end a wheel's tick closes at once.
    text.scrollToLatest();
    wheel(*text.viewport(), -120);
    EXPECT_EQ(host->overlay(), nullptr);

    // Closed, it forgot its place: opened again, it starts at the newest page.
    EXPECT_FALSE(host->bookmark("s1"));
    wheel(terminal, 120);
    ASSERT_NE(host->overlay(), nullptr);
    overlay = host->overlay();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !overlay->loading(); }, 5000));
    EXPECT_EQ(overlay->records().size(), 12u);
    // Page Down at the end closes it too.
    overlay->text().scrollToLatest();
    QTest::keyClick(&overlay->text(), Qt::Key_PageDown);
    EXPECT_EQ(host->overlay(), nullptr);
    host->close();
    fs::remove_all(folder);
}

}  // namespace
}  // namespace quorlex::conversation
