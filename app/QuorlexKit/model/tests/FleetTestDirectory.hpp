// A small fleet directory: this machine's router, one paired router "Desk" that lets its
// sessions be read and prompted, and one Claude Code session on it at an empty prompt.
#pragma once

#include "model/FleetRecords.hpp"

namespace quorlex::testing {

inline constexpr const char* localHost = "11111111-1111-4111-8111-111111111111";
inline constexpr const char* deskHost = "22222222-2222-4222-8222-222222222222";

inline NativeFleetTarget deskTarget(std::string session = "sess-1", std::int64_t startedAt = 100) {
    return {deskHost, "peer-desk", std::move(session), startedAt};
}

inline NativeFleetSession deskSession(std::string id = "sess-1", std::string title = "Fix the parser") {
    NativeFleetSession s;
    s.target = deskTarget(std::move(id));
    s.title = std::move(title);
    s.kind = "claude";
    s.deviceLabel = "Desk";
    s.model = "claude-opus-4";
    s.project = "quor";
    s.state = AgentState::idle;
    s.screenState = ScreenState::empty_input_box;
    s.canInspect = true;
    s.canSend = true;
    return s;
}

inline NativeFleetDirectory deskDirectory() {
    NativeFleetDirectory d;
    NativeFleetHost local;
    local.hostID = localHost;
    local.peerID = "local";
    local.deviceLabel = "This computer";
    local.availability = "online";
    NativeFleetHost desk;
    desk.hostID = deskHost;
    desk.peerID = "peer-desk";
    desk.deviceLabel = "Desk";
    desk.availability = "online";
    desk.capabilities = {"inspect", "send"};
    d.hosts = {local, desk};
    d.sessions = {deskSession()};
    return d;
}

}  // namespace quorlex::testing
