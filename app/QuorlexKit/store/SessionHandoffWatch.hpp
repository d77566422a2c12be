// Following a session's work into its successor: the run the user looked at is remembered as a
// bookmark in the saved presentation; when a run watched live ends, a short-lived watch asks the
// device's activity log which session took the work over, and the store selects it.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "client/QuorRadozuClient.hpp"
#include "diagnostics/ContinuousClock.hpp"
#include "model/FleetRecords.hpp"
#include "model/SessionSnapshot.hpp"
#include "store/HandoffBookmark.hpp"

namespace quorlex::store {

class SessionHandoffWatch {
  public:
    using Clock = diagnostics::ContinuousClock;
    static constexpr auto lifetime = std::chrono::seconds(90);
    static constexpr auto readSpacing = std::chrono::seconds(1);
    static constexpr std::int64_t pageSize = 100;

    // Where a session lives and through which connection it was seen.
    struct Scope {
        std::shared_ptr<client::QuorRadozuClient> client;
        std::uint64_t generation = 0;
        std::string deviceID;
        std::optional<std::string> registration;
        std::optional<std::string> peerEndpoint;
        bool isPeer = false;
        bool operator==(const Scope&) const = default;
    };

    SessionHandoffWatch(Scope scope, const SessionSnapshot& ended, Clock::time_point now);

    const Scope scope;
    const BrowserSessionIdentity original;
    const std::optional<std::int64_t> holderPID;
    const Clock::time_point deadline;
    bool reading = false;
    Clock::time_point nextAutomaticRead;

    // The live sessions of `sessions` that may have taken over the watched run, in order.
    std::vector<const SessionSnapshot*> candidates(
        const std::vector<SessionSnapshot>& sessions) const;
    // The session one event names as the confirmed successor, or none.
    std::optional<std::string> successor(const DeviceActivityEvent& event,
                                         const std::vector<const SessionSnapshot*>& candidates,
                                         const SessionSnapshot& current) const;
    // The one successor the events agree on; none when they name none or several.
    std::optional<std::string> confirmedSuccessor(
        const std::vector<DeviceActivityEvent>& events,
        const std::vector<const SessionSnapshot*>& candidates,
        const SessionSnapshot& current) const;
    bool matchesSourceAccount(const DeviceActivityEvent& event,
                              const SessionSnapshot& current) const;
};

}  // namespace quorlex::store
