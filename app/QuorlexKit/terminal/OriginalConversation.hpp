// The original conversation of a shell session on this machine: for which session identity a
// transcript was found, which file was first taken for it, and which may be read now. A
// transcript found for one identity is never shown for another, and a taken file is not
// silently swapped for a different one.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "model/SessionSnapshot.hpp"
#include "terminal/TerminalConversationHistory.hpp"

namespace quorlex::store {
class QuorAppStore;
}

namespace quorlex::terminal {

struct OriginalConversationScope {
    const void* connection = nullptr;  // the store's daemon client when the scope was taken
    std::string socket;
    std::string device;
    std::string holder;  // the session id
    std::int64_t startedAt = 0;
    std::optional<std::int64_t> holderPid;
    bool operator==(const OriginalConversationScope&) const = default;
};

// A live shell session of this machine's own daemon on the default socket, hosted by the
// online local device; none for any other session.
std::optional<OriginalConversationScope> originalScopeFor(const SessionSnapshot& session,
                                                          const store::QuorAppStore& store,
                                                          const std::string& defaultSocketPath);

struct OriginalConversationResolution {
    std::optional<OriginalConversationScope> scope;
    std::optional<TerminalConversationHistory> original;
    std::optional<TerminalConversationHistory> readable;
    int revision = 0;

    // Another scope forgets both transcripts; the revision stays.
    void prepare(const std::optional<OriginalConversationScope>& next);
    // Taken only for the current scope and its holder, and only the same file as the first.
    bool accept(const TerminalConversationHistory& history, const std::optional<OriginalConversationScope>& at);
    // Withdraws the readable transcript when it is `history`; the revision grows.
    void invalidate(const TerminalConversationHistory& history, const std::optional<OriginalConversationScope>& at);
    // The readable transcript when `at` is the current scope.
    std::optional<TerminalConversationHistory> originalFor(const std::optional<OriginalConversationScope>& at) const;
};

}  // namespace quorlex::terminal
