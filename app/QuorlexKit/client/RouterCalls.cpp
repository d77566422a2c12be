// Provider profiles and the routing policy, one call each.
#include "client/QuorRadozuClient.hpp"

namespace quorlex::client {

namespace m = quor_protocol::method;

// A plain function, not a coroutine: it has no co_await and hands back the task that `call` makes.
// The braced record is therefore never built inside a suspending expression, which the rules in
// TaskHelpers.hpp forbid; the other calls here keep to the same shape.
QCoro::Task<RadozuProfilesListResult> QuorRadozuClient::listProfiles(
    CancellationToken cancel) const {
    return call<RadozuProfilesListResult>(std::string(m::radozu_profiles_list), EmptyParams{},
                                          std::move(cancel));
}

// The record is filled by position, and provider, id and label are all strings, so two of them
// swapped would still compile. A missing email is passed on as missing, not as an empty text.
QCoro::Task<ProfileSummary> QuorRadozuClient::addProfile(std::string provider, std::string id,
                                                         std::string label,
                                                         std::optional<std::string> email,
                                                         CancellationToken cancel) const {
    return call<ProfileSummary>(std::string(m::radozu_profiles_add),
                                RadozuProfileAddParams{std::move(provider), std::move(id),
                                                       std::move(label), std::move(email)},
                                std::move(cancel));
}

// The two flags stand side by side and are matched by position too: `personal` comes first, then
// `openBrowser`.
QCoro::Task<RadozuProfileLoginResult> QuorRadozuClient::loginProfile(
    std::string provider, std::string id, bool personal, bool openBrowser,
    CancellationToken cancel) const {
    // Both flags are always sent, false included.
    return call<RadozuProfileLoginResult>(
        std::string(m::radozu_profiles_login),
        RadozuProfileLoginParams{std::move(provider), std::move(id), personal, openBrowser},
        std::move(cancel));
}

// Sends the same record as redeemReset; the method name alone tells the two requests apart, so
// take care when copying one from the other.
QCoro::Task<ProfileSummary> QuorRadozuClient::probeProfile(std::string provider, std::string id,
                                                           CancellationToken cancel) const {
    return call<ProfileSummary>(std::string(m::radozu_profiles_probe),
                                RadozuProfileTargetParams{std::move(provider), std::move(id)},
                                std::move(cancel));
}

// Acts on the one profile named by provider and id together, unlike claudeResetStatus, which takes
// neither.
QCoro::Task<RadozuRedeemResetResult> QuorRadozuClient::redeemReset(std::string provider,
                                                                   std::string id,
                                                                   CancellationToken cancel) const {
    return call<RadozuRedeemResetResult>(
        std::string(m::radozu_profiles_redeem_reset),
        RadozuProfileTargetParams{std::move(provider), std::move(id)}, std::move(cancel));
}

QCoro::Task<RadozuClaudeResetStatusResult> QuorRadozuClient::claudeResetStatus(
    CancellationToken cancel) const {
    return call<RadozuClaudeResetStatusResult>(std::string(m::radozu_profiles_claude_reset_status),
                                               EmptyParams{}, std::move(cancel));
}

QCoro::Task<RoutingPolicyView> QuorRadozuClient::getPolicy(CancellationToken cancel) const {
    return call<RoutingPolicyView>(std::string(m::radozu_policy_get), EmptyParams{},
                                   std::move(cancel));
}

// The reply has the same type as getPolicy's, so a caller can handle both results with the same
// code. The params go on as the caller filled them; nothing is added or defaulted here.
QCoro::Task<RoutingPolicyView> QuorRadozuClient::updatePolicy(RadozuPolicyUpdateParams params,
                                                              CancellationToken cancel) const {
    return call<RoutingPolicyView>(std::string(m::radozu_policy_update), std::move(params),
                                   std::move(cancel));
}

}  // namespace quorlex::client
