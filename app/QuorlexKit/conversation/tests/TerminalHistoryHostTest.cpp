// The history overlay over a terminal: opened by a scroll up the terminal would lose, closed
// by scrolling or paging on past the end of the conversation; its links reach the host and
// its text follows the terminal's size.
#include <QApplication>
#include <QLabel>
#include <QVBoxLayout>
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

#include "client/CancellableSleep.hpp"
#include "conversation/ConversationLineageSlot.hpp"
#include "conversation/ConversationReader.hpp"
#include "conversation/ConversationWorkButton.hpp"
#include "conversation/HistoryTextView.hpp"
#include "conversation/NativeConversationView.hpp"
#include "conversation/OriginalConversationView.hpp"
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
                << i << (i == 39 ? " see [the docs](https://example.com/docs)" : "") << "\\n\\nwith a second paragraph\"}]}}\n";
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
    const auto base = [](int size) { return HistoryTextView::baseFontSize(size); };
    EXPECT_EQ(text.document()->defaultFont().pixelSize(), base(terminal::TerminalTextSize::current()));
    emit terminal::TerminalTextSize::shared().changed(terminal::TerminalTextSize::current() + 3);
    EXPECT_EQ(text.document()->defaultFont().pixelSize(), base(terminal::TerminalTextSize::current() + 3));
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

// The overlay's first messages take the keyboard in the window the user is in, and only there.
TEST(TerminalHistoryHost, TheOverlayTakesTheKeyboardOnlyInTheActiveWindow) {
    using Read = TerminalConversationHistoryView::Read;
    auto message = ConversationHistoryRecord::make("a1", "Codex", "hi", 110);
    message.fileOffset = 0;
    TerminalConversationHistoryView::Reader reader = [message](std::optional<TranscriptBookmark>,
                                                               std::optional<std::uint64_t>) -> QCoro::Task<Read> {
        co_return Read{{message}, std::nullopt, 64, std::nullopt};
    };
    for (const bool active : {true, false}) {
        SCOPED_TRACE(active ? "in the active window" : "in another window");
        QWidget window, other;
        window.resize(600, 480);
        other.resize(200, 200);
        window.show();
        other.show();
        QWidget& front = active ? window : other;
        front.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&front));
        auto* overlay = new TerminalConversationHistoryView(
            TranscriptSource::file("/nonexistent", TranscriptDialect::codexResponses), std::nullopt, {}, &window, reader);
        overlay->resize(600, 480);
        overlay->show();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !overlay->loading(); }, 5000));
        QApplication::processEvents();
        // Not even as the focus the window gives back when the user returns to it.
        EXPECT_EQ(window.focusWidget() == &overlay->text(), active);
    }
}

// A conversation too short to scroll is kept at its top: the overlay offers no Latest button.
TEST(TerminalHistoryHost, AShortConversationIsBookmarkedAtItsTop) {
    using Read = TerminalConversationHistoryView::Read;
    auto first = ConversationHistoryRecord::make("p1", std::string(ConversationHistoryRecord::youAuthor), "hello", 100);
    first.fileOffset = 0;
    auto second = ConversationHistoryRecord::make("a1", "Codex", "hi", 110);
    second.fileOffset = 64;
    TerminalConversationHistoryView::Reader reader = [first, second](std::optional<TranscriptBookmark>,
                                                                     std::optional<std::uint64_t>) -> QCoro::Task<Read> {
        co_return Read{{first, second}, std::nullopt, 128, std::nullopt};
    };
    std::vector<TranscriptBookmark> saved;
    TerminalConversationHistoryView overlay(TranscriptSource::file("/nonexistent", TranscriptDialect::codexResponses),
                                            std::nullopt, [&](const TranscriptBookmark& b) { saved.push_back(b); },
                                            nullptr, reader);
    overlay.resize(600, 480);
    overlay.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !overlay.loading(); }, 5000));
    QApplication::processEvents();
    ASSERT_EQ(overlay.text().verticalScrollBar()->maximum(), 0);
    ASSERT_FALSE(saved.empty());
    EXPECT_EQ(saved.back().position, 0.0);
}

// Each turn of the transcript folds its earlier answers under one line; a click on the line
// opens that group alone, and the collapse control the menu reaches closes every group.
TEST(TerminalHistoryHost, TheOverlayFoldsEachTurnIntoAResponseGroup) {
    using Read = TerminalConversationHistoryView::Read;
    const auto record = [](std::string id, std::string author, std::int64_t at) {
        auto r = ConversationHistoryRecord::make(id, std::move(author), "text of " + id, at);
        r.fileOffset = static_cast<std::uint64_t>(at);
        return r;
    };
    const std::string you(ConversationHistoryRecord::youAuthor);
    const std::vector<ConversationHistoryRecord> records{
        record("p1", you, 100),        record("a1", "Codex", 110), record("a2", "Codex", 130),
        record("p2", you, 200),        record("b1", "Codex", 205), record("b2", "Codex", 209),
        record("b3", "Codex", 260),
    };
    TerminalConversationHistoryView::Reader reader = [records](std::optional<TranscriptBookmark>,
                                                               std::optional<std::uint64_t>) -> QCoro::Task<Read> {
        co_return Read{records, std::nullopt, 4096, std::nullopt};
    };
    TerminalConversationHistoryView overlay(TranscriptSource::file("/nonexistent", TranscriptDialect::codexResponses),
                                            std::nullopt, {}, nullptr, reader);
    overlay.resize(600, 480);
    overlay.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !overlay.loading(); }, 5000));
    auto& groups = overlay.reader();

    const auto shown = [&] {
        std::vector<std::string> ids;
        for (const auto& r : overlay.text().records()) ids.push_back(r.id);
        return ids;
    };
    using Ids = std::vector<std::string>;
    EXPECT_EQ(shown(), (Ids{"p1", "work/p1", "a2", "p2", "work/p2", "b3"}));
    ASSERT_TRUE(groups.rows()[1].work());
    EXPECT_EQ(groups.rows()[1].work()->title(0), "30s \u00B7 1 response");
    EXPECT_EQ(groups.rows()[4].work()->title(0), "1m 0s \u00B7 2 responses");
    EXPECT_FALSE(groups.headerControls().canCollapse);

    // Pressing a group's button opens that group only.
    const auto press = [&](const std::string& promptID) {
        groups.workButtons().place();
        auto* button = groups.workButtons().button(promptID);
        ASSERT_NE(button, nullptr);
        QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
    };
    press("p2");
    EXPECT_EQ(shown(), (Ids{"p1", "work/p1", "a2", "p2", "work/p2", "b1", "b2", "b3"}));
    press("p1");
    EXPECT_EQ(shown(), (Ids{"p1", "work/p1", "a1", "a2", "p2", "work/p2", "b1", "b2", "b3"}));
    const auto controls = groups.headerControls();
    ASSERT_TRUE(controls.canCollapse);
    // Without a header above it the overlay shows the control itself.
    EXPECT_TRUE(groups.toolbarRow().isVisible());

    controls.collapse();
    EXPECT_EQ(shown(), (Ids{"p1", "work/p1", "a2", "p2", "work/p2", "b3"}));
    EXPECT_FALSE(groups.headerControls().canCollapse);
    EXPECT_FALSE(groups.toolbarRow().isVisible());
    // Other links still leave the overlay.
    std::vector<QUrl> links;
    QObject::connect(&overlay, &TerminalConversationHistoryView::linkActivated,
                     [&](const QUrl& url) { links.push_back(url); });
    emit overlay.text().anchorClicked(QUrl(QStringLiteral("https://example.com/a")));
    ASSERT_EQ(links.size(), 1u);
    EXPECT_EQ(links[0].host(), QStringLiteral("example.com"));
}

// Loading shows a progress indicator; with nothing to read, the empty or failed state tells the
// lineage that the widget around it offers, and the text says which of the two it is.
TEST(TerminalHistoryHost, TheOverlayWaitsThenTellsAnEmptyOrFailedReadUnderTheLineage) {
    using Read = TerminalConversationHistoryView::Read;
    struct Case {
        const char* name;
        bool fails;
        QString text;
    };
    const std::vector<Case> table = {
        {"empty", false, QStringLiteral("No saved messages to display.")},
        {"failed", true, QStringLiteral("The saved conversation could not be read.")},
    };
    for (const auto& c : table) {
        SCOPED_TRACE(c.name);
        QWidget scope;
        auto* column = new QVBoxLayout(&scope);
        std::vector<bool> covered;
        ConversationLineageSlot::offer(
            scope, [](QWidget* parent) -> QWidget* { return new QLabel(QStringLiteral("3 chats"), parent); },
            [&](bool is) { covered.push_back(is); });
        TerminalConversationHistoryView::Reader reader = [fails = c.fails](std::optional<TranscriptBookmark>,
                                                                           std::optional<std::uint64_t>) -> QCoro::Task<Read> {
            co_await client::sleepFor(std::chrono::milliseconds(150));
            if (fails) throw std::runtime_error("unreadable");
            co_return Read{{}, std::nullopt, 0, std::nullopt};
        };
        auto* overlay = new TerminalConversationHistoryView(
            TranscriptSource::file("/nonexistent", TranscriptDialect::codexResponses), std::nullopt, {}, &scope, reader);
        column->addWidget(overlay);
        scope.resize(500, 360);
        scope.show();
        EXPECT_TRUE(overlay->loadingIndicator().isVisible());
        EXPECT_FALSE(overlay->status().isVisible());
        EXPECT_FALSE(overlay->lineage().isVisible());
        ASSERT_TRUE(QTest::qWaitFor([&] { return !overlay->loading(); }, 5000));
        EXPECT_FALSE(overlay->loadingIndicator().isVisible());
        EXPECT_TRUE(overlay->status().isVisible());
        EXPECT_EQ(overlay->status().text(), c.text);
        ASSERT_TRUE(overlay->lineage().control());
        EXPECT_TRUE(overlay->lineage().control()->isVisible());
        EXPECT_EQ(covered, std::vector<bool>{true});
        // Gone, it no longer covers for the scope.
        delete overlay;
        EXPECT_EQ(covered, (std::vector<bool>{true, false}));
    }
}

// The original conversation in place of a terminal takes the terminal's text size and follows it.
TEST(TerminalHistoryHost, TheHandOffViewFollowsTheTerminalTextSize) {
    terminal::LiveTerminalPane::OriginalView made;
    made.history.url = "/nonexistent/rollout.jsonl";
    made.device = QStringLiteral("Desk");
    QWidget parent;
    auto* view = TerminalHistoryHost::makeOriginalView(std::move(made), &parent);
    const auto size = [&] { return view->reader().text().document()->defaultFont().pixelSize(); };
    const int current = terminal::TerminalTextSize::current();
    EXPECT_EQ(size(), HistoryTextView::baseFontSize(current));
    emit terminal::TerminalTextSize::shared().changed(current + 2);
    EXPECT_EQ(size(), HistoryTextView::baseFontSize(current + 2));
    emit terminal::TerminalTextSize::shared().changed(current);
    EXPECT_EQ(size(), HistoryTextView::baseFontSize(current));
}

}  // namespace
}  // namespace quorlex::conversation
