// The count of follow-up inputs a Codex agent holds, kept across snapshots that drop it while
// the queue is still on screen: carried over only for the same run, process, holder, account
// and provider turn, and while the bottom of the screen shows nothing but the queue and the
// composer. The store applies it to every snapshot and drops it when the connection changes.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "model/SessionSnapshot.hpp"

namespace quorlex {

struct QueuedQuestionContinuity {
    struct Held {
        std::string deviceId;
        std::int64_t startedAt = 0;
        std::optional<std::int64_t> pid;
        std::optional<std::int64_t> holder;
        std::string profile;
        std::optional<std::int64_t> turnStart;
        std::uint32_t count = 0;
        bool operator==(const Held&) const = default;
    };
    std::map<std::string, Held> held;

    // Writes the held counts into `sessions` and keeps the entries of this snapshot only.
    void apply(std::vector<SessionSnapshot>& sessions);
};

// The last lines of the screen show only the queue, its questions and the composer.
bool showsOnlyQueueChrome(const SessionSnapshot& session);

}  // namespace quorlex
