// Queue and notification method records: required and optional fields, false as a value, and
// round trips.
#include <gtest/gtest.h>

#include "RpcTestSupport.hpp"
#include "model/QueueMethods.hpp"

namespace quorlex {
namespace {

using testing::parse;
using testing::reader;
using testing::reread;

// These tests pin how the queue and notification records read JSON, what they leave out when
// writing, and that a record survives being written and read again. The first test feeds sample
// texts to each reader and then looks at the values produced, the second compares exact output,
// and the third joins both directions. The point they share is that an optional field has a state
// of its own, so unset, false and zero must never be merged.
TEST(RpcQueueMethods, Reading) {
    // The reader checks types, not ranges: an index of -1 is accepted, while "1" and 1.0 are
    // refused. Optional fields may be null, but a wrong type in them still fails the whole record.
    // Lists are equally strict, so one entry without an id refuses the entire result instead of
    // being skipped.
    testing::expectReadCases({
        {"flush", reader<QueueFlushResult>(), R"({"delivered":false})", true},
        {"flush", reader<QueueFlushResult>(), R"({"delivered":false,"held_reason":null})", true},
        {"flush", reader<QueueFlushResult>(), R"({"held_reason":"Queue is empty"})", false},
        {"flush", reader<QueueFlushResult>(), R"({"delivered":false,"held_reason":1})", false},
        {"move", reader<QueueMoveParams>(), R"({"id":"s","prompt_id":"q","index":"1"})", false},
        {"move", reader<QueueMoveParams>(), R"({"id":"s","prompt_id":"q","index":1.0})", false},
        {"move", reader<QueueMoveParams>(), R"({"id":"s","prompt_id":"q","index":-1})", true},
        {"remove", reader<QueueRemoveParams>(), R"({"id":"s"})", false},
        {"list", reader<QueueListResult>(), R"({"queued_prompts":[]})", true},
        {"list", reader<QueueListResult>(), R"({})", false},
        {"list", reader<QueueListResult>(), R"({"queued_prompts":[{"id":"a"},{"text":"no id"}]})",
         false},
        {"clear", reader<QueueClearResult>(), R"({"cleared":2})", true},
        {"clear", reader<QueueClearResult>(), R"({"cleared":null})", false},
        {"post", reader<NotificationPostParams>(), R"({"body":"b"})", false},
        {"post", reader<NotificationPostParams>(), R"({"title":"t","level":"WARNING"})", true},
        {"post", reader<NotificationPostParams>(), R"({"title":"t","session_id":3})", false},
        {"ack", reader<NotificationAckParams>(), R"({"all":"true"})", false},
        {"ack", reader<NotificationAckResult>(), R"({"acked":1})", true},
        {"list params", reader<NotificationListParams>(), R"({"unread_only":0})", false},
        {"list result", reader<NotificationListResult>(), R"({"notifications":[{"id":"n"}]})",
         true},
        {"list result", reader<NotificationListResult>(), R"({"notifications":[{"id":"n"},{}]})",
         false},
        {"clear params", reader<NotificationClearParams>(), R"({"all":null})", true},
        {"clear result", reader<NotificationClearResult>(), R"({"cleared":"2"})", false},
    });

    const auto flushed = QueueFlushResult::fromJson(parse(R"({"delivered":false})"));
    EXPECT_FALSE(flushed.heldReason.has_value());
    // An absent level stays unset and is not filled with a default, so a receiver can tell that
    // none was given.
    const auto post = NotificationPostParams::fromJson(parse(R"({"title":"t"})"));
    EXPECT_EQ(post, (NotificationPostParams{std::nullopt, std::nullopt, std::nullopt, "t",
                                            std::nullopt}));
    // Level names match in any case. An unknown name such as "critical" is read as info and does
    // not fail, which differs from the unset level above.
    EXPECT_EQ(NotificationPostParams::fromJson(parse(R"({"title":"t","level":"URGENT"})")).level,
              NotificationLevel::urgent);
    EXPECT_EQ(NotificationPostParams::fromJson(parse(R"({"title":"t","level":"critical"})")).level,
              NotificationLevel::info);
    const auto listed = QueueListResult::fromJson(
        parse(R"({"queued_prompts":[{"id":"a","text":"x","queued_at":"60"},{"id":"b"}]})"));
    // Both sizes here are checked with ASSERT, because the indexing that follows would be out of
    // range on a shorter list.
    ASSERT_EQ(listed.queuedPrompts.size(), 2u);
    // A queue time sent as the text "60" is converted to a number, unlike the move index, where
    // text is refused.
    EXPECT_EQ(listed.queuedPrompts[0].queuedAt, 60);
    // The queue's own reply cuts an over-long id as a snapshot does, at a character's start.
    const auto longId = QueueListResult::fromJson(
        parse(R"({"queued_prompts":[{"id":")" + std::string(255, 'q') + "\u00e9" + std::string(4'000, 'q') + R"("}]})"));
    ASSERT_EQ(longId.queuedPrompts.size(), 1u);
    // The accented letter takes bytes 256 and 257 in UTF-8, so a cut after 256 bytes would leave
    // half of it. The id therefore ends at 255 bytes, with the letter dropped whole.
    EXPECT_EQ(longId.queuedPrompts[0].id, std::string(255, 'q'));
}

TEST(RpcQueueMethods, WritingKeepsFalseAndDropsAbsent) {
    struct Case {
        // Rows hold output already turned into JSON, which lets records of unrelated types share
        // one table.
        OrderedJson written;
        const char* expected;
    };
    // The acknowledge rows show the three states of one flag: true and false are both written, and
    // unset leaves the key out. Testing the flag's value instead of its presence would turn
    // `{"all":false}` into `{}`.
    const Case cases[] = {
        {QueueFlushResult{true, std::nullopt}.toJson(), R"({"delivered":true})"},
        {NotificationAckParams{std::nullopt, std::nullopt, true}.toJson(), R"({"all":true})"},
        {NotificationAckParams{std::nullopt, std::nullopt, false}.toJson(), R"({"all":false})"},
        {NotificationAckParams{}.toJson(), "{}"},
        {NotificationListParams{}.toJson(), "{}"},
        {NotificationListParams{false}.toJson(), R"({"unread_only":false})"},
        {NotificationClearParams{}.toJson(), "{}"},
        {NotificationPostParams{std::nullopt, std::nullopt, std::nullopt, "t", std::nullopt}
             .toJson(),
         R"({"title":"t"})"},
        {QueueMoveParams{"s", "q", 2}.toJson(), R"({"id":"s","prompt_id":"q","index":2})"},
    };
    // Comparing the dumped text also fixes the order of the keys, which comparing parsed objects
    // need not do.
    for (const auto& c : cases) EXPECT_EQ(c.written.dump(), c.expected);
    // Both records ask for no unread filter, yet they are unequal because one says so explicitly.
    EXPECT_FALSE(NotificationListParams{} == NotificationListParams{false});
}

TEST(RpcQueueMethods, RoundTrips) {
    // The outer braces build the result and the inner ones its list. The second prompt has empty
    // text and time 0, which must come back as they are.
    const QueueListResult listed{{QueuedPrompt{"a", "first", 10}, QueuedPrompt{"b", "", 0}}};
    EXPECT_EQ(reread(listed), listed);
    EXPECT_EQ(reread(QueueRemoveParams{"s", "a"}), (QueueRemoveParams{"s", "a"}));
    EXPECT_EQ(reread(QueueMoveParams{"s", "a", 0}), (QueueMoveParams{"s", "a", 0}));
    EXPECT_EQ(reread(QueueClearResult{4}), QueueClearResult{4});
    EXPECT_EQ(reread(QueueFlushResult{false, "Queue is empty"}),
              (QueueFlushResult{false, "Queue is empty"}));
    EXPECT_EQ(reread(NotificationListParams{true}), NotificationListParams{true});
    // All five fields are set here, so a key spelled differently by the writer and the reader
    // would lose a value and break the equality.
    const NotificationPostParams post{"n1", "s", NotificationLevel::warn, "Title", "Body"};
    EXPECT_EQ(reread(post), post);
    // The false flag stands beside two ids, so a writer that dropped it would return an unequal
    // record.
    const NotificationAckParams ack{"n1", "s", false};
    EXPECT_EQ(reread(ack), ack);
    EXPECT_EQ(reread(NotificationAckResult{2}), NotificationAckResult{2});
    EXPECT_EQ(reread(NotificationClearParams{true}), NotificationClearParams{true});
    EXPECT_EQ(reread(NotificationClearResult{1}), NotificationClearResult{1});

    // This one starts from JSON that leaves some fields out, so what the reader settles on for
    // them must also be stable through a second pass.
    const auto notifications = NotificationListResult::fromJson(parse(
        R"({"notifications":[{"id":"n1","title":"Hi","level":"warn","created_at":5,"read":true}]})"));
    EXPECT_EQ(reread(notifications), notifications);
}

}  // namespace
}  // namespace quorlex
