// Tests of the product-word folds and of matching a project id to its channel.
#include <gtest/gtest.h>

#include "model/ProductNames.hpp"

namespace quorlex {
namespace {

TEST(ProductNames, FoldsWholeTextsOnly) {
    struct Row {
        std::string (*fold)(std::string_view);
        const char* in;
        const char* out;
    };
    // Each row folds only when the whole text matches, ignoring case. A trailing space, suffix or
    // leading word returns the input unchanged. The cloud fold accepts one space or one hyphen
    // between its words, but not an underscore or two spaces.
    const Row rows[] = {
        {displayProductName, "Tarvell", "QUOR"},
        {displayProductName, "quor", "QUOR"},
        {displayProductName, "TARVELL", "QUOR"},
        {displayProductName, "tarvell ", "tarvell "},
        {displayProductName, "tarvell-app", "tarvell-app"},
        {displayProductName, "my quor", "my quor"},
        {displayCloudName, "TARVELL CLOUD", "QUOR Cloud"},
        {displayCloudName, "Quor-Cloud", "QUOR Cloud"},
        {displayCloudName, "tarvell_cloud", "tarvell_cloud"},
        {displayCloudName, "quor  cloud", "quor  cloud"},
        {displayCloudName, "quor cloud 2", "quor cloud 2"},
        {canonicalProjectID, "Projects/Tarvell", "projects/quor"},
        {canonicalProjectID, "PROJECTS/QUOR", "projects/quor"},
        {canonicalProjectID, "Tarvell", "quor"},
        {canonicalProjectID, "Quor", "Quor"},
        {canonicalProjectID, "Projects/Other", "Projects/Other"},
    };
    for (const auto& row : rows) EXPECT_EQ(row.fold(row.in), row.out) << row.in;
}

// An exact id among the channels wins. Otherwise a channel equal under canonicalProjectID matches,
// and the result is that channel's own spelling, not the folded form.
TEST(ProductNames, MatchingProjectIdPrefersExactChannels) {
    auto channels = [](std::initializer_list<const char*> names) {
        std::vector<BoardChannelSubscription> out;
        for (const char* n : names) out.push_back(BoardChannelSubscription{n, {}, false, 0, {}});
        return out;
    };
    EXPECT_EQ(matchingProjectID("projects/tarvell", channels({"projects/quor"})), "projects/quor");
    EXPECT_EQ(matchingProjectID("projects/quor", channels({"projects/tarvell"})),
              "projects/tarvell");
    // The channel that matches only by folding stands first here, so returning the first match of
    // either kind would give "Projects/Tarvell".
    EXPECT_EQ(matchingProjectID("projects/quor", channels({"Projects/Tarvell", "projects/quor"})),
              "projects/quor");
    EXPECT_EQ(matchingProjectID("tarvell", channels({"quor"})), "quor");
    // "Quor" is left alone by canonicalProjectID, so it does not meet "quor" and comes back as
    // given, just as an id does when there are no channels.
    EXPECT_EQ(matchingProjectID("Quor", channels({"quor"})), "Quor");
    EXPECT_EQ(matchingProjectID("x", {}), "x");
}

}  // namespace
}  // namespace quorlex
