// Settling at the empty prompt, on a clock of the test's.
#include <gtest/gtest.h>

#include "daemon/prompt_settle.hpp"

namespace {

using quord::PromptSettle;
using namespace std::chrono_literals;

PromptSettle::Read empty(std::uint64_t epoch, std::uint64_t generation = 0) {
    return {true, epoch, generation};
}
PromptSettle::Read away(std::uint64_t epoch) {
    return {false, epoch, 0};
}

TEST(PromptSettle, AStartingProgramSettlesOnlyAfterItsStartAndAQuietPrompt) {
    const auto t0 = PromptSettle::Clock::time_point{} + 1h;
    PromptSettle settle;
    EXPECT_FALSE(settle.observe(empty(1), t0));
    EXPECT_EQ(settle.settledAt(), t0 + PromptSettle::kStartup);
    EXPECT_FALSE(settle.observe(empty(1), t0 + 7s));
    EXPECT_FALSE(settle.settled(t0 + 7s));
    // A question comes and goes before the start-up time is over.
    settle.observe(away(2), t0 + 7500ms);
    EXPECT_EQ(settle.settledAt(), std::nullopt);
    settle.observe(empty(3), t0 + 7800ms);
    EXPECT_EQ(settle.settledAt(), t0 + 7800ms + PromptSettle::kQuiet);
    EXPECT_FALSE(settle.started());
    // Past it, the prompt must still stand still for the quiet period.
    settle.observe(empty(4), t0 + 7900ms);
    EXPECT_EQ(settle.settledAt(), t0 + 7900ms + PromptSettle::kQuiet);
    EXPECT_TRUE(settle.observe(empty(4), t0 + 8400ms));
    EXPECT_TRUE(settle.started());
    EXPECT_FALSE(settle.observe(empty(4), t0 + 9s));
}

TEST(PromptSettle, AStartedProgramNeedsTheQuietPeriodOnlyAndEveryRedrawRestartsIt) {
    const auto t0 = PromptSettle::Clock::time_point{} + 1h;
    PromptSettle settle;
    // More input than a start-up answer: the program has been at work.
    EXPECT_TRUE(settle.observe(empty(10, 2), t0));
    EXPECT_EQ(settle.settledAt(), t0 + PromptSettle::kQuiet);
    settle.observe(empty(11, 2), t0 + 300ms);  // an animation frame
    EXPECT_FALSE(settle.settled(t0 + 600ms));
    settle.observe(empty(11, 2), t0 + 700ms);  // the same screen read again
    EXPECT_TRUE(settle.settled(t0 + 800ms));
    // Away from the prompt and back: the quiet period starts again.
    settle.observe(away(12), t0 + 900ms);
    EXPECT_FALSE(settle.settled(t0 + 900ms));
    settle.observe(empty(12, 2), t0 + 1s);
    EXPECT_EQ(settle.settledAt(), t0 + 1s + PromptSettle::kQuiet);
}

}  // namespace
