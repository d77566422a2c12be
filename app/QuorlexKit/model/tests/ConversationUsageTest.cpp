// A conversation's usage reply: what refuses it, the label and help it gives, the check that
// its generations are the conversation of the session shown, the earlier runs it names among
// the snapshot's sessions, and the number of provider threads it ran on.
#include <gtest/gtest.h>

#include <functional>

#include "RecordTestSupport.hpp"
#include "model/ConversationUsage.hpp"

namespace quorlex {
namespace {

using testing::readRecord;

// Two different, well-formed thread ids. T1 has to stay equal to the literal inside reply(),
// because the first test compares the parsed thread with it.
const char* const T1 = "6f1c0f5e-8a3b-4c2d-9e7f-0123456789ab";
const char* const T2 = "7a2d1e6f-9b4c-4d3e-8f80-123456789abc";

// Parses a new object on each call, so a caller may alter its copy freely. Generation A names a
// provider, a profile and a thread, while B leaves them out, which covers both forms. The
// conversation has the id and start of A, and B is the session the archive test shows; changing
// these ids or starts changes what that test means. The unknown key "ignored" must not cause a
// refusal.
Json reply() {
    return Json::parse(R"({
        "version": 1,
        "conversation": {"device_id": "D", "id": "A", "started_at": 10},
        "coverage": "complete",
        "tokens": {"total": 1234567, "input": 1000},
        "generations": [
            {"id": "A", "started_at": 10, "coverage": "complete", "provider": "codex",
             "profile_id": "work", "thread_id": "6f1c0f5e-8a3b-4c2d-9e7f-0123456789ab"},
            {"id": "B", "started_at": 20, "coverage": "complete"}
        ],
        "ignored": true
    })");
}

TEST(ConversationUsage, ReadsTheReplyAndRefusesItWhole) {
    const auto read = ConversationUsage::fromJson(reply());
    EXPECT_EQ(read.conversation, (ConversationUsage::Identity{"D", "A", 10}));
    ASSERT_EQ(read.generations.size(), 2u);
    EXPECT_EQ(read.generations[0].thread_id, Uuid::parse(T1));
    EXPECT_EQ(read.generations[1].provider, std::nullopt);
    EXPECT_EQ(read.generations[1].thread_id, std::nullopt);
    // A count that was not sent stays absent and does not become 0. The summary depends on the
    // difference: it skips an absent count but prints a zero.
    EXPECT_EQ(read.tokens->output, std::nullopt);
    testing::expectRoundTrip(read);

    // Each entry damages one member of an otherwise good reply, and that is enough to refuse all
    // of it. Absent and malformed are different cases: generation B may lack a thread id, but the
    // text "t1" in generation A's thread id is refused.
    const std::vector<std::pair<const char*, std::function<void(Json&)>>> refused = {
        {"generation without coverage", [](Json& j) { j["generations"][1].erase("coverage"); }},
        {"thread id not an identifier", [](Json& j) { j["generations"][0]["thread_id"] = "t1"; }},
        {"version as text", [](Json& j) { j["version"] = "1"; }},
        {"negative count", [](Json& j) { j["tokens"]["input"] = -1; }},
        {"no generations", [](Json& j) { j.erase("generations"); }},
        {"conversation without start", [](Json& j) { j["conversation"].erase("started_at"); }},
        {"provider as number", [](Json& j) { j["generations"][0]["provider"] = 3; }},
    };
    for (const auto& [name, spoil] : refused) {
        SCOPED_TRACE(name);
        // A new copy for each entry keeps the damage from adding up, so a refusal can be put down
        // to the named member.
        Json j = reply();
        spoil(j);
        EXPECT_FALSE(readRecord<ConversationUsage>(j.dump()));
    }
    // Null stands for "no counts" and is accepted, unlike a negative count, which refuses the
    // reply.
    Json noTokens = reply();
    noTokens["tokens"] = nullptr;
    EXPECT_EQ(ConversationUsage::fromJson(noTokens).tokens, std::nullopt);
}

TEST(ConversationUsage, CompactAndGroupedFigures) {
    // Figures are cut to three significant digits, not rounded, and trailing zeros go. 12345 is
    // 12.345K and gives "12.3K"; 1500 gives "1.5K"; 1239999999999 is just under 1.24T and gives
    // "1.23T". Cutting also keeps 999999 at "999K", where rounding would reach 1000K and need the
    // next unit.
    const std::vector<std::pair<std::uint64_t, const char*>> compact = {
        {0, "0"},          {999, "999"},       {1000, "1K"},      {1500, "1.5K"},
        {12345, "12.3K"},  {999999, "999K"},   {1234567, "1.23M"}, {1000000000, "1B"},
        {1239999999999ULL, "1.23T"}};
    for (const auto& [value, text] : compact) EXPECT_EQ(compactNumber(value), text) << value;
    EXPECT_EQ(groupedNumber(1234567), "1,234,567");
    EXPECT_EQ(groupedNumber(999), "999");
    // The pair holds the grouping mark first and the decimal mark second. The compact form uses
    // the second, giving "1,23M", and the grouped form the first, giving "1.234.567".
    EXPECT_EQ(compactNumber(1234567, {".", ","}), "1,23M");
    EXPECT_EQ(groupedNumber(1234567, {".", ","}), "1.234.567");
}

TEST(ConversationUsage, SummaryOnlyForAShownCoverageWithATotal) {
    auto usage = ConversationUsage::fromJson(reply());
    auto summary = usage.summary();
    ASSERT_TRUE(summary);
    EXPECT_EQ(summary->label, "1.23M tokens");
    // Of the detail counts the reply has only the input, so the help has a single line below the
    // total; absent counts are not listed as unknown.
    EXPECT_EQ(summary->help, "1,234,567 tokens across this conversation\nInput \u00b7 1,000");

    usage.coverage = "partial";
    // The values are total, input, output, cached input, cache writes and reasoning output, in the
    // order the help prints them. They differ from each other, so two swapped lines would show.
    // The 0 checks that a known zero keeps its line.
    usage.tokens = ConversationUsage::Tokens{1234567, 1, 2, 3, 0, 5};
    summary = usage.summary();
    ASSERT_TRUE(summary);
    // With partial coverage the total is a lower bound. The label says so with a sign, the help
    // with "At least" and a closing sentence.
    EXPECT_EQ(summary->label, "\u22651.23M tokens");
    EXPECT_EQ(summary->help,
              "At least 1,234,567 tokens across this conversation\nInput \u00b7 1\nOutput \u00b7 2\n"
              "Cached input \u00b7 3\nCache writes \u00b7 0\nReasoning output \u00b7 5\n"
              "Some usage is unavailable.");

    // Each change alone removes the summary, the detail counts notwithstanding: without a total
    // there is nothing for the label to show.
    const std::vector<std::pair<const char*, std::function<void(ConversationUsage&)>>> none = {
        {"version 2", [](ConversationUsage& u) { u.version = 2; }},
        {"other coverage", [](ConversationUsage& u) { u.coverage = "unavailable"; }},
        {"no tokens", [](ConversationUsage& u) { u.tokens.reset(); }},
        {"no total", [](ConversationUsage& u) { u.tokens->total.reset(); }},
    };
    for (const auto& [name, spoil] : none) {
        SCOPED_TRACE(name);
        // Read again and not copied from usage, which by now has partial coverage and other
        // counts.
        auto u = ConversationUsage::fromJson(reply());
        spoil(u);
        EXPECT_FALSE(u.summary());
    }
}

// Source and previous are both generation A, started at 10; the target is B, started at 20, on
// device D. These agree with reply(), so the value is accepted unchanged and each row below can
// break one part of it.
ProjectContinuation continuation() {
    return {"op", "A", 10, "A", 10, "B", 20, "D", "ready"};
}

TEST(ConversationUsage, TheArchiveOnlyForTheConversationOfTheSessionShown) {
    using Spoil = std::function<void(ConversationUsage&, ConversationHistoryRelation&,
                                     std::string& device)>;
    // The inserted generations carry complete coverage and no provider, profile or thread, and the
    // archive does not need those.
    auto gen = [](std::string id, std::int64_t at) {
        return ConversationGeneration{std::move(id), at, "complete", {}, {}, {}};
    };
    // The flag tells whether an archive is expected. Every row starts from the chain A at 10, B at
    // 20, with a native relation to A on device D. To be accepted, the chain must begin with the
    // conversation and end with the session shown, have unique ids and positive starts that never
    // go back, and agree with the relation and the device.
    const std::vector<std::tuple<const char*, Spoil, bool>> table = {
        {"native from the previous", [](auto&, auto&, auto&) {}, true},
        {"native from another", [](auto&, auto& r, auto&) { r = NativeHistory{"C"}; }, false},
        {"one generation", [](auto& u, auto&, auto&) { u.generations.erase(u.generations.begin()); },
         false},
        {"equal neighbour starts",
         [&](auto& u, auto& r, auto&) {
             // The starts become 10, 10, 20, so equal neighbours are in order. X now stands
             // directly before B, and the relation has to name X instead of A.
             u.generations.insert(u.generations.begin() + 1, gen("X", 10));
             r = NativeHistory{"X"};
         },
         true},
        {"a start going back",
         [&](auto& u, auto& r, auto&) {
             // The starts become 20, 10, 30. The conversation's own start is moved along with A's,
             // so the two still agree and only the step from 20 to 10 can cause the refusal.
             u.conversation.started_at = u.generations[0].started_at = 20;
             u.generations.insert(u.generations.begin() + 1, gen("X", 10));
             u.generations.back().started_at = 30;
             r = NativeHistory{"X"};
         },
         false},
        {"a repeated id",
         [&](auto& u, auto& r, auto&) {
             // The starts 10, 15, 20 are in order and the relation names the generation before B,
             // which leaves the repeated id as the reason.
             u.generations.insert(u.generations.begin() + 1, gen("A", 15));
             r = NativeHistory{"A"};
         },
         false},
        {"empty device everywhere",
         [](auto& u, auto&, auto& d) { d.clear(), u.conversation.device_id.clear(); }, false},
        {"another device", [](auto&, auto&, auto& d) { d = "E"; }, false},
        {"version 2", [](auto& u, auto&, auto&) { u.version = 2; }, false},
        {"first is not the conversation", [](auto& u, auto&, auto&) { u.conversation.id = "Z"; },
         false},
        {"last is not the session", [](auto& u, auto&, auto&) { u.generations[1].id = "Q"; },
         false},
        {"a start of 0",
         [](auto& u, auto&, auto&) { u.conversation.started_at = u.generations[0].started_at = 0; },
         false},
        {"project, ready", [](auto&, auto& r, auto&) { r = continuation(); }, true},
        {"project, not ready",
         [](auto&, auto& r, auto&) {
             auto c = continuation();
             c.phase = "committed";
             r = c;
         },
         false},
        {"project without target start",
         [](auto&, auto& r, auto&) {
             auto c = continuation();
             c.target_started_at.reset();
             r = c;
         },
         false},
        {"project whose source ran elsewhere",
         [](auto&, auto& r, auto&) {
             auto c = continuation();
             // A is in the chain, but with start 10. A matching id with the start 11 is taken for
             // a different run.
             c.source_started_at = 11;
             r = c;
         },
         false},
        {"project from a previous that is not the source",
         [&](auto& u, auto& r, auto&) {
             // The chain is A, X, B. The relation's previous must be the neighbour X, while its
             // source may lie further back, here at A.
             u.generations.insert(u.generations.begin() + 1, gen("X", 15));
             auto c = continuation();
             c.previous_id = "X", c.previous_started_at = 15;
             r = c;
         },
         true},
    };
    for (const auto& [name, spoil, accepted] : table) {
        SCOPED_TRACE(name);
        auto usage = ConversationUsage::fromJson(reply());
        ConversationHistoryRelation relation = NativeHistory{"A"};
        std::string device = "D";
        spoil(usage, relation, device);
        // The start is read after the change, so a row that moves the last generation to 30 still
        // agrees with the session on its start. The id "B" is fixed, which is how a renamed last
        // generation is found out.
        const auto archive = usage.archive(relation, device, "B", usage.generations.back().started_at);
        EXPECT_EQ(archive.has_value(), accepted);
        if (archive) {
            // An accepted chain is handed on complete and in order, with the session shown still
            // in it.
            EXPECT_EQ(*archive, (ConversationArchive{"D", usage.generations}));
        }
    }
}

TEST(ConversationUsage, EarlierSessionsAndThreadsOfAnArchive) {
    auto snapshot = [](std::string id, std::int64_t at, std::string device = "D") {
        SessionSnapshot s;
        s.id = std::move(id);
        s.startedAt = at;
        s.deviceId = std::move(device);
        return s;
    };
    auto gen = [](std::string id, std::int64_t at, std::optional<std::string> provider = {},
                  const char* thread = nullptr) {
        // A null thread has to be caught before parsing and becomes an absent thread id.
        return ConversationGeneration{std::move(id), at, "complete", std::move(provider), {},
                                      thread ? Uuid::parse(thread) : std::nullopt};
    };
    const ConversationArchive archive{
        "D", {gen("A", 1), gen("B", 2), gen("C", 3), gen("E", 4), gen("F", 5)}};
    // B is listed twice, C restarted, E is on another device, F is the session shown.
    const std::vector<SessionSnapshot> sessions = {snapshot("F", 5), snapshot("B", 2),
                                                   snapshot("A", 1), snapshot("B", 2),
                                                   snapshot("C", 9), snapshot("E", 4, "O")};
    // A session counts when its id, start and device all agree with a generation and exactly one
    // snapshot does so. For C the starts are 9 and 3, and for B two snapshots fit, so neither is
    // chosen. That leaves A.
    const auto earlier = archive.sessions(sessions);
    ASSERT_EQ(earlier.size(), 1u);
    // The result points into the vector passed in and holds no copies, so it is valid only as long
    // as that vector is alive and unchanged.
    EXPECT_EQ(earlier[0], &sessions[2]);

    // A and B ran on the same thread T1 and count once; with T2 that makes 2.
    EXPECT_EQ(distinctThreadCount({gen("A", 1, "codex", T1), gen("B", 2, "codex", T1),
                                   gen("C", 3, "claude", T2)}),
              2);
    // One generation with an empty provider makes the whole count unknown, as does a missing
    // thread id in the next case. A partial count would look like an exact one.
    EXPECT_EQ(distinctThreadCount({gen("A", 1, "codex", T1), gen("B", 2, "", T2)}), std::nullopt);
    EXPECT_EQ(distinctThreadCount({gen("A", 1, "codex", T1), gen("B", 2, "codex")}), std::nullopt);
    // No generations give a known count of 0, not an unknown one.
    EXPECT_EQ(distinctThreadCount({}), 0);
}

}  // namespace
}  // namespace quorlex
