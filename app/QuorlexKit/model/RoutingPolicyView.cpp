// Reading and writing the routing policy and its plug-ins, decisions and enrolment.
#include "model/RoutingPolicyView.hpp"

namespace quorlex {

// Values fill the struct by position; provider and id are both strings, so swapping them would
// compile unnoticed.
ManagedAccount ManagedAccount::fromJson(const Json& value) {
    ObjectReader in(value);
    return {in.required<std::string>("provider"), in.required<std::string>("id"),
            in.optional<std::int64_t>("expires_at")};
}

OrderedJson ManagedAccount::toJson() const {
    ObjectWriter out;
    out.put("provider", provider).put("id", id).putOptional("expires_at", expiresAt);
    return out.take();
}

// The same provider and id pair as ManagedAccount, without an expiry; AutomaticRouting uses it for
// excluded profiles.
ManagedAccountID ManagedAccountID::fromJson(const Json& value) {
    ObjectReader in(value);
    return {in.required<std::string>("provider"), in.required<std::string>("id")};
}

OrderedJson ManagedAccountID::toJson() const {
    ObjectWriter out;
    out.put("provider", provider).put("id", id);
    return out.take();
}

// Only the revision is required. An absent list stays empty as an optional, distinct from a list
// with no entries, and toJson keeps that difference.
AutomaticRouting AutomaticRouting::fromJson(const Json& value) {
    ObjectReader in(value);
    AutomaticRouting a;
    a.revision = in.required<std::uint64_t>("revision");
    a.profiles = in.optional<std::vector<ManagedAccount>>("profiles");
    a.excludedProfiles = in.optional<std::vector<ManagedAccountID>>("excluded_profiles");
    return a;
}

OrderedJson AutomaticRouting::toJson() const {
    ObjectWriter out;
    out.put("revision", revision)
        .putOptional("profiles", profiles)
        .putOptional("excluded_profiles", excludedProfiles);
    return out.take();
}

// Stricter than AutomaticRouting: "profiles" must be present here, though it may be an empty list.
// The revision also travels under another key, "expected_revision", so the two records can't be
// read in place of each other.
AutomaticRoutingSetParams AutomaticRoutingSetParams::fromJson(const Json& value) {
    ObjectReader in(value);
    return {in.required<std::uint64_t>("expected_revision"),
            in.required<std::vector<ManagedAccount>>("profiles"),
            in.optional<std::vector<ManagedAccountID>>("excluded_profiles")};
}

OrderedJson AutomaticRoutingSetParams::toJson() const {
    ObjectWriter out;
    out.put("expected_revision", expectedRevision)
        .put("profiles", profiles)
        .putOptional("excluded_profiles", excludedProfiles);
    return out.take();
}

// Only the id is required; the other fields fall back on their own. {"id": "x"} gives kind
// "advisor", empty path and hash prefix, and active true, so a plug-in counts as active unless the
// input says otherwise.
PolicyPluginSummary PolicyPluginSummary::fromJson(const Json& value) {
    ObjectReader in(value);
    PolicyPluginSummary p;
    p.id = in.required<std::string>("id");
    p.kind = in.lenientOr<std::string>("kind", "advisor");
    p.path = in.lenientOr<std::string>("path", "");
    p.sha256Prefix = in.lenientOr<std::string>("sha256_prefix", "");
    p.active = in.lenientOr<bool>("active", true);
    return p;
}

// Writes all five fields, so a default filled in while reading becomes an explicit value.
OrderedJson PolicyPluginSummary::toJson() const {
    ObjectWriter out;
    out.put("id", id)
        .put("kind", kind)
        .put("path", path)
        .put("sha256_prefix", sha256Prefix)
        .put("active", active);
    return out.take();
}

// Built from three fields: timestamp 100, no session and model "m1" give "100-none-m1". Decisions
// that agree on these share an id even if provider, profile or summary differ, so it isn't a
// strictly unique key.
std::string RoutingDecisionItem::id() const {
    return std::to_string(timestamp) + "-" + sessionId.value_or("none") + "-" + model;
}

// No field is required, so a sparse entry still yields an item. A timestamp that can't be read
// becomes 0, and the item's id then starts with "0-". The session id stays optional, which id()
// shows as "none".
RoutingDecisionItem RoutingDecisionItem::fromJson(const Json& value) {
    ObjectReader in(value);
    RoutingDecisionItem d;
    d.timestamp = in.decodeLenientTimestamp("timestamp").value_or(0);
    d.sessionId = in.lenient<std::string>("session_id");
    d.summary = in.lenientOr<std::string>("summary", "");
    d.provider = in.lenientOr<std::string>("provider", "");
    d.model = in.lenientOr<std::string>("model", "");
    d.profileId = in.lenientOr<std::string>("profile_id", "");
    return d;
}

OrderedJson RoutingDecisionItem::toJson() const {
    ObjectWriter out;
    out.put("timestamp", timestamp)
        .putOptional("session_id", sessionId)
        .put("summary", summary)
        .put("provider", provider)
        .put("model", model)
        .put("profile_id", profileId);
    return out.take();
}

// Two kinds of reading meet here: the first two fields use the strict optional reader, the rest a
// lenient one. The recommended tiers stay empty when absent, while the other lenient fields take a
// default.
RoutingPolicyView RoutingPolicyView::fromJson(const Json& value) {
    ObjectReader in(value);
    RoutingPolicyView p;
    p.automation = in.optional<AutomaticRouting>("automation");
    p.maxEffortOnly = in.optional<bool>("max_effort_only");
    // The two preferences have different defaults, "claude" for interactive and "codex" for
    // headless, so the lines aren't interchangeable.
    p.interactivePreferredProvider =
        in.lenientOr<std::string>("interactive_preferred_provider", "claude");
    p.headlessPreferredProvider = in.lenientOr<std::string>("headless_preferred_provider", "codex");
    p.recommendedDefaultTier = in.lenient<ModelTier>("recommended_default_tier");
    p.recommendedFrontierTier = in.lenient<ModelTier>("recommended_frontier_tier");
    // The review and fallback switches default to on, while folder trust and earned resets default
    // to off: a reply that omits those two never shows them as enabled.
    p.crossFamilyReview = in.lenientOr<bool>("cross_family_review", true);
    p.modelFallback = in.lenientOr<bool>("model_fallback", true);
    p.crossProviderFallback = in.lenientOr<bool>("cross_provider_fallback", true);
    p.autoFolderTrust = in.lenientOr<bool>("auto_folder_trust", false);
    p.codexEarnedResets = in.lenientOr<bool>("codex_earned_resets", false);
    p.projectPins = in.lenientOr<std::map<std::string, std::string>>("project_pins", {});
    p.loadedPlugins = in.lenientOr<std::vector<PolicyPluginSummary>>("loaded_plugins", {});
    p.recentDecisions = in.lenientOr<std::vector<RoutingDecisionItem>>("recent_decisions", {});
    return p;
}

// Defaults taken while reading are written like received values: input without "model_fallback"
// comes back with it set to true. Only the four optional fields can stay absent, so this output
// can't show which settings the input really held.
OrderedJson RoutingPolicyView::toJson() const {
    ObjectWriter out;
    out.putOptional("automation", automation)
        .putOptional("max_effort_only", maxEffortOnly)
        .put("interactive_preferred_provider", interactivePreferredProvider)
        .put("headless_preferred_provider", headlessPreferredProvider)
        .putOptional("recommended_default_tier", recommendedDefaultTier)
        .putOptional("recommended_frontier_tier", recommendedFrontierTier)
        .put("cross_family_review", crossFamilyReview)
        .put("model_fallback", modelFallback)
        .put("cross_provider_fallback", crossProviderFallback)
        .put("auto_folder_trust", autoFolderTrust)
        .put("codex_earned_resets", codexEarnedResets)
        .put("project_pins", projectPins)
        .put("loaded_plugins", loadedPlugins)
        .put("recent_decisions", recentDecisions);
    return out.take();
}

}  // namespace quorlex
