/*
 * Decides whether a profile needs a new usage reading and hands out at most one due profile per
 * call. Each call first rebuilds the waiting list from the candidates, keeping the timing of
 * entries whose account, assignment and monitor source are unchanged, then picks the earliest due
 * entry and pushes it back. The list is the only state kept between calls, and times are in
 * seconds on the caller's clock.
 */
#include "store/router/ProfileRefreshSchedule.hpp"

#include <algorithm>

#include "store/router/ProfileReadings.hpp"

namespace quorlex::store {

namespace {

std::optional<std::string> monitorSource(const ProfileSummary& p) {
    if (!p.localMonitor) return std::nullopt;
    return p.localMonitor->status.source;
}

bool sameBinding(const ProfileSummary& a, const ProfileSummary& b) {
    return a.isSameAccount(b) && a.assignedElsewhere == b.assignedElsewhere &&
           monitorSource(a) == monitorSource(b);
}

bool passivelyMeasurable(const ProfileSummary& p, std::int64_t now) {
    if (p.provider == "codex") return true;
    const auto status = effectiveMonitorStatus(p, now);
    return status && status->source == "claude_chrome";
}

}  // namespace

// The first returns rule out profiles that must not or cannot be probed from here. What follows
// looks for a reason to probe: a renewed window, unknown capacity or an old reset observation.
bool ProfileRefreshSchedule::needsReading(const ProfileSummary& p, std::int64_t now) {
    if (p.usageMonitoredElsewhere == true) return false;
    // With the flag unset, a monitor device ID and no local monitor count as monitored elsewhere.
    if (!p.usageMonitoredElsewhere && !p.localMonitor && p.usageMonitorDeviceID) return false;
    if (p.assignedElsewhere && !p.localMonitor) return false;
    if (!p.localMonitor && !p.personalSignedIn.value_or(p.signedIn) && p.workSignedIn != true)
        return false;
    if (blockingActionTitle(p, now)) return false;
    for (const auto kind : {UsageWindowKind::fiveHours, UsageWindowKind::week})
        if (WindowReadout::of(p, kind, now).windowRenewed()) return true;
    if (!ProfileCapacity::of(p, now).remaining) return true;
    if (passivelyMeasurable(p, now)) {
        const auto reset = newestResetObservation(p, now);
        // An observation exactly as old as its limit still counts as fresh.
        return !reset || now - reset->observedAt > freshnessLimit(reset->source);
    }
    return false;
}

// A profile first seen at 1000 is due at 1120. If picked then, it is next due at 1420, then 2020,
// 3220 and 5620, after which the gap stays at 3600.
std::optional<ProfileSummary> ProfileRefreshSchedule::nextProfile(
    const std::vector<ProfileSummary>& candidates, std::int64_t now) {
    std::map<std::string, Pending> fresh;
    for (const auto& p : candidates) {
        if (!needsReading(p, now)) continue;
        const std::string key = accountKey(p);
        const auto old = pending_.find(key);
        if (old != pending_.end() && sameBinding(p, old->second.binding))
            fresh[key] = old->second;
        else
            fresh[key] = Pending{p, now + firstWait, firstDelay};
    }
    pending_ = std::move(fresh);

    // The map is in key order, so the first of equal due times is the smaller key.
    auto picked = pending_.end();
    for (auto it = pending_.begin(); it != pending_.end(); ++it)
        if (it->second.next <= now && (picked == pending_.end() || it->second.next < picked->second.next))
            picked = it;
    if (picked == pending_.end()) return std::nullopt;
    // Counted from now and not from the old due time, so a late call does not cause a burst of
    // catch-up probes.
    picked->second.next = now + picked->second.delay;
    picked->second.delay = std::min(picked->second.delay * 2, longestDelay);
    const auto found = std::find_if(candidates.begin(), candidates.end(), [&](const ProfileSummary& p) {
        return accountKey(p) == picked->first;
    });
    if (found == candidates.end()) return std::nullopt;
    return *found;
}

}  // namespace quorlex::store
