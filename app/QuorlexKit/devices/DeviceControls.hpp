// The controls of the selected device in the connections panel: open one of this machine's
// sessions or a paired computer's agents, resume a paused stream, "Device details" with the
// short-name editor, the readouts, the session accounts and the stream switch, and for this
// machine its installation ID and connection setup. The panel keeps one set of controls while
// their identity (connection, device, registration, endpoint, installation) holds and hands
// them each new reading: an open popup or a name being edited stays as it is.
#pragma once

#include <QBoxLayout>
#include <QWidget>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "devices/DeviceReadouts.hpp"
#include "fleet/NativeFleetSource.hpp"
#include "model/FleetRecords.hpp"
#include "model/RadozuConnections.hpp"

class QFrame;
class QLabel;
class QBoxLayout;
class QHBoxLayout;
class QResizeEvent;
class QPushButton;
class QVBoxLayout;

namespace quorlex::store {
class DevicesStore;
}
namespace quorlex::ui {
class DeviceShortNameEditor;
}

namespace quorlex::devices {

// Who the controls act for: a change of any part gives fresh controls.
struct DeviceSelection {
    const void* client = nullptr;
    std::uint64_t generation = 0;
    std::string id;
    std::optional<std::string> registration;
    std::optional<std::string> endpoint;
    std::optional<std::string> installation;
    bool operator==(const DeviceSelection&) const = default;
};

// "View agent" for one, a "View agents (n)" menu for several, nothing for none.
QWidget* pairedAgentLinks(store::DevicesStore& store, const std::string& name,
                          const std::vector<NativeFleetSession>& sessions,
                          const fleet::NativeFleetSource& source, QWidget* parent);
// Gives links made by `pairedAgentLinks` a new reading in place, so an open menu stays open;
// false when one link would have to become a menu or the reverse, which needs new links.
bool updatePairedAgentLinks(QWidget* links, store::DevicesStore& store, const std::string& name,
                            const std::vector<NativeFleetSession>& sessions,
                            const fleet::NativeFleetSource& source);

// What the details' address field shows now: the whole address while it fits or is being
// read, else the address cut in the middle. Empty for any other widget.
QString addressShownText(const QWidget* field);

// "Installation ID" (when known) with its popup, and "Connection setup".
class LocalConnectionTools : public QWidget {
    Q_OBJECT
  public:
    LocalConnectionTools(store::DevicesStore& store, std::optional<std::string> hostID,
                         std::optional<std::string> installationID, QWidget* parent = nullptr);
    QPushButton* identityButton() const { return identity_; }
    QFrame* identityPopup() const { return popup_; }
    QPushButton* setupButton() const { return setup_; }
    // The shown buttons, so the controls' row can fold them one by one.
    std::vector<QWidget*> buttons() const;
    void follow(QBoxLayout::Direction direction, int spacing, Qt::Alignment place);

  private:
    QBoxLayout* layout_ = nullptr;
    QPushButton* identity_ = nullptr;
    QFrame* popup_ = nullptr;
    QPushButton* setup_ = nullptr;
};

class DeviceControls : public QWidget {
    Q_OBJECT
  public:
    DeviceControls(store::DevicesStore& store, DeviceCardReadout readout,
                   std::optional<std::string> installationID,
                   std::optional<PairedAgentAccessStatus> pairedAccess,
                   std::vector<NativeFleetSession> pairedSessions, QWidget* parent = nullptr);
    ~DeviceControls() override;

    // A new reading for the same identity: what it shows changes in place.
    void update(DeviceCardReadout readout, std::optional<PairedAgentAccessStatus> pairedAccess,
                std::vector<NativeFleetSession> pairedSessions);

    QPushButton* detailsButton() const { return details_; }
    QPushButton* resumeButton() const { return resume_; }
    QPushButton* openSessionButton() const { return openSession_; }
    // "View agent" or "View agents (n)" of a paired computer, if it has sessions to show.
    QWidget* pairedLinks() const { return links_; }
    QWidget* detailsPopup() const;
    ui::DeviceShortNameEditor* shortNameEditor() const { return editor_; }
    LocalConnectionTools* localTools() const { return tools_; }
    bool changingStream() const { return *changingStream_; }
    // True while the controls stand in a column because their row does not fit.
    bool controlsInColumn() const;
    // Sends the stream change when it still applies to the device shown.
    void changeStream(bool wanted);

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    struct Shown;
    Shown shown() const;
    void rebuildRow();
    // A row when it fits the width, else a column.
    void fitRow();
    void rebuildFacts();
    void followShortName();
    std::string displayName() const;
    std::string shortNameScope() const;
    // The session an "Open session" item selects, while it may be shown.
    std::optional<std::string> openTarget(const SessionSnapshot& session) const;
    void openLocalSession(const SessionSnapshot& session);

    store::DevicesStore& store_;
    DeviceCardReadout readout_;
    std::optional<std::string> installationID_;
    std::optional<PairedAgentAccessStatus> pairedAccess_;
    std::vector<NativeFleetSession> pairedSessions_;
    std::weak_ptr<client::QuorRadozuClient> client_;
    std::shared_ptr<bool> changingStream_ = std::make_shared<bool>(false);
    std::unique_ptr<Shown> last_;
    QWidget* row_ = nullptr;
    QBoxLayout* rowLayout_ = nullptr;
    QPushButton* openSession_ = nullptr;
    QPushButton* resume_ = nullptr;
    QWidget* links_ = nullptr;
    QPushButton* details_ = nullptr;
    QFrame* popup_ = nullptr;
    QVBoxLayout* popupColumn_ = nullptr;
    QLabel* heading_ = nullptr;
    QWidget* nameRow_ = nullptr;
    ui::DeviceShortNameEditor* editor_ = nullptr;
    QWidget* facts_ = nullptr;
    LocalConnectionTools* tools_ = nullptr;
};

}  // namespace quorlex::devices
