// The controls of the selected device in the connections panel: open one of this machine's
// sessions or a paired computer's agents, resume a paused stream, "Device details" with the
// short-name editor, the readouts and the stream switch, and for this machine its
// installation ID and connection setup.
#pragma once

#include <QWidget>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "devices/DeviceReadouts.hpp"
#include "fleet/NativeFleetSource.hpp"
#include "model/FleetRecords.hpp"
#include "model/RadozuConnections.hpp"

class QPushButton;

namespace quorlex::store {
class DevicesStore;
}

namespace quorlex::devices {

// "View agent" for one, a "View agents (n)" menu for several, nothing for none.
QWidget* pairedAgentLinks(store::DevicesStore& store, const std::string& name,
                          const std::vector<NativeFleetSession>& sessions,
                          const fleet::NativeFleetSource& source, QWidget* parent);

// "Installation ID" (when known) and "Connection setup".
QWidget* localConnectionTools(store::DevicesStore& store, const std::optional<DeviceSummary>& host,
                              const std::optional<std::string>& installationID, QWidget* parent);

class DeviceControls : public QWidget {
    Q_OBJECT
  public:
    DeviceControls(store::DevicesStore& store, DeviceCardReadout readout,
                   std::optional<std::string> installationID,
                   std::optional<PairedAgentAccessStatus> pairedAccess,
                   std::vector<NativeFleetSession> pairedSessions, QWidget* parent = nullptr);

    QPushButton* detailsButton() const { return details_; }
    QPushButton* resumeButton() const { return resume_; }
    QWidget* detailsPopup() const { return popup_; }
    // Sends the stream change when it still applies to the device shown.
    void changeStream(bool wanted);

  private:
    QWidget* buildDetails();
    std::string displayName() const;

    store::DevicesStore& store_;
    DeviceCardReadout readout_;
    std::optional<std::string> installationID_;
    std::optional<PairedAgentAccessStatus> pairedAccess_;
    std::vector<NativeFleetSession> pairedSessions_;
    std::weak_ptr<client::QuorRadozuClient> client_;
    std::shared_ptr<bool> changingStream_ = std::make_shared<bool>(false);
    QPushButton* details_ = nullptr;
    QPushButton* resume_ = nullptr;
    QWidget* popup_ = nullptr;
};

}  // namespace quorlex::devices
