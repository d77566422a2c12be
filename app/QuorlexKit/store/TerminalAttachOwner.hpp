// One incarnation of a session as a terminal saw it, and the connection it was seen on: input
// and frames typed or fetched for it never go to a restarted run or through another client.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "model/SessionSnapshot.hpp"

namespace quorlex::store {

struct TerminalAttachOwner {
    std::string id;
    std::int64_t startedAt = 0;
    std::string deviceId;
    SessionKind kind = SessionKind::claude;
    std::string provider;
    std::string profileId;
    std::optional<std::string> writerProvider;
    std::optional<std::string> writerProfile;
    std::optional<std::int64_t> pid;
    std::optional<std::int64_t> holderPid;
    // Compared by identity only; never dereferenced.
    const void* client = nullptr;
    std::uint64_t generation = 0;

    static TerminalAttachOwner of(const SessionSnapshot& session, const void* client,
                                  std::uint64_t generation);
    // The snapshot shows this run (the client and generation are not compared).
    bool matches(const SessionSnapshot& session) const;
    bool operator==(const TerminalAttachOwner&) const = default;
};

}  // namespace quorlex::store
