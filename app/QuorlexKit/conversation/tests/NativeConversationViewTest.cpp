// The live conversation reads the newest history page on each wake-up: a growing answer is
// rendered again in place, the agent's work folds into response groups that open on a click,
// and a conversation that cannot be read says so.
#include <QLabel>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <thread>
#include <stdexcept>

#include "client/CancellableSleep.hpp"
#include "client/Cancellation.hpp"
#include "conversation/ConversationHistoryRecord.hpp"
#include "conversation/HistoryTextView.hpp"
#include "conversation/NativeConversationView.hpp"
#include "model/QuorRPCError.hpp"

namespace quorlex::conversation {
namespace {

// A run's history as the daemon pages it: forty messages a page from the end, cursors being
// positions.
struct Daemon {
    std::vector<SessionMessage> messages;
    std::function<void()> fails;  // throws the read's failure
    std::vector<std::optional<std::string>> asked;
    bool hold = false;   // a read waits until its call is cancelled
    int cancelled = 0;
    SessionMessagePage page(const std::optional<std::string>& before) const {
        const std::size_t end = before ? std::stoul(*before) : messages.size();
        const std::size_t start = end > SessionMessagePage::maxMessages ? end - SessionMessagePage::maxMessages : 0;
        SessionMessagePage p;
        p.id = "s1";
        p.startedAt = 1000;
        p.messages.assign(messages.begin() + static_cast<std::ptrdiff_t>(start),
                          messages.begin() + static_cast<std::ptrdiff_t>(end));
        if (start > 0) p.before = std::to_string(start);
        return p;
    }
    std::shared_ptr<store::NativeConversationFeed> source() {
        return std::make_shared<store::NativeConversationFeed>(
            "s1", 1000, [this](std::optional<std::string> before, client::CancellationToken cancel) -> QCoro::Task<SessionMessagePage> {
                asked.push_back(before);
                if (hold) {
                    try {
                        co_await client::sleepFor(std::chrono::hours(1), cancel);
                    } catch (const client::Cancelled&) {
                        ++cancelled;
                        throw;
                    }
                }
                if (fails) fails();
                co_return page(before);
            });
    }
};

// A running session at a shell prompt, as the cache keys it.
SessionSnapshot liveShell() {
    SessionSnapshot session;
    session.id = "s1";
    session.startedAt = 1000;
    session.pid = 41;
    session.lastOutputAt = 1200;
    session.ptyTail = "$ ";
    return session;
}

// Thirty prompts and answers: more than a screen, fewer than a page.
std::vector<SessionMessage> longerThanAScreen() {
    std::vector<SessionMessage> out;
    for (int i = 0; i < 30; ++i) {
        const auto n = std::to_string(i);
        out.push_back({"p" + n, "user", "question " + n, 100 + i, {}});
        out.push_back({"a" + n, "assistant", "answer " + n + "\n\nwith a second paragraph", 100 + i, {}});
    }
    return out;
}

void refused() { throw QuorRPCError::daemonError("history_unavailable", "no native history"); }
void unreachable() { throw QuorRPCError::timeout("history"); }

void readOnce(NativeConversationView& view) {
    QSignalSpy read(&view, &NativeConversationView::refreshed);
    view.refresh();
    ASSERT_TRUE(read.count() > 0 || read.wait(5000));
}

// A conversion whose reader has moved on converts nothing more; one left alone converts all,
// keeping the records it already had.
TEST(ConversationHistoryRecords, ACancelledConversionStopsAndAnUncancelledOneConvertsAll) {
    std::vector<SessionMessage> messages;
    for (int i = 0; i < 3; ++i) {
        SessionMessage m;
        m.id = "m" + std::to_string(i);
        m.role = i % 2 ? "assistant" : "user";
        m.text = "text " + std::to_string(i);
        messages.push_back(m);
    }
    const auto all = buildRecords(messages, {});
    ASSERT_EQ(all.size(), messages.size());
    EXPECT_EQ(all[0].author, "You");
    EXPECT_EQ(all[1].author, "Assistant");
    EXPECT_EQ(buildRecords(messages, all)[2].revision, all[2].revision);

    client::CancellationSource moved;
    moved.cancel();
    EXPECT_TRUE(buildRecords(messages, all, moved.token()).empty());
}

TEST(NativeConversationView, AGrowingAnswerIsRenderedInPlaceAndGroupsFold) {
    Daemon daemon;
    daemon.messages = {{"p1", "user", "fix it", 100, {}},
                       {"a1", "assistant", "Reading the code.", 110, {}},
                       {"a2", "assistant", "## Done\n\nThe fix", 130, {}}};
    NativeConversationView view(daemon.source());
    view.resize(600, 500);
    view.show();
    readOnce(view);
    ASSERT_EQ(view.records().size(), 3u);
    const auto firstRevision = view.records()[1].revision;
    // One folded record, the final answer in view.
    ASSERT_EQ(view.rows().size(), 3u);
    ASSERT_TRUE(view.rows()[1].work());
    EXPECT_EQ(view.rows()[1].work()->title(0), "30s \u00B7 1 response");
    EXPECT_FALSE(view.text().toPlainText().contains("Reading the code."));

    daemon.messages[2].text += " is in `parse`.\n\n```cpp\nint x;\n```\n";
    readOnce(view);
    EXPECT_EQ(view.records()[1].revision, firstRevision);  // unchanged: kept as it was
    EXPECT_TRUE(view.text().toPlainText().contains("The fix is in parse."));
    EXPECT_TRUE(view.text().toPlainText().contains("int x;"));

    view.toggleGroup("p1");
    EXPECT_TRUE(view.text().toPlainText().contains("Reading the code."));

    // Working reported over the reply already seen complete opens nothing; once the agent
    // writes again every answer so far folds under "Working".
    view.setWorking(true);
    ASSERT_TRUE(view.rows()[1].work());
    EXPECT_FALSE(view.rows()[1].work()->working);
    daemon.messages.push_back({"a3", "assistant", "One more look.", 140, {}});
    readOnce(view);
    ASSERT_EQ(view.rows().size(), 5u);  // the opened group shows every answer
    EXPECT_TRUE(view.rows()[1].work()->working);
    EXPECT_TRUE(view.status().isHidden());
}

// A prompt's group is timed and counted by the turn the history gives it; a turn that alone
// changed keeps every record; a page from a daemon that sends no turns falls back on the
// messages' own times.
TEST(NativeConversationView, GroupsAreTimedByTheTurnsOfTheHistory) {
    Daemon daemon;
    daemon.messages = {{"p1", "user", "fix it", 100, {}, ProviderTurn{100000, 190000, 12400}},
                       {"a1", "assistant", "Reading the code.", 110, {}},
                       {"a2", "assistant", "Done.", 130, {}}};
    NativeConversationView view(daemon.source());
    view.resize(600, 500);
    view.show();
    readOnce(view);
    ASSERT_EQ(view.rows().size(), 3u);
    ASSERT_TRUE(view.rows()[1].work());
    EXPECT_EQ(view.rows()[1].work()->finishedAt, 190.0);
    EXPECT_EQ(view.rows()[1].work()->tokens, 12400u);
    const auto title = view.rows()[1].work()->title(0);
    EXPECT_NE(title.find(" tok in 1m 30s"), std::string::npos) << title;

    const auto revisions = [&view] {
        std::vector<std::string> out;
        for (const auto& r : view.records()) out.push_back(r.revision);
        return out;
    };
    const auto before = revisions();
    daemon.messages[0].providerTurn->tokens = 15000;
    readOnce(view);
    EXPECT_EQ(revisions(), before);
    EXPECT_EQ(view.rows()[1].work()->tokens, 15000u);

    daemon.messages[0].providerTurn.reset();
    readOnce(view);
    ASSERT_TRUE(view.rows()[1].work());
    EXPECT_EQ(view.rows()[1].work()->tokens, std::nullopt);
    EXPECT_EQ(view.rows()[1].work()->finishedAt, 130.0);
}

TEST(NativeConversationView, NothingToReadShowsWhy) {
    Daemon daemon;
    NativeConversationView view(daemon.source());
    view.show();
    readOnce(view);
    EXPECT_EQ(view.readState(), NativeConversationView::ReadState::current);
    EXPECT_EQ(view.status().text(), "Waiting for the first message");
    EXPECT_TRUE(view.status().isVisible());

    Daemon failing;
    failing.fails = refused;
    NativeConversationView broken(failing.source());
    broken.show();
    readOnce(broken);
    EXPECT_EQ(broken.readState(), NativeConversationView::ReadState::unavailable);
    EXPECT_EQ(broken.status().text(), "Conversation history is unavailable.");
}

// Scrolled to the top, the reader asks for the page before: it goes in above, and the row read
// stays where it was on screen.
TEST(NativeConversationView, EarlierPagesGoInAboveWithoutMovingTheReadingPlace) {
    Daemon daemon;
    for (int i = 0; i < 100; ++i)
        daemon.messages.push_back({"m" + std::to_string(i), i % 2 ? "assistant" : "user",
                                   "message " + std::to_string(i) + "\n\nwith a second paragraph", 100 + i, {}});
    NativeConversationView view(daemon.source());
    view.resize(600, 400);
    view.show();
    readOnce(view);
    ASSERT_EQ(view.records().size(), 40u);
    EXPECT_EQ(view.before(), "60");
    auto* bar = view.text().verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0);
    bar->setValue(bar->maximum() / 2);
    QSignalSpy read(&view, &NativeConversationView::refreshed);
    bar->setValue(0);  // the top: earlier messages are asked for
    const auto anchor = view.text().readingAnchor();
    ASSERT_TRUE(anchor);
    const int onScreen = *view.text().position(*anchor) - bar->value();
    ASSERT_TRUE(read.count() > 0 || read.wait(5000));
    QTest::qWait(20);
    ASSERT_EQ(view.records().size(), 80u);
    EXPECT_EQ(view.records().front().id, "m20");
    EXPECT_EQ(daemon.asked.back(), "60");
    ASSERT_TRUE(view.text().position(*anchor));
    EXPECT_NEAR(*view.text().position(*anchor) - bar->value(), onScreen, 1);
    EXPECT_EQ(view.before(), "20");
}

// A live shell's run, the cache its conversation is remembered in, and a daemon with more than
// a screen of messages.
struct RememberedRun {
    using Cache = ConversationPresentationCache;
    RememberedRun() { daemon.messages = longerThanAScreen(); }
    Cache cache;
    const SessionSnapshot session = liveShell();
    decltype(Cache::Frame::of(session)) frame = Cache::Frame::of(session);
    const int client = 0;
    decltype(Cache::Source::of(&client, 1, session, "host")) source =
        Cache::Source::of(&client, 1, session, "host");
    Daemon daemon;
};

// Back on a run's conversation, the view shows what it last rendered, at the same reading
// place, before the daemon answers; a later read that fails keeps it. A terminal that moved
// on since makes the entry wait for a read, which keeps the place only if its row is there.
TEST(NativeConversationView, ComingBackShowsTheConversationAsItWasLeft) {
    for (const std::string topRow : {"p15", "work/p15"}) {
        SCOPED_TRACE(topRow);
        RememberedRun run;
        auto& cache = run.cache;
        auto& frame = run.frame;
        const auto& source = run.source;
        auto& daemon = run.daemon;
        std::optional<ConversationReadingAnchor> left;
        QString leftText;
        double leftFraction = 0;
        {
            NativeConversationView view(daemon.source());
            view.rememberIn(cache, source, [&frame] { return frame; });
            view.resize(600, 400);
            view.show();
            readOnce(view);
            auto* bar = view.text().verticalScrollBar();
            ASSERT_GT(bar->maximum(), 0);
            // A question's row, or its group's line, at the top, about half way down.
            const auto& shown = view.text().records();
            const auto question = std::find_if(shown.begin(), shown.end(), [&](const auto& r) { return r.id == topRow; });
            ASSERT_NE(question, shown.end());
            const auto top = view.text().position({question->revision, 0, 0, {}, {}});
            ASSERT_TRUE(top);
            bar->setValue(*top);
            left = view.place().anchor;
            ASSERT_TRUE(left);
            EXPECT_EQ(left->revision, question->revision);
            leftText = view.text().toPlainText();
            leftFraction = view.place().fraction;
            EXPECT_LT(leftFraction, 1.0);
        }
        ASSERT_EQ(cache.size(), 1u);

        daemon.fails = unreachable;  // no reply comes back
        Daemon unused;
        NativeConversationView back(unused.source());
        back.rememberIn(cache, source, [&frame] { return frame; });
        // Before the event loop runs, so before any read.
        EXPECT_EQ(back.readState(), NativeConversationView::ReadState::current);
        EXPECT_EQ(back.text().toPlainText(), leftText);
        EXPECT_EQ(back.place().fraction, leftFraction);
        ASSERT_TRUE(back.place().anchor);
        EXPECT_EQ(back.place().anchor->revision, left->revision);
        back.resize(600, 400);
        back.show();
        QTest::qWait(50);
        const auto shown = back.text().readingAnchor();
        ASSERT_TRUE(shown);
        EXPECT_EQ(shown->revision, left->revision);
        readOnce(back);  // through the old view's feed: it fails, and what is shown stays
        EXPECT_EQ(back.text().toPlainText(), leftText);

        // The terminal moved on: nothing shows until a read, which brings the place back.
        frame->outputAt += 1;
        daemon.fails = nullptr;
        NativeConversationView moved(unused.source());
        moved.rememberIn(cache, source, [&frame] { return frame; });
        EXPECT_EQ(moved.readState(), NativeConversationView::ReadState::opening);
        EXPECT_TRUE(moved.records().empty());
        moved.resize(600, 400);
        moved.show();
        readOnce(moved);
        EXPECT_EQ(moved.text().toPlainText(), leftText);
        ASSERT_TRUE(moved.place().anchor);
        EXPECT_EQ(moved.place().anchor->revision, left->revision);
    }
}

// A new run (another wake key) starts from nothing of the last one: its first page is applied
// afresh even when unchanged, and a stale cache entry's place, not yet used, is not used by it.
TEST(NativeConversationView, ANewRunStartsWithoutWhatTheLastRunHeld) {
    RememberedRun run;
    auto& cache = run.cache;
    auto& frame = run.frame;
    const auto& source = run.source;
    auto& daemon = run.daemon;
    std::optional<ConversationReadingAnchor> left;
    {
        NativeConversationView view(daemon.source());
        int told = 0;
        QObject::connect(&view, &NativeConversationView::turnObserved, [&] { ++told; });
        view.rememberIn(cache, source, [&frame] { return frame; });
        view.resize(600, 400);
        view.show();
        ASSERT_TRUE(QTest::qWaitFor([&] { return told == 1; }, 3000));
        readOnce(view);
        EXPECT_EQ(told, 1) << "an unchanged page is not applied again within a run";
        view.setWakeFile(QStringLiteral("/nonexistent/transcript.jsonl"));
        EXPECT_TRUE(QTest::qWaitFor([&] { return told == 2; }, 3000)) << "the new run applies its first page";
        auto* bar = view.text().verticalScrollBar();
        bar->setValue(bar->maximum() / 2);
        left = view.place().anchor;
        ASSERT_TRUE(left);
    }

    // The entry goes stale; the first run is replaced before its read answers.
    frame->outputAt += 1;
    daemon.hold = true;
    Daemon unused;
    NativeConversationView moved(unused.source());
    moved.rememberIn(cache, source, [&frame] { return frame; });
    moved.resize(600, 400);
    moved.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !daemon.asked.empty(); }, 3000));
    const auto asked = daemon.asked.size();
    daemon.hold = false;
    moved.setWakeFile(QStringLiteral("/nonexistent/transcript.jsonl"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !moved.records().empty(); }, 3000));
    EXPECT_GT(daemon.asked.size(), asked);
    QTest::qWait(50);
    const auto shown = moved.text().readingAnchor();
    EXPECT_FALSE(shown && shown->revision == left->revision) << "the stale entry's place came back";
}

// Each new set of messages tells the newest prompt's time and the newest reply's, each looked
// for from the end on its own; without a timed prompt nothing is told.
TEST(NativeConversationView, TellsTheNewestPromptAndReplyTimes) {
    using Told = std::optional<std::pair<std::int64_t, std::optional<std::int64_t>>>;
    struct Case {
        const char* name;
        std::vector<SessionMessage> messages;
        Told told;
    } cases[] = {
        {"prompt and reply",
         {{"p1", "user", "a", 100, {}}, {"a1", "assistant", "b", 130, {}}, {"p2", "user", "c", 140, {}}},
         std::pair<std::int64_t, std::optional<std::int64_t>>{140, 130}},
        {"no reply yet", {{"p1", "user", "a", 100, {}}}, std::pair<std::int64_t, std::optional<std::int64_t>>{100, {}}},
        {"untimed prompt", {{"p1", "user", "a", std::nullopt, {}}, {"a1", "assistant", "b", 130, {}}}, std::nullopt},
        {"replies only", {{"a1", "assistant", "b", 130, {}}}, std::nullopt},
    };
    for (const auto& c : cases) {
        Daemon daemon;
        daemon.messages = c.messages;
        NativeConversationView view(daemon.source());
        Told told;
        QObject::connect(&view, &NativeConversationView::turnObserved, [&](std::int64_t p, std::optional<std::int64_t> r) {
            told = std::pair{p, r};
        });
        readOnce(view);
        EXPECT_EQ(told, c.told) << c.name;
    }
}

// A daemon out of reach while messages are shown keeps them, the state and the cache entry,
// and reads again after a short pause. Any other failure, or one with nothing shown, makes the
// history unavailable: nothing shown, nothing kept, no read for a longer pause, and then the
// next good read shows the conversation again.
TEST(NativeConversationView, AFailedReadKeepsTheConversationOnlyWhileTheDaemonIsOutOfReach) {
    using Cache = ConversationPresentationCache;
    using State = NativeConversationView::ReadState;
    const SessionSnapshot session = liveShell();
    const auto frame = Cache::Frame::of(session);
    const int client = 0;
    const auto source = Cache::Source::of(&client, 1, session, "host");
    struct Case {
        const char* name;
        bool shown;
        void (*failure)();
        bool kept;
        std::chrono::milliseconds pause;
    } cases[] = {
        {"out of reach while shown", true, unreachable, true, NativeConversationView::unreachablePause},
        {"out of reach with nothing shown", false, unreachable, false, NativeConversationView::unavailablePause},
        {"socket gone while shown", true, [] { throw QuorRPCError::socketNotFound("/run/q.sock"); }, true,
         NativeConversationView::unreachablePause},
        {"refused while shown", true, refused, false, NativeConversationView::unavailablePause},
        {"undecodable while shown", true, [] { throw QuorRPCError::decodingFailed("bad page"); }, false,
         NativeConversationView::unavailablePause},
        {"any other error while shown", true, [] { throw std::runtime_error("broken"); }, false,
         NativeConversationView::unavailablePause},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Cache cache;
        Daemon daemon;
        if (c.shown) daemon.messages = {{"p1", "user", "fix it", 100, {}}, {"a1", "assistant", "Fixed.", 110, {}}};
        auto now = Cache::Clock::time_point(std::chrono::hours(1));
        NativeConversationView view(daemon.source());
        view.setClock([&now] { return now; });
        view.rememberIn(cache, source, [&frame] { return frame; });
        view.resize(600, 400);
        view.show();
        readOnce(view);
        ASSERT_EQ(view.records().empty(), !c.shown);
        const auto shown = view.text().toPlainText();

        daemon.fails = c.failure;
        readOnce(view);
        EXPECT_EQ(view.readState(), c.kept ? State::current : State::unavailable);
        EXPECT_EQ(view.records().size(), c.kept ? 2u : 0u);
        EXPECT_EQ(view.text().toPlainText(), c.kept ? shown : QString());
        EXPECT_EQ(cache.size(), c.kept ? 1u : 0u);
        EXPECT_EQ(view.status().isVisible(), !c.kept);

        // No read during the pause; the first after it shows the conversation again.
        daemon.fails = nullptr;
        daemon.messages = {{"p1", "user", "fix it", 100, {}}, {"a1", "assistant", "Fixed again.", 120, {}}};
        QSignalSpy read(&view, &NativeConversationView::refreshed);
        now += c.pause - std::chrono::milliseconds(1);
        view.refresh();
        EXPECT_EQ(read.count(), 0);
        now += std::chrono::milliseconds(1);
        readOnce(view);
        EXPECT_EQ(view.readState(), State::current);
        EXPECT_TRUE(view.text().toPlainText().contains("Fixed again."));
        EXPECT_EQ(cache.size(), 1u);
    }
}

// A conversion that fails is a failed read: the history is unavailable, and once the pause is
// over the next good read shows the conversation again.
TEST(NativeConversationView, AFailedConversionMakesTheHistoryUnavailableUntilAGoodRead) {
    Daemon daemon;
    daemon.messages = {{"p1", "user", "fix it", 100, {}}, {"a1", "assistant", "Fixed.", 110, {}}};
    auto now = NativeConversationView::Clock::time_point(std::chrono::hours(1));
    NativeConversationView view(daemon.source());
    view.setClock([&now] { return now; });
    bool failing = false;
    view.setConversion([&failing](const auto& messages, const auto& existing, const auto& cancel) {
        if (failing) throw std::runtime_error("cannot convert");
        return buildRecords(messages, existing, cancel);
    });
    view.resize(600, 400);
    view.show();
    readOnce(view);
    ASSERT_EQ(view.records().size(), 2u);

    failing = true;
    daemon.messages.back().text = "Fixed, and tested.";
    now += NativeConversationView::readGap;
    readOnce(view);
    EXPECT_EQ(view.readState(), NativeConversationView::ReadState::unavailable);
    EXPECT_TRUE(view.records().empty());
    EXPECT_EQ(view.status().text(), "Conversation history is unavailable.");

    failing = false;
    now += NativeConversationView::unavailablePause;
    readOnce(view);
    EXPECT_EQ(view.readState(), NativeConversationView::ReadState::current);
    EXPECT_TRUE(view.text().toPlainText().contains("tested"));
}

// Going off screen stops a long conversion within a message; what it made is nobody's.
TEST(NativeConversationView, HidingTheViewCancelsItsConversion) {
    struct Seen {
        std::atomic<bool> started{false}, cancelled{false}, done{false};
    };
    const auto seen = std::make_shared<Seen>();
    Daemon daemon;
    daemon.messages = {{"p1", "user", "fix it", 100, {}}};
    NativeConversationView view(daemon.source());
    view.setConversion([seen](const auto& messages, const auto& existing, const auto& cancel) {
        seen->started = true;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!cancel.isCancelled() && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        seen->cancelled = cancel.isCancelled();
        seen->done = true;
        return buildRecords(messages, existing, cancel);
    });
    QSignalSpy answered(&view, &NativeConversationView::refreshed);
    view.resize(600, 400);
    view.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return seen->started.load(); }, 3000));
    view.hide();
    ASSERT_TRUE(QTest::qWaitFor([&] { return seen->done.load(); }, 6000));
    EXPECT_TRUE(seen->cancelled);
    QTest::qWait(20);
    EXPECT_EQ(answered.count(), 0);
    EXPECT_TRUE(view.records().empty());
    EXPECT_EQ(view.readState(), NativeConversationView::ReadState::opening);
}

// The pause after a failed read holds for an earlier page too: asked for within it, the page is
// read once it is over.
TEST(NativeConversationView, AnEarlierPageWaitsOutTheFailurePause) {
    Daemon daemon;
    for (int i = 0; i < 100; ++i)
        daemon.messages.push_back({"m" + std::to_string(i), i % 2 ? "assistant" : "user",
                                   "message " + std::to_string(i), 100 + i, {}});
    auto now = NativeConversationView::Clock::time_point(std::chrono::hours(1));
    NativeConversationView view(daemon.source());
    view.setClock([&now] { return now; });
    view.resize(600, 400);
    view.show();
    readOnce(view);
    ASSERT_EQ(view.before(), "60");

    daemon.fails = unreachable;
    now += NativeConversationView::readGap;
    readOnce(view);
    ASSERT_EQ(view.records().size(), 40u);
    daemon.fails = nullptr;
    const auto asked = daemon.asked.size();
    view.requestEarlier();
    QTest::qWait(20);
    EXPECT_EQ(daemon.asked.size(), asked) << "read within the pause";
    EXPECT_TRUE(view.earlierRequested());

    now += NativeConversationView::unreachablePause;
    readOnce(view);
    ASSERT_GT(daemon.asked.size(), asked);
    EXPECT_EQ(daemon.asked[asked], "60");
    EXPECT_EQ(view.records().size(), 80u);
}

// Two reads are at least a short gap apart: a read asked for within it is made when it ends,
// and however many were asked for, that is one read.
TEST(NativeConversationView, ReadsAskedForWithinTheGapAfterAReadAreMadeOnceAtItsEnd) {
    Daemon daemon;
    daemon.messages = {{"p1", "user", "fix it", 100, {}}, {"a1", "assistant", "Fixed.", 110, {}}};
    auto now = NativeConversationView::Clock::time_point(std::chrono::hours(1));
    NativeConversationView view(daemon.source());
    view.setClock([&now] { return now; });
    view.resize(600, 400);
    view.show();
    readOnce(view);

    daemon.messages.back().text = "Fixed, and tested.";
    QSignalSpy read(&view, &NativeConversationView::refreshed);
    for (int i = 0; i < 3; ++i) view.refresh();
    EXPECT_EQ(read.count(), 0);
    ASSERT_TRUE(read.wait(2000));
    QTest::qWait(60);
    EXPECT_EQ(read.count(), 1);
    EXPECT_TRUE(view.text().toPlainText().contains("tested"));

    now += NativeConversationView::readGap;
    view.refresh();
    EXPECT_EQ(read.count(), 2);
}

// Off screen the daemon is not asked; back on screen it is read at once.
TEST(NativeConversationView, ReadsOnlyWhileOnScreen) {
    Daemon daemon;
    daemon.messages = {{"p1", "user", "fix it", 100, {}}};
    QWidget window;
    auto* view = new NativeConversationView(daemon.source(), &window);
    view->setWorking(true);
    view->wake();
    QTest::qWait(NativeConversationView::workingInterval * 2);
    EXPECT_TRUE(daemon.asked.empty()) << "never shown";

    window.resize(600, 400);
    window.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return daemon.asked.size() >= 2; }, 3000)) << "polled while shown";
    window.hide();
    QTest::qWait(50);
    const auto asked = daemon.asked.size();
    view->wake();
    view->setWorking(false);
    QTest::qWait(NativeConversationView::workingInterval * 3);
    EXPECT_EQ(daemon.asked.size(), asked) << "hidden with its window";

    QSignalSpy refreshed(view, &NativeConversationView::refreshed);
    window.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return daemon.asked.size() > asked; }, 1000));
    // The read's records are built on a worker: the view ends only once they are in.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !refreshed.isEmpty(); }, 5000));
}

// The view going off screen or away cancels the daemon call in flight; its failure reaches no one.
TEST(NativeConversationView, ACallInFlightIsCancelledWithTheView) {
    for (const bool destroy : {false, true}) {
        SCOPED_TRACE(destroy ? "destroyed" : "hidden");
        Daemon daemon;
        daemon.messages = {{"p1", "user", "fix it", 100, {}}};
        daemon.hold = true;
        auto* view = new NativeConversationView(daemon.source());
        QSignalSpy answered(view, &NativeConversationView::refreshed);
        view->resize(600, 400);
        view->show();
        ASSERT_TRUE(QTest::qWaitFor([&] { return daemon.asked.size() == 1; }, 3000));
        if (destroy)
            delete view;
        else
            view->hide();
        ASSERT_TRUE(QTest::qWaitFor([&] { return daemon.cancelled == 1; }, 3000));
        QTest::qWait(20);
        if (!destroy) {
            EXPECT_EQ(answered.count(), 0);
            EXPECT_EQ(view->readState(), NativeConversationView::ReadState::opening);
            // Back on screen, a fresh read answers.
            daemon.hold = false;
            view->show();
            ASSERT_TRUE(answered.wait(3000));
            EXPECT_EQ(view->records().size(), 1u);
            delete view;
        }
    }
}

}  // namespace
}  // namespace quorlex::conversation
