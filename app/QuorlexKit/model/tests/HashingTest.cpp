// Tests that record hashes agree with equality and work in hashed sets.
#include <gtest/gtest.h>

#include <unordered_set>

#include "RecordTestSupport.hpp"
#include "model/ProfileSummary.hpp"
#include "model/SessionProgress.hpp"
#include "model/StatusPill.hpp"

namespace quorlex {
namespace {

TEST(Hashing, EqualRecordsHashEqualAndSetsDeduplicate) {
    const char* text =
        R"({"id":"w","window_5h":{"used_percent":1},"model_held_until":{"m":2},
            "owner_readout":{"state":"verified","monitor_status":{"source":"s"}}})";
    // Two separate reads of one text give records that share no state, so equal hashes must come
    // from the contents.
    auto a = testing::readRecord<ProfileSummary>(text);
    auto b = testing::readRecord<ProfileSummary>(text);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(std::hash<ProfileSummary>{}(*a), std::hash<ProfileSummary>{}(*b));
    b->tokenVelocity = ProfileTokenVelocity{"s", 1, 2, 3};
    // Unequal records may in principle share a hash, so this holds for these particular values.
    EXPECT_NE(std::hash<ProfileSummary>{}(*a), std::hash<ProfileSummary>{}(*b));

    std::unordered_set<StatusPill> pills{{"k", "t", "ok"}, {"k", "t", "ok"}, {"k", "u", "ok"}};
    EXPECT_EQ(pills.size(), 2u);
    // Zero and negative zero compare equal although their bits differ, so the hash must treat them
    // alike or equal records would land in different buckets.
    EXPECT_EQ(std::hash<SessionProgress>{}({0.0, "x"}), std::hash<SessionProgress>{}({-0.0, "x"}));
    // Absent and present-but-empty optionals differ.
    UsageWindow none, zero{0.0, {}};
    EXPECT_NE(none.hashValue(), zero.hashValue());
}

}  // namespace
}  // namespace quorlex
