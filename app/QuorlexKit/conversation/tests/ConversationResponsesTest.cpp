// Records fold into response groups: the final answer after each prompt stays in view, the
// rest folds into one line; a working turn folds everything so far.
#include <gtest/gtest.h>

#include "conversation/ConversationReader.hpp"
#include "conversation/ConversationResponses.hpp"

namespace quorlex::conversation {
namespace {

// A record per letter: upper case is a prompt ("You"), lower case the agent's; the number is
// its time, none for a dash.
std::vector<ConversationHistoryRecord> conversation(const std::vector<std::pair<std::string, std::int64_t>>& spec) {
    std::vector<ConversationHistoryRecord> out;
    for (const auto& [id, at] : spec) {
        // The first letter of the id alone decides the kind. The cast matters because isupper is
        // undefined for a negative char.
        const bool prompt = std::isupper(static_cast<unsigned char>(id[0]));
        // A negative number gives a record without a time; 0 would still count as a time.
        out.push_back(ConversationHistoryRecord::make(id, std::string(prompt ? ConversationHistoryRecord::youAuthor : "Codex"),
                                                      "text " + id, at < 0 ? std::nullopt : std::optional(at)));
    }
    return out;
}

// Rows as text: a message's id, a group as "[count open? working?]".
std::string shape(const std::vector<ConversationRow>& rows) {
    std::string out;
    for (const auto& r : rows) {
        if (!out.empty()) out += ' ';
        if (const auto* m = r.message()) {
            out += m->id;
        } else {
            // A row that is no message is taken to be a group, so the pointer is used without a
            // check.
            const auto* w = r.work();
            out += "[" + std::to_string(w->count) + (w->open ? " open" : "") + (w->working ? " working" : "") + "]";
        }
    }
    return out;
}

TEST(ConversationResponses, RecordsFoldIntoGroups) {
    struct Case {
        const char* name;
        // Ids with their times, in transcript order. The times matter: a lone answer gets a group
        // line only when there is a duration or a token count to show, so 10 to 20 gives "[0]",
        // while 20 to 10 or no times give none.
        std::vector<std::pair<std::string, std::int64_t>> records;
        // The id of the prompt being worked on. An id that matches no record, like "Z", leaves the
        // groups folded as finished ones.
        std::optional<std::string> current;
        // Prompt ids whose groups are open. A group's count leaves out the final answer: a, b and
        // c after P give 2, and opening shows a and b ahead of c, which was in view already.
        std::set<std::string> expanded;
        std::map<std::string, ProviderTurn> turns;
        std::string rows;
    };
    const std::vector<Case> cases{
        {"no prompt at all", {{"a", 1}, {"b", 2}}, {}, {}, {}, "a b"},
        {"prompt after prompt, last prompt idle", {{"P", 1}, {"Q", 2}}, {}, {}, {}, "P Q"},
        {"working with nothing yet", {{"P", 1}}, "P", {}, {}, "P [0 working]"},
        {"working folds every answer", {{"P", 1}, {"a", 2}, {"b", 3}}, "P", {}, {}, "P [2 working]"},
        {"another prompt is current", {{"P", 1}, {"a", 2}, {"b", 3}}, "Z", {}, {}, "P [1] b"},
        {"one answer, nothing to report", {{"P", -1}, {"a", -1}}, {}, {}, {}, "P a"},
        {"one answer with tokens", {{"P", -1}, {"a", -1}}, {}, {}, {{"P", {0, std::nullopt, 50}}}, "P [0] a"},
        {"one answer timed", {{"P", 10}, {"a", 20}}, {}, {}, {}, "P [0] a"},
        {"one answer ending before it starts", {{"P", 20}, {"a", 10}}, {}, {}, {}, "P a"},
        {"opened group shows its records", {{"P", 1}, {"a", 2}, {"b", 3}, {"c", 4}, {"Q", 5}, {"d", 6}},
         {}, {"P"}, {}, "P [2 open] a b c Q [0] d"},
        {"a group of none cannot open", {{"P", 1}, {"a", 2}}, {}, {"P"}, {}, "P [0] a"},
        {"records before the first prompt", {{"x", 1}, {"P", 2}, {"a", 3}, {"b", 4}}, {}, {}, {}, "x P [1] b"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(shape(ConversationRow::rows(conversation(c.records), c.current, c.expanded, c.turns)), c.rows)
            << c.name;
}

TEST(ConversationResponses, TimesComeFromTheTurnOrTheRecords) {
    const auto records = conversation({{"P", 100}, {"a", 130}, {"b", 160}});
    auto rows = ConversationRow::rows(records, std::nullopt, {}, {});
    // Row 0 is the prompt, row 1 its group and row 2 the final answer b. Without a turn the group
    // runs from the prompt's time, 100, to the last answer's, 160, not to a's 130.
    const auto* w = rows[1].work();
    ASSERT_TRUE(w);
    EXPECT_EQ(w->startedAt, 100);
    EXPECT_EQ(w->finishedAt, 160);
    EXPECT_EQ(w->promptRevision, records[0].revision);
    // A turn without an end still takes its end from the last answer.
    rows = ConversationRow::rows(records, std::nullopt, {}, {{"P", {90'000, std::nullopt, 7}}});
    // Turn times are in milliseconds and group times in seconds, so 90'000 becomes 90 and takes
    // precedence over the prompt's 100.
    EXPECT_EQ(rows[1].work()->startedAt, 90);
    EXPECT_EQ(rows[1].work()->finishedAt, 160);
    rows = ConversationRow::rows(records, std::nullopt, {}, {{"P", {90'000, 95'500, 7}}});
    // The turn's own end wins over the later answer at 160, and its half second is kept.
    EXPECT_EQ(rows[1].work()->finishedAt, 95.5);
}

TEST(ConversationResponses, SegmentsReadAsTheGroupLine) {
    struct Case {
        ConversationWork work;
        // Read as the end only while the group has none: the first case runs from 0 to 65 and
        // reads "1m 5s", while the finished cases pass 0 and still show their full length.
        double now;
        std::string title;
    };
    // Units below the largest one are written even when zero, so 3600 reads "1h 0m 0s" and 3599
    // stays in minutes. An end before the start, 10 to 5, gives no duration, and without responses
    // or tokens the title is empty.
    const std::vector<Case> cases{
        {{"P", "r", 0, std::nullopt, true, 3, false, 12'345}, 65, "Working \u00B7 12.3k tok in 1m 5s \u00B7 3 responses"},
        {{"P", "r", 0, 42, false, 0, false, std::nullopt}, 0, "42s"},
        {{"P", "r", 0, 3600, false, 1, false, std::nullopt}, 0, "1h 0m 0s \u00B7 1 response"},
        {{"P", "r", 0, 3599, false, 2, false, std::nullopt}, 0, "59m 59s \u00B7 2 responses"},
        {{"P", "r", 10, 5, false, 0, false, std::nullopt}, 0, ""},
        {{"P", "r", std::nullopt, std::nullopt, true, 0, false, std::nullopt}, 0, "Working"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.work.title(c.now), c.title);
    // The title comes in pieces: "Working" is piece 0, the tokens piece 2 and the duration piece
    // 4. Only a measured piece carries heat, and the duration's value is the raw 65 seconds, not
    // its text.
    const auto segments = cases[0].work.segments(65);
    EXPECT_EQ(segments[2].heat, ConversationWork::Segment::Heat::tokens);
    EXPECT_EQ(segments[4].heat, ConversationWork::Segment::Heat::duration);
    EXPECT_EQ(segments[4].value, 65);
    EXPECT_EQ(segments[0].heat, ConversationWork::Segment::Heat::none);
}

TEST(ConversationResponses, RowsAreTheSameByIdNeverAcrossKinds) {
    const auto records = conversation({{"P", 1}, {"a", 2}, {"b", 3}});
    const auto rows = ConversationRow::rows(records, std::nullopt, {}, {});
    auto rebuilt = ConversationRow::rows(conversation({{"P", 1}, {"a", 2}, {"b", 3}}), std::nullopt, {}, {});
    EXPECT_TRUE(rows[0].sameRow(rebuilt[0]));
    EXPECT_NE(rows[0].layoutKey(), rebuilt[0].layoutKey());  // rebuilt with a fresh revision
    // The group's key is made from its prompt's id and holds no revision, unlike the message's key
    // above.
    EXPECT_EQ(rows[1].layoutKey(), "work/P");
    // The line's revision holds through a tick of its clock.
    const auto working = ConversationRow::rows(records, "P", {}, {});
    // The group started at 1, so its line reads 9s at 10 and 10s at 11: the text differs while the
    // revision must not.
    const auto early = displayedRecords(working, 10), later = displayedRecords(working, 11);
    EXPECT_NE(early[1].text, later[1].text);
    EXPECT_EQ(early[1].revision, later[1].revision);
    // This message is P and rows[1] is P's own group, so both go back to the same prompt id and
    // only their kind tells them apart.
    const ConversationRow message{records[0]};
    EXPECT_FALSE(message.sameRow(rows[1]));
}

}  // namespace
}  // namespace quorlex::conversation
