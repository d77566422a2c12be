// The devices section's slice of the store: the fleet directory kept fresh while the
// connection map is on screen, the activity feed of this machine and its paired computers,
// and the section's actions (grant changes, connection re-checks, opening a paired computer
// or one of its agents) checked against the connection they were shown with. It reaches the
// client, the snapshot and the fleet store through the app store.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QObject>
#include <QTimer>

#include <qcoro/qcorotask.h>

#include "fleet/NativeFleetStore.hpp"
#include "model/ComposerModelSelection.hpp"
#include "model/Enumerations.hpp"
#include "model/DeviceActivityRows.hpp"
#include "model/DeviceMethods.hpp"
#include "model/DeviceSummary.hpp"
#include "store/DeviceLabels.hpp"
#include "store/router/ProfileReadings.hpp"

namespace quorlex::store {

class QuorAppStore;

// The accounts of `identities` that name activity events: the one profile under a provider and
// profile id gives its display name and colour; the lookup reads `identities` while it lives.
ActivityAccountLookup activityAccountLookup(const ProfileIdentities& identities);

class DevicesStore : public QObject {
    Q_OBJECT
  public:
    static constexpr int directoryRefreshMs = 8000;
    static constexpr int activityReloadMs = 30000;
    static constexpr std::size_t activityLimit = 100;

    explicit DevicesStore(QuorAppStore& store, QObject* parent = nullptr);

    QuorAppStore& app() const { return store_; }
    fleet::NativeFleetStore& fleet() const;
    // The fleet directory only while it was read for the connection the store is live on.
    std::optional<NativeFleetDirectory> connectedDirectory() const;
    std::optional<fleet::NativeFleetSource> connectedClient() const;
    // Anything but disconnected.
    bool connected() const;

    // ---- The connection map's directory refresh ---------------------------------------------
    // While shown and live on the local socket the directory is read at once and every 8 s.
    void setMapShown(bool shown);
    bool mapShown() const { return mapShown_; }

    // ---- Activity ----------------------------------------------------------------------------
    struct ActivitySource {
        std::string id;
        std::string label;
        bool local = false;
        bool online = false;
        std::optional<std::string> fleetHost;
        bool privateRead = false;
        std::optional<std::string> registration;
        std::optional<std::string> endpoint;
        bool operator==(const ActivitySource&) const = default;
    };
    struct ActivityResult {
        ActivitySource source;
        std::vector<DeviceActivityRow> rows;
        std::optional<std::string> notice;
        // Earlier events can be read with a higher limit.
        bool more = false;
        // This computer's feed fell back from its journal: the routing policy's recent
        // decisions follow its rows, read from the workspace as it stands when shown.
        bool decisions = false;
    };
    std::vector<ActivitySource> activitySources() const;
    const std::map<std::string, ActivityResult>& activity() const { return activity_; }
    // A result's rows as the feed shows them, the policy's decisions after the events.
    std::vector<DeviceActivityRow> shownRows(const ActivityResult& result) const;
    // Reads every source again now; the feed then reloads every 30 s while shown.
    void setActivityShown(bool shown);
    void reloadActivity();
    // How many events a source reads before it stops (100 more per "Load earlier events", at
    // most 500); a new connection starts again at 100.
    std::size_t currentActivityLimit() const { return limit_; }
    void loadEarlierActivity();
    static constexpr std::size_t activityCeiling = 500;

    // "Open session" of an activity row: the local session when the sidebar lists it (through
    // its continuation), else the paired agent of the same run in the fleet directory.
    bool canOpenLocalSession(const DeviceActivityRow& row) const;
    void openLocalSession(const DeviceActivityRow& row);
    std::optional<NativeFleetTarget> pairedSessionTarget(const DeviceActivityRow& row) const;

    // ---- Remote access: what a remote connection may use, pairing, streams, the tunnel -----
    bool hasAdminScope() const;
    bool isStreamSteerScope() const;
    QCoro::Task<void> generatePairCommand(std::string name, std::string role);
    QCoro::Task<void> addRemoteDevice(DeviceAddRemoteParams params);
    QCoro::Task<void> toggleDeviceStream(std::string id, bool enabled);
    QCoro::Task<void> startLocalScopedTunnel(bool rotateToken);
    QCoro::Task<void> stopLocalScopedTunnel();
    const std::optional<DevicePairCommandResult>& lastPairBootstrap() const {
        return lastPairBootstrap_;
    }
    const std::optional<DeviceTunnelStartResult>& activeLocalTunnel() const {
        return activeLocalTunnel_;
    }

    // ---- Short device names ----------------------------------------------------------------
    // Throws DeviceLabelError or the daemon's refusal; the caller shows its text.
    QCoro::Task<void> setDeviceShortName(std::string name, DeviceSummary device);
    const DeviceLabelPreferences& deviceLabelPreferences() const;
    DeviceLabelDirectory deviceLabels() const;

    // ---- Actions -----------------------------------------------------------------------------
    void setGrant(const NativeFleetGrant& grant, const fleet::NativeFleetStore::PermissionTarget& target,
                  const std::optional<NativeFleetGrant>& previous, const fleet::NativeFleetSource& seen);
    // Two directory reads 2 s apart for a connection that is not confirmed yet.
    QCoro::Task<void> checkConnection(fleet::NativeFleetSource seen);
    bool checking() const { return checking_; }
    // Shows a paired computer in the devices section; nothing unless `seen` is still current
    // and exactly one paired host has the peer id.
    void openPairedDevice(const std::string& peerID, const fleet::NativeFleetSource& seen);
    bool openFleetSession(const NativeFleetTarget& target, const fleet::NativeFleetSource& seen);
    // The device the command palette picked, handed over once.
    std::optional<std::string> takePaletteDevice();

    // ---- What the device views show of the agents and router sections ----------------------
    // Handed through from those slices; accountNamesChanged is the router's change, passed on.
    std::optional<ModelTier> bestAvailableStandardTier() const;
    std::optional<ModelTier> bestAvailableFrontierTier() const;
    std::optional<ModelTier> effectiveTier(const ComposerModelSelection& selection) const;
    QCoro::Task<void> startTunnelSetupAgentInQUOR(std::string brief, ComposerModelSelection modelSelection,
                                                  std::optional<ModelTier> tierOverride,
                                                  std::optional<EffortLevel> effortOverride);
    bool showsAccountNames() const;

  signals:
    void accountNamesChanged();
    // The pairing command, the tunnel or a short name changed.
    void remoteAccessChanged();
    void changed();
    void activityChanged();

  private:
    void followNeighbours();
    QCoro::Task<void> refreshDirectoryOnce();
    QCoro::Task<void> loadSource(ActivitySource source, std::uint64_t generation);
    void applyActivity(ActivityResult result, std::uint64_t generation);
    std::vector<DeviceActivityRow> activityRows(const ActivitySource& source,
                                                const std::vector<DeviceActivityEvent>& events) const;
    void followConnection();
    void followActivitySources();

    QuorAppStore& store_;
    std::optional<DevicePairCommandResult> lastPairBootstrap_;
    std::optional<DeviceTunnelStartResult> activeLocalTunnel_;
    bool mapShown_ = false;
    bool activityShown_ = false;
    bool checking_ = false;
    QTimer directoryTimer_;
    QTimer activityTimer_;
    std::uint64_t activityGeneration_ = 0;
    std::size_t limit_ = activityLimit;
    const void* activityClient_ = nullptr;
    std::uint64_t activityTerminalGeneration_ = 0;
    std::map<std::string, ActivityResult> activity_;
    // The source each id was last read for.
    std::map<std::string, ActivitySource> requested_;
};

}  // namespace quorlex::store
