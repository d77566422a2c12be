// Parameter and result records of the router's profile and policy methods. Fields are read
// strictly; profiles and slot summaries by their own rules, a refused element failing the
// reply.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "model/JsonFields.hpp"
#include "model/ProfileSummary.hpp"
#include "model/StateSnapshot.hpp"

namespace quorlex {

struct RadozuProfilesListResult {
    std::vector<ProfileSummary> profiles;
    std::optional<DeviceSlotSummary> deviceSlots{};

    static RadozuProfilesListResult fromJson(const Json& value);
    OrderedJson toJson() const;
    bool operator==(const RadozuProfilesListResult&) const = default;
};

struct RadozuProfileAddParams {
    std::string provider;
    std::string id;
    std::string label;
    std::optional<std::string> email{};

    static RadozuProfileAddParams fromJson(const Json& value);
    OrderedJson toJson() const;
    bool operator==(const RadozuProfileAddParams&) const = default;
};

struct RadozuProfileLoginParams {
    std::string provider;
    std::string id;
    // True signs in the personal credential folder, false the work folder.
    std::optional<bool> personal{};
    std::optional<bool> openBrowser{};

    static RadozuProfileLoginParams fromJson(const Json& value);
    OrderedJson toJson() const;
    bool operator==(const RadozuProfileLoginParams&) const = default;
};

struct RadozuProfileLoginResult {
    bool launched = false;
    std::string chromeProfileDir;
    std::string message;

    static RadozuProfileLoginResult fromJson(const Json& value);
    OrderedJson toJson() const;
    bool operator==(const RadozuProfileLoginResult&) const = default;
};

// Names a profile for radozu.profiles.probe and radozu.profiles.redeem_reset.
struct RadozuProfileTargetParams {
    std::string provider;
    std::string id;

    static RadozuProfileTargetParams fromJson(const Json& value);
    OrderedJson toJson() const;
    bool operator==(const RadozuProfileTargetParams&) const = default;
};

struct RadozuRedeemResetResult {
    bool redeemed = false;
    std::string message;

    static RadozuRedeemResetResult fromJson(const Json& value);
    OrderedJson toJson() const;
    bool operator==(const RadozuRedeemResetResult&) const = default;
};

// Whether Claude free resets are managed ("managed", "disabled" or another word) and when a
// claim was last recorded (whole seconds since 1970).
struct ClaudeResetStatus {
    std::string state;
    std::optional<std::int64_t> lastClaim;

    static ClaudeResetStatus fromJson(const Json& value);
    OrderedJson toJson() const;
    bool operator==(const ClaudeResetStatus&) const = default;
};

// The free-reset status reply: a status, or null when the router knows none.
struct RadozuClaudeResetStatusResult {
    std::optional<ClaudeResetStatus> status;

    static RadozuClaudeResetStatusResult fromJson(const Json& value);
    OrderedJson toJson() const;
    bool operator==(const RadozuClaudeResetStatusResult&) const = default;
};

// A partial policy change: only the settings present are sent (false and an empty map are
// values).
struct RadozuPolicyUpdateParams {
    std::optional<std::string> interactivePreferredProvider{};
    std::optional<std::string> headlessPreferredProvider{};
    std::optional<bool> crossFamilyReview{};
    std::optional<bool> modelFallback{};
    std::optional<bool> crossProviderFallback{};
    std::optional<bool> autoFolderTrust{};
    std::optional<bool> codexEarnedResets{};
    std::optional<std::map<std::string, std::string>> projectPins{};

    static RadozuPolicyUpdateParams fromJson(const Json& value);
    OrderedJson toJson() const;
    bool operator==(const RadozuPolicyUpdateParams&) const = default;
};

}  // namespace quorlex
