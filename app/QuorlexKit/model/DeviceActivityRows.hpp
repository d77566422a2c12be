// The device activity journal as rows: the texts of kinds, outcomes and reasons, whether a
// row needs the user's attention, the visible-session events a feed falls back to, and the
// search match. Pure functions of the records.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "model/FleetRecords.hpp"
#include "model/SessionSnapshot.hpp"

namespace quorlex {

struct DeviceActivityRow {
    struct Account {
        std::string provider;
        std::string profileID;
        std::string name;
        std::string label() const;
        bool operator==(const Account&) const = default;
    };
    std::string id;
    std::int64_t timestamp = 0;
    std::string device;
    std::vector<Account> accounts;
    std::string type;
    std::string result;
    std::string reason;
    std::optional<std::string> model;
    std::optional<std::string> sessionID;
    bool needsAttention = false;
    std::optional<std::string> deviceID;
    std::optional<std::int64_t> sessionStart;
    std::optional<std::string> preview;

    std::string accountSummary() const;
    bool matches(const std::string& query, bool actionableOnly) const;
    bool operator==(const DeviceActivityRow&) const = default;
};

// "needs_input" reads "Needs input"; an empty word "Unknown".
std::string deviceActivityWordText(const std::string& word);
std::string deviceActivityReasonText(const std::string& reason);
bool deviceActivityNeedsAttention(const std::string& outcome, const std::string& reason);
DeviceActivityRow deviceActivityRow(const DeviceActivityEvent& event,
                                    const std::optional<std::string>& sourceID,
                                    const std::string& sourceLabel);
// Start and close events of the snapshot's sessions on one device.
std::vector<DeviceActivityEvent> visibleSessionEvents(const std::vector<SessionSnapshot>& sessions,
                                                      const std::string& deviceID);

}  // namespace quorlex
