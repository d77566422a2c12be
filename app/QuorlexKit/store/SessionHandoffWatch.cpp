/*
 * Decides which open session took over an ended run by matching activity events against the
 * snapshot. candidates() narrows the snapshot to open sessions paired with the run, successor()
 * tests one event against them, and confirmedSuccessor() answers only when the qualifying events
 * name a single session. These checks read the identity and scope fixed at construction and change
 * no state.
 */
#include "store/SessionHandoffWatch.hpp"

#include <regex>
#include <set>

namespace quorlex::store {

// The first automatic read is due at once, while the deadline lies 90 seconds after `now`.
SessionHandoffWatch::SessionHandoffWatch(Scope scopeIn, const SessionSnapshot& ended,
                                         Clock::time_point now)
    : scope(std::move(scopeIn)),
      original(BrowserSessionIdentity::of(ended)),
      holderPID(ended.holderPid),
      deadline(now + lifetime),
      nextAutomaticRead(now) {}

std::vector<const SessionSnapshot*> SessionHandoffWatch::candidates(
    const std::vector<SessionSnapshot>& sessions) const {
    std::vector<const SessionSnapshot*> out;
    for (const auto& s : sessions)
        if (s.pairedSessionId == original.id && s.id != original.id &&
            s.deviceId == original.deviceID && s.startedAt >= original.startedAt &&
            s.kind != SessionKind::shell && s.isOpen())
            out.push_back(&s);
    return out;
}

bool SessionHandoffWatch::matchesSourceAccount(const DeviceActivityEvent& e,
                                               const SessionSnapshot& current) const {
    if (original.kind != SessionKind::shell)
        return e.fromProvider == original.provider && e.fromProfile == original.profileID;
    // A shell's id alone does not tell its runs apart: its holder must be the same process,
    // and pid 1 is never a holder of ours.
    static const std::regex terminalId("term_(?:[a-f0-9]{12}|[a-f0-9]{32})");
    // Two missing pids would compare equal, so the watch must have a holder of its own before the
    // comparison counts.
    return holderPID && *holderPID >= 2 && current.holderPid == holderPID &&
           std::regex_match(original.id, terminalId) && e.fromProvider == "codex" &&
           e.fromProfile && !e.fromProfile->empty();
}

std::optional<std::string> SessionHandoffWatch::successor(
    const DeviceActivityEvent& e, const std::vector<const SessionSnapshot*>& candidates,
    const SessionSnapshot& current) const {
    if (e.reason != "confirmed_handoff" || e.outcome != "completed" ||
        (e.kind != "account_switch" && e.kind != "automation"))
        return std::nullopt;
    if (e.sourceSessionID != original.id) return std::nullopt;
    // A peer's events skip the device comparison; candidates() still ties the successor to the
    // original device.
    if (!scope.isPeer && e.deviceID != scope.deviceID) return std::nullopt;
    if (!matchesSourceAccount(e, current)) return std::nullopt;
    if (!e.sessionID) return std::nullopt;
    const SessionSnapshot* c = nullptr;
    for (const auto* candidate : candidates)
        if (candidate->id == *e.sessionID) {
            c = candidate;
            break;
        }
    if (!c || e.provider != c->provider || e.toProfile != c->profileId) return std::nullopt;
    // Without a recorded end, the run's start stands in. With a candidate started at 500 and a run
    // ended at 520, an event at 510 is refused and one at 520 is accepted.
    const std::int64_t endedAt = current.endedAt.value_or(original.startedAt);
    if (e.at < std::max(c->startedAt, endedAt)) return std::nullopt;
    return c->id;
}

std::optional<std::string> SessionHandoffWatch::confirmedSuccessor(
    const std::vector<DeviceActivityEvent>& events,
    const std::vector<const SessionSnapshot*>& candidates, const SessionSnapshot& current) const {
    std::set<std::string> named;
    for (const auto& e : events)
        if (auto id = successor(e, candidates, current)) named.insert(std::move(*id));
    // Repeated events for one session collapse in the set; two different sessions give no answer.
    if (named.size() != 1) return std::nullopt;
    return *named.begin();
}

}  // namespace quorlex::store
