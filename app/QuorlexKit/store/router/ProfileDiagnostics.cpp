/*
 * Works out why an account's usage reading is missing or old, and remembers how long each such
 * reason has lasted. update() asks failureReason about each profile and carries matching records
 * forward in failures_, persistentFailures() picks those that lasted, and report() turns them into
 * text. Counts and ages build up only through repeated calls of update(), so a report is only as
 * current as the last one.
 */
#include "store/router/ProfileDiagnostics.hpp"

#include <algorithm>
#include <array>
#include <ctime>

#include "store/router/ProfileReadings.hpp"

namespace quorlex::store {

namespace {

constexpr std::array<const char*, 4> transientReasons = {
    "profile_busy", "foreground_window_in_use", "screen_locked", "usage_window_opened_recently"};

// In seconds, so a failure counts as persistent after 30 minutes.
constexpr std::int64_t persistentAfter = 1800;

std::string utcTimestamp(std::int64_t now) {
    const std::time_t t = static_cast<std::time_t>(now);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return text;
}

}  // namespace

// The tests run in order of precedence and the first that applies gives the reason. None means
// nothing to report, which includes states that need the user's action or pass on their own.
std::optional<std::string> ProfileDiagnostics::failureReason(const ProfileSummary& p,
                                                             std::int64_t now) {
    const auto status = effectiveMonitorStatus(p, now);
    if (status && status->reason) {
        // The user's action is shown elsewhere; transient states pass on their own.
        if (blockingActionTitle(p, now)) return std::nullopt;
        const auto& reason = *status->reason;
        if (std::find(transientReasons.begin(), transientReasons.end(), reason) !=
            transientReasons.end())
            return std::nullopt;
        if (reason == "usage_not_observed") return "waiting for the first reading";
        return "provider reader could not refresh";
    }
    if (p.assignedElsewhere &&
        (!p.ownerReadout || p.ownerReadout->state != ProfileOwnerReadout::State::verified) &&
        !p.localMonitor)
        return "home device reading unavailable";
    const auto five = WindowReadout::of(p, UsageWindowKind::fiveHours, now);
    const auto week = WindowReadout::of(p, UsageWindowKind::week, now);
    // One usable window is enough; usage is reported as overdue or awaited only when both are
    // unusable.
    if (!five.isUsable() && !week.isUsable()) {
        if (five.isStale || week.isStale) return "usage reading overdue";
        if (p.provider == "codex" && p.personalSignedIn.value_or(p.signedIn) && !five.observedAt &&
            !week.observedAt)
            return "waiting for provider usage";
    }
    if (const auto reset = newestResetObservation(p, now);
        reset && now - reset->observedAt > freshnessLimit(reset->source)) {
        if (status && status->source == "claude_cli_usage") return std::nullopt;
        return "reset reading overdue";
    }
    return std::nullopt;
}

void ProfileDiagnostics::update(const std::vector<ProfileSummary>& profiles, std::int64_t now) {
    // The map is built anew, so an account that recovered or left the list drops out, and a later
    // failure starts again from zero.
    std::map<std::string, Failure> next;
    for (const auto& p : profiles) {
        const auto reason = failureReason(p, now);
        if (!reason) continue;
        std::optional<std::int64_t> attemptNow;
        // A time before 1 or later than `now` is not taken as an attempt.
        if (const auto status = effectiveMonitorStatus(p, now);
            status && status->lastAttemptAt && *status->lastAttemptAt >= 1 &&
            *status->lastAttemptAt <= now)
            attemptNow = status->lastAttemptAt;
        const std::string key = accountKey(p);
        const auto old = failures_.find(key);
        // A record is carried on only for the same account, assignment and reason. Any change
        // starts a new record with `since` set to now.
        if (old != failures_.end() && old->second.binding.isSameAccount(p) &&
            old->second.binding.assignedElsewhere == p.assignedElsewhere &&
            old->second.reason == *reason) {
            Failure carried = old->second;
            // Only a strictly newer time counts: updates that see attempts at 100, 100 and 160
            // give a count of 2, however often update() runs.
            if (attemptNow && (!carried.attempt || *carried.attempt < *attemptNow)) {
                carried.attempt = attemptNow;
                ++carried.attempts;
            }
            next[key] = std::move(carried);
        } else {
            next[key] = Failure{p, *reason, now, attemptNow, attemptNow ? 1 : 0};
        }
    }
    failures_ = std::move(next);
}

std::vector<ProfileDiagnostics::Failure> ProfileDiagnostics::persistentFailures(
    std::int64_t now) const {
    std::vector<Failure> out;
    // Either test is enough: a third observed attempt, or 1800 seconds since the failure was first
    // seen.
    for (const auto& [key, f] : failures_)
        if (f.attempts > 2 || now - f.since >= persistentAfter) out.push_back(f);
    return out;
}

std::string ProfileDiagnostics::report(std::int64_t now, const std::string& versionLabel) const {
    std::string text = "QUOR profile diagnostics\nQUOR " + versionLabel + "\n" + utcTimestamp(now);
    auto persistent = persistentFailures(now);
    if (persistent.empty()) return text + "\nNo persistent profile-reading issues.";
    std::sort(persistent.begin(), persistent.end(), [](const Failure& a, const Failure& b) {
        return accountKey(a.binding) < accountKey(b.binding);
    });
    for (const auto& f : persistent) {
        const auto& provider = f.binding.provider;
        // Any other provider value is replaced by a general word, so it does not appear in the
        // report.
        const std::string shown = provider == "codex" || provider == "claude" ? provider : "provider";
        // Minutes are rounded down, so 119 seconds show as 1m, and a clock that moved back shows
        // 0m instead of a negative age.
        text += "\n" + shown + " \u00b7 " + f.reason + " \u00b7 " + std::to_string(f.attempts) +
                " observed attempts \u00b7 tracked for " +
                std::to_string(std::max<std::int64_t>(now - f.since, 0) / 60) + "m";
    }
    return text;
}

}  // namespace quorlex::store
