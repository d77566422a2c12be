// The connection fleet work belongs to, what the fleet store asks of its owner, and the text
// being composed for one remote session.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "client/QuorRadozuClient.hpp"

namespace quorlex::fleet {

// One daemon client object under one connection generation. The client is named by its
// control block, which outlives the object while any source names it, so two clients never
// share an identity.
struct NativeFleetSource {
    std::weak_ptr<const client::QuorRadozuClient> client;
    std::uint64_t generation = 0;

    static NativeFleetSource of(const std::shared_ptr<client::QuorRadozuClient>& client,
                                std::uint64_t generation) {
        return {client, generation};
    }
    bool operator==(const NativeFleetSource& other) const {
        return generation == other.generation && !client.owner_before(other.client) &&
               !other.client.owner_before(client);
    }
};

// What the fleet needs of the app store: the current pair (none unless connected to the
// local socket and live) and the client its calls go through.
struct FleetConnection {
    std::function<std::optional<NativeFleetSource>()> connectedClient;
    std::function<std::shared_ptr<client::QuorRadozuClient>()> client;
};

// True when both name the same connection; none matches nothing.
inline bool sameSource(const std::optional<NativeFleetSource>& a,
                       const std::optional<NativeFleetSource>& b) {
    return a && b && *a == *b;
}

// The composer text of one remote session, kept while the user looks at other agents.
struct PairedComposerDraft {
    std::string text;
    // The text of the last send not yet confirmed delivered.
    std::string submitted;
    // Empties what still equals the sent text; an edit since the send is kept.
    void clear(const std::string& ifSent) {
        if (text == ifSent) text.clear();
        if (submitted == ifSent) submitted.clear();
    }
};

}  // namespace quorlex::fleet
