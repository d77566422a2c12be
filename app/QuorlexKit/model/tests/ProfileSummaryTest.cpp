// Tests of ProfileSummary and its usage records: lenient and strict keys, nested records that
// fall back to absent or the empty window, written key order, and the sign-in command line.
#include <gtest/gtest.h>

#include "RecordTestSupport.hpp"
#include "model/ProfileSummary.hpp"

namespace quorlex {
namespace {

using testing::readRecord;

// Builds the JSON by plain concatenation, so members and id must already be escaped as JSON text.
// A refused read is recorded as a failure and a default record is returned, which lets the calling
// test go on without touching an empty optional.
ProfileSummary profile(const std::string& members, const std::string& id = "work") {
    std::string text = R"({"id":")" + id + "\"" + (members.empty() ? "" : "," + members) + "}";
    std::string why;
    auto read = readRecord<ProfileSummary>(text, &why);
    EXPECT_TRUE(read) << text << ": " << why;
    return read.value_or(ProfileSummary{});
}

TEST(ProfileSummary, OnlyIdGivesDefaults) {
    ProfileSummary p = profile("");
    EXPECT_EQ(p.provider, "claude");
    // With no label key, the label is made from the id: "work" becomes "Work".
    EXPECT_EQ(p.label, "Work");
    EXPECT_TRUE(p.personalDir.empty() && p.workDir.empty() && p.chromeProfileDir.empty());
    EXPECT_FALSE(p.personalBusy || p.workBusy || p.signedIn || p.earnedResetAvailable);
    EXPECT_TRUE(p.window5h.isEmpty() && p.window7d.isEmpty());
    EXPECT_TRUE(p.modelHeldUntil.empty() && p.qualifiedModels.empty());
    EXPECT_FALSE(p.assignedElsewhere || p.localMonitor || p.ownerReadout || p.email ||
                 p.preservedInPlace || p.heldUntil || p.tokenVelocity || p.usageObservation);
    EXPECT_EQ(p.uniqueKey(), "claude:work");
    // Empty windows are written as null rather than left out, so both keys still appear in the
    // list below, while the absent optional members leave no key at all.
    OrderedJson written = p.toJson();
    EXPECT_TRUE(written["window_5h"].is_null() && written["window_7d"].is_null());
    EXPECT_EQ(testing::keysOf(written),
              (std::vector<std::string>{"id", "provider", "label", "personal_dir", "work_dir",
                                        "chrome_profile_dir", "personal_busy", "work_busy",
                                        "signed_in", "model_held_until", "qualified_models",
                                        "window_5h", "window_7d", "earned_reset_available"}));
    testing::expectRoundTrip(p);
}

TEST(ProfileSummary, LenientAndStrictKeys) {
    // A provider of the wrong type falls back to the default instead of failing the record. An
    // empty label that is present is kept, and does not trigger the label made from the id.
    EXPECT_EQ(profile(R"("provider":7)").provider, "claude");
    EXPECT_EQ(profile(R"("label":"")").label, "");
    EXPECT_EQ(profile("", "my profile").label, "My Profile");
    // Each word gets a capital first letter and small letters after it, and runs of spaces
    // survive: "mY  pROFILE" gives "My  Profile", still with two spaces.
    EXPECT_EQ(profile("", "mY  pROFILE").label, "My  Profile");
    // Digits in a string are accepted for this number, unlike used_percent in the window rows
    // further down, where "12" counts as no value.
    EXPECT_EQ(profile(R"("held_until":"12")").heldUntil, 12);
    EXPECT_EQ(profile(R"("model_held_until":null)").modelHeldUntil.size(), 0u);
    EXPECT_EQ(profile(R"("model_held_until":{"m":5})").modelHeldUntil.at("m"), 5);
    // One element that is not a string empties the whole list; "a" is not kept on its own.
    EXPECT_TRUE(profile(R"("qualified_models":["a",2])").qualifiedModels.empty());

    // These keys are strict: a value of the wrong type refuses the whole profile. A null
    // model_held_until reads as an empty map, but an array, or a fractional time inside the map,
    // is an error. The id is present in each text, so the member under test is what causes the
    // refusal.
    for (const std::string members :
         {R"("preserved_in_place":"yes")", R"("assigned_elsewhere":1)",
          R"("work_needs_reconciliation":"no")", R"("chrome_profile_directory":false)",
          R"("personal_signed_in":1)", R"("work_signed_in":"true")",
          R"("model_held_until":{"m":1.5})", R"("model_held_until":[])"})
        EXPECT_FALSE(readRecord<ProfileSummary>(R"({"id":"w",)" + members + "}")) << members;
    // The id is the one key without a fallback, so a record lacking it is refused even though
    // provider is fine.
    EXPECT_FALSE(readRecord<ProfileSummary>(R"({"provider":"codex"})"));
}

TEST(ProfileSummary, NestedRecordsFallBackAsAWhole) {
    // An unknown state drops only the readout. The profile itself must still read, because the
    // helper reports a failure otherwise.
    EXPECT_FALSE(profile(R"("owner_readout":{"state":"ok"})").ownerReadout);
    auto readout = profile(R"("owner_readout":{"state":"accessRequired"})").ownerReadout;
    ASSERT_TRUE(readout);
    EXPECT_EQ(readout->state, ProfileOwnerReadout::State::accessRequired);
    EXPECT_FALSE(readout->observedAt || readout->monitorStatus || readout->modelHeldUntil);
    // A nested failure fails the readout, which the profile drops.
    EXPECT_FALSE(profile(R"("owner_readout":{"state":"verified","monitor_status":{"reason":"r"}})")
                     .ownerReadout);
    // The inner usage_observation lacks observed_at, and that takes the whole local monitor with
    // it. The next check reads the same monitor without the observation and keeps it, so the
    // status with only a source is not the cause.
    EXPECT_FALSE(profile(R"("local_monitor":{"device_id":"d","status":{"source":"s"},
                                             "usage_observation":{"source":"s"}})")
                     .localMonitor);
    EXPECT_TRUE(
        profile(R"("local_monitor":{"device_id":"d","status":{"source":"s"}})").localMonitor);
    // A negative interval makes the velocity record unreadable, so it becomes absent rather than
    // being clamped to zero.
    EXPECT_FALSE(profile(R"("token_velocity":{"source":"s","observed_at":1,"interval_seconds":-1,
                                              "output_tokens":2})")
                     .tokenVelocity);
    EXPECT_FALSE(
        profile(R"("reset_observation":{"source":"s","observed_at":1.5,"available_count":1})")
            .resetObservation);

    struct Row {
        const char* window;
        UsageWindow expected;
    };
    // Null, a bare number and a percent given as text all yield the empty window, and the profile
    // still reads. reset_at may be ISO text and is stored as seconds since the epoch, so ten
    // seconds past midnight on 1 January 1970 becomes 10.
    const Row rows[] = {
        {"null", {}},
        {"7", {}},
        {R"({"used_percent":"12"})", {}},
        {R"({"used_percent":12})", {12.0, {}}},
        {R"({"used_percent":12.5,"reset_at":"1970-01-01T00:00:10Z"})", {12.5, 10}},
    };
    for (const auto& row : rows)
        EXPECT_TRUE(profile(std::string(R"("window_5h":)") + row.window).window5h == row.expected)
            << row.window;
    // reportedPercent keeps "nothing reported" apart from a real zero, while usedPercent() turns
    // both into 0. Code that must tell them apart has to look at the field.
    UsageWindow text = profile(R"("window_7d":{"used_percent":"x"})").window7d;
    EXPECT_EQ(text.reportedPercent, std::nullopt);
    EXPECT_EQ(text.usedPercent(), 0);
}

TEST(ProfileSummary, ObservationWithEmptyWindowWritesNull) {
    auto observation = readRecord<ProfileUsageObservation>(
        R"({"source":"s","observed_at":1,"window_5h":{},"window_7d":{"used_percent":3}})");
    ASSERT_TRUE(observation);
    // Inside an observation an empty object gives a window that is present but empty, which is a
    // different value from an absent one.
    ASSERT_TRUE(observation->window5h);
    EXPECT_TRUE(observation->window5h->isEmpty());
    OrderedJson written = observation->toJson();
    EXPECT_TRUE(written.contains("window_5h") && written["window_5h"].is_null());
    // The null written for the empty window reads back as absent, so this record does not equal
    // itself after a round trip. That is why the two sides are checked separately here instead of
    // through expectRoundTrip.
    auto back = ProfileUsageObservation::fromJson(Json::parse(written.dump()));
    EXPECT_FALSE(back.window5h);
    EXPECT_EQ(back.window7d, (UsageWindow{3.0, {}}));
    // The observation is stricter than the profile around it: observed_at as text is refused, and
    // so is a bare number for a window, which the profile's own window_5h takes as empty.
    EXPECT_FALSE(readRecord<ProfileUsageObservation>(R"({"source":"s","observed_at":"1"})"));
    EXPECT_FALSE(
        readRecord<ProfileUsageObservation>(R"({"source":"s","observed_at":1,"window_5h":3})"));
}

TEST(ProfileSummary, FullRecordRoundTripsInKeyOrder) {
    // Sets every key that the count below expects: the 31 members here plus the id added by the
    // helper make 32. A member added to the written record needs a value here and a new count.
    ProfileSummary p = profile(R"(
        "provider":"codex","label":"W","assigned_elsewhere":"dev2","interactive_guest_allowed":true,
        "local_monitor":{"device_id":"d","status":{"source":"s","last_attempt_at":3,"reason":"r"},
            "usage_observation":{"source":"s","observed_at":1,"reset_credits":2},
            "reset_observation":{"source":"s","observed_at":1,"available_count":2}},
        "usage_monitor_device_id":"d","usage_monitored_elsewhere":false,
        "owner_readout":{"state":"verified","observed_at":1,"personal_signed_in":true,
            "work_signed_in":false,"personal_busy":false,"work_busy":true,
            "work_needs_reconciliation":false,"held_until":9,"hold_reason":"h",
            "model_held_until":{"m":1},"usage_observation":{"source":"s","observed_at":1},
            "reset_observation":{"source":"s","observed_at":1,"available_count":-1},
            "monitor_status":{"source":"s"}},
        "work_needs_reconciliation":true,"email":"e@x","personal_dir":"/p","work_dir":"/w",
        "chrome_profile_dir":"/c","chrome_profile_directory":"Profile 1","personal_busy":true,
        "work_busy":false,"signed_in":true,"personal_signed_in":false,"work_signed_in":true,
        "preserved_in_place":false,"model_held_until":{"a":1,"b":2},"qualified_models":["m"],
        "window_5h":{"used_percent":1},"window_7d":{"reset_at":5},"held_until":10,
        "hold_reason":"limit","monitor_status":{"source":"s","reason":"r"},
        "reset_observation":{"source":"s","observed_at":2,"available_count":1},
        "earned_reset_available":true,"usage_observation":{"source":"s","observed_at":3},
        "token_velocity":{"source":"s","observed_at":4,"interval_seconds":60,"output_tokens":9})");
    EXPECT_TRUE(p.localMonitor && p.ownerReadout && p.monitorStatus && p.resetObservation &&
                p.usageObservation && p.tokenVelocity);
    testing::expectRoundTrip(p);
    EXPECT_EQ(testing::keysOf(p.toJson()).size(), 32u);
    // Optional members are written at their fixed place, not appended. This one comes right after
    // id, provider and label, whereas in the minimal record personal_dir holds index 3.
    EXPECT_EQ(testing::keysOf(p.toJson())[3], "assigned_elsewhere");
    EXPECT_EQ(testing::keysOf(p.ownerReadout->toJson()),
              (std::vector<std::string>{
                  "state", "observed_at", "personal_signed_in", "work_signed_in", "personal_busy",
                  "work_busy", "work_needs_reconciliation", "held_until", "hold_reason",
                  "model_held_until", "monitor_status", "usage_observation", "reset_observation"}));
    // The input gave last_attempt_at before reason, so the order comes from the writer and not
    // from the text that was read.
    EXPECT_EQ(testing::keysOf(p.localMonitor->status.toJson()),
              (std::vector<std::string>{"source", "reason", "last_attempt_at"}));

    ProfileSummary other = p;
    // Equality must reach into nested optional records: changing 9 output tokens to 10 is the only
    // difference between the two profiles.
    other.tokenVelocity->outputTokens = 10;
    EXPECT_FALSE(other == p);
}

TEST(ProfileSummary, SignInCommand) {
    struct Row {
        const char* members;
        bool personal;
        std::optional<std::string> expected;
    };
    // preserved_in_place picks the form of the command. Absent gives none, true gives a quor
    // command naming the profile id, and false gives the provider's own login with its config
    // directory set. That directory must be the one for the requested side and an absolute path; a
    // newline or a zero-width space in it yields no command. The provider is matched with case, so
    // "Codex" gets nothing.
    const Row rows[] = {
        {R"("provider":"codex")", true, std::nullopt},
        {R"("provider":"codex","preserved_in_place":true)", true,
         "quor codex login 'work' --personal"},
        {R"("provider":"claude","preserved_in_place":true)", false, "quor claude login 'work'"},
        {R"("provider":"Codex","preserved_in_place":true)", true, std::nullopt},
        {R"("provider":"claude","preserved_in_place":false,"work_dir":"/home/u/w x")", false,
         "env CLAUDE_CONFIG_DIR='/home/u/w x' claude auth login"},
        {R"("provider":"codex","preserved_in_place":false,"personal_dir":"/p'q")", true,
         "env CODEX_HOME='/p'\\''q' codex login"},
        {R"("provider":"codex","preserved_in_place":false,"personal_dir":"/p")", false,
         std::nullopt},
        {R"("provider":"claude","preserved_in_place":false,"work_dir":"rel/w")", false,
         std::nullopt},
        {R"("provider":"claude","preserved_in_place":false,"work_dir":"/w\nx")", false,
         std::nullopt},
        {R"("provider":"claude","preserved_in_place":false,"work_dir":"/w\u200bx")", false,
         std::nullopt},
        {R"("provider":"shell","preserved_in_place":false,"work_dir":"/w")", false, std::nullopt},
    };
    for (const auto& row : rows)
        EXPECT_EQ(profile(row.members).signInCommand(row.personal), row.expected) << row.members;

    // A single quote inside the id closes the quoted text, adds an escaped quote and opens it
    // again, so it's becomes 'it'\''s' and the shell still sees one word.
    EXPECT_EQ(
        profile(R"("provider":"codex","preserved_in_place":true)", "it's").signInCommand(true),
        "quor codex login 'it'\\''s' --personal");
    // An id that starts with a dash could be taken for an option even when quoted, so no command
    // is offered. A control character or an empty id has the same result. The provider defaults to
    // claude here, so the id alone decides.
    EXPECT_EQ(profile(R"("preserved_in_place":true)", "-rf").signInCommand(false), std::nullopt);
    EXPECT_EQ(profile(R"("preserved_in_place":true)", "a\\u0007b").signInCommand(false),
              std::nullopt);
    EXPECT_EQ(profile(R"("preserved_in_place":true)", "").signInCommand(false), std::nullopt);
}

TEST(ProfileSummary, PersonalSignIn) {
    EXPECT_TRUE(profile(R"("signed_in":true)").canUsePersonalSignIn());
    // personal_signed_in overrides signed_in in both directions when it is present; signed_in
    // counts only when the personal key is absent.
    EXPECT_FALSE(profile(R"("signed_in":true,"personal_signed_in":false)").canUsePersonalSignIn());
    EXPECT_TRUE(profile(R"("signed_in":false,"personal_signed_in":true)").canUsePersonalSignIn());
}

}  // namespace
}  // namespace quorlex
