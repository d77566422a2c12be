// The device activity journal as rows: the texts of kinds, outcomes and reasons, whether a
// row needs the user's attention, the visible-session events a feed falls back to, the routing
// policy's recent decisions, and the search match. Pure functions of the records.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "model/FleetRecords.hpp"
#include "model/RoutingPolicyView.hpp"
#include "model/SessionSnapshot.hpp"

namespace quorlex {

struct DeviceActivityRow {
    struct Account {
        std::string provider;
        std::string profileID;
        // The account's display name, else its profile id.
        std::string name;
        // The colour of the account the router knows; none for one it does not.
        std::optional<int> colorSlot;
        // "Claude Code · Work"; the name alone without a provider.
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
// The display name and colour slot of the one profile of the router under a provider and
// profile id; none for an account the router does not know (or knows twice).
struct ActivityAccountIdentity {
    std::string name;
    int colorSlot = 0;
};
using ActivityAccountLookup =
    std::function<std::optional<ActivityAccountIdentity>(const std::string& provider, const std::string& profileID)>;
// Accounts the lookup does not know (or all, without one) are named by their profile id.
DeviceActivityRow deviceActivityRow(const DeviceActivityEvent& event,
                                    const std::optional<std::string>& sourceID,
                                    const std::string& sourceLabel,
                                    const ActivityAccountLookup& accounts = {});
// The row of the decision at `index` of the policy's recent decisions: a routing record of
// its summary, named apart from a decision repeated elsewhere in the list by its position.
DeviceActivityRow deviceActivityRow(const RoutingDecisionItem& decision, std::size_t index,
                                    const std::string& deviceLabel, const ActivityAccountLookup& accounts = {});
// Start and close events of the snapshot's sessions on one device.
std::vector<DeviceActivityEvent> visibleSessionEvents(const std::vector<SessionSnapshot>& sessions,
                                                      const std::string& deviceID);

}  // namespace quorlex
