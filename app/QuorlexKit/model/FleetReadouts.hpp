// What the fleet directory says when read: which router is this machine's own, which paired
// routers can serve sessions, which remote sessions are shown and in which order, whether a
// message may be sent now, and a remote session's agent name and phase. Pure functions of the
// directory; they keep nothing and may run on any thread.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "model/FleetRecords.hpp"
#include "model/SessionActivity.hpp"

namespace quorlex {

// The text in Unicode's composed form (NFC): two texts are the same when these are equal, however
// their accents were typed.
std::string canonicalText(const std::string& text);

// "Claude Code", "Codex", or none for a shell of another provider or any other kind.
std::optional<std::string> pairedAgentName(const NativeFleetSession& session);
SessionActivity::Phase pairedPhase(const NativeFleetSession& session);
// A paired session's question count worth showing, if any.
std::optional<std::uint32_t> visibleQuestionCount(const NativeFleetSession& session);
// The status filter: an empty label, the title of the session's phase, or "Needs input" for a
// session with questions to show.
bool pairedMatchesStatus(const NativeFleetSession& session, const std::string& label);
// What the text search looks through: title, device, project, agent, model, state and question
// count, in this order, one space apart (a query may span two neighbours).
std::string pairedSearchText(const NativeFleetSession& session);

namespace fleet {
// The installation id of this machine's own router, when the directory names it unambiguously.
std::optional<std::string> localHostID(const NativeFleetDirectory& directory);
// Paired routers with one record each, by device label and then peer id.
std::vector<NativeFleetHost> uniqueRemoteHosts(const NativeFleetDirectory& directory);
// The online router that serves the target, or none.
std::optional<NativeFleetHost> hostFor(const NativeFleetDirectory& directory,
                                       const NativeFleetTarget& target);
// How many sessions of the directory name each target; a target named twice is ambiguous.
using TargetKey = std::tuple<std::string, std::string, std::string, std::int64_t>;
TargetKey targetKey(const NativeFleetTarget& target);
std::map<TargetKey, int> targetCounts(const NativeFleetDirectory& directory);
// The remote sessions shown, most recent first.
std::vector<NativeFleetSession> visibleSessions(const NativeFleetDirectory& directory);
std::optional<NativeFleetSession> sessionFor(const NativeFleetDirectory& directory,
                                             const NativeFleetTarget& target);
// A prompt may go to the target now: an agent at an empty prompt on a router that takes them.
bool canSendTo(const NativeFleetDirectory& directory, const NativeFleetTarget& target);
// The target's conversation may be read.
bool canInspect(const NativeFleetDirectory& directory, const NativeFleetTarget& target);
// Incoming peers with a valid installation id of their own, not this machine's, each listed
// once; peers that share an id are all dropped.
std::vector<NativeFleetIncomingPeer> uniqueIncomingPeers(const NativeFleetDirectory& directory);
// A grant decision may be applied: to the installation observed on the live connection, or, to
// take everything back, to the one the current grant names.
bool accepts(const NativeFleetHost& host, const NativeFleetTrust& trust);
// Any decision for a verified peer; an unverified one may only keep or narrow its grant.
bool accepts(const NativeFleetIncomingPeer& peer, const NativeFleetIncomingTrust& trust);
}  // namespace fleet

}  // namespace quorlex
