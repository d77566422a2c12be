// Tests of the demo engine's prompt queue and notification operations: removal of every
// match, clamped moves, flushing one prompt at a time unless the guard holds it, and the
// read counts of acknowledging and clearing notifications.
#include <gtest/gtest.h>

#include "DemoTestSupport.hpp"
#include "demo/DemoEngineSupport.hpp"

namespace quorlex::demo {
namespace {

using testing::DemoEngineTest;

std::vector<std::string> ids(const std::vector<QueuedPrompt>& queue) {
    std::vector<std::string> out;
    for (const QueuedPrompt& p : queue) out.push_back(p.id);
    return out;
}

class DemoQueueTest : public DemoEngineTest {
  protected:
    // term_01 holds q_01, q_02 and q_03, in that order.
    void SetUp() override {
        // The base fixture has already built an engine from the two-prompt sample by now. Changing
        // `initial` through restartWith, not just the running engine, means a later makeEngine()
        // in a test also starts with three prompts.
        restartWith([](StateSnapshot& s) {
            s.sessions[0].queuedPrompts.push_back({"q_03", "Third", testing::sampleNow});
        });
    }
};

TEST_F(DemoQueueTest, RemoveTakesOutEveryPromptWithTheId) {
    // This change lands on top of the one from SetUp, so the queue becomes q_01, q_02, q_01. One
    // removal must take out both the first and the last entry.
    restartWith([](StateSnapshot& s) { s.sessions[0].queuedPrompts[2].id = "q_01"; });
    EXPECT_EQ(ids(engine->removeQueuedPrompt({"term_01", "q_01"}).queuedPrompts),
              (std::vector<std::string>{"q_02"}));
    EXPECT_EQ(ids(engine->removeQueuedPrompt({"term_01", "q_77"}).queuedPrompts),
              (std::vector<std::string>{"q_02"}));
    // An unknown session answers with an empty list, which says nothing about other queues; the
    // next check shows that term_01 still holds its q_02.
    EXPECT_TRUE(engine->removeQueuedPrompt({"term_77", "q_02"}).queuedPrompts.empty());
    EXPECT_EQ(ids(session("term_01").queuedPrompts), (std::vector<std::string>{"q_02"}));
}

TEST_F(DemoQueueTest, MoveClampsTheTargetPosition) {
    struct Row {
        std::string promptId;
        std::int64_t index;
        std::vector<std::string> order;
    };
    // The index is the position in the finished order. Moving q_01 to 1 first leaves q_02, q_03
    // and then inserts between them. An index of -5 acts as 0, while 99 and 2 both mean the end,
    // as two prompts remain once the moved one is out. The unknown q_09 changes nothing.
    const std::vector<Row> rows{
        {"q_01", 1, {"q_02", "q_01", "q_03"}},  {"q_03", 0, {"q_03", "q_01", "q_02"}},
        {"q_02", -5, {"q_02", "q_01", "q_03"}}, {"q_01", 99, {"q_02", "q_03", "q_01"}},
        {"q_01", 2, {"q_02", "q_03", "q_01"}},  {"q_09", 0, {"q_01", "q_02", "q_03"}},
    };
    for (const Row& row : rows) {
        // A move changes the queue, so each row needs a new engine that starts at q_01, q_02, q_03
        // again.
        engine = makeEngine();
        const QueueListResult r = engine->moveQueuedPrompt({"term_01", row.promptId, row.index});
        EXPECT_EQ(ids(r.queuedPrompts), row.order) << row.promptId << " to " << row.index;
        EXPECT_EQ(ids(session("term_01").queuedPrompts), row.order);
    }
    EXPECT_TRUE(engine->moveQueuedPrompt({"none", "q_01", 0}).queuedPrompts.empty());
}

TEST_F(DemoQueueTest, ClearCountsWhatTheQueueHeld) {
    EXPECT_EQ(engine->clearQueue("term_01").cleared, 3);
    EXPECT_EQ(engine->clearQueue("term_01").cleared, 0);
    EXPECT_EQ(engine->clearQueue("term_99").cleared, 0);
    EXPECT_TRUE(session("term_01").queuedPrompts.empty());
}

TEST_F(DemoQueueTest, FlushSendsTheHeadOnePromptPerCall) {
    // Flushed prompts leave the queue, so their texts must be copied beforehand to compare them
    // with the new turns.
    const SessionSnapshot before = session("term_01");
    for (int i = 0; i < 2; ++i) {
        const QueueFlushResult r = engine->flushQueue("term_01");
        EXPECT_TRUE(r.delivered);
        EXPECT_FALSE(r.heldReason);
    }
    const SessionSnapshot s = session("term_01");
    EXPECT_EQ(ids(s.queuedPrompts), (std::vector<std::string>{"q_03"}));
    ASSERT_EQ(s.turns.size(), before.turns.size() + 2);
    // Turn numbers count from one, so index 3 carries number 4 and the id t_fl_4. The time is the
    // engine's clock at the flush, not the time the prompt was queued.
    EXPECT_TRUE(s.turns[3] == detail::turn("t_fl_4", 4, clock, "user", before.queuedPrompts[0].text));
    EXPECT_TRUE(s.turns[4] == detail::turn("t_fl_5", 5, clock, "user", before.queuedPrompts[1].text));
    EXPECT_EQ(s.state, AgentState::thinking);
    EXPECT_EQ(s.screenState, ScreenState::empty_input_box);
    EXPECT_EQ(s.screenLines.back(), "\u276F " + before.queuedPrompts[1].text);
    // Each flush adds one screen line, so two calls add two, and the last line shows the second
    // prompt.
    EXPECT_EQ(s.screenLines.size(), before.screenLines.size() + 2);
    // A busy session is flushed all the same.
    EXPECT_TRUE(engine->flushQueue("term_01").delivered);
}

TEST_F(DemoQueueTest, FlushReportsWhyNothingWasSent) {
    struct Row {
        std::string name;
        std::function<void(StateSnapshot&)> change;
        std::string id;
        std::string reason;
    };
    // The third row fixes the order of the checks: term_03 has nothing queued, yet the answer
    // names the guard and not the empty queue. The fourth row shows that a waiting prompt does not
    // get past the guard either.
    const std::vector<Row> rows{
        {"unknown session", [](StateSnapshot&) {}, "term_00", "Session not found"},
        {"empty queue", [](StateSnapshot&) {}, "term_05", "Queue is empty"},
        {"guarded, empty queue", [](StateSnapshot&) {}, "term_03",
         "Held behind usage-limit screen guard"},
        {"guarded with a queue",
         [](StateSnapshot& s) { s.sessions[2].queuedPrompts = {{"q_x", "later", 1}}; }, "term_03",
         "Held behind usage-limit screen guard"},
    };
    // restartWith edits `initial` in place. Without restoring this copy for each row, the change
    // of one row would carry over into the next.
    const StateSnapshot sample = initial;
    for (const Row& row : rows) {
        initial = sample;
        restartWith(row.change);
        const StateSnapshot before = state();
        const QueueFlushResult r = engine->flushQueue(row.id);
        EXPECT_FALSE(r.delivered) << row.name;
        EXPECT_EQ(r.heldReason, row.reason) << row.name;
        EXPECT_TRUE(state() == before) << row.name;
    }
}

TEST_F(DemoEngineTest, AcknowledgeCountsOnlyNotificationsThatWereUnread) {
    struct Row {
        std::string name;
        NotificationAckParams params;
        std::int64_t acked;
    };
    // One of the five notifications starts out read, so selecting all counts 4. The last row gives
    // an id and a session that match different notifications: the selectors add up to 2 and do not
    // narrow each other.
    const std::vector<Row> rows{
        {"nothing selected", {}, 0},
        {"by id", {"ask:term_04", std::nullopt, std::nullopt}, 1},
        {"already read", {"info:term_01", std::nullopt, std::nullopt}, 0},
        {"unknown id", {"perm:term_09", std::nullopt, std::nullopt}, 0},
        {"by session", {std::nullopt, "term_03", std::nullopt}, 1},
        {"all false", {std::nullopt, std::nullopt, false}, 0},
        {"all", {std::nullopt, std::nullopt, true}, 4},
        {"either selector", {"ask:term_04", "term_02", std::nullopt}, 2},
    };
    for (const Row& row : rows) {
        engine = makeEngine();
        EXPECT_EQ(engine->ackNotification(row.params).acked, row.acked) << row.name;
        // The repeated call must count 0, since the first one marked its matches as read.
        // Acknowledging also keeps the entries, so the list stays at five.
        EXPECT_EQ(engine->ackNotification(row.params).acked, 0) << row.name << " repeated";
        EXPECT_EQ(state().notifications.size(), 5u);
    }
    // A session selector never matches a notification without a session.
    engine = makeEngine();
    engine->ackNotification({std::nullopt, "", std::nullopt});
    EXPECT_FALSE(notification("mention:2").read);
}

TEST_F(DemoEngineTest, ClearRemovesTheReadOnesOrAll) {
    engine->ackNotification({"perm:term_02", std::nullopt, std::nullopt});
    // The two removed are perm:term_02, acknowledged just above, and info:term_01, which the
    // sample holds as read. The three unread ones keep their order, and a second call finds
    // nothing more to remove.
    EXPECT_EQ(engine->clearNotifications(false).cleared, 2);
    std::vector<std::string> left;
    for (const DaemonNotification& n : state().notifications) left.push_back(n.id);
    EXPECT_EQ(left, (std::vector<std::string>{"limit:term_03", "ask:term_04", "mention:2"}));
    EXPECT_EQ(engine->clearNotifications(false).cleared, 0);
    EXPECT_EQ(engine->clearNotifications(true).cleared, 3);
    EXPECT_TRUE(state().notifications.empty());
}

}  // namespace
}  // namespace quorlex::demo
