// A connection switch forgets what belonged to the previous daemon: its scoped token and
// pairing command, a board task being claimed with its sheet, switch-in-progress markers and
// the queued follow-ups carried over; reading the same connection again forgets none of it.
#include <gtest/gtest.h>

#include "StoreTestSupport.hpp"
#include "store/agents/AgentsStore.hpp"
#include "store/board/BoardStore.hpp"
#include "store/devices/DevicesStore.hpp"
#include "store/palette/PaletteStore.hpp"

namespace quorlex::store {
namespace {

using namespace testing;

using ConnectionSwitch = ScriptedStoreTest;

TEST_F(ConnectionSwitch, ForgetsThePreviousDaemonsTokenCommandAndClaim) {
    connect();
    daemon.answer("devices.tunnel_start",
                  {{"listening_addr", "127.0.0.1:7842"}, {"token", "secret-token"}, {"scope", "stream_steer"}});
    daemon.answer("devices.pair_command", {{"bootstrap_command", "quor-radozu devices add-remote 'x'"},
                                           {"token_preview", "abc123"}});
    await(store->devices().startLocalScopedTunnel(false));
    await(store->devices().generatePairCommand("box", "server"));
    ASSERT_TRUE(store->devices().activeLocalTunnel()) << banner();
    ASSERT_TRUE(store->devices().lastPairBootstrap()) << banner();
    store->palette().setActiveSheet(std::string("claimBoardTask"));

    await(store->connectLocalSocket(root / "other.sock"));
    EXPECT_FALSE(store->devices().activeLocalTunnel());
    EXPECT_FALSE(store->devices().lastPairBootstrap());
    EXPECT_FALSE(store->boardSection().boardTaskToClaim());
    EXPECT_EQ(store->palette().activeSheet(), std::nullopt) << "the claim sheet closes";
    EXPECT_TRUE(store->agents().switchingSessionIDs().empty());

    // Any other sheet stays open across a switch.
    store->palette().setActiveSheet(std::string("pairDevice"));
    await(store->connectLocalSocket(socket));
    EXPECT_EQ(store->palette().activeSheet(), std::optional<std::string>("pairDevice"));
}

// Every read of the workspace writes the connection state again: a Codex run's queued
// follow-ups keep the count a later read drops while its screen still shows the queue, and a new
// connection state starts them afresh.
TEST_F(ConnectionSwitch, QueuedFollowUpsKeepTheirCountFromOneReadToTheNext) {
    nlohmann::json codex = {{"id", "c1"},
                            {"kind", "codex"},
                            {"provider", "codex"},
                            {"profile_id", "cx"},
                            {"state", "thinking"},
                            {"screen_state", "unrecognized"},
                            {"started_at", 100},
                            {"pid", 42},
                            {"screen_lines",
                             {"\u2022 Queued follow-up inputs", "\u203a next step",
                              "  Working (12s \u2022 esc to interrupt)"}},
                            {"pending_question_count", 2}};
    connect({{"sessions", {codex}}});
    ASSERT_TRUE(store->session("c1")) << banner();
    ASSERT_EQ(store->session("c1")->pendingQuestionCount, 2u);

    codex.erase("pending_question_count");
    answerWorkspace({{"sessions", {codex}}});
    await(store->refreshSnapshot(false));
    ASSERT_TRUE(store->session("c1"));
    EXPECT_EQ(store->session("c1")->pendingQuestionCount, 2u) << "the same connection read again";

    // The same socket, its daemon now of another version: a new connection state.
    answerWorkspace({{"sessions", {codex}}, {"daemon_version", "0.1.2"}});
    await(store->refreshSnapshot(false));
    ASSERT_TRUE(store->session("c1"));
    EXPECT_FALSE(store->session("c1")->pendingQuestionCount) << "a new state holds nothing over";
}

}  // namespace
}  // namespace quorlex::store
