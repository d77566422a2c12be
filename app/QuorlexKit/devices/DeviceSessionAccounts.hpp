// Which accounts a device's open sessions use, one badge each: an agent's own account, and for
// a plain shell of this computer whose agent was started by hand, the Codex profile its original
// conversation began under (a migrated conversation). Those folders come from the process's
// cache, asked on a worker; an answer for another connection or set of shells is never used.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <QWidget>
#include <qcorotask.h>

#include "devices/DeviceReadouts.hpp"
#include "store/router/ProfileReadings.hpp"
#include "store/WorkspaceConnection.hpp"
#include "store/router/SessionProfileEvidence.hpp"

class QHBoxLayout;

namespace quorlex::store {
class QuorAppStore;
}

namespace quorlex::devices {

// The shells whose original folders are asked, under one connection.
struct DeviceSessionLookup {
    const void* client = nullptr;
    std::uint64_t generation = 0;
    std::vector<store::OriginalConversationProfiles::Key> keys;  // by holder
    bool operator==(const DeviceSessionLookup& o) const;
};

// Only for this computer online, on the default socket under `home`, with a shell open.
std::optional<DeviceSessionLookup> deviceSessionLookup(const DeviceCardReadout& readout,
                                                       const store::ConnectionBadgeState& connection,
                                                       const void* client, std::uint64_t generation,
                                                       const std::string& home);

struct DeviceSessionAccount {
    struct Key {
        std::string provider;
        std::optional<int> colorSlot;
        std::optional<std::string> remoteProfile;  // what a paired device reported
        bool operator==(const Key&) const = default;
    };
    Key id;
    std::optional<store::ProfileIdentity> identity;
    int current = 0;
    int original = 0;

    // The tooltip: the account, its open sessions, the conversations it began.
    std::string helpText(const std::string& identityLabel) const;
};

// `originals`: a shell session's id to its original conversation's profile folder.
std::vector<DeviceSessionAccount> deviceSessionAccounts(const std::vector<SessionSnapshot>& sessions,
                                                        const std::vector<DeviceSummary>& devices,
                                                        const std::vector<ProfileSummary>& profiles,
                                                        const std::map<std::string, std::string>& originals);

// The badges of one device's readout, for the device controls.
class DeviceSessionAccountsRow : public QWidget {
    Q_OBJECT
  public:
    DeviceSessionAccountsRow(store::QuorAppStore& store, DeviceCardReadout readout, QWidget* parent = nullptr);
    const std::vector<DeviceSessionAccount>& accounts() const { return accounts_; }

  private:
    QCoro::Task<void> fetchOriginals(DeviceSessionLookup lookup);
    void render();

    store::QuorAppStore& store_;
    DeviceCardReadout readout_;
    std::optional<DeviceSessionLookup> lookup_;
    std::optional<std::pair<DeviceSessionLookup, std::map<std::string, std::string>>> fetched_;
    std::vector<DeviceSessionAccount> accounts_;
    QHBoxLayout* row_ = nullptr;
};

}  // namespace quorlex::devices
