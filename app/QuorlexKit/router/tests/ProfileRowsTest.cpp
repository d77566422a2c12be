// The router rows as plain values: a profile's state and first blocking reason, the status
// texts, which reading a window uses and how it reads, earned resets and output, the table's
// sort, widths and search, and account colours that do not depend on the list order.
#include <algorithm>
#include <random>

#include <gtest/gtest.h>

#include "model/Enumerations.hpp"
#include "store/router/ProfileRows.hpp"

namespace quorlex::store {
namespace {

// The fixed present, in seconds. Tests write other times as offsets from it, such as T + 3600 for
// an hour ahead, so results do not depend on the clock.
constexpr std::int64_t T = 1'790'000'000;

// A profile with nothing in its way: signed in, 20% and 30% used, both resets ahead. Tests change
// one or two fields of it, so a different outcome comes from that change. It sets the overall
// sign-in flag and leaves the personal and queue flags alone.
ProfileSummary signedInProfile(std::string provider = "claude", std::string id = "p") {
    ProfileSummary p;
    p.provider = std::move(provider);
    p.id = std::move(id);
    p.label = "Label";
    p.signedIn = true;
    p.window5h = UsageWindow{20.0, T + 3600};
    p.window7d = UsageWindow{30.0, T + 86400};
    return p;
}

// Builds a row at a chosen time with optional names for the assigned and the monitoring device.
// The provider name is that of claude even when the profile belongs to codex.
RadozuProfileRow rowOf(ProfileSummary p, std::int64_t now = T,
                       std::optional<std::string> assigned = {},
                       std::optional<std::string> monitoring = {}) {
    // Copied first, because the order in which arguments are evaluated is unspecified and p is
    // moved from in the same call.
    const std::string name = p.label;
    return RadozuProfileRow::make(std::move(p), name, providerDisplayName("claude"), now,
                                  std::move(assigned), std::move(monitoring));
}

// Fills the five-hour window only; a test that needs a seven-day window or reset credits adds them
// to the result.
ProfileUsageObservation reading(std::string source, std::int64_t at, std::optional<double> used5h,
                                std::optional<std::int64_t> reset5h = {}) {
    ProfileUsageObservation o;
    o.source = std::move(source);
    o.observedAt = at;
    o.window5h = UsageWindow{used5h, reset5h};
    return o;
}

// Each case changes a fresh ready profile and names the expected state. Cases that set several
// obstacles at once fix their precedence; the others probe boundaries such as a hold ending
// exactly now or a window at 99.99, 100 and 100.5 percent.
TEST(FleetProfileState, TheFirstReasonAProfileCannotWorkDecides) {
    struct Case {
        const char* name;
        std::function<void(ProfileSummary&)> change;
        FleetProfileState expected;
    };
    const std::string opus(defaultModelId(ModelTier::opus));
    const Case cases[] = {
        {"ready", [](ProfileSummary&) {}, FleetProfileState::available},
        {"assigned beats every other reason",
         [](ProfileSummary& p) {
             // Four obstacles at once: assignment has to win over a running hold, a busy lane and
             // a missing sign-in.
             p.assignedElsewhere = "other";
             p.heldUntil = T + 60;
             p.personalBusy = true;
             p.signedIn = false;
         },
         FleetProfileState::assigned},
        {"a hold ending later", [](ProfileSummary& p) { p.heldUntil = T + 1; }, FleetProfileState::held},
        {"a hold ending now is over", [](ProfileSummary& p) { p.heldUntil = T; }, FleetProfileState::available},
        {"a past hold ignores its left-over reason",
         [](ProfileSummary& p) {
             // Once a hold time is given it decides: five seconds past, it ends the hold although
             // the reason text is still there. A reason without a time does hold, as the
             // blank-reason case shows.
             p.heldUntil = T - 5;
             p.holdReason = "usage";
         },
         FleetProfileState::available},
        {"an empty reason holds nothing", [](ProfileSummary& p) { p.holdReason = ""; }, FleetProfileState::available},
        {"a reason of one blank holds", [](ProfileSummary& p) { p.holdReason = " "; }, FleetProfileState::held},
        {"busy before sign-in",
         [](ProfileSummary& p) {
             // Both obstacles are present, so the result shows that busy is tested before sign-in.
             p.personalBusy = true;
             p.personalSignedIn = false;
         },
         FleetProfileState::busy},
        {"the personal lane decides over the overall flag",
         [](ProfileSummary& p) { p.personalSignedIn = false; }, FleetProfileState::signIn},
        {"full five-hour window", [](ProfileSummary& p) { p.window5h = {100.0, T + 60}; }, FleetProfileState::quota},
        {"full with no reset time", [](ProfileSummary& p) { p.window5h = {100.0, std::nullopt}; }, FleetProfileState::quota},
        {"full with reset 0", [](ProfileSummary& p) { p.window5h = {100.0, 0}; }, FleetProfileState::quota},
        {"full window whose reset is now has room again",
         [](ProfileSummary& p) { p.window5h = {100.0, T}; }, FleetProfileState::available},
        {"a reading above 100 is not full",
         [](ProfileSummary& p) { p.usageObservation = reading("claude_cli_usage", T - 10, 100.5, T + 60); },
         FleetProfileState::available},
        {"99.99 is not full", [](ProfileSummary& p) { p.window5h = {99.99, T + 60}; }, FleetProfileState::available},
        {"a stale full reading still counts",
         [](ProfileSummary& p) { p.usageObservation = reading("codex_local_work", T - 5000, 100.0, T + 60); },
         FleetProfileState::quota},
        // The reading carries no seven-day window, so no window is full; the router's own
        // seven-day figure leaves no headroom for any tier.
        {"every runnable tier at 0 headroom",
         [](ProfileSummary& p) {
             p.window7d = {100.0, T + 99};
             p.usageObservation = reading("claude_cli_usage", T - 10, 50.0, T + 60);
         },
         FleetProfileState::quota},
        {"only tier on a model hold",
         [opus](ProfileSummary& p) {
             // Opus is the single qualified model and its hold has 600 s to run, so no tier is
             // left; the state is held, not unavailable.
             p.qualifiedModels = {opus};
             p.modelHeldUntil = {{opus, T + 600}};
         },
         FleetProfileState::held},
        {"only tier held in the past and unqualified elsewhere",
         [opus](ProfileSummary& p) {
             // The hold on opus ended 600 s ago and no longer counts, and the one qualified model
             // belongs to no known tier, so nothing can run and nothing is being waited for.
             p.qualifiedModels = {"gpt-unknown-model"};
             p.modelHeldUntil = {{opus, T - 600}};
         },
         FleetProfileState::unavailable},
    };
    for (const auto& c : cases) {
        // A new profile for each case keeps one case's changes out of the next.
        ProfileSummary p = signedInProfile();
        c.change(p);
        EXPECT_EQ(fleetProfileState(p, T), c.expected) << c.name;
    }
    // Each state's text must lead back to the same state, so two states can never share a text.
    for (const auto state : allFleetProfileStates)
        EXPECT_EQ(fleetStateFromText(fleetStateText(state)), state);
    // "Ready" is the title a row shows for the available state; as a state text it is not
    // accepted.
    EXPECT_FALSE(fleetStateFromText("ready"));
}

// Checks the three texts of a row together, because one cause can speak in one of them and not in
// another: a model hold has a retry time in the detail, while the allowance text stays general.
// The same split shows for a full reading 1201 s old, which still names its window but no longer
// promises a renewal.
TEST(ProfileRow, StatusTitlesSummariesAndAllowance) {
    struct Case {
        const char* name;
        std::function<void(ProfileSummary&)> change;
        std::string label;
        std::string detail;
        std::string allowance;
    };
    const std::string opus(defaultModelId(ModelTier::opus));
    const Case cases[] = {
        {"ready", [](ProfileSummary& p) { p.workSignedIn = true; }, "Ready",
         "Interactive ready \u00b7 Queue signed in", "QUOR checks again automatically"},
        {"ordinary usage in any case, no retry time",
         [](ProfileSummary& p) { p.holdReason = "Declined ORDINARY Usage"; }, "Provider limit",
         "Provider declined usage", "QUOR checks again automatically"},
        {"usage hold with retry",
         [](ProfileSummary& p) {
             // The word usage in the reason selects the title, and the detail gives the retry time
             // alone. 7200 s reads as 2h 0m.
             p.holdReason = "usage spike";
             p.heldUntil = T + 7200;
         },
         "Usage hold", "Retry in 2h 0m", "QUOR retries in 2h 0m"},
        {"paused with reason and retry",
         [](ProfileSummary& p) {
             // A reason without a title of its own is quoted in the detail, followed by the retry
             // time. 120 s reads as 2m, with no hour part.
             p.holdReason = "maintenance";
             p.heldUntil = T + 120;
         },
         "Paused", "maintenance \u00b7 Retry in 2m", "QUOR retries in 2m"},
        {"model limit counts down to the earliest hold",
         [opus](ProfileSummary& p) {
             // The profile's own hold ended 10 s ago, which leaves the model holds. Of T + 7200
             // and T + 18000 the earlier is counted down, giving 2h 0m and not 5h 0m.
             p.heldUntil = T - 10;
             p.qualifiedModels = {opus};
             p.modelHeldUntil = {{opus, T + 7200}, {"other-model", T + 18000}};
         },
         "Model limit", "Retry in 2h 0m", "QUOR checks again automatically"},
        {"both windows full",
         [](ProfileSummary& p) {
             // Allowance is back only when both windows have room, so the later reset counts: 7200
             // s, not 600 s.
             p.window5h = {100.0, T + 600};
             p.window7d = {100.0, T + 7200};
         },
         "At limit", "5h + 7d window full", "Allowance renews in 2h 0m"},
        {"a stale full reading names its window but renews nothing",
         [](ProfileSummary& p) { p.usageObservation = reading("codex_local_work", T - 1201, 100.0, T + 60); },
         "At limit", "5h window full", "QUOR checks again automatically"},
        {"sign in with queue signed in and free",
         [](ProfileSummary& p) {
             // The queue lane is signed in and idle, so the detail can report that queued work
             // still has its sign-in.
             p.personalSignedIn = false;
             p.workSignedIn = true;
         },
         "Sign in", "Queued work signed in", "QUOR checks again automatically"},
        {"sign in with queue busy",
         [](ProfileSummary& p) {
             // Same sign-in flags as the case before, but a busy queue lane brings the detail back
             // to the plain lane name.
             p.personalSignedIn = false;
             p.workSignedIn = true;
             p.workBusy = true;
         },
         "Sign in", "Interactive CLI", "QUOR checks again automatically"},
        {"assigned without a device name", [](ProfileSummary& p) { p.assignedElsewhere = "d1"; },
         "Sessions run on the home device", "", "QUOR checks again automatically"},
        {"assigned with guests",
         [](ProfileSummary& p) {
             // Guest access changes both texts: the title speaks of queued jobs alone, and the
             // detail adds that interactive sessions may run here.
             p.assignedElsewhere = "d1";
             p.interactiveGuestAllowed = true;
         },
         "Queued jobs run on the home device", "Interactive sessions can also run on this device.",
         "QUOR checks again automatically"},
    };
    for (const auto& c : cases) {
        ProfileSummary p = signedInProfile();
        c.change(p);
        const auto row = rowOf(p);
        EXPECT_EQ(row.stateLabel(), c.label) << c.name;
        EXPECT_EQ(row.stateDetail(), c.detail) << c.name;
        EXPECT_EQ(row.allowanceText(), c.allowance) << c.name;
    }
}

// One profile is changed step by step, so each expectation builds on the fields set before it.
// While the account is assigned, the status comes from the owner's readout; the second half covers
// an unassigned profile, whose own queue flags are used.
TEST(ProfileRow, QueueStatusFollowsTheOwnerReadoutOfAnAssignedAccount) {
    ProfileSummary p = signedInProfile();
    p.assignedElsewhere = "home";
    ProfileOwnerReadout readout;
    readout.state = ProfileOwnerReadout::State::unreachable;
    p.ownerReadout = readout;
    EXPECT_EQ(rowOf(p).queueStatus(), "Device offline");
    // A verified state alone is not enough: without an observation time there is no reading to
    // report.
    p.ownerReadout->state = ProfileOwnerReadout::State::verified;
    EXPECT_EQ(rowOf(p).queueStatus(), "Awaiting device reading") << "no observation time";
    p.ownerReadout->observedAt = T - 30;
    p.ownerReadout->workSignedIn = true;
    p.ownerReadout->workBusy = false;
    EXPECT_EQ(rowOf(p).queueStatus(), "Queue signed in");
    // The readout still says signed in and not busy, so this shows that a needed repair goes
    // first.
    p.ownerReadout->workNeedsReconciliation = true;
    EXPECT_EQ(rowOf(p).queueStatus(), "Queue needs repair");

    // No queue flag is set yet. Unset reads as not checked, which differs from false, where a
    // sign-in is known to be missing.
    ProfileSummary own = signedInProfile();
    EXPECT_EQ(rowOf(own).queueStatus(), "Queue not checked");
    own.workSignedIn = false;
    EXPECT_EQ(rowOf(own).queueStatus(), "Queue needs sign-in");
    own.workSignedIn = true;
    // Signed in and busy together: busy is what the status names.
    own.workBusy = true;
    EXPECT_EQ(rowOf(own).queueStatus(), "Queue in use");
}

// The device named in an instruction is the monitoring one, then the assigned one, then a general
// phrase when neither name is known.
TEST(ProfileRow, BlockingReasonsNameTheDeviceThatMustAct) {
    ProfileSummary p = signedInProfile();
    p.localMonitor = ProfileLocalMonitor{"m", {"claude_chrome", {}, std::string("host_access_required")}, {}, {}};
    // Turns a missing detail into the text "none", so a failed expectation prints something
    // readable.
    const auto detail = [](const RadozuProfileRow& row) { return row.blockingActionDetail().value_or("none"); };
    EXPECT_EQ(rowOf(p).blockingActionTitle(), "Review observer permissions");
    EXPECT_EQ(detail(rowOf(p, T, std::string("Studio"))),
              "On Studio, review the browser observer\u2019s own access in System Settings \u203a "
              "Privacy & Security \u203a Accessibility.");
    EXPECT_NE(detail(rowOf(p)).find("On the monitoring device,"), std::string::npos);
    // With both names given, the monitoring device M is named rather than the assigned device A.
    EXPECT_NE(detail(rowOf(p, T, std::string("A"), std::string("M"))).find("On M,"), std::string::npos);

    p.localMonitor->status.reason = "Host_Access_Required";
    EXPECT_FALSE(rowOf(p).blockingActionTitle()) << "reasons compare exactly";
    // The reason chooses the wording as well as the title: this one asks for a browser profile
    // link and no longer mentions permissions.
    p.localMonitor->status.reason = "no_chrome_profile_label";
    EXPECT_EQ(detail(rowOf(p, T, {}, std::string("M"))), "Link the browser profile on M.");

    // Watched by another device: its own status carries no action here.
    ProfileSummary elsewhere = signedInProfile("codex");
    elsewhere.usageMonitorDeviceID = "other";
    elsewhere.monitorStatus = ProfileOwnerReadout::Monitor{"x", {}, std::string("login_not_verified")};
    EXPECT_FALSE(rowOf(elsewhere).blockingActionTitle());
    // The monitor status is unchanged, so the device id alone decides whether its reason turns
    // into an action here.
    elsewhere.usageMonitorDeviceID.reset();
    EXPECT_EQ(rowOf(elsewhere).blockingActionTitle(), "Check Codex sign-in");
}

// Follows one window through the choice between two sources: age first, then range, then
// observation time, with the local monitor winning a tie. Later parts cover profiles with a future
// reading, with no reading, and with an assignment.
TEST(WindowReadout, TheNewestFreshPlausibleReadingWins) {
    ProfileSummary p = signedInProfile();
    // 1800 s old from a claude source is still fresh; one second more is stale.
    p.usageObservation = reading("claude_cli_usage", T - 1800, 40.0, T + 600);
    // The age is exactly 1800 s at T; the call further down with T + 1 makes it 1801 s without
    // touching the reading.
    auto r = RadozuWindowReadout::of(p, UsageWindowKind::fiveHours, T);
    EXPECT_FALSE(r.isStale);
    EXPECT_EQ(r.currentRemainingText(), "60%");
    // rfind with position 0 tests for a prefix, which leaves the formatted time after it out of
    // the comparison. 40% used appears as 60% remaining.
    EXPECT_EQ(r.text().rfind("60% remaining \u00b7 resets ", 0), 0u) << r.text();
    r = RadozuWindowReadout::of(p, UsageWindowKind::fiveHours, T + 1);
    EXPECT_TRUE(r.isStale);
    // A stale reading gives a dash as its current figure, while the longer text still shows it as
    // the last reading.
    EXPECT_EQ(r.currentRemainingText(), "\u2014");
    EXPECT_EQ(r.text().rfind("Last reading \u00b7 ", 0), 0u);

    // A fresh reading out of range loses to an older valid one; alone it is still chosen.
    p.localMonitor = ProfileLocalMonitor{"m", {"codex_local_personal", {}, {}},
                                         reading("codex_local_personal", T - 10, 101.0, T + 600), {}};
    r = RadozuWindowReadout::of(p, UsageWindowKind::fiveHours, T, std::string("Mon"));
    // The 101% reading is 10 s old and the 40% one 1800 s, so age alone would have picked the
    // wrong figure.
    EXPECT_EQ(r.usedPercent, 40.0);
    p.usageObservation.reset();
    r = RadozuWindowReadout::of(p, UsageWindowKind::fiveHours, T, std::string("Mon"));
    // The chosen reading keeps its device, but its impossible percentage is dropped, so the text
    // says unknown instead of showing a negative remainder.
    EXPECT_FALSE(r.usedPercent);
    EXPECT_EQ(r.deviceName, "Mon");
    EXPECT_EQ(r.text().rfind("Usage unknown", 0), 0u);

    // Equal times: the local monitor's reading, with its device.
    p.localMonitor->usageObservation = reading("codex_local_personal", T - 10, 10.0, T + 600);
    p.usageObservation = reading("verified_capacity_probe", T - 10, 70.0, T + 600);
    r = RadozuWindowReadout::of(p, UsageWindowKind::fiveHours, T, std::string("Mon"));
    // Both readings are 10 s old; 10% from the monitor is taken over 70% from the profile's own
    // observation.
    EXPECT_EQ(r.usedPercent, 10.0);
    EXPECT_EQ(r.source, "Codex interactive CLI \u00b7 Mon");

    // A reading from the future, or at 0, is never chosen.
    ProfileSummary future = signedInProfile();
    // The profile also has its own five-hour field at 20%. The answer is still no reading, so a
    // rejected observation does not fall back to that field.
    future.usageObservation = reading("claude_cli_usage", T + 5, 10.0);
    EXPECT_EQ(RadozuWindowReadout::of(future, UsageWindowKind::fiveHours, T).text(), "No reading");

    // A bare profile shows its own window fields without an observation time.
    ProfileSummary bare = signedInProfile();
    // Without an observation the profile's own field is used: 100 − 42.5 gives 57.5, with the
    // decimal kept, and a reset time of 0 reads as unknown.
    bare.window5h = {42.5, 0};
    r = RadozuWindowReadout::of(bare, UsageWindowKind::fiveHours, T);
    EXPECT_EQ(r.remainingText(), "57.5%");
    EXPECT_EQ(r.text(), "57.5% remaining \u00b7 reset time unknown");
    EXPECT_EQ(r.help(), "57.5% remaining \u00b7 reset time unknown\nObservation time unreported");

    // Assigned, with no verified owner readout: nothing at all.
    ProfileSummary assigned = signedInProfile();
    // The profile's own week field, at 30%, is not shown once the account is assigned, because the
    // figure has to come from the owner.
    assigned.assignedElsewhere = "home";
    EXPECT_EQ(RadozuWindowReadout::of(assigned, UsageWindowKind::week, T).help(), "No reading for this window");
    // A source with no display name of its own keeps its letter case and has underscores turned
    // into spaces.
    EXPECT_EQ(sourceDisplayName("Some_New_source"), "Some New source");
}

TEST(WindowReadout, TheSummaryKeepsOnlyUsableWindows) {
    ProfileSummary p = signedInProfile();
    ProfileUsageObservation o = reading("codex_local_work", T - 10, 20.0, T + 60);
    o.window7d = UsageWindow{20.0, T + 99999};
    // The window's reset lies one second back, so its 10% no longer describes the present and the
    // summary leaves it out. What remains is 100 − 20 = 80 for the seven-day window.
    o.window5h = UsageWindow{10.0, T - 1};  // already reset
    p.usageObservation = o;
    EXPECT_EQ(windowSummary(p, {UsageWindowKind::fiveHours, UsageWindowKind::week}, T), "7d 80% left");
}

// A count of resets can come from the reset observation or from the credits in a usage reading.
// The steps move from a tie, through a zero count and ageing, to observations that must be
// refused.
TEST(ProfileRow, EarnedResetsPickTheNewestLowestObservation) {
    ProfileSummary p = signedInProfile("codex");
    p.resetObservation = ProfileResetObservation{"codex_reset_observer", T - 60, 3};
    ProfileUsageObservation o = reading("codex_reset_observer", T - 60, 10.0);
    // Both observations are 60 s old, with counts 3 and 1, so the time cannot decide and the lower
    // count is shown.
    o.resetCredits = 1;
    p.usageObservation = o;
    EXPECT_EQ(rowOf(p).earnedResetsText(), "1 available") << "same time: the smaller count";
    // If this zero took part, the lower-count rule would give 0; the result stays at 3.
    p.usageObservation->resetCredits = 0;
    EXPECT_EQ(rowOf(p).earnedResetsText(), "3 available") << "0 credits from the observer add nothing";
    // At 1800 s the count is still fresh. One second later the text becomes a dash, while the help
    // keeps the 2 as the last check.
    p.resetObservation = ProfileResetObservation{"claude_chrome", T - 1800, 2};
    EXPECT_EQ(rowOf(p).earnedResetsText(), "2 available");
    EXPECT_EQ(rowOf(p, T + 1).earnedResetsText(), "\u2014");
    EXPECT_EQ(rowOf(p, T + 1).earnedResetsHelp().rfind("Earned resets \u00b7 2 at last check\nClaude in Chrome \u00b7 ", 0), 0u);
    p.resetObservation = ProfileResetObservation{"x", T + 10, 5};
    p.usageObservation.reset();
    EXPECT_EQ(rowOf(p).earnedResetsText(), "\u2014") << "from the future";
    // The flag says that a reset exists but gives neither count nor time, so only the help text
    // can mention it.
    p.earnedResetAvailable = true;
    EXPECT_EQ(rowOf(p).earnedResetsHelp(), "The router reports an earned reset. Its check time is unavailable.");

    ProfileSummary owned = signedInProfile();
    owned.assignedElsewhere = "home";
    ProfileOwnerReadout readout;
    readout.observedAt = T - 5;
    // The time is recent, so the count of −1 is the one thing that disqualifies this observation.
    readout.resetObservation = ProfileOwnerReadout::Reset{"claude_chrome", T - 5, -1};
    owned.ownerReadout = readout;
    EXPECT_FALSE(rowOf(owned).resetObservation()) << "a negative count is no count";
}

TEST(ProfileRow, OutputAndDurationTexts) {
    // 5 in 3600 s is about 0.083 a minute, above zero but below the smallest figure shown; a true
    // zero prints as 0.
    EXPECT_EQ(outputPerMinuteText(T, 3600, 5), "<0.1");
    EXPECT_EQ(outputPerMinuteText(T, 3600, 0), "0");
    // A span of 0 s gives a dash, so no division by zero takes place.
    EXPECT_EQ(outputPerMinuteText(T, 0, 50), "\u2014");
    EXPECT_EQ(outputPerMinuteText(0, 60, 50), "\u2014");
    EXPECT_EQ(outputPerMinuteText(T, 60, 25), "25");
    // 1500 in 60 s is 1500 a minute, shortened to thousands with one decimal.
    EXPECT_EQ(outputPerMinuteText(T, 60, 1500), "1.5K");
    EXPECT_EQ(shortDurationText(7200), "2h");
    EXPECT_EQ(shortDurationText(300), "5m");
    // The largest unit that divides evenly is used: 300 is five whole minutes, but 90 is no whole
    // number of minutes and stays in seconds. 0 divides evenly by an hour and so reads 0h.
    EXPECT_EQ(shortDurationText(90), "90s");
    EXPECT_EQ(shortDurationText(0), "0h");
}

// Returns ids instead of labels, because two of the labels below differ in case alone and ids make
// the order plain. No provider or state filter is applied.
std::vector<std::string> sortedNames(const std::vector<RadozuProfileRow>& rows, RadozuProfileSort sort,
                                     const std::string& query = "") {
    std::vector<std::string> out;
    for (const auto* row : orderedRows(rows, query, std::nullopt, std::nullopt, sort))
        out.push_back(row->profile.id);
    return out;
}

// Three rows cover the special cases: two names equal but for case, one row without an e-mail, and
// allowances of 20, 90 and 50 percent left.
TEST(ProfileTable, SortKeepsRowsWithoutAKeyLastInBothOrders) {
    std::vector<RadozuProfileRow> rows;
    const auto add = [&rows](std::string id, std::string label, std::optional<std::string> email, double used) {
        ProfileSummary p = signedInProfile("claude", std::move(id));
        p.label = std::move(label);
        p.email = std::move(email);
        p.usageObservation = reading("claude_cli_usage", T - 10, used, T + 600);
        rows.push_back(rowOf(std::move(p)));
    };
    add("a", "Account 10", std::string("z@x"), 80.0);
    add("b", "account 2", std::nullopt, 10.0);
    add("c", "Account 2", std::string("a@x"), 50.0);
    using C = RadozuProfileColumn;
    // 2 sorts before 10 because digits compare as numbers; b and c tie on the name and fall back
    // to their ids.
    EXPECT_EQ(sortedNames(rows, {C::name, true}), (std::vector<std::string>{"b", "c", "a"}))
        << "digits by value, case ignored, equal names in id order";
    // Descending order turns the names round but not the tie: b still stands before c.
    EXPECT_EQ(sortedNames(rows, {C::name, false}), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(sortedNames(rows, {C::email, true}), (std::vector<std::string>{"c", "a", "b"}));
    // Row b has no e-mail. A plain reversal of the ascending order would put it first; it stays
    // last.
    EXPECT_EQ(sortedNames(rows, {C::email, false}), (std::vector<std::string>{"a", "c", "b"}));
    EXPECT_EQ(sortedNames(rows, {C::fiveHours, true}), (std::vector<std::string>{"a", "c", "b"}))
        << "least allowance first";
    // At T + 5000 the reading of a is 5010 s old and no longer gives a sort key, so the row moves
    // to the end, behind 90 and 50 percent left.
    rows[0] = rowOf(rows[0].profile, T + 5000);  // its reading has gone stale
    EXPECT_EQ(sortedNames(rows, {C::fiveHours, false}), (std::vector<std::string>{"b", "c", "a"}));

    RadozuProfileSort sort;
    // Pressing the column that already sorts flips its direction, which also shows that a default
    // sort is by name, ascending.
    sort = pressedSort(sort, C::name);
    EXPECT_FALSE(sort.ascending);
    // Another column starts ascending, although the previous one was left descending.
    sort = pressedSort(sort, C::state);
    EXPECT_EQ(sort, (RadozuProfileSort{C::state, true}));
}

// From 600 to 2000 the total follows the space offered. The window columns grow from 124 to 178
// and stop there, while the profile column takes most of the gain, from 234 to 1526.
TEST(ProfileTable, WidthsShareWhatIsLeftUpToALimit) {
    using C = RadozuProfileColumn;
    auto w = RadozuProfileWidths::of({C::fiveHours, C::week}, 600);
    EXPECT_EQ(w.width(C::fiveHours), 124);
    EXPECT_EQ(w.profile, 234);
    EXPECT_EQ(w.total, 600);
    w = RadozuProfileWidths::of({C::fiveHours, C::week}, 2000);
    EXPECT_EQ(w.width(C::week), 178);
    EXPECT_EQ(w.profile, 1526);
    EXPECT_EQ(w.total, 2000);
    // With no optional columns the width list is empty, and the profile column still gets its own
    // width.
    w = RadozuProfileWidths::of({}, 300);
    EXPECT_TRUE(w.widths.empty());
    EXPECT_EQ(w.profile, 215);
    EXPECT_FALSE(columnFromRaw("usage"));
    EXPECT_EQ(columnFromRaw("chromeFolder"), C::chromeFolder);
}

// A query is split at blanks and each token has to be found, though not in the same text.
TEST(ProfileTable, SearchTokensMayMatchDifferentTexts) {
    ProfileSummary p = signedInProfile("claude", "p1");
    p.label = "Research Lab";
    p.qualifiedModels = {"claude-fable-5-2"};
    // The monitoring device gets a name so that the monitorbox query can show that this name is
    // not searched.
    const auto row = rowOf(p, T, std::nullopt, std::string("MonitorBox"));
    struct Case {
        const char* query;
        bool passes;
    };
    // In "claude LAB" the first token fits the provider and the second the label, ignoring case.
    // "research nothing" fails on its second token, a query of blanks has no tokens and passes,
    // and an accented letter matches its plain form.
    const Case cases[] = {
        {"", true},          {"  \n ", true},       {"claude LAB", true}, {"fable-5", true},
        {"monitorbox", false}, {"research nothing", false}, {"r\u00e9search", true},
    };
    for (const auto& c : cases) EXPECT_EQ(row.matches(c.query, std::nullopt, std::nullopt), c.passes) << c.query;
    EXPECT_FALSE(row.matches("", std::string("Claude"), std::nullopt)) << "provider ids compare exactly";
    // The provider and state filters apply together, and an empty query leaves the decision to
    // them.
    EXPECT_TRUE(row.matches("", std::string("claude"), FleetProfileState::available));
    EXPECT_FALSE(row.matches("", std::nullopt, FleetProfileState::quota));
}

TEST(ProfileIdentity, ColourSlotsDoNotDependOnTheListOrder) {
    std::vector<ProfileSummary> profiles;
    // Thirteen distinct accounts are one more than the twelve hues, so exactly one has to go
    // beyond them.
    for (int i = 0; i < 13; ++i) {
        ProfileSummary p = signedInProfile(i % 2 ? "codex" : "claude", "id" + std::to_string(i));
        p.email = "user" + std::to_string(i) + "@example.com";
        profiles.push_back(p);
    }
    const auto slotsOf = [](const std::vector<ProfileSummary>& list) {
        const auto identities = ProfileIdentities::of(list);
        std::map<std::string, int> out;
        for (const auto& p : list) out[p.uniqueKey()] = identities.identity(p).colorSlot;
        return out;
    };
    const auto first = slotsOf(profiles);
    // A fixed seed makes a failure repeatable. Each round shuffles the already shuffled list, so
    // the slots are compared over several different orders.
    std::mt19937 shuffle(7);
    for (int round = 0; round < 5; ++round) {
        std::shuffle(profiles.begin(), profiles.end(), shuffle);
        EXPECT_EQ(slotsOf(profiles), first);
    }
    std::set<int> base;
    int beyond = 0;
    // Slots below 12 go into a set, where a shared slot would show as a smaller size; higher slots
    // are just counted. The casts give both branches the same type.
    for (const auto& [key, slot] : first) slot < 12 ? (void)base.insert(slot) : (void)++beyond;
    EXPECT_EQ(base.size(), 12u) << "twelve keys take the twelve hues first";
    EXPECT_EQ(beyond, 1);

    // One account on two routers: one e-mail, one colour, whatever else differs.
    ProfileSummary here = signedInProfile("claude", "main");
    // Blanks and capitals are removed before the address becomes a key, so both spellings name one
    // account, although id and provider differ.
    here.email = "  Same@Example.com ";
    ProfileSummary there = signedInProfile("codex", "work");
    there.email = "same@example.com";
    ProfileSummary other = signedInProfile("claude", "x");
    const auto routerA = ProfileIdentities::of({here, other});
    const auto routerB = ProfileIdentities::of({there});
    EXPECT_EQ(routerA.identity(here).colorSlot, routerB.identity(there).colorSlot);
    EXPECT_EQ(routerA.identity(here).email, "same@example.com");
    // An identity set built from no profiles still answers: the slot is the hash of the key modulo
    // 12, and the key is the prefix email/ with the normalised address.
    EXPECT_EQ(ProfileIdentities{}.identity(there).colorSlot,
              static_cast<int>(fnv1a32("email/same@example.com") % 12));

    ProfileSummary blank = signedInProfile("claude", "bare");
    // A label or e-mail made of blanks counts as missing. The name then falls back to the id, and
    // the colour key to provider and id.
    blank.label = "  ";
    blank.email = " ";
    EXPECT_EQ(ProfileIdentities{}.identity(blank).name, "bare");
    EXPECT_FALSE(ProfileIdentities{}.identity(blank).email);
    EXPECT_EQ(colorKey(blank), "profile/claude:bare");
    EXPECT_EQ(fnv1a32(""), 2166136261u);
    // Pins the hash itself: slots are derived from it, so a different result here would give
    // accounts other colours.
    EXPECT_EQ(fnv1a32("a"), 0xE40C292Cu);
}

}  // namespace
}  // namespace quorlex::store
