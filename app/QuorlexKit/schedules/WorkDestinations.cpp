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
               const std::string& localHostID) {
    const auto& t = session.target;
    const auto sameTarget = std::count_if(
        directory.sessions.begin(), directory.sessions.end(),
        [&](const NativeFleetSession& other) { return other.target == t; });
    if (sameTarget != 1 || t.sessionID.empty() || t.startedAt < 1) return false;
    if (session.kind != "claude" && session.kind != "codex") return false;
    if (session.state == AgentState::done || session.state == AgentState::failed) return false;
    if (t.peerID == "local") return t.hostID == localHostID;
    const auto host = fleet::hostFor(directory, t);
    return host && has(host->capabilities, "send") && host->deviceLabel == session.deviceLabel;
}

}  // namespace

std::vector<WorkDestination> destinationChoices(const std::string& socket,
                                                const NativeFleetDirectory& directory) {
    const auto localHostID = fleet::localHostID(directory);
    if (socket.empty() || socket.front() != '/' || !localHostID) return {};
    std::vector<WorkDestination> out;
    for (const auto& s : directory.sessions) {
        if (!isOffered(directory, s, *localHostID)) continue;
        out.push_back({socket, *localHostID, s.target, s.deviceLabel, s.title});
    }
    std::stable_sort(out.begin(), out.end(), [](const WorkDestination& a, const WorkDestination& b) {
        return std::tie(a.deviceLabel, a.sessionTitle, a.target.sessionID) <
               std::tie(b.deviceLabel, b.sessionTitle, b.target.sessionID);
    });
    return out;
}

bool isReady(const WorkDestination& destination, const NativeFleetDirectory& directory) {
    const auto localHostID = fleet::localHostID(directory);
    if (!localHostID || *localHostID != destination.ownerHostID) return false;
    const auto choices = destinationChoices(destination.socket, directory);
    const bool offered = std::any_of(choices.begin(), choices.end(), [&](const WorkDestination& c) {
        return c.target == destination.target;
    });
    if (!offered) return false;
    const auto session = std::find_if(
        directory.sessions.begin(), directory.sessions.end(),
        [&](const NativeFleetSession& s) { return s.target == destination.target; });
    return session->canSend && session->screenState == ScreenState::empty_input_box;
}

}  // namespace quorlex::schedules
