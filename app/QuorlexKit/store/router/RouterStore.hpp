// The router section's slice of the store: the profile rows at a moment, the profile table's
// shared name preference, the Claude free-reset status read from the daemon while the
// connection is live, and the routing-policy switches. It reaches the client, the snapshot and
// the store's actions through the app store.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QObject>

#include <qcoro/qcorotask.h>

#include "client/Cancellation.hpp"
#include "model/RadozuMethods.hpp"
#include "store/ChromeSetup.hpp"
#include "store/router/ProfileRows.hpp"

namespace quorlex::client {
class QuorRadozuClient;
}

namespace quorlex::store {

class QuorAppStore;
class SessionBrowser;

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

    explicit RouterStore(QuorAppStore& store, QObject* parent = nullptr);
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
    void changed();
    void claudeResetStatusChanged();
    void navigationRevisionChanged();

  private:
    QCoro::Task<void> readClaudeResets(std::shared_ptr<client::QuorRadozuClient> client,
                                       std::uint64_t generation, client::CancellationToken cancel);
    bool stillReading(const std::shared_ptr<client::QuorRadozuClient>& client,
                      std::uint64_t generation, const client::CancellationToken& cancel) const;
    void setResetStatus(std::optional<ClaudeResetStatus> status);

    QuorAppStore& store_;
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
