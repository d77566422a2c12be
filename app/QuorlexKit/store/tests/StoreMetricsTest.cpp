// Every workspace the store applies is timed in the interaction metrics.
#include <gtest/gtest.h>

#include "StoreTestSupport.hpp"

namespace quorlex::store {
namespace {

using namespace testing;
using diagnostics::InteractionMetric;

using StoreMetrics = ScriptedStoreTest;

TEST_F(StoreMetrics, ApplyingAWorkspaceIsTimed) {
    const auto before = client::testing::samplesOf(InteractionMetric::workspaceApply);
    connect();
    const auto connected = client::testing::samplesOf(InteractionMetric::workspaceApply);
    EXPECT_GT(connected, before);
    // A read that changes nothing applies nothing; a changed workspace is applied and timed.
    answerWorkspace({{"daemon_version", "0.1.2"}}, "00000000-0000-4000-8000-000000000002");
    await(store->refreshSnapshot(false));
    EXPECT_GT(client::testing::samplesOf(InteractionMetric::workspaceApply), connected);
}

}  // namespace
}  // namespace quorlex::store
