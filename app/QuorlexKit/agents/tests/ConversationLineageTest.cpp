// The lineage of a continued conversation, from a measured archive first and from the
// snapshot's continuation chains otherwise.
#include <gtest/gtest.h>

#include "agents/ConversationLineage.hpp"

namespace quorlex::agents {
namespace {

// Builds small session lists, continuation records and archive generations by hand and asks
// conversationLineage what it makes of them. The expected answer names the account before the
// switch and the one after it, the time of the switch, how many chats there were, and what can be
// opened. Start times identify runs together with their ids, so the numbers 100, 200 and 300 have
// to agree between the sessions, the links and the generations. The first tests pass no archive
// and so exercise the continuation chain, while the last passes one that takes precedence over the
// same chain.
SessionSnapshot run(std::string id, std::int64_t startedAt, std::string profile) {
    SessionSnapshot s;
    s.id = std::move(id);
    s.kind = SessionKind::codex;
    s.provider = "codex";
    s.profileId = std::move(profile);
    s.startedAt = startedAt;
    return s;
}

// Each link starts from S at 100, the source of the whole chain, and varies just the operation,
// the previous run and the target.
ProjectContinuation link(std::string op, std::string previous, std::int64_t previousAt,
                         std::string target, std::int64_t targetAt) {
    return {std::move(op), "S", 100, std::move(previous), previousAt, std::move(target), targetAt,
            "local", "ready"};
}

// S (work) -> G1 (spare) -> G2 (third), G2 the head.
std::vector<SessionSnapshot> chain() {
    auto s = run("S", 100, "work"), g1 = run("G1", 200, "spare"), g2 = run("G2", 300, "third");
    // The source carries the same record as the head, so S points at G2 by the latest link op2,
    // while G1 keeps op1, the link that created it.
    s.projectContinuation = g2.projectContinuation = link("op2", "G1", 200, "G2", 300);
    g1.projectContinuation = link("op1", "S", 100, "G1", 200);
    return {s, g1, g2};
}

TEST(ConversationLineage, AContinuationChainGivesTheProjectLineage) {
    const auto sessions = chain();
    const ProjectContinuationIndex index(sessions);
    const auto lineage = conversationLineage(sessions[2], sessions, index, nullptr);
    ASSERT_TRUE(lineage);
    EXPECT_EQ(lineage->count, 3);
    // The switch is told from the run directly before the head, so the earlier account is G1's and
    // not that of the source S, and the time is G2's start.
    EXPECT_EQ(lineage->from, accountLabel(sessions[1]));
    EXPECT_EQ(lineage->to, accountLabel(sessions[2]));
    EXPECT_EQ(lineage->switchedAt, 300);
    ASSERT_TRUE(lineage->open);
    // What opens is the record held by the source, here op2.
    EXPECT_EQ(std::get<ProjectContinuation>(*lineage->open), *sessions[0].projectContinuation);
    const auto earlier = earlierProjectSessions(sessions[2], sessions, index);
    ASSERT_EQ(earlier.size(), 2u);
    EXPECT_EQ(earlier[0]->id, "S");
    // The source and a superseded generation have no lineage of their own.
    EXPECT_FALSE(conversationLineage(sessions[0], sessions, index, nullptr));
    EXPECT_FALSE(conversationLineage(sessions[1], sessions, index, nullptr));
}

TEST(ConversationLineage, ASourceWhoseRecordTargetsAnotherSessionGivesNone) {
    auto sessions = chain();
    const ProjectContinuationIndex index(sessions);
    // The index was built while the chain still agreed. The source's record now names a target
    // other than G2, and that has to be noticed when the lineage is asked for.
    sessions[0].projectContinuation->target_id = "elsewhere";
    EXPECT_FALSE(conversationLineage(sessions[2], sessions, index, nullptr));
}

// A null thread makes a generation without one, which is a different case from a thread that
// cannot be told apart from another.
ConversationGeneration gen(std::string id, std::int64_t at, std::optional<std::string> provider,
                           std::optional<std::string> profile, const char* thread) {
    return {std::move(id), at, "complete", std::move(provider), std::move(profile),
            thread ? Uuid::parse(thread) : std::nullopt};
}

const char* const T1 = "6f1c0f5e-8a3b-4c2d-9e7f-0123456789ab";
const char* const T2 = "7a2d1e6f-9b4c-4d3e-8f80-123456789abc";

TEST(ConversationLineage, AMeasuredArchiveComesFirst) {
    const auto sessions = chain();
    const ProjectContinuationIndex index(sessions);
    // An absent count means that the number of chats cannot be told, and opens says whether the
    // lineage offers anything to open.
    struct Case {
        const char* name;
        std::vector<ConversationGeneration> generations;
        std::string device;
        std::optional<int> count;
        std::string from, to;
        bool opens;
    };
    // The count is of distinct threads: T1, T1, T2 gives 2 although there are three generations.
    // The earlier name is the profile, else the provider, else a general phrase. A head without a
    // profile takes its session's account label. Opening needs the earlier run to be in the list
    // with the same id, start and device, so a start of 101 against 100 is refused.
    const std::vector<Case> table = {
        {"two generations on two threads",
         {gen("S", 100, "codex", {}, T1), gen("G2", 300, "codex", "third", T2)}, "local", 2,
         "codex", "third", true},
        {"three generations, one thread resumed",
         {gen("S", 100, "codex", "work", T1), gen("G1", 200, "codex", "spare", T1),
          gen("G2", 300, "claude", {}, T2)},
         "local", 2, "spare", accountLabel(sessions[2]), true},
        {"a generation without thread: no count",
         {gen("S", 100, "codex", {}, T1), gen("G2", 300, "codex", "third", nullptr)}, "local",
         std::nullopt, "codex", "third", true},
        {"an empty provider: no count; earlier run gone",
         {gen("gone", 100, {}, {}, T1), gen("G2", 300, "", "third", T2)}, "local", std::nullopt,
         "an earlier account", "third", false},
        {"the earlier run restarted since",
         {gen("S", 101, "codex", {}, T1), gen("G2", 300, "codex", {}, T2)}, "local", 2, "codex",
         accountLabel(sessions[2]), false},
        {"the earlier run on another device",
         {gen("S", 100, "codex", {}, T1), gen("G2", 300, "codex", {}, T2)}, "studio", 2, "codex",
         accountLabel(sessions[2]), false},
    };
    for (const auto& c : table) {
        SCOPED_TRACE(c.name);
        const ConversationArchive archive{c.device, c.generations};
        // The sessions still form the chain of three, so a count of 2 or none shows that the
        // archive was used instead.
        const auto lineage = conversationLineage(sessions[2], sessions, index, &archive);
        ASSERT_TRUE(lineage);
        EXPECT_EQ(lineage->count, c.count);
        EXPECT_EQ(lineage->from, c.from);
        EXPECT_EQ(lineage->to, c.to);
        EXPECT_EQ(lineage->switchedAt, 300);
        EXPECT_EQ(lineage->open.has_value(), c.opens);
        if (c.opens) {
            EXPECT_EQ(std::get<ConversationArchive>(*lineage->open), archive);
        }
    }

    // A single generation measures nothing: the project lineage applies.
    const ConversationArchive single{"local", {gen("G2", 300, "codex", {}, T2)}};
    const auto lineage = conversationLineage(sessions[2], sessions, index, &single);
    ASSERT_TRUE(lineage);
    EXPECT_TRUE(std::holds_alternative<ProjectContinuation>(*lineage->open));
}

}  // namespace
}  // namespace quorlex::agents
