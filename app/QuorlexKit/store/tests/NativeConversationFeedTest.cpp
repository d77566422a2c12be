// The conversation feed against a history that pages like the daemon's: what each snapshot
// reads, when it splices and when it starts over, earlier pages, split messages, and the runs
// that overlap or fail.
#include <QTimer>
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <map>

#include "client/BlockingWait.hpp"
#include "client/tests/DaemonStandIn.hpp"
#include "client/tests/TestSupport.hpp"
#include "model/QuorRPCError.hpp"
#include "store/conversation/NativeConversationFeed.hpp"

namespace quorlex::store {
namespace {

using Feed = NativeConversationFeed;

// A run's history, paged from its end `pageSize` at a time; cursors are positions. Each read can
// be held (it then answers when released), refused or made to time out.
struct History {
    std::vector<SessionMessage> messages;
    std::size_t pageSize = 3;
    std::vector<std::optional<std::string>> asked;
    std::function<void()> fails;
    std::string id = "s1";
    std::int64_t startedAt = 7;

    SessionMessagePage page(const std::optional<std::string>& before) const {
        const std::size_t end = before ? std::stoul(*before) : messages.size();
        const std::size_t start = end > pageSize ? end - pageSize : 0;
        SessionMessagePage p;
        p.id = id;
        p.startedAt = startedAt;
        p.messages.assign(messages.begin() + static_cast<std::ptrdiff_t>(start),
                          messages.begin() + static_cast<std::ptrdiff_t>(end));
        if (start > 0) p.before = std::to_string(start);
        return p;
    }
    std::shared_ptr<Feed> feed() {
        return std::make_shared<Feed>("s1", 7, [this](std::optional<std::string> before, client::CancellationToken) -> QCoro::Task<SessionMessagePage> {
            asked.push_back(before);
            if (fails) fails();
            co_return page(before);
        });
    }
};

SessionMessage say(std::string id, std::string role, std::string text) {
    return {std::move(id), std::move(role), std::move(text), std::nullopt, {}};
}

std::vector<SessionMessage> numbered(int count, const std::string& prefix = "m") {
    std::vector<SessionMessage> out;
    for (int i = 0; i < count; ++i)
        out.push_back(say(prefix + std::to_string(i), i % 2 ? "assistant" : "user", "text " + std::to_string(i)));
    return out;
}

std::vector<std::string> ids(const Feed::Snapshot& snapshot) {
    std::vector<std::string> out;
    for (const auto& m : snapshot.messages) out.push_back(m.id);
    return out;
}

Feed::Snapshot snapshot(const std::shared_ptr<Feed>& feed, bool refresh = true) {
    client::testing::application();
    return client::waitForTask(Feed::snapshot(feed, refresh));
}

TEST(NativeConversationFeed, SnapshotsSpliceWhatGrewAndReadOnePageWhenNothingChanged) {
    History history;
    history.messages = numbered(10);
    auto feed = history.feed();
    // A first live load fills its first screen: lists of three short messages until eight.
    auto first = snapshot(feed);
    EXPECT_EQ(ids(first).front(), "m1");
    EXPECT_EQ(ids(first).size(), 9u);
    EXPECT_EQ(history.asked.size(), 3u);
    history.asked.clear();
    // Unchanged: one read, the same snapshot, the same source.
    const auto revision = feed->sourceRevision();
    EXPECT_EQ(snapshot(feed), first);
    EXPECT_EQ(history.asked.size(), 1u);
    EXPECT_EQ(feed->sourceRevision(), revision);
    // Two new messages overlap what is held: only they are added.
    history.messages.push_back(say("m10", "user", "next"));
    history.messages.push_back(say("m11", "assistant", "answer"));
    history.asked.clear();
    const auto grown = snapshot(feed);
    ASSERT_EQ(ids(grown).size(), 11u);
    EXPECT_EQ(ids(grown).back(), "m11");
    EXPECT_EQ(history.asked.size(), 1u);
    EXPECT_EQ(feed->sourceRevision(), revision);
    // A message rewritten inside the overlap starts the held list over.
    history.messages[10].text = "rewritten";
    const auto rewritten = snapshot(feed);
    EXPECT_GT(feed->sourceRevision(), revision);
    EXPECT_EQ(rewritten.messages.back().id, "m11");
    EXPECT_EQ(rewritten.messages[rewritten.messages.size() - 2].text, "rewritten");
}

// The program began a new conversation (a new transcript): nothing of the old one stays.
TEST(NativeConversationFeed, ANewConversationReplacesTheOldOne) {
    History history;
    history.messages = numbered(8);
    auto feed = history.feed();
    snapshot(feed);
    history.messages = {say("n0", "user", "/clear"), say("n1", "user", "after the clear")};
    const auto fresh = snapshot(feed);
    EXPECT_EQ(ids(fresh), (std::vector<std::string>{"n0", "n1"}));
    EXPECT_FALSE(fresh.before);
}

TEST(NativeConversationFeed, TheFirstFillStopsAtEightMessagesOrTheByteBound) {
    struct Case {
        bool refresh;
        std::size_t textBytes;
        std::size_t reads;
    } cases[] = {
        {true, 10, 3},     // 3 + 3 + 3 = 9 messages: the third list passes eight
        {false, 10, 1},    // the agent-updates panel reads the newest page only
        {true, 1000, 1},   // three messages of a thousand bytes pass 2,400 at once
    };
    for (const auto& c : cases) {
        History history;
        history.messages = numbered(20);
        for (auto& m : history.messages) m.text = std::string(c.textBytes, 'x');
        auto feed = history.feed();
        snapshot(feed, c.refresh);
        EXPECT_EQ(history.asked.size(), c.reads) << c.refresh << " " << c.textBytes;
    }
}

TEST(NativeConversationFeed, EarlierPagesGoInFrontUntilTheStart) {
    History history;
    history.messages = numbered(7);
    auto feed = history.feed();
    snapshot(feed, false);
    EXPECT_EQ(ids(feed->current()), (std::vector<std::string>{"m4", "m5", "m6"}));
    auto earlier = client::waitForTask(Feed::loadEarlier(feed));
    EXPECT_EQ(ids(earlier), (std::vector<std::string>{"m1", "m2", "m3", "m4", "m5", "m6"}));
    earlier = client::waitForTask(Feed::loadEarlier(feed));
    EXPECT_EQ(earlier.messages.front().id, "m0");
    EXPECT_FALSE(earlier.before);
    history.asked.clear();
    EXPECT_EQ(client::waitForTask(Feed::loadEarlier(feed)), earlier);
    EXPECT_TRUE(history.asked.empty()) << "the oldest page is held: nothing is read";
}

// The held list ends at the fifth message of a reply and the newest page starts at the ninth:
// older pages are read until they reach back to what is held, and only what is new is added.
TEST(NativeConversationFeed, AGapBeforeTheNewestPageIsReadUntilItCloses) {
    const auto sequence = [](int n) {
        return say("m_0123456789abcdef01234567_" + std::to_string(n) + "_0", n % 2 ? "assistant" : "user",
                   "text " + std::to_string(n));
    };
    History history;
    for (int n = 1; n <= 5; ++n) history.messages.push_back(sequence(n));
    auto feed = history.feed();
    snapshot(feed, false);
    ASSERT_EQ(feed->current().messages.back().id, sequence(5).id);
    const auto revision = feed->sourceRevision();
    for (int n = 6; n <= 11; ++n) history.messages.push_back(sequence(n));
    history.asked.clear();
    const auto closed = snapshot(feed, false);
    // [9, 10, 11], then [6, 7, 8], then [3, 4, 5], which reaches the held end.
    EXPECT_EQ(history.asked, (std::vector<std::optional<std::string>>{std::nullopt, "8", "5"}));
    std::vector<std::string> expected;
    for (int n = 3; n <= 11; ++n) expected.push_back(sequence(n).id);
    EXPECT_EQ(ids(closed), expected);
    EXPECT_EQ(feed->sourceRevision(), revision) << "spliced, not replaced";
}

TEST(NativeConversationFeed, AMessageSplitAcrossPagesIsReadWhole) {
    const std::string base = "m_0123456789abcdef01234567_1a";
    History history;
    history.pageSize = 2;
    history.messages = {say("a", "user", "question"), say(base + "_0", "assistant", "one "),
                        say(base + "_1", "assistant", "two "), say(base + "_2", "assistant", "three")};
    // The newest page starts at part 1: the page before brings part 0.
    auto feed = history.feed();
    const auto whole = snapshot(feed, false);
    ASSERT_EQ(whole.messages.size(), 2u);
    EXPECT_EQ(whole.messages[1].text, "one two three");
}

// A page read for a snapshot that a later one overtook is dropped, failure and all; an
// unreachable daemon leaves the conversation, any other failure empties it.
TEST(NativeConversationFeed, FailuresKeepOrDropWhatIsHeld) {
    History history;
    history.messages = numbered(4);
    auto feed = history.feed();
    snapshot(feed);
    ASSERT_TRUE(feed->loaded());
    history.fails = [] { throw QuorRPCError::timeout("session.history"); };
    EXPECT_THROW(snapshot(feed), QuorRPCError);
    EXPECT_EQ(ids(feed->current()).size(), 4u);
    EXPECT_TRUE(feed->loaded());
    history.fails = [] { throw QuorRPCError::daemonError("history_unavailable", "gone"); };
    EXPECT_THROW(snapshot(feed), QuorRPCError);
    EXPECT_TRUE(feed->current().messages.empty());
    EXPECT_FALSE(feed->loaded());
    history.fails = nullptr;
    EXPECT_EQ(ids(snapshot(feed)).size(), 4u) << "the next read starts again from the newest page";

    // A page of another run is refused as the daemon's would be.
    history.id = "other";
    EXPECT_THROW(snapshot(feed), SessionMessagePages::Rejected);
    EXPECT_FALSE(feed->loaded());
}

TEST(NativeConversationFeed, WithoutASocketEveryReadRefuses) {
    auto feed = Feed::overDaemon(nullptr, std::nullopt, "s1", 7);
    try {
        snapshot(feed);
        FAIL() << "read without a socket";
    } catch (const QuorRPCError& error) {
        EXPECT_EQ(error.code(), "history_unavailable");
        EXPECT_EQ(error.message(), "This connection has no local conversation source.");
    }
}

// Cancelling the calling task ends the daemon's history call in flight, which the daemon sees as
// its caller hanging up; without it the call would wait for the daemon to its timeout.
TEST(NativeConversationFeed, CancellingTheCallerEndsTheDaemonCall) {
    client::testing::application();
    client::testing::TempDir dir;
    const std::string socket = dir / "d.sock";
    client::testing::DaemonStandIn daemon(socket);
    daemon.answer("session.history", {{"id", "s1"}, {"started_at", 7}, {"messages", nlohmann::json::array()}});
    daemon.delay("session.history", std::chrono::minutes(1));
    auto feed = Feed::overDaemon(std::make_shared<client::QuorRadozuClient>(client::UnixSocketTarget{socket}),
                                 socket, "s1", 7);
    client::CancellationSource cancel;
    QTimer asked;
    QObject::connect(&asked, &QTimer::timeout, [&] {
        if (!daemon.requests().empty()) cancel.cancel();
    });
    asked.start(5);
    EXPECT_THROW(client::waitForTask(Feed::snapshot(feed, true, cancel.token())), client::Cancelled);
    ASSERT_EQ(daemon.requests().size(), 1u);
    EXPECT_EQ(daemon.lastMethod(), "session.history");
}

}  // namespace
}  // namespace quorlex::store
