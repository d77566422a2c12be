/*
 * Shows a connection map beside or above the details of the selected entry, with an activity feed
 * below. Store signals are gathered into one queued refresh, which rebuilds the map model from the
 * store and the selection, then the details from that model, then the feed. The details sit in two
 * keyed slots, so a refresh updates existing views and replaces them only when their key changes.
 * Column layout is worked out separately from the available width, on resizes as well as after a
 * map rebuild. Showing and hiding the view tells the store whether map and feed are on screen.
 */
#include "devices/DevicesWorkspaceView.hpp"

#include <cstdint>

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
#include "store/palette/PaletteStore.hpp"
#include "ui/EquipmentPanel.hpp"
#include "ui/Symbols.hpp"

namespace quorlex::devices {

namespace {

// Keeps the visible sessions whose peer is the route's host. Without a directory, a route or a
// host on that route the result is empty, which callers treat as having no links to offer.
std::vector<NativeFleetSession> pairedSessions(const std::optional<NativeFleetDirectory>& directory,
                                               const std::optional<RadozuConnections::Route>& route) {
    std::vector<NativeFleetSession> out;
    if (!directory || !route || !route->host) return out;
    for (auto& s : fleet::visibleSessions(*directory))
        if (s.target.peerID == route->host->peerID) out.push_back(std::move(s));
    return out;
}

}  // namespace

// Joins the parts with slashes and writes "-" for an absent one. A paired device "d1" registered
// as "r1" without an endpoint, under connection "7/2", gives "device/7/2/d1/r1/-/-", whatever
// installation is passed in.
std::string deviceControlsKey(const std::string& connection, const DeviceSummary& device,
                              const std::optional<std::string>& installation) {
    // A paired device's installation is known only once the directory has answered, which is
    // no new identity: its registration and endpoint already tell one pairing from another.
    // This computer's endpoint counts too: remote access started or stopped gives new controls.
    const std::optional<std::string> ownInstallation = device.isLocal ? installation : std::nullopt;
    return "device/" + connection + "/" + device.id + "/" + device.registeredDeviceID.value_or("-") + "/" +
           device.tunnelUrl.value_or("-") + "/" + ownInstallation.value_or("-");
}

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
    // The feed takes the rest of the window's height.
    column->addWidget(activity_, 1);
    // scroll_ stays null when embedded; the column layout and the event filter use that to tell
    // the two modes apart.
    if (embedded_) {
        outer->addWidget(content_);
    } else {
        scroll_ = new QScrollArea(this);
        scroll_->setWidgetResizable(true);
        scroll_->setFrameShape(QFrame::NoFrame);
        scroll_->setWidget(content_);
        // The viewport can change width without this widget being resized, for example when a
        // scroll bar appears. The filter reaches applyColumns, which uses the panel's widgets and
        // the feed, so both are built before this line.
        scroll_->viewport()->installEventFilter(this);
        outer->addWidget(scroll_);
    }
    // Recorded before the signals are connected, so a connection change that keeps the same client
    // does not clear the highlighted device passed in.
    shownClient_ = store_.app().client().get();
    connect(&store_, &store::DevicesStore::changed, this, &DevicesWorkspaceView::scheduleRefresh);
    // A change of activity alone rebuilds just the feed, at once, and leaves map and details as
    // they are.
    connect(&store_, &store::DevicesStore::activityChanged, activity_, &DeviceActivityPanel::rebuild);
    connect(&store_.app(), &store::QuorAppStore::connectionChanged, this, &DevicesWorkspaceView::followClient);
    connect(&store_.app(), &store::QuorAppStore::paletteChanged, this, &DevicesWorkspaceView::takePaletteDevice);
    takePaletteDevice();
    // Needed even after the line above, which refreshes only if a device was waiting to be taken.
    refreshNow();
}

// Repeats what hideEvent does, since that override is no longer called once destruction has
// reached the base class. The store must therefore outlive the view.
DevicesWorkspaceView::~DevicesWorkspaceView() {
    store_.setMapShown(false);
    store_.setActivityShown(false);
}

// Needs content_ to exist, as the panel is made its child. The widgets it leaves in members are
// filled and arranged later by the rebuild methods and applyColumns.
QWidget* DevicesWorkspaceView::buildConnectionsPanel() {
    auto* panel = new ui::EquipmentPanel(QStringLiteral("Connections"), content_);
    pair_ = new QPushButton(ui::symbolIcon(QStringLiteral("plus")), QStringLiteral("Pair computer"), panel);
    connect(pair_, &QPushButton::clicked, this, [this] { store_.app().palette().setActiveSheet(std::string("pairDevice")); });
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
    // The trailing stretch keeps the views at the top; keep inserts at index 0 or 1, ahead of it.
    detailsLayout_->addStretch(1);
    body_->addWidget(mapColumn_, 0, Qt::AlignTop);
    body_->addWidget(separator_);
    // Only the details have a stretch factor, so in side-by-side mode they take the width left
    // over by the fixed map column.
    body_->addWidget(details_, 1, Qt::AlignTop);
    panel->setContent(bodyHost);
    return panel;
}

QPushButton* DevicesWorkspaceView::archivedItemsButton() const { return activity_->archivedItemsButton(); }

QTableWidget* DevicesWorkspaceView::activityTable() const { return activity_->table(); }

// Refreshes at once instead of queueing, so map() and the details already match the new selection
// on return. Passing none clears the request.
void DevicesWorkspaceView::select(std::optional<std::string> id) {
    selected_ = std::move(id);
    refreshNow();
}

void DevicesWorkspaceView::setHighlightedDevice(std::optional<std::string> id) { select(std::move(id)); }

void DevicesWorkspaceView::takePaletteDevice() {
    // An embedded view leaves the palette's device in the store untouched.
    if (embedded_) return;
    if (auto device = store_.takePaletteDevice()) select(std::move(device));
}

// The signal may also come for the same client; only a different pointer drops the selection,
// whose id belonged to the earlier connection.
void DevicesWorkspaceView::followClient() {
    const void* now = store_.app().client().get();
    if (now == shownClient_) return;
    shownClient_ = now;
    selected_.reset();
    scheduleRefresh();
}

// Collapses a burst of signals into one rebuild: three changes in one turn of the event loop start
// one timer. The timer has this view as its context, so it does not fire after the view is
// destroyed.
void DevicesWorkspaceView::scheduleRefresh() {
    if (refreshQueued_) return;
    refreshQueued_ = true;
    QTimer::singleShot(0, this, [this] {
        // A direct refreshNow in the meantime has cleared the flag, and the late timer then does
        // nothing.
        if (refreshQueued_) refreshNow();
    });
}

void DevicesWorkspaceView::refreshNow() {
    // Cleared before the work, so a change signalled during the rebuild queues another pass. The
    // map must come first, because the details read the routes and the selection from map_.
    refreshQueued_ = false;
    rebuildMap();
    rebuildDetails();
    activity_->rebuild();
}

// Gathers the store's state and the selection into one input and replaces map_ as a whole.
// References taken into the old map_ do not survive this call.
void DevicesWorkspaceView::rebuildMap() {
    auto& app = store_.app();
    ConnectionMapInput in;
    in.devices = app.snapshot().devices;
    in.sessions = app.snapshot().sessions;
    in.sessionsCut = app.snapshot().listedSessions.has_value();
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

// The details column has two slots. Each keeps its view while the view's identity holds and
// hands it the new reading; only a new identity (another route, device, registration,
// endpoint, installation or connection) makes a fresh one, so an open popup or a name being
// edited survives every refresh of the data under it.
template <class View, class Make>
View* DevicesWorkspaceView::keep(Slot& slot, const std::string& key, int index, Make make) {
    // The key's prefix ("message/", "access/", "device/", "tools/", "links/") keeps view types
    // apart, so a matching key means the cast gives back the type that was stored.
    if (slot.widget && slot.key == key) return qobject_cast<View*>(slot.widget);
    // The old view leaves the layout before the new one is made and inserted; otherwise it would
    // still take up a place and shift the index.
    dropSlot(slot);
    View* made = make();
    slot = {made, key};
    // The property is read right here, so a make callback that wants left alignment has to set it
    // before returning.
    detailsLayout_->insertWidget(index, made, 0, made->property("alignLeft").toBool() ? Qt::AlignLeft : Qt::Alignment());
    return made;
}

// The old view may be the sender of the signal that got here, so it goes later; it leaves the
// details column now, so nothing finds it there in the meantime.
void DevicesWorkspaceView::dropSlot(Slot& slot) {
    if (slot.widget) {
        slot.widget->hide();
        // Without a parent nothing else owns the widget any more, and deleteLater is what frees
        // it.
        slot.widget->setParent(nullptr);
        slot.widget->deleteLater();
    }
    // Clearing the key as well makes the next keep build a new view, and the null widget tells
    // rebuildDetails that the slot is free.
    slot = {};
}

// Fills the first slot with session access or a message, and the second with device controls,
// local tools or links to paired agents. A case that has nothing to show empties its slot. The
// make callbacks capture locals by reference, which holds because keep runs them before it
// returns.
void DevicesWorkspaceView::rebuildDetails() {
    const auto source = store_.connectedClient();
    const auto directory = store_.connectedDirectory();
    const auto& route = map_.selectedRoute;
    const std::string& localName = map_.connections.localName;
    // Client address and input generation together, for example "7/2". As part of the keys below
    // it gives fresh views when either changes, so none keeps working with an earlier client.
    const auto connection = [&] {
        const auto& app = store_.app();
        return std::to_string(reinterpret_cast<std::uintptr_t>(app.client().get())) + "/" +
               std::to_string(app.terminalInputGeneration());
    }();
    // The text is part of the key: repeating a message keeps its label, while another text
    // replaces it.
    auto message = [&](const char* text) {
        auto* label = keep<QLabel>(first_, std::string("message/") + text, 0, [&] {
            return secondaryLabel(QString::fromUtf8(text), calloutPixels, details_);
        });
        (void)label;
    };
    if (!route) {
        // A message appears only if there are no routes at all. With routes present but none
        // selected, the slot is emptied instead.
        if (map_.routes.empty())
            message(source && directory ? "Pair a computer to connect to its agents."
                                        : "Paired connections are unavailable in this workspace.");
        else
            dropSlot(first_);
    } else if (source && (route->host || route->incoming)) {
        auto* view = keep<PairedAgentAccessView>(first_, "access/" + route->id + "/" + connection, 0, [&] {
            return new PairedAgentAccessView(store_, *route, localName, *source, details_);
        });
        // Runs for new and kept views alike; a kept one gets the current route and local name only
        // through this call.
        view->update(*route, localName);
    } else {
        message(store_.fleet().readStatus() == fleet::NativeFleetStore::ReadStatus::unsupported
                    ? "Update this Radozu to manage session permissions."
                    : "Session permissions are unavailable on this connection.");
    }
    const auto installation = directory ? fleet::localHostID(*directory) : std::nullopt;
    // Must follow the choice above: the second view goes to index 1 below a first one, or to index
    // 0 when that slot is empty.
    const int second = first_.widget ? 1 : 0;
    if (const auto& device = map_.selectedDevice) {
        const auto& app = store_.app();
        std::optional<PairedAgentAccessStatus> access;
        // Stays empty for this computer, for an unrouted device and for a route that has no host.
        if (route && route->host) access = pairedAgentAccessStatus(*route->host);
        const auto readout = deviceActivity(*device, app.snapshot().sessions, store_.connected(),
                                            app.snapshot().listedSessions.has_value());
        const std::string key = deviceControlsKey(connection, *device, installation);
        auto* controls = keep<DeviceControls>(second_, key, second, [&] {
            return new DeviceControls(store_, readout, device->isLocal ? installation : std::nullopt, access,
                                      pairedSessions(directory, route), details_);
        });
        controls->update(readout, access, pairedSessions(directory, route));
    } else if (map_.selectedID == map_.localID) {
        // The key includes the installation, so the tools are rebuilt once it becomes known. The
        // returned view is not needed, as there is nothing to update in place.
        keep<LocalConnectionTools>(second_, "tools/" + connection + "/" + installation.value_or("-"), second, [&] {
            return new LocalConnectionTools(store_, std::nullopt, installation, details_);
        });
    } else if (source && route) {
        const auto sessions = pairedSessions(directory, route);
        // Titles, names and the sessions themselves change in place (an open menu stays open);
        // only one link turning into a menu, or back, makes new links.
        const std::string key = "links/" + connection + "/" + route->id + (sessions.size() > 1 ? "/menu" : "/one");
        if (sessions.empty()) {
            dropSlot(second_);
        } else {
            // Going from three sessions to two keeps the "/menu" key and updates in place; going
            // from two to one changes it to "/one" and builds anew.
            auto* links = keep<QWidget>(second_, key, second, [&] {
                auto* made = pairedAgentLinks(store_, route->name, sessions, *source, details_);
                made->setProperty("alignLeft", true);
                return made;
            });
            updatePairedAgentLinks(links, store_, route->name, sessions, *source);
        }
    } else {
        dropSlot(second_);
    }
}

// The columns follow the width the section is given: the scroll area's viewport, or this view
// when embedded. The content's own width lags behind that on the first layout, which would
// stack the first visit.
void DevicesWorkspaceView::applyColumns() {
    const int given = scroll_ ? scroll_->viewport()->width() : width();
    // Takes off the 16 pixel side margins of the panel body and the feed: a given width of 932
    // leaves 900 for the columns.
    const int available = given - 32;
    const auto columns = connectionColumns(available);
    body_->setDirection(columns.sideBySide ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
    separator_->setVisible(columns.sideBySide);
    if (columns.sideBySide) {
        mapColumn_->setFixedWidth(static_cast<int>(columns.map));
    } else {
        // setFixedWidth set both the minimum and the maximum, so both are released here; otherwise
        // the stacked map would keep its old column width.
        mapColumn_->setMinimumWidth(0);
        mapColumn_->setMaximumWidth(QWIDGETSIZE_MAX);
    }
    activity_->setAvailableWidth(available);
}

bool DevicesWorkspaceView::eventFilter(QObject* watched, QEvent* event) {
    if (scroll_ && watched == scroll_->viewport() && event->type() == QEvent::Resize) applyColumns();
    // The resize is only observed; passing it on lets the viewport handle it as usual.
    return QWidget::eventFilter(watched, event);
}

void DevicesWorkspaceView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Tied to visibility rather than lifetime, so the store hears of the view's hiding while the
    // widget itself lives on.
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
    // The only resize hook when embedded. With a scroll area it reads the viewport's width, and
    // the filter runs it again if that width settles later.
    applyColumns();
}

}  // namespace quorlex::devices
