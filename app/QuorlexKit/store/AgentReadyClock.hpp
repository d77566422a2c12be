// How long the agent has worked on, or waited since, the last prompt. The ready clock keeps a
// small record per live session (prompt time, ready since, the current busy period) updated
// from every snapshot and stored with the sidebar layout; the turn time combines it with the
// provider's turn record and the conversation into one short readout.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "model/SessionSnapshot.hpp"

namespace quorlex::store {

// What the clock needs of a session's state: busy, waiting on the user, ready, or none of
// these (starting, shell prompt, open).
enum class ClockPhase { ready, working, tool, input, permission, limit, other };
ClockPhase clockPhase(const SessionSnapshot& session);

struct AgentReadyClock {
    struct Record {
        std::string device;
        std::int64_t started = 0;
        bool ready = false;
        std::optional<std::int64_t> at;
        std::optional<std::int64_t> completedTurn;
        std::optional<std::int64_t> promptAt;
        std::optional<std::int64_t> nativeReplyAt;
        std::optional<std::int64_t> previousPromptThrough;
        std::optional<std::int64_t> providerStart;
        std::optional<std::int64_t> providerDuration;
        std::optional<std::int64_t> completedWorkAt;
        std::optional<std::int64_t> lastReadyTurnStartMS;
        std::optional<std::int64_t> previousTurnThroughMS;
        bool operator==(const Record&) const = default;
        bool validFor(const SessionSnapshot& s) const {
            return device == s.deviceId && started == s.startedAt;
        }
    };

    std::map<std::string, Record> records;
    // Live at the last update; memory only, so a start never counts as a change seen live.
    std::set<std::string> observed;

    // The work seconds an agent printed on its screen, when known.
    using ReportedWork = std::optional<std::int64_t> (*)(const SessionSnapshot&);
    bool update(const std::vector<const SessionSnapshot*>& sessions, std::int64_t now,
                ReportedWork reported = nullptr);
    bool recordPrompt(const SessionSnapshot& session, std::int64_t prompt,
                      std::optional<std::int64_t> reply, std::int64_t now);

    static std::optional<std::map<std::string, Record>> recordsFromJson(const std::string& text);
    std::string recordsJson() const;
};

struct AgentTurnTime {
    enum class Style { working, finished, waiting };
    std::int64_t seconds = 0;
    Style style = Style::working;
    std::optional<std::uint64_t> tokens;
    bool operator==(const AgentTurnTime&) const = default;

    static std::optional<AgentTurnTime> of(const SessionSnapshot& session,
                                           const std::map<std::string, AgentReadyClock::Record>& records,
                                           std::int64_t now,
                                           std::optional<std::int64_t> reportedWork = std::nullopt);
    std::string label() const;
    std::string helpText() const;
};

// "<1m", "5m", "3h", "2d".
std::string compactAge(std::int64_t seconds);
// "18.2k tok".
std::string compactTokens(std::uint64_t tokens);

}  // namespace quorlex::store
