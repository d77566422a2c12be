// Tests of the sample workspace: every record in it reads back unchanged through the model
// (one bad session would refuse the whole snapshot in the app), it is a pure function of the
// time with only the board timestamps fixed, and it holds the situations the demo shows.
#include <gtest/gtest.h>

#include "DemoTestSupport.hpp"
#include "demo/DemoBoardArchive.hpp"
#include "demo/DemoEngineSupport.hpp"
#include "demo/DemoFixtures.hpp"
#include "demo/DemoSampleSessions.hpp"

namespace quorlex::demo {
namespace {

using testing::readBack;
using testing::sampleNow;

TEST(DemoFixtures, SampleReadsBackUnchangedThroughTheModel) {
    const StateSnapshot sample = DemoFixtures::makeInitialSnapshot(sampleNow);
    EXPECT_TRUE(readBack(sample) == sample) << sample.toJson().dump(2);
    ASSERT_EQ(sample.sessions.size(), 5u);
    ASSERT_EQ(sample.notifications.size(), 5u);
    ASSERT_EQ(sample.profiles.size(), 10u);
    ASSERT_EQ(sample.devices.size(), 3u);
    for (const auto& [thread, replies] : DemoFixtures::initialThreadReplies()) {
        for (const BoardMessageDetail& reply : replies) {
            EXPECT_TRUE(BoardMessageDetail::fromJson(Json::parse(reply.toJson().dump())) == reply)
                << thread;
        }
    }
}

// Walks two written snapshots side by side: every leaf is equal, or an integer exactly `shift`
// larger. Returns the number of shifted leaves.
int shiftedLeaves(const OrderedJson& a, const OrderedJson& b, std::int64_t shift,
                  const std::string& path = "") {
    if (a.is_structured()) {
        EXPECT_EQ(a.size(), b.size()) << path;
        int count = 0;
        if (a.is_object()) {
            for (auto it = a.begin(); it != a.end(); ++it)
                count += shiftedLeaves(*it, b.at(it.key()), shift, path + "." + it.key());
        } else {
            for (std::size_t i = 0; i < a.size(); ++i)
                count += shiftedLeaves(a[i], b[i], shift, path + "[" + std::to_string(i) + "]");
        }
        return count;
    }
    if (a == b) return 0;
    EXPECT_TRUE(a.is_number_integer() && b.get<std::int64_t>() - a.get<std::int64_t>() == shift)
        << path << ": " << a << " -> " << b;
    return 1;
}

// The sample board without the archive behind it, whose times follow `now`.
StateSnapshot withoutArchive(StateSnapshot s) {
    s.board.tasks.resize(s.board.tasks.size() - detail::archiveTasks(0).size());
    s.board.threads.resize(s.board.threads.size() - detail::archiveThreads(0).size());
    return s;
}

TEST(DemoFixtures, PureFunctionOfNowWithFixedBoardTimes) {
    const StateSnapshot first = DemoFixtures::makeInitialSnapshot(sampleNow);
    EXPECT_TRUE(DemoFixtures::makeInitialSnapshot(sampleNow) == first);
    const StateSnapshot later = DemoFixtures::makeInitialSnapshot(sampleNow + 3600);
    // 5 start times, 10 turns, 2 queued prompts, 1 rate-limit reset, 5 notifications, 8 profile
    // window resets, 2 reset observations and 3 routing decisions; and the 24 times of the
    // profiles in the router's other states (windows, readings, holds, a monitor, an output
    // sample).
    EXPECT_EQ(shiftedLeaves(withoutArchive(first).toJson(), withoutArchive(later).toJson(), 3600), 60);
    EXPECT_TRUE(withoutArchive(later).board == withoutArchive(first).board);
    // The archive keeps its distance from now, so the demo always shows last week's work.
    EXPECT_NE(later.board.tasks.back().createdAt, first.board.tasks.back().createdAt);
    EXPECT_EQ(first.sessions[2].rateLimit->resetAt, sampleNow + 1980);
    EXPECT_EQ(first.sessions[2].startedAt, sampleNow - 5100);
    EXPECT_EQ(first.profiles[0].window7d.resetAt, sampleNow + 312000);
}

TEST(DemoFixtures, SituationsTheDemoShows) {
    const StateSnapshot s = DemoFixtures::makeInitialSnapshot(sampleNow);
    const std::vector<std::string> ids{"term_01", "term_02", "term_03", "term_04", "term_05"};
    for (std::size_t i = 0; i < ids.size(); ++i) {
        const SessionSnapshot& session = s.sessions[i];
        EXPECT_EQ(session.id, ids[i]);
        EXPECT_EQ(session.provider, rawValue(session.kind)) << session.id;
        // Only term_03 is guarded, and by both its state and its screen.
        EXPECT_EQ(session.isInputGuardedByLimit(), session.id == "term_03");
    }
    EXPECT_EQ(s.sessions[2].state, AgentState::rate_limited);
    EXPECT_EQ(s.sessions[2].screenState, ScreenState::limit_dialog);
    EXPECT_EQ(s.sessions[0].pairedSessionId, "term_05");
    EXPECT_EQ(s.sessions[4].pairedSessionId, "term_01");
    EXPECT_EQ(s.sessions[0].queuedPrompts.size(), 2u);

    // The drawn dialogs are 66 characters wide on every line.
    for (const SessionSnapshot* boxed : {&s.sessions[1], &s.sessions[2]}) {
        ASSERT_EQ(boxed->screenLines.size(), 5u);
        for (const std::string& line : boxed->screenLines)
            EXPECT_EQ(detail::characterCount(line), 66u) << line;
    }
    EXPECT_EQ(s.sessions[1].ptyTail, "Approve execution? [y] Approve   [n] Deny");

    // Both remote devices stream, so every session shows.
    DemoDaemonEngine engine(s, [] { return sampleNow; });
    EXPECT_EQ(engine.snapshot().sessions.size(), 5u);

    // The two "default" profiles differ by provider; only the codex ones carry an observation.
    EXPECT_EQ(s.profiles[0].id, s.profiles[2].id);
    EXPECT_NE(s.profiles[0].provider, s.profiles[2].provider);
    EXPECT_EQ(s.profiles[0].email, s.profiles[2].email);
    EXPECT_FALSE(s.profiles[0].resetObservation);
    EXPECT_EQ(s.profiles[2].resetObservation->availableCount, 1u);
    EXPECT_EQ(s.profiles[3].resetObservation->availableCount, 0u);

    // Every task state once; "101" is the one ready task and "103" waits for it.
    std::vector<std::string> states;
    for (const BoardTaskView& t : withoutArchive(s).board.tasks) states.push_back(t.state);
    EXPECT_EQ(states, (std::vector<std::string>{"ready", "claimed", "blocked", "completed"}));
    EXPECT_EQ(s.board.tasks[2].needs, (std::vector<std::string>{"101"}));
    EXPECT_EQ(s.board.tasks[3].prUrl, s.sessions[0].pr->url);
}

TEST(DemoFixtures, FramedBoxKeepsItsWidthAndOutgrowsItOnlyForTooLongText) {
    const std::string fits(60, 'a'), tooLong(100, 'b');
    const auto box = detail::framedBox("Title", {fits, tooLong});
    ASSERT_EQ(box.size(), 4u);
    EXPECT_EQ(detail::characterCount(box[0]), detail::framedBoxWidth);
    EXPECT_EQ(detail::characterCount(box[1]), detail::framedBoxWidth);
    // No padding at all for the long line: its border follows right after the text.
    EXPECT_EQ(box[2], "\u2502 " + tooLong + "\u2502");
    // A title wider than the box gets no border run.
    const auto titled = detail::framedBox(std::string(80, 't'), {});
    EXPECT_EQ(titled[0], "\u256D\u2500 " + std::string(80, 't') + " \u256E");
}

TEST(DemoFixtures, ThreadRepliesMatchTheirThreads) {
    const StateSnapshot s = DemoFixtures::makeInitialSnapshot(sampleNow);
    const ThreadReplies replies = DemoFixtures::initialThreadReplies();
    for (const BoardThreadSummary& thread : s.board.threads) {
        const auto found = replies.find(thread.id);
        if (thread.replyCount == 0) {
            EXPECT_EQ(found, replies.end()) << thread.id;
            continue;
        }
        ASSERT_NE(found, replies.end()) << thread.id;
        EXPECT_EQ(static_cast<std::int64_t>(found->second.size()), thread.replyCount) << thread.id;
        EXPECT_EQ(found->second.back().text, thread.latestReply) << thread.id;
    }
    // The author of thread "2" starts its replies, and is not the user.
    EXPECT_EQ(replies.at("2").front().author, s.board.threads[0].author);
    EXPECT_NE(s.board.threads[0].author, "developer");
    // "mention:2" belongs to thread "2".
    EXPECT_EQ(s.notifications[3].id, "mention:" + s.board.threads[0].id);
}

}  // namespace
}  // namespace quorlex::demo
