// A connection switch forgets what belonged to the previous daemon: its scoped token and
// pairing command, a board task being claimed with its sheet, and switch-in-progress markers.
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

}  // namespace
}  // namespace quorlex::store
