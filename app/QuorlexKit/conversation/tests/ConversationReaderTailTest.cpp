// The reader's open prompt and the attach of the current provider turn: a reply seen complete
// keeps a later working report from opening a group until something new arrives, and a turn
// attaches to the latest prompt only when it began at most three seconds before it.
#include <gtest/gtest.h>

#include "conversation/ConversationReaderTail.hpp"

namespace quorlex::conversation {
namespace {

ConversationHistoryRecord record(const std::string& id, bool prompt, std::optional<std::int64_t> at = std::nullopt) {
    return ConversationHistoryRecord::make(id, std::string(prompt ? ConversationHistoryRecord::youAuthor : "Claude"),
                                           "text " + id, at);
}

TEST(ConversationReaderTail, ACompletedReplyOpensNoGroupUntilTheTranscriptChanges) {
    ConversationReaderTail tail;
    std::vector<ConversationHistoryRecord> records;
    // Nothing shown, or no prompt at all: no open prompt even while working.
    EXPECT_FALSE(tail.render(records, true, {}, std::nullopt).openPromptID);
    records.push_back(record("a", false));
    EXPECT_FALSE(tail.render(records, true, {}, std::nullopt).openPromptID);

    records = {record("P", true)};
    EXPECT_FALSE(tail.render(records, false, {}, std::nullopt).openPromptID);
    EXPECT_FALSE(tail.completedTail()) << "a prompt is no reply";
    EXPECT_EQ(tail.render(records, true, {}, std::nullopt).openPromptID, "P");

    records.push_back(record("b", false));
    EXPECT_FALSE(tail.render(records, false, {}, std::nullopt).openPromptID);
    EXPECT_EQ(tail.completedTail(), records.back().revision);
    // Working again on the same transcript: the finished reply stays finished.
    EXPECT_FALSE(tail.render(records, true, {}, std::nullopt).openPromptID);
    records.push_back(record("c", false));
    EXPECT_EQ(tail.render(records, true, {}, std::nullopt).openPromptID, "P");
    EXPECT_EQ(tail.completedTail(), records[1].revision) << "a working render marks nothing";
}

TEST(ConversationReaderTail, TheCurrentTurnAttachesToTheLatestPrompt) {
    const std::int64_t promptAt = 1'700'000'000;
    const std::int64_t ms = promptAt * 1000;
    struct Case {
        const char* name;
        ProviderTurn turn;
        bool open;
        std::map<std::string, ProviderTurn> turns;
        bool attached;
    };
    const ProviderTurn older{ms - 60'000, ms - 50'000, 9};
    const std::vector<Case> cases = {
        {"running, began 2,999 ms before", {ms - 2999, std::nullopt, std::nullopt}, true, {}, true},
        {"running, began 3,000 ms before", {ms - 3000, std::nullopt, std::nullopt}, true, {}, false},
        {"running, began after the prompt", {ms + 1, std::nullopt, std::nullopt}, true, {}, false},
        {"running but the prompt is not open", {ms - 10, std::nullopt, std::nullopt}, false, {}, false},
        {"ended after the prompt", {ms - 10, ms + 5000, 42}, false, {}, true},
        {"ended before the prompt", {ms - 2000, ms - 1, 42}, false, {}, false},
        {"a finished entry stays", {ms - 10, ms + 5000, 42}, false, {{"P", older}}, false},
        {"a running entry of this turn is updated", {ms - 10, ms + 5000, 42}, false,
         {{"P", {ms - 10, std::nullopt, std::nullopt}}}, true},
        {"a running entry of another turn stays", {ms - 10, ms + 5000, 42}, false,
         {{"P", {ms - 20, std::nullopt, std::nullopt}}}, false},
    };
    const auto prompt = record("P", true, promptAt);
    for (const auto& c : cases) {
        const auto out = turnsIncludingCurrent(c.turns, c.turn, &prompt,
                                               c.open ? std::optional<std::string>("P") : std::nullopt);
        const auto it = out.find("P");
        EXPECT_EQ(it != out.end() && it->second == c.turn, c.attached) << c.name;
        if (!c.attached) {
            EXPECT_EQ(out, c.turns) << c.name;
        }
    }
    // A prompt without a time, or no prompt, takes no turn.
    const auto untimed = record("P", true);
    EXPECT_TRUE(turnsIncludingCurrent({}, cases[0].turn, &untimed, "P").empty());
    EXPECT_TRUE(turnsIncludingCurrent({}, cases[0].turn, nullptr, std::nullopt).empty());
}

}  // namespace
}  // namespace quorlex::conversation
