#include "store/StoreBanners.hpp"
#include "store/router/RouterStore.hpp"

#include <QPointer>
#include <QSettings>
#include <QStandardPaths>

#include <algorithm>
#include <filesystem>

#include "client/CancellableSleep.hpp"
#include "client/ChildProcess.hpp"
#include "client/Environment.hpp"
#include "client/WorkerPools.hpp"
#include "client/QuorRadozuClient.hpp"
#include "store/QuorAppStore.hpp"
#include "store/devices/DevicesStore.hpp"
#include "store/router/AutomaticRadozuEnrollment.hpp"
#include "store/router/SessionBrowser.hpp"

namespace quorlex::store {

namespace {

std::int64_t wallSeconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

bool isLive(const ConnectionBadgeState& state) {
    return state.kind == ConnectionBadgeState::Kind::liveSocket ||
           state.kind == ConnectionBadgeState::Kind::remoteHTTP;
}

}  // namespace

RadozuPolicyUpdateParams policySwitchUpdate(PolicySwitch which, bool value) {
    RadozuPolicyUpdateParams params;
    switch (which) {
        case PolicySwitch::modelFallback: params.modelFallback = value; break;
        case PolicySwitch::crossProviderFallback: params.crossProviderFallback = value; break;
        case PolicySwitch::autoFolderTrust: params.autoFolderTrust = value; break;
        case PolicySwitch::codexEarnedResets: params.codexEarnedResets = value; break;
    }
    return params;
}

bool policySwitchValue(const RoutingPolicyView& policy, PolicySwitch which) {
    switch (which) {
        case PolicySwitch::modelFallback: return policy.modelFallback;
        case PolicySwitch::crossProviderFallback: return policy.crossProviderFallback;
        case PolicySwitch::autoFolderTrust: return policy.autoFolderTrust;
        case PolicySwitch::codexEarnedResets: return policy.codexEarnedResets;
    }
    return false;
}

void RouterStore::raiseNavigation() {
    ++navigationRevision_;
    emit navigationRevisionChanged();
}

RouterStore::RouterStore(QuorAppStore& store, bool managesAutomaticAccounts, QObject* parent)
    : QObject(parent), store_(store), sessionBrowser_(std::make_unique<SessionBrowser>(store, *this)),
      clock_(wallSeconds) {
    profileMeters_.bind([this] { emit profileReadingsChanged(); });
    profileDiagnostics_.bind([this] { emit profileReadingsChanged(); });
    setProfileRecoveryPace({}, profileRecoveryInterval);
    connect(&store_.events(), &StoreEvents::connectionLost, this, [this] {
        checkingProfiles_.clear();
        profileCheckMessages_.clear();
        profileDiagnostics_ = ProfileDiagnostics{};
        profileMeters_ = std::vector<ProfileMeterEntry>{};
    });
    connect(&store_.events(), &StoreEvents::connectionSwitching, this, [this] { setBrowserProfilesOnMac({}); });
    connect(&store_.events(), &StoreEvents::snapshotDeriving, this, [this] {
        if (store_.profileClock_) recomputeProfileReadings(store_.profileNow(), true);
    });
    connect(&store_.events(), &StoreEvents::backgroundSyncChanged, this, &RouterStore::followBackgroundSync);
    // A child of the store, made once the store holds its first snapshot: it follows the
    // snapshots from there on.
    connect(&store_.events(), &StoreEvents::assembled, this, [this, managesAutomaticAccounts] {
        new AutomaticRadozuEnrollment(store_, managesAutomaticAccounts);
    });
    if (QSettings* defaults = store_.selectionDefaults())
        showsNames_ = defaults->value(QString::fromLatin1(showsNamesKey), false).toBool();
    connect(&store_, &QuorAppStore::snapshotChanged, this, &RouterStore::changed);
    connect(&store_, &QuorAppStore::connectionChanged, this, &RouterStore::changed);
    // Every write of these sections asks the router's views to move, also one that keeps them.
    connect(&store_.events(), &StoreEvents::sectionWritten, this, [this](AppSection, AppSection now) {
        if (now == AppSection::radozu || now == AppSection::devices) raiseNavigation();
    });
}

void RouterStore::setProfileRecoveryPace(std::function<std::int64_t()> wallClock,
                                          std::chrono::milliseconds interval) {
    store_.profileClock_ = wallClock ? std::move(wallClock) : wallSeconds;
    profileRecoveryInterval_ = interval;
}

RouterStore::~RouterStore() { stopClaudeResets(); }

SlicePtr<RouterStore> makeRouterSlice(QuorAppStore& store, const StoreOptions& options) {
    return SlicePtr<RouterStore>(new RouterStore(store, options.managesAutomaticAccounts));
}

void SliceDelete::operator()(RouterStore* slice) const { delete slice; }

const std::vector<ProfileSummary>& RouterStore::profiles() const {
    return store_.snapshot().profiles;
}

void RouterStore::setClock(std::function<std::int64_t()> clock) {
    clock_ = clock ? std::move(clock) : wallSeconds;
}

std::vector<RadozuProfileRow> RouterStore::rows(std::int64_t now) const {
    const DeviceLabelDirectory labels = store_.devices().deviceLabels();
    return profileRows(profiles(), now,
                       [&labels](const std::string& id) { return labels.label(id); });
}

const ProfileSummary* RouterStore::profile(const std::string& key) const {
    for (const auto& p : profiles())
        if (p.uniqueKey() == key) return &p;
    return nullptr;
}

void RouterStore::setShowsNames(bool shows) {
    if (shows == showsNames_) return;
    showsNames_ = shows;
    if (QSettings* defaults = store_.selectionDefaults())
        defaults->setValue(QString::fromLatin1(showsNamesKey), shows);
    emit changed();
}

QCoro::Task<void> RouterStore::setPolicySwitch(PolicySwitch which, bool value) {
    co_await updatePolicy(policySwitchUpdate(which, value));
}

// ---- Claude free resets --------------------------------------------------------------------

void RouterStore::setResetStatusPace(std::chrono::milliseconds afterStatus,
                                     std::chrono::milliseconds afterFailure) {
    afterStatus_ = afterStatus;
    afterFailure_ = afterFailure;
}

void RouterStore::followClaudeResets() {
    const auto client = store_.client();
    const std::uint64_t generation = store_.terminalInputGeneration();
    const bool running = resetCancel_ && !resetCancel_->isCancelled();
    if (running && client == resetClient_ && generation == resetGeneration_) return;
    stopClaudeResets();
    resetClient_ = client;
    resetGeneration_ = generation;
    setResetStatus(std::nullopt);
    // A loop that could not start now is started again by the next connection change.
    if (!client || !isLive(store_.connectionState())) return;
    resetCancel_.emplace();
    readClaudeResets(client, generation, resetCancel_->token());
}

void RouterStore::stopClaudeResets() {
    if (resetCancel_) resetCancel_->cancel();
    resetCancel_.reset();
}

bool RouterStore::stillReading(const std::shared_ptr<client::QuorRadozuClient>& client,
                               std::uint64_t generation,
                               const client::CancellationToken& cancel) const {
    return !cancel.isCancelled() && store_.client() == client &&
           store_.terminalInputGeneration() == generation && isLive(store_.connectionState());
}

void RouterStore::setResetStatus(std::optional<ClaudeResetStatus> status) {
    if (status == resetStatus_) return;
    resetStatus_ = std::move(status);
    emit claudeResetStatusChanged();
}

QCoro::Task<void> RouterStore::readClaudeResets(std::shared_ptr<client::QuorRadozuClient> client,
                                                std::uint64_t generation,
                                                client::CancellationToken cancel) {
    QPointer<RouterStore> self(this);
    std::optional<std::int64_t> lastRead;
    while (self && self->stillReading(client, generation, cancel)) {
        std::optional<ClaudeResetStatus> status;
        try {
            auto reading = client->claudeResetStatus(cancel);
            status = (co_await std::move(reading)).status;
        } catch (...) {
            // Failures count as an empty reply; nothing reports them.
        }
        if (!self || !self->stillReading(client, generation, cancel)) break;
        std::chrono::milliseconds pause = self->afterFailure_;
        if (status) {
            lastRead = self->now();
            self->setResetStatus(std::move(status));
            pause = self->afterStatus_;
        } else if (lastRead && self->now() - *lastRead >= resetStatusKeptSeconds) {
            self->setResetStatus(std::nullopt);
        }
        try {
            co_await client::sleepFor(pause, cancel);
        } catch (const client::Cancelled&) {
            co_return;
        }
    }
    // Ended by a change of connection: the next follow starts a fresh loop.
    if (self && self->resetCancel_ && !cancel.isCancelled()) self->resetCancel_->cancel();
}

}  // namespace quorlex::store

namespace quorlex::store {

std::string RouterStore::homeFolder() const { return client::homeFolder(store_.environment()); }

std::string RouterStore::radozuConfigDirectory() const {
    // Set, even to nothing, the variable names the folder.
    const auto& environment = store_.environment();
    if (const auto dir = environment.find("QUOR_RADOZU_CONFIG_DIR"); dir != environment.end())
        return client::expandTilde(dir->second, environment);
    return homeFolder() + "/.config/quor-router";
}

QCoro::Task<std::optional<ChromeSetup>> RouterStore::readChromeSetup(ProfileSummary profile) const {
    auto reading = client::onWorker(client::WorkPriority::utility,
                                    [profile = std::move(profile), home = homeFolder(),
                                     config = radozuConfigDirectory()] {
                                        return ChromeSetup::read(profile, home, config);
                                    });
    co_return co_await std::move(reading);
}

std::optional<std::vector<std::string>> RouterStore::chromeProfileFolder(
    const ProfileSummary& profile, const std::optional<std::string>& url) const {
    using Kind = ConnectionBadgeState::Kind;
    const auto kind = store_.connectionState().kind;
    const auto& listed = kind == Kind::liveSocket   ? store_.snapshot().profiles
                         : kind == Kind::remoteHTTP ? browserProfilesOnMac()
                                                    : std::vector<ProfileSummary>{};
    const auto entry = std::find_if(listed.begin(), listed.end(),
                                    [&](const ProfileSummary& p) { return p.uniqueKey() == profile.uniqueKey(); });
    if (entry == listed.end()) return std::nullopt;
    if (entry->email != profile.email || entry->personalDir != profile.personalDir ||
        entry->chromeProfileDirectory != profile.chromeProfileDirectory ||
        entry->chromeProfileDir != profile.chromeProfileDir || entry->preservedInPlace != profile.preservedInPlace)
        return std::nullopt;
    return chromeLaunchArguments(*entry, radozuConfigDirectory(), url);
}

void RouterStore::openInChromeProfile(const ProfileSummary& profile, const std::optional<std::string>& url) {
    const auto arguments = chromeProfileFolder(profile, url);
    const auto fail = [this](const char* sentence) { store_.banners().setErrorBannerMessage(std::string(sentence)); };
    if (!arguments) return fail("This profile has no confirmed Chrome assignment on this computer.");
    const std::string data = userChromeDataFolder(homeFolder());
    std::error_code ec;
    if (profile.preservedInPlace.value_or(false) && profile.chromeProfileDirectory &&
        !std::filesystem::is_directory(data + "/" + *profile.chromeProfileDirectory, ec))
        return fail("Chrome\u2019s assigned profile folder is missing. Check this account in Radozu.");
    QStringList path;
    if (const auto searched = client::trimmedValue(store_.environment(), "PATH"))
        path = QString::fromStdString(*searched).split(QLatin1Char(':'), Qt::SkipEmptyParts);
    QString program;
    const std::string family = data.substr(data.rfind('/') + 1);
    for (const std::string& name : {browserProgram(family), std::string("chromium-browser")}) {
        program = QStandardPaths::findExecutable(QString::fromStdString(name), path);
        if (!program.isEmpty()) break;
    }
    if (program.isEmpty()) return fail("Install Google Chrome or Chromium on this computer to open this profile.");
    launchChrome(profile, url, *arguments, program.toStdString(), store_.client(), store_.terminalInputGeneration());
}

// The assignment is checked once more right before Chrome starts, against this computer's
// own accounts read again when the workspace is a remote one.
QCoro::Task<void> RouterStore::launchChrome(ProfileSummary profile, std::optional<std::string> url,
                                            std::vector<std::string> arguments, std::string program,
                                            std::shared_ptr<client::QuorRadozuClient> client,
                                            std::uint64_t generation) {
    QPointer<RouterStore> self(this);
    const auto current = [&] {
        return self && store_.client() == client && store_.terminalInputGeneration() == generation;
    };
    co_await client::sleepFor(std::chrono::milliseconds(0));
    if (!current()) co_return;
    if (store_.connectionState().kind == ConnectionBadgeState::Kind::remoteHTTP) {
        auto refreshing = refreshBrowserProfilesOnMac();
        co_await std::move(refreshing);
        if (!current()) co_return;
    }
    if (chromeProfileFolder(profile, url) != arguments) {
        store_.banners().setErrorBannerMessage(
            std::string("This Chrome assignment changed or is unavailable. Check the account and try again."));
        co_return;
    }
    try {
        client::ChildProcess::launch(program, arguments, store_.environment());
    } catch (const std::exception&) {
        if (current())
            store_.banners().setErrorBannerMessage(
                std::string("Chrome couldn\u2019t open this profile. Check that it opens from Radozu and try again."));
    }
}

}  // namespace quorlex::store
