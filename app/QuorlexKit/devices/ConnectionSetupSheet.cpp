/*
 * Builds the connection setup dialog for one computer: a remote-access block drawn from the
 * store's snapshot, and guides whose recipes come from the typed names. Store signals run a shared
 * closure that shows or hides the parts and rebuilds the remote block from nothing, so its widgets
 * hold no state of their own. Field edits and guide choices write members first and then call
 * refreshGuide(), which carries them to the selector, labels, fields and command card. Tunnel and
 * agent actions go through afterThisEvent() with the store and values copied at the click, so they
 * don't depend on the sheet. A changed client pointer rejects the dialog.
 */
#include "devices/ConnectionSetupSheet.hpp"

#include <QDir>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include "devices/DeviceReadouts.hpp"
#include "devices/DevicesViewStyle.hpp"
#include "devices/SheetSupport.hpp"
#include "model/ProductNames.hpp"
#include "store/QuorAppStore.hpp"
#include "store/devices/DevicesStore.hpp"
#include "ui/AccessibleHeading.hpp"
#include "ui/ComposerEffortControl.hpp"
#include "ui/ComposerModelPickerPill.hpp"
#include "ui/CopyableCommandCard.hpp"
#include "ui/ModalActionButton.hpp"
#include "ui/SegmentedSelector.hpp"
#include "ui/Symbols.hpp"

namespace quorlex::devices {

namespace {

// The raw value serves as both the selector's id and its visible label, and connectionGuide()
// turns it back into the enum when a segment is chosen.
QString guideId(DeviceConnectionGuide guide) { return QString::fromUtf8(guideTexts(guide).rawValue); }

// Installs the row on `w`, which then owns it. Callers still have to parent the widgets they add
// to `w` or let the layout do it.
QHBoxLayout* flatRow(QWidget* w, int spacing) {
    auto* l = new QHBoxLayout(w);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(spacing);
    return l;
}

// The label above a field whose placeholder repeats it; every keystroke reaches `changed`.
QWidget* labelledField(const QString& label, const QString& value, QWidget* parent, QLineEdit** field,
                       std::function<void(const QString&)> changed) {
    // The box is also the context of the connection below, so the callback stops with the widget
    // whose label and field it belongs to.
    auto* box = new QWidget(parent);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(3);
    column->addWidget(secondaryLabel(label, captionPixels, box));
    auto* edit = new QLineEdit(value, box);
    edit->setPlaceholderText(label);
    // textEdited fires for typing but not for setText(). That lets refreshGuide() write a name
    // back into both name fields without the write coming round again as another edit.
    QObject::connect(edit, &QLineEdit::textEdited, box, std::move(changed));
    column->addWidget(edit);
    // Fields that nothing else writes to pass null here. The tunnel name and shortcut name are
    // kept, because an edit in one has to show in the other.
    if (field) *field = edit;
    return box;
}

// Skips equal text because setText() moves the cursor to the end. While someone types in the
// middle of the tunnel name, that field already matches and keeps its cursor, and the shortcut
// field takes the new text.
void follow(QLineEdit* field, const QString& value) {
    if (field && field->text() != value) field->setText(value);
}

}  // namespace

// Remembers the client's address at opening for a later identity check; it is held as a plain
// pointer, neither owned nor dereferenced. Both hostnames start as placeholders built from the
// same fallback slug and don't change when the tunnel name is edited.
ConnectionSetupSheet::ConnectionSetupSheet(store::QuorAppStore& store, std::optional<std::string> hostID,
                                           QWidget* parent)
    : QDialog(parent), store_(store), hostID_(std::move(hostID)), openedClient_(store.client().get()),
      quordHostname_(TunnelRecipeBuilder::quordPlaceholderHost(TunnelRecipeBuilder::slugFallback)),
      sshHostname_(TunnelRecipeBuilder::sshPlaceholderHost(TunnelRecipeBuilder::slugFallback)) {
    setWindowTitle(QStringLiteral("Connection setup"));
    setWindowModality(Qt::WindowModal);
    setFixedSize(sheetWidth, sheetHeight);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(16, 14, 16, 14);
    auto* header = new QWidget(this);
    auto* headerRow = flatRow(header, 8);
    headerRow->addWidget(plainLabel(QStringLiteral("Connection setup"), title2Pixels, header, QFont::DemiBold));
    headerRow->addStretch(1);
    auto* done = new ui::ModalActionButton(QStringLiteral("Done"), ui::ModalKey::dismiss, ui::ModalButtonRole::none, header);
    connect(done, &QPushButton::clicked, this, &QDialog::accept);
    headerRow->addWidget(done);
    outer->addWidget(header);
    auto* line = new QFrame(this);
    line->setFrameShape(QFrame::HLine);
    outer->addWidget(line);

    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // A permanent scroll bar keeps the content width the same when the guides unfold, so the
    // wrapped text above them doesn't shift.
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Made without a parent because setWidget() below hands it to the scroll area.
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 4, 8, 4);
    column->setSpacing(10);
    remoteBlock_ = new QWidget(content);
    remote_ = new QVBoxLayout(remoteBlock_);
    remote_->setContentsMargins(0, 0, 0, 0);
    remote_->setSpacing(8);
    column->addWidget(remoteBlock_);
    auto* divider = new QFrame(content);
    divider->setFrameShape(QFrame::HLine);
    column->addWidget(divider);
    auto* disclosure = new QToolButton(content);
    disclosure->setText(QStringLiteral("Tunnel and SSH setup"));
    disclosure->setCheckable(true);
    disclosure->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    disclosure->setArrowType(Qt::RightArrow);
    disclosure->setAutoRaise(true);
    disclosure_ = disclosure;
    column->addWidget(disclosure);
    // The guides have to exist before the toggle handler and `place` are used, since both reach
    // through guides_.
    guides_ = buildGuides();
    column->addWidget(guides_);
    column->addStretch(1);
    scroll->setWidget(content);
    outer->addWidget(scroll, 1);
    connect(disclosure, &QToolButton::toggled, this, [this, disclosure](bool open) {
        disclosure->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
        // With no entry for this computer the guides stay visible whatever the toggle says;
        // `place` applies the same rule when the snapshot changes.
        guides_->setVisible(open || !localDevice());
    });
    // Without this computer's entry only the guides are shown.
    const auto place = [this, divider] {
        const bool local = localDevice() != nullptr;
        remoteBlock_->setVisible(local);
        divider->setVisible(local);
        disclosure_->setVisible(local);
        guides_->setVisible(!local || disclosure_->isChecked());
        rebuildRemoteAccess();
    };
    // Runs once by hand for the first layout, then on snapshot and remote-access changes. It
    // leaves the disclosure's checked state alone, so opened guides stay open across updates.
    place();
    connect(&store_, &store::QuorAppStore::snapshotChanged, this, place);
    connect(&store_.devices(), &store::DevicesStore::remoteAccessChanged, this, place);
    connect(&store_, &store::QuorAppStore::connectionChanged, this, &ConnectionSetupSheet::followConnection);
    // Comes last because it writes to the selector, labels, fields and card that buildGuides()
    // made, and gives the card its first real title and command.
    refreshGuide();
}

// Needs both a matching id and the local flag, so a sheet opened for a remote device, or with no
// id, gets null and shows the guides alone. The result points at an entry of the snapshot, so
// callers look it up afresh instead of keeping it.
const DeviceSummary* ConnectionSetupSheet::localDevice() const {
    if (!hostID_) return nullptr;
    for (const auto& d : store_.snapshot().devices)
        if (d.id == *hostID_ && d.isLocal) return &d;
    return nullptr;
}

void ConnectionSetupSheet::followConnection() {
    // Compares identity, not connection state: a drop and return on the same client object leaves
    // the sheet open, while a replaced client closes it.
    if (store_.client().get() != openedClient_) reject();
}

// The effort is worked out again when the sheet is shown, as the tiers the store can offer may
// differ from those at construction. resetEffort() goes first so that refreshAgentChoices() pushes
// the new value to the control.
void ConnectionSetupSheet::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    resetEffort();
    refreshAgentChoices();
}

void ConnectionSetupSheet::resetEffort() {
    const auto tier = store_.devices().effectiveTier(agentSelection_);
    // A selection that resolves to no tier falls back to max; otherwise the tier's own default
    // applies. This changes the member alone, and refreshAgentChoices() has to follow before the
    // control shows it.
    agentEffort_ = tier ? smartDefault(*tier, std::nullopt) : EffortLevel::max;
}

// Empties the block and lays it out again from the local device and the active tunnel. A device
// without a tunnel URL gets the state "Off", no address or token row, and a start button; one with
// a URL gets the address, the token row if a tunnel is held, and the rotate and stop buttons. In
// the stream-steer scope the action buttons give way to a sentence.
void ConnectionSetupSheet::rebuildRemoteAccess() {
    while (auto* item = remote_->takeAt(0)) {
        // Deleted later rather than at once, since a rebuild can be reached from a signal of a
        // widget inside this block. The layout item was handed over by takeAt() and is deleted
        // straight away.
        if (auto* w = item->widget()) w->deleteLater();
        delete item;
    }
    const DeviceSummary* d = localDevice();
    if (!d) {
        // Leaving the block hides the token again.
        revealLocalToken_ = false;
        return;
    }
    auto& devices = store_.devices();
    const std::string name = displayCloudName(d->name);
    const bool loopback = isLoopbackTunnel(*d);
    // The missing URL is tested first, so a loopback result counts only for a device that has an
    // address. The explanatory sentence further down follows the same order.
    const QString state = !d->tunnelUrl ? QStringLiteral("Off")
                          : loopback    ? QStringLiteral("Local listener")
                                        : QStringLiteral("Tunnel address");
    auto* heading = new QWidget(remoteBlock_);
    auto* headingRow = flatRow(heading, 8);
    headingRow->addWidget(plainLabel(qt("Remote access on " + name), headlinePixels, heading, QFont::DemiBold));
    headingRow->addStretch(1);
    headingRow->addWidget(plainLabel(state, headlinePixels, heading, QFont::DemiBold));
    remote_->addWidget(heading);
    remote_->addWidget(secondaryLabel(
        !d->tunnelUrl ? QStringLiteral("Turn this on to use this computer\u2019s agents from another device. You "
                                       "can work here while it\u2019s off.")
        : loopback ? QStringLiteral("QUOR is listening on this computer. A tunnel or an existing private "
                                    "connection gives another device a way to reach it.")
                   : QStringLiteral("QUOR has a tunnel address. Use it with a pairing token to connect from "
                                    "another device."),
        calloutPixels, remoteBlock_));
    remote_->addWidget(secondaryLabel(qt(accessScopeDescription(*d)), calloutPixels, remoteBlock_));
    if (d->tunnelUrl) {
        auto* address = new QWidget(remoteBlock_);
        auto* row = flatRow(address, 8);
        row->addWidget(plainLabel(QStringLiteral("Reported address"), calloutPixels, address));
        auto* value = plainLabel(qt(*d->tunnelUrl), calloutPixels, address);
        value->setTextInteractionFlags(Qt::TextSelectableByMouse);
        row->addWidget(value, 1);
        remote_->addWidget(address);
    }
    const auto& tunnel = devices.activeLocalTunnel();
    // The address comes from the snapshot and the token from the store's active tunnel, so an
    // address can be shown with no token to reveal. That case is what "Get pairing token" below
    // covers.
    if (d->tunnelUrl && tunnel) {
        if (revealLocalToken_) {
            // Shown only on request; the token is never written anywhere else.
            auto* token = plainLabel(qt(tunnel->token), captionPixels + 1, remoteBlock_);
            QFont mono = token->font();
            mono.setFamily(QStringLiteral("monospace"));
            token->setFont(mono);
            token->setTextInteractionFlags(Qt::TextSelectableByMouse);
            remote_->addWidget(token);
        }
        auto* tokens = new QWidget(remoteBlock_);
        auto* row = flatRow(tokens, 8);
        auto* reveal = new QPushButton(revealLocalToken_ ? QStringLiteral("Hide token") : QStringLiteral("Reveal token"),
                                       tokens);
        connect(reveal, &QPushButton::clicked, this, [this] {
            revealLocalToken_ = !revealLocalToken_;
            // The rebuild replaces the very button that was clicked, so it is queued until the
            // click has been fully handled. With `this` as context, it is dropped if the sheet is
            // destroyed first.
            QMetaObject::invokeMethod(this, [this] { rebuildRemoteAccess(); }, Qt::QueuedConnection);
        });
        auto* copy = new QPushButton(QStringLiteral("Copy token"), tokens);
        connect(copy, &QPushButton::clicked, this, [this] {
            // Looks the tunnel up at the click instead of capturing its token, so a token rotated
            // since this row was built is the one copied. If the tunnel has gone, nothing is
            // copied.
            if (const auto& t = store_.devices().activeLocalTunnel())
                copyWithStatus(store_, qt(t->token), QStringLiteral("Copied scoped token"), true);
        });
        row->addWidget(reveal);
        row->addWidget(copy);
        row->addStretch(1);
        remote_->addWidget(tokens);
    }
    if (devices.isStreamSteerScope()) {
        remote_->addWidget(secondaryLabel(qt("Open QUOR on " + name + " to manage remote access."), calloutPixels,
                                          remoteBlock_));
        return;
    }
    auto* actions = new QWidget(remoteBlock_);
    auto* row = flatRow(actions, 8);
    // Actions capture this guarded pointer instead of the sheet's reference. It turns null if the
    // store is destroyed before a deferred action runs.
    QPointer<store::QuorAppStore> store(&store_);
    // Captures by reference, so it may be used during this call alone; the `action` handed to
    // connect() is copied and lives with the button.
    const auto add = [&](const QString& title, const QString& help, auto action, bool destructive = false) {
        auto* b = new QPushButton(title, actions);
        if (destructive) {
            QPalette palette = b->palette();
            palette.setColor(QPalette::ButtonText, ui::Theme::color(ui::SystemColor::red));
            b->setPalette(palette);
            // Says in words what the red text shows, for people using a screen reader.
            b->setAccessibleDescription(QStringLiteral("Destructive"));
        }
        b->setToolTip(help);
        // Push buttons in a dialog are auto-default unless told otherwise, and pressing Enter in
        // one of the guide fields could then press one of these.
        b->setAutoDefault(false);
        connect(b, &QPushButton::clicked, this, action);
        row->addWidget(b);
    };
    // Returns a click handler with `rotate` fixed inside it. start(false) serves both starting
    // access and getting a pairing token, and start(true) replaces the token.
    const auto start = [store](bool rotate) {
        return [store, rotate] { afterThisEvent(store, [rotate](store::QuorAppStore& s) {
                                     return s.devices().startLocalScopedTunnel(rotate);
                                 }); };
    };
    if (!d->tunnelUrl) {
        add(QStringLiteral("Start remote access"), {}, start(false));
    } else {
        // Access is already on in this scope but no tunnel is held here, so there is no token row
        // above; starting without rotation is the way offered to obtain one.
        if (d->tunnelScope == std::optional<std::string>("stream_steer") && !tunnel)
            add(QStringLiteral("Get pairing token"), {}, start(false));
        add(QStringLiteral("Rotate token"), QStringLiteral("Replace the token used by paired devices."), [this, start] {
            // Hides the token before the new one arrives, so the next rebuild doesn't reveal a
            // fresh token nobody asked to see. Stopping does the same.
            revealLocalToken_ = false;
            start(true)();
        });
        add(QStringLiteral("Stop remote access"),
            QStringLiteral("Disconnect remote clients. Agents continue running on this computer."),
            [this, store] {
                revealLocalToken_ = false;
                afterThisEvent(store, [](store::QuorAppStore& s) { return s.devices().stopLocalScopedTunnel(); });
            },
            true);
    }
    row->addStretch(1);
    remote_->addWidget(actions);
    if (d->tunnelUrl)
        remote_->addWidget(secondaryLabel(QStringLiteral("Rotating the token means pairing again with the new one. "
                                                         "Stopping access disconnects remote devices and keeps the "
                                                         "agents running."),
                                          calloutPixels, remoteBlock_));
}

// Creates the guide widgets with mostly empty text and wires their edits; refreshGuide() and
// refreshAgentChoices() fill them in afterwards. The returned box has no parent until the caller
// adds it to a layout.
QWidget* ConnectionSetupSheet::buildGuides() {
    auto* box = new QWidget;
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    QList<ui::SelectorItem> items;
    for (const auto guide : allConnectionGuides) items.push_back({guideId(guide), guideId(guide), {}, {}});
    selector_ = new ui::SegmentedSelector(QStringLiteral("Connection method"), items, box);
    selector_->setFillsWidth(false);
    selector_->setAccessibilityStyle(ui::SelectorAccessibilityStyle::segmented);
    connect(selector_, &ui::SegmentedSelector::selectionChanged, this, [this](const QString& id) {
        // An id that names no guide is ignored and the current guide stays.
        if (const auto guide = connectionGuide(id)) setGuide(*guide);
    });
    column->addWidget(selector_, 0, Qt::AlignLeft);
    title_ = ui::asHeading(plainLabel({}, headlinePixels, box, QFont::DemiBold));
    detail_ = plainLabel({}, calloutPixels, box);
    column->addWidget(title_);
    column->addWidget(detail_);

    namedInputs_ = new QWidget(box);
    auto* named = flatRow(namedInputs_, 10);
    named->addWidget(labelledField(QStringLiteral("Tunnel name"), tunnelName_, namedInputs_, &tunnelNameField_,
                                   [this](const QString& t) {
                                       tunnelName_ = t;
                                       refreshGuide();
                                   }));
    named->addWidget(labelledField(QStringLiteral("Your QUOR hostname"), quordHostname_, namedInputs_, nullptr,
                                   [this](const QString& t) {
                                       quordHostname_ = t;
                                       refreshGuide();
                                   }));
    sshInputs_ = new QWidget(box);
    auto* ssh = flatRow(sshInputs_, 10);
    // The shortcut name is the tunnel name: the two guides share it.
    ssh->addWidget(labelledField(QStringLiteral("Shortcut name"), tunnelName_, sshInputs_, &aliasField_,
                                 [this](const QString& t) {
                                     tunnelName_ = t;
                                     refreshGuide();
                                 }));
    ssh->addWidget(labelledField(QStringLiteral("SSH hostname"), sshHostname_, sshInputs_, nullptr,
                                 [this](const QString& t) {
                                     sshHostname_ = t;
                                     refreshGuide();
                                 }));
    ssh->addWidget(labelledField(QStringLiteral("Login name"), sshUser_, sshInputs_, nullptr, [this](const QString& t) {
        sshUser_ = t;
        refreshGuide();
    }));
    column->addWidget(namedInputs_);
    column->addWidget(sshInputs_);
    card_ = new ui::CopyableCommandCard(QString(), QString(), box);
    column->addWidget(card_);
    nextStep_ = secondaryLabel({}, calloutPixels, box);
    column->addWidget(nextStep_);
    auto* line = new QFrame(box);
    line->setFrameShape(QFrame::HLine);
    column->addWidget(line);

    auto* agent = new QWidget(box);
    auto* row = flatRow(agent, 8);
    picker_ = new ui::ComposerModelPickerPill(agent);
    picker_->setPreferFrontierAuto(false);
    picker_->setShowsAutomaticRecommendation(true);
    effort_ = new ui::ComposerEffortControl(agent);
    effort_->setCompact(true);
    auto* copyBrief = new QPushButton(QStringLiteral("Copy setup brief"), agent);
    auto* startAgent = new QPushButton(QStringLiteral("Start setup agent"), agent);
    for (auto* b : {copyBrief, startAgent}) b->setAutoDefault(false);
    row->addWidget(picker_);
    row->addWidget(effort_);
    row->addStretch(1);
    row->addWidget(copyBrief);
    row->addWidget(startAgent);
    column->addWidget(agent);
    connect(picker_, &ui::ComposerModelPickerPill::selectionChanged, this,
            [this](const ComposerModelSelection& selection) {
                // Choosing a model keeps the current effort. The effort is reset by the tier
                // signal below, when the choice resolves to another tier.
                agentSelection_ = selection;
                refreshAgentChoices();
            });
    connect(picker_, &ui::ComposerModelPickerPill::resolvedTierChanged, this, [this](ModelTier) {
        resetEffort();
        refreshAgentChoices();
    });
    connect(effort_, &ui::ComposerEffortControl::effortChanged, this, [this](EffortLevel level) { agentEffort_ = level; });
    connect(copyBrief, &QPushButton::clicked, this,
            [this] { copyWithStatus(store_, setupPrompt(), QStringLiteral("Copied setup brief")); });
    connect(startAgent, &QPushButton::clicked, this, [this] {
        // Read when the task runs; the sheet stays open and the task outlives it.
        afterThisEvent(&store_, [prompt = setupPrompt().toStdString(), selection = agentSelection_,
                                 effort = agentEffort_](store::QuorAppStore& s) {
            return s.devices().startTunnelSetupAgentInQUOR(prompt, selection, std::nullopt, effort);
        });
    });
    followCopies(card_);
    return box;
}

void ConnectionSetupSheet::followCopies(ui::CopyableCommandCard* card) {
    // The connection belongs to one card object, so a replacement card needs this call again or
    // its copy button would do nothing.
    connect(card, &ui::CopyableCommandCard::copyRequested, this, [this](const QString& text) {
        // Indexed by the guide's enum value, like `titles` in refreshGuide(). A new or reordered
        // guide needs both arrays changed to match, or the index picks the wrong text or runs past
        // the end.
        static const char* copied[] = {"Copied quick tunnel command", "Copied named tunnel commands",
                                       "Copied SSH configuration"};
        copyWithStatus(store_, text, QString::fromUtf8(copied[static_cast<int>(guide_)]));
    });
}

void ConnectionSetupSheet::setGuide(DeviceConnectionGuide guide) {
    guide_ = guide;
    refreshGuide();
}

// Built anew from the current members at each call, so the card and the setup brief can't disagree
// about the typed values.
QString ConnectionSetupSheet::recipe() const {
    return guideRecipe(guide_, tunnelName_, quordHostname_, sshHostname_, sshUser_, QDir::homePath());
}

// Brings the guide half of the sheet in line with guide_ and the typed names. It is safe to call
// on a keystroke: unchanged fields are left alone, and the card is replaced when its title changes
// but otherwise just given a new command.
void ConnectionSetupSheet::refreshGuide() {
    const auto& texts = guideTexts(guide_);
    selector_->setSelection(guideId(guide_));
    title_->setText(QString::fromUtf8(texts.title));
    detail_->setText(QString::fromUtf8(texts.detail));
    nextStep_->setText(QString::fromUtf8(texts.nextStep));
    namedInputs_->setVisible(guide_ == DeviceConnectionGuide::named);
    sshInputs_->setVisible(guide_ == DeviceConnectionGuide::ssh);
    follow(tunnelNameField_, tunnelName_);
    follow(aliasField_, tunnelName_);
    static const char* titles[] = {"On the computer running the agents", "Named tunnel setup", "~/.ssh/config"};
    const QString title = QString::fromUtf8(titles[static_cast<int>(guide_)]);
    if (card_->title() != title) {
        // A card's title is fixed when it is made.
        auto* replacement = new ui::CopyableCommandCard(title, recipe(), card_->parentWidget());
        followCopies(replacement);
        // replaceWidget() takes the old card out of the layout and returns its layout item, which
        // the caller must delete. The card itself is a separate object and goes with
        // deleteLater(). A pointer taken from recipeCard() before a guide change is therefore
        // stale afterwards.
        delete card_->parentWidget()->layout()->replaceWidget(card_, replacement);
        card_->deleteLater();
        card_ = replacement;
    } else {
        card_->setCommand(recipe());
    }
}

void ConnectionSetupSheet::refreshAgentChoices() {
    // Sonnet and opus stand in when the store reports no available tier of that kind, so the
    // picker has a tier to name in both places.
    picker_->setAutomaticTiers(store_.devices().bestAvailableStandardTier().value_or(ModelTier::sonnet),
                               store_.devices().bestAvailableFrontierTier().value_or(ModelTier::opus));
    picker_->setSelection(agentSelection_);
    // The tier and the max-only policy go in before the effort, so the level is set on a control
    // that already knows which choices apply.
    effort_->setActiveTier(store_.devices().effectiveTier(agentSelection_));
    effort_->setMaxOnly(store_.snapshot().policy.maxEffortOnly.value_or(false));
    effort_->setEffort(agentEffort_);
}

QString ConnectionSetupSheet::setupPrompt() const {
    // The role and platform here are used when the snapshot has no local device. With the
    // untouched defaults the first line then ends " for home-server (server, macos)."
    std::string name, role = "server", platform = "macos";
    const DeviceSummary* local = nullptr;
    // Takes the first local device whatever hostID_ holds, so the brief names this computer even
    // when the sheet was opened without its id.
    for (const auto& d : store_.snapshot().devices)
        if (d.isLocal) {
            local = &d;
            break;
        }
    if (local) {
        name = displayCloudName(local->name);
        role = local->role;
        platform = local->platform;
    } else {
        name = tunnelName_.toStdString();
    }
    const auto& texts = guideTexts(guide_);
    return QStringLiteral("Help me with ") + QString::fromUtf8(texts.rawValue) + QStringLiteral(" for ") + qt(name) +
           QStringLiteral(" (") + qt(role) + QStringLiteral(", ") + qt(platform) + QStringLiteral(").\n") +
           QString::fromUtf8(texts.title) + QStringLiteral(".\n") + QString::fromUtf8(texts.detail) +
           QStringLiteral("\n\nInspect the existing connection first. Confirm the intended host and replace example "
                          "values before setup.\n") +
           recipe() + QStringLiteral("\n\n") + QString::fromUtf8(texts.nextStep) +
           QStringLiteral("\nReport the connection test result. Keep pairing tokens out of messages and Board posts.");
}

QPushButton* ConnectionSetupSheet::button(const QString& title) const {
    // Compares the visible title exactly, so "Reveal token" stops matching once the button reads
    // "Hide token". isHidden() tests the button's own flag, not whether it can be seen on screen.
    for (auto* b : findChildren<QPushButton*>())
        if (b->text() == title && !b->isHidden()) return b;
    return nullptr;
}

}  // namespace quorlex::devices
