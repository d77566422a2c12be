/*
 * Builds the pairing dialog and keeps its controls in step with one set of values, fields_. Each
 * edit handler writes to fields_ and calls refresh(), which pushes the values back into the
 * controls and regenerates the command cards, so a value shown on two tabs stays equal on both.
 * The first show records the store's connection source; connecting needs that same source, and a
 * change of it closes the dialog. Work for the store is handed to afterThisEvent() in lambdas that
 * capture copies and never the dialog, because two of the three actions close it first.
 */
#include "devices/PairDeviceSheet.hpp"

#include <chrono>

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "client/CancellableSleep.hpp"
#include "devices/SheetSupport.hpp"
#include "devices/TunnelRecipeBuilder.hpp"
#include "store/QuorAppStore.hpp"
#include "ui/ComposerEffortControl.hpp"
#include "ui/ComposerModelPickerPill.hpp"
#include "ui/CopyableCommandCard.hpp"
#include "ui/ModalActionButton.hpp"
#include "ui/Painting.hpp"
#include "ui/SegmentedSelector.hpp"
#include "ui/ShortcutText.hpp"
#include "ui/Symbols.hpp"
#include "ui/Theme.hpp"
#include "store/devices/DevicesStore.hpp"

namespace quorlex::devices {
namespace {

void setSecondary(QWidget* widget) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, ui::Theme::color(ui::SystemColor::secondary));
    widget->setPalette(palette);
}

// Plain text format keeps Qt from reading markup into the wording, and word wrap lets long text
// fit the sheet's fixed width.
QLabel* paragraph(const QString& text) {
    auto* label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setFont(ui::uiFont(12));
    setSecondary(label);
    return label;
}

QLabel* fieldLabel(const QString& text) {
    auto* label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    label->setFont(ui::uiFont(12));
    setSecondary(label);
    return label;
}

QLineEdit* textField(const QString& placeholder) {
    auto* field = new QLineEdit;
    field->setPlaceholderText(placeholder);
    return field;
}

QComboBox* picker(const QString& name, const QList<std::pair<QString, QString>>& options) {
    auto* box = new QComboBox;
    box->setAccessibleName(name);
    // The title is what the user sees; the value rides along as item data, and it is the value
    // that fields_ stores and display() looks up.
    for (const auto& [title, value] : options) box->addItem(title, value);
    return box;
}

// Called once for each of two tabs. Both pickers edit fields_.role, so sharing the options keeps a
// role chosen on one tab selectable on the other.
QComboBox* makeRolePicker() {
    return picker(QStringLiteral("Role"), {{QStringLiteral("Server"), QStringLiteral("server")},
                                           {QStringLiteral("Cloud"), QStringLiteral("cloud")}});
}

// findData() returns -1 for a value that is not among the options, and setting index -1 leaves the
// box with no selection. The handlers listen to activated, which Qt emits for user choices alone,
// so a change made here does not come back as an edit.
void display(QComboBox* box, const QString& value) {
    const int index = box->findData(value);
    if (index != box->currentIndex()) box->setCurrentIndex(index);
}

// refresh() runs on each keystroke, and setText() moves the cursor to the end. Skipping equal text
// lets the user type in the middle of a field without losing the place.
void display(QLineEdit* field, const QString& value) {
    if (field->text() != value) field->setText(value);
}

// A tab's column, opening with its explanation.
QVBoxLayout* tabColumn(QWidget* page, const QString& intro) {
    // Constructing the layout with the page installs it there, which is why refresh() can later
    // reach this column through tunnelPage_->layout().
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    column->addWidget(paragraph(intro));
    return column;
}

// A preview of "ab12" gives "Bootstrap Command (Token Preview: ab12)". refresh() compares this
// title to decide whether the card must be replaced.
QString bootstrapTitle(const DevicePairCommandResult& result) {
    return QStringLiteral("Bootstrap Command (Token Preview: ") +
           QString::fromStdString(result.tokenPreview) + QLatin1Char(')');
}

}  // namespace

// home() is called here while members are still being initialised. That works because it reads no
// member; fields_ is declared before cloudflaredPath_ and already holds its starting values when
// the pages are built.
PairDeviceSheet::PairDeviceSheet(store::QuorAppStore& store, QWidget* parent)
    : QDialog(parent), store_(store),
      cloudflaredPath_(TunnelRecipeBuilder::detectCloudflaredPath(home())) {
    setWindowTitle(QStringLiteral("Pair Remote Device"));
    setFixedWidth(sheetWidth);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(18, 18, 18, 18);
    column->setSpacing(14);
    column->addWidget(buildHeader());

    // Each segment's id is the tab's enum number as text, which selectTab() receives back through
    // toInt(). The order on screen is independent of the numbers: Connect comes first with id "1".
    tabs_ = new ui::SegmentedSelector(
        QStringLiteral("Tab"),
        {{QString::number(PairDeviceFields::connectTab), QStringLiteral("Connect"), {}, {}},
         {QString::number(PairDeviceFields::tunnelTab), QStringLiteral("Set up a tunnel"), {}, {}},
         {QString::number(PairDeviceFields::sshTab), QStringLiteral("SSH"), {}, {}}});
    tabs_->setFillsWidth(true);
    tabs_->setAccessibilityStyle(ui::SelectorAccessibilityStyle::segmented);
    connect(tabs_, &ui::SegmentedSelector::selectionChanged, this,
            [this](const QString& id) { selectTab(id.toInt()); });
    column->addWidget(tabs_);

    pages_ = new QStackedWidget;
    connectPage_ = buildConnectTab();
    tunnelPage_ = buildTunnelTab();
    sshPage_ = buildSshTab();
    for (QWidget* page : {connectPage_, tunnelPage_, sshPage_}) pages_->addWidget(page);
    column->addWidget(pages_);
    column->addWidget(buildFooter());

    // In a QDialog push buttons are auto-default, so Enter in a text field could press one of
    // them. The loop must follow the build calls, because findChildren() sees just the buttons
    // that exist by then.
    for (auto* button : findChildren<QPushButton*>()) button->setAutoDefault(false);
    // A connection change goes through followConnection(), which may close the sheet; the two
    // signals below merely redraw. refresh() reads admin scope, tiers and the bootstrap from
    // devices(), and the effort policy from the snapshot.
    connect(&store_, &store::QuorAppStore::connectionChanged, this,
            &PairDeviceSheet::followConnection);
    connect(&store_.devices(), &store::DevicesStore::remoteAccessChanged, this, &PairDeviceSheet::refresh);
    connect(&store_, &store::QuorAppStore::snapshotChanged, this, &PairDeviceSheet::refresh);
    // Must come last: refresh() dereferences controls from all three pages and the footer without
    // null checks.
    refresh();
}

fleet::NativeFleetSource PairDeviceSheet::currentSource() const {
    return sourceOf(store_);
}

// False until the sheet has first been shown, as openingSource_ is empty before that. Afterwards
// it needs an address, a token, admin scope and an unchanged source, all read anew on each call.
bool PairDeviceSheet::canConnect() const {
    return fields_.hasConnectEntries() && store_.devices().hasAdminScope() && openingSource_ &&
           *openingSource_ == currentSource();
}

void PairDeviceSheet::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // A dialog can receive further show events, for instance after being hidden and shown again.
    // Returning here keeps the source first recorded and the effort the user has since picked.
    if (openingSource_) return;
    openingSource_ = currentSource();
    // Replaces the seeded effort with the default for the tier that the starting model selection
    // resolves to.
    resetAgentEffort(store_.devices().effectiveTier(fields_.agentModelSelection));
    refresh();
}

void PairDeviceSheet::followConnection() {
    // Before the first show there is no source to compare with, so a connection change then just
    // refreshes. After it, a different source rejects the dialog, and the early return skips
    // redrawing a sheet that is closing.
    if (openingSource_ && !(*openingSource_ == currentSource())) {
        reject();
        return;
    }
    refresh();
}

void PairDeviceSheet::resetAgentEffort(std::optional<ModelTier> tier) {
    // With no known tier there is nothing to derive a default from, so the effort falls back to
    // max.
    fields_.agentEffort = tier ? smartDefault(*tier, std::nullopt) : EffortLevel::max;
}

// Called from the constructor's initialiser list, so it must not come to depend on members that
// are set up later.
QString PairDeviceSheet::home() const {
    return QDir::homePath();
}

QWidget* PairDeviceSheet::buildHeader() {
    auto* header = new QWidget;
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(0, 0, 0, 0);
    auto* icon = new QLabel;
    icon->setPixmap(ui::symbolPixmap(QStringLiteral("server.rack"), 15,
                                     ui::Theme::color(ui::SystemColor::primary)));
    auto* title = new QLabel(QStringLiteral("Pair Remote Device"));
    title->setFont(ui::uiFont(15, QFont::DemiBold));
    copyRecipe_ = new QPushButton(ui::symbolIcon(QStringLiteral("doc.on.doc")),
                                  QStringLiteral("Copy Agent Recipe"));
    copyRecipe_->setFont(ui::uiFont(11));
    // The header sits above the page stack, so the recipe can be copied from whichever tab is
    // showing.
    connect(copyRecipe_, &QPushButton::clicked, this, &PairDeviceSheet::copyAgentRecipe);
    row->addWidget(icon);
    row->addWidget(title);
    row->addStretch(1);
    row->addWidget(copyRecipe_);
    return header;
}

QWidget* PairDeviceSheet::buildConnectTab() {
    auto* page = new QWidget;
    auto* column = tabColumn(page, QStringLiteral(
        "Enter the address and token from the computer you want this Radozu to reach. It can "
        "accept this connection without pairing back. Select the computer in the map to set its "
        "permissions."));

    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(10);
    name_ = textField(QStringLiteral("Home Server"));
    role_ = makeRolePicker();
    platform_ = picker(QStringLiteral("Platform"), {{QStringLiteral("Linux"), QStringLiteral("linux")},
                                                    {QStringLiteral("macOS"), QStringLiteral("macos")}});
    auto* pickers = new QHBoxLayout;
    pickers->addWidget(role_);
    pickers->addWidget(platform_);
    pickers->addStretch(1);
    // The placeholder is the starting address. refresh() puts the same value in the field as text,
    // so the placeholder shows once the user clears it.
    url_ = textField(fields_.tunnelUrl);
    url_->setFont(ui::uiFont(12, QFont::Normal, ui::FontDesign::monospaced));
    token_ = textField(QStringLiteral("Pairing token from the other computer"));
    // Masks the characters on screen; text() and textEdited still deliver the real token.
    token_->setEchoMode(QLineEdit::Password);
    grid->addWidget(fieldLabel(QStringLiteral("Device Name")), 0, 0);
    grid->addWidget(name_, 0, 1);
    grid->addWidget(fieldLabel(QStringLiteral("Role & OS")), 1, 0);
    grid->addLayout(pickers, 1, 1);
    grid->addWidget(fieldLabel(QStringLiteral("HTTPS URL")), 2, 0);
    grid->addWidget(url_, 2, 1);
    grid->addWidget(fieldLabel(QStringLiteral("Scoped Token")), 3, 0);
    grid->addWidget(token_, 3, 1);
    column->addLayout(grid);

    // The label names the agents section's menu shortcut; the sheet binds none of its own.
    stream_ = new QCheckBox(QStringLiteral("Stream Remote Sessions into Agents (%1)")
                                .arg(ui::shortcutText(QKeyCombination(Qt::ControlModifier, Qt::Key_1))));
    stream_->setFont(ui::uiFont(12));
    column->addWidget(stream_);
    column->addStretch(1);

    // textEdited fires for user edits and not for setText(), so refresh() can fill the field
    // without calling this handler again. The other text fields rely on the same rule.
    connect(name_, &QLineEdit::textEdited, this, [this](const QString& text) {
        // Sets the name alone. The tunnel tab's host field also rewrites the identifier, so
        // renaming here leaves the tunnel commands and SSH alias as they were.
        fields_.name = text;
        refresh();
    });
    connect(role_, &QComboBox::activated, this, [this] {
        fields_.role = role_->currentData().toString();
        refresh();
    });
    connect(platform_, &QComboBox::activated, this, [this] {
        fields_.platform = platform_->currentData().toString();
        refresh();
    });
    connect(url_, &QLineEdit::textEdited, this, [this](const QString& text) {
        fields_.tunnelUrl = text;
        refresh();
    });
    connect(token_, &QLineEdit::textEdited, this, [this](const QString& text) {
        fields_.bearerToken = text;
        refresh();
    });
    // clicked is used rather than toggled because setChecked() in refresh() emits toggled on a
    // change but never clicked.
    connect(stream_, &QCheckBox::clicked, this, [this](bool on) {
        fields_.streamEnabled = on;
        refresh();
    });
    return page;
}

QWidget* PairDeviceSheet::buildTunnelTab() {
    auto* page = new QWidget;
    auto* column = tabColumn(page, QStringLiteral(
        "Run these commands on the computer whose agents you want to use. Choose a quick tunnel "
        "for a trial or a named tunnel for a fixed address on your own domain."));

    auto* row = new QHBoxLayout;
    row->setSpacing(10);
    hostName_ = textField(QStringLiteral("Host Name (e.g. Home Server)"));
    tunnelRole_ = makeRolePicker();
    tunnelRole_->setFixedWidth(130);
    bootstrap_ = new QPushButton(QStringLiteral("Generate Bootstrap"));
    row->addWidget(hostName_, 1);
    row->addWidget(fieldLabel(QStringLiteral("Role")));
    row->addWidget(tunnelRole_);
    row->addWidget(bootstrap_);
    column->addLayout(row);

    // The quick tunnel command takes nothing from fields_, so refresh() leaves this card alone.
    quickCard_ = new ui::CopyableCommandCard(QStringLiteral("Quick Tunnel (Zero Cloudflare Account)"),
                                             TunnelRecipeBuilder::quickTunnelCommand());
    namedCard_ = new ui::CopyableCommandCard(QStringLiteral("Permanent Named Tunnel"),
                                             fields_.namedTunnelCommands());
    // An empty, hidden card holds the place in the column. refresh() swaps in a filled one once
    // the store has a bootstrap result.
    bootstrapCard_ = new ui::CopyableCommandCard(QString(), QString());
    bootstrapCard_->hide();
    column->addWidget(quickCard_);
    column->addWidget(namedCard_);
    column->addWidget(bootstrapCard_);
    column->addWidget(buildSetupAgentRow());
    column->addStretch(1);

    connect(hostName_, &QLineEdit::textEdited, this, [this](const QString& text) {
        // Typing "Home Server" sets the name to that and the identifier to "home-server". The
        // identifier is also the SSH alias, so an alias typed by hand on the SSH tab is
        // overwritten by the next edit here.
        fields_.editTunnelHostName(text);
        refresh();
    });
    connect(tunnelRole_, &QComboBox::activated, this, [this] {
        // The same field as the Connect tab's role picker; refresh() brings that one into line.
        fields_.role = tunnelRole_->currentData().toString();
        refresh();
    });
    connect(bootstrap_, &QPushButton::clicked, this, &PairDeviceSheet::generateBootstrap);
    connect(quickCard_, &ui::CopyableCommandCard::copyRequested, this, [this](const QString& text) {
        copy(text, QStringLiteral("Copied Quick Tunnel one-liner"));
    });
    connect(namedCard_, &ui::CopyableCommandCard::copyRequested, this, [this](const QString& text) {
        copy(text, QStringLiteral("Copied Named Tunnel commands"));
    });
    // The bootstrap command carries the pairing token.
    connect(bootstrapCard_, &ui::CopyableCommandCard::copyRequested, this,
            [this](const QString& text) { copy(text, QStringLiteral("Copied bootstrap command"), true); });
    return page;
}

QWidget* PairDeviceSheet::buildSetupAgentRow() {
    auto* holder = new QWidget;
    auto* row = new QHBoxLayout(holder);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    picker_ = new ui::ComposerModelPickerPill;
    picker_->setPreferFrontierAuto(false);
    picker_->setShowsAutomaticRecommendation(true);
    effort_ = new ui::ComposerEffortControl;
    effort_->setCompact(true);
    startAgent_ = new QPushButton(ui::symbolIcon(QStringLiteral("sparkles")),
                                  QStringLiteral("Start Setup Agent in QUOR"));
    row->addWidget(picker_);
    row->addWidget(effort_);
    row->addStretch(1);
    row->addWidget(startAgent_);

    connect(picker_, &ui::ComposerModelPickerPill::selectionChanged, this,
            [this](const ComposerModelSelection& selection) {
                fields_.agentModelSelection = selection;
                refresh();
            });
    connect(picker_, &ui::ComposerModelPickerPill::resolvedTierChanged, this,
            [this](ModelTier tier) {
                // A newly resolved tier discards the effort chosen before and starts again from
                // that tier's default, whereas a selection change by itself leaves the effort
                // untouched.
                resetAgentEffort(tier);
                refresh();
            });
    connect(effort_, &ui::ComposerEffortControl::effortChanged, this, [this](EffortLevel level) {
        fields_.agentEffort = level;
        refresh();
    });
    connect(startAgent_, &QPushButton::clicked, this, &PairDeviceSheet::startSetupAgent);
    return holder;
}

QWidget* PairDeviceSheet::buildSshTab() {
    auto* page = new QWidget;
    auto* column = tabColumn(page, QStringLiteral(
        "Use SSH when you want a command line for files or maintenance. First enable SSH on the "
        "other computer and route an SSH hostname to it through Cloudflare Access. Install "
        "cloudflared on this computer and enter the other computer\u2019s login name below."));
    auto* row = new QHBoxLayout;
    row->setSpacing(10);
    alias_ = textField(QStringLiteral("Host alias"));
    sshHost_ = textField(QStringLiteral("SSH hostname"));
    sshUser_ = textField(QStringLiteral("User"));
    sshUser_->setFixedWidth(110);
    row->addWidget(alias_);
    row->addWidget(sshHost_);
    row->addWidget(sshUser_);
    column->addLayout(row);
    sshCard_ = new ui::CopyableCommandCard(QStringLiteral("~/.ssh/config Block"),
                                           fields_.sshBlock(cloudflaredPath_));
    column->addWidget(sshCard_);
    column->addWidget(paragraph(QStringLiteral(
        "Add the block to your SSH configuration on this computer. In Terminal, type ssh followed "
        "by the alias you chose, then sign in when prompted.")));
    column->addStretch(1);

    connect(alias_, &QLineEdit::textEdited, this, [this](const QString& text) {
        // The alias is the tunnel identifier itself, stored as typed with no lower-casing or
        // hyphens. Changing it therefore alters the named-tunnel commands too, but not the device
        // name.
        fields_.namedTunnelSlug = text;
        refresh();
    });
    connect(sshHost_, &QLineEdit::textEdited, this, [this](const QString& text) {
        fields_.sshHostname = text;
        refresh();
    });
    connect(sshUser_, &QLineEdit::textEdited, this, [this](const QString& text) {
        fields_.sshUser = text;
        refresh();
    });
    connect(sshCard_, &ui::CopyableCommandCard::copyRequested, this, [this](const QString& text) {
        copy(text, QStringLiteral("Copied SSH ProxyCommand block"));
    });
    return page;
}

QWidget* PairDeviceSheet::buildFooter() {
    auto* footer = new QWidget;
    auto* row = new QHBoxLayout(footer);
    row->setContentsMargins(0, 0, 0, 0);
    close_ = new ui::ModalActionButton(QStringLiteral("Close"), ui::ModalKey::cancel);
    connect_ = new ui::ModalActionButton(QStringLiteral("Connect Remote Device"), ui::ModalKey::primary);
    row->addWidget(close_);
    row->addStretch(1);
    row->addWidget(connect_);
    // Closes without sending anything to the store; the entries go no further than this dialog's
    // fields_.
    connect(close_, &QPushButton::clicked, this, &QDialog::reject);
    connect(connect_, &QPushButton::clicked, this, &PairDeviceSheet::connectRemoteDevice);
    return footer;
}

void PairDeviceSheet::selectTab(int tab) {
    fields_.selectedTab = tab;
    refresh();
}

// The one place where fields_ and store state reach the controls. It must be harmless to run
// repeatedly, since it follows each edit as well as store signals, and it must not write to
// fields_.
void PairDeviceSheet::refresh() {
    const int tab = fields_.selectedTab;
    tabs_->setSelection(QString::number(tab));
    // Any number other than the tunnel or connect tab's shows the SSH page.
    pages_->setCurrentWidget(tab == PairDeviceFields::tunnelTab    ? tunnelPage_
                             : tab == PairDeviceFields::connectTab ? connectPage_
                                                                   : sshPage_);
    display(name_, fields_.name);
    // The device name appears on two tabs. The field being typed in already matches and is
    // skipped, while the other one is updated.
    display(hostName_, fields_.name);
    display(role_, fields_.role);
    display(tunnelRole_, fields_.role);
    display(platform_, fields_.platform);
    display(url_, fields_.tunnelUrl);
    display(token_, fields_.bearerToken);
    stream_->setChecked(fields_.streamEnabled);
    display(alias_, fields_.namedTunnelSlug);
    display(sshHost_, fields_.sshHostname);
    display(sshUser_, fields_.sshUser);
    namedCard_->setCommand(fields_.namedTunnelCommands());
    sshCard_->setCommand(fields_.sshBlock(cloudflaredPath_));

    const auto& bootstrap = store_.devices().lastPairBootstrap();
    if (bootstrap) {
        const QString title = bootstrapTitle(*bootstrap);
        const QString command = QString::fromStdString(bootstrap->bootstrapCommand);
        // Replace the card just when its title or command differs. Otherwise each keystroke
        // anywhere in the sheet would rebuild it.
        if (bootstrapCard_->title() != title || bootstrapCard_->command() != command) {
            // The card's title is fixed at construction: a new result gets a new card.
            auto* replacement = new ui::CopyableCommandCard(title, command);
            // Connections belong to the card that was replaced, so the new one needs its own. The
            // final true marks the text as secret, as for the first card.
            connect(replacement, &ui::CopyableCommandCard::copyRequested, this,
                    [this](const QString& text) {
                        copy(text, QStringLiteral("Copied bootstrap command"), true);
                    });
            // replaceWidget() hands back the old layout item, which the caller must free; deleting
            // it does not delete the card. The search works because the card was added directly to
            // this page's column.
            delete tunnelPage_->layout()->replaceWidget(bootstrapCard_, replacement);
            // Deferred deletion keeps the old card alive until control returns to the event loop,
            // in case one of its own signals is still being handled.
            bootstrapCard_->deleteLater();
            bootstrapCard_ = replacement;
        }
    }
    // If the store no longer holds a result, the card keeps its last text but is hidden.
    bootstrapCard_->setVisible(bootstrap.has_value());

    refreshAgentChoices();
    const bool connectTab = tab == PairDeviceFields::connectTab;
    // The Close button's key role depends on the tab: cancel beside the visible Connect button,
    // dismiss on the tabs where Close stands alone.
    close_->setKey(connectTab ? ui::ModalKey::cancel : ui::ModalKey::dismiss);
    connect_->setVisible(connectTab);
    connect_->setEnabled(canConnect());
}

void PairDeviceSheet::refreshAgentChoices() {
    // When the store reports no available tier, sonnet stands in for the standard choice and opus
    // for the frontier one, so the picker always receives two tiers.
    const ModelTier bestStandard = store_.devices().bestAvailableStandardTier().value_or(ModelTier::sonnet);
    const ModelTier bestFrontier = store_.devices().bestAvailableFrontierTier().value_or(ModelTier::opus);
    picker_->setAutomaticTiers(bestStandard, bestFrontier);
    picker_->setSelection(fields_.agentModelSelection);
    // The effort control gets the tier the selection resolves to, not the selection itself, which
    // may be an automatic choice.
    effort_->setActiveTier(store_.devices().effectiveTier(fields_.agentModelSelection));
    // An absent policy value counts as no restriction.
    effort_->setMaxOnly(store_.snapshot().policy.maxEffortOnly.value_or(false));
    effort_->setEffort(fields_.agentEffort);
}

void PairDeviceSheet::connectRemoteDevice() {
    // The method is public and can be called without the button, so the button's enabled state is
    // not enough. Passing this check also means openingSource_ holds a value, which the next line
    // dereferences.
    if (!canConnect()) return;
    // Source and parameters are copied before accept(), so the deferred call uses what was entered
    // at this moment even if the dialog is gone when it runs.
    const fleet::NativeFleetSource source = *openingSource_;
    const DeviceAddRemoteParams params = fields_.addRemoteParams();
    accept();
    afterThisEvent(
        &store_, [params](store::QuorAppStore& store) { return store.devices().addRemoteDevice(params); },
        source);
}

// Leaves the sheet open, unlike the other two store actions, because the result is shown here:
// refresh() picks it up from lastPairBootstrap(). Name and role are copied now, so later typing
// does not affect this request.
void PairDeviceSheet::generateBootstrap() {
    afterThisEvent(&store_, [name = fields_.name.toStdString(),
                             role = fields_.role.toStdString()](store::QuorAppStore& store) {
        return store.devices().generatePairCommand(name, role);
    });
}

void PairDeviceSheet::startSetupAgent() {
    // The recipe is built while the dialog is still open, from the fields as they stand. The
    // lambda then carries it with the chosen model and effort, and needs no member of the sheet.
    const QString recipe = fields_.agentRecipe(home());
    accept();
    afterThisEvent(&store_, [recipe = recipe.toStdString(), selection = fields_.agentModelSelection,
                             effort = fields_.agentEffort](store::QuorAppStore& store) {
        return store.devices().startTunnelSetupAgentInQUOR(recipe, selection, std::nullopt, effort);
    });
}

void PairDeviceSheet::copyAgentRecipe() {
    // Uses the same text that startSetupAgent() hands to the agent, copied without the secret
    // mark; agentRecipe() does not include bearerToken.
    copy(fields_.agentRecipe(home()), QStringLiteral("Copied Agent Recipe"));
}

void PairDeviceSheet::copy(const QString& text, const QString& confirmation, bool secret) {
    // secret defaults to false in the declaration, so a caller copying text that carries a token
    // must pass true, as both bootstrap card handlers do.
    copyWithStatus(store_, text, confirmation, secret);
}

}  // namespace quorlex::devices
