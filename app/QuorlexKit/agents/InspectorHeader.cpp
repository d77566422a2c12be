#include "agents/InspectorHeader.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>

#include "agents/CompanionTerminals.hpp"
#include "model/ProductNames.hpp"
#include "store/QuorAppStore.hpp"
#include "ui/Painting.hpp"
#include "ui/Symbols.hpp"

namespace quorlex::agents {

bool isPairedShell(const SessionSnapshot& session, const std::vector<DeviceSummary>& devices) {
    if (session.kind != SessionKind::shell) return false;
    return std::any_of(devices.begin(), devices.end(), [&](const DeviceSummary& d) {
        return d.id == session.deviceId && !d.isLocal;
    });
}

QString inspectorTitle(const SessionSnapshot& session) {
    const QString title = QString::fromStdString(session.title).trimmed();
    return title.isEmpty() ? QObject::tr("Untitled session") : title;
}

InspectorHeader::InspectorHeader(store::QuorAppStore& store, CompanionTerminals& companions,
                                 SessionSnapshot session, QWidget* parent)
    : QWidget(parent),
      store_(store),
      companions_(companions),
      session_(std::move(session)),
      title_(new QLabel(this)),
      account_(new QLabel(this)),
      viewOnly_(new QLabel(this)),
      companion_(new QToolButton(this)),
      close_(new QToolButton(this)) {
    setObjectName(QStringLiteral("inspectorHeader"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 6, 8, 6);
    row->setSpacing(8);
    title_->setFont(ui::uiFont(13, QFont::DemiBold));
    title_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    row->addWidget(title_);
    account_->setFont(ui::uiFont(11));
    account_->setForegroundRole(QPalette::PlaceholderText);
    row->addWidget(account_);
    viewOnly_->setPixmap(ui::symbolPixmap(QStringLiteral("eye"), 12, palette().color(QPalette::PlaceholderText)));
    viewOnly_->setToolTip(tr("View only"));
    row->addWidget(viewOnly_);
    row->addStretch(1);
    companion_->setCheckable(true);
    companion_->setAutoRaise(true);
    companion_->setIcon(ui::symbolIcon(QStringLiteral("terminal")));
    companion_->setAccessibleName(tr("Companion terminal"));
    row->addWidget(companion_);
    close_->setAutoRaise(true);
    close_->setIcon(ui::symbolIcon(QStringLiteral("xmark")));
    close_->setToolTip(tr("Close session"));
    close_->setAccessibleName(tr("Close session"));
    row->addWidget(close_);
    connect(companion_, &QToolButton::clicked, this, [this] {
        companions_.toggle(session_, store_);
    });
    connect(close_, &QToolButton::clicked, this, [this] {
        [[maybe_unused]] auto closing = store_.closeSession(session_.id);
    });
    connect(&companions_, &CompanionTerminals::changed, this, &InspectorHeader::refresh);
    refresh();
}

void InspectorHeader::setSession(SessionSnapshot session) {
    session_ = std::move(session);
    refresh();
}

void InspectorHeader::refresh() {
    title_->setText(inspectorTitle(session_));
    const std::string account =
        session_.kind == SessionKind::shell
            ? displayCloudName(session_.deviceLabel)
            : session_.provider + " · " + session_.profileId;
    account_->setText(QString::fromStdString(account));
    viewOnly_->setVisible(isPairedShell(session_, store_.snapshot().devices));
    const bool companionShell = CompanionTerminals::isCompanionShell(session_);
    companion_->setVisible(!companionShell);
    const bool shown = companions_.isShown(session_.id);
    {
        const QSignalBlocker quiet(companion_);
        companion_->setChecked(shown);
    }
    companion_->setAccessibleDescription(shown ? tr("Shown") : tr("Hidden"));
    companion_->setToolTip(shown ? tr("Hide companion terminal (Ctrl+D)")
                                 : tr("Show companion terminal (Ctrl+D)"));
    close_->setVisible(session_.isOpen());
}

}  // namespace quorlex::agents
