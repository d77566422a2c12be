/*
 * Builds the row of buttons and the details popup for one device, local or paired, and keeps them
 * in step with new readings. A reading enters through update, which condenses it with live store
 * state into a Shown value and rebuilds the row, the facts and the short-name editor when that
 * value differs from the last one. The row then picks a horizontal or stacked layout from its size
 * hints. User actions run the other way: they check that the client is the one the controls were
 * built for, look the session or device up in the current snapshot where one is involved, and then
 * call the store. Slow changes run as coroutines that carry weak or guarded handles, because the
 * widget can be gone when they finish.
 */
#include "devices/DeviceControls.hpp"

#include <algorithm>
#include <functional>
#include <initializer_list>
#include <utility>

#include <QCheckBox>
#include <QFormLayout>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QResizeEvent>
#include <QVBoxLayout>

#include "devices/ConnectionSetupSheet.hpp"
#include "devices/DeviceSessionAccounts.hpp"
#include "devices/DevicesViewStyle.hpp"
#include "devices/PopupToggle.hpp"
#include "devices/SheetSupport.hpp"
#include "model/ProductNames.hpp"
#include "store/StoreContinuations.hpp"
#include "store/BrowserSessionIdentity.hpp"
#include "store/QuorAppStore.hpp"
#include "store/StoreFleet.hpp"
#include "store/devices/DevicesStore.hpp"
#include "ui/AccessibleHeading.hpp"
#include "ui/DeviceShortNameEditor.hpp"
#include "ui/FontSizes.hpp"
#include "ui/Symbols.hpp"

namespace quorlex::devices {

namespace {

using S = PairedAgentAccessStatus;

// Compares ownership, not addresses: neither side orders before the other exactly when both share
// a control block. This still works after the seen client has expired, and a new client allocated
// at the old address does not pass for it. Two empty pointers count as the same.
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

// Empties the layout but spares the widgets in keep, which stay children of their parent and can
// be added again. Deleting an item does not delete its widget, so the others are released
// separately. They go through deleteLater because a rebuild can start inside the click of a button
// that is being removed, as with "Resume session stream". A null entry in keep matches nothing.
void clear(QLayout* layout, std::initializer_list<const QWidget*> keep) {
    while (auto* item = layout->takeAt(0)) {
        if (auto* w = item->widget(); w && std::find(keep.begin(), keep.end(), w) == keep.end()) w->deleteLater();
        delete item;
    }
}

// Takes its arguments by value so that they live in the coroutine frame after the caller has
// returned. The paired directory is refreshed after the toggle only while the app store still
// exists, the client is unchanged and the fleet is connected.
QCoro::Task<void> streamChange(store::DevicesStore* store, std::string id, bool wanted,
                               std::weak_ptr<client::QuorRadozuClient> seen, std::shared_ptr<bool> changing,
                               std::function<void()> finished) {
    auto& app = store->app();
    QPointer<store::QuorAppStore> alive(&app);
    co_await app.devices().toggleDeviceStream(std::move(id), wanted);
    if (alive && sameClient(seen, app.client()) && app.fleet().connectedClient()) co_await app.fleet().nativeFleet().refreshDirectory();
    *changing = false;
    // The flag is cleared before this call because the callback rebuilds the controls from it; the
    // other way round they would be drawn as still changing.
    finished();
}

// Yields the message to show on failure and nullopt on success. Exceptions from the store become
// text here, so the editor gets a failure as a value. The owner and the client are checked before
// anything is sent.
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

// The number of sessions matters only when access is available, and then it is grouped for the
// user's locale: 1234 reads "1,234" in US English. Another status gives its title, or empty text
// when it has none.
std::string pairedAccessText(S status, std::size_t sessions) {
    if (status == S::available) return QLocale().toString(static_cast<qulonglong>(sessions)).toStdString();
    return pairedAgentAccessTitle(status).value_or("");
}

QLabel* monospaced(const QString& text, int pixels, QWidget* parent) {
    auto* label = plainLabel(text, pixels, parent);
    QFont mono = label->font();
    mono.setFamily(QStringLiteral("monospace"));
    label->setFont(mono);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

// The controls of the row take the small size: a smaller font and icons.
template <class Button>
Button* small(Button* button) {
    button->setFont(ui::smallControlFont(button->font()));
    button->setIconSize(ui::smallControlIconSize);
    return button;
}

// The full address, selectable and copied whole, shown cut in the middle while it does not fit
// and the field is not being read.
class AddressField : public QLineEdit {
  public:
    AddressField(const QString& address, QWidget* parent) : QLineEdit(address, parent) {
        setReadOnly(true);
        setFrame(false);
        setFont(sized(font(), calloutPixels));
        setToolTip(address);
        // Puts the view at the start of the address, so a long one does not open scrolled to its
        // end.
        setCursorPosition(0);
        setMinimumWidth(60);
        QPalette p = palette();
        p.setColor(QPalette::Base, Qt::transparent);
        setPalette(p);
    }
    // The full text is returned while the field has focus, so what is reported matches what
    // paintEvent draws in both states.
    QString shownText() const {
        return hasFocus() ? text() : fontMetrics().elidedText(text(), Qt::ElideMiddle, textArea().width());
    }

  protected:
    // With focus the normal line edit paints itself, including cursor and selection. Without it
    // the shortened text is drawn by hand and the base class is skipped, since that would paint
    // the uncut text as well. The stored text is never shortened, so copying yields the whole
    // address.
    void paintEvent(QPaintEvent* event) override {
        if (hasFocus()) return QLineEdit::paintEvent(event);
        QPainter painter(this);
        painter.setPen(palette().color(QPalette::Text));
        painter.drawText(textArea(), Qt::AlignLeft | Qt::AlignVCenter, shownText());
    }

  private:
    // Used both to measure and to draw, so text cut to this width also fits where it is painted.
    QRect textArea() const { return contentsRect().adjusted(2, 0, -2, 0); }
};

}  // namespace

// The way to read the visible text from outside, as the field's class is local to this file. A
// null pointer or another kind of widget gives an empty string. The class has no Q_OBJECT of its
// own, hence dynamic_cast and not qobject_cast.
QString addressShownText(const QWidget* field) {
    const auto* address = dynamic_cast<const AddressField*>(field);
    return address ? address->shownText() : QString();
}

// What the controls show of a reading; an equal one changes nothing on screen.
struct DeviceControls::Shown {
    // The enabled flag is stored beside the title because a session can close or leave the list
    // while its name stays the same, and the menu entry must then be redrawn.
    struct Session {
        store::BrowserSessionIdentity identity;
        std::string title;
        bool enabled = false;
        bool operator==(const Session&) const = default;
    };
    DeviceSummary device;
    FleetDeviceStatus status = FleetDeviceStatus::unreachable;
    std::vector<Session> sessions;
    std::optional<PairedAgentAccessStatus> pairedAccess;
    // Only target and title are kept, so a change in another part of a paired session does not
    // cause a rebuild.
    std::vector<std::pair<NativeFleetTarget, std::string>> pairedSessions;
    bool links = false;
    bool admin = false;
    // Copied from the shared flag, so both the start and the end of a stream change make this
    // value differ and redraw the controls that depend on it.
    bool changing = false;
    std::optional<std::string> label;
    std::string scope;
    bool operator==(const Shown&) const = default;
};

// Returns null when there is nothing to open, so callers must test the result. The form is settled
// here: one session gives a plain button, two or more give a button with a menu.
QWidget* pairedAgentLinks(store::DevicesStore& store, const std::string& name,
                          const std::vector<NativeFleetSession>& sessions,
                          const fleet::NativeFleetSource& source, QWidget* parent) {
    if (sessions.empty()) return nullptr;
    auto* button = small(new QPushButton(ui::symbolIcon(QStringLiteral("rectangle.on.rectangle")), QString(), parent));
    // The menu has to exist before the update below, which reads the button's form from its
    // presence and would refuse several sessions on a plain button.
    if (sessions.size() > 1) button->setMenu(new QMenu(button));
    updatePairedAgentLinks(button, store, name, sessions, source);
    return button;
}

// Returns false when the button cannot be reused: it is not a push button, no sessions are left,
// or the count crossed between one and several. Going from 2 sessions to 5 keeps the menu and adds
// three items; going from 1 to 2 returns false, and the caller must build a new button.
bool updatePairedAgentLinks(QWidget* links, store::DevicesStore& store, const std::string& name,
                            const std::vector<NativeFleetSession>& sessions,
                            const fleet::NativeFleetSource& source) {
    auto* button = qobject_cast<QPushButton*>(links);
    if (!button || sessions.empty() || (sessions.size() > 1) != (button->menu() != nullptr)) return false;
    // The handler holds its own copies of target and source, so it stays valid after the session
    // list is replaced. The store is held by reference and must outlive the button.
    auto open = [&store, source](const NativeFleetTarget& target) {
        return [&store, source, target] { store.openFleetSession(target, source); };
    };
    QMenu* menu = button->menu();
    if (!menu) {
        button->setText(QStringLiteral("View agent"));
        button->setToolTip(qt(sessions[0].title));
        button->setAccessibleName(qt("View " + sessions[0].title + " on " + name));
        // Earlier handlers are dropped first; otherwise a reused button would open its previous
        // sessions along with the new one.
        QObject::disconnect(button, &QPushButton::clicked, nullptr, nullptr);
        QObject::connect(button, &QPushButton::clicked, button, open(sessions[0].target));
        return true;
    }
    button->setText(QStringLiteral("View agents (%1)").arg(sessions.size()));
    button->setToolTip(qt("Open an agent on " + name));
    // The items are retitled and repointed where they stand; only a new count adds or takes.
    QList<QAction*> items = menu->actions();
    // Surplus items are taken from the end. After this loop and the next one there is exactly one
    // item per session, which the indexing below relies on.
    while (items.size() > static_cast<qsizetype>(sessions.size())) {
        menu->removeAction(items.back());
        items.back()->deleteLater();
        items.pop_back();
    }
    while (items.size() < static_cast<qsizetype>(sessions.size())) items.push_back(menu->addAction(QString()));
    for (std::size_t i = 0; i < sessions.size(); ++i) {
        QAction* item = items[static_cast<qsizetype>(i)];
        item->setText(qt(sessions[i].title));
        QObject::disconnect(item, &QAction::triggered, nullptr, nullptr);
        QObject::connect(item, &QAction::triggered, menu, open(sessions[i].target));
    }
    return true;
}

// The ID button and its popup are made only when an installation ID is given, while "Connection
// setup" is present in both cases. The store is captured by reference in the click handlers and
// must outlive this widget.
LocalConnectionTools::LocalConnectionTools(store::DevicesStore& store, std::optional<std::string> hostID,
                                           std::optional<std::string> installationID, QWidget* parent)
    : QWidget(parent) {
    auto* l = flatRow(this, 8);
    layout_ = l;
    if (installationID) {
        identity_ = small(new QPushButton(ui::symbolIcon(QStringLiteral("number")), QStringLiteral("Installation ID"), this));
        popup_ = makePopup(this);
        auto* column = new QVBoxLayout(popup_);
        column->addWidget(plainLabel(QStringLiteral("This computer\u2019s installation ID"), headlinePixels, popup_,
                                     QFont::DemiBold));
        column->addWidget(monospaced(qt(*installationID), calloutPixels, popup_));
        auto* copy = new QPushButton(ui::symbolIcon(QStringLiteral("doc.on.doc")), QStringLiteral("Copy installation ID"),
                                     popup_);
        const QString text = qt(*installationID);
        connect(copy, &QPushButton::clicked, popup_,
                [&store, text] { copyWithStatus(store.app(), text, QStringLiteral("Installation ID copied")); });
        column->addWidget(copy, 0, Qt::AlignLeft);
        attachPopup(identity_, popup_);
        l->addWidget(identity_);
    }
    setup_ = small(new QPushButton(ui::symbolIcon(QStringLiteral("network")), QStringLiteral("Connection setup"), this));
    // A new sheet is made for each click and deletes itself on closing, so no input carries over
    // from an earlier one. The window is looked up at click time, since the widget may have been
    // placed in another window after construction.
    connect(setup_, &QPushButton::clicked, this, [this, &store, hostID] {
        auto* sheet = new ConnectionSetupSheet(store.app(), hostID, window());
        sheet->setAttribute(Qt::WA_DeleteOnClose);
        sheet->open();
    });
    l->addWidget(setup_);
}

// Lists the ID button before the setup button, leaving out one that is missing or hidden.
// DeviceControls::fitRow adds up these widths, so both must agree on which buttons count.
std::vector<QWidget*> LocalConnectionTools::buttons() const {
    std::vector<QWidget*> out;
    for (QWidget* b : {static_cast<QWidget*>(identity_), static_cast<QWidget*>(setup_)})
        if (b && !b->isHidden()) out.push_back(b);
    return out;
}

// Called by fitRow so these buttons fold together with the outer row. Alignment is set again per
// button because left alignment keeps a stacked button at its natural width, where it would
// otherwise stretch across the column.
void LocalConnectionTools::follow(QBoxLayout::Direction direction, int spacing, Qt::Alignment place) {
    layout_->setDirection(direction);
    layout_->setSpacing(spacing);
    for (QWidget* b : buttons()) layout_->setAlignment(b, place);
}

// The client is remembered once, here, and later actions are refused if the app has moved to
// another. The local tools are also decided here from the first reading, so an update does not add
// them.
DeviceControls::DeviceControls(store::DevicesStore& store, DeviceCardReadout readout,
                               std::optional<std::string> installationID,
                               std::optional<PairedAgentAccessStatus> pairedAccess,
                               std::vector<NativeFleetSession> pairedSessions, QWidget* parent)
    : QWidget(parent), store_(store), readout_(std::move(readout)), installationID_(std::move(installationID)),
      pairedAccess_(pairedAccess), pairedSessions_(std::move(pairedSessions)), client_(store.app().client()) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    row_ = new QWidget(this);
    rowLayout_ = flatRow(row_, 12);
    column->addWidget(row_);
    details_ = small(new QPushButton(ui::symbolIcon(QStringLiteral("info.circle")), QStringLiteral("Device details"), row_));
    popup_ = makePopup(this);
    popup_->setFixedWidth(300);
    popupColumn_ = new QVBoxLayout(popup_);
    popupColumn_->setContentsMargins(16, 16, 16, 16);
    popupColumn_->setSpacing(12);
    heading_ = ui::asHeading(plainLabel({}, headlinePixels, popup_, QFont::DemiBold));
    popupColumn_->addWidget(heading_);
    nameRow_ = new QWidget(popup_);
    auto* nameForm = new QFormLayout(nameRow_);
    nameForm->setContentsMargins(0, 0, 0, 0);
    nameForm->setVerticalSpacing(12);
    popupColumn_->addWidget(nameRow_);
    facts_ = new QWidget(popup_);
    popupColumn_->addWidget(facts_);
    attachPopup(details_, popup_);
    if (readout_.device.isLocal)
        tools_ = new LocalConnectionTools(store_, readout_.device.id, installationID_, row_);
    // Comes last because the first update fills the row, popup, heading, name row and facts made
    // above. The members passed in are copied into value parameters first, so update can safely
    // move them back into the same members.
    update(readout_, pairedAccess_, pairedSessions_);
}

// Defined where Shown is a complete type, which deleting the last shown value requires.
DeviceControls::~DeviceControls() = default;

QWidget* DeviceControls::detailsPopup() const { return popup_; }

std::string DeviceControls::displayName() const { return displayCloudName(readout_.device.name); }

// The order of the tests matters: a stream-steer scope or a missing source means the name is
// local, whatever the other fields say. An "automatic" source counts as local only when an
// override is saved here. The text also serves as a key, since followShortName compares it to
// decide whether the editor still fits.
std::string DeviceControls::shortNameScope() const {
    const DeviceSummary& d = readout_.device;
    const auto& devices = store_.app().devices();
    if (devices.isStreamSteerScope() || !d.shortNameSource) return "Saved on this computer for this workspace";
    if (d.shortNameSource == std::optional<std::string>("automatic") && devices.deviceLabelPreferences().overrideFor(d))
        return "Saved on this computer. Save to share it on this workspace\u2019s router.";
    if (d.isLocal) return "Shared by this router with its clients and paired workstations";
    return "Saved on this workspace\u2019s router for this pairing";
}

// Gives the ID to select for a session, or nullopt when it cannot be opened. The ID is that of the
// session the continuation chain is shown under, but both the session itself and the newest
// continuation must be listed. If the shown ID has no session of its own, the chain is followed
// from the session that was found.
std::optional<std::string> DeviceControls::openTarget(const SessionSnapshot& session) const {
    const auto& app = store_.app();
    const SessionSnapshot* found = app.session(session.id);
    if (!found) return std::nullopt;
    const std::string shownId = app.continuations().selectionID(found->id);
    const SessionSnapshot* origin = app.session(shownId);
    const SessionSnapshot& newest = app.continuations().continuingSession(origin ? *origin : *found);
    if (!app.isSessionListed(*found) || !app.isSessionListed(newest)) return std::nullopt;
    return shownId;
}

// Reads live store state as well as the stored reading, so calling update with an unchanged
// reading can still redraw, for example after admin scope or the stream flag changes.
DeviceControls::Shown DeviceControls::shown() const {
    auto& app = store_.app();
    Shown s;
    s.device = readout_.device;
    s.status = readout_.status;
    const auto& layout = app.sidebarPreferences().layout();
    // Keeps the order of the reading's sessions; rebuildRow pairs the two lists by index.
    for (const auto& session : readout_.sessions)
        s.sessions.push_back({store::BrowserSessionIdentity::of(session), layout.displayName(session),
                              openTarget(session) && isSessionStillOpen(session, app.snapshot().sessions)});
    s.pairedAccess = pairedAccess_;
    for (const auto& p : pairedSessions_) s.pairedSessions.emplace_back(p.target, p.title);
    s.links = app.fleet().connectedClient().has_value();
    s.admin = app.devices().hasAdminScope();
    s.changing = *changingStream_;
    s.label = app.devices().deviceLabels().label(readout_.device.id);
    s.scope = shortNameScope();
    return s;
}

// The reading is stored even when nothing visible changed, so later actions work from the newest
// one. The new Shown value must be in place before the rebuilds, because they read titles, scope
// and flags from it.
void DeviceControls::update(DeviceCardReadout readout, std::optional<PairedAgentAccessStatus> pairedAccess,
                            std::vector<NativeFleetSession> pairedSessions) {
    readout_ = std::move(readout);
    pairedAccess_ = pairedAccess;
    pairedSessions_ = std::move(pairedSessions);
    auto now = std::make_unique<Shown>(shown());
    if (last_ && *last_ == *now) return;
    last_ = std::move(now);
    rebuildRow();
    rebuildFacts();
    followShortName();
    if (popup_->isVisible()) popup_->adjustSize();
}

// The menu may have been built from an older snapshot, so client, open state and target are
// checked again at the click. If one no longer holds, nothing happens.
void DeviceControls::openLocalSession(const SessionSnapshot& session) {
    auto& app = store_.app();
    if (!sameClient(client_, app.client())) return;
    if (!isSessionStillOpen(session, app.snapshot().sessions)) return;
    const auto target = openTarget(session);
    if (!target) return;
    app.selectWorkspace(AppSection::agents);
    app.setSelectedSessionId(*target);
}

void DeviceControls::rebuildRow() {
    // The paired links outlive the row, so their menu stays open while only titles change.
    clear(rowLayout_, {details_, links_, tools_});
    // The old links button is set aside until it is clear whether it can be updated in place. If
    // it is taken over, this pointer becomes null; otherwise the button is released further down,
    // as when the client has disconnected.
    QWidget* oldLinks = std::exchange(links_, nullptr);
    // The button this pointed to was scheduled for deletion by the clearing above, so the pointer
    // must not outlive it.
    openSession_ = nullptr;
    resume_ = nullptr;
    const DeviceSummary& d = readout_.device;
    auto& app = store_.app();
    if (d.isLocal && !readout_.sessions.empty()) {
        openSession_ = small(new QPushButton(ui::symbolIcon(QStringLiteral("rectangle.on.rectangle")),
                                             QStringLiteral("Open session"), row_));
        openSession_->setToolTip(qt("Open a session on " + displayName()));
        auto* menu = new QMenu(openSession_);
        for (std::size_t i = 0; i < readout_.sessions.size(); ++i) {
            // Valid because the last shown value was made from this same reading, with one entry
            // per session in the same order.
            const auto& item = last_->sessions[i];
            auto* action = menu->addAction(qt(item.title));
            action->setEnabled(item.enabled);
            connect(action, &QAction::triggered, this,
                    [this, session = readout_.sessions[i]] { openLocalSession(session); });
        }
        openSession_->setMenu(menu);
        rowLayout_->addWidget(openSession_);
    } else if (!d.isLocal) {
        if (const auto source = app.fleet().connectedClient()) {
            if (oldLinks && updatePairedAgentLinks(oldLinks, store_, displayName(), pairedSessions_, *source))
                links_ = std::exchange(oldLinks, nullptr);
            else
                links_ = pairedAgentLinks(store_, displayName(), pairedSessions_, *source, row_);
            if (links_) rowLayout_->addWidget(links_);
        }
    }
    if (oldLinks) oldLinks->deleteLater();
    if (!d.isLocal && !d.streamEnabled) {
        resume_ = small(new QPushButton(ui::symbolIcon(QStringLiteral("play")), QStringLiteral("Resume session stream"), row_));
        resume_->setEnabled(last_->admin && !last_->changing);
        connect(resume_, &QPushButton::clicked, this, [this] { changeStream(true); });
        rowLayout_->addWidget(resume_);
    }
    details_->setToolTip(qt("View details and settings for " + displayName()));
    rowLayout_->addWidget(details_);
    if (tools_) rowLayout_->addWidget(tools_);
    // Takes up the spare room so the controls stay together at the start of the row or column.
    rowLayout_->addStretch(1);
    fitRow();
}

bool DeviceControls::controlsInColumn() const { return rowLayout_->direction() == QBoxLayout::TopToBottom; }

// The choice between row and column depends on the width, so it is made again at each resize.
void DeviceControls::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    fitRow();
}

// Adds up the size hints as if everything stood side by side, so the result does not depend on the
// current direction and the layout cannot flip back and forth. For example, a details button of
// 120 with tools of 130 and 150 needs 120 + 280 + 8 + 12 = 420: at a width of 419 it stacks, at
// 420 it stays a row.
void DeviceControls::fitRow() {
    // The row's own width, whatever the present direction, against the width there is.
    constexpr int rowSpacing = 12, columnSpacing = 8, toolsSpacing = 8;
    int needed = 0, controls = 0;
    for (int i = 0; i < rowLayout_->count(); ++i) {
        QWidget* w = rowLayout_->itemAt(i)->widget();
        // A button the row has just made shows with the next turn of the event loop: it counts.
        if (!w || (w->isHidden() && w->testAttribute(Qt::WA_WState_ExplicitShowHide))) continue;
        if (w == tools_) {
            // The local tools' buttons fold one by one with the rest.
            const auto buttons = tools_->buttons();
            for (QWidget* b : buttons) needed += b->sizeHint().width();
            // The limit at zero matters when no tool button is visible, as the gap count would
            // otherwise be -1 and reduce the sum.
            needed += toolsSpacing * std::max<int>(0, static_cast<int>(buttons.size()) - 1);
            if (!buttons.empty()) needed += rowSpacing * (controls > 0 ? 1 : 0);
            controls += static_cast<int>(buttons.size());
            continue;
        }
        needed += w->sizeHint().width() + (controls > 0 ? rowSpacing : 0);
        ++controls;
    }
    // A single control stays in the row however narrow it gets, since stacking would gain nothing.
    const bool column = controls > 1 && needed > width();
    const auto direction = column ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight;
    rowLayout_->setDirection(direction);
    rowLayout_->setSpacing(column ? columnSpacing : rowSpacing);
    const Qt::Alignment place = column ? Qt::AlignLeft : Qt::AlignVCenter;
    if (tools_) tools_->follow(direction, column ? columnSpacing : toolsSpacing, place);
    for (int i = 0; i < rowLayout_->count(); ++i)
        if (QWidget* w = rowLayout_->itemAt(i)->widget()) rowLayout_->setAlignment(w, place);
}

// A device without a label hides the name row and leaves an existing editor as it is. Otherwise
// the editor is kept and renamed when its scope text still matches or the user is editing or
// saving, so a background reading does not discard typed text.
void DeviceControls::followShortName() {
    heading_->setText(qt(displayName()));
    const auto& label = last_->label;
    nameRow_->setVisible(label.has_value());
    if (!label) return;
    const QString scope = qt(last_->scope);
    // The editor keeps its draft while the name under it refreshes; only a new save scope
    // outside an edit makes a new one.
    if (editor_ && (editor_->captionText() == scope || editor_->isEditing() || editor_->isSaving())) {
        editor_->setName(qt(*label));
        return;
    }
    auto* form = static_cast<QFormLayout*>(nameRow_->layout());
    while (form->rowCount() > 0) form->removeRow(0);
    // The save callback can run after these controls are gone, so it carries a guarded pointer
    // along with copies of the device and client, which saveShortName checks before it saves.
    QPointer<QWidget> owner(this);
    editor_ = new ui::DeviceShortNameEditor(
        qt(*label), qt(displayName()), scope,
        [owner, store = &store_, device = readout_.device, seen = client_](QString name) {
            return saveShortName(owner, store, name, device, seen);
        },
        nameRow_);
    form->addRow(plainLabel(QStringLiteral("Short name"), calloutPixels, nameRow_), editor_);
}

void DeviceControls::rebuildFacts() {
    // A widget cannot take a second layout while it has one, so the old one is deleted at once.
    // That leaves its widgets behind as children; they are hidden now so they do not show under
    // the new rows, and deleted later because a click on the stream checkbox may still be running.
    delete facts_->layout();
    for (auto* child : facts_->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        child->hide();
        child->deleteLater();
    }
    auto* form = new QFormLayout(facts_);
    form->setContentsMargins(0, 0, 0, 0);
    form->setVerticalSpacing(12);
    const DeviceSummary& d = readout_.device;
    const auto row = [&](const QString& title, QWidget* value) {
        form->addRow(plainLabel(title, calloutPixels, facts_), value);
    };
    auto text = [&](const QString& title, const std::string& value) {
        auto* v = plainLabel(qt(value), calloutPixels, facts_);
        v->setTextInteractionFlags(Qt::TextSelectableByMouse);
        row(title, v);
    };
    if (d.isLocal && !d.role.empty()) text(QStringLiteral("Role"), deviceRoleDescription(d.role).first);
    if (!d.version.empty()) text(QStringLiteral("Radozu version"), d.version);
    if (d.maxSessions >= 1) text(QStringLiteral("Session limit"), std::to_string(d.maxSessions));
    // The separator goes in front of every entry but the first, so "a" and "b" become "a, b".
    // Without capabilities the row is left out.
    if (const auto caps = deviceCapabilityLabels(d); !caps.empty()) {
        std::string joined;
        for (const auto& c : caps) joined += (joined.empty() ? "" : ", ") + c;
        text(QStringLiteral("Capabilities"), joined);
    }
    text(QStringLiteral("Access"), deviceAccessText(d));
    if (const auto address = deviceTunnelAddress(d)) row(QStringLiteral("Address"), new AddressField(qt(*address), facts_));
    if (d.isLocal) form->addRow(new DeviceSessionAccountsRow(store_.app(), readout_, facts_));
    // A paired device shows either its session count or its paired-agent status, depending on
    // whether an access status is known.
    if (!d.isLocal && !pairedAccess_) text(QStringLiteral("Sessions"), readout_.sessionCountText());
    if (!d.isLocal && pairedAccess_)
        text(QStringLiteral("Paired agents"), pairedAccessText(*pairedAccess_, pairedSessions_.size()));
    if (!d.isLocal) {
        auto* stream = new QCheckBox(facts_);
        stream->setChecked(d.streamEnabled);
        stream->setEnabled(last_->admin && !last_->changing);
        stream->setToolTip(QStringLiteral("Show this device\u2019s sessions in Agents. Pausing the stream keeps its "
                                          "agents running."));
        // Listens to clicked because it fires for user actions but not for setChecked, so
        // resetting the box inside the handler does not trigger it again.
        connect(stream, &QCheckBox::clicked, this, [this, stream](bool on) {
            stream->setChecked(!on);  // follows the next snapshot
            changeStream(on);
        });
        row(QStringLiteral("Stream sessions"), stream);
    }
}

// Starts a change only if none is running, admin scope is held and the client is the same. The
// device is then found by ID in the current snapshot, and the request is dropped if its tunnel or
// registration changed, it is local, or it already has the wanted state. With no match nothing
// happens.
void DeviceControls::changeStream(bool wanted) {
    auto& app = store_.app();
    if (*changingStream_ || !app.devices().hasAdminScope() || !sameClient(client_, app.client())) return;
    const DeviceSummary& d = readout_.device;
    for (const auto& now : app.snapshot().devices) {
        if (now.id != d.id) continue;
        if (now.tunnelUrl != d.tunnelUrl || now.registeredDeviceID != d.registeredDeviceID || now.isLocal ||
            now.streamEnabled == wanted)
            return;
        *changingStream_ = true;
        // Runs once now and once when the change ends, and does nothing if the controls are gone
        // by then. It passes the stored reading again; the redraw comes from the changed flag.
        const auto refresh = [owner = QPointer<DeviceControls>(this)] {
            if (owner) owner->update(owner->readout_, owner->pairedAccess_, owner->pairedSessions_);
        };
        // Disables the stream controls right away, before the request is sent. The flag is shared
        // with the coroutine, so it can still be cleared after this widget is destroyed.
        refresh();
        streamChange(&store_, now.id, wanted, client_, changingStream_, refresh);
        return;
    }
}

}  // namespace quorlex::devices
