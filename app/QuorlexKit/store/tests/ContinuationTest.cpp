// Project continuations: which chains the sessions' records confirm, and how the store follows a
// continued session to its newest run while the selection keeps naming the first one.
#include <gtest/gtest.h>

#include "StoreTestSupport.hpp"
#include "client/tests/DaemonStandIn.hpp"
#include "model/ProjectContinuationIndex.hpp"
#include "store/StoreBanners.hpp"
#include "store/StoreContinuations.hpp"
#include "store/agents/AgentsStore.hpp"
#include "store/terminal/TerminalInputStore.hpp"

namespace quorlex::store {
namespace {

using namespace testing;
using Json = nlohmann::json;

// Start times of the source and its two continuations. They must rise in this order; the broken
// cases step just outside it with values such as S0 - 1 or G2 + 1.
constexpr std::int64_t S0 = 1000, G1 = 2000, G2 = 3000;

// Builds one continuation record. The source is always S at S0, while previous and target describe
// the single step. The phase is "ready"; tests of unfinished hand-offs overwrite it.
Json link(std::string operation, std::string previous, std::int64_t previousAt,
          std::string target, std::int64_t targetAt) {
    return {{"operation_id", operation},   {"source_id", "S"},  {"source_started_at", S0},
            {"previous_id", previous},     {"previous_started_at", previousAt},
            {"target_id", target},         {"target_started_at", targetAt},
            {"device_id", "local"},         {"phase", "ready"}};
}

// Builds a session as the daemon would report it. Without a continuation the key is left out
// entirely instead of being set to null. The kind is "claude", which the staged hand-off cases
// have to change for their target.
Json session(std::string id, std::int64_t startedAt, std::optional<Json> continuation = {}) {
    Json s = {{"id", id}, {"device_id", "local"}, {"started_at", startedAt}, {"kind", "claude"},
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

// Keeps the order of the list. The index answers with positions in this vector, so the vector has
// to be kept beside it and passed in again to look sessions up.
std::vector<SessionSnapshot> sessions(const Json& list) {
    std::vector<SessionSnapshot> out;
    for (const auto& s : list) out.push_back(SessionSnapshot::fromJson(s));
    return out;
}

TEST(ProjectContinuationIndexTest, ConfirmsAWholeChainFromTheHeadBackToTheSource) {
    const auto a = sessions(chain());
    const auto index = ProjectContinuationIndex(a);
    EXPECT_EQ(index.targets.at("S"), 2u);
    // Positions 0, 1 and 2 are S, G1 and G2. The source comes first, then the generations from the
    // newest back, which gives 0, 2, 1.
    EXPECT_EQ(index.generations.at("S"), (std::vector<std::size_t>{0, 2, 1}));
    // The runs that have been continued become read-only; the head G2 stays open for input.
    EXPECT_EQ(index.readOnly, (std::set<std::string>{"S", "G1"}));
    EXPECT_TRUE(index.unconfirmed.empty());
    EXPECT_EQ(index.sources.at("G1"), (ProjectContinuationIndex::Source{"S", 0}));
    EXPECT_EQ(index.sources.at("G2"), (ProjectContinuationIndex::Source{"S", 0}));
    // The link committed for the head is the same record that S carries, since the two copies must
    // agree.
    EXPECT_EQ(index.committedLinks.at("G2"), *a[0].projectContinuation);
    ASSERT_NE(index.committedLink(a[2]), nullptr);
    EXPECT_EQ(*index.committedLink(a[2]), *a[0].projectContinuation);
    EXPECT_EQ(index.continuations("S", a).size(), 3u);
    // A session without any record leaves the index as empty as a default one.
    EXPECT_TRUE(ProjectContinuationIndex(sessions(Json::array({session("S", S0)}))) ==
                ProjectContinuationIndex{});
}

// Each case spoils a valid chain in one way. The outcome must be the same throughout: no target,
// no read-only session, and G2 listed as unconfirmed, so a doubtful record never locks a session.
TEST(ProjectContinuationIndexTest, AnyBrokenLinkLeavesTheRecordsUnconfirmed) {
    struct Case {
        const char* what;
        Json sessions;
    };
    Json staging = chain();
    // Both copies of the head's record are changed, so they still agree and the phase alone is at
    // fault.
    staging[0]["project_continuation"]["phase"] = "staging";
    staging[2]["project_continuation"]["phase"] = "staging";
    Json headDiffers = chain();
    // Changes one copy only, so S and G2 now carry different records for the same operation.
    headDiffers[2]["project_continuation"]["device_id"] = "other";
    Json twinSource = chain();
    // A second session with the id S but another start makes it unclear which one the chain begins
    // with.
    twinSource.push_back(session("S", S0 + 1));
    Json thirdCarrier = chain();
    // Just the source and the target should carry an operation's record; X makes a third.
    thirdCarrier.push_back(session("X", 4000, link("op2", "G1", G1, "G2", G2)));
    Json previousTooEarly = chain();
    // Alters G1's own record: its previous run would have started at 999, before the source at
    // 1000.
    previousTooEarly[1]["project_continuation"]["previous_started_at"] = S0 - 1;
    Json previousTooLate = chain();
    // G1 would have started at 3001, after the G2 that continues it at 3000. The record goes into
    // both places so that a mismatch between copies cannot be the reason for the refusal.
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

// Begins with S alone, so the lookup first gives S itself and no anchor. After the chain arrives,
// the stored selection and the session it resolves to differ: the id stays "S" while the session
// is G2.
TEST_F(StoreContinuation, ALookupByAnOldIdFollowsTheContinuationToItsHead) {
    connect({{"sessions", Json::array({session("S", S0)})}});
    store->setSelectedSessionId(std::string("S"));
    ASSERT_EQ(store->selectedSession()->id, "S");
    EXPECT_FALSE(store->continuations().selectedProjectAnchor());

    // The project moves on twice; the selection stays on its first session.
    answerWorkspace({{"sessions", chain()}}, "00000000-0000-4000-8000-000000000002");
    await(store->refreshSnapshot(false));
    EXPECT_EQ(store->selectedSessionId(), "S");
    ASSERT_TRUE(store->selectedSession());
    EXPECT_EQ(store->selectedSession()->id, "G2");
    EXPECT_EQ(store->continuations().selectedProjectAnchor()->id, "S");
    EXPECT_EQ(store->continuations().selectionID("G1"), "S");
    EXPECT_EQ(store->continuations().continuingSession(*store->session("S")).id, "G2");
    EXPECT_EQ(store->continuations().originSession(*store->session("G2")).id, "S");

    // Selecting a later generation names its source once the next snapshot is applied.
    store->setSelectedSessionId(std::string("G1"));
    Json renamed = chain();
    // The chain is unchanged; only a title differs from the previous answer. Applying this
    // snapshot is what moves the selection from G1 back to S.
    renamed[2]["title"] = "Second continuation";
    answerWorkspace({{"sessions", renamed}}, "00000000-0000-4000-8000-000000000003");
    await(store->refreshSnapshot(false));
    EXPECT_EQ(store->selectedSessionId(), "S");

    // The superseded runs take no steering, answers or keys, and nothing is said about it.
    EXPECT_FALSE(await(store->steerSession("G1", "go on", SteerMode::queue)));
    EXPECT_FALSE(await(store->agents().performSessionAction(*store->session("S"),
                                                   SessionActionKind::approve)));
    EXPECT_FALSE(store->terminalInput().enqueueTerminalInput("S", "x", store->client()));
    // A false result could also come from a request that failed, so the log of sent calls is
    // checked to show that none went out.
    EXPECT_TRUE(sent("session.steer").empty());
    EXPECT_TRUE(sent("session.action_checked").empty());
    EXPECT_FALSE(store->banners().errorBannerMessage());
}

TEST_F(StoreContinuation, TheProjectAnchorIsTheSelectedAnchorOnlyForTheRunItContinuesInto) {
    connect({{"sessions", chain()}});
    store->setSelectedSessionId(std::string("S"));
    ASSERT_TRUE(store->continuations().selectedProjectAnchor());
    // Kept as an address because the anchor and the snapshot's S look the same by value. It is
    // compared while neither the selection nor the snapshot changes.
    const SessionSnapshot* anchor = &*store->continuations().selectedProjectAnchor();
    // Copied so that the variants below can alter the start or the device without touching the
    // store.
    const SessionSnapshot head = *store->session("G2");
    SessionSnapshot laterRun = head;
    laterRun.startedAt += 1;
    SessionSnapshot otherDevice = head;
    otherDevice.deviceId = "other";
    // Which rule answered shows in the address: the kept anchor, or a snapshot session.
    struct Case {
        const char* what;
        SessionSnapshot session;
        bool fromAnchor;
    };
    const Case cases[] = {
        {"the head itself", head, true},
        {"another run of the head", laterRun, false},
        {"the head's id on another device", otherDevice, false},
        {"a generation in between", *store->session("G1"), false},
        {"the source", *store->session("S"), false},
    };
    for (const auto& c : cases) {
        // Must stay a reference: a copy would have its own address and the comparison below would
        // fail for the head.
        const SessionSnapshot& found = store->continuations().projectAnchor(c.session);
        EXPECT_EQ(&found == anchor, c.fromAnchor) << c.what;
        EXPECT_EQ(found.id, "S") << c.what;
    }

    // Without a selection there is no anchor: every session stands under its origin.
    store->setSelectedSessionId(std::nullopt);
    // The same head that gave the kept anchor above now leads to the S in the snapshot, because no
    // selection is left.
    EXPECT_EQ(&store->continuations().projectAnchor(head), store->session("S"));
    EXPECT_EQ(store->continuations().projectAnchor(*store->session("G1")).id, "S");
}

TEST_F(StoreContinuation, AStagedContinuationLeadsToItsTargetOnlyWhileEveryRecordBearsItOut) {
    // Builds the link of a hand-off to T at 5000 that has not finished yet. The caller chooses
    // which run comes before T.
    const auto staging = [](std::string previous, std::int64_t previousAt) {
        Json c = link("op9", previous, previousAt, "T", 5000);
        c["phase"] = "staging";
        return c;
    };
    connect();
    // S hands straight to T; or S went to G1 first ("ready"), and G1 now hands to T.
    const auto world = [&](Json c, Json earlier = nullptr) {
        Json target = session("T", 5000, c);
        target["kind"] = "codex";
        Json list = Json::array({session("S", S0, c), target});
        if (!earlier.is_null()) list.push_back(session("G1", G1, earlier));
        return list;
    };
    const Json direct = staging("S", S0);
    const Json viaG1 = staging("G1", G1);
    const Json readyG1 = link("op1", "S", S0, "G1", G1);
    struct Case {
        const char* what;
        Json sessions;
        Json link;
        bool found;
    };
    // From here on each variant changes one thing in a world that would otherwise be accepted, so
    // a refusal can be traced to that change.
    Json claudeTarget = world(direct);
    claudeTarget[1]["kind"] = "claude";
    Json thirdCarrier = world(direct);
    thirdCarrier.push_back(session("X", 6000, direct));
    Json companionSource = world(direct);
    // Kind and workspace are set together, as together they mark a companion shell.
    companionSource[0]["kind"] = "shell";
    companionSource[0]["workspace"] = "quor-companion/a";
    Json targetElsewhere = world(direct);
    targetElsewhere[1]["device_id"] = "other";
    // The sessions keep their staging record in this case; just the link that is looked up says
    // "ready".
    Json ready = direct;
    ready["phase"] = "ready";
    Json noTargetStart = direct;
    noTargetStart.erase("target_started_at");
    Json startsBackwards = staging("S", S0);
    // A start of 0 counts as never started, although the sessions' records still name S at 1000.
    startsBackwards["source_started_at"] = 0;
    Json earlierStaging = readyG1;
    earlierStaging["phase"] = "staging";
    Json earlierElsewhere = readyG1;
    // The earlier record points to a G1 started at 2001, while the session in the list started at
    // 2000, so it means another run with the same id.
    earlierElsewhere["target_started_at"] = G1 + 1;
    const Case cases[] = {
        {"straight from the source", world(direct), direct, true},
        {"through an earlier hand-off", world(viaG1, readyG1), viaG1, true},
        {"a Claude Code target", claudeTarget, direct, false},
        {"three sessions with the operation", thirdCarrier, direct, false},
        {"a companion shell as the source", companionSource, direct, false},
        {"a target on another device", targetElsewhere, direct, false},
        {"a link that is ready, not staging", world(direct), ready, false},
        {"a link without the target's start", world(direct), noTargetStart, false},
        {"a source that never started", world(direct), startsBackwards, false},
        {"an earlier hand-off still staging", world(viaG1, earlierStaging), viaG1, false},
        {"an earlier hand-off to another run", world(viaG1, earlierElsewhere), viaG1, false},
        {"no earlier hand-off at all", world(viaG1, Json(nullptr)), viaG1, false},
    };
    // Starts at 10 so that the number has two digits and completes the twelve-digit last group of
    // the id. The twelve cases run from 10 to 21 and give each refresh its own value.
    std::uint64_t version = 10;
    for (const auto& c : cases) {
        answerWorkspace({{"sessions", c.sessions}},
                        "00000000-0000-4000-8000-0000000000" + std::to_string(version++));
        await(store->refreshSnapshot(false));
        // Looked up anew after each refresh, since the pointer belongs to the sessions of the
        // current snapshot.
        const SessionSnapshot* target =
            store->continuations().stagedContinuationTarget(ProjectContinuation::fromJson(c.link));
        EXPECT_EQ(target != nullptr, c.found) << c.what;
        // Null is the expected answer in ten of the twelve cases, so the id is read only when a
        // target was found.
        if (target) {
            EXPECT_EQ(target->id, "T") << c.what;
        }
    }
}

}  // namespace
}  // namespace quorlex::store
