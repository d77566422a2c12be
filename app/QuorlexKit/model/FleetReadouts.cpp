/*
 * Turns a fleet directory into answers: which hosts count, which sessions are visible, and what
 * may be sent, read or granted. Control runs in layers: uniqueRemoteHosts feeds hostFor, hostFor
 * and targetCounts feed visibleSessions, and sessionFor searches that list, so canSendTo and
 * canInspect inherit its filters before adding their own. Ambiguity is refused rather than
 * resolved: where two records claim one identity, neither is used. The accepts overloads stand
 * apart and compare one host or peer record with a requested decision.
 */
#include "model/FleetReadouts.hpp"

#include <algorithm>
#include <map>
#include <tuple>

#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include "protocol/text.hpp"
#include "protocol/uuid.hpp"

namespace quorlex {

namespace {

// Matches whole words exactly and by case, so "Send" doesn't satisfy a check for "send".
bool has(const std::vector<std::string>& words, const char* word) {
    return std::find(words.begin(), words.end(), word) != words.end();
}

std::string lower(std::string text) {
    // The cast to unsigned char is needed because std::tolower is undefined for negative values,
    // which bytes above 127 become where char is signed.
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

}  // namespace

std::string canonicalText(const std::string& text) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    // When ICU can't supply the normalizer or convert the text, the input comes back unchanged, so
    // callers still get something to compare and sort by.
    if (U_FAILURE(status)) return text;
    const icu::UnicodeString source = icu::UnicodeString::fromUTF8(text);
    const icu::UnicodeString composed = nfc->normalize(source, status);
    if (U_FAILURE(status) || composed == source) return text;
    std::string out;
    composed.toUTF8String(out);
    return out;
}

// The kind decides first; the provider is consulted only for a shell. A shell with provider
// "OpenAI" is lowercased and yields "Codex", while a shell without a provider yields none and so
// stays out of visibleSessions.
std::optional<std::string> pairedAgentName(const NativeFleetSession& s) {
    if (s.kind == "claude") return "Claude Code";
    if (s.kind == "codex") return "Codex";
    if (s.kind != "shell" || !s.provider) return std::nullopt;
    const std::string provider = lower(*s.provider);
    if (provider == "claude" || provider == "claude-code" || provider == "anthropic")
        return "Claude Code";
    if (provider == "codex" || provider == "openai") return "Codex";
    return std::nullopt;
}

SessionActivity::Phase pairedPhase(const NativeFleetSession& s) {
    using P = SessionActivity::Phase;
    switch (s.state) {
        case AgentState::starting: return P::starting;
        case AgentState::thinking: return P::working;
        case AgentState::tool_running: return P::tool;
        case AgentState::needs_permission: return P::permission;
        case AgentState::needs_input: return P::input;
        case AgentState::rate_limited: return P::limit;
        case AgentState::idle:
            // Idle alone doesn't prove that the agent waits at its prompt: only an empty input box
            // makes it ready, and any other screen reads as open.
            return s.screenState == ScreenState::empty_input_box ? P::ready : P::open;
        case AgentState::done: return P::done;
        case AgentState::failed: return P::failed;
        default: return P::open;
    }
}

std::optional<std::uint32_t> visibleQuestionCount(const NativeFleetSession& s) {
    // Two vetoes come before the count: the state, then the screen. A session that still reports 2
    // questions shows none once it has failed or while a limit dialog covers the screen.
    if (s.state == AgentState::rate_limited || s.state == AgentState::done ||
        s.state == AgentState::failed)
        return std::nullopt;
    if (s.screenState == ScreenState::limit_dialog ||
        s.screenState == ScreenState::client_reset_wait)
        return std::nullopt;
    if (!pairedAgentName(s) || s.pendingQuestionCount.value_or(0) == 0) return std::nullopt;
    return s.pendingQuestionCount;
}

// A session can match two labels: one that is thinking with 1 pending question matches both its
// working title and "Needs input".
bool pairedMatchesStatus(const NativeFleetSession& s, const std::string& label) {
    if (label.empty() || label == SessionActivity::title(pairedPhase(s))) return true;
    return visibleQuestionCount(s) && label == "Needs input";
}

std::string pairedSearchText(const NativeFleetSession& s) {
    std::vector<std::string> parts{s.title, s.deviceLabel};
    if (s.project) parts.push_back(*s.project);
    if (const auto agent = pairedAgentName(s)) parts.push_back(*agent);
    if (s.model) parts.push_back(*s.model);
    parts.emplace_back(displayName(s.state));
    if (const auto n = visibleQuestionCount(s)) parts.push_back(*n == 1 ? "1 question" : std::to_string(*n) + " questions");
    std::string text;
    for (const auto& p : parts) text += (text.empty() ? "" : " ") + p;
    return text;
}

namespace fleet {

std::optional<std::string> localHostID(const NativeFleetDirectory& d) {
    const NativeFleetHost* local = nullptr;
    int locals = 0;
    // The pre-increment counts every record with peer "local" but stores only the first, so two of
    // them leave locals at 2 and the next check refuses both.
    for (const auto& h : d.hosts)
        if (h.peerID == "local" && ++locals == 1) local = &h;
    // The count must be tested first: with no local record the pointer is null, and the short
    // circuit keeps it from being dereferenced.
    if (locals != 1 || !local->hostID || !quor_protocol::canonical_uuid(*local->hostID))
        return std::nullopt;
    if (local->availability != "online") return std::nullopt;
    // The count includes the local record itself, so 1 means that no other host claims the same
    // id.
    const auto same = std::count_if(d.hosts.begin(), d.hosts.end(), [&](const NativeFleetHost& h) {
        return h.hostID == local->hostID;
    });
    if (same != 1) return std::nullopt;
    return local->hostID;
}

std::vector<NativeFleetHost> uniqueRemoteHosts(const NativeFleetDirectory& d) {
    std::map<std::string, int> perPeer;
    // Counting comes before filtering so that a repeated peer id drops out entirely, instead of
    // its first record winning.
    for (const auto& h : d.hosts) ++perPeer[h.peerID];
    std::vector<NativeFleetHost> out;
    for (const auto& h : d.hosts)
        if (!h.peerID.empty() && h.peerID != "local" && perPeer[h.peerID] == 1) out.push_back(h);
    std::stable_sort(out.begin(), out.end(), [](const NativeFleetHost& a, const NativeFleetHost& b) {
        // Peer ids are unique by now, so the tie-break gives an order that doesn't depend on the
        // directory's. std::cref keeps the ids from being copied into the tuples at every
        // comparison.
        return std::make_tuple(canonicalText(a.deviceLabel), std::cref(a.peerID)) <
               std::make_tuple(canonicalText(b.deviceLabel), std::cref(b.peerID));
    });
    return out;
}

std::optional<NativeFleetHost> hostFor(const NativeFleetDirectory& d, const NativeFleetTarget& t) {
    if (t.peerID == "local" || t.hostID.empty() || t.sessionID.empty() || t.startedAt < 1)
        return std::nullopt;
    // Counted over all hosts, the local one and offline ones included: a host id that appears
    // under two peers serves no target, even if only one of them is online.
    const auto sameHost = std::count_if(d.hosts.begin(), d.hosts.end(), [&](const NativeFleetHost& h) {
        return h.hostID && *h.hostID == t.hostID;
    });
    if (sameHost != 1) return std::nullopt;
    for (const auto& h : uniqueRemoteHosts(d))
        if (h.peerID == t.peerID && h.hostID && *h.hostID == t.hostID && h.availability == "online")
            return h;
    return std::nullopt;
}

TargetKey targetKey(const NativeFleetTarget& t) {
    return {t.hostID, t.peerID, t.sessionID, t.startedAt};
}

std::map<TargetKey, int> targetCounts(const NativeFleetDirectory& d) {
    std::map<TargetKey, int> counts;
    for (const auto& s : d.sessions) ++counts[targetKey(s.target)];
    return counts;
}

std::vector<NativeFleetSession> visibleSessions(const NativeFleetDirectory& d) {
    // Counts cover the whole directory, before any filter. If one target is listed once as idle
    // and once as done, its count is 2 and the idle session is hidden too.
    auto perTarget = targetCounts(d);
    std::vector<NativeFleetSession> out;
    for (const auto& s : d.sessions) {
        const auto host = hostFor(d, s.target);
        if (!host || !pairedAgentName(s)) continue;
        if (s.state == AgentState::done || s.state == AgentState::failed) continue;
        // The session must carry the same device label as the host that serves it, compared in
        // composed form so that differently typed accents don't hide it.
        if (canonicalText(host->deviceLabel) != canonicalText(s.deviceLabel) ||
            perTarget[targetKey(s.target)] != 1)
            continue;
        // The session's flag and the host's capability must agree on the same action; canInspect
        // with a host that offers only "send" isn't enough.
        if ((s.canInspect && has(host->capabilities, "inspect")) ||
            (s.canSend && has(host->capabilities, "send")))
            out.push_back(s);
    }
    const auto activity = [](const NativeFleetSession& s) {
        // A session without output counts from its start: one started at 100 with no output ranks
        // below one started at 50 that last wrote at 120.
        return s.lastOutputAt.value_or(s.target.startedAt);
    };
    std::stable_sort(out.begin(), out.end(), [&](const NativeFleetSession& a, const NativeFleetSession& b) {
        if (activity(a) != activity(b)) return activity(a) > activity(b);
        return std::make_tuple(canonicalText(a.deviceLabel), canonicalText(a.title), std::cref(a.target.sessionID)) <
               std::make_tuple(canonicalText(b.deviceLabel), canonicalText(b.title), std::cref(b.target.sessionID));
    });
    return out;
}

std::optional<NativeFleetSession> sessionFor(const NativeFleetDirectory& d,
                                             const NativeFleetTarget& t) {
    for (auto& s : visibleSessions(d))
        if (s.target == t) return s;
    return std::nullopt;
}

// Visibility may rest on inspect alone, so the send flag and capability are checked again here.
// Shells are refused even when their provider names an agent, and this machine must have an
// unambiguous id of its own.
bool canSendTo(const NativeFleetDirectory& d, const NativeFleetTarget& t) {
    if (!localHostID(d)) return false;
    const auto s = sessionFor(d, t);
    if (!s || s->kind == "shell" || s->screenState != ScreenState::empty_input_box || !s->canSend)
        return false;
    const auto host = hostFor(d, t);
    return host && has(host->capabilities, "send");
}

bool canInspect(const NativeFleetDirectory& d, const NativeFleetTarget& t) {
    const auto s = sessionFor(d, t);
    if (!s || !s->canInspect) return false;
    const auto host = hostFor(d, t);
    return host && has(host->capabilities, "inspect");
}

std::vector<NativeFleetIncomingPeer> uniqueIncomingPeers(const NativeFleetDirectory& d) {
    std::vector<NativeFleetIncomingPeer> out;
    if (!d.incomingPeers) return out;
    const auto local = localHostID(d);
    std::map<std::string, int> perHost;
    for (const auto& p : *d.incomingPeers) ++perHost[p.hostID];
    // When localHostID gives none, the comparison with the empty optional is true for every peer,
    // so nothing is excluded as this machine.
    for (const auto& p : *d.incomingPeers)
        if (quor_protocol::canonical_uuid(p.hostID) && p.hostID != local && perHost[p.hostID] == 1)
            out.push_back(p);
    return out;
}

bool accepts(const NativeFleetHost& host, const NativeFleetTrust& trust) {
    if (trust.peerID == "local" || trust.peerID != host.peerID) return false;
    if (!quor_protocol::canonical_uuid(trust.hostID)) return false;
    // Any permission switched on needs the observed id to match. With all of them off, an absent
    // activity included, the decision is a withdrawal and is matched against the local grant, so
    // it works with no observed id.
    if (trust.inspect || trust.send || trust.activity.value_or(false))
        return host.observedHostID == trust.hostID;
    return host.localGrant && host.localGrant->hostID == trust.hostID;
}

bool accepts(const NativeFleetIncomingPeer& peer, const NativeFleetIncomingTrust& trust) {
    if (!quor_protocol::canonical_uuid(trust.hostID) || trust.hostID != peer.hostID) return false;
    if (peer.inboundEvidence == "verified" && peer.observedAt.value_or(0) > 0) return true;
    const auto& grant = peer.incomingGrant;
    if (!grant || grant->hostID != trust.hostID) return false;
    // Each permission asked for must already be granted. With a grant of inspect only, asking for
    // inspect and send fails, while asking for inspect or for nothing passes.
    return (!trust.inspect || grant->inspect) && (!trust.send || grant->send) &&
           (!trust.activity.value_or(false) || grant->activity.value_or(false));
}

}  // namespace fleet

}  // namespace quorlex
