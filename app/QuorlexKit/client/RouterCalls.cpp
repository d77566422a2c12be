// Provider profiles and the routing policy, one call each.
#include "client/QuorRadozuClient.hpp"

namespace quorlex::client {

namespace m = contract::method;

QCoro::Task<RadozuProfilesListResult> QuorRadozuClient::listProfiles(
    CancellationToken cancel) const {
    return call<RadozuProfilesListResult>(std::string(m::radozuProfilesList), EmptyParams{},
                                          std::move(cancel));
}

QCoro::Task<ProfileSummary> QuorRadozuClient::addProfile(std::string provider, std::string id,
                                                         std::string label,
                                                         std::optional<std::string> email,
                                                         CancellationToken cancel) const {
    return call<ProfileSummary>(std::string(m::radozuProfilesAdd),
                                RadozuProfileAddParams{std::move(provider), std::move(id),
                                                       std::move(label), std::move(email)},
                                std::move(cancel));
}

QCoro::Task<RadozuProfileLoginResult> QuorRadozuClient::loginProfile(
    std::string provider, std::string id, bool personal, bool openBrowser,
    CancellationToken cancel) const {
    // Both flags are always sent, false included.
    return call<RadozuProfileLoginResult>(
        std::string(m::radozuProfilesLogin),
        RadozuProfileLoginParams{std::move(provider), std::move(id), personal, openBrowser},
        std::move(cancel));
}

QCoro::Task<ProfileSummary> QuorRadozuClient::probeProfile(std::string provider, std::string id,
                                                           CancellationToken cancel) const {
    return call<ProfileSummary>(std::string(m::radozuProfilesProbe),
                                RadozuProfileTargetParams{std::move(provider), std::move(id)},
                                std::move(cancel));
}

QCoro::Task<RadozuRedeemResetResult> QuorRadozuClient::redeemReset(std::string provider,
                                                                   std::string id,
                                                                   CancellationToken cancel) const {
    return call<RadozuRedeemResetResult>(
        std::string(m::radozuProfilesRedeemReset),
        RadozuProfileTargetParams{std::move(provider), std::move(id)}, std::move(cancel));
}

QCoro::Task<RoutingPolicyView> QuorRadozuClient::getPolicy(CancellationToken cancel) const {
    return call<RoutingPolicyView>(std::string(m::radozuPolicyGet), EmptyParams{},
                                   std::move(cancel));
}

QCoro::Task<RoutingPolicyView> QuorRadozuClient::updatePolicy(RadozuPolicyUpdateParams params,
                                                              CancellationToken cancel) const {
    return call<RoutingPolicyView>(std::string(m::radozuPolicyUpdate), std::move(params),
                                   std::move(cancel));
}

}  // namespace quorlex::client
