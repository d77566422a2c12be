// The usage-limit bar's ways out on a real quord: a codex agent stand-in at its limit is
// continued on another account from the bar's button, and its account's reading refreshed;
// the workspace's handoff notice shows the same retry sentence.
#include <QLabel>

#include "AgentsTestSupport.hpp"
#include "agents/CompanionTerminals.hpp"
#include "agents/ProfileUsageRefreshButton.hpp"
#include "agents/ProjectContinueButton.hpp"
#include "agents/UsageLimitBar.hpp"
#include "agents/WorkspaceNotices.hpp"
#include "store/StoreBanners.hpp"
#include "store/tests/LimitedAgent.hpp"
#include "store/router/RouterStore.hpp"
#include "store/agents/AgentsStore.hpp"

namespace quorlex::agents {
namespace {

using namespace testing;
using store::testing::limitedCodexAgent;
using store::testing::signInCodex;

struct UsageLimitLive : ::testing::Test {
    LiveDaemonStore live{LiveDaemonStore::Agent::provider_stand_ins};
    CompanionTerminals companions{std::nullopt, nullptr};

    void SetUp() override {
        ASSERT_TRUE(spinUntil([&] { return live.store->connectionState().isLive(); }))
            << live.store->connectionIssue().value_or("");
    }
};

TEST_F(UsageLimitLive, TheBarContinuesTheAgentOnAnotherAccount) {
    auto& store = *live.store;
    ASSERT_TRUE(signInCodex(store, "x")) << store.banners().errorBannerMessage().value_or("");
    const auto id = limitedCodexAgent(store, live.root.path, "x");
    ASSERT_TRUE(id) << store.banners().errorBannerMessage().value_or("");
    UsageLimitBar bar(store, companions, *live.session(*id), {});
    bar.show();
    ProjectContinueButton& button = bar.continueButton();
    ASSERT_FALSE(button.isHidden());
    EXPECT_EQ(button.text(), "Continue on another account");
    EXPECT_TRUE(bar.continuationMessage().isHidden());

    // The only account: the daemon's refusal shows under the row; a retry stays possible.
    button.click();
    EXPECT_EQ(button.text(), "Checking accounts\u2026");
    EXPECT_FALSE(button.isEnabled());
    ASSERT_TRUE(spinUntil([&] { return !bar.continuationMessage().isHidden(); }));
    EXPECT_TRUE(bar.continuationMessage().text().startsWith("no signed-in codex account"));
    EXPECT_EQ(button.text(), "Continue on another account");
    EXPECT_TRUE(button.isEnabled());
    // The handoff notice of the workspace says the same in place of its waiting text.
    HandoffNotice notice(store, *live.session(*id));
    EXPECT_EQ(notice.description().text(), bar.continuationMessage().text());
    EXPECT_FALSE(notice.continueButton().isHidden());

    // The account's reading, refreshed from the same row, reports under it.
    ProfileUsageRefreshButton& refresh = bar.refreshUsage();
    ASSERT_FALSE(refresh.isHidden());
    const QString label = refresh.text();
    refresh.click();
    EXPECT_EQ(refresh.text(), "Checking\u2026");
    EXPECT_FALSE(refresh.isEnabled());
    ASSERT_TRUE(spinUntil([&] { return refresh.isEnabled(); }));
    EXPECT_EQ(refresh.text(), label);
    EXPECT_EQ(bar.checkMessage().isHidden(), !store.router().profileCheckMessages().contains("codex:x"));

    ASSERT_TRUE(signInCodex(store, "y"));
    button.click();
    ASSERT_TRUE(spinUntil([&] { return store.agents().projectRetries().empty(); }));
    EXPECT_TRUE(bar.continuationMessage().isHidden());
    // The continued run is superseded: the bar offers no second handoff for it.
    bar.setSession(*live.session(*id));
    EXPECT_TRUE(button.isHidden());
}

}  // namespace
}  // namespace quorlex::agents
