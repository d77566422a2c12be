// Where the workspace comes from (the local socket, a remote daemon over HTTPS, or the demo
// engine), what the connection badge says about it, and the per-connection preferences scope
// that keys everything the app remembers for one connection.
#pragma once

#include <optional>
#include <string>

#include "model/StateSnapshot.hpp"

namespace quorlex::store {

struct WorkspaceConnection {
    enum class Kind { remote, local, preview };
    Kind kind = Kind::local;
    std::string endpoint;
    // Never shown or logged; part of the scope digest only.
    std::string bearerToken;

    static WorkspaceConnection local() { return {Kind::local, {}, {}}; }
    static WorkspaceConnection preview() { return {Kind::preview, {}, {}}; }
    static WorkspaceConnection remote(std::string endpoint, std::string token) {
        return {Kind::remote, std::move(endpoint), std::move(token)};
    }
    bool isLocal() const { return kind == Kind::local; }
    bool isRemote() const { return kind == Kind::remote; }
    bool isPreview() const { return kind == Kind::preview; }
    bool operator==(const WorkspaceConnection&) const = default;
};

// "AgentSidebar." and the SHA-256 of the connection's parts; none for the preview.
std::optional<std::string> preferencesScope(const WorkspaceConnection& connection,
                                            const std::string& socketPath);

struct ConnectionBadgeState {
    enum class Kind { liveSocket, remoteHTTP, offlineDemo, disconnected };
    Kind kind = Kind::disconnected;
    // The socket path or the endpoint.
    std::string where;
    std::string version;

    static ConnectionBadgeState liveSocket(std::string path, std::string version) {
        return {Kind::liveSocket, std::move(path), std::move(version)};
    }
    static ConnectionBadgeState remoteHTTP(std::string endpoint, std::string version) {
        return {Kind::remoteHTTP, std::move(endpoint), std::move(version)};
    }
    static ConnectionBadgeState offlineDemo() { return {Kind::offlineDemo, {}, {}}; }
    static ConnectionBadgeState disconnected() { return {Kind::disconnected, {}, {}}; }

    bool isLive() const { return kind == Kind::liveSocket || kind == Kind::remoteHTTP; }
    std::string shortLabel() const;
    bool operator==(const ConnectionBadgeState&) const = default;
};

// What the store shows with no daemon: version "0.1.0", nothing listed, the default board
// and routing policy.
StateSnapshot emptyWorkspaceState();

}  // namespace quorlex::store
