// The account rules and tier headroom used to pick a tier when a spawn names none.
#include "model/TierHeadroom.hpp"

#include <algorithm>

namespace quorlex {

namespace {

// An explicit personal flag wins even when it is false; the profile-wide signedIn counts only when
// that flag is absent.
bool signedInPersonally(const ProfileSummary& p) {
    return p.personalSignedIn.value_or(p.signedIn);
}
bool signedInAtWork(const ProfileSummary& p) {
    return p.workSignedIn.value_or(p.signedIn);
}

// Only a profile assigned elsewhere can be blocked here. For it, absent flags count as false:
// interactiveGuestAllowed and personalSignedIn must both be explicitly true, with no fallback to
// signedIn, and the personal folder must be free.
bool guestUseBlocked(const ProfileSummary& p) {
    if (!p.assignedElsewhere) return false;
    return !p.interactiveGuestAllowed.value_or(false) || !p.personalSignedIn.value_or(false) ||
           p.personalBusy;
}

// A set heldUntil decides alone, so once that time is reached the hold is over even if holdReason
// still has text. Without a time, a non-empty reason holds until it is cleared.
bool onHold(const ProfileSummary& p, std::int64_t now) {
    if (p.heldUntil) return now < *p.heldUntil;
    return p.holdReason && !p.holdReason->empty();
}

// The lookup uses only the tier's default model id, so a hold recorded under another id does not
// count. The hold ends at the stored time itself.
bool modelOnHold(ModelTier tier, const ProfileSummary& p, std::int64_t now) {
    const auto held = p.modelHeldUntil.find(std::string(defaultModelId(tier)));
    return held != p.modelHeldUntil.end() && now < held->second;
}

// An empty list allows every tier; a guest account is not judged by it.
bool tierUnqualified(ModelTier tier, const ProfileSummary& p) {
    if (p.assignedElsewhere || p.qualifiedModels.empty()) return false;
    return std::none_of(
        p.qualifiedModels.begin(), p.qualifiedModels.end(),
        [&](const std::string& model) { return inferredModelTier(model, "") == tier; });
}

// 30 percent used leaves 70, and 120 percent used is clamped to 0 instead of going negative.
double windowRemainder(const UsageWindow& window, std::int64_t now) {
    if (!window.reportedPercent) return 100;
    if (window.resetAt && now >= *window.resetAt) return 100;
    return std::max(0.0, 100 - *window.reportedPercent);
}

}  // namespace

bool accountRulesBlockTier(ModelTier tier, const ProfileSummary& profile, std::int64_t now) {
    return profile.provider != providerHint(tier) || guestUseBlocked(profile) ||
           onHold(profile, now) || modelOnHold(tier, profile, now) ||
           tierUnqualified(tier, profile) ||
           !(signedInPersonally(profile) || signedInAtWork(profile));
}

std::optional<double> profileTierHeadroom(ModelTier tier, const ProfileSummary& p,
                                          std::int64_t now) {
    // The account rules also accept a work sign-in and check personalBusy only for guest use, so
    // both personal conditions are tested here as well.
    if (!signedInPersonally(p) || p.personalBusy || accountRulesBlockTier(tier, p, now))
        return std::nullopt;
    // The tighter window decides: 80 percent used in one and 10 in the other gives min(20, 90) =
    // 20.
    return std::min(windowRemainder(p.window5h, now), windowRemainder(p.window7d, now));
}

std::optional<double> tierHeadroom(ModelTier tier, const std::vector<ProfileSummary>& profiles,
                                   std::int64_t now) {
    std::optional<double> best;
    // The first remainder seeds best, so an exhausted profile gives 0, which stays distinct from
    // no usable profile at all.
    for (const ProfileSummary& p : profiles)
        if (const auto remainder = profileTierHeadroom(tier, p, now))
            best = std::max(best.value_or(*remainder), *remainder);
    return best;
}

bool anyTierHasHeadroom(const std::vector<ProfileSummary>& profiles, std::int64_t now) {
    for (const auto& [tier, name] : EnumTraits<ModelTier>::cases) {
        const auto left = tierHeadroom(tier, profiles, now);
        if (left && *left > 0) return true;
    }
    return false;
}

}  // namespace quorlex
