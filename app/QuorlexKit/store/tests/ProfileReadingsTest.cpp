// Reading a profile's usage records at a moment: capacity, the capacity line, how a refresh is
// done and what is said after it, which profile the recovery loop probes next, and which
// failures the diagnostics keep.
#include <gtest/gtest.h>

#include "store/router/ProfileDiagnostics.hpp"
#include "store/router/ProfileReadings.hpp"
#include "store/router/ProfileRefreshSchedule.hpp"

namespace quorlex::store {
namespace {

// Builds small profile records around one fixed moment and checks what the reading, refresh,
// diagnostics and session functions make of them. The moment is passed in as an argument, so ages
// and deadlines are plain offsets from T and no test waits on a real clock. The helpers below fill
// in a record, and the tests then overwrite the one field a case is about. Most checks run through
// tables whose first field names the failing row. The schedule and diagnostics objects keep state
// between calls, so in their tests the order and times of the calls are part of what is checked.
constexpr std::int64_t T = 1'000'000;

// Gives a signed-in profile with no reading, which is the starting point the other cases change.
// The label is copied from p.id because the parameter has already been moved from by then.
ProfileSummary profile(std::string provider, std::string id) {
    ProfileSummary p;
    p.provider = std::move(provider);
    p.id = std::move(id);
    p.label = p.id;
    p.signedIn = true;
    return p;
}

// The percentage is the share used, while the expected texts give the share left: window(30) shows
// up as 70% remaining. Leaving out resetAt means the window has no known reset, so it cannot drop
// out for having passed one.
UsageWindow window(std::optional<double> used, std::optional<std::int64_t> resetAt = {}) {
    UsageWindow w;
    w.reportedPercent = used;
    w.resetAt = resetAt;
    return w;
}

// The time of observation decides whether the windows count at all. The tables place it on either
// side of a limit: 1201 s is too old in the codex cases, 1801 s in the claude ones.
ProfileUsageObservation reading(std::string source, std::int64_t at, std::optional<UsageWindow> five,
                                std::optional<UsageWindow> week = {}) {
    ProfileUsageObservation o;
    o.source = std::move(source);
    o.observedAt = at;
    o.window5h = five;
    o.window7d = week;
    return o;
}

// Makes a monitor without any reading of its own; tests that need one set usageObservation or
// resetObservation afterwards. A reason with no attempt time is a case in its own right, used by
// the status and diagnostics tests.
ProfileLocalMonitor monitor(std::string source, std::optional<std::string> reason = {},
                            std::optional<std::int64_t> attempt = {}) {
    ProfileLocalMonitor m;
    m.deviceID = "local";
    m.status.source = std::move(source);
    m.status.reason = std::move(reason);
    m.status.lastAttemptAt = attempt;
    return m;
}

// With no newline in the text, rfind returns npos, and adding 1 wraps it to 0, so the whole text
// comes back.
std::string lastLine(const std::string& text) { return text.substr(text.rfind('\n') + 1); }

ProfileResetObservation resets(std::string source, std::int64_t at, std::uint64_t count) {
    return {std::move(source), at, count};
}

// A codex profile with both windows read now: its readings are current.
ProfileSummary currentCodex(std::string id = "c") {
    // Both resets lie after T, so neither window has lapsed; 80% and 60% are left.
    auto p = profile("codex", std::move(id));
    p.usageObservation = reading("codex_local_personal", T, window(20, T + 3000), window(40, T + 9000));
    // A count of zero is still a reading with an age. The schedule test changes just that age to
    // make this profile need a new check.
    p.resetObservation = resets("codex_local_personal", T, 0);
    return p;
}

// The capacity is the smallest share left among the windows that still count. Fresh codex resets
// add 100 points each to the text but leave the remaining figure alone; claude offers are counted
// apart and add nothing.
TEST(ProfileCapacity, TakesTheTightestUsableWindowAndCountsFreshResets) {
    struct Case {
        const char* what;
        ProfileSummary profile;
        std::optional<double> remaining;
        std::uint64_t full, scoped;
        const char* percent;
    };
    auto withReading = [](std::string provider, ProfileUsageObservation o) {
        auto p = profile(std::move(provider), "p");
        p.usageObservation = std::move(o);
        return p;
    };
    // 90% used leaves 10%, and two full resets make it 210%. At 1200 s the reset reading is at the
    // last age that still counts; codexOld is one second older and falls back to 10%.
    auto codexResets = withReading("codex", reading("codex_local_work", T, window(90)));
    codexResets.resetObservation = resets("codex_local_work", T - 1200, 2);
    auto claudeOffers = withReading("claude", reading("claude_cli_usage", T, window(50)));
    // Claude's reset reading may be older than codex's: 1800 s still counts, 1801 s does not. Its
    // source also differs from that of the usage reading, and the two are still used together.
    claudeOffers.resetObservation = resets("claude_chrome", T - 1800, 3);
    auto claudeOld = claudeOffers;
    claudeOld.resetObservation = resets("claude_chrome", T - 1801, 3);
    auto codexOld = codexResets;
    codexOld.resetObservation = resets("codex_local_work", T - 1201, 2);
    auto routerOnly = profile("codex", "p");
    routerOnly.window5h = window(30);  // a percentage with no time at all
    auto otherProvider = withReading("gemini", reading("x", T, window(50)));
    // The reset reading is fresh, yet its four resets appear in neither count, because the
    // provider is neither codex nor claude.
    otherProvider.resetObservation = resets("x", T, 4);
    // Use past the limit is kept as a negative share: 120% used gives -20%. A window whose reset
    // time equals the moment asked about has already lapsed. When nothing usable is left, the
    // remaining share is empty and the text is a dash, which differs from the 0% of a window that
    // is used up.
    const Case cases[] = {
        {"all used", withReading("codex", reading("s", T, window(100))), 0.0, 0, 0, "0%"},
        {"tightest", withReading("codex", reading("s", T, window(30), window(70))), 30.0, 0, 0,
         "30%"},
        {"over the limit", withReading("codex", reading("s", T, window(120))), -20.0, 0, 0, "-20%"},
        {"reset passed", withReading("codex", reading("s", T, window(10, T))), std::nullopt, 0, 0,
         "\u2014"},
        {"stale", withReading("codex", reading("s", T - 1201, window(10))), std::nullopt, 0, 0,
         "\u2014"},
        {"no time", routerOnly, std::nullopt, 0, 0, "\u2014"},
        {"full resets", codexResets, 10.0, 2, 0, "210%"},
        {"old full resets", codexOld, 10.0, 0, 0, "10%"},
        {"offers never add", claudeOffers, 50.0, 0, 3, "50%"},
        {"old offers", claudeOld, 50.0, 0, 0, "50%"},
        {"other provider", otherProvider, 50.0, 0, 0, "50%"},
        {"fraction", withReading("codex", reading("s", T, window(57.5))), 42.5, 0, 0, "42.5%"},
    };
    for (const auto& c : cases) {
        const auto capacity = ProfileCapacity::of(c.profile, T);
        EXPECT_EQ(capacity.remaining, c.remaining) << c.what;
        EXPECT_EQ(capacity.fullResets, c.full) << c.what;
        EXPECT_EQ(capacity.scopedResets, c.scoped) << c.what;
        EXPECT_EQ(capacity.percentText(), c.percent) << c.what;
    }
    EXPECT_TRUE(ProfileMeterEntry::entries({}, T).empty());
    // Both profiles have the id "p", so it is the provider prefix that keeps their meter ids
    // apart. The entries follow the order of the input.
    const auto meters = ProfileMeterEntry::entries({codexResets, claudeOffers}, T);
    ASSERT_EQ(meters.size(), 2u);
    EXPECT_EQ(meters[0].id, "codex:p");
    EXPECT_EQ(meters[1].capacity.scopedResets, 3u);
    EXPECT_NE(meters[0].identity.colorSlot, meters[1].identity.colorSlot);
}

// Two different texts stand for missing figures: "Usage unverified" when there is no reading at
// all, and "No current usage window" when there is one but none of its windows counts.
TEST(ProfileCapacityLine, ShowsTheWindowsThatCountAndTheReadingsAge) {
    auto p = profile("codex", "p");
    EXPECT_EQ(capacityLine(p, T), "Usage unverified");
    // 57.5 used gives 42.5 and 9 gives 91, with the fraction shown just where there is one. The
    // age of 120 s becomes 2m.
    p.usageObservation = reading("codex_local_personal", T - 120, window(57.5), window(9));
    EXPECT_EQ(capacityLine(p, T), "5h 42.5% remaining \u00b7 7d 91% remaining \u00b7 observed 2m ago");
    // A window already reset, and a percentage out of bounds, are left out.
    p.usageObservation = reading("codex_local_personal", T - 120, window(50, T - 1), window(140));
    EXPECT_EQ(capacityLine(p, T), "No current usage window");
    p.usageObservation = reading("codex_local_personal", T - 1201, window(50));
    EXPECT_EQ(capacityLine(p, T), "No current usage window");
    // The latest reading wins over an older one of the local monitor.
    p.usageObservation = reading("codex_local_personal", T - 60, window(10));
    p.localMonitor = monitor("codex_local_personal");
    // If this older reading were chosen, the line would say 20% remaining, observed 10m ago.
    p.localMonitor->usageObservation = reading("codex_local_personal", T - 600, window(80));
    EXPECT_EQ(capacityLine(p, T), "5h 90% remaining \u00b7 observed 1m ago");
}

TEST(RemainingQuotaSummary, NamesOnlyTheUsableWindows) {
    const std::vector<UsageWindowKind> both{UsageWindowKind::fiveHours, UsageWindowKind::week};
    // Sets the profile's own windows, which carry no time of observation. The summary accepts
    // them, whereas ProfileCapacity treats such figures as unknown (the "no time" case above).
    const auto bare = [](UsageWindow five, UsageWindow week) {
        auto p = profile("claude", "p");
        p.window5h = five;
        p.window7d = week;
        return p;
    };
    auto staleFive = profile("claude", "s");
    // The 5h figure is one second past claude's limit, and the monitor's newer reading has no 5h
    // window. The old figure must not fill that gap, so the 7d share stands alone.
    staleFive.usageObservation = reading("claude_cli_usage", T - 1801, window(10));
    staleFive.localMonitor = monitor("claude_cli_usage");
    staleFive.localMonitor->usageObservation = reading("claude_cli_usage", T - 60, {}, window(20));
    // Rounding is to one digit: 100 - 42.46 = 57.54, shown as 57.5. Percentages of 101 and -1 are
    // both dropped, unlike in ProfileCapacity, where use above 100 turns into a negative share. A
    // reset time of 0 must mean "none"; read as a moment it would lie in the past and hide the
    // window.
    const struct {
        const char* name;
        ProfileSummary profile;
        std::vector<UsageWindowKind> windows;
        std::string expected;
    } cases[] = {
        {"both read now", currentCodex(), both, "5h 80% left \u00b7 7d 60% left"},
        {"in the order asked", currentCodex(), {UsageWindowKind::week, UsageWindowKind::fiveHours},
         "7d 60% left \u00b7 5h 80% left"},
        {"a stale window is left out", staleFive, both, "7d 80% left"},
        {"the router's own figures, one fraction digit", bare(window(42.46, T + 10), window(9)), both,
         "5h 57.5% left \u00b7 7d 91% left"},
        {"out of range reads as no share", bare(window(101), window(-1)), both, ""},
        {"a reset at 0 is no reset time", bare(window(10, 0), {}), both, "5h 90% left"},
        {"a window past its reset", bare(window(10, T), window(30, T - 1)), both, ""},
        {"no reading at all", profile("codex", "n"), both, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(remainingQuotaSummary(c.profile, c.windows, T), c.expected) << c.name;
}

// A local monitor is enough for a probe, whatever the capabilities. Without one, the capability
// that allows a probe depends on the kind of profile, and a profile that gets none falls back to a
// reload if it is preserved in place, or to a sign-in check otherwise.
TEST(ProfileRefreshModes, FollowTheMonitorThePreservationAndTheRoutersCapabilities) {
    auto monitored = profile("claude", "m");
    monitored.localMonitor = monitor("claude_cli_usage");
    auto kept = profile("claude", "k");
    kept.preservedInPlace = true;
    auto keptCodex = kept;
    keptCodex.provider = "codex";
    auto mailed = profile("codex", "e");
    mailed.email = "me@example.com";
    auto blankMail = mailed;
    // An address made of white space counts as no address, so this profile gets a sign-in check
    // even with the capability that lets the mailed one probe.
    blankMail.email = " \n\t";
    struct Case {
        const char* what;
        // A reference, so the named profiles above must outlive the table. The "plain" row binds a
        // temporary, which lives as long as the array because the array is brace-initialized.
        const ProfileSummary& profile;
        std::vector<std::string> caps;
        ProfileRefreshMode mode;
    };
    using M = ProfileRefreshMode;
    // Capabilities do not stand in for each other. A preserved claude profile needs
    // profile_monitor_readings, a preserved codex one profile_capacity_probe, and a codex profile
    // with an address native_codex_capacity_probe.
    const Case cases[] = {
        {"monitor, no caps", monitored, {}, M::probe},
        {"kept claude, readings", kept, {"profile_monitor_readings"}, M::probe},
        {"kept claude, none", kept, {"native_codex_capacity_probe"}, M::reload},
        {"kept codex, readings only", keptCodex, {"profile_monitor_readings"}, M::reload},
        {"kept codex, capacity", keptCodex, {"profile_capacity_probe"}, M::probe},
        {"codex mail", mailed, {"native_codex_capacity_probe"}, M::probe},
        {"codex mail, no cap", mailed, {"profile_capacity_probe"}, M::signInCheck},
        {"codex blank mail", blankMail, {"native_codex_capacity_probe"}, M::signInCheck},
        {"plain", profile("claude", "x"), {"profile_capacity_probe"}, M::signInCheck},
    };
    for (const auto& c : cases) EXPECT_EQ(refreshMode(c.profile, c.caps), c.mode) << c.what;
}

TEST(ProfileRefreshStatus, SaysWhatTheCheckFound) {
    using M = ProfileRefreshMode;
    // The check began 10 s before the message is made. A reading at T - 5 can thus be its result,
    // while one at T - 60 was there before it.
    const std::int64_t started = T - 10;
    auto signIn = profile("claude", "s");
    auto signedOut = signIn;
    signedOut.personalSignedIn = false;
    auto signedIn = signIn;
    signedIn.personalSignedIn = true;

    // Passed as the previous reading as well, to show that a time after the start is not enough: a
    // reading equal to the one held before the check is reported as not newer.
    const auto codexReading = reading("codex_work_usage", T - 5, window(58));
    auto codex = profile("codex", "c");
    codex.usageObservation = codexReading;
    auto codexOld = codex;
    codexOld.usageObservation->observedAt = T - 60;
    auto codexBlocked = codex;
    // There is no attempt time here, and the reason still counts: the advice to check the sign-in
    // replaces the fresh codex reading in the message.
    codexBlocked.localMonitor = monitor("codex_local_personal", "login_not_verified");

    auto claudeCli = profile("claude", "k");
    claudeCli.localMonitor = monitor("claude_cli_usage");
    claudeCli.localMonitor->usageObservation = reading("claude_cli_usage", T - 5, window(10));
    auto claudeFailedLater = claudeCli;
    claudeFailedLater.localMonitor->status.reason = "login_not_verified";
    // This attempt comes after both the start of the check and the good reading at T - 5, so the
    // message gives the advice and then the age of that last good check.
    claudeFailedLater.localMonitor->status.lastAttemptAt = T - 1;
    auto claudeBlockedBefore = claudeFailedLater;
    // The same reason from an attempt at T - 100 predates the check, so it is ignored and the
    // reading at T - 5 is reported as a success.
    claudeBlockedBefore.localMonitor->status.lastAttemptAt = T - 100;
    auto claudeNothing = profile("claude", "n");
    auto claudeChrome = profile("claude", "h");
    // There is no usage reading, just a reset reading from Chrome. Its age, 180 s, is what the
    // message reports, although it is older than the start of the check.
    claudeChrome.resetObservation = resets("claude_chrome", T - 180, 1);

    struct Case {
        const char* what;
        const ProfileSummary& profile;
        std::optional<ProfileUsageObservation> previous;
        M mode;
        std::string message;
    };
    const std::string checkSignIn =
        "Check the signed-in account for this profile on the monitoring device. QUOR retries "
        "after the login matches.";
    const Case cases[] = {
        {"reload", signIn, std::nullopt, M::reload, "Saved profile readings reloaded."},
        {"sign-in unknown", signIn, std::nullopt, M::signInCheck, "CLI sign-in checked."},
        {"signed in", signedIn, std::nullopt, M::signInCheck, "Interactive CLI signed in."},
        {"signed out", signedOut, std::nullopt, M::signInCheck, "Interactive CLI needs sign-in."},
        {"same codex reading", codex, codexReading, M::probe,
         "No newer provider reading. 5h 42% remaining \u00b7 observed 5s ago."},
        {"new codex reading", codex, std::nullopt, M::probe,
         "Provider checked. 5h 42% remaining \u00b7 observed 5s ago."},
        {"codex reading from before", codexOld, std::nullopt, M::probe,
         "No newer provider reading. 5h 42% remaining \u00b7 observed 1m ago."},
        {"codex blocked", codexBlocked, std::nullopt, M::probe, checkSignIn},
        {"claude checked", claudeCli, std::nullopt, M::probe, "Claude Code usage checked 5s ago."},
        {"claude same reading", claudeCli, claudeCli.localMonitor->usageObservation, M::probe,
         "Last Claude Code usage check 5s ago."},
        {"claude later attempt failed", claudeFailedLater, std::nullopt, M::probe,
         checkSignIn + " Last Claude Code usage check 5s ago."},
        {"claude blocked, attempt older", claudeBlockedBefore, std::nullopt, M::probe,
         "Claude Code usage checked 5s ago."},
        {"claude nothing", claudeNothing, std::nullopt, M::probe,
         "No newer provider reading. Usage unverified."},
        {"claude chrome", claudeChrome, std::nullopt, M::probe, "Chrome checked 3m ago."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(refreshStatusMessage(c.profile, c.previous, started, T, c.mode), c.message)
            << c.what;
}

// Each call to nextProfile is one pass of the loop. It takes note of the profiles it is given and
// returns at most one that is due.
TEST(ProfileRefreshScheduleTest, ProbesADueProfileAfterItsWaitThenBacksOff) {
    ProfileRefreshSchedule schedule;
    EXPECT_FALSE(schedule.nextProfile({}, T));
    auto p = profile("codex", "c");  // signed in, no reading at all
    // The pass at T merely lists the profile, with a first wait of 120 s; the pass at T + 60 is
    // still too early.
    for (std::int64_t t = T; t < T + 120; t += 60) EXPECT_FALSE(schedule.nextProfile({p}, t));
    auto picked = schedule.nextProfile({p}, T + 120);
    ASSERT_TRUE(picked);
    EXPECT_EQ(picked->id, "c");
    // The pick at T + 120 sets the next one 300 s later, at T + 420. The delay already holds 600,
    // the doubled value for the pick after that.
    EXPECT_EQ(schedule.pending().at("codex:c").next, T + 420);
    EXPECT_EQ(schedule.pending().at("codex:c").delay, 600);

    // Picked again and again: the wait doubles up to an hour.
    std::vector<std::int64_t> delays;
    std::int64_t now = T + 420;
    for (int i = 0; i < 5; ++i) {
        ASSERT_TRUE(schedule.nextProfile({p}, now));
        delays.push_back(schedule.pending().at("codex:c").delay);
        // Jumps straight to the stored due time, so the profile is due on each turn. Doubling 2400
        // would give 4800, which is capped at 3600.
        now = schedule.pending().at("codex:c").next;
    }
    EXPECT_EQ(delays, (std::vector<std::int64_t>{1200, 2400, 3600, 3600, 3600}));

    // A profile whose binding changes starts over; so does one that left for a pass.
    auto moved = p;
    // The key is still codex:c and the profile was due at this very moment. Getting no pick shows
    // that the old entry was replaced by one with a fresh 120 s wait.
    moved.workDir = "/elsewhere";
    EXPECT_FALSE(schedule.nextProfile({moved}, now));
    EXPECT_EQ(schedule.pending().at("codex:c").next, now + 120);
    // A pass without the profile removes its entry. When it returns at now + 120, the time the
    // dropped entry would have been due, it has to wait another 120 s.
    EXPECT_FALSE(schedule.nextProfile({}, now + 60));
    EXPECT_TRUE(schedule.pending().empty());
    EXPECT_FALSE(schedule.nextProfile({p}, now + 120));
    EXPECT_EQ(schedule.pending().at("codex:c").next, now + 240);
}

// Codex is passed first, yet claude is picked, since "claude:z" sorts before "codex:a". One pass
// gives one profile, so codex waits for the next pass, and by T + 240 both are backing off.
TEST(ProfileRefreshScheduleTest, OfTwoDueAtOnceTheSmallerKeyGoesFirst) {
    ProfileRefreshSchedule schedule;
    const auto codex = profile("codex", "a");
    const auto claude = profile("claude", "z");  // no reading: capacity unknown
    EXPECT_FALSE(schedule.nextProfile({codex, claude}, T));
    EXPECT_EQ(schedule.nextProfile({codex, claude}, T + 120)->provider, "claude");
    EXPECT_EQ(schedule.nextProfile({codex, claude}, T + 180)->provider, "codex");
    EXPECT_FALSE(schedule.nextProfile({codex, claude}, T + 240));
}

// Covers the question asked before any waiting: whether a profile needs a reading that this device
// can take.
TEST(ProfileRefreshScheduleTest, LeavesOutProfilesThatNeedNoReadingOrCannotTakeOne) {
    // Both usage windows are current here, so the age of the reset reading alone decides the
    // answer.
    auto chromeClaude = [](std::int64_t resetAge) {
        auto p = profile("claude", "h");
        p.localMonitor = monitor("claude_chrome");
        p.localMonitor->usageObservation =
            reading("claude_chrome", T, window(20, T + 3000), window(40, T + 9000));
        p.localMonitor->resetObservation = resets("claude_chrome", T - resetAge, 0);
        return p;
    };
    auto codexAged = [](std::int64_t resetAge) {
        auto p = currentCodex();
        p.resetObservation = resets("codex_local_personal", T - resetAge, 0);
        return p;
    };
    // A reset reading 5000 s old would be overdue for Chrome. Changing just the monitor's status
    // source shows that the reset age does not matter when the CLI is the reader.
    auto cliClaude = chromeClaude(5000);
    cliClaude.localMonitor->status.source = "claude_cli_usage";
    // This and the next few profiles have no reading, which by itself would call for one. The
    // single field set on each is therefore what turns the answer to no.
    auto hostAccess = profile("codex", "x");
    hostAccess.localMonitor = monitor("codex_local_personal", "host_access_required");
    auto assigned = profile("codex", "x");
    assigned.assignedElsewhere = "studio";
    auto elsewhere = profile("codex", "x");
    elsewhere.usageMonitorDeviceID = "studio";
    auto signedOut = profile("codex", "x");
    signedOut.signedIn = false;
    auto workSignedIn = signedOut;
    // The profile's own signedIn flag is still false; a sign-in on the work lane is enough.
    workSignedIn.workSignedIn = true;
    auto renewed = currentCodex();
    // The reading was made at T, but its 5h window reset 10 s earlier, so the figure describes a
    // period that has ended.
    renewed.usageObservation->window5h = window(90, T - 10);
    struct Case {
        const char* what;
        ProfileSummary profile;
        bool needed;
    };
    const Case cases[] = {
        {"codex reset reading 1200 s old", codexAged(1200), false},
        {"codex reset reading 1201 s old", codexAged(1201), true},
        {"chrome claude reset reading 1800 s old", chromeClaude(1800), false},
        {"chrome claude reset reading 1801 s old", chromeClaude(1801), true},
        {"claude read by its CLI, windows current", cliClaude, false},
        {"a window renewed", renewed, true},
        {"observer needs the user", hostAccess, false},
        {"assigned to another device", assigned, false},
        {"monitored on another device", elsewhere, false},
        {"signed out", signedOut, false},
        {"work lane signed in", workSignedIn, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ProfileRefreshSchedule::needsReading(c.profile, T), c.needed) << c.what;
}

// An empty result means there is nothing to report, either because the readings are in order or
// because the cause is one the diagnostics leave out, such as a locked screen.
TEST(ProfileDiagnosticsTest, NamesWhyReadingsFail) {
    auto withMonitor = [](std::string reason) {
        auto p = profile("claude", "p");
        p.localMonitor = monitor("claude_chrome", std::move(reason));
        return p;
    };
    auto stale = profile("codex", "p");
    stale.usageObservation = reading("codex_local_personal", T - 1300, window(10));
    auto staleLocked = withMonitor("screen_locked");
    staleLocked.usageObservation = stale.usageObservation;
    auto assigned = profile("codex", "p");
    assigned.assignedElsewhere = "studio";
    // Assigned to the same other device as the profile above, but with a recent readout from its
    // owner, which removes the failure.
    auto assignedVerified = currentCodex();
    assignedVerified.assignedElsewhere = "studio";
    assignedVerified.ownerReadout = ProfileOwnerReadout{};
    assignedVerified.ownerReadout->observedAt = T - 5;
    assignedVerified.ownerReadout->usageObservation = assignedVerified.usageObservation;
    auto claudeNoWindow = profile("claude", "p");
    // Starts from a codex profile with current windows and then changes the provider, so that
    // usage cannot be the cause and the reset reading decides: 1801 s is overdue, 1800 s is not.
    auto claudeResetOld = currentCodex();
    claudeResetOld.provider = "claude";
    claudeResetOld.resetObservation = resets("claude_chrome", T - 1801, 1);
    auto claudeResetFresh = claudeResetOld;
    claudeResetFresh.resetObservation->observedAt = T - 1800;
    struct Case {
        const char* what;
        ProfileSummary profile;
        std::optional<std::string> reason;
    };
    // Unrecognized monitor reasons such as parser_failed come out as one general sentence, not as
    // the raw code. A profile never read is a failure for codex but not for claude.
    const Case cases[] = {
        {"screen locked", staleLocked, std::nullopt},
        {"user must act", withMonitor("login_not_verified"), std::nullopt},
        {"not observed yet", withMonitor("usage_not_observed"), "waiting for the first reading"},
        {"other reason", withMonitor("parser_failed"), "provider reader could not refresh"},
        {"home device", assigned, "home device reading unavailable"},
        {"home device verified", assignedVerified, std::nullopt},
        {"stale", stale, "usage reading overdue"},
        {"codex never read", profile("codex", "p"), "waiting for provider usage"},
        {"claude never read", claudeNoWindow, std::nullopt},
        {"claude reset 1801 s", claudeResetOld, "reset reading overdue"},
        {"claude reset 1800 s", claudeResetFresh, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ProfileDiagnostics::failureReason(c.profile, T), c.reason) << c.what;
}

// Failures are gathered by update, one call per pass, and report lists those that have lasted.
// Attempts are told apart by their time, and the tracking time runs from the first update that saw
// the failure.
TEST(ProfileDiagnosticsTest, ReportsOnlyFailuresThatPersist) {
    ProfileDiagnostics diagnostics;
    // T is 1,000,000 s after the epoch: 11 days take 950,400 s, and the remaining 49,600 s are
    // 13:46:40, hence 12 January.
    EXPECT_EQ(diagnostics.report(T, "1.2"),
              "QUOR profile diagnostics\nQUOR 1.2\n1970-01-12T13:46:40Z\n"
              "No persistent profile-reading issues.");
    auto p = profile("claude", "p");
    p.localMonitor = monitor("claude_chrome", "parser_failed", T - 10);
    diagnostics.update({p}, T);
    // The same attempt seen again counts once; one from the future or at 0 not at all.
    diagnostics.update({p}, T + 60);
    // Ahead of the pass at T + 120, so the count stays at 1.
    p.localMonitor->status.lastAttemptAt = T + 500;
    diagnostics.update({p}, T + 120);
    EXPECT_EQ(diagnostics.failures().at("claude:p").attempts, 1);
    // Now in the past and different from the first, so it is the second attempt. Two attempts
    // within 180 s do not make the failure persistent; the third, seen at T + 240, does.
    p.localMonitor->status.lastAttemptAt = T + 100;
    diagnostics.update({p}, T + 180);
    EXPECT_TRUE(diagnostics.persistentFailures(T + 180).empty());
    p.localMonitor->status.lastAttemptAt = T + 200;
    diagnostics.update({p}, T + 240);
    ASSERT_EQ(diagnostics.persistentFailures(T + 240).size(), 1u);
    // Tracking began at T, so at T + 2100 it has lasted 2100 s, or 35m. No update is needed in
    // between, as report takes its own time.
    EXPECT_EQ(lastLine(diagnostics.report(T + 2100, "1.2")),
              "claude \u00b7 provider reader could not refresh \u00b7 3 observed attempts \u00b7 "
              "tracked for 35m");

    // A new reason starts over; a profile that no longer fails drops out.
    p.localMonitor->status.reason = "usage_not_observed";
    // The attempt at T + 200 was already counted under the old reason and is counted again, as the
    // first one of the new record.
    diagnostics.update({p}, T + 300);
    EXPECT_EQ(diagnostics.failures().at("claude:p").since, T + 300);
    EXPECT_EQ(diagnostics.failures().at("claude:p").attempts, 1);
    auto other = profile("gemini", "g");
    // With no attempt time the count stays at 0, and after 1800 s the failure is still listed:
    // lasting long enough is a way to persist without attempts. The report writes "provider" in
    // place of this provider's name.
    other.localMonitor = monitor("x", "parser_failed");
    diagnostics.update({other}, T + 300);
    EXPECT_FALSE(diagnostics.failures().contains("claude:p"));
    EXPECT_EQ(lastLine(diagnostics.report(T + 2100, "1.2")),
              "provider \u00b7 provider reader could not refresh \u00b7 0 observed attempts \u00b7 "
              "tracked for 30m");
}

// An identity is given when exactly one local device and one profile match the session. In doubt
// the lookup returns nothing instead of taking the first match, so a session is not shown under
// the wrong account.
TEST(SessionAccount, IdentityOnThisComputerElseAccountUnconfirmed) {
    DeviceSummary here, there;
    here.id = "local";
    here.isLocal = true;
    there.id = "peer";
    auto work = profile("codex", "work");
    work.label = "Work";
    SessionSnapshot s;
    s.kind = SessionKind::codex;
    s.provider = "codex";
    s.profileId = "work";
    // The session's deviceId has not been set yet; its default is expected to lead to this
    // computer.
    const auto identity = sessionIdentity(s, {here, there}, {work});
    ASSERT_TRUE(identity);
    EXPECT_EQ(identity->name, "Work");
    EXPECT_EQ(sessionAccountText(s, identity), "Current session \u00b7 Work");
    struct Case {
        const char* what;
        std::vector<DeviceSummary> devices;
        std::vector<ProfileSummary> profiles;
        std::string deviceId;
    };
    // Each row breaks one condition. The duplicate rows matter most: a device or profile listed
    // twice is ambiguous even though the copies are equal.
    const Case none[] = {{"another device", {here, there}, {work}, "peer"},
                         {"a device listed twice", {here, here}, {work}, "local"},
                         {"no such profile", {here}, {}, "local"},
                         {"two profiles with the key", {here}, {work, work}, "local"}};
    for (const auto& c : none) {
        s.deviceId = c.deviceId;
        EXPECT_FALSE(sessionIdentity(s, c.devices, c.profiles)) << c.what;
    }
    EXPECT_EQ(sessionAccountText(s, std::nullopt), "Codex \u00b7 Account unconfirmed");
    // The provider field still says codex, yet no account text is given, so a shell session does
    // not get one from its provider alone.
    s.kind = SessionKind::shell;
    EXPECT_EQ(sessionAccountText(s, std::nullopt), std::nullopt) << "a shell with no agent";
}

}  // namespace
}  // namespace quorlex::store
