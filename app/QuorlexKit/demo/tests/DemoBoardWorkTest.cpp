// The demo's worked board task: each claimed task's thread holds its claim reply, and the
// working agent reports as the demo's clock moves on, in the snapshot only.
#include <gtest/gtest.h>

#include "DemoTestSupport.hpp"

namespace quorlex::demo::testing {
namespace {

std::vector<std::string> assistantTexts(const SessionSnapshot& s) {
    std::vector<std::string> out;
    for (const auto& t : s.turns)
        if (t.role == "assistant") out.push_back(t.summary);
    return out;
}

TEST_F(DemoEngineTest, AClaimedTaskNamesItsSessionAndTheSessionReportsAsTimePasses) {
    const auto thread = engine->readThread("102");
    ASSERT_FALSE(thread.replies.empty());
    const auto& claim = thread.replies.front();
    EXPECT_EQ(claim.text, "Claimed (epoch 2) -> session `term_02` (This Computer)");
    EXPECT_EQ(claim.author, "This Computer \u00B7 term_02");
    EXPECT_EQ(claim.channel, std::optional<std::string>("reader"));
    const auto session = [&] {
        const auto shown = engine->snapshot();
        return *std::find_if(shown.sessions.begin(), shown.sessions.end(),
                             [](const SessionSnapshot& s) { return s.id == "term_02"; });
    };
    EXPECT_GE(std::stoll(claim.createdAt), session().startedAt);
    EXPECT_TRUE(assistantTexts(session()).empty()) << "nothing new before the first report is due";
    const auto progress = session().progress;

    clock += 13;
    EXPECT_EQ(assistantTexts(session()).size(), 2u);
    EXPECT_NE(session().progress, progress);
    clock += 3600;
    EXPECT_EQ(assistantTexts(session()).size(), 6u) << "the agent has said all it has to say";
    EXPECT_EQ(session().progress->percent, 100.0);
}

}  // namespace
}  // namespace quorlex::demo::testing
