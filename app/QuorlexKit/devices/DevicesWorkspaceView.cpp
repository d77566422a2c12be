#include "devices/DevicesWorkspaceView.hpp"

#include <QBoxLayout>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QFrame>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTableWidget>
#include <QTimer>

#include "devices/ConnectionMapView.hpp"
#include "devices/DeviceControls.hpp"
#include "devices/DevicesViewStyle.hpp"
#include "devices/PairedAgentAccessView.hpp"
#include "model/FleetReadouts.hpp"
#include "store/QuorAppStore.hpp"
#include "store/devices/DevicesStore.hpp"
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

QString timeText(std::int64_t at) {
    if (at < 1) return QStringLiteral("Unknown");
    const QDateTime when = QDateTime::fromSecsSinceEpoch(at);
    const QLocale locale;
    if (when.date() == QDate::currentDate()) return locale.toString(when.time(), QLocale::ShortFormat);
    return locale.toString(when, QStringLiteral("MMM d, h:mm AP"));
}

}  // namespace

DevicesWorkspaceView::DevicesWorkspaceView(store::DevicesStore& store, bool embedded,
                                           std::optional<std::string> highlightedDevice, QWidget* parent)
    : QWidget(parent), store_(store), embedded_(embedded), selected_(std::move(highlightedDevice)) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    content_ = new QWidget;
    auto* column = new QVBoxLayout(content_);
    column->setContentsMargins(16, 12, 16, 16);
    column->setSpacing(18);
    column->addWidget(buildConnectionsPanel());
    column->addWidget(buildActivityPanel());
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
    connect(&store_, &store::DevicesStore::activityChanged, this, &DevicesWorkspaceView::rebuildActivity);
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
    auto* panel = new QWidget(content_);
    auto* column = new QVBoxLayout(panel);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    auto* header = new QHBoxLayout;
    header->addWidget(plainLabel(QStringLiteral("Connections"), title2Pixels, panel, QFont::DemiBold));
    header->addStretch(1);
    pair_ = new QPushButton(ui::symbolIcon(QStringLiteral("plus")), QStringLiteral("Pair computer"), panel);
    connect(pair_, &QPushButton::clicked, this, [this] { store_.app().setActiveSheet(std::string("pairDevice")); });
    header->addWidget(pair_);
    column->addLayout(header);
    auto* bodyHost = new QWidget(panel);
    body_ = new QBoxLayout(QBoxLayout::LeftToRight, bodyHost);
    body_->setContentsMargins(0, 0, 0, 0);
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
    column->addWidget(bodyHost);
    return panel;
}

// Offered only while something is archived: the sheet is the one way back for it.
void DevicesWorkspaceView::showArchivedButton() {
    const auto& app = store_.app();
    archived_->setVisible(!app.archivedSessions().empty() || !app.archivedGroups().empty());
}

QWidget* DevicesWorkspaceView::buildActivityPanel() {
    auto* panel = new QWidget(content_);
    auto* column = new QVBoxLayout(panel);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    auto* header = new QHBoxLayout;
    header->addWidget(plainLabel(QStringLiteral("Activity"), title2Pixels, panel, QFont::DemiBold));
    count_ = secondaryLabel(QString(), calloutPixels, panel);
    header->addWidget(count_);
    header->addStretch(1);
    archived_ = new QPushButton(QStringLiteral("Archived items"), panel);
    archived_->setFlat(true);
    connect(archived_, &QPushButton::clicked, this,
            [this] { store_.app().setActiveSheet(std::string("archivedItems")); });
    connect(&store_.app(), &store::QuorAppStore::archiveChanged, this, &DevicesWorkspaceView::showArchivedButton);
    header->addWidget(archived_);
    showArchivedButton();
    source_ = new QComboBox(panel);
    source_->setAccessibleName(QStringLiteral("Activity source"));
    connect(source_, &QComboBox::currentIndexChanged, this, &DevicesWorkspaceView::rebuildActivity);
    header->addWidget(source_);
    auto* refresh = new QPushButton(ui::symbolIcon(QStringLiteral("arrow.clockwise")), QString(), panel);
    refresh->setAccessibleName(QStringLiteral("Refresh activity"));
    refresh->setToolTip(QStringLiteral("Refresh device activity"));
    connect(refresh, &QPushButton::clicked, &store_, &store::DevicesStore::reloadActivity);
    header->addWidget(refresh);
    column->addLayout(header);
    auto* filters = new QHBoxLayout;
    attention_ = new QCheckBox(QStringLiteral("Needs attention"), panel);
    attention_->setToolTip(QStringLiteral("Show failures, routing holds, and missing confirmations"));
    connect(attention_, &QCheckBox::toggled, this, &DevicesWorkspaceView::rebuildActivity);
    filters->addWidget(attention_);
    filters->addStretch(1);
    search_ = new QLineEdit(panel);
    search_->setPlaceholderText(QStringLiteral("Search activity"));
    search_->setFixedWidth(190);
    connect(search_, &QLineEdit::textChanged, this, &DevicesWorkspaceView::rebuildActivity);
    filters->addWidget(search_);
    column->addLayout(filters);
    notices_ = new QVBoxLayout;
    column->addLayout(notices_);
    table_ = new QTableWidget(0, 5, panel);
    table_->setHorizontalHeaderLabels({QStringLiteral("Time"), QStringLiteral("Device"), QStringLiteral("Event"),
                                       QStringLiteral("Result"), QStringLiteral("Reason")});
    table_->verticalHeader()->hide();
    table_->horizontalHeader()->setStretchLastSection(true);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setSortingEnabled(true);
    column->addWidget(table_);
    empty_ = secondaryLabel(QStringLiteral("No matching activity"), calloutPixels, panel);
    empty_->setMinimumHeight(40);
    column->addWidget(empty_);
    return panel;
}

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
    rebuildActivity();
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
    pair_->setEnabled(app.hasAdminScope());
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

void DevicesWorkspaceView::rebuildActivity() {
    const auto sources = store_.activitySources();
    const QString chosen = source_->currentData().toString();
    {
        const QSignalBlocker quiet(source_);
        source_->clear();
        source_->addItem(QStringLiteral("All devices"), QString());
        for (const auto& s : sources) source_->addItem(qt(s.label), qt(s.id));
        const int at = source_->findData(chosen);
        source_->setCurrentIndex(at < 0 ? 0 : at);
    }
    const std::string picked = source_->currentData().toString().toStdString();
    clear(notices_);
    std::vector<DeviceActivityRow> rows;
    for (const auto& s : sources) {
        if (!picked.empty() && s.id != picked) continue;
        const auto found = store_.activity().find(s.id);
        if (found == store_.activity().end() || !(found->second.source == s)) continue;
        if (found->second.notice)
            notices_->addWidget(secondaryLabel(qt(s.label + " \u00b7 " + *found->second.notice), captionPixels + 1, table_->parentWidget()));
        for (const auto& row : found->second.rows)
            if (row.matches(search_->text().toStdString(), attention_->isChecked())) rows.push_back(row);
    }
    table_->setSortingEnabled(false);
    table_->setRowCount(static_cast<int>(rows.size()));
    for (int i = 0; i < static_cast<int>(rows.size()); ++i) {
        const auto& r = rows[static_cast<std::size_t>(i)];
        auto* time = new QTableWidgetItem(timeText(r.timestamp));
        time->setData(Qt::UserRole, static_cast<qlonglong>(r.timestamp));
        table_->setItem(i, 0, time);
        table_->setItem(i, 1, new QTableWidgetItem(qt(r.device)));
        table_->setItem(i, 2, new QTableWidgetItem(qt(r.type)));
        auto* result = new QTableWidgetItem(qt(r.result));
        if (r.needsAttention) result->setForeground(ui::Theme::color(ui::SystemColor::orange));
        table_->setItem(i, 3, result);
        table_->setItem(i, 4, new QTableWidgetItem(qt(r.reason)));
    }
    table_->setSortingEnabled(true);
    table_->sortItems(0, Qt::DescendingOrder);
    count_->setText(QStringLiteral("%1 events").arg(rows.size()));
    table_->setVisible(!rows.empty());
    table_->setFixedHeight(static_cast<int>(std::min<std::size_t>(rows.size(), 8)) * 30 + 32);
    empty_->setVisible(rows.empty());
}

void DevicesWorkspaceView::applyColumns() {
    const auto columns = connectionColumns(content_->width() - 32);
    body_->setDirection(columns.sideBySide ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
    separator_->setVisible(columns.sideBySide);
    mapColumn_->setFixedWidth(static_cast<int>(columns.map));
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
