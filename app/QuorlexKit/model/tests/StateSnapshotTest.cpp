// Tests of StateSnapshot and RoutingPolicyView: defaults, refusal propagation from one bad
// element, the device slot summary that never refuses, strict policy fields, plug-ins,
// decisions and the automatic-routing enrolment.
#include <gtest/gtest.h>

#include "RecordTestSupport.hpp"
#include "model/StateSnapshot.hpp"

namespace quorlex {
namespace {

using testing::readRecord;

std::optional<StateSnapshot> state(const std::string& members, std::string* why = nullptr) {
    return readRecord<StateSnapshot>(
        R"({"daemon_version":"1.0")" + (members.empty() ? "" : "," + members) + "}", why);
}

TEST(StateSnapshot, VersionAloneReadsWithDefaults) {
    auto s = state("");
    ASSERT_TRUE(s);
    EXPECT_TRUE(s->sessions.empty() && s->notifications.empty() && s->profiles.empty() &&
                s->devices.empty());
    EXPECT_FALSE(s->deviceSlots);
    EXPECT_TRUE(s->policy == RoutingPolicyView{});
    EXPECT_TRUE(s->board == BoardSnapshot{});
    EXPECT_EQ(testing::keysOf(s->toJson()),
              (std::vector<std::string>{"daemon_version", "sessions", "notifications", "profiles",
                                        "policy", "devices", "board"}));
    testing::expectRoundTrip(*s);
    EXPECT_TRUE(*state(R"("sessions":[])") == *s);
    EXPECT_FALSE(readRecord<StateSnapshot>("{}"));
    EXPECT_FALSE(readRecord<StateSnapshot>(R"({"daemon_version":1})"));
}

TEST(StateSnapshot, OneBadElementRefusesTheWholeSnapshot) {
    struct Row {
        std::string members;
        std::string path;  // of the refusal
    };
    const std::vector<Row> rows = {
        {R"("sessions":[{"id":"a"},{"id":"b","screen_epoch":-1}])", "sessions[1].screen_epoch"},
        {R"("sessions":{"id":"a"})", "sessions"},
        {R"("sessions":[{"id":"a"},{"title":"no id"}])", "sessions[1].id"},
        {R"("notifications":[{"id":3}])", "notifications[0].id"},
        {R"("profiles":[{"id":"p","preserved_in_place":1}])", "profiles[0].preserved_in_place"},
        {R"("devices":[{"id":"d"},{"id":"e","short_name":1}])", "devices[1].short_name"},
        {R"("policy":{"max_effort_only":"yes"})", "policy.max_effort_only"},
        {R"("policy":{"automation":{}})", "policy.automation.revision"},
        {R"("policy":[])", "policy"},
        {R"("board":"none")", "board"},
    };
    for (const auto& row : rows) {
        std::string why;
        EXPECT_FALSE(state(row.members, &why)) << row.members;
        EXPECT_EQ(why.rfind(row.path + ": ", 0), 0u) << row.members << " -> " << why;
    }
}

TEST(StateSnapshot, LenientPartsNeverRefuse) {
    EXPECT_FALSE(state(R"("device_slots":"x")")->deviceSlots);
    EXPECT_FALSE(state(R"("device_slots":5)")->deviceSlots);
    auto slots = state(R"("device_slots":{})")->deviceSlots;
    ASSERT_TRUE(slots);
    EXPECT_TRUE(*slots == (DeviceSlotSummary{"codex", 0, 3, {}}));
    EXPECT_TRUE(state(R"("policy":null)")->policy == RoutingPolicyView{});
    EXPECT_TRUE(state(R"("board":{"tasks":[{"no":"id"}]})")->board == BoardSnapshot{});
    // A lenient field inside a session does not refuse the snapshot.
    EXPECT_EQ(state(R"("sessions":[{"id":"a","pid":"x"}])")->sessions.size(), 1u);
}

TEST(StateSnapshot, FullSnapshotRoundTrips) {
    auto s = state(R"(
        "sessions":[{"id":"a","screen_epoch":3,"screen_lines":["x"]},{"id":"b","kind":"codex"}],
        "notifications":[{"id":"perm:1","acked":true}],
        "profiles":[{"id":"work","window_5h":{"used_percent":40}}],
        "device_slots":{"provider":"claude","used":1,"limit":2,"accounts":["a"]},
        "policy":{"automation":{"revision":3,"profiles":[]},"max_effort_only":false,
                  "recommended_default_tier":"opus","project_pins":{"p":"m"},
                  "loaded_plugins":[{"id":"pl"}],"recent_decisions":[{"timestamp":"5"}]},
        "devices":[{"id":"local"}],
        "board":{"connected":true,"threads":[{"id":"h"}]})");
    ASSERT_TRUE(s);
    EXPECT_EQ(s->sessions.size(), 2u);
    testing::expectRoundTrip(*s);
    StateSnapshot changed = *s;
    changed.sessions[1].ptyTail = "x";
    EXPECT_FALSE(changed == *s);
}

TEST(RoutingPolicyView, DefaultsAndLenientFields) {
    auto p = readRecord<RoutingPolicyView>("{}");
    ASSERT_TRUE(p);
    EXPECT_TRUE(*p == RoutingPolicyView{});
    EXPECT_EQ(p->interactivePreferredProvider, "claude");
    EXPECT_EQ(p->headlessPreferredProvider, "codex");
    EXPECT_TRUE(p->crossFamilyReview && p->modelFallback && p->crossProviderFallback);
    EXPECT_FALSE(p->autoFolderTrust || p->codexEarnedResets);
    EXPECT_EQ(
        testing::keysOf(p->toJson()),
        (std::vector<std::string>{
            "interactive_preferred_provider", "headless_preferred_provider", "cross_family_review",
            "model_fallback", "cross_provider_fallback", "auto_folder_trust", "codex_earned_resets",
            "project_pins", "loaded_plugins", "recent_decisions"}));

    auto odd = readRecord<RoutingPolicyView>(
        R"({"cross_family_review":"no","recommended_default_tier":"Opus",
            "recommended_frontier_tier":"fable","project_pins":{"a":"m","b":1},
            "interactive_preferred_provider":" Codex ",
            "loaded_plugins":[{"id":"a"},{"kind":"advisor"}]})");
    ASSERT_TRUE(odd);
    EXPECT_TRUE(odd->crossFamilyReview);
    EXPECT_EQ(odd->recommendedDefaultTier, std::nullopt);
    EXPECT_EQ(odd->recommendedFrontierTier, ModelTier::fable);
    EXPECT_TRUE(odd->projectPins.empty());
    EXPECT_EQ(odd->interactivePreferredProvider, " Codex ");
    EXPECT_TRUE(odd->loadedPlugins.empty());

    auto plugin =
        readRecord<RoutingPolicyView>(R"({"loaded_plugins":[{"id":"a"}]})")->loadedPlugins;
    ASSERT_EQ(plugin.size(), 1u);
    EXPECT_TRUE(plugin[0] == (PolicyPluginSummary{"a", "advisor", "", "", true}));
}

TEST(RoutingPolicyView, AutomationIsStrict) {
    auto onlyRevision = readRecord<AutomaticRouting>(R"({"revision":4})");
    ASSERT_TRUE(onlyRevision);
    EXPECT_FALSE(onlyRevision->profiles || onlyRevision->excludedProfiles);
    EXPECT_EQ(onlyRevision->toJson().dump(), R"({"revision":4})");

    auto empty = readRecord<AutomaticRouting>(R"({"revision":4,"profiles":[]})");
    ASSERT_TRUE(empty && empty->profiles);
    EXPECT_FALSE(*empty == *onlyRevision);
    EXPECT_EQ(empty->toJson().dump(), R"({"revision":4,"profiles":[]})");

    auto full = readRecord<AutomaticRouting>(
        R"({"revision":18446744073709551615,"profiles":[{"provider":"codex","id":"w","expires_at":9}],
            "excluded_profiles":[{"provider":"claude","id":"x"}]})");
    ASSERT_TRUE(full);
    testing::expectRoundTrip(*full);

    for (const char* bad :
         {R"({})", R"({"revision":-1})", R"({"revision":"4"})",
          R"({"revision":1,"profiles":[{"provider":"codex"}]})",
          R"({"revision":1,"profiles":[{"provider":"c","id":"w","expires_at":"9"}]})",
          R"({"revision":1,"excluded_profiles":{}})"})
        EXPECT_FALSE(readRecord<AutomaticRouting>(bad)) << bad;
}

TEST(RoutingDecisionItem, TimestampAndIdentity) {
    auto iso =
        readRecord<RoutingDecisionItem>(R"({"timestamp":"2026-12-15T03:40:00Z","model":"m"})");
    ASSERT_TRUE(iso);
    EXPECT_EQ(iso->timestamp, 1797306000);
    EXPECT_EQ(readRecord<RoutingDecisionItem>(R"({"timestamp":"later"})")->timestamp, 0);
    RoutingDecisionItem d{1795135000, {}, "s", "claude", "opus", "p"};
    EXPECT_EQ(d.id(), "1795135000-none-opus");
    d.timestamp = -3;
    d.sessionId = "s1";
    EXPECT_EQ(d.id(), "-3-s1-opus");
    testing::expectRoundTrip(d);
    EXPECT_FALSE(readRecord<RoutingDecisionItem>("[]"));
}

}  // namespace
}  // namespace quorlex
