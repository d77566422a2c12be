// Project continuations: which chains the sessions' records confirm, and how the store follows a
// continued session to its newest run while the selection keeps naming the first one.
#include <gtest/gtest.h>

#include "StoreTestSupport.hpp"
#include "client/tests/DaemonStandIn.hpp"
#include "model/ProjectContinuationIndex.hpp"

namespace quorlex::store {
namespace {

using namespace testing;
using Json = nlohmann::json;

constexpr std::int64_t S0 = 1000, G1 = 2000, G2 = 3000;

Json link(std::string operation, std::string previous, std::int64_t previousAt,
          std::string target, std::int64_t targetAt) {
    return {{"operation_id", operation},   {"source_id", "S"},  {"source_started_at", S0},
            {"previous_id", previous},     {"previous_started_at", previousAt},
            {"target_id", target},         {"target_started_at", targetAt},
            {"device_id", "host"},         {"phase", "ready"}};
}

Json session(std::string id, std::int64_t startedAt, std::optional<Json> continuation = {}) {
    Json s = {{"id", id}, {"device_id", "host"}, {"started_at", startedAt}, {"kind", "claude"},
              {"project", "atlas"}, {"state", "running"}};
    if (continuation) s["project_continuation"] = *continuation;
    return s;
}

// S continued in G1, then G1 in G2: S and G2 carry the head's record, G1 its own.
Json chain() {
    const Json head = link("op2", "G1", G1, "G2", G2);
    return Json::array({session("S", S0, head), session("G1", G1, link("op1", "S", S0, "G1", G1)),
                        session("G2", G2, head)});
}

std::vector<SessionSnapshot> sessions(const Json& list) {
    std::vector<SessionSnapshot> out;
    for (const auto& s : list) out.push_back(SessionSnapshot::fromJson(s));
    return out;
}

TEST(ProjectContinuationIndexTest, ConfirmsAWholeChainFromTheHeadBackToTheSource) {
    const auto a = sessions(chain());
    const auto index = ProjectContinuationIndex(a);
    EXPECT_EQ(index.targets.at("S"), 2u);
    EXPECT_EQ(index.generations.at("S"), (std::vector<std::size_t>{0, 2, 1}));
    EXPECT_EQ(index.readOnly, (std::set<std::string>{"S", "G1"}));
    EXPECT_TRUE(index.unconfirmed.empty());
    EXPECT_EQ(index.sources.at("G1"), (ProjectContinuationIndex::Source{"S", 0}));
    EXPECT_EQ(index.sources.at("G2"), (ProjectContinuationIndex::Source{"S", 0}));
    EXPECT_EQ(index.committedLinks.at("G2"), *a[0].projectContinuation);
    ASSERT_NE(index.committedLink(a[2]), nullptr);
    EXPECT_EQ(*index.committedLink(a[2]), *a[0].projectContinuation);
    EXPECT_EQ(index.continuations("S", a).size(), 3u);
    EXPECT_TRUE(ProjectContinuationIndex(sessions(Json::array({session("S", S0)}))) ==
                ProjectContinuationIndex{});
}

TEST(ProjectContinuationIndexTest, AnyBrokenLinkLeavesTheRecordsUnconfirmed) {
    struct Case {
        const char* what;
        Json sessions;
    };
    Json staging = chain();
    staging[0]["project_continuation"]["phase"] = "staging";
    staging[2]["project_continuation"]["phase"] = "staging";
    Json headDiffers = chain();
    headDiffers[2]["project_continuation"]["device_id"] = "other";
    Json twinSource = chain();
    twinSource.push_back(session("S", S0 + 1));
    Json thirdCarrier = chain();
    thirdCarrier.push_back(session("X", 4000, link("op2", "G1", G1, "G2", G2)));
    Json previousTooEarly = chain();
    previousTooEarly[1]["project_continuation"]["previous_started_at"] = S0 - 1;
    Json previousTooLate = chain();
    const Json late = link("op2", "G1", G2 + 1, "G2", G2);
    previousTooLate[0]["project_continuation"] = late;
    previousTooLate[2]["project_continuation"] = late;
    const Case cases[] = {
        {"staging", staging},
        {"head differs", headDiffers},
        {"two sessions named as the source", twinSource},
        {"a third session with the operation", thirdCarrier},
        {"previous before the source", previousTooEarly},
        {"previous after the generation", previousTooLate},
    };
    for (const auto& c : cases) {
        const auto index = ProjectContinuationIndex(sessions(c.sessions));
        EXPECT_TRUE(index.targets.empty()) << c.what;
        EXPECT_TRUE(index.readOnly.empty()) << c.what;
        EXPECT_TRUE(index.unconfirmed.contains("G2")) << c.what;
    }
}

using StoreContinuation = ScriptedStoreTest;

TEST_F(StoreContinuation, ALookupByAnOldIdFollowsTheContinuationToItsHead) {
    connect({{"sessions", Json::array({session("S", S0)})}});
    store->setSelectedSessionId(std::string("S"));
    ASSERT_EQ(store->selectedSession()->id, "S");
    EXPECT_FALSE(store->selectedProjectAnchor());

    // The project moves on twice; the selection stays on its first session.
    answerWorkspace({{"sessions", chain()}}, "00000000-0000-4000-8000-000000000002");
    await(store->refreshSnapshot(false));
    EXPECT_EQ(store->selectedSessionId(), "S");
    ASSERT_TRUE(store->selectedSession());
    EXPECT_EQ(store->selectedSession()->id, "G2");
    EXPECT_EQ(store->selectedProjectAnchor()->id, "S");
    EXPECT_EQ(store->selectionID("G1"), "S");
    EXPECT_EQ(store->continuingSession(*store->session("S")).id, "G2");
    EXPECT_EQ(store->originSession(*store->session("G2")).id, "S");

    // Selecting a later generation names its source once the next snapshot is applied.
    store->setSelectedSessionId(std::string("G1"));
    Json renamed = chain();
    renamed[2]["title"] = "Second continuation";
    answerWorkspace({{"sessions", renamed}}, "00000000-0000-4000-8000-000000000003");
    await(store->refreshSnapshot(false));
    EXPECT_EQ(store->selectedSessionId(), "S");

    // The superseded runs take no steering, answers or keys, and nothing is said about it.
    EXPECT_FALSE(await(store->steerSession("G1", "go on", SteerMode::queue)));
    EXPECT_FALSE(await(store->performSessionAction(*store->session("S"),
                                                   SessionActionKind::approve)));
    EXPECT_FALSE(store->enqueueTerminalInput("S", "x", store->client()));
    EXPECT_TRUE(sent("session.steer").empty());
    EXPECT_TRUE(sent("session.action_checked").empty());
    EXPECT_FALSE(store->errorBannerMessage());
}

}  // namespace
}  // namespace quorlex::store
