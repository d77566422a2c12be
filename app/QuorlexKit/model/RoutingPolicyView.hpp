// RoutingPolicyView: the daemon's routing policy (preferred providers, fallbacks, folder trust,
// earned resets, project pins, recommended tiers, automatic-routing enrolment) with its loaded
// plug-ins and recent decisions; and the records that exist only inside it.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "model/Enumerations.hpp"
#include "model/Hashing.hpp"
#include "model/JsonFields.hpp"

namespace quorlex {

struct ManagedAccount {
    std::string provider;
    std::string id;
    std::optional<std::int64_t> expiresAt;

    static ManagedAccount fromJson(const Json& value);
    OrderedJson toJson() const;
    bool operator==(const ManagedAccount&) const = default;
};

struct ManagedAccountID {
    std::string provider;
    std::string id;

    static ManagedAccountID fromJson(const Json& value);
    OrderedJson toJson() const;
    bool operator==(const ManagedAccountID&) const = default;
};

// The automatic-routing enrolment; an absent list and an empty one are different values.
struct AutomaticRouting {
    std::uint64_t revision = 0;
    std::optional<std::vector<ManagedAccount>> profiles;
    std::optional<std::vector<ManagedAccountID>> excludedProfiles;

    static AutomaticRouting fromJson(const Json& value);
    OrderedJson toJson() const;
    bool operator==(const AutomaticRouting&) const = default;
};

// The request that replaces the enrolment, made against the revision last read; the
// exclusions are left out for a router that keeps none.
struct AutomaticRoutingSetParams {
    std::uint64_t expectedRevision = 0;
    std::vector<ManagedAccount> profiles;
    std::optional<std::vector<ManagedAccountID>> excludedProfiles;

    static AutomaticRoutingSetParams fromJson(const Json& value);
    OrderedJson toJson() const;
    bool operator==(const AutomaticRoutingSetParams&) const = default;
};

struct PolicyPluginSummary {
    std::string id;
    std::string kind = "advisor";
    std::string path;
    std::string sha256Prefix;
    bool active = true;

    std::size_t hashValue() const { return hashFields(id, kind, path, sha256Prefix, active); }
    static PolicyPluginSummary fromJson(const Json& value);
    OrderedJson toJson() const;
    bool operator==(const PolicyPluginSummary&) const = default;
};

struct RoutingDecisionItem {
    std::int64_t timestamp = 0;
    std::optional<std::string> sessionId;
    std::string summary;
    std::string provider;
    std::string model;
    std::string profileId;

    // "timestamp-session-model", with "none" for a decision without a session.
    std::string id() const;

    std::size_t hashValue() const {
        return hashFields(timestamp, sessionId, summary, provider, model, profileId);
    }
    static RoutingDecisionItem fromJson(const Json& value);
    OrderedJson toJson() const;
    bool operator==(const RoutingDecisionItem&) const = default;
};

// A default-constructed policy is the default policy (what an empty object reads as).
struct RoutingPolicyView {
    std::optional<AutomaticRouting> automation;
    std::optional<bool> maxEffortOnly;
    std::string interactivePreferredProvider = "claude";
    std::string headlessPreferredProvider = "codex";
    std::optional<ModelTier> recommendedDefaultTier;
    std::optional<ModelTier> recommendedFrontierTier;
    bool crossFamilyReview = true;
    bool modelFallback = true;
    bool crossProviderFallback = true;
    bool autoFolderTrust = false;
    bool codexEarnedResets = false;
    std::map<std::string, std::string> projectPins;
    std::vector<PolicyPluginSummary> loadedPlugins;
    std::vector<RoutingDecisionItem> recentDecisions;

    // Refuses only a non-object, a refused `automation` or a non-boolean `max_effort_only`.
    static RoutingPolicyView fromJson(const Json& value);
    OrderedJson toJson() const;
    bool operator==(const RoutingPolicyView&) const = default;
};

}  // namespace quorlex
