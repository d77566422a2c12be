/*
 * Filters the fleet directory down to the sessions that may receive a prompt, and answers from
 * that one filter both what the picker offers and what is ready now. Both paths first need this
 * machine's host id; without it there are no choices and nothing is ready.
 */
#include "schedules/WorkDestinations.hpp"

#include <algorithm>
#include <tuple>

#include "model/FleetReadouts.hpp"

namespace quorlex::schedules {

namespace {

bool has(const std::vector<std::string>& words, std::string_view word) {
    return std::find(words.begin(), words.end(), word) != words.end();
}

bool isOffered(const NativeFleetDirectory& directory, const NativeFleetSession& session,
               const std::string& localHostID, int sameTarget) {
    const auto& t = session.target;
    // A target shared by two sessions would not say which one is meant, so both are left out.
    if (sameTarget != 1 || t.sessionID.empty() || t.startedAt < 1) return false;
    if (session.kind != "claude" && session.kind != "codex") return false;
    if (session.state == AgentState::done || session.state == AgentState::failed) return false;
    // A local session only has to belong to this host. A remote one needs a host record that lists
    // "send" and still carries the session's device label.
    if (t.peerID == "local") return t.hostID == localHostID;
    const auto host = fleet::hostFor(directory, t);
    return host && has(host->capabilities, "send") && host->deviceLabel == session.deviceLabel;
}

// The offered sessions in directory order.
template <typename Visit>
void forEachOffered(const std::string& socket, const NativeFleetDirectory& directory,
                    const std::string& localHostID, Visit visit) {
    // A socket that is not an absolute path offers nothing at all, whatever the directory lists.
    if (socket.empty() || socket.front() != '/') return;
    const auto counts = fleet::targetCounts(directory);
    for (const auto& s : directory.sessions)
        if (isOffered(directory, s, localHostID, counts.at(fleet::targetKey(s.target)))) visit(s);
}

}  // namespace

std::vector<WorkDestination> destinationChoices(const std::string& socket,
                                                const NativeFleetDirectory& directory) {
    const auto localHostID = fleet::localHostID(directory);
    if (!localHostID) return {};
    std::vector<WorkDestination> out;
    forEachOffered(socket, directory, *localHostID, [&](const NativeFleetSession& s) {
        // The owner is this machine's host even when the session runs on another device; isReady
        // later compares it.
        out.push_back({socket, *localHostID, s.target, s.deviceLabel, s.title});
    });
    std::stable_sort(out.begin(), out.end(), [](const WorkDestination& a, const WorkDestination& b) {
        return std::tie(a.deviceLabel, a.sessionTitle, a.target.sessionID) <
               std::tie(b.deviceLabel, b.sessionTitle, b.target.sessionID);
    });
    return out;
}

bool isReady(const WorkDestination& destination, const NativeFleetDirectory& directory) {
    // Builds the whole index for a single answer; for many destinations keep one ReadyDestinations
    // instead.
    return ReadyDestinations(destination.socket, directory).isReady(destination);
}

ReadyDestinations::ReadyDestinations(const std::string& socket,
                                     const NativeFleetDirectory& directory)
    : localHostID_(fleet::localHostID(directory)) {
    if (!localHostID_) return;
    forEachOffered(socket, directory, *localHostID_, [&](const NativeFleetSession& s) {
        // A busy agent is stored as false rather than left out. Keys cannot collide, since an
        // offered target occurs once in the directory.
        offered_.emplace(fleet::targetKey(s.target),
                         s.canSend && s.screenState == ScreenState::empty_input_box);
    });
}

bool ReadyDestinations::isReady(const WorkDestination& destination) const {
    // A destination saved under another host's id is never ready here. The stored title and label
    // are not compared, so a renamed session can still match.
    if (!localHostID_ || *localHostID_ != destination.ownerHostID) return false;
    const auto found = offered_.find(fleet::targetKey(destination.target));
    return found != offered_.end() && found->second;
}

}  // namespace quorlex::schedules
