// Spot checks of the starting values the app's objects and forms take.
#include <gtest/gtest.h>

#include <cstdio>

#include "model/InitialValues.hpp"

namespace quorlex {
namespace {

TEST(InitialValues, FormsAndCountersStartAsDocumented) {
    char id[16];
    // snprintf needs null-terminated text and an argument of the type its format names, hence the
    // string copy and the cast. The result takes 8 of the 16 bytes, counting the terminator.
    std::snprintf(id, sizeof id, std::string(initial::demoSessionIdFormat).c_str(),
                  static_cast<int>(initial::demoNextCounter));
    EXPECT_STREQ(id, "term_06");
    // The sequence is raised before use, so a start of 0 makes the first id end in 1.
    EXPECT_EQ(
        std::string(initial::clientRequestIdPrefix) + std::to_string(initial::clientRequestSeq + 1),
        "req-1");
    initial::StoreSelection store;
    EXPECT_EQ(store.selectedSection, AppSection::agents);
    EXPECT_TRUE(store.composerModelSelection == ComposerModelSelection::bestAvailableDefault());
    EXPECT_EQ(store.composerEffort, EffortLevel::max);
    initial::PairDeviceSheet pair;
    EXPECT_EQ(pair.selectedTab, 1);
    EXPECT_EQ(pair.name, "Home Server");
    // The starting slug is the starting name in lower case with a hyphen for the space, so
    // changing one default alone puts the pair out of step.
    EXPECT_EQ(pair.namedTunnelSlug, "home-server");
    EXPECT_TRUE(pair.streamEnabled);
    EXPECT_EQ(initial::ConnectBoardSheet{}.mode, BoardConnectionMode::vercel);
    EXPECT_EQ(initial::ConnectBoardSheet{}.channelsCSV, "general");
    EXPECT_EQ(initial::AddProfileSheet{}.provider, "claude");
}

}  // namespace
}  // namespace quorlex
