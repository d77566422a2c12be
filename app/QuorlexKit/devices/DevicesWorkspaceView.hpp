// The devices section: the "Connections" panel (the map of this machine, its paired
// computers and the other registered devices, with the controls of the selected one beside
// or below it) and the activity feed of those devices. The selection is this view's own; a
// device the palette picked is selected once, and a new daemon client clears the selection.
#pragma once

#include <QWidget>

#include <memory>
#include <optional>
#include <string>

#include "devices/ConnectionMapModel.hpp"

class QBoxLayout;
class QPushButton;
class QScrollArea;
class QTableWidget;
class QVBoxLayout;

namespace quorlex::store {
class DevicesStore;
}

namespace quorlex::devices {

class ConnectionMapView;
class DeviceActivityPanel;

// The identity of the selected device's controls: a new one gives fresh controls. It holds
// the connection, the device, its registration and endpoint, and this computer's installation.
std::string deviceControlsKey(const std::string& connection, const DeviceSummary& device,
                              const std::optional<std::string>& installation);

class DevicesWorkspaceView : public QWidget {
    Q_OBJECT
  public:
    DevicesWorkspaceView(store::DevicesStore& store, bool embedded = false,
                         std::optional<std::string> highlightedDevice = std::nullopt,
                         QWidget* parent = nullptr);
    ~DevicesWorkspaceView() override;

    const std::optional<std::string>& selected() const { return selected_; }
    void select(std::optional<std::string> id);
    void setHighlightedDevice(std::optional<std::string> id);

    const ConnectionMap& map() const { return map_; }
    ConnectionMapView* mapView() const { return mapView_; }
    QPushButton* pairButton() const { return pair_; }
    QPushButton* archivedItemsButton() const;
    QWidget* details() const { return details_; }
    QTableWidget* activityTable() const;
    DeviceActivityPanel* activity() const { return activity_; }
    // Rebuilds at once what the next turn of the event loop would.
    void refreshNow();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    struct Slot {
        QWidget* widget = nullptr;
        std::string key;
    };
    template <class View, class Make>
    View* keep(Slot& slot, const std::string& key, int index, Make make);
    void dropSlot(Slot& slot);
    QWidget* buildConnectionsPanel();
    void scheduleRefresh();
    void rebuildMap();
    void rebuildDetails();
    void applyColumns();
    void followClient();
    void takePaletteDevice();

    store::DevicesStore& store_;
    bool embedded_;
    std::optional<std::string> selected_;
    ConnectionMap map_;
    const void* shownClient_ = nullptr;
    bool refreshQueued_ = false;
    QWidget* content_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    Slot first_, second_;
    QBoxLayout* body_ = nullptr;
    QWidget* mapColumn_ = nullptr;
    ConnectionMapView* mapView_ = nullptr;
    QWidget* separator_ = nullptr;
    QWidget* details_ = nullptr;
    QVBoxLayout* detailsLayout_ = nullptr;
    QPushButton* pair_ = nullptr;
    DeviceActivityPanel* activity_ = nullptr;
};

}  // namespace quorlex::devices
