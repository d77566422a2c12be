// The router section's slice of the store, which every view of provider accounts reads: the
// profile rows at a moment, the usage meters and reading diagnostics, the usage checks with
// their per-profile messages and the minute-by-minute recovery loop that runs them, the profile
// actions (add, sign in, check, redeem a reset, change the policy), this machine's own router
// profiles while the workspace is remote, the automatic-account enrolment, the profile table's
// shared name preference, the Claude free-reset status read from the daemon while the
// connection is live, and the routing-policy switches. It reaches the client and the snapshot
// through the app store.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <optional>
#include <string>
#include <vector>

#include <QObject>

#include <qcoro/qcorotask.h>

#include "client/Cancellation.hpp"
#include "model/RadozuMethods.hpp"
#include "store/Observable.hpp"
#include "store/router/ChromeSetup.hpp"
#include "store/router/ProfileDiagnostics.hpp"
#include "store/router/ProfileReadings.hpp"
#include "store/router/ProfileRows.hpp"

namespace quorlex::client {
class QuorRadozuClient;
}

namespace quorlex::store {

class QuorAppStore;
class SessionBrowser;
struct StoreOptions;

// The four routing-policy switches of the settings panel, in their order.
enum class PolicySwitch { modelFallback, crossProviderFallback, autoFolderTrust, codexEarnedResets };

// The update that names one switch only.
RadozuPolicyUpdateParams policySwitchUpdate(PolicySwitch which, bool value);
bool policySwitchValue(const RoutingPolicyView& policy, PolicySwitch which);

class RouterStore : public QObject {
    Q_OBJECT
  public:
    static constexpr const char* showsNamesKey = "radozu.profileTable.showsNames";
    static constexpr std::int64_t resetStatusKeptSeconds = 1800;

    static constexpr auto profileRecoveryInterval = std::chrono::seconds(60);

    // `managesAutomaticAccounts`: the window store's enrolment keeps the router's list in step.
    explicit RouterStore(QuorAppStore& store, bool managesAutomaticAccounts = false,
                         QObject* parent = nullptr);
    ~RouterStore() override;

    QuorAppStore& app() const { return store_; }
    const std::vector<ProfileSummary>& profiles() const;
    // Whole seconds since 1970; tests set their own clock.
    std::int64_t now() const { return clock_(); }
    void setClock(std::function<std::int64_t()> clock);
    // One row per profile, named with the device short labels of the store.
    std::vector<RadozuProfileRow> rows(std::int64_t now) const;
    // The first profile with this key (provider ":" id), or none.
    const ProfileSummary* profile(const std::string& key) const;

    // Raised on every choice of the router or devices section, also of the one shown, so the
    // section's view moves to what the palette asked for; 0 at start.
    std::uint64_t navigationRevision() const { return navigationRevision_; }
    void raiseNavigation();

    bool showsNames() const { return showsNames_; }
    void setShowsNames(bool shows);

    // Sends an update that names this switch only; the switch follows the refreshed workspace.
    QCoro::Task<void> setPolicySwitch(PolicySwitch which, bool value);

    // ---- Profile actions and usage checks ---------------------------------------------------
    QCoro::Task<std::optional<ProfileSummary>> addProfile(std::string provider, std::string id,
                                                          std::string label,
                                                          std::optional<std::string> email);
    QCoro::Task<std::optional<RadozuProfileLoginResult>> loginProfile(std::string provider,
                                                                      std::string id,
                                                                      bool personal);
    QCoro::Task<void> probeProfile(std::string provider, std::string id);
    QCoro::Task<void> redeemReset(std::string provider, std::string id);
    QCoro::Task<void> updatePolicy(RadozuPolicyUpdateParams params);
    // One usage check of one profile; every outcome ends in the per-profile state below.
    QCoro::Task<void> checkProfile(std::string provider, std::string id, bool automatic);
    enum class ProbeSupport { available, routerLacksCapability, notApplicable };
    ProbeSupport probeSupport(const ProfileSummary& profile) const;
    const std::set<std::string>& checkingProfiles() const { return checkingProfiles_; }
    const std::map<std::string, std::string>& profileCheckMessages() const {
        return profileCheckMessages_;
    }

    // ---- Profile recovery: usage meters, reading diagnostics and automatic checks ----------
    const std::vector<ProfileMeterEntry>& profileMeters() const { return profileMeters_; }
    const ProfileDiagnostics& profileDiagnostics() const { return profileDiagnostics_; }
    bool hasProfileRecovery() const { return profileRecoveryCancel_.has_value(); }
    // The router capabilities this connection may rely on decide how a refresh is done.
    ProfileRefreshMode profileRefreshMode(const ProfileSummary& profile) const;
    // Tests drive the loop with their own wall clock (whole seconds) and a short pause.
    void setProfileRecoveryPace(std::function<std::int64_t()> wallClock,
                                std::chrono::milliseconds interval);

    // ---- Browser profiles of this machine, first-session hand-off --------------------------
    // Remote only: this machine's router profiles (none after a failure); profileReadingsChanged.
    const std::vector<ProfileSummary>& browserProfilesOnMac() const { return browserProfilesOnMac_; }
    QCoro::Task<void> refreshBrowserProfilesOnMac(client::CancellationToken cancel = {});
    bool showsFirstSessionHandoff() const;

    // ---- Claude free resets ----------------------------------------------------------------
    const std::optional<ClaudeResetStatus>& claudeResetStatus() const { return resetStatus_; }
    // Starts reading the status for the store's client and terminal generation, unless that
    // reading already runs; a new key starts over blank.
    void followClaudeResets();
    void stopClaudeResets();
    // Tests shorten the waits (after a status, after a failure).
    void setResetStatusPace(std::chrono::milliseconds afterStatus,
                            std::chrono::milliseconds afterFailure);

    // ---- Browser profiles ------------------------------------------------------------------
    std::string homeFolder() const;
    // QUOR_RADOZU_CONFIG_DIR, else ~/.config/quor-router.
    std::string radozuConfigDirectory() const;
    // The account's browser setup, read on a worker; none without a valid profile link.
    QCoro::Task<std::optional<ChromeSetup>> readChromeSetup(ProfileSummary profile) const;
    // The browser arguments of the account as this computer's router lists it, when its
    // browser profile there is the same; none otherwise (and always in the demo).
    std::optional<std::vector<std::string>> chromeProfileFolder(const ProfileSummary& profile,
                                                                const std::optional<std::string>& url) const;
    // Opens the link (none: the browser alone) in the account's browser profile; failures go
    // to the error banner.
    void openInChromeProfile(const ProfileSummary& profile, const std::optional<std::string>& url);
    // Which profile opens each session's links.
    SessionBrowser& sessionBrowser() { return *sessionBrowser_; }
    static constexpr const char* usageOverviewURL = "https://chatgpt.com/settings/usage?tab=overview";

  signals:
    void profileChecksChanged();
    // The usage meters, the reading diagnostics or this machine's router profiles changed.
    void profileReadingsChanged();
    void changed();
    void claudeResetStatusChanged();
    void navigationRevisionChanged();

  private:
    std::vector<std::string> routerCapabilities() const;
    bool isCurrentCheck(const std::shared_ptr<client::QuorRadozuClient>& captured,
                        std::uint64_t generation, const ProfileSummary& previous) const;
    QCoro::Task<void> profileRecoveryLoop(client::CancellationToken cancel);
    void followBackgroundSync(bool running);
    // Meters for every connection but none; diagnostics only while connected.
    void recomputeProfileReadings(std::int64_t now, bool diagnostics);
    void setBrowserProfilesOnMac(std::vector<ProfileSummary> profiles);
    QCoro::Task<void> readClaudeResets(std::shared_ptr<client::QuorRadozuClient> client,
                                       std::uint64_t generation, client::CancellationToken cancel);
    bool stillReading(const std::shared_ptr<client::QuorRadozuClient>& client,
                      std::uint64_t generation, const client::CancellationToken& cancel) const;
    void setResetStatus(std::optional<ClaudeResetStatus> status);

    QuorAppStore& store_;
    std::set<std::string> checkingProfiles_;
    std::map<std::string, std::string> profileCheckMessages_;
    std::optional<client::CancellationSource> profileRecoveryCancel_;
    Observable<std::vector<ProfileMeterEntry>> profileMeters_;
    Observable<ProfileDiagnostics> profileDiagnostics_;
    std::chrono::milliseconds profileRecoveryInterval_ = profileRecoveryInterval;
    std::vector<ProfileSummary> browserProfilesOnMac_;
    std::unique_ptr<SessionBrowser> sessionBrowser_;
    std::function<std::int64_t()> clock_;
    bool showsNames_ = false;
    std::uint64_t navigationRevision_ = 0;
    std::optional<ClaudeResetStatus> resetStatus_;
    std::optional<client::CancellationSource> resetCancel_;
    std::shared_ptr<client::QuorRadozuClient> resetClient_;
    std::uint64_t resetGeneration_ = 0;
    std::chrono::milliseconds afterStatus_ = std::chrono::seconds(300);
    std::chrono::milliseconds afterFailure_ = std::chrono::seconds(60);
};

}  // namespace quorlex::store
