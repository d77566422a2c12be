#include "shell/ConnectionSettingsSheet.hpp"

#include <algorithm>

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

#include "ui/ModalActionButton.hpp"
#include "ui/MonoChip.hpp"
#include "ui/SegmentedSelector.hpp"
#include "ui/FontSizes.hpp"

namespace quorlex::shell {

namespace {

constexpr int sheetWidth = 520;

QLabel* caption(const QString& text, QWidget* parent, qreal points = 12) {
    auto* label = new QLabel(text, parent);
    QFont font = label->font();
    ui::setFontPixels(font, points);
    label->setFont(font);
    label->setForegroundRole(QPalette::PlaceholderText);
    // The sheet has a fixed width: a longer text takes another line rather than being cut.
    label->setWordWrap(true);
    return label;
}

QLineEdit* monoField(const QString& placeholder, QWidget* parent) {
    auto* field = new QLineEdit(parent);
    field->setPlaceholderText(placeholder);
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    ui::setFontPixels(font, 12);
    field->setFont(font);
    return field;
}

}  // namespace

ConnectionSettingsSheet::ConnectionSettingsSheet(WorkspaceShellModel& model, QWidget* parent)
    : QDialog(parent), model_(model) {
    setWindowTitle(QStringLiteral("Workspace connection"));
    setFixedWidth(sheetWidth);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(18, 18, 18, 18);
    column->setSpacing(14);
    auto* heading = new QLabel(QStringLiteral("Workspace connection"), this);
    QFont font = heading->font();
    ui::setFontPixels(font, 15);
    font.setWeight(QFont::DemiBold);
    heading->setFont(font);
    column->addWidget(heading);

    modes_ = new ui::SegmentedSelector(
        QStringLiteral("Connection"),
        {{QStringLiteral("0"), QStringLiteral("This Computer"), std::nullopt, std::nullopt},
         {QStringLiteral("1"), QStringLiteral("Remote router"), std::nullopt, std::nullopt},
         {QStringLiteral("2"), QStringLiteral("Preview"), std::nullopt, std::nullopt}},
        this);
    modes_->setFillsWidth(true);
    modes_->setAccessibilityStyle(ui::SelectorAccessibilityStyle::segmented);
    connect(modes_, &ui::SegmentedSelector::selectionChanged, this,
            [this](const QString& id) { setModeTab(id.toInt()); });
    column->addWidget(modes_);

    panels_ = new QStackedWidget(this);
    panels_->addWidget(buildLocalPanel());
    panels_->addWidget(buildRemotePanel());
    panels_->addWidget(caption(QStringLiteral("Explore the workspace with sample sessions, tasks, and devices."), this));
    column->addWidget(panels_);

    auto* buttons = new QHBoxLayout;
    cancel_ = new ui::ModalActionButton(QStringLiteral("Cancel"), ui::ModalKey::cancel,
                                        ui::ModalButtonRole::cancel, this);
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    buttons->addWidget(cancel_);
    buttons->addStretch(1);
    startLocal_ = new QPushButton(QStringLiteral("Start local router"), this);
    connect(startLocal_, &QPushButton::clicked, this, &ConnectionSettingsSheet::startLocal);
    buttons->addWidget(startLocal_);
    apply_ = new ui::ModalActionButton(QStringLiteral("Apply"), ui::ModalKey::primary,
                                       ui::ModalButtonRole::none, this);
    connect(apply_, &QPushButton::clicked, this, &ConnectionSettingsSheet::applyChoice);
    buttons->addWidget(apply_);
    column->addLayout(buttons);
    loadFromModel();
}

QWidget* ConnectionSettingsSheet::buildLocalPanel() {
    auto* panel = new QWidget(this);
    auto* column = new QVBoxLayout(panel);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    column->addWidget(caption(QStringLiteral("Local socket path"), panel));
    socket_ = monoField(QStringLiteral("~/.local/state/quor/quord/quord.sock"), panel);
    column->addWidget(socket_);
    if (const auto binary = model_.discoveredBinaryPath()) {
        auto* chip = new ui::MonoChip({QStringLiteral("Radozu · ") + *binary,
                                       ui::ThemeColor::named(ui::SystemColor::green),
                                       QStringLiteral("checkmark.circle")},
                                      panel);
        chip->setToolTip(QStringLiteral("Installed QUOR Radozu executable · ") + *binary);
        chip->setAccessibleDescription(chip->toolTip());
        column->addWidget(chip);
    } else {
        column->addWidget(caption(QStringLiteral("Install QUOR or start QUOR Radozu at this socket."), panel, 11));
    }
    column->addStretch(1);
    return panel;
}

QWidget* ConnectionSettingsSheet::buildRemotePanel() {
    auto* panel = new QWidget(this);
    auto* column = new QVBoxLayout(panel);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    column->addWidget(caption(QStringLiteral("HTTPS endpoint"), panel));
    endpoint_ = monoField(QStringLiteral("https://build-box.example.net:7443"), panel);
    column->addWidget(endpoint_);
    column->addWidget(caption(QStringLiteral("Access token"), panel));
    token_ = monoField(QStringLiteral("qrd_…"), panel);
    token_->setEchoMode(QLineEdit::Password);
    column->addWidget(token_);
    return panel;
}

void ConnectionSettingsSheet::setModeTab(int tab) {
    modeTab_ = tab;
    modes_->setSelection(QString::number(tab));
    panels_->setCurrentIndex(std::clamp(tab, 0, 2));
    startLocal_->setVisible(tab == 0 && model_.discoveredBinaryPath().has_value());
}

void ConnectionSettingsSheet::loadFromModel() {
    socket_->setText(model_.socketPath());
    const LaunchConnection connection = model_.connection();
    switch (connection.kind) {
        case LaunchConnection::Kind::remote:
            endpoint_->setText(QString::fromStdString(connection.endpoint));
            token_->setText(QString::fromStdString(connection.bearerToken));
            setModeTab(1);
            break;
        case LaunchConnection::Kind::local: setModeTab(0); break;
        case LaunchConnection::Kind::preview: setModeTab(2); break;
    }
}

void ConnectionSettingsSheet::applyChoice() {
    const int tab = modeTab_;
    const QString socket = socket_->text(), endpoint = endpoint_->text(), token = token_->text();
    QPointer<WorkspaceShellModel> model(&model_);
    accept();
    // The sheet is gone before the switch runs; the model reports its own failures.
    QTimer::singleShot(0, model, [model, tab, socket, endpoint, token] {
        if (tab == 0) model->connectLocalSocket(socket);
        else if (tab == 1) model->connectRemoteHTTP(endpoint, token);
        else model->switchToDemoMode();
    });
}

void ConnectionSettingsSheet::startLocal() {
    const QString socket = socket_->text();
    QPointer<WorkspaceShellModel> model(&model_);
    accept();
    QTimer::singleShot(0, model, [model, socket] { model->startLocalDaemon(socket); });
}

}  // namespace quorlex::shell
