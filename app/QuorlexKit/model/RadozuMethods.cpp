// Readers and writers of the router's profile and policy method records.
#include "model/RadozuMethods.hpp"

namespace quorlex {

// The braces fill members by position, so the reads must stay in the order the struct declares its
// fields.
RadozuProfilesListResult RadozuProfilesListResult::fromJson(const Json& value) {
    const ObjectReader in(value);
    return {in.required<std::vector<ProfileSummary>>("profiles"),
            in.optional<DeviceSlotSummary>("device_slots")};
}

OrderedJson RadozuProfilesListResult::toJson() const {
    ObjectWriter out;
    out.put("profiles", profiles).putOptional("device_slots", deviceSlots);
    return out.take();
}

// Provider, id and label are all strings, so a changed order here or in the struct would still
// compile and put values in the wrong fields.
RadozuProfileAddParams RadozuProfileAddParams::fromJson(const Json& value) {
    const ObjectReader in(value);
    return {in.required<std::string>("provider"), in.required<std::string>("id"),
            in.required<std::string>("label"), in.optional<std::string>("email")};
}

OrderedJson RadozuProfileAddParams::toJson() const {
    ObjectWriter out;
    out.put("provider", provider).put("id", id).put("label", label).putOptional("email", email);
    return out.take();
}

// Both flags keep three states: an absent key stays empty and is not turned into false. Given only
// "open_browser": false, personal is empty and openBrowser holds false. The two share a type, so
// their order matters.
RadozuProfileLoginParams RadozuProfileLoginParams::fromJson(const Json& value) {
    const ObjectReader in(value);
    return {in.required<std::string>("provider"), in.required<std::string>("id"),
            in.optional<bool>("personal"), in.optional<bool>("open_browser")};
}

OrderedJson RadozuProfileLoginParams::toJson() const {
    ObjectWriter out;
    out.put("provider", provider)
        .put("id", id)
        .putOptional("personal", personal)
        .putOptional("open_browser", openBrowser);
    return out.take();
}

// "launched" must be present in the reply; the struct's default of false serves only records built
// in code.
RadozuProfileLoginResult RadozuProfileLoginResult::fromJson(const Json& value) {
    const ObjectReader in(value);
    return {in.required<bool>("launched"), in.required<std::string>("chrome_profile_dir"),
            in.required<std::string>("message")};
}

OrderedJson RadozuProfileLoginResult::toJson() const {
    ObjectWriter out;
    out.put("launched", launched).put("chrome_profile_dir", chromeProfileDir);
    out.put("message", message);
    return out.take();
}

// Both values are required, since an id is given together with its provider to name a profile.
RadozuProfileTargetParams RadozuProfileTargetParams::fromJson(const Json& value) {
    const ObjectReader in(value);
    return {in.required<std::string>("provider"), in.required<std::string>("id")};
}

OrderedJson RadozuProfileTargetParams::toJson() const {
    ObjectWriter out;
    out.put("provider", provider).put("id", id);
    return out.take();
}

RadozuRedeemResetResult RadozuRedeemResetResult::fromJson(const Json& value) {
    const ObjectReader in(value);
    return {in.required<bool>("redeemed"), in.required<std::string>("message")};
}

OrderedJson RadozuRedeemResetResult::toJson() const {
    ObjectWriter out;
    out.put("redeemed", redeemed).put("message", message);
    return out.take();
}

// The state stays plain text, so a word this code doesn't know survives reading and writing
// unchanged.
ClaudeResetStatus ClaudeResetStatus::fromJson(const Json& value) {
    const ObjectReader in(value);
    return {in.required<std::string>("state"), in.optional<std::int64_t>("last_claim")};
}

OrderedJson ClaudeResetStatus::toJson() const {
    ObjectWriter out;
    out.put("state", state).putOptional("last_claim", lastClaim);
    return out.take();
}

// The reply is the status object itself, with no key around it. Null has to be caught before
// ClaudeResetStatus reads the value, because it is a valid answer meaning no status, not an object
// with missing fields.
RadozuClaudeResetStatusResult RadozuClaudeResetStatusResult::fromJson(const Json& value) {
    if (value.is_null()) return {};
    return {ClaudeResetStatus::fromJson(value)};
}

// The nullptr becomes a JSON null, which fromJson reads back as an empty status.
OrderedJson RadozuClaudeResetStatusResult::toJson() const {
    if (!status) return nullptr;
    return status->toJson();
}

// Assigning by name keeps the five bool settings from being swapped unnoticed, as a positional
// list would allow. An absent key stays empty and gets no default, unlike in
// RoutingPolicyView::fromJson, because here absence means the setting is not part of the change.
RadozuPolicyUpdateParams RadozuPolicyUpdateParams::fromJson(const Json& value) {
    const ObjectReader in(value);
    RadozuPolicyUpdateParams out;
    out.interactivePreferredProvider = in.optional<std::string>("interactive_preferred_provider");
    out.headlessPreferredProvider = in.optional<std::string>("headless_preferred_provider");
    out.crossFamilyReview = in.optional<bool>("cross_family_review");
    out.modelFallback = in.optional<bool>("model_fallback");
    out.crossProviderFallback = in.optional<bool>("cross_provider_fallback");
    out.autoFolderTrust = in.optional<bool>("auto_folder_trust");
    out.codexEarnedResets = in.optional<bool>("codex_earned_resets");
    // A present but empty map is kept as a value, distinct from an absent key.
    out.projectPins = in.optional<std::map<std::string, std::string>>("project_pins");
    return out;
}

// Each setting goes through putOptional, so a change holding only modelFallback = false writes
// just "model_fallback": false. Using put with a default instead would turn a partial change into
// a full one.
OrderedJson RadozuPolicyUpdateParams::toJson() const {
    ObjectWriter out;
    out.putOptional("interactive_preferred_provider", interactivePreferredProvider)
        .putOptional("headless_preferred_provider", headlessPreferredProvider)
        .putOptional("cross_family_review", crossFamilyReview)
        .putOptional("model_fallback", modelFallback)
        .putOptional("cross_provider_fallback", crossProviderFallback)
        .putOptional("auto_folder_trust", autoFolderTrust)
        .putOptional("codex_earned_resets", codexEarnedResets)
        .putOptional("project_pins", projectPins);
    return out.take();
}

}  // namespace quorlex
