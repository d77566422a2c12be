// The lineage of a continued conversation, from a measured archive first and from the
// snapshot's continuation chains otherwise.
#include <gtest/gtest.h>

#include "agents/ConversationLineage.hpp"

namespace quorlex::agents {
namespace {

SessionSnapshot run(std::string id, std::int64_t startedAt, std::string profile) {
    SessionSnapshot s;
    s.id = std::move(id);
    s.kind = SessionKind::codex;
    s.provider = "codex";
    s.profileId = std::move(profile);
    s.startedAt = startedAt;
    return s;
}

ProjectContinuation link(std::string op, std::string previous, std::int64_t previousAt,
                         std::string target, std::int64_t targetAt) {
    return {std::move(op), "S", 100, std::move(previous), previousAt, std::move(target), targetAt,
            "local", "ready"};
}

// S (work) -> G1 (spare) -> G2 (third), G2 the head.
std::vector<SessionSnapshot> chain() {
    auto s = run("S", 100, "work"), g1 = run("G1", 200, "spare"), g2 = run("G2", 300, "third");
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
    EXPECT_EQ(lineage->from, accountLabel(sessions[1]));
    EXPECT_EQ(lineage->to, accountLabel(sessions[2]));
    EXPECT_EQ(lineage->switchedAt, 300);
    ASSERT_TRUE(lineage->open);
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
    sessions[0].projectContinuation->target_id = "elsewhere";
    EXPECT_FALSE(conversationLineage(sessions[2], sessions, index, nullptr));
}

TEST(ConversationLineage, AMeasuredArchiveComesFirst) {
    const auto sessions = chain();
    const ProjectContinuationIndex index(sessions);
    ConversationArchive archive{"local",
                                {{"S", 100, "codex", std::nullopt, "t1"},
                                 {"G2", 300, "codex", "third", "t2"}}};
    auto lineage = conversationLineage(sessions[2], sessions, index, &archive);
    ASSERT_TRUE(lineage);
    EXPECT_EQ(lineage->from, "codex");
    EXPECT_EQ(lineage->to, "third");
    EXPECT_EQ(lineage->count, 2);
    ASSERT_TRUE(lineage->open);
    EXPECT_TRUE(std::holds_alternative<ConversationArchive>(*lineage->open));

    // No thread id: no count, the labels stay; no earlier run in the snapshot: nothing to open.
    archive.generations[0] = {"gone", 100, std::nullopt, std::nullopt, std::nullopt};
    lineage = conversationLineage(sessions[2], sessions, index, &archive);
    ASSERT_TRUE(lineage);
    EXPECT_EQ(lineage->from, "an earlier account");
    EXPECT_EQ(lineage->count, std::nullopt);
    EXPECT_FALSE(lineage->open);

    // Another device or another start is not the earlier run either.
    archive.generations[0] = {"S", 101, "codex", std::nullopt, "t1"};
    EXPECT_TRUE(archiveSessions(sessions, archive).empty());
    archive.generations[0].startedAt = 100;
    archive.device = "studio";
    EXPECT_TRUE(archiveSessions(sessions, archive).empty());

    // A single generation measures nothing: the project lineage applies.
    archive.generations.resize(1);
    lineage = conversationLineage(sessions[2], sessions, index, &archive);
    ASSERT_TRUE(lineage);
    EXPECT_TRUE(std::holds_alternative<ProjectContinuation>(*lineage->open));
}

}  // namespace
}  // namespace quorlex::agents
