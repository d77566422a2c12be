#include "devices/DeviceControls.hpp"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDialog>
#include <QFormLayout>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "devices/DeviceSessionAccounts.hpp"
#include "devices/DevicesViewStyle.hpp"
#include "model/ProductNames.hpp"
#include "store/QuorAppStore.hpp"
#include "store/devices/DevicesStore.hpp"
#include "ui/DeviceShortNameEditor.hpp"
#include "ui/Symbols.hpp"

namespace quorlex::devices {

namespace {

using S = PairedAgentAccessStatus;

bool sameClient(const std::weak_ptr<client::QuorRadozuClient>& seen,
                const std::shared_ptr<client::QuorRadozuClient>& now) {
    return !seen.owner_before(now) && !now.owner_before(seen);
}

QHBoxLayout* flatRow(QWidget* w, int spacing) {
    auto* l = new QHBoxLayout(w);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(spacing);
    return l;
}

QCoro::Task<void> streamChange(QPointer<QWidget> owner, store::DevicesStore* store, std::string id,
                               bool wanted, std::weak_ptr<client::QuorRadozuClient> seen,
                               std::shared_ptr<bool> changing) {
    *changing = true;
    auto& app = store->app();
    co_await app.devices().toggleDeviceStream(std::move(id), wanted);
    if (owner && sameClient(seen, app.client()) && app.connectedClient()) co_await app.nativeFleet().refreshDirectory();
    *changing = false;
}

QCoro::Task<std::optional<QString>> saveShortName(QPointer<QWidget> owner, store::DevicesStore* store,
                                                  QString name, DeviceSummary device,
                                                  std::weak_ptr<client::QuorRadozuClient> seen) {
    if (!owner || !sameClient(seen, store->app().client()))
        co_return QStringLiteral("This device is no longer connected.");
    try {
        co_await store->setDeviceShortName(name.toStdString(), std::move(device));
    } catch (const std::exception& failure) {
        co_return QString::fromUtf8(failure.what());
    }
    co_return std::nullopt;
}

std::string pairedAccessText(S status, std::size_t sessions) {
    if (status == S::available) return QLocale().toString(static_cast<qulonglong>(sessions)).toStdString();
    return pairedAgentAccessTitle(status).value_or("");
}

QDialog* connectionSetup(store::DevicesStore& store, const DeviceSummary& host, QWidget* parent) {
    auto* sheet = new QDialog(parent);
    sheet->setWindowTitle(QStringLiteral("Connection setup"));
    sheet->setWindowModality(Qt::WindowModal);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->resize(530, 430);
    auto* column = new QVBoxLayout(sheet);
    column->addWidget(plainLabel(QStringLiteral("Connection setup"), title2Pixels, sheet, QFont::DemiBold));
    auto& app = store.app();
    const std::string name = displayCloudName(host.name);
    const bool loopback = host.tunnelUrl && (host.tunnelUrl->find("://127.0.0.1") != std::string::npos ||
                                             host.tunnelUrl->find("://localhost") != std::string::npos);
    const QString state = !host.tunnelUrl ? QStringLiteral("Off")
                          : loopback      ? QStringLiteral("Local listener")
                                          : QStringLiteral("Tunnel address");
    column->addWidget(plainLabel(qt("Remote access on " + name + ": ") + state, headlinePixels, sheet, QFont::DemiBold));
    column->addWidget(secondaryLabel(
        !host.tunnelUrl ? QStringLiteral("Turn this on to use this computer\u2019s agents from another device. "
                                         "You can work here while it\u2019s off.")
        : loopback ? QStringLiteral("QUOR is listening on this computer. A tunnel or an existing private "
                                    "connection gives another device a way to reach it.")
                   : QStringLiteral("QUOR has a tunnel address. Use it with a pairing token to connect from "
                                    "another device."),
        calloutPixels, sheet));
    column->addWidget(secondaryLabel(qt(deviceAccessText(host)), calloutPixels, sheet));
    if (host.tunnelUrl) {
        auto* address = plainLabel(qt("Reported address: " + *host.tunnelUrl), calloutPixels, sheet);
        address->setTextInteractionFlags(Qt::TextSelectableByMouse);
        column->addWidget(address);
    }
    if (host.tunnelUrl && app.devices().activeLocalTunnel()) {
        // The token is shown only on request and never logged.
        auto* token = plainLabel(qt(app.devices().activeLocalTunnel()->token), captionPixels + 1, sheet);
        token->setTextInteractionFlags(Qt::TextSelectableByMouse);
        token->hide();
        auto* tokens = new QWidget(sheet);
        auto* l = flatRow(tokens, 8);
        auto* reveal = new QPushButton(QStringLiteral("Reveal token"), tokens);
        QObject::connect(reveal, &QPushButton::clicked, token, [token, reveal] {
            token->setVisible(!token->isVisible());
            reveal->setText(token->isVisible() ? QStringLiteral("Hide token") : QStringLiteral("Reveal token"));
        });
        auto* copy = new QPushButton(QStringLiteral("Copy token"), tokens);
        QObject::connect(copy, &QPushButton::clicked, sheet, [&app] {
            if (const auto& t = app.devices().activeLocalTunnel()) {
                QApplication::clipboard()->setText(qt(t->token));
                app.postStatus("Copied scoped token", std::chrono::milliseconds(2800));
            }
        });
        l->addWidget(reveal);
        l->addWidget(copy);
        l->addStretch(1);
        column->addWidget(token);
        column->addWidget(tokens);
    }
    if (app.devices().isStreamSteerScope()) {
        column->addWidget(secondaryLabel(qt("Open QUOR on " + name + " to manage remote access."), calloutPixels, sheet));
    } else {
        auto* actions = new QWidget(sheet);
        auto* l = flatRow(actions, 8);
        auto add = [&](const QString& title, const QString& help, auto action) {
            auto* b = new QPushButton(title, actions);
            b->setToolTip(help);
            QObject::connect(b, &QPushButton::clicked, sheet, [sheet, action] {
                action();
                sheet->accept();
            });
            l->addWidget(b);
        };
        if (!host.tunnelUrl) {
            add(QStringLiteral("Start remote access"), {}, [&app] { app.devices().startLocalScopedTunnel(false); });
        } else {
            if (host.tunnelScope == std::optional<std::string>("stream_steer") && !app.devices().activeLocalTunnel())
                add(QStringLiteral("Get pairing token"), {}, [&app] { app.devices().startLocalScopedTunnel(false); });
            add(QStringLiteral("Rotate token"), QStringLiteral("Replace the token used by paired devices."),
                [&app] { app.devices().startLocalScopedTunnel(true); });
            add(QStringLiteral("Stop remote access"),
                QStringLiteral("Disconnect remote clients. Agents continue running on this computer."),
                [&app] { app.devices().stopLocalScopedTunnel(); });
        }
        l->addStretch(1);
        column->addWidget(actions);
        if (host.tunnelUrl)
            column->addWidget(secondaryLabel(
                QStringLiteral("Rotating the token means pairing again with the new one. Stopping access "
                               "disconnects remote devices and keeps the agents running."),
                calloutPixels, sheet));
    }
    auto* guides = new QPushButton(QStringLiteral("Tunnel and SSH setup\u2026"), sheet);
    QObject::connect(guides, &QPushButton::clicked, sheet, [sheet, &app] {
        sheet->accept();
        app.setActiveSheet(std::string("pairDevice"));
    });
    column->addWidget(guides, 0, Qt::AlignLeft);
    column->addStretch(1);
    auto* done = new QPushButton(QStringLiteral("Done"), sheet);
    QObject::connect(done, &QPushButton::clicked, sheet, &QDialog::accept);
    column->addWidget(done, 0, Qt::AlignRight);
    return sheet;
}

}  // namespace

QWidget* pairedAgentLinks(store::DevicesStore& store, const std::string& name,
                          const std::vector<NativeFleetSession>& sessions,
                          const fleet::NativeFleetSource& source, QWidget* parent) {
    if (sessions.empty()) return nullptr;
    const QIcon icon = ui::symbolIcon(QStringLiteral("terminal"));
    auto open = [&store, source](const NativeFleetTarget& target) {
        return [&store, source, target] { store.openFleetSession(target, source); };
    };
    if (sessions.size() == 1) {
        auto* button = new QPushButton(icon, QStringLiteral("View agent"), parent);
        button->setToolTip(qt(sessions[0].title));
        button->setAccessibleName(qt("View " + sessions[0].title + " on " + name));
        QObject::connect(button, &QPushButton::clicked, button, open(sessions[0].target));
        return button;
    }
    auto* button = new QPushButton(icon, QStringLiteral("View agents (%1)").arg(sessions.size()), parent);
    button->setToolTip(qt("Open an agent on " + name));
    auto* menu = new QMenu(button);
    for (const auto& s : sessions) QObject::connect(menu->addAction(qt(s.title)), &QAction::triggered, menu, open(s.target));
    button->setMenu(menu);
    return button;
}

QWidget* localConnectionTools(store::DevicesStore& store, const std::optional<DeviceSummary>& host,
                              const std::optional<std::string>& installationID, QWidget* parent) {
    auto* tools = new QWidget(parent);
    auto* l = flatRow(tools, 8);
    if (installationID) {
        auto* button = new QPushButton(QStringLiteral("Installation ID"), tools);
        auto* popup = new QFrame(button, Qt::Popup);
        popup->setFrameShape(QFrame::StyledPanel);
        auto* column = new QVBoxLayout(popup);
        column->addWidget(plainLabel(QStringLiteral("This computer\u2019s installation ID"), headlinePixels, popup,
                                     QFont::DemiBold));
        auto* id = plainLabel(qt(*installationID), calloutPixels, popup);
        QFont mono = id->font();
        mono.setFamily(QStringLiteral("monospace"));
        id->setFont(mono);
        id->setTextInteractionFlags(Qt::TextSelectableByMouse);
        column->addWidget(id);
        auto* copy = new QPushButton(ui::symbolIcon(QStringLiteral("doc.on.doc")),
                                     QStringLiteral("Copy installation ID"), popup);
        const QString text = qt(*installationID);
        QObject::connect(copy, &QPushButton::clicked, popup, [&store, text, popup] {
            QApplication::clipboard()->setText(text);
            store.app().postStatus("Installation ID copied", std::chrono::milliseconds(2800));
            popup->hide();
        });
        column->addWidget(copy, 0, Qt::AlignLeft);
        QObject::connect(button, &QPushButton::clicked, popup, [button, popup] {
            popup->adjustSize();
            popup->move(button->mapToGlobal(QPoint(0, button->height())));
            popup->show();
        });
        l->addWidget(button);
    }
    auto* setup = new QPushButton(ui::symbolIcon(QStringLiteral("network")), QStringLiteral("Connection setup"), tools);
    QObject::connect(setup, &QPushButton::clicked, tools, [&store, host, tools] {
        if (host) return connectionSetup(store, *host, tools->window())->open();
        store.app().setActiveSheet(std::string("pairDevice"));
    });
    l->addWidget(setup);
    l->addStretch(1);
    return tools;
}

DeviceControls::DeviceControls(store::DevicesStore& store, DeviceCardReadout readout,
                               std::optional<std::string> installationID,
                               std::optional<PairedAgentAccessStatus> pairedAccess,
                               std::vector<NativeFleetSession> pairedSessions, QWidget* parent)
    : QWidget(parent), store_(store), readout_(std::move(readout)), installationID_(std::move(installationID)),
      pairedAccess_(pairedAccess), pairedSessions_(std::move(pairedSessions)), client_(store.app().client()) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    auto* controls = new QWidget(this);
    auto* l = flatRow(controls, 12);
    const DeviceSummary& d = readout_.device;
    auto& app = store_.app();
    if (d.isLocal && !readout_.sessions.empty()) {
        auto* open = new QPushButton(ui::symbolIcon(QStringLiteral("terminal")), QStringLiteral("Open session"), controls);
        open->setToolTip(qt("Open a session on " + displayName()));
        auto* menu = new QMenu(open);
        for (const auto& s : readout_.sessions) {
            const std::string id = s.id;
            QObject::connect(menu->addAction(qt(s.title)), &QAction::triggered, this, [this, id] {
                auto& app = store_.app();
                if (!sameClient(client_, app.client()) || !app.session(id)) return;
                app.selectWorkspace(AppSection::agents);
                app.setSelectedSessionId(id);
            });
        }
        open->setMenu(menu);
        l->addWidget(open);
    } else if (!d.isLocal) {
        if (const auto source = app.connectedClient())
            if (auto* links = pairedAgentLinks(store_, displayName(), pairedSessions_, *source, controls))
                l->addWidget(links);
    }
    if (!d.isLocal && !d.streamEnabled) {
        resume_ = new QPushButton(ui::symbolIcon(QStringLiteral("play")), QStringLiteral("Resume session stream"), controls);
        resume_->setEnabled(app.devices().hasAdminScope());
        connect(resume_, &QPushButton::clicked, this, [this] { changeStream(true); });
        l->addWidget(resume_);
    }
    details_ = new QPushButton(ui::symbolIcon(QStringLiteral("info.circle")), QStringLiteral("Device details"), controls);
    details_->setToolTip(qt("View details and settings for " + displayName()));
    l->addWidget(details_);
    if (d.isLocal) l->addWidget(new DeviceSessionAccountsRow(app, readout_, controls), 0, Qt::AlignVCenter);
    l->addStretch(1);
    column->addWidget(controls);
    if (d.isLocal) column->addWidget(localConnectionTools(store_, d, installationID_, this));
    popup_ = buildDetails();
    connect(details_, &QPushButton::clicked, this, [this] {
        if (popup_->isVisible()) return popup_->hide();
        popup_->adjustSize();
        popup_->move(details_->mapToGlobal(QPoint(0, details_->height())));
        popup_->show();
    });
}

std::string DeviceControls::displayName() const { return displayCloudName(readout_.device.name); }

void DeviceControls::changeStream(bool wanted) {
    auto& app = store_.app();
    if (*changingStream_ || !app.devices().hasAdminScope() || !sameClient(client_, app.client())) return;
    const DeviceSummary& d = readout_.device;
    for (const auto& now : app.snapshot().devices) {
        if (now.id != d.id) continue;
        if (now.tunnelUrl != d.tunnelUrl || now.registeredDeviceID != d.registeredDeviceID || now.isLocal ||
            now.streamEnabled == wanted)
            return;
        if (resume_) resume_->setEnabled(false);
        streamChange(this, &store_, now.id, wanted, client_, changingStream_);
        return;
    }
}

QWidget* DeviceControls::buildDetails() {
    auto* popup = new QFrame(this, Qt::Popup);
    popup->setFrameShape(QFrame::StyledPanel);
    popup->setFixedWidth(300);
    auto* column = new QVBoxLayout(popup);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(12);
    column->addWidget(plainLabel(qt(displayName()), headlinePixels, popup, QFont::DemiBold));
    auto* form = new QFormLayout();
    form->setContentsMargins(0, 0, 0, 0);
    const DeviceSummary& d = readout_.device;
    auto& app = store_.app();
    const auto labels = app.devices().deviceLabels();
    if (const auto label = labels.label(d.id)) {
        std::string scope;
        if (app.devices().isStreamSteerScope() || !d.shortNameSource)
            scope = "Saved on this computer for this workspace";
        else if (d.shortNameSource == std::optional<std::string>("automatic") &&
                 app.devices().deviceLabelPreferences().overrideFor(d))
            scope = "Saved on this computer. Save to share it on this workspace\u2019s router.";
        else if (d.isLocal)
            scope = "Shared by this router with its clients and paired workstations";
        else
            scope = "Saved on this workspace\u2019s router for this pairing";
        QPointer<QWidget> owner(this);
        auto* store = &store_;
        const auto device = d;
        const auto seen = client_;
        auto* editor = new ui::DeviceShortNameEditor(
            qt(*label), qt(displayName()), qt(scope),
            [owner, store, device, seen](QString name) { return saveShortName(owner, store, name, device, seen); },
            popup);
        form->addRow(QStringLiteral("Short name"), editor);
    }
    auto text = [&](const QString& title, const std::string& value) {
        auto* v = plainLabel(qt(value), calloutPixels, popup);
        v->setTextInteractionFlags(Qt::TextSelectableByMouse);
        form->addRow(title, v);
    };
    if (d.isLocal && !d.role.empty()) text(QStringLiteral("Role"), deviceRoleDescription(d.role).first);
    if (!d.version.empty()) text(QStringLiteral("Radozu version"), d.version);
    if (d.maxSessions >= 1) text(QStringLiteral("Session limit"), std::to_string(d.maxSessions));
    if (const auto caps = deviceCapabilityLabels(d); !caps.empty()) {
        std::string joined;
        for (const auto& c : caps) joined += (joined.empty() ? "" : ", ") + c;
        text(QStringLiteral("Capabilities"), joined);
    }
    text(QStringLiteral("Access"), deviceAccessText(d));
    if (const auto address = deviceTunnelAddress(d)) text(QStringLiteral("Address"), *address);
    if (d.isLocal) text(QStringLiteral("Sessions"), readout_.sessionCountText());
    if (!d.isLocal && !pairedAccess_) text(QStringLiteral("Sessions"), readout_.sessionCountText());
    if (!d.isLocal && pairedAccess_)
        text(QStringLiteral("Paired agents"), pairedAccessText(*pairedAccess_, pairedSessions_.size()));
    if (!d.isLocal) {
        auto* stream = new QCheckBox(popup);
        stream->setChecked(d.streamEnabled);
        stream->setEnabled(app.devices().hasAdminScope());
        stream->setToolTip(QStringLiteral("Show this device\u2019s sessions in Agents. Pausing the stream keeps its "
                                          "agents running."));
        connect(stream, &QCheckBox::clicked, this, [this, stream](bool on) {
            stream->setChecked(!on);  // follows the next snapshot
            changeStream(on);
        });
        form->addRow(QStringLiteral("Stream sessions"), stream);
    }
    column->addLayout(form);
    return popup;
}

}  // namespace quorlex::devices
