// The message reader on pages served in process: it reads back until a page has something to
// show, joins a message split across pages, falls back to the recorded turns, and tells a
// failure that a retry can mend from one that needs a fresh start.
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QScrollBar>
#include <QTextBrowser>
#include <QTextDocument>
#include <QToolButton>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>

#include "agents/MessageReader.hpp"
#include "client/CancellableSleep.hpp"
#include "client/TaskHelpers.hpp"
#include "conversation/ConversationLineageSlot.hpp"
#include "conversation/ConversationReader.hpp"
#include "conversation/ConversationWorkButton.hpp"
#include "conversation/HistoryTextView.hpp"
#include "conversation/TerminalConversationHistoryView.hpp"
#include "model/QuorRPCError.hpp"
#include "sys/tests/test_paths.hpp"
#include "terminal/TerminalTextSize.hpp"

namespace quorlex::agents {
namespace {

// Common start of the ids of one message's parts. The test that uses it sends the ids root + "1_1"
// and root + "1_0" on separate pages and expects a single record, with part 0's text before part
// 1's.
const std::string root = "m_0123456789abcdef01234567_";

// An assistant message without a time, for the tests where neither author nor time matters.
SessionMessage said(std::string id, std::string text) {
    return {std::move(id), "assistant", std::move(text), std::nullopt, {}};
}

// The values "s1" and 7 are the same ones request() puts in its sessionID and startedAt, so a page
// and the request it answers describe one session.
SessionMessagePage page(std::vector<SessionMessage> messages, std::optional<std::string> before,
                        std::optional<std::int64_t> oversized = {}) {
    // A before of {} means that no older page exists. An empty string is a different thing: a
    // cursor that is present but names no page, which the fallback test uses as a bad page.
    return {"s1", 7, std::move(messages), std::move(before), oversized};
}

// Pages by cursor ("" for the newest); a missing cursor or a thrown error fails the read.
// While `hold` is set, a read waits until its call is cancelled; with `late`, it answers on a
// later turn of the event loop, as a daemon does.
struct FakePages {
    // Each entry is a function, not a stored page, so it can throw instead of answering, and a
    // test can replace it between two reads.
    std::map<std::string, std::function<SessionMessagePage()>> pages;
    // Cursors in the order they were asked for. A read that later fails or is cancelled counts
    // here as well.
    std::vector<std::string> asked;
    bool hold = false;
    bool late = false;
    // Shared with the running coroutines, so one that ends after this object has gone can still
    // count its cancellation.
    std::shared_ptr<int> cancelled = std::make_shared<int>(0);

    // Static, with every argument taken by value: the coroutine frame then holds copies and needs
    // nothing from FakePages after it suspends. The flags are therefore fixed when a read starts,
    // and setting hold later affects only the reads that follow.
    static QCoro::Task<SessionMessagePage> serve(std::function<SessionMessagePage()> make, bool hold, bool late,
                                                 std::shared_ptr<int> cancelled,
                                                 client::CancellationToken cancel) {
        // This wait stands before the try block, so a cancellation here ends the read without
        // raising the count.
        if (late) co_await client::sleepFor(std::chrono::milliseconds(5), cancel);
        if (hold) {
            try {
                // Far longer than any wait in these tests, so a held read ends by cancellation and
                // not by running out of time.
                co_await client::sleepFor(std::chrono::hours(1), cancel);
            } catch (const client::Cancelled&) {
                // Counted and then thrown on, so the reader still sees its call end as cancelled
                // and not as a page.
                ++*cancelled;
                throw;
            }
        }
        co_return make();
    }
    // The returned function keeps a pointer to this object, which has to be alive whenever the
    // reader calls it.
    MessageReader::PageSource source() {
        return [this](std::optional<std::string> before, client::CancellationToken cancel) {
            // Noted before the lookup, so a cursor without an entry is recorded too. The newest
            // page has no cursor and is written as "".
            asked.push_back(before.value_or(""));
            const auto it = pages.find(before.value_or(""));
            // The error is thrown inside the coroutine when make runs, so it reaches the reader
            // through the task, as a daemon's failure would, and not from the call itself. The
            // lambda names its return type because a body that only throws would otherwise return
            // void and not fit the std::function.
            std::function<SessionMessagePage()> make =
                it == pages.end() ? [] () -> SessionMessagePage { throw QuorRPCError::timeout("reply"); }
                                  : it->second;
            return serve(make, hold, late, cancelled, std::move(cancel));
        };
    }
};

// A native request carries a socket and is answered from the page source. Without one, the reader
// has just the turns given here to show.
SessionMessageRequest request(bool native, std::vector<TurnItem> turns = {}) {
    SessionMessageRequest r;
    r.id = QUuid::createUuid();
    r.sessionID = "s1";
    r.startedAt = 7;
    r.deviceID = "local";
    if (native) r.nativeSocket = "/tmp/quord.sock";
    r.turns = std::move(turns);
    return r;
}

// Roles alternate from the user: turns(3) gives t0 from the user, t1 from the assistant and t2
// from the user. The ids count up from the oldest, so a test can tell from an id where a page
// begins.
std::vector<TurnItem> turns(int count) {
    std::vector<TurnItem> out;
    for (int i = 0; i < count; ++i)
        out.push_back({"t" + std::to_string(i), i, 0, i % 2 ? "assistant" : "user",
                       "turn " + std::to_string(i), {}, {}});
    return out;
}

// Records are built off the main thread: a read ends when they are in.
bool settled(MessageReader& reader) {
    // Runs the event loop while it waits and returns false after five seconds. A reader that has
    // not been shown yet also reports loading, so this cannot succeed before the first read has
    // been made.
    return QTest::qWaitFor([&] { return !reader.loading(); }, 5000);
}

// Builds a page function that fails with the given daemon code. Only the pointer is kept, so the
// code has to outlive the function, as a string literal does.
auto refusal(const char* code) {
    return [code]() -> SessionMessagePage { throw QuorRPCError::daemonError(code, "no"); };
}

// On screen, as the app shows it: off screen a reader reads nothing.
void open(MessageReader& reader) {
    // The size is fixed because the tests depend on how much text fills the view: screenful() has
    // to overflow it and a few short messages must not.
    reader.resize(500, 400);
    reader.show();
}

// Text that fills the reader on its own, so that it asks for no older page itself.
std::string screenful() {
    // 1500 words of five characters each, 7500 in all, well over what a 500 by 400 view can hold.
    std::string out;
    for (int i = 0; i < 1500; ++i) out += "word ";
    return out;
}

// Made inside a window on screen but not yet shown, the reader asks the daemon nothing; its
// first show makes one read, and a read asked for while it is off screen waits for it too.
TEST(MessageReader, TheFirstReadWaitsForTheFirstShow) {
    FakePages fake;
    fake.pages[""] = [] { return page({said("new", screenful())}, "c1"); };
    fake.pages["c1"] = [] { return page({said("old", "older")}, {}); };
    QWidget window;
    auto* column = new QVBoxLayout(&window);
    window.resize(500, 400);
    window.show();
    auto* reader = new MessageReader(request(true), &window, fake.source());
    // Lets the event loop turn, so that a read started too early would have time to show up in
    // asked.
    QTest::qWait(50);
    EXPECT_TRUE(fake.asked.empty());
    // Loading is already true before any read is made, which is what lets settled() wait across
    // the first show.
    EXPECT_TRUE(reader->loading());

    column->addWidget(reader);
    reader->show();
    ASSERT_TRUE(settled(*reader));
    // A second wait after the page is in, to catch an extra read. The long text leaves the view
    // full, so c1 must not be asked for yet.
    QTest::qWait(50);
    EXPECT_EQ(fake.asked, std::vector<std::string>{""});
    ASSERT_EQ(reader->records().size(), 1u);

    reader->hide();
    // Asked for while hidden, this read is remembered and not sent: asked stays at one entry until
    // the next show, and then c1 follows.
    reader->loadEarlier();
    QTest::qWait(50);
    EXPECT_EQ(fake.asked.size(), 1u);
    reader->show();
    ASSERT_TRUE(settled(*reader));
    EXPECT_EQ(fake.asked, (std::vector<std::string>{"", "c1"}));
    EXPECT_EQ(reader->records().size(), 2u);
}

// Closing the reader cancels the daemon call of the page it is reading, on the first page and
// on an earlier one.
TEST(MessageReader, ClosingCancelsThePageReadInFlight) {
    // The two rounds differ in when the read is held: from the start for the first page, or only
    // once the first page is in for the earlier one.
    for (const bool earlier : {false, true}) {
        SCOPED_TRACE(earlier ? "earlier page" : "first page");
        FakePages fake;
        fake.pages[""] = [] { return page({said("new", screenful())}, "c1"); };
        fake.pages["c1"] = [] { return page({said("old", "older")}, {}); };
        fake.hold = !earlier;
        auto* reader = new MessageReader(request(true), nullptr, fake.source());
        open(*reader);
        if (earlier) {
            ASSERT_TRUE(settled(*reader));
            // Set after the first page has settled, since a read takes its copy of the flag when
            // it starts. Only the c1 read is held.
            fake.hold = true;
            reader->loadEarlier();
        }
        ASSERT_TRUE(reader->loading());
        ASSERT_EQ(fake.asked.size(), earlier ? 2u : 1u);
        const auto cancelled = fake.cancelled;
        // The reader has no parent and is deleted by hand while its call is still waiting. The
        // cancellation is seen once the event loop runs, hence the wait that follows.
        delete reader;
        ASSERT_TRUE(QTest::qWaitFor([&] { return *cancelled == 1; }, 3000));
        // Time for a second cancellation or a new read to appear, so that the two checks below
        // mean exactly one and none.
        QTest::qWait(20);
        EXPECT_EQ(*cancelled, 1);
        EXPECT_EQ(fake.asked.size(), earlier ? 2u : 1u) << "the failed read starts no fallback";
    }
}

TEST(MessageReader, ReadsBackUntilSomethingShowsAndJoinsASplitMessage) {
    FakePages fake;
    // The newest page is empty but has a cursor, so the reader has to go on to c0 and must not
    // report an empty history.
    fake.pages[""] = [] { return page({}, "c0"); };
    fake.pages["c0"] = [] { return page({said(root + "1_1", "tail")}, "c1"); };
    // Within a page the oldest message comes first. The head of the split message ends this page
    // and its tail begins the newer one, so the two parts meet at the page border.
    fake.pages["c1"] = [] { return page({said("first", "first"), said(root + "1_0", "head ")}, "c2"); };
    fake.pages["c2"] = [] { return page({said("oldest", "oldest")}, {}); };
    MessageReader reader(request(true), nullptr, fake.source());
    open(reader);
    // Two short messages do not fill the view: once they show it asks for the older page itself.
    ASSERT_TRUE(QTest::qWaitFor([&] { return reader.records().size() == 3u && !reader.loading(); }, 5000));
    // Each cursor is asked for once and in order. The last one, c2, is the read the reader makes
    // by itself to fill the view.
    EXPECT_EQ(fake.asked, (std::vector<std::string>{"", "c0", "c1", "c2"}));
    EXPECT_EQ(reader.records()[0].id, "oldest");
    // Four messages came in but three records remain: oldest, first, and the joined one, with its
    // head put before a tail that was read earlier.
    EXPECT_EQ(reader.records()[2].text, "head tail");
    EXPECT_EQ(reader.source(), MessageReader::Source::native);
    EXPECT_EQ(reader.title().text(), "Conversation history");
    EXPECT_EQ(reader.earlierCursor(), std::nullopt);
}

// Going off screen cancels the read under way, whether it waits for the daemon or for its
// records to be built, and it changes nothing; back on screen the read is made again.
TEST(MessageReader, HidingCancelsTheReadAndShowingMakesItAgain) {
    // With hold set, the read is stopped inside the page call. Without it the page is answered at
    // once, and hiding comes before the event loop can deliver the records built on another
    // thread.
    for (const bool inCall : {true, false}) {
        SCOPED_TRACE(inCall ? "in the daemon call" : "building the records");
        FakePages fake;
        fake.pages[""] = [] { return page({said("new", "newest")}, {}); };
        fake.hold = inCall;
        QWidget window;
        auto* column = new QVBoxLayout(&window);
        window.resize(500, 400);
        window.show();
        auto* reader = new MessageReader(request(true), &window, fake.source());
        column->addWidget(reader);
        reader->show();
        ASSERT_TRUE(reader->loading());
        reader->hide();
        QTest::qWait(50);
        // In the second round the page call had already returned, so there was nothing left in it
        // to cancel; what is dropped is the building of its records.
        EXPECT_EQ(*fake.cancelled, inCall ? 1 : 0);
        // A cancelled read still counts as loading, because it is owed to the next show. It is
        // neither an empty history nor a failure.
        EXPECT_TRUE(reader->loading());
        EXPECT_TRUE(reader->records().empty());
        EXPECT_TRUE(reader->transcript().records().empty());

        fake.hold = false;
        reader->show();
        ASSERT_TRUE(settled(*reader));
        // The dropped read and its repeat. Its page is in the records once, so nothing from the
        // first attempt was kept.
        EXPECT_EQ(fake.asked.size(), 2u);
        ASSERT_EQ(reader->records().size(), 1u);
        EXPECT_EQ(reader->transcript().records().size(), 1u);
        EXPECT_FALSE(reader->failedPage());
    }
}

TEST(MessageReader, AFirstNativeFailureFallsBackToTheRecordedTurns) {
    // The flag says whether a retry is offered. The first three refusals switch to the excerpts
    // without one; an internal error, or a page whose cursor is an empty string, also shows the
    // excerpts but counts as a failed page that can be tried again.
    const std::vector<std::pair<std::function<SessionMessagePage()>, bool>> table = {
        {refusal("history_unavailable"), false},
        {refusal("method_not_found"), false},
        {refusal("insufficient_scope"), false},
        {refusal("internal_error"), true},
        {[] { return page({}, std::string()); }, true},  // a page that cannot be paged
    };
    for (std::size_t i = 0; i < table.size(); ++i) {
        SCOPED_TRACE(i);
        FakePages fake;
        fake.pages[""] = table[i].first;
        MessageReader reader(request(true, turns(3)), nullptr, fake.source());
        open(reader);
        ASSERT_TRUE(settled(reader));
        EXPECT_EQ(reader.source(), MessageReader::Source::excerpts);
        EXPECT_EQ(reader.records().size(), 3u);
        EXPECT_EQ(reader.title().text(), "Recorded turn excerpts");
        EXPECT_EQ(reader.failedPage(), table[i].second);
        // isHidden tells whether the button itself was hidden, whatever the state of the widgets
        // around it.
        EXPECT_EQ(reader.retryButton().isHidden(), !table[i].second);
    }
}

TEST(MessageReader, AFailedOlderPageKeepsTheRecordsAndOffersTheRightRetry) {
    for (const bool restart : {true, false}) {
        SCOPED_TRACE(restart);
        FakePages fake;
        fake.pages[""] = [] { return page({said("new", screenful())}, "c1"); };
        // In the other round c1 has no entry, so the fake answers with a timeout. That is the
        // failure a plain retry can mend, while an invalid cursor calls for a restart.
        if (restart) fake.pages["c1"] = refusal("history_cursor_invalid");
        MessageReader reader(request(true), nullptr, fake.source());
        open(reader);
        ASSERT_TRUE(settled(reader));
        reader.loadEarlier();
        ASSERT_TRUE(settled(reader));
        EXPECT_TRUE(reader.failedPage());
        EXPECT_EQ(reader.restartNeeded(), restart);
        // The message already read stays on screen, so the empty panel must not take its place.
        EXPECT_EQ(reader.records().size(), 1u);
        EXPECT_TRUE(reader.emptyPanel().isHidden());
        EXPECT_EQ(reader.retryButton().text(), restart ? "Reload history" : "Retry history");
        // After either failure no earlier cursor is offered. The retry still has its own way back
        // to c1, as the click below shows.
        EXPECT_EQ(reader.earlierCursor(), std::nullopt);

        // A plain retry reads the same cursor again; a reload starts from the newest page.
        fake.pages["c1"] = [] { return page({said("old", "older")}, {}); };
        reader.retryButton().click();
        ASSERT_TRUE(settled(reader));
        EXPECT_FALSE(reader.failedPage());
        EXPECT_EQ(fake.asked.back(), restart ? "" : "c1");
        // The reload drops what was there and ends with the newest page alone, one record. The
        // retry puts the older message above the one that was kept, two records.
        EXPECT_EQ(reader.records().size(), restart ? 1u : 2u);
    }
}

TEST(MessageReader, RecordedTurnsArePagedFortyAtATime) {
    MessageReader reader(request(false, turns(45)), nullptr, FakePages().source());
    open(reader);
    ASSERT_TRUE(settled(reader));
    // Of the turns t0 to t44, the newest forty are t5 to t44. The number in the cursor is the
    // count of older turns left, here five.
    EXPECT_EQ(reader.records().size(), 40u);
    EXPECT_EQ(reader.records().front().id, "t5");
    EXPECT_EQ(reader.earlierCursor(), "excerpts/5");
    reader.loadEarlier();
    ASSERT_TRUE(settled(reader));
    EXPECT_EQ(reader.transcript().records().front().id, "t0");
    // The five remaining turns are put in front and the forty stay: 5 + 40 = 45. With nothing
    // older left, the cursor goes away.
    EXPECT_EQ(reader.records().size(), 45u);
    EXPECT_EQ(reader.records().front().id, "t0");
    EXPECT_EQ(reader.earlierCursor(), std::nullopt);
}

TEST(MessageReader, EmptyHistoriesSayWhy) {
    // One kind of empty history. An empty newest function means that no page is set up, as for the
    // connection that has no native socket.
    struct Case {
        bool native;
        std::function<SessionMessagePage()> newest;
        const char* title;
        const char* description;
        bool oversized;
    };
    // The last two rows differ only in the page's oversized value. A value of 2 changes the title
    // and shows the notice, so a session whose messages were too large is not described as having
    // none saved.
    const std::vector<Case> table = {
        {false, {}, "No recorded turn excerpts",
         "This connection has no public turn excerpts for this session.", false},
        {true, [] { return page({}, {}); }, "No saved messages",
         "There are no readable public messages in the pages checked.", false},
        {true, [] { return page({}, {}, 2); }, "No displayable messages",
         "There are no readable public messages in the pages checked.", true},
    };
    for (const auto& c : table) {
        SCOPED_TRACE(c.title);
        FakePages fake;
        if (c.newest) fake.pages[""] = c.newest;
        MessageReader reader(request(c.native), nullptr, fake.source());
        open(reader);
        ASSERT_TRUE(settled(reader));
        EXPECT_FALSE(reader.emptyPanel().isHidden());
        // The panel and the transcript take turns: while one is shown, the other is hidden.
        EXPECT_TRUE(reader.transcript().isHidden());
        EXPECT_EQ(reader.emptyTitle().text(), c.title);
        EXPECT_EQ(reader.emptyDescription().text(), c.description);
        EXPECT_EQ(!reader.oversizedNotice().isHidden(), c.oversized);
    }
}

TEST(MessageReader, EscapeAndTheFooterGoBackToTheSession) {
    MessageReader reader(request(false, turns(2)), nullptr, FakePages().source());
    open(reader);
    ASSERT_TRUE(settled(reader));
    reader.activateWindow();
    // Keyboard focus follows the active window, so the test stops here if the window cannot become
    // active.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&reader));
    QSignalSpy closed(&reader, &MessageReader::closeRequested);
    // Escape is sent to the transcript, where focus normally is, to show that the text view does
    // not swallow the key.
    reader.transcript().setFocus();
    QTest::keyClick(&reader.transcript(), Qt::Key_Escape);
    reader.backButton().click();
    // One signal from the key and one from the button. The reader only asks to be closed and stays
    // in place, which is why the second request can still be made.
    EXPECT_EQ(closed.count(), 2);
}

TEST(MessageReader, OlderMessagesComeInAboveWithoutMovingTheReader) {
    // Thirty lines each, more than the view holds. The page functions refer to these vectors, so
    // they are declared before the reader and outlive it.
    std::vector<SessionMessage> newest, older;
    for (int i = 0; i < 30; ++i) newest.push_back(said("n" + std::to_string(i), "newer line " + std::to_string(i)));
    for (int i = 0; i < 30; ++i) older.push_back(said("o" + std::to_string(i), "older line " + std::to_string(i)));
    FakePages fake;
    fake.pages[""] = [&] { return page(newest, "c1"); };
    fake.pages["c1"] = [&] { return page(older, {}); };
    MessageReader reader(request(true), nullptr, fake.source());
    open(reader);
    ASSERT_TRUE(settled(reader));
    auto& text = reader.transcript();
    auto* bar = text.verticalScrollBar();
    // Without a scroll range the checks on position below would prove nothing.
    ASSERT_GT(bar->maximum(), 0);
    // Opens at the newest, a little above the end.
    EXPECT_GT(bar->value(), bar->maximum() - text.viewport()->height());

    // Scrolling to the top asks for the older page; the message read stays where it was.
    bar->setValue(bar->minimum());
    // The scroll has to start the read at once. Otherwise loading would still be false, the wait
    // would end immediately and the next check would find 30 records instead of 60.
    ASSERT_TRUE(settled(reader));
    ASSERT_EQ(reader.records().size(), 60u);
    ASSERT_EQ(text.records().size(), 60u);
    EXPECT_LT(bar->value(), bar->maximum());
    // The anchor names the record at the top of the view by its revision and not its id, so the
    // record has to be looked up before its id can be compared.
    const auto anchor = text.readingAnchor();
    ASSERT_TRUE(anchor);
    const auto& shown = text.records();
    const auto atTop = std::find_if(shown.begin(), shown.end(),
                                    [&](const auto& r) { return r.revision == anchor->revision; });
    ASSERT_NE(atTop, shown.end());
    // n0 was the first message when the view stood at its top. With thirty older ones now above
    // it, it is still the one at the top of the view.
    EXPECT_EQ(atTop->id, "n0");
}

// The app shows the reader before the daemon answers. Once the page is in and the layout has
// settled, the reader stands a little above the end (a downward scroll there would close it),
// with no "Latest" of its own.
TEST(MessageReader, AFirstPageArrivingWhileShownOpensJustAboveTheEnd) {
    std::vector<SessionMessage> newest;
    // Twenty questions with an answer each, 26 to 45, make the forty records checked below. Both
    // messages of a pair share one time, and pairs are two apart: 26 gives 1740821453 and 27 gives
    // 1740821455.
    for (int i = 26; i <= 45; ++i) {
        const std::int64_t at = 1740821401 + 2 * i;
        newest.push_back({"q" + std::to_string(i), "user",
                          "question " + std::to_string(i) + ": short answer please", at, {}});
        newest.push_back({"a" + std::to_string(i), "assistant", "Done.", at, {}});
    }
    FakePages fake;
    // The page must arrive after show() has returned. An immediate answer would not test a view
    // that is already on screen and empty.
    fake.late = true;
    fake.pages[""] = [&] { return page(newest, "c1"); };
    MessageReader reader(request(true), nullptr, fake.source());
    reader.resize(1150, 750);
    reader.show();
    ASSERT_TRUE(reader.loading());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !reader.loading(); }, 3000));
    // The records change the layout after loading ends, and the scroll position is final only
    // after that.
    QTest::qWait(50);
    auto& text = reader.transcript();
    auto* bar = text.verticalScrollBar();
    ASSERT_EQ(reader.records().size(), 40u);
    ASSERT_GT(bar->maximum(), 0);
    // The gap is a third of the view's height but at most 140 pixels: a view 300 high leaves 100,
    // and one of 420 or more leaves 140.
    EXPECT_EQ(bar->value(), bar->maximum() - std::min(text.viewport()->height() / 3, 140));
    // Standing above the end by this gap does not count as having scrolled away.
    EXPECT_FALSE(text.latestButton().isVisible());
}

TEST(MessageReader, TheAgentsMessagesAreTheAssistants) {
    FakePages fake;
    fake.pages[""] = [] {
        return page({{"u", "user", "question", std::nullopt, {}}, said("a", "answer")}, {});
    };
    MessageReader reader(request(true), nullptr, fake.source());
    open(reader);
    ASSERT_TRUE(settled(reader));
    const auto& records = reader.transcript().records();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].author, "You");
    EXPECT_EQ(records[1].author, "Assistant");
    // A row shows its words alone, under no author's line.
    EXPECT_EQ(reader.transcript().toPlainText(), QStringLiteral("question\nanswer"));
}

// As in the live conversation, each turn's earlier answers fold under one line that opens them;
// the text is the terminal's size and follows it, and takes the keyboard when it comes.
TEST(MessageReader, TurnsFoldIntoResponseGroupsAtTheTerminalTextSize) {
    // The id is copied and not moved, since the text is built from it too. The times put each
    // answer after its prompt and before the next one.
    const auto at = [](std::string id, std::string role, std::int64_t when) {
        return SessionMessage{id, std::move(role), "text of " + id, when, {}};
    };
    FakePages fake;
    fake.pages[""] = [&] {
        return page({at("p1", "user", 100), at("a1", "assistant", 110), at("a2", "assistant", 130),
                     at("p2", "user", 200), at("b1", "assistant", 205)},
                    {});
    };
    MessageReader reader(request(true), nullptr, fake.source());
    open(reader);
    ASSERT_TRUE(settled(reader));
    // Ids of the rows in the transcript, read afresh on each call, so it can be compared before
    // and after a group is opened.
    const auto shown = [&] {
        std::vector<std::string> ids;
        for (const auto& r : reader.transcript().records()) ids.push_back(r.id);
        return ids;
    };
    using Ids = std::vector<std::string>;
    // In the first turn a1 is folded and the last answer, a2, stays in view. The second turn has
    // the single answer b1, so nothing is hidden there, yet it has its work line too.
    EXPECT_EQ(shown(), (Ids{"p1", "work/p1", "a2", "p2", "work/p2", "b1"}));
    reader.responses().workButtons().place();
    // The button is found by the id of the turn's prompt, p1, while its row in the transcript is
    // called work/p1.
    auto* group = reader.responses().workButtons().button("p1");
    ASSERT_NE(group, nullptr);
    QTest::mouseClick(group, Qt::LeftButton, {}, group->rect().center());
    // Opening p1 brings back a1 under its line and leaves the other turn as it was.
    EXPECT_EQ(shown(), (Ids{"p1", "work/p1", "a1", "a2", "p2", "work/p2", "b1"}));
    // A web link goes out.
    QSignalSpy links(&reader, &MessageReader::linkActivated);
    emit reader.transcript().anchorClicked(QUrl(QStringLiteral("https://example.com/a")));
    EXPECT_EQ(links.count(), 1);
    EXPECT_EQ(reader.focusWidget(), &reader.transcript());

    const auto size = [&] { return reader.transcript().document()->defaultFont().pixelSize(); };
    const int current = terminal::TerminalTextSize::current();
    EXPECT_EQ(size(), conversation::HistoryTextView::baseFontSize(current));
    // Only the signal is sent, to show that the reader follows it. The last line of the test sends
    // the old size again, so anything else listening goes back to it.
    emit terminal::TerminalTextSize::shared().changed(current + 2);
    EXPECT_EQ(size(), conversation::HistoryTextView::baseFontSize(current + 2));
    emit terminal::TerminalTextSize::shared().changed(current);
}

// An empty history shows the lineage the widget around it offers above the empty panel.
TEST(MessageReader, AnEmptyHistoryTellsTheLineageAboveItsPanel) {
    // Told again as the scope's children hide when it goes: the record outlives it.
    std::vector<bool> covered;
    QWidget scope;
    auto* column = new QVBoxLayout(&scope);
    // The offer is made on the surrounding widget before the reader exists. The first function
    // builds the control under the parent it is given; the second is told whether the reader has
    // taken the lineage over.
    conversation::ConversationLineageSlot::offer(
        scope, [](QWidget* parent) -> QWidget* { return new QLabel(QStringLiteral("2 chats"), parent); },
        [&](bool is) { covered.push_back(is); });
    FakePages fake;
    fake.pages[""] = [] { return page({}, {}); };
    auto* reader = new MessageReader(request(true), &scope, fake.source());
    column->addWidget(reader);
    scope.show();
    ASSERT_TRUE(settled(*reader));
    ASSERT_FALSE(reader->emptyPanel().isHidden());
    // The control was made for the reader's own slot, and it is visible although the transcript is
    // not.
    ASSERT_TRUE(reader->lineage().control());
    EXPECT_TRUE(reader->lineage().control()->isVisible());
    // Told exactly once, with true. A repeated or changing answer would add entries.
    EXPECT_EQ(covered, std::vector<bool>{true});
}

TEST(MessageReader, ASessionsOwnTranscriptOnThisMachineIsReadInsteadOfTheExcerpts) {
    namespace fs = std::filesystem;
    // The process id in the name keeps test programs running at the same time out of each other's
    // folder.
    const fs::path folder = fs::path(quor_sys::testing::buildFolder()) /
                            ("reader-import-" + std::to_string(::getpid()));
    fs::create_directories(folder / "registry");
    const fs::path file = folder / "rollout.jsonl";
    // The line break stands outside the raw string, where \n is a real newline. It is part of the
    // header and so counts in headerSize below.
    const std::string header = R"({"type":"session_meta","payload":{"id":"t"}})" "\n";
    // The stream is a temporary that closes at the end of this statement, so the whole file is on
    // disk before its mode is set and its status read.
    std::ofstream(file) << header
                        << R"({"type":"response_item","payload":{"type":"message","role":"assistant","phase":"final_answer","content":[{"type":"output_text","text":"from the transcript"}]}})"
                        << "\n";
    ::chmod(file.c_str(), 0600);
    struct stat status{};
    ::stat(file.c_str(), &status);
    // Describes the file just written: the thread matches the id in its header line, and the
    // header's length, the device and the inode are taken from the file itself and not made up.
    terminal::TerminalConversationHistory history;
    history.url = file.string();
    history.thread = "t";
    history.registry = (folder / "registry").string();
    history.registrations = {std::nullopt, std::nullopt, std::nullopt};
    history.headerSize = static_cast<std::int64_t>(header.size());
    history.device = static_cast<std::int32_t>(status.st_dev);
    history.inode = status.st_ino;

    for (const bool local : {true, false}) {
        SCOPED_TRACE(local);
        // Both rounds have three turns to fall back on, so the local one shows that the transcript
        // is preferred and not merely used when nothing else is there.
        auto r = request(false, turns(3));
        r.canReadImport = local;
        std::vector<std::string> looked;
        // Records every lookup of a transcript and answers with a task that is already done. When
        // the import cannot be read, the lookup must not be made at all.
        MessageReader reader(r, nullptr, FakePages().source(), [&](std::string id) {
            looked.push_back(id);
            return client::readyTask(std::optional(history));
        });
        open(reader);
        ASSERT_TRUE(settled(reader));
        EXPECT_EQ(looked.size(), local ? 1u : 0u);
        // With a transcript found, the source stays at choosing and the reader's own records stay
        // empty, because the overlay does the showing.
        EXPECT_EQ(reader.source(), local ? MessageReader::Source::choosing : MessageReader::Source::excerpts);
        if (!local) {
            EXPECT_EQ(reader.records().size(), 3u);
            continue;
        }
        ASSERT_NE(reader.overlay(), nullptr);
        EXPECT_TRUE(reader.records().empty());
        // The overlay loads by itself and has its own loading state. The reader having settled
        // says nothing about it.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !reader.overlay()->loading(); }, 5000));
        ASSERT_EQ(reader.overlay()->records().size(), 1u);
        EXPECT_EQ(reader.overlay()->records()[0].author, "Codex");
        EXPECT_TRUE(reader.overlay()->text().toPlainText().contains("from the transcript"));
        QSignalSpy closed(&reader, &MessageReader::closeRequested);
        reader.overlay()->backButton().click();
        // Going back from the overlay leaves the whole reader: its button comes out as the
        // reader's own close request.
        EXPECT_EQ(closed.count(), 1);
    }
    fs::remove_all(folder);
}

TEST(MessageReader, OnlyALocalShellOnTheUsualSocketHasATranscriptHere) {
    const std::string usual = "/home/u/.local/state/quor/quord/quord.sock";
    struct Case {
        SessionKind kind;
        std::string device;
        std::string socket;
        bool reads;
    };
    // The first row is the one that is accepted, and each later row changes a single thing in it:
    // the kind, the device or the socket. The name "Local" shows that the device is compared with
    // its case.
    const std::vector<Case> cases = {
        {SessionKind::shell, "local", usual, true},
        {SessionKind::claude, "local", usual, false},
        {SessionKind::codex, "local", usual, false},
        {SessionKind::shell, "dev-1", usual, false},
        {SessionKind::shell, "Local", usual, false},
        {SessionKind::shell, "local", "/tmp/other/quord.sock", false},
        // Same place through another spelling is still another socket.
        {SessionKind::shell, "local", "/home/u/.local/state/quor/quord//quord.sock", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.device + " " + c.socket);
        SessionSnapshot session;
        session.kind = c.kind;
        session.deviceId = c.device;
        // The socket in use and the usual one are both passed in, so the rule can be checked
        // without a daemon or a home folder.
        EXPECT_EQ(SessionMessageRequest::readsOwnTranscript(session, c.socket, usual), c.reads);
    }
}

}  // namespace
}  // namespace quorlex::agents
