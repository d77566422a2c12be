// Provider profiles and the routing policy: add, sign in, check usage, redeem a reset, change
// the policy. A usage check leaves one message per profile and never touches the error banner.
#include <algorithm>
#include <chrono>

#include "store/StoreBanners.hpp"
#include "store/router/AutomaticRadozuEnrollment.hpp"
#include "store/QuorAppStore.hpp"
#include "store/StoreActionFrame.hpp"
#include "store/router/RouterStore.hpp"

namespace quorlex::store {

namespace {

// Both the set of running checks and the map of messages use this key, so an id that two providers
// share stays apart.
std::string checkKey(const std::string& provider, const std::string& id) {
    return provider + ":" + id;
}

// checkProfile compares the error's message with this text character for character. If the wording
// here differs from the router's, the check falls back to the general failure message.
constexpr const char* passiveMeasurementRefusal =
    "Claude has no passive usage measurement for this profile. Its last observation is "
    "retained.";

}  // namespace

// The router's own capabilities, trusted only on the local socket or an admin tunnel, and only
// when exactly one entry describes the router itself.
std::vector<std::string> RouterStore::routerCapabilities() const {
    const auto& devices = store_.snapshot().devices;
    if (std::count_if(devices.begin(), devices.end(),
                      [](const DeviceSummary& d) { return d.isLocal; }) != 1)
        return {};
    const DeviceSummary* own = store_.ownDeviceEntry(devices);
    switch (store_.connectionState().kind) {
    case ConnectionBadgeState::Kind::liveSocket:
        return own->capabilities;
    case ConnectionBadgeState::Kind::remoteHTTP:
        // An absent scope does not equal "admin", so a tunnel entry that names no scope yields no
        // capabilities.
        if (own->tunnelScope == std::optional<std::string>("admin")) return own->capabilities;
        return {};
    default:
        return {};
    }
}

// Only the probe mode makes automatic checks possible. checkProfile also picks its failure wording
// by this answer.
RouterStore::ProbeSupport RouterStore::probeSupport(const ProfileSummary& profile) const {
    switch (profileRefreshMode(profile)) {
    case ProfileRefreshMode::probe:
        return ProbeSupport::available;
    case ProfileRefreshMode::reload:
        return ProbeSupport::routerLacksCapability;
    case ProfileRefreshMode::signInCheck:
        break;
    }
    return ProbeSupport::notApplicable;
}

// The account a check began on, read again after it: the check itself may leave the profile's
// first monitor record, which is no other account.
static bool sameAccountAfterCheck(const ProfileSummary& now, const ProfileSummary& before) {
    if (now.isSameAccount(before)) return true;
    // The allowance goes one way: no monitor record before and one now. If a record was there
    // before, or there still is none, the first comparison stands.
    if (before.localMonitor || !now.localMonitor) return false;
    // Giving the old copy the new record removes that one difference, so a change in anything else
    // isSameAccount looks at still counts.
    ProfileSummary monitored = before;
    monitored.localMonitor = now.localMonitor;
    return now.isSameAccount(monitored);
}

// Called again after each wait, since the workspace can change meanwhile. The client and the
// generation must both be those captured at the start, and the account must still be in the
// snapshot.
bool RouterStore::isCurrentCheck(const std::shared_ptr<client::QuorRadozuClient>& captured,
                                  std::uint64_t generation, const ProfileSummary& previous) const {
    if (store_.client() != captured || store_.terminalInputGeneration() != generation) return false;
    const auto& profiles = store_.snapshot().profiles;
    return std::any_of(profiles.begin(), profiles.end(),
                       [&](const ProfileSummary& p) { return sameAccountAfterCheck(p, previous); });
}

// One run marks the key as checking, measures, refreshes the workspace and then writes a message.
// Once the key is marked, each exit must go through finish() while the store lives, or the profile
// goes on showing as being checked and later calls for it return at once. The strings are taken by
// value because they must outlast the suspensions.
QCoro::Task<void> RouterStore::checkProfile(std::string provider, std::string id,
                                             bool automatic) {
    QPointer<RouterStore> self(this);
    QuorAppStore::Job counted;
    const auto captured = store_.client();
    const auto generation = store_.terminalInputGeneration();
    const auto& profiles = store_.snapshot().profiles;
    const auto found = std::find_if(profiles.begin(), profiles.end(), [&](const ProfileSummary& p) {
        return p.provider == provider && p.id == id;
    });
    if (found == profiles.end()) co_return;
    // A copy, because the refresh can replace the snapshot that `found` points into, and the later
    // comparisons need the account as it was at the start.
    const ProfileSummary previous = *found;
    const std::string key = checkKey(provider, id);
    // insert reports false when this key is already being checked, so a second call returns
    // without a second probe and leaves the mark to the first.
    if (!checkingProfiles_.insert(key).second) co_return;
    emit profileChecksChanged();
    const ProbeSupport support = probeSupport(previous);
    const ProfileRefreshMode mode = profileRefreshMode(previous);
    const std::int64_t started = store_.profileNow();
    // Clears the mark only while the client and the generation are still those of the start. It
    // also tests `self`, because the store can be destroyed during a wait.
    const auto finish = [&] {
        if (self && self->store_.client() == captured && self->store_.terminalInputGeneration() == generation) {
            self->checkingProfiles_.erase(key);
            emit self->profileChecksChanged();
        }
    };
    // An automatic check runs only where the router can really probe. It leaves before the message
    // line below, so the result of an earlier manual check stays visible.
    if (automatic && support != ProbeSupport::available) {
        finish();
        co_return;
    }
    if (!automatic) profileCheckMessages_.erase(key);

    const bool preview = store_.connection().isPreview();
    // The exception is kept because co_await is not allowed inside a catch handler, and the
    // failure path below has to wait for a refresh.
    std::exception_ptr failure;
    std::optional<ProfileSummary> measured;
    try {
        if (preview) {
            measured = store_.demoEngine().probeProfile({provider, id});
            store_.applyDemoSnapshotIfPreview();
        } else {
            const auto target = store_.daemonClient();
            auto probing = target->probeProfile(provider, id);
            measured = co_await std::move(probing);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    // The store may be gone after the wait, so no member may be touched before this test.
    if (!self) co_return;
    if (!failure) {
        if (!preview) {
            if (!isCurrentCheck(captured, generation, previous)) {
                finish();
                co_return;
            }
            // The refresh comes before the message, so that the account is compared with the
            // newest snapshot. It is another wait, hence the repeated test of `self` and of the
            // check.
            co_await store_.refresh(true, false);
            if (!self) co_return;
        }
        // Both the workspace's entry and the measured profile must still be the account the check
        // began on; otherwise the reading would be reported under another account's name.
        if (!automatic && isCurrentCheck(captured, generation, previous) &&
            sameAccountAfterCheck(*measured, previous)) {
            // The monitor's earlier observation is preferred and the profile's own is the
            // fallback. Either comes from the copy made before the probe, so it is the old reading
            // that the new one is compared with.
            const auto& before = previous.localMonitor && previous.localMonitor->usageObservation
                                     ? previous.localMonitor->usageObservation
                                     : previous.usageObservation;
            profileCheckMessages_[key] =
                refreshStatusMessage(*measured, before, started, store_.profileNow(), mode);
            emit profileChecksChanged();
        }
        finish();
        co_return;
    }
    // A failed automatic check ends without a message, and so does one whose connection or account
    // has changed.
    if (automatic || !isCurrentCheck(captured, generation, previous)) {
        finish();
        co_return;
    }
    std::string message = support == ProbeSupport::available
                              ? "Couldn\u2019t verify current usage for this account."
                              : "Couldn\u2019t check this profile.";
    bool passiveOnly = false;
    try {
        std::rethrow_exception(failure);
    } catch (const QuorRPCError& error) {
        // Each of the four conditions must hold. Any other error keeps the general message chosen
        // above.
        passiveOnly = support == ProbeSupport::available && error.code() == "profile_probe_failed" &&
                      provider == "claude" && error.message() == passiveMeasurementRefusal;
    } catch (...) {
    }
    // The probe was refused but the router answered, so the workspace is still refreshed. The
    // account may change during that wait and is checked again before the message is written.
    if (passiveOnly) {
        co_await store_.refresh(true, false);
        if (!self) co_return;
        if (!isCurrentCheck(captured, generation, previous)) {
            finish();
            co_return;
        }
        message = "Claude hasn\u2019t supplied a new usage reading.";
    }
    profileCheckMessages_[key] = message;
    emit profileChecksChanged();
    finish();
}

QCoro::Task<std::optional<ProfileSummary>> RouterStore::addProfile(
    std::string provider, std::string id, std::string label, std::optional<std::string> email) {
    const RadozuProfileAddParams params{provider, id, label, email};
    // Built outside the awaited expression: GCC 12 may destroy its temporaries twice.
    auto task = store_.perform<ProfileSummary>(
        [params](demo::DemoDaemonEngine& engine) { return engine.addProfile(params); },
        [params](const client::QuorRadozuClient& c) {
            return c.addProfile(params.provider, params.id, params.label, params.email);
        });
    QPointer<RouterStore> self(this);
    const auto captured = store_.client();
    auto added = co_await std::move(task);
    if (!added || !self) co_return added;
    // A router that keeps no exclusions takes new accounts only from the app, while it rotates
    // fewer than two.
    const auto& automation = store_.snapshot().policy.automation;
    // Enrolment goes ahead only on the local socket, with the same client as before the add, and
    // with automation present in the policy. With one retained account the new one is enrolled;
    // with two it is just added.
    if (!automaticEnrollment(store_).manages() || store_.client() != captured ||
        radozuSupportsProfileExclusions(store_.snapshot()) ||
        store_.connectionState().kind != ConnectionBadgeState::Kind::liveSocket || !automation ||
        retainedAccounts(automation->profiles, store_.snapshot().profiles, store_.profileNow()).size() >= 2)
        co_return added;
    std::exception_ptr failure;
    try {
        auto enrolling = automaticEnrollment(store_).setAutomaticAccount(*added, true);
        co_await std::move(enrolling);
    } catch (...) {
        // A failed enrolment does not undo the add: the error goes to the banner and the added
        // profile is still returned.
        failure = std::current_exception();
    }
    if (self && failure)
        store_.banners().setErrorBannerMessage("Profile added. Automatic routing could not be updated. " +
                              failureDescription(failure));
    co_return added;
}

QCoro::Task<std::optional<RadozuProfileLoginResult>> RouterStore::loginProfile(
    std::string provider, std::string id, bool personal) {
    RadozuProfileLoginParams params{provider, id, personal, true};
    auto task = store_.perform<RadozuProfileLoginResult>(
        [params](demo::DemoDaemonEngine& engine) { return engine.loginProfile(params); },
        [params](const client::QuorRadozuClient& c) {
            // Dereferencing `personal` is valid because params was filled from a plain bool above.
            return c.loginProfile(params.provider, params.id, *params.personal, true);
        });
    auto result = co_await std::move(task);
    // The router's own words, whether or not it could open the browser.
    if (result) store_.banners().postStatus(result->message, QuorAppStore::statusDuration);
    co_return result;
}

// Passing false makes this a manual check, which replaces the profile's message and also reports
// failures.
QCoro::Task<void> RouterStore::probeProfile(std::string provider, std::string id) {
    co_await checkProfile(std::move(provider), std::move(id), false);
}

QCoro::Task<void> RouterStore::redeemReset(std::string provider, std::string id) {
    const RadozuProfileTargetParams params{provider, id};
    auto task = store_.perform<RadozuRedeemResetResult>(
        [params](demo::DemoDaemonEngine& engine) { return engine.redeemReset(params); },
        [params](const client::QuorRadozuClient& c) {
            return c.redeemReset(params.provider, params.id);
        });
    const auto result = co_await std::move(task);
    // An empty result posts no status.
    if (result) store_.banners().postStatus(result->message, QuorAppStore::statusDuration);
}

QCoro::Task<void> RouterStore::updatePolicy(RadozuPolicyUpdateParams params) {
    // The policy changes only through the refreshed workspace.
    auto task = store_.perform<RoutingPolicyView>(
        [params](demo::DemoDaemonEngine& engine) { return engine.updatePolicy(params); },
        [params](const client::QuorRadozuClient& c) { return c.updatePolicy(params); });
    co_await std::move(task);
}

}  // namespace quorlex::store
