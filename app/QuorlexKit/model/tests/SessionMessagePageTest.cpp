// History pages: reading the daemon's reply, paging that always makes progress, split
// messages joined or dropped, and turn summaries as messages.
#include <gtest/gtest.h>

#include <sstream>

#include "model/SessionMessagePage.hpp"

namespace quorlex {
namespace {

// Follows session history from the daemon's JSON to the messages shown. Pages are read by
// SessionMessagePage, then SessionMessagePages accepts them one after another, holding the cursor
// for the next request and refusing a page that could not move it on. mergedMessages joins the
// pieces of a split message by their ids, made of this root, a message number and a piece number
// in hexadecimal. messagesFromExcerpts builds messages from turn summaries instead.
const std::string root = "m_0123456789abcdef01234567_";

// The role comes last here so that it can default, while the record itself takes it before the
// text.
SessionMessage message(std::string id, std::string text, std::string role = "assistant") {
    return {std::move(id), std::move(role), std::move(text), std::nullopt, {}};
}

TEST(SessionMessagePage, ReadsTheDaemonReply) {
    const auto page = SessionMessagePage::fromJson(Json::parse(R"({
        "id": "s1", "started_at": 7, "before": "c1", "oversized_records_skipped": 2,
        "messages": [
          {"id": "1", "role": "user", "text": "hi", "timestamp": "2025-03-01T09:30:12.250Z",
           "images": [{"id": "1.0"}]},
          {"id": "2", "role": "assistant", "text": "yo", "timestamp": 5, "images": "ignored"}]})"));
    EXPECT_EQ(page.before, "c1");
    EXPECT_EQ(page.oversizedRecordsSkipped, 2);
    ASSERT_EQ(page.messages.size(), 2u);
    // The quarter second is dropped, as a message keeps whole seconds.
    EXPECT_EQ(page.messages[0].timestamp, 1740821412);
    EXPECT_EQ(page.messages[0].images, std::vector<std::string>{"1.0"});
    // The number 5 is not a time text, so it gives no timestamp and the message still stands. The
    // mistyped images beside it become an empty list in the same way.
    EXPECT_EQ(page.messages[1].timestamp, std::nullopt);
    EXPECT_TRUE(page.messages[1].images.empty());
    // The message list is required: without it the page is an error, not an empty page.
    EXPECT_THROW(SessionMessagePage::fromJson(Json::parse(R"({"id": "s1", "started_at": 7})")),
                 DecodeError);
}

// A prompt carries the turn it began; an older daemon sends none, and a turn that cannot be
// read, or one on an agent's message, is no turn and fails nothing.
TEST(SessionMessagePage, APromptCarriesItsProviderTurn) {
    const auto page = SessionMessagePage::fromJson(Json::parse(R"({
        "id": "s1", "started_at": 7, "messages": [
          {"id": "1", "role": "user", "text": "a",
           "provider_turn": {"started_at_ms": 1000, "ended_at_ms": 5000, "tokens": 30}},
          {"id": "2", "role": "user", "text": "b"},
          {"id": "3", "role": "user", "text": "c", "provider_turn": {"tokens": -1}},
          {"id": "4", "role": "assistant", "text": "d", "provider_turn": {"started_at_ms": 1}}]})"));
    ASSERT_EQ(page.messages.size(), 4u);
    EXPECT_EQ(page.messages[0].providerTurn, (ProviderTurn{1000, 5000, 30}));
    // In order: no turn sent, a turn without its start and with negative tokens, and a readable
    // turn on an assistant message.
    for (std::size_t i = 1; i < 4; ++i) EXPECT_FALSE(page.messages[i].providerTurn) << i;
    // Written back as read, so both ends speak the same record.
    EXPECT_EQ(SessionMessagePage::fromJson(Json::parse(page.toJson().dump())), page);
}

// A message's time: Z or an offset written without a colon, with or without a fraction; any
// other form is no time, and fails nothing.
TEST(SessionMessagePage, MessageTimesTakeTheZoneWithoutAColon) {
    // The offset is subtracted to reach UTC: 09:30:12 at +0100 is 08:30:12Z, 3600 seconds before
    // the first row, and 07:00:12 at -0230 is 09:30:12Z, equal to it. Digits past the millisecond
    // are cut, so .123456 gives 123. An hour of 24 in the offset is out of range.
    const std::pair<const char*, std::optional<std::int64_t>> cases[] = {
        {"2025-03-01T09:30:12Z", 1740821412000},
        {"2025-03-01T09:30:12.25Z", 1740821412250},
        {"2025-03-01T09:30:12.123456+0100", 1740817812123},
        {"2025-03-01T11:30:12+0200", 1740821412000},
        {"2025-03-01T07:00:12-0230", 1740821412000},
        {"2025-03-01T11:30:12+02:00", std::nullopt},
        {"2025-03-01T09:30:12.250+01:00", std::nullopt},
        {"2025-03-01T11:30:12+02", std::nullopt},
        {"2025-03-01T09:30:12+2400", std::nullopt},
        {"2025-03-01T09:30:12 0200", std::nullopt},
        {"2025-03-01 09:30:12Z", std::nullopt},
    };
    for (const auto& [text, ms] : cases) EXPECT_EQ(parseMessageTimeMs(text), ms) << text;
    const auto page = SessionMessagePage::fromJson(Json::parse(R"({"id": "s1", "started_at": 7, "messages": [
          {"id": "1", "role": "user", "text": "a", "timestamp": "2025-03-01T11:30:12.900+0200"},
          {"id": "2", "role": "user", "text": "b", "timestamp": "2025-03-01T11:30:12+02:00"}]})"));
    // Cut, not rounded: 12.900 seconds stay 12.
    EXPECT_EQ(page.messages[0].timestamp, 1740821412);
    EXPECT_EQ(page.messages[1].timestamp, std::nullopt);
}

TEST(SessionMessagePages, RefusesPagesThatWouldNotMakeProgress) {
    using Invalid = SessionMessagePages::Invalid;
    SessionMessagePages pages;
    SessionMessagePage first{"s1", 7, {message("1", "a"), message("1", "dup")}, "c1", 1};
    // Both messages have the id 1, so only one of them is taken.
    EXPECT_EQ(pages.accept(first, "s1", 7).size(), 1u);
    EXPECT_TRUE(pages.skippedOversizedRecords);
    EXPECT_EQ(pages.before, "c1");
    // A page must belong to the session and start time asked for. A cursor equal to the one
    // already held would fetch the same page again without end, and an empty cursor points
    // nowhere. The last row has 41 messages, more than a page may hold.
    const std::vector<std::pair<SessionMessagePage, Invalid>> refused = {
        {{"s2", 7, {}, {}, {}}, Invalid::identity},
        {{"s1", 8, {}, {}, {}}, Invalid::identity},
        {{"s1", 7, {}, std::string("c1"), {}}, Invalid::cursor},
        {{"s1", 7, {}, std::string(), {}}, Invalid::cursor},
        {{"s1", 7, std::vector<SessionMessage>(41, message("x", "x")), {}, {}}, Invalid::pageSize},
    };
    for (const auto& [page, why] : refused) {
        try {
            pages.accept(page, "s1", 7);
            ADD_FAILURE() << "accepted";
        } catch (const SessionMessagePages::Rejected& r) {
            EXPECT_EQ(r.why, why);
        }
        // A refused page must leave the held cursor alone, so that the next request can still
        // start from c1.
        EXPECT_EQ(pages.before, "c1");
    }
    // Only user and assistant messages with something to show are admitted.
    const auto admitted = pages.admit({message("2", "  \n"), message("3", "t", "system"),
                                       message("", "t"), message(root + "1_1", ""),
                                       message("4", "ok", "user")});
    ASSERT_EQ(admitted.size(), 2u);
    // This piece has no text but is kept, because dropping it would leave a gap in the piece
    // numbers and mergedMessages discards a run with a gap. Blank whole messages, other roles and
    // empty ids are left out.
    EXPECT_EQ(admitted[0].id, root + "1_1");
}

TEST(SessionMessagePage, JoinsConsistentPiecesAndDropsBrokenRuns) {
    // Message 1 has pieces 0, 1 and 2 and is joined. Message 2 lacks its piece 0 and message 3
    // jumps from 0 to 2, so both are dropped whole, leaving three messages in their order.
    const auto merged = mergedMessages({
        message("plain", "p"),
        message(root + "1_0", "one "), message(root + "1_1", "long "), message(root + "1_2", "text"),
        message(root + "2_1", "tail of an older message"),
        message(root + "3_0", "a"), message(root + "3_2", "gap"),
        message("last", "l"),
    });
    ASSERT_EQ(merged.size(), 3u);
    // The joined message takes the id of its first piece.
    EXPECT_EQ(merged[1].id, root + "1_0");
    EXPECT_EQ(merged[1].text, "one long text");
    EXPECT_EQ(merged[2].id, "last");
    EXPECT_EQ(parseMessageID(root + "1_a"), (std::pair<std::string, std::int64_t>{root + "1", 10}));

    // Forty pieces of a megabyte join to one message of the bound, cut at a character.
    std::string accents;
    // 524,288 characters of two bytes each make exactly one mebibyte.
    for (int i = 0; i < (1 << 19); ++i) accents += "\u00e9";
    std::vector<SessionMessage> pieces;
    for (int i = 0; i < 40; ++i) {
        std::ostringstream part;
        // Piece numbers are hexadecimal, so the eleventh piece ends in "a" and the last, number
        // 39, in "27".
        part << root << "5_" << std::hex << i;
        pieces.push_back(message(part.str(), i == 0 ? "a" + accents : accents));
    }
    const auto joined = mergedMessages(pieces);
    ASSERT_EQ(joined.size(), 1u);
    // The single "a" in front puts every accent at an odd offset, so an even bound falls in the
    // middle of one. The cut steps back a byte to keep the text valid UTF-8, hence one less than
    // the bound.
    EXPECT_EQ(joined[0].text.size(), SessionMessage::maxJoinedTextBytes - 1);
    EXPECT_EQ(joined[0].text.substr(joined[0].text.size() - 2), "\u00e9");
    // The same id as root has, but with capital hex digits, which are not accepted.
    EXPECT_EQ(parseMessageID("m_0123456789ABCDEF01234567_1_0"), std::nullopt);
}

TEST(SessionMessagePage, TurnSummariesBecomeMessagesOncePerId) {
    const std::vector<TurnItem> turns = {
        {"t1", 1, 50, "user", "fix it", {}, {}},      {"t1", 2, 51, "user", "again", {}, {}},
        {"t2", 3, 0, "assistant", "done", {}, {}},    {"t3", 4, 52, "tool", "ran", {}, {}},
        {"t4", 5, 53, "assistant", "   ", {}, {}},
    };
    // The second t1 is a repeat, t3 is from a tool and t4 is blank, so only the first t1 and t2
    // remain.
    const auto messages = messagesFromExcerpts(turns);
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0].timestamp, 50);
    EXPECT_EQ(messages[1].text, "done");
    // A turn's timestamp of 0 means no time is known, and must not show up as 1970.
    EXPECT_EQ(messages[1].timestamp, std::nullopt);
}

}  // namespace
}  // namespace quorlex
