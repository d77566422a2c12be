// The original conversation followed live: a Codex transcript recorded from the real program,
// written here line by line (a line cut in two on the way), shows each public message once and
// in order, with the activity word of the turn; older messages come a page at a time; a file
// cut shorter under the reader is reported and emptied.
#include <QLabel>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "conversation/ConversationLineageSlot.hpp"
#include "conversation/HistoryTextView.hpp"
#include "conversation/NativeConversationView.hpp"
#include "conversation/OriginalConversationView.hpp"
#include "sys/tests/test_paths.hpp"

namespace quorlex::conversation {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> recorded() {
    std::ifstream in(quor_sys::testing::sourcePath("app/QuorlexKit/conversation/tests/fixtures/codex-live.jsonl"));
    std::vector<std::string> out;
    for (std::string line; std::getline(in, line);) out.push_back(line + "\n");
    return out;
}

struct Transcript {
    fs::path folder = fs::path(quor_sys::testing::buildFolder()) / "original-test" / std::to_string(::getpid());
    fs::path path = folder / "rollout.jsonl";
    Transcript() {
        fs::create_directories(folder);
        std::ofstream(path, std::ios::trunc).close();
        ::chmod(path.c_str(), 0600);
    }
    ~Transcript() { fs::remove_all(folder); }
    void append(const std::string& bytes) { std::ofstream(path, std::ios::app) << bytes; }
    TranscriptSource source() const { return TranscriptSource::file(path.string(), TranscriptDialect::codexEvents); }
};

bool spinUntil(const std::function<bool()>& done, int ms = 5000) {
    for (int waited = 0; !done(); waited += 10) {
        if (waited > ms) return false;
        QTest::qWait(10);
    }
    return true;
}

std::vector<std::string> shown(const OriginalConversationView& view) {
    std::vector<std::string> out;
    for (const auto& r : view.messages()) out.push_back(r.author + ": " + r.text);
    return out;
}

TEST(OriginalConversationView, ALiveTranscriptShowsEachPublicMessageOnceAndInOrder) {
    Transcript file;
    const auto lines = recorded();
    file.append(lines[0]);  // the header alone: nothing public yet
    OriginalConversationView view(file.source(), QStringLiteral("Desk"));
    QSignalSpy turns(&view, &OriginalConversationView::turnObserved);
    view.setObservesTurns(true);
    view.resize(600, 400);
    view.show();
    QTest::qWait(100);
    EXPECT_TRUE(view.messages().empty());
    EXPECT_TRUE(view.waiting().isVisible());
    EXPECT_EQ(view.waiting().text(), QStringLiteral("Waiting for a public message\u2026"));
    EXPECT_EQ(view.whereLabel().text(),
              QStringLiteral("Type in the original terminal on Desk. You can continue here when it closes."));

    // Block by block, the fourth line cut in two.
    for (std::size_t i = 1; i < lines.size(); ++i) {
        if (i == 3) {
            file.append(lines[i].substr(0, 40));
            QTest::qWait(60);
            file.append(lines[i].substr(40));
        } else {
            file.append(lines[i]);
        }
        if (i == 1) {
            ASSERT_TRUE(spinUntil([&] { return view.activity() == Activity::working; }));
            EXPECT_EQ(view.activityLabel().text(), QStringLiteral("Working"));
        }
        QTest::qWait(30);
    }
    const std::vector<std::string> want = {"You: first question", "Codex: Done.", "You: and a second",
                                           "Codex: Done."};
    ASSERT_TRUE(spinUntil([&] { return view.messages().size() >= want.size(); }));
    QTest::qWait(600);
    EXPECT_EQ(shown(view), want);
    EXPECT_EQ(view.activity(), Activity::ready);
    EXPECT_FALSE(view.waiting().isVisible());
    EXPECT_TRUE(view.reader().text().toPlainText().contains(QStringLiteral("and a second")));
    // Where the header says to type elsewhere, the messages are what is read: they take the keyboard.
    EXPECT_EQ(view.focusWidget(), &view.reader().text());
    ASSERT_GT(turns.count(), 0);
    EXPECT_EQ(turns.last().at(0).toLongLong(), 1797696404);  // "and a second"

    // Cut shorter under the reader: reported, and nothing of it shown.
    QSignalSpy invalid(&view, &OriginalConversationView::invalidated);
    fs::resize_file(file.path, 100);
    ASSERT_TRUE(invalid.count() > 0 || invalid.wait(3000));
    EXPECT_TRUE(view.messages().empty());
    EXPECT_FALSE(view.activity());
}

// Opened on a long transcript, the view shows the newest messages and reads older ones a page at
// a time; a second ask while a page is read is not a second read.
TEST(OriginalConversationView, OlderMessagesComeAPageAtATime) {
    Transcript file;
    file.append(recorded()[0]);
    std::string bulk;
    for (int i = 0; i < 30; ++i)
        bulk += R"({"type":"event_msg","payload":{"type":"user_message","message":"m)" + std::to_string(i) + "\"}}\n";
    // Past the first window, so the view opens on its tail and the page before it.
    bulk += std::string(600 * 1024, ' ') + "\n";
    for (int i = 30; i < 34; ++i)
        bulk += R"({"type":"event_msg","payload":{"type":"user_message","message":"m)" + std::to_string(i) + "\"}}\n";
    file.append(bulk);
    OriginalConversationView view(file.source(), std::nullopt);
    view.resize(600, 260);
    view.show();
    ASSERT_TRUE(spinUntil([&] { return !view.messages().empty(); }));
    EXPECT_FALSE(view.header().isVisible()) << "no header above a prompt of the pane's own";
    EXPECT_NE(view.focusWidget(), &view.reader().text()) << "the pane's prompt keeps the keyboard";
    EXPECT_EQ(view.messages().back().text, "m33");
    EXPECT_EQ(view.messages().size(), 16u) << "twelve before the window, four in it";
    ASSERT_TRUE(view.earlier());
    view.requestEarlier();
    view.requestEarlier();
    EXPECT_TRUE(view.loadingEarlier());
    ASSERT_TRUE(spinUntil([&] { return !view.loadingEarlier(); }));
    EXPECT_EQ(view.messages().size(), 28u);
    EXPECT_EQ(view.messages().front().text, "m6");
    view.requestEarlier();
    ASSERT_TRUE(spinUntil([&] { return !view.loadingEarlier(); }));
    EXPECT_EQ(view.messages().front().text, "m0");
    EXPECT_FALSE(view.earlier());
    // The read under way (a worker's) ends before the test does.
    view.hide();
    QTest::qWait(500);
}

std::string userLine(int i) {
    return R"({"type":"event_msg","payload":{"type":"user_message","message":"m)" + std::to_string(i) + "\"}}\n";
}

// A transcript that keeps growing holds only the newest messages while the reader follows its
// end; the dropped ones are the earlier page, read again on request. Pages read further back stay
// while the reader is up there, through polls that bring nothing and messages that come.
TEST(OriginalConversationView, AGrowingTranscriptKeepsTheNewestMessages) {
    const int kept = static_cast<int>(OriginalConversationView::keptMessages);
    Transcript file;
    file.append(recorded()[0]);
    std::string bulk;
    for (int i = 0; i < kept + 20; ++i) bulk += userLine(i);
    file.append(bulk);
    OriginalConversationView view(file.source(), std::nullopt);
    view.resize(600, 400);
    view.show();
    ASSERT_TRUE(spinUntil([&] { return !view.messages().empty(); }));
    ASSERT_EQ(view.messages().size(), OriginalConversationView::keptMessages);
    EXPECT_EQ(view.messages().front().text, "m20");
    EXPECT_EQ(view.messages().back().text, "m" + std::to_string(kept + 19));
    ASSERT_TRUE(view.earlier());

    // At the live end, new messages push the oldest out.
    file.append(userLine(kept + 20));
    ASSERT_TRUE(spinUntil([&] { return view.messages().back().text == "m" + std::to_string(kept + 20); }));
    EXPECT_EQ(view.messages().size(), OriginalConversationView::keptMessages);
    EXPECT_EQ(view.messages().front().text, "m21");

    // Reading further up: each page asked for comes in and stays.
    auto& bar = *view.reader().text().verticalScrollBar();
    bar.setValue(bar.maximum() / 2);
    view.requestEarlier();
    ASSERT_TRUE(spinUntil([&] { return !view.loadingEarlier(); }));
    EXPECT_EQ(view.messages().front().text, "m9");
    QTest::qWait(static_cast<int>(OriginalConversationView::idlePause.count()) * 3);
    EXPECT_EQ(view.messages().front().text, "m9") << "polls that bring nothing cut nothing";
    file.append(userLine(kept + 21));
    ASSERT_TRUE(spinUntil([&] { return view.messages().back().text == "m" + std::to_string(kept + 21); }));
    EXPECT_EQ(view.messages().front().text, "m9") << "what comes at the live end cuts nothing being read";
    view.requestEarlier();
    ASSERT_TRUE(spinUntil([&] { return !view.loadingEarlier(); }));
    EXPECT_EQ(view.messages().front().text, "m0") << "past the cap";
    EXPECT_FALSE(view.earlier());

    // Back at the live end, the next message makes room again.
    bar.setValue(bar.maximum());
    file.append(userLine(kept + 22));
    ASSERT_TRUE(spinUntil([&] { return view.messages().back().text == "m" + std::to_string(kept + 22); }));
    EXPECT_EQ(view.messages().size(), OriginalConversationView::keptMessages);
    EXPECT_EQ(view.messages().front().text, "m23");
    EXPECT_TRUE(view.earlier());
    view.hide();
    QTest::qWait(200);
}

// While no public message has come, the waiting state tells the lineage the widget around it
// offers, and that widget hears it is covered for; with the first message it moves into the text.
TEST(OriginalConversationView, TheWaitingStateTellsTheLineageOfferedAround) {
    Transcript file;
    file.append(recorded()[0]);
    QWidget scope;
    auto* column = new QVBoxLayout(&scope);
    std::vector<bool> covered;
    ConversationLineageSlot::offer(
        scope, [](QWidget* parent) -> QWidget* { return new QLabel(QStringLiteral("2 chats"), parent); },
        [&](bool is) { covered.push_back(is); });
    auto* view = new OriginalConversationView(file.source(), QStringLiteral("Desk"), &scope);
    column->addWidget(view);
    scope.resize(600, 400);
    scope.show();
    QTest::qWait(100);
    ASSERT_TRUE(view->lineage().control());
    EXPECT_TRUE(view->lineage().control()->isVisible());
    EXPECT_TRUE(view->waiting().isVisible());
    EXPECT_EQ(covered, std::vector<bool>{true});

    // A control with nothing to tell hides, and the slot takes no room and covers for nothing.
    view->lineage().control()->hide();
    EXPECT_EQ(view->lineage().sizeHint().height(), 0);
    EXPECT_EQ(covered, (std::vector<bool>{true, false}));
    view->lineage().control()->show();

    file.append(userLine(1));
    ASSERT_TRUE(spinUntil([&] { return !view->messages().empty(); }));
    EXPECT_FALSE(view->lineage().isVisible());
    EXPECT_FALSE(view->waiting().isVisible());
    // It moves into the text, above the first message, and covers on there.
    EXPECT_TRUE(view->reader().text().lineage().showsControl());
    EXPECT_EQ(covered, (std::vector<bool>{true, false, true, false, true}));
    view->hide();
    QTest::qWait(100);
}

}  // namespace
}  // namespace quorlex::conversation
