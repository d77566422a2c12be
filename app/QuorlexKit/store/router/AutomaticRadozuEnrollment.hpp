// Keeps the local router's automatic-routing list in step with the accounts it can use: the
// account lists it computes from a snapshot, the one-account and include-all changes the
// accounts sheet and the profile actions make, and the store's background run from its poll
// loop. Every change goes out as "radozu.automation.set" against the revision last read, so the
// router's revision check decides between concurrent changes; nothing is kept on disk.
#pragma once

#include <QObject>
#include <QPointer>

#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include <qcoro/qcorotask.h>

#include "client/QuorRadozuClient.hpp"
#include "model/ProfileSummary.hpp"
#include "model/RoutingPolicyView.hpp"
#include "model/StateSnapshot.hpp"
#include "store/FailureDescription.hpp"

namespace quorlex::store {

class QuorAppStore;

// ---- Account lists -------------------------------------------------------------------------

// "provider:id", the identity of an account everywhere in automatic routing.
std::string accountKey(const std::string& provider, const std::string& id);
// Free here, or assigned elsewhere but open to interactive guests.
bool isAvailableForRotation(const ProfileSummary& profile);
bool isSignedInForRotation(const ProfileSummary& profile);

// The given entries still available and not excluded (expiries kept), then the signed-in
// accounts not yet in, usage-limited or held ones last; the first two places prefer a second
// provider.
std::vector<ManagedAccount> rebalancedAccounts(const std::vector<ManagedAccount>& given,
                                               const std::vector<ProfileSummary>& profiles,
                                               const std::set<std::string>& excluding,
                                               std::int64_t now);
// The router's list without accounts no longer available; without a list, the first two picks.
std::vector<ManagedAccount> retainedAccounts(
    const std::optional<std::vector<ManagedAccount>>& list,
    const std::vector<ProfileSummary>& profiles, std::int64_t now);
// The retained list with one account added or removed. Throws AutomaticRoutingUnsupported for
// a profile the snapshot does not list, or one assigned elsewhere without guest access.
std::vector<ManagedAccount> toggledAccounts(const std::optional<std::vector<ManagedAccount>>& list,
                                            const std::vector<ProfileSummary>& profiles,
                                            const ProfileSummary& profile, bool including,
                                            bool requiresSignIn, std::int64_t now);
// The router's stored exclusions; without them, every available account missing from its list,
// sorted by key; without a list, none.
std::vector<ManagedAccountID> derivedExclusions(
    const std::vector<ProfileSummary>& profiles,
    const std::optional<std::vector<ManagedAccount>>& current,
    const std::optional<std::vector<ManagedAccountID>>& stored);
std::set<std::string> accountKeys(const std::vector<ManagedAccountID>& ids);

// Read from the first device flagged local; later local devices do not count.
bool radozuSupportsProfileExclusions(const StateSnapshot& snapshot);
std::optional<std::string> localRadozuIdentity(const StateSnapshot& snapshot);

// Refused before any call: not on the local socket, no automatic routing, no exclusion support
// for include-all, or an account the router cannot take. It is the system's "not supported"
// error, so callers tell it from the daemon's refusals.
struct AutomaticRoutingUnsupported : std::system_error {
    AutomaticRoutingUnsupported();
};

// ---- The store's part ------------------------------------------------------------------------

class AutomaticRadozuEnrollment : public QObject {
    Q_OBJECT
  public:
    static constexpr auto backgroundInterval = std::chrono::seconds(300);
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    // A child of the store; `manages` is fixed for the store's life (the app's window store).
    AutomaticRadozuEnrollment(QuorAppStore& store, bool manages);

    // Brings the router behind `client` to the computed list; needs no store, so the schedule
    // runner refreshes the enrolled accounts' leases with it. Quiet for a remote target, a
    // router without automatic routing or a local device, and for a named router that is not
    // this one or has no list yet. Throws the failed call's error unchanged.
    static QCoro::Task<void> syncAutomaticRadozus(std::shared_ptr<client::QuorRadozuClient> client,
                                                  std::optional<std::string> radozuID = {},
                                                  std::optional<StateSnapshot> snapshot = {});

    // Takes one account into the rotation or out of it; the send step's result.
    QCoro::Task<bool> setAutomaticAccount(ProfileSummary profile, bool included);
    // Clears every exclusion and enrols every eligible account.
    QCoro::Task<void> includeAllAutomaticAccounts();
    // Sends only when something differs; true when nothing had to be sent or the reply is in
    // the store, false when the store's client changed meanwhile (the reply is dropped). A
    // failure under the same client refreshes the store quietly before it is passed on.
    QCoro::Task<bool> applyAutomaticRouting(
        std::uint64_t expectedRevision, std::optional<std::vector<ManagedAccount>> currentProfiles,
        std::optional<std::vector<ManagedAccountID>> currentExcluded,
        std::vector<ManagedAccount> profiles, std::optional<std::vector<ManagedAccountID>> excluded);

    bool manages() const { return manages_; }
    // The poll loop's step after each pass: starts a background run when one is due.
    void pollPassEnded();
    bool isBackgroundRunUnderWay() const { return running_; }
    bool needsRefresh() const { return needsRefresh_; }
    // Tests move the background clock on without waiting.
    void setClock(Clock clock) { clock_ = std::move(clock); }

  private:
    static QCoro::Task<void> backgroundRun(QPointer<QuorAppStore> store,
                                           QPointer<AutomaticRadozuEnrollment> self,
                                           std::shared_ptr<client::QuorRadozuClient> client,
                                           StateSnapshot snapshot);
    void noteSnapshot();

    QuorAppStore& store_;
    bool manages_;
    bool running_ = false;
    bool needsRefresh_ = false;
    std::optional<std::chrono::steady_clock::time_point> lastStart_;
    std::vector<ProfileSummary> seenProfiles_;
    std::set<std::string> seenSignedIn_;
    Clock clock_ = [] { return std::chrono::steady_clock::now(); };
};

// The store's enrolment (made with the store).
AutomaticRadozuEnrollment& automaticEnrollment(QuorAppStore& store);

}  // namespace quorlex::store
