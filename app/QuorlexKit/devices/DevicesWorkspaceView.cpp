#include "devices/DevicesWorkspaceView.hpp"

#include <QBoxLayout>
#include <QFrame>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QTableWidget>
#include <QTimer>

#include "devices/ConnectionMapView.hpp"
#include "devices/DeviceActivityPanel.hpp"
#include "devices/DeviceControls.hpp"
#include "devices/DevicesViewStyle.hpp"
#include "devices/PairedAgentAccessView.hpp"
#include "model/FleetReadouts.hpp"
#include "store/QuorAppStore.hpp"
#include "store/devices/DevicesStore.hpp"
#include "ui/EquipmentPanel.hpp"
#include "ui/Symbols.hpp"

namespace quorlex::devices {

namespace {

void clear(QLayout* layout) {
    while (auto* item = layout->takeAt(0)) {
        if (auto* w = item->widget()) w->deleteLater();
        delete item;
    }
}

std::vector<NativeFleetSession> pairedSessions(const std::optional<NativeFleetDirectory>& directory,
                                               const std::optional<RadozuConnections::Route>& route) {
    std::vector<NativeFleetSession> out;
    if (!directory || !route || !route->host) return out;
    for (auto& s : fleet::visibleSessions(*directory))
        if (s.target.peerID == route->host->peerID) out.push_back(std::move(s));
    return out;
}

}  // namespace

DevicesWorkspaceView::DevicesWorkspaceView(store::DevicesStore& store, bool embedded,
                                           std::optional<std::string> highlightedDevice, QWidget* parent)
    : QWidget(parent), store_(store), embedded_(embedded), selected_(std::move(highlightedDevice)) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    content_ = new QWidget;
    auto* column = new QVBoxLayout(content_);
    // The panel's heading brings its own insets; the bodies keep the same side margins.
    column->setContentsMargins(0, 0, 0, 16);
    column->setSpacing(18);
    column->addWidget(buildConnectionsPanel());
    activity_ = new DeviceActivityPanel(store_, content_);
    activity_->setContentsMargins(16, 0, 16, 0);
    column->addWidget(activity_);
    column->addStretch(1);
    if (embedded_) {
        outer->addWidget(content_);
    } else {
        auto* scroll = new QScrollArea(this);
        scroll->setWidgetResizable(true);
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setWidget(content_);
        outer->addWidget(scroll);
    }
    shownClient_ = store_.app().client().get();
    connect(&store_, &store::DevicesStore::changed, this, &DevicesWorkspaceView::scheduleRefresh);
    connect(&store_, &store::DevicesStore::activityChanged, activity_, &DeviceActivityPanel::rebuild);
    connect(&store_.app(), &store::QuorAppStore::connectionChanged, this, &DevicesWorkspaceView::followClient);
    connect(&store_.app(), &store::QuorAppStore::paletteChanged, this, &DevicesWorkspaceView::takePaletteDevice);
    takePaletteDevice();
    refreshNow();
}

DevicesWorkspaceView::~DevicesWorkspaceView() {
    store_.setMapShown(false);
    store_.setActivityShown(false);
}

QWidget* DevicesWorkspaceView::buildConnectionsPanel() {
    auto* panel = new ui::EquipmentPanel(QStringLiteral("Connections"), content_);
    pair_ = new QPushButton(ui::symbolIcon(QStringLiteral("plus")), QStringLiteral("Pair computer"), panel);
    connect(pair_, &QPushButton::clicked, this, [this] { store_.app().setActiveSheet(std::string("pairDevice")); });
    panel->addAction(pair_);
    auto* bodyHost = new QWidget;
    body_ = new QBoxLayout(QBoxLayout::LeftToRight, bodyHost);
    body_->setContentsMargins(16, 0, 16, 0);
    body_->setSpacing(static_cast<int>(ConnectionColumns::gutter));
    mapColumn_ = new QWidget(bodyHost);
    auto* mapLayout = new QVBoxLayout(mapColumn_);
    mapLayout->setContentsMargins(0, 0, 0, 0);
    mapView_ = new ConnectionMapView(mapColumn_);
    mapLayout->addWidget(mapView_);
    connect(mapView_, &ConnectionMapView::selectionRequested, this,
            [this](const QString& id) { select(id.toStdString()); });
    auto* line = new QFrame(bodyHost);
    line->setFrameShape(QFrame::VLine);
    line->setFrameShadow(QFrame::Plain);
    separator_ = line;
    details_ = new QWidget(bodyHost);
    detailsLayout_ = new QVBoxLayout(details_);
    detailsLayout_->setContentsMargins(0, 0, 0, 0);
    detailsLayout_->setSpacing(12);
    body_->addWidget(mapColumn_, 0, Qt::AlignTop);
    body_->addWidget(separator_);
    body_->addWidget(details_, 1, Qt::AlignTop);
    panel->setContent(bodyHost);
    return panel;
}

QPushButton* DevicesWorkspaceView::archivedItemsButton() const { return activity_->archivedItemsButton(); }

QTableWidget* DevicesWorkspaceView::activityTable() const { return activity_->table(); }

void DevicesWorkspaceView::select(std::optional<std::string> id) {
    selected_ = std::move(id);
    refreshNow();
}

void DevicesWorkspaceView::setHighlightedDevice(std::optional<std::string> id) { select(std::move(id)); }

void DevicesWorkspaceView::takePaletteDevice() {
    if (embedded_) return;
    if (auto device = store_.takePaletteDevice()) select(std::move(device));
}

void DevicesWorkspaceView::followClient() {
    const void* now = store_.app().client().get();
    if (now == shownClient_) return;
    shownClient_ = now;
    selected_.reset();
    scheduleRefresh();
}

void DevicesWorkspaceView::scheduleRefresh() {
    if (refreshQueued_) return;
    refreshQueued_ = true;
    QTimer::singleShot(0, this, [this] {
        if (refreshQueued_) refreshNow();
    });
}

void DevicesWorkspaceView::refreshNow() {
    refreshQueued_ = false;
    rebuildMap();
    rebuildDetails();
    activity_->rebuild();
}

void DevicesWorkspaceView::rebuildMap() {
    auto& app = store_.app();
    ConnectionMapInput in;
    in.devices = app.snapshot().devices;
    in.sessions = app.snapshot().sessions;
    in.directory = store_.connectedDirectory();
    in.hasConnectedClient = store_.connectedClient().has_value();
    in.connected = store_.connected();
    in.bound = selected_;
    map_ = buildConnectionMap(in);
    mapView_->show(map_);
    pair_->setEnabled(app.devices().hasAdminScope());
    pair_->setToolTip(qt("Add an outgoing connection from " + map_.connections.localName));
    applyColumns();
}

void DevicesWorkspaceView::rebuildDetails() {
    clear(detailsLayout_);
    const auto source = store_.connectedClient();
    const auto directory = store_.connectedDirectory();
    const auto& route = map_.selectedRoute;
    const std::string& localName = map_.connections.localName;
    auto message = [this](const char* text) {
        detailsLayout_->addWidget(secondaryLabel(QString::fromUtf8(text), calloutPixels, details_));
    };
    if (!route) {
        if (map_.routes.empty())
            message(source && directory ? "Pair a computer to connect to its agents."
                                        : "Paired connections are unavailable in this workspace.");
    } else if (source && (route->host || route->incoming)) {
        detailsLayout_->addWidget(new PairedAgentAccessView(store_, *route, localName, *source, details_));
    } else {
        message(store_.fleet().readStatus() == fleet::NativeFleetStore::ReadStatus::unsupported
                    ? "Update this Radozu to manage session permissions."
                    : "Session permissions are unavailable on this connection.");
    }
    const auto installation = directory ? fleet::localHostID(*directory) : std::nullopt;
    if (const auto& device = map_.selectedDevice) {
        const auto& app = store_.app();
        std::optional<PairedAgentAccessStatus> access;
        if (route && route->host) access = pairedAgentAccessStatus(*route->host);
        detailsLayout_->addWidget(new DeviceControls(
            store_, deviceActivity(*device, app.snapshot().sessions, store_.connected()),
            device->isLocal ? installation : std::nullopt, access, pairedSessions(directory, route), details_));
    } else if (map_.selectedID == map_.localID) {
        detailsLayout_->addWidget(localConnectionTools(store_, std::nullopt, installation, details_));
    } else if (source && route) {
        if (auto* links = pairedAgentLinks(store_, route->name, pairedSessions(directory, route), *source, details_))
            detailsLayout_->addWidget(links, 0, Qt::AlignLeft);
    }
    detailsLayout_->addStretch(1);
}

void DevicesWorkspaceView::applyColumns() {
    const auto columns = connectionColumns(content_->width() - 32);
    body_->setDirection(columns.sideBySide ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
    separator_->setVisible(columns.sideBySide);
    mapColumn_->setFixedWidth(static_cast<int>(columns.map));
    activity_->setAvailableWidth(content_->width() - 32);
}

void DevicesWorkspaceView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    store_.setMapShown(true);
    store_.setActivityShown(true);
}

void DevicesWorkspaceView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    store_.setMapShown(false);
    store_.setActivityShown(false);
}

void DevicesWorkspaceView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    applyColumns();
}

}  // namespace quorlex::devices
