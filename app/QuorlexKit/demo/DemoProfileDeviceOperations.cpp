// The demo engine's profile, policy, device and tunnel operations. Logins, probes and tunnels
// always succeed: nothing is launched, no browser opens and no network is used.
#include "demo/DemoDaemonEngine.hpp"
#include "demo/DemoEngineSupport.hpp"
#include "demo/DemoProfiles.hpp"

#include <algorithm>

#include "protocol/enums.hpp"
#include "protocol/text.hpp"

namespace quorlex::demo {

using namespace detail;

namespace {

// The provider and the id form the key together, so the same id under two providers names two
// profiles. If a pair occurs twice, the first match wins. The index holds only while the profile
// list keeps its order, so callers look it up and use it under one lock.
std::optional<std::size_t> profileIndex(const std::vector<ProfileSummary>& profiles,
                                        std::string_view provider, std::string_view id) {
    const auto it = std::find_if(profiles.begin(), profiles.end(), [&](const ProfileSummary& p) {
        return p.provider == provider && p.id == id;
    });
    if (it == profiles.end()) return std::nullopt;
    return static_cast<std::size_t>(it - profiles.begin());
}

// Shared by loginProfile and probeProfile, so both leave a profile with the same model list. The
// list is replaced, not extended, which makes a repeated sign-in harmless.
void signIn(ProfileSummary& p, std::string_view provider) {
    p.signedIn = true;
    p.qualifiedModels = qualifiedModelsOf(provider);
}

// Returns a pointer into the vector, or null when no device is marked local. Adding or erasing
// devices can invalidate it, so use it at once and under the engine's lock.
DeviceSummary* localDevice(std::vector<DeviceSummary>& devices) {
    const auto it = std::find_if(devices.begin(), devices.end(),
                                 [](const DeviceSummary& d) { return d.isLocal; });
    return it == devices.end() ? nullptr : &*it;
}

// Tests whether a value was sent, not whether it is true: an optional holding false still
// overwrites the target, while an empty one leaves it as it was.
template <class T>
void assignIfPresent(T& target, const std::optional<T>& value) {
    if (value) target = *value;
}

// Shown in place of a pairing token: prefix, four digits, an ellipsis, four digits.
constexpr std::string_view sampleTokenPreview = "7c41\u2026e09b";
constexpr std::string_view tunnelAddress = "127.0.0.1:7842";
// One default for both added remote devices and tunnels started without a scope, so the two agree.
constexpr std::string_view defaultTunnelScope =
    quor_protocol::wire_name(quor_protocol::TokenScope::stream_steer);

}  // namespace

ProfileSummary DemoDaemonEngine::addProfile(const RadozuProfileAddParams& params) {
    std::lock_guard lock(mutex_);
    ProfileSummary added = newProfile(params.provider, params.id, params.label, params.email);
    state_.profiles.push_back(added);
    // Only codex accounts take a device slot, and only when the state carries slot data. An id
    // already listed is not added again.
    if (params.provider == "codex" && state_.deviceSlots) {
        DeviceSlotSummary& slots = *state_.deviceSlots;
        if (std::find(slots.accounts.begin(), slots.accounts.end(), params.id) ==
            slots.accounts.end()) {
            slots.accounts.push_back(params.id);
            // The account list may outgrow the limit, but the used count stops there: with a limit
            // of 3, a fourth account gives four entries and a used count of 3.
            slots.used = std::min(static_cast<std::int64_t>(slots.accounts.size()), slots.limit);
        }
    }
    return added;
}

// An unknown profile is not refused here, unlike in probeProfile. The folder is derived from the
// parameters, so the result reads the same, but no profile is created or signed in.
RadozuProfileLoginResult DemoDaemonEngine::loginProfile(const RadozuProfileLoginParams& params) {
    std::lock_guard lock(mutex_);
    const std::string dir = chromeProfileDir(params.provider, params.id);
    if (const auto index = profileIndex(state_.profiles, params.provider, params.id))
        signIn(state_.profiles[*index], params.provider);
    return {true, dir,
            "Opened isolated Chrome profile at " + dir + " and verified session credentials."};
}

ProfileSummary DemoDaemonEngine::probeProfile(const RadozuProfileTargetParams& params) {
    std::lock_guard lock(mutex_);
    const auto index = profileIndex(state_.profiles, params.provider, params.id);
    // Thrown before anything is changed, so a refused probe leaves the state as it was.
    if (!index) refuse(notFound, "Profile " + params.provider + "/" + params.id + " not found");
    const std::int64_t at = now();
    ProfileSummary& p = state_.profiles[*index];
    signIn(p, params.provider);
    // Reset times are filled in only once, so repeated probes do not push them forward. The
    // five-hour window decides for both: a probe at 1000 sets 19000 (five hours on) and 605800
    // (seven days on).
    if (!p.window5h.resetAt) {
        p.window5h.resetAt = at + 18000;
        p.window7d.resetAt = at + 604800;
    }
    return p;
}

RadozuRedeemResetResult DemoDaemonEngine::redeemReset(const RadozuProfileTargetParams& params) {
    std::lock_guard lock(mutex_);
    // An unknown profile changes nothing, yet the call still reports success.
    if (const auto index = profileIndex(state_.profiles, params.provider, params.id)) {
        ProfileSummary& p = state_.profiles[*index];
        p.earnedResetAvailable = false;
        p.window5h.reportedPercent = 0.0;
        // For codex the weekly window is emptied as well and the reset is recorded with its time.
        // Other providers keep their weekly usage and get only the five-hour window back.
        if (params.provider == "codex") {
            p.window7d.reportedPercent = 0.0;
            p.resetObservation = ProfileResetObservation{std::string(capacityProbeSource), now(), 0};
        }
        // The hold and its reason go together, so no reason outlives the hold it explains.
        p.heldUntil.reset();
        p.holdReason.reset();
    }
    return {true, "Redeemed the Preview reset on " + params.id + "."};
}

// A partial update: fields missing from the request keep their value, and the whole resulting
// policy is returned. The project pins are replaced as one value, not merged, so a caller must
// send each pin it wants to keep.
RoutingPolicyView DemoDaemonEngine::updatePolicy(const RadozuPolicyUpdateParams& params) {
    std::lock_guard lock(mutex_);
    RoutingPolicyView& policy = state_.policy;
    assignIfPresent(policy.interactivePreferredProvider, params.interactivePreferredProvider);
    assignIfPresent(policy.headlessPreferredProvider, params.headlessPreferredProvider);
    assignIfPresent(policy.crossFamilyReview, params.crossFamilyReview);
    assignIfPresent(policy.modelFallback, params.modelFallback);
    assignIfPresent(policy.crossProviderFallback, params.crossProviderFallback);
    assignIfPresent(policy.autoFolderTrust, params.autoFolderTrust);
    assignIfPresent(policy.codexEarnedResets, params.codexEarnedResets);
    assignIfPresent(policy.projectPins, params.projectPins);
    return policy;
}

// Takes no lock because it reads and changes no state. Its text is the same on each call.
DevicePairCommandResult DemoDaemonEngine::pairCommand(const DevicePairCommandParams&) {
    return {"quor-router daemon start && quor-router devices tunnel-start --scope stream_steer "
            "--quick --publish",
            std::string(quor_protocol::kDaemonTokenPrefix) + std::string(sampleTokenPreview)};
}

DeviceSummary DemoDaemonEngine::addRemoteDevice(const DeviceAddRemoteParams& params) {
    std::lock_guard lock(mutex_);
    DeviceSummary d;
    // The id comes from the name: "Home Server" becomes "home-server". Only ASCII letters are
    // lowered and each space turns into its own hyphen. Names that differ only in such case or in
    // space against hyphen therefore mean the same device.
    d.id = quor_protocol::ascii_lower(params.name);
    std::replace(d.id.begin(), d.id.end(), ' ', '-');
    d.name = params.name;
    d.role = params.role;
    d.platform = params.platform;
    d.tunnelUrl = params.tunnelUrl;
    d.capabilities = {params.platform, "remote-rpc"};
    d.online = true;
    d.isLocal = false;
    d.runningSessions = 0;
    d.maxSessions = params.role == "cloud" ? 12 : 8;
    d.tunnelScope = std::string(defaultTunnelScope);
    // Streaming is on unless the request says otherwise.
    d.streamEnabled = params.streamEnabled.value_or(true);
    d.version = "0.1.0";
    // The bearer token is not kept. The same name replaces the device and moves it last.
    std::erase_if(state_.devices, [&](const DeviceSummary& old) { return old.id == d.id; });
    state_.devices.push_back(d);
    return d;
}

// Changes only the flag. The device's sessions stay in the state, so those snapshot() leaves out
// while the stream is off can be shown again once it is on.
DeviceSummary DemoDaemonEngine::toggleDeviceStream(const DeviceToggleStreamParams& params) {
    std::lock_guard lock(mutex_);
    const auto index = indexById(state_.devices, params.id);
    if (!index) refuse(notFound, "Device " + params.id + " not found");
    DeviceSummary& d = state_.devices[*index];
    d.streamEnabled = params.enabled;
    return d;
}

DeviceTunnelStartResult DemoDaemonEngine::startTunnel(const DeviceTunnelStartParams& params) {
    std::lock_guard lock(mutex_);
    // Returned once and kept nowhere: a second start makes a new one.
    const std::string token = std::string(quor_protocol::kDaemonTokenPrefix) +
                              quor_protocol::ascii_lower(shortRandomHex(32));
    const std::string scope = params.scope.value_or(std::string(defaultTunnelScope));
    // Without a local device there is nowhere to record the tunnel, but the caller still gets an
    // address, token and scope.
    if (DeviceSummary* local = localDevice(state_.devices)) {
        local->tunnelUrl = "http://" + std::string(tunnelAddress);
        local->tunnelScope = scope;
    }
    return {std::string(tunnelAddress), token, scope};
}

DeviceTunnelStopResult DemoDaemonEngine::stopTunnel() {
    std::lock_guard lock(mutex_);
    if (DeviceSummary* local = localDevice(state_.devices)) {
        // Undoes both fields startTunnel sets. Stopping when no tunnel runs is harmless and also
        // reports success.
        local->tunnelUrl.reset();
        local->tunnelScope.reset();
    }
    return {true};
}

}  // namespace quorlex::demo
