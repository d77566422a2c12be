// Router profile and policy method records: required texts, the partial policy update, and
// round trips.
#include <gtest/gtest.h>

#include "RpcTestSupport.hpp"
#include "model/RadozuMethods.hpp"

namespace quorlex {
namespace {

using testing::parse;
using testing::reader;
using testing::reread;

TEST(RpcRadozuMethods, Reading) {
    // The reader discards the record, so a row checks whether reading throws DecodeError and
    // nothing about the values. Optional fields may be missing or null, but a wrong type is
    // refused and not taken as absent: "email":false fails although email may be left out. Unknown
    // keys pass, as "x":1 in the last row shows.
    testing::expectReadCases({
        {"list", reader<RadozuProfilesListResult>(), R"({"profiles":[]})", true},
        {"list", reader<RadozuProfilesListResult>(), R"({"profiles":[],"device_slots":null})",
         true},
        {"list", reader<RadozuProfilesListResult>(), R"({"device_slots":{}})", false},
        {"list", reader<RadozuProfilesListResult>(), R"({"profiles":[],"device_slots":5})", false},
        {"list", reader<RadozuProfilesListResult>(), R"({"profiles":[{"id":"a"},{"label":"x"}]})",
         false},
        {"login result", reader<RadozuProfileLoginResult>(), R"({"launched":true,"message":"m"})",
         false},
        {"login result", reader<RadozuProfileLoginResult>(),
         R"({"launched":true,"chrome_profile_dir":"/d"})", false},
        {"login result", reader<RadozuProfileLoginResult>(),
         R"({"launched":true,"chrome_profile_dir":"/d","message":"m"})", true},
        {"redeem", reader<RadozuRedeemResetResult>(), R"({"redeemed":false})", false},
        {"add", reader<RadozuProfileAddParams>(), R"({"provider":"codex","id":"w"})", false},
        {"add", reader<RadozuProfileAddParams>(),
         R"({"provider":"codex","id":"w","label":"Work","email":false})", false},
        {"login", reader<RadozuProfileLoginParams>(),
         R"({"provider":"claude","id":"p","personal":"no"})", false},
        {"target", reader<RadozuProfileTargetParams>(), R"({"provider":"claude"})", false},
        {"policy", reader<RadozuPolicyUpdateParams>(), R"({"model_fallback":0})", false},
        {"policy", reader<RadozuPolicyUpdateParams>(), R"({"project_pins":{"a":1}})", false},
        {"policy", reader<RadozuPolicyUpdateParams>(), R"({"project_pins":null,"x":1})", true},
    });

    // The table shows that a list without device_slots reads. This shows what it reads as: an
    // empty optional, which the writer leaves out instead of writing null.
    const auto listed = RadozuProfilesListResult::fromJson(parse(R"({"profiles":[]})"));
    EXPECT_FALSE(listed.deviceSlots.has_value());
    EXPECT_FALSE(listed.toJson().contains("device_slots"));
}

TEST(RpcRadozuMethods, PolicyUpdateNamesOnlyTheSettingsItChanges) {
    RadozuPolicyUpdateParams fallbackOff;
    // A setting of false is a change to send, distinct from a setting that is not named, so the
    // writer must test for presence and not for truth.
    fallbackOff.modelFallback = false;
    EXPECT_EQ(fallbackOff.toJson().dump(), R"({"model_fallback":false})");

    RadozuPolicyUpdateParams noPins;
    // An empty map is present and goes out as {}, while an unset one writes no key. Equality has
    // to keep the two apart as well, or the round trip below could lose the difference unseen.
    noPins.projectPins = std::map<std::string, std::string>{};
    EXPECT_EQ(noPins.toJson().dump(), R"({"project_pins":{}})");
    EXPECT_FALSE(noPins == RadozuPolicyUpdateParams{});
    EXPECT_EQ(RadozuPolicyUpdateParams{}.toJson().dump(), "{}");

    // The values follow the member order. The five flags alternate between true and false, so a
    // reader or writer that swapped two neighbours would fail the round trip.
    RadozuPolicyUpdateParams all{
        "claude", "codex", true, false,
        true,     false,   true, std::map<std::string, std::string>{{"proj", "codex:work"}}};
    EXPECT_EQ(reread(all), all);
    EXPECT_EQ(reread(noPins), noPins);
}

TEST(RpcRadozuMethods, RoundTrips) {
    const RadozuProfileAddParams add{"codex", "work", "Work", std::nullopt};
    // Comparing the dumped text fixes the key order too, and shows that an unset email leaves no
    // key behind.
    EXPECT_EQ(add.toJson().dump(), R"({"provider":"codex","id":"work","label":"Work"})");
    EXPECT_EQ(reread(add), add);
    const RadozuProfileAddParams withEmail{"claude", "p", "P", "p@example.com"};
    EXPECT_EQ(reread(withEmail), withEmail);

    const RadozuProfileLoginParams login{"claude", "p", true, true};
    EXPECT_EQ(reread(login), login);
    // For personal use, unset and false are different answers, so the records must not compare
    // equal.
    EXPECT_FALSE((RadozuProfileLoginParams{"claude", "p", true, std::nullopt}) ==
                 (RadozuProfileLoginParams{"claude", "p", true, false}));
    EXPECT_EQ(reread(RadozuProfileLoginResult{true, "/c", "Opened"}),
              (RadozuProfileLoginResult{true, "/c", "Opened"}));
    EXPECT_EQ(reread(RadozuProfileTargetParams{"codex", "w"}),
              (RadozuProfileTargetParams{"codex", "w"}));
    EXPECT_EQ(reread(RadozuRedeemResetResult{false, "Not earned"}),
              (RadozuRedeemResetResult{false, "Not earned"}));

    // The two raw strings join into one JSON text, split after the comma that follows the profiles
    // array.
    const auto listed = RadozuProfilesListResult::fromJson(
        parse(R"({"profiles":[{"id":"codex-work","provider":"codex"}],)"
              R"("device_slots":{"provider":"claude","used":1,"limit":2,"accounts":["a"]}})"));
    // The assertion ends the test here if the slots are missing, because the next line
    // dereferences the optional.
    ASSERT_TRUE(listed.deviceSlots.has_value());
    EXPECT_EQ(listed.deviceSlots->used, 1);
    // Records are compared, not texts, so the writer need not repeat the fixture character for
    // character.
    EXPECT_EQ(reread(listed), listed);
}

}  // namespace
}  // namespace quorlex
