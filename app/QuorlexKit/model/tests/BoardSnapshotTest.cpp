// Tests of the board records: defaults, date texts, the message's body fallback and
// generated ids, all-or-nothing lists in the snapshot, and written key order.
#include <gtest/gtest.h>

#include <regex>

#include "RecordTestSupport.hpp"
#include "model/BoardSnapshot.hpp"
#include "protocol/uuid.hpp"

namespace quorlex {
namespace {

using testing::readRecord;

TEST(BoardSnapshot, EmptyObjectIsTheDefaultBoard) {
    auto board = readRecord<BoardSnapshot>("{}");
    ASSERT_TRUE(board);
    EXPECT_TRUE(*board == BoardSnapshot{});
    EXPECT_EQ(board->mode, "local");
    EXPECT_EQ(board->boardName, "default");
    EXPECT_EQ(board->actor, "local:user");
    // Every field may be missing, but the value itself must be an object; an array or null gives
    // no record at all.
    EXPECT_FALSE(readRecord<BoardSnapshot>("[]"));
    EXPECT_FALSE(readRecord<BoardSnapshot>("null"));
}

TEST(BoardSnapshot, ListsAreAllOrNothing) {
    auto board = readRecord<BoardSnapshot>(R"({
        "connected":true,"mode":"custom-ish","board_id":"b","board_url":"https://b","scope":"team",
        "tasks":[{"id":"t1"},{"text":"no id"}],
        "threads":[{"id":"h1"}],
        "subscribed_channels":[{"channel":"dev"},{"channel":"ops","auto_claim":true}]})");
    ASSERT_TRUE(board);
    // The valid t1 is dropped along with the entry that has no id, while threads and subscriptions
    // in the same object are read normally. A bad list costs only itself, not the board.
    EXPECT_TRUE(board->tasks.empty());
    EXPECT_EQ(board->threads.size(), 1u);
    EXPECT_EQ(board->subscribedChannels.size(), 2u);
    EXPECT_EQ(board->mode, "custom-ish");
    // The written order is fixed and differs from the input, where mode is followed by board_id.
    // The emptied tasks list still gets its key.
    EXPECT_EQ(testing::keysOf(board->toJson()),
              (std::vector<std::string>{"connected", "mode", "board_url", "board_id", "scope",
                                        "board_name", "actor", "subscribed_channels", "tasks",
                                        "threads"}));
    testing::expectRoundTrip(*board);
    // The entry 3 is no object, so the valid subscription to "a" is lost with it, yet the board is
    // still read.
    EXPECT_TRUE(readRecord<BoardSnapshot>(R"({"subscribed_channels":[{"channel":"a"},3]})")
                    ->subscribedChannels.empty());
}

TEST(BoardTaskView, DefaultsAndLenientFields) {
    auto task = readRecord<BoardTaskView>(R"({"id":"t"})");
    ASSERT_TRUE(task);
    EXPECT_EQ(task->channel, "dev");
    EXPECT_EQ(task->state, "ready");
    EXPECT_EQ(task->text, "");
    EXPECT_EQ(task->createdAt, "");
    EXPECT_FALSE(task->owner || task->claimEpoch);
    testing::expectRoundTrip(*task);

    auto odd = readRecord<BoardTaskView>(
        R"({"id":"t","claim_epoch":"3","created_at":0,"labels":{"a":"b","n":1},"needs":["x"]})");
    ASSERT_TRUE(odd);
    // The text "3" is not converted to a number; a value of the wrong type counts as absent.
    EXPECT_FALSE(odd->claimEpoch);
    // A numeric time is turned into date text, so 0 becomes the start of the Unix epoch.
    EXPECT_EQ(odd->createdAt, "1970-01-01T00:00:00Z");
    // One label with a number as its value empties the whole map, including the valid "a".
    EXPECT_TRUE(odd->labels.empty());
    EXPECT_EQ(odd->needs, std::vector<std::string>{"x"});
    // A task without an id is refused, whereas the other fields fall back to defaults.
    EXPECT_FALSE(readRecord<BoardTaskView>(R"({"text":"x"})"));

    auto full = readRecord<BoardTaskView>(
        R"({"id":"t","channel":"c","text":"x","state":"blocked","owner":"o","claimed_by":"w",
            "claim_epoch":2,"labels":{"k":"v"},"needs":["n"],"blocked_reason":"r","session_id":"s",
            "pr_url":"u","created_at":"yesterday"})");
    ASSERT_TRUE(full);
    // A date given as text is kept as it stands and is not checked for being a date.
    EXPECT_EQ(full->createdAt, "yesterday");
    testing::expectRoundTrip(*full);
}

TEST(BoardThreadAndSubscription, Defaults) {
    auto thread = readRecord<BoardThreadSummary>(R"({"id":"h"})");
    ASSERT_TRUE(thread);
    EXPECT_EQ(thread->channel, "dev");
    EXPECT_EQ(thread->author, "member");
    EXPECT_EQ(thread->replyCount, 0);
    EXPECT_FALSE(thread->mentionsMe || thread->latestReply);
    testing::expectRoundTrip(*thread);
    // An id of the wrong type is refused like a missing one; the number 1 is not turned into text.
    EXPECT_FALSE(readRecord<BoardThreadSummary>(R"({"id":1})"));

    auto subscription = readRecord<BoardChannelSubscription>(
        R"({"channel":"dev","auto_claim":"yes","unread_count":2.5})");
    ASSERT_TRUE(subscription);
    // "yes" is not read as true, and the unread count 2.5 falls back to 0 instead of being cut to
    // 2.
    EXPECT_FALSE(subscription->autoClaim);
    EXPECT_EQ(subscription->unreadCount, 0);
    EXPECT_EQ(subscription->id(), "dev");
    testing::expectRoundTrip(*subscription);
    // The channel doubles as the subscription's id, so a subscription without one is refused.
    EXPECT_FALSE(readRecord<BoardChannelSubscription>(R"({"project":"p"})"));
}

TEST(BoardMessageDetail, BodyFallbackAndGeneratedIds) {
    auto fromBody = readRecord<BoardMessageDetail>(R"({"body":"hello"})");
    ASSERT_TRUE(fromBody);
    EXPECT_EQ(fromBody->text, "hello");
    EXPECT_EQ(fromBody->author, "member");
    // The pattern is a random (version 4) UUID in upper case: the third group starts with 4 and
    // the fourth with 8, 9, A or B.
    EXPECT_TRUE(std::regex_match(fromBody->id, std::regex("[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-"
                                                          "[89AB][0-9A-F]{3}-[0-9A-F]{12}")))
        << fromBody->id;
    OrderedJson written = fromBody->toJson();
    EXPECT_EQ(written["text"], "hello");
    // The fallback is resolved while reading, so the body is written back under "text" only.
    EXPECT_FALSE(written.contains("body"));
    testing::expectRoundTrip(*fromBody);  // the generated id is written, so it comes back

    EXPECT_EQ(readRecord<BoardMessageDetail>(R"({"text":"a","body":"b"})")->text, "a");
    // A null text counts as absent and lets the body take over, while a present text wins over the
    // body. A text of the wrong type with no body ends up empty.
    EXPECT_EQ(readRecord<BoardMessageDetail>(R"({"text":null,"body":"b"})")->text, "b");
    EXPECT_EQ(readRecord<BoardMessageDetail>(R"({"text":5})")->text, "");
    // Two reads of an id-less message differ.
    EXPECT_FALSE(*readRecord<BoardMessageDetail>(R"({"body":"x"})") ==
                 *readRecord<BoardMessageDetail>(R"({"body":"x"})"));
    // Checks the generator directly, since equal ids would make separate messages without an id
    // look like one.
    EXPECT_NE(quor_protocol::random_uuid_text(), quor_protocol::random_uuid_text());
    EXPECT_FALSE(readRecord<BoardMessageDetail>(R"("x")"));
}

}  // namespace
}  // namespace quorlex
