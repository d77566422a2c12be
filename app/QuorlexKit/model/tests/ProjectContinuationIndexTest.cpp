// The continuation index: which chains are confirmed, what is read-only and what stays
// unconfirmed, on small sets of sessions with their records.
#include <gtest/gtest.h>

#include <functional>

#include "model/ProjectContinuationIndex.hpp"

namespace quorlex {
namespace {

// The start time matters as much as the id: records name a run by both, so these numbers must
// agree with the ones passed to link.
SessionSnapshot run(std::string id, std::int64_t startedAt) {
    SessionSnapshot s;
    s.id = std::move(id);
    s.kind = SessionKind::codex;
    s.provider = "codex";
    s.startedAt = startedAt;
    return s;
}

// Fills in a record whose source is fixed as S started at 100, so only the operation, the previous
// run and the target vary between the steps of a chain.
ProjectContinuation link(std::string op, std::string previous, std::int64_t previousAt,
                         std::string target, std::int64_t targetAt) {
    ProjectContinuation c;
    c.operation_id = std::move(op);
    c.source_id = "S";
    c.source_started_at = 100;
    c.previous_id = std::move(previous);
    c.previous_started_at = previousAt;
    c.target_id = std::move(target);
    c.target_started_at = targetAt;
    c.device_id = "local";
    c.phase = "ready";
    return c;
}

// S -> G1 -> G2: S and the head G2 carry the head's record, G1 its own.
std::vector<SessionSnapshot> chain() {
    // The records refer to these start times, 100, 200 and 300. The returned order is fixed too,
    // since the tests address the runs by position: 0 is S, 1 is G1 and 2 is G2.
    auto s = run("S", 100), g1 = run("G1", 200), g2 = run("G2", 300);
    const auto head = link("op2", "G1", 200, "G2", 300);
    s.projectContinuation = head;
    g2.projectContinuation = head;
    g1.projectContinuation = link("op1", "S", 100, "G1", 200);
    return {s, g1, g2};
}

TEST(ProjectContinuationIndex, AConfirmedChainLinksTheSourceToItsHead) {
    const auto sessions = chain();
    const ProjectContinuationIndex index(sessions);
    // The values are positions in the sessions list, so the index only makes sense together with
    // the list it was built from. The generations run source, head, then the older run: S, G2, G1.
    EXPECT_EQ(index.targets.at("S"), 2u);
    EXPECT_EQ(index.generations.at("S"), (std::vector<std::size_t>{0, 2, 1}));
    // Everything behind the head becomes read-only, and G2 alone is left out because work
    // continues there.
    EXPECT_EQ(index.readOnly, (std::set<std::string>{"S", "G1"}));
    EXPECT_TRUE(index.unconfirmed.empty());
    EXPECT_EQ(index.sources.at("G1"), (ProjectContinuationIndex::Source{"S", 0}));
    EXPECT_EQ(index.sources.at("G2"), (ProjectContinuationIndex::Source{"S", 0}));
    EXPECT_EQ(index.committedLinks.at("G2"), *sessions[0].projectContinuation);
    ASSERT_NE(index.committedLink(sessions[2]), nullptr);
    // The same id with another start time is a different run. 301 does not match the recorded 300,
    // so the link no longer applies to it.
    auto restarted = sessions[2];
    restarted.startedAt = 301;
    EXPECT_EQ(index.committedLink(restarted), nullptr);
    const auto order = index.continuations("S", sessions);
    ASSERT_EQ(order.size(), 3u);
    EXPECT_EQ(order[1]->id, "G2");
    // The list is found by the source id only; a middle generation gives an empty result rather
    // than the chain it belongs to.
    EXPECT_TRUE(index.continuations("G1", sessions).empty());
}

TEST(ProjectContinuationIndex, AnyBrokenLinkLeavesTheRecordsUnconfirmed) {
    // Each entry spoils one condition of a chain that is otherwise confirmed. The staging case
    // alters both copies of the head's record so that they still agree and only the phase is at
    // fault, while "head differs" alters one copy so that they disagree.
    const std::vector<std::pair<const char*, std::function<void(std::vector<SessionSnapshot>&)>>>
        breaks = {
            {"staging source", [](auto& a) { a[0].projectContinuation->phase = "staging"; a[2].projectContinuation->phase = "staging"; }},
            {"head differs", [](auto& a) { a[2].projectContinuation->phase = "done"; }},
            {"second source id", [](auto& a) { a.push_back(run("S", 100)); }},
            {"second head id", [](auto& a) { a.push_back(run("G2", 300)); }},
            {"third carrier of the operation",
             [](auto& a) {
                 // Exactly two runs, the source and the head, may carry the head's record; X makes
                 // a third.
                 auto extra = run("X", 400);
                 extra.projectContinuation = a[0].projectContinuation;
                 a.push_back(extra);
             }},
            {"previous before the source",
             [](auto& a) { a[1].projectContinuation->previous_started_at = 50; }},
            {"previous after the generation",
             [](auto& a) { a[1].projectContinuation->previous_started_at = 250; }},
            {"head restarted", [](auto& a) { a[2].startedAt = 301; }},
            {"shell generation", [](auto& a) { a[1].kind = SessionKind::shell; }},
        };
    for (const auto& [name, change] : breaks) {
        SCOPED_TRACE(name);
        // Builds a fresh chain for each case, so the changes do not add up.
        auto sessions = chain();
        change(sessions);
        const ProjectContinuationIndex index(sessions);
        // There is no partial result: a fault in G1's record alone also removes the link from S to
        // G2, and nothing is made read-only.
        EXPECT_TRUE(index.targets.empty());
        EXPECT_TRUE(index.readOnly.empty());
        EXPECT_TRUE(index.unconfirmed.contains("S"));
    }
}

TEST(ProjectContinuationIndex, SessionsWithoutRecordsGiveTheEmptyIndex) {
    EXPECT_EQ(ProjectContinuationIndex({run("A", 1), run("B", 2)}), ProjectContinuationIndex());
}

}  // namespace
}  // namespace quorlex
