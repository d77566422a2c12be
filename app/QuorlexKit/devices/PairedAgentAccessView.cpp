/*
 * Builds the permission panel for one route and turns its clicks into calls on the store. A
 * reading enters through update(), which compares it with the one last shown and, when they
 * differ, has rebuild() throw away the content widget and make a new one from route_. A click
 * changes none of the panel's own data: it goes to store_.setGrant, and its outcome is drawn from
 * the store's pending and failed permissions at a later update(). The ID popups outlast a rebuild,
 * because they are children of the panel and are kept in popups_.
 */
#include "devices/PairedAgentAccessView.hpp"

#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "devices/DevicesViewStyle.hpp"
#include "devices/PopupToggle.hpp"
#include "model/FleetReadouts.hpp"
#include "store/devices/DevicesStore.hpp"
#include "ui/Symbols.hpp"

namespace quorlex::devices {

namespace {

using PermissionTarget = fleet::NativeFleetStore::PermissionTarget;
using S = PairedAgentAccessStatus;

constexpr const char* failedSentence = "Couldn\u2019t confirm this change. Check the connection and try again.";

// The text is decoded as UTF-8 because failedSentence holds a typographic apostrophe.
QLabel* orangeLine(const char* text, QWidget* parent) {
    auto* label = plainLabel(QString::fromUtf8(text), calloutPixels, parent);
    tint(label, ui::SystemColor::orange);
    return label;
}

// Margins are zero so that a row lines up with the labels above and below it. Callers append their
// own stretch after the last widget, which keeps the contents at the left.
QWidget* row(QWidget* parent, int spacing) {
    auto* w = new QWidget(parent);
    auto* l = new QHBoxLayout(w);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(spacing);
    return w;
}

// Two titles give "A and B", three give "A, B, and C": the last separator gains its comma only
// when there are more than two. An empty list gives an empty string, though accessInstruction
// returns before calling with one.
std::string joinAnd(const std::vector<std::string>& titles) {
    if (titles.size() == 1) return titles[0];
    std::string out;
    for (std::size_t i = 0; i < titles.size(); ++i) {
        if (i > 0) out += i + 1 == titles.size() ? (titles.size() > 2 ? ", and " : " and ") : ", ";
        out += titles[i];
    }
    return out;
}

}  // namespace

// One block of checkboxes, filled by addAccessTo or addAccessFrom and drawn by permissionSection,
// which handles both directions with the same code.
struct PairedAgentAccessView::Section {
    std::string title;
    std::string headerID;
    // Key of this decision in the store's pending and failed permissions. An outgoing target
    // includes the installation ID, so two installations behind one peerID have separate states.
    PermissionTarget target;
    // Passed to setGrant as the grant held before the change. For outgoing access it may be bound
    // to another installation than the one in target.
    std::optional<NativeFleetGrant> previous;
    // What the boxes show while no change is pending; empty leaves them all unticked.
    std::optional<NativeFleetGrant> base;
    std::optional<std::string> footnote;
    // The computer being acted on, used to end the tooltips: the peer's name for outgoing access,
    // the local name for incoming.
    std::string subject;
    // Which permissions may be turned on here: all, or only those already granted.
    std::optional<NativeFleetGrant> onlyNarrowing;
    // A flag of its own, because an empty onlyNarrowing can also mean that nothing is granted yet.
    // When this is set and onlyNarrowing is empty, every box is disabled.
    bool narrowingOnly = false;
};

// What the panel shows of a reading; an equal one changes nothing on screen.
struct PairedAgentAccessView::Shown {
    RadozuConnections::Route route;
    std::string local;
    std::map<PermissionTarget, NativeFleetGrant> pending;
    std::set<PermissionTarget> failed;
    bool checking = false;
    bool activity = false;
    bool operator==(const Shown&) const = default;
};

QWidget* PairedAgentAccessView::installationIdentity(const std::string& name, const std::string& id, bool saved,
                                                     QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setIcon(ui::symbolIcon(QStringLiteral("info.circle")));
    button->setAutoRaise(true);
    button->setFixedSize(24, 24);
    const QString help = saved ? QStringLiteral("Saved installation ID") : QStringLiteral("Verify installation ID");
    button->setToolTip(help);
    button->setAccessibleName(help);
    // The popup is the panel's: made once per installation, it outlives the buttons the panel
    // makes again, and an open one stays open with its texts brought up to date.
    QFrame*& popup = popups_[(saved ? "saved/" : "peer/") + id];
    // popup refers to the map's own slot, which is null on first use, so the assignment below also
    // records the new popup. The key's prefix lets one ID have both a "saved" and a "peer" popup,
    // whose headings differ.
    if (!popup) {
        popup = makePopup(this);
        popup->setFixedWidth(295);
        auto* column = new QVBoxLayout(popup);
        column->setContentsMargins(14, 14, 14, 14);
        column->setSpacing(7);
        column->addWidget(plainLabel({}, headlinePixels, popup, QFont::DemiBold));
        column->addWidget(secondaryLabel({}, calloutPixels, popup));
        // The ID is written once and not refreshed later, since it is part of the key under which
        // the popup is kept.
        auto* value = plainLabel(qt(id), captionPixels + 1, popup);
        QFont mono = value->font();
        mono.setFamily(QStringLiteral("monospace"));
        value->setFont(mono);
        value->setTextInteractionFlags(Qt::TextSelectableByMouse);
        column->addWidget(value);
    }
    // Labels are found by position, in the order they were created above: heading, instruction,
    // ID. A label added before these would shift the indexes used here.
    const auto labels = popup->findChildren<QLabel*>(QString(), Qt::FindDirectChildrenOnly);
    labels[0]->setText(saved ? QStringLiteral("Saved installation") : qt(name));
    labels[1]->setText(qt("In Radozu on " + name + ", select This computer and compare its installation ID."));
    attachPopup(button, popup);
    return button;
}

// Looks up without creating, so the result is null until installationIdentity has run for that ID
// and kind. The key must be composed exactly as it is there.
QFrame* PairedAgentAccessView::identityPopup(const std::string& id, bool saved) const {
    const auto found = popups_.find((saved ? "saved/" : "peer/") + id);
    return found == popups_.end() ? nullptr : found->second;
}

PairedAgentAccessView::PairedAgentAccessView(store::DevicesStore& store, RadozuConnections::Route route,
                                             std::string local, fleet::NativeFleetSource source,
                                             QWidget* parent)
    : QWidget(parent), store_(store), route_(std::move(route)), local_(std::move(local)),
      source_(std::move(source)) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    // shown_ is still null here, so this first call always builds the content.
    update(route_, local_);
}

// Defined here because unique_ptr needs the complete Shown type to delete it, and the header only
// declares that type.
PairedAgentAccessView::~PairedAgentAccessView() = default;

// Gathers everything outside the fixed source_ that rebuild() draws from. If a section starts to
// depend on another store value, it must be added here and to Shown, or a change in it would leave
// the old content on screen.
PairedAgentAccessView::Shown PairedAgentAccessView::shown() const {
    const auto& fleet = store_.fleet();
    return {route_, local_, fleet.pendingPermissions(), fleet.failedPermissions(), store_.checking(),
            localActivitySupport()};
}

void PairedAgentAccessView::update(RadozuConnections::Route route, std::string local) {
    // Both members are set before the comparison because shown() reads them.
    route_ = std::move(route);
    local_ = std::move(local);
    auto now = std::make_unique<Shown>(shown());
    if (shown_ && *shown_ == *now) return;
    shown_ = std::move(now);
    rebuild();
}

void PairedAgentAccessView::rebuild() {
    if (content_) {
        // A layout skips hidden widgets, so the old content takes up no room until it is gone.
        // deleteLater leaves it alive until control is back in the event loop, so a rebuild
        // reached from a signal of one of its buttons or boxes does not destroy the sender.
        content_->hide();
        content_->deleteLater();
    }
    content_ = new QWidget(this);
    layout_ = new QVBoxLayout(content_);
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(14);
    if (route_.host) addAccessTo(*route_.host);
    if (route_.incoming) {
        // The line divides two halves, so it is drawn only when there is outgoing access above it.
        if (route_.host) {
            auto* line = new QFrame(content_);
            line->setFrameShape(QFrame::HLine);
            layout_->addWidget(line);
        }
        addAccessFrom(*route_.incoming);
    }
    static_cast<QVBoxLayout*>(this->layout())->addWidget(content_);
}

// Looks for the host whose peerID is "local" and lets its capabilities decide. With no directory
// yet, or no such host, the answer is false and the activity box is not offered.
bool PairedAgentAccessView::localActivitySupport() const {
    const auto& directory = store_.fleet().directory();
    if (!directory) return false;
    for (const auto& h : directory->hosts)
        if (h.peerID == "local")
            return std::find(h.capabilities.begin(), h.capabilities.end(), "activity") != h.capabilities.end();
    return false;
}

// Names the permissions granted on this side that the peer's own grant lacks. With all three
// granted here and only inspect there, the list reads "Send messages and Read device activity". An
// absent peer grant counts as granting nothing; none missing, or no grant here, gives no
// instruction.
std::optional<std::string> PairedAgentAccessView::accessInstruction(const NativeFleetHost& host,
                                                                    const std::optional<NativeFleetGrant>& grant,
                                                                    const std::string& peer,
                                                                    const std::string& local) {
    if (!grant) return std::nullopt;
    const auto& theirs = host.peerGrant;
    std::vector<std::string> titles;
    if (grant->inspect && !(theirs && theirs->inspect)) titles.push_back("Read conversations");
    if (grant->send && !(theirs && theirs->send)) titles.push_back("Send messages");
    if (grant->activity == true && !(theirs && theirs->activity == true)) titles.push_back("Read device activity");
    if (titles.empty()) return std::nullopt;
    return "On " + peer + ", open Radozu \u2192 Connections and select " + local + ". Under Access from " +
           local + ", enable " + joinAnd(titles) + ".";
}

void PairedAgentAccessView::addAccessTo(const NativeFleetHost& host) {
    const S status = pairedAgentAccessStatus(host);
    std::optional<std::string> observed;
    // Checkboxes need an installation to bind the decision to. The observed ID is used only if it
    // is a well-formed UUID and the status is none of these four; otherwise the section shows
    // guidance instead of boxes.
    if (host.observedHostID && isValidUuidText(*host.observedHostID) && status != S::checking &&
        status != S::unreachable && status != S::paused && status != S::update)
        observed = host.observedHostID;
    if (observed) {
        std::optional<NativeFleetGrant> matching;
        // A saved grant fills the boxes only if it was given to the installation now observed. If
        // A was saved and B is observed, matching stays empty, the boxes start unticked, and
        // addRemoval offers to remove A's grant.
        if (host.localGrant && host.localGrant->hostID == observed) matching = host.localGrant;
        const auto instruction = accessInstruction(host, matching, route_.name, local_);
        // In these two statuses the concrete steps on the peer replace the general guidance,
        // provided a permission is in fact missing there.
        auto footnote = (status == S::available || status == S::allowOnPeer) && instruction
                            ? instruction
                            : pairedAgentAccessGuidance(status, route_.name, local_);
        Section section{"Access to " + route_.name, *observed, PermissionTarget::outgoing(host.peerID, *observed),
                        host.localGrant, matching, footnote, route_.name, std::nullopt, false};
        layout_->addWidget(permissionSection(section));
        if (status == S::confirmSavedAccess && matching) {
            auto* confirm = new QPushButton(QStringLiteral("Confirm saved permissions"), content_);
            confirm->setEnabled(!store_.fleet().pendingPermissions().count(section.target));
            // Copies are captured because the click comes after this function has returned. The
            // same grant is passed as new and as previous, so confirming alters no permission.
            const auto grant = *matching;
            const auto target = section.target;
            connect(confirm, &QPushButton::clicked, this, [this, grant, target] {
                store_.setGrant(grant, target, grant, source_);
            });
            layout_->addWidget(confirm, 0, Qt::AlignLeft);
        }
    } else {
        layout_->addWidget(plainLabel(qt("Access to " + route_.name), headlinePixels, content_, QFont::DemiBold));
        if (auto guidance = pairedAgentAccessGuidance(status, route_.name, local_))
            layout_->addWidget(secondaryLabel(qt(*guidance), calloutPixels, content_));
        if (status == S::checking || status == S::unreachable || status == S::update) {
            auto* again = new QPushButton(ui::symbolIcon(QStringLiteral("arrow.clockwise")),
                                          QStringLiteral("Check connection again"), content_);
            // Disabled while a check runs. checking is part of Shown, so the update() after the
            // check ends enables the button again.
            again->setEnabled(!store_.checking());
            connect(again, &QPushButton::clicked, this, [this] { store_.checkConnection(source_); });
            auto* line = row(content_, 8);
            line->layout()->addWidget(again);
            if (store_.checking()) line->layout()->addWidget(secondaryLabel(QStringLiteral("Checking connection\u2026"), calloutPixels, line));
            static_cast<QHBoxLayout*>(line->layout())->addStretch(1);
            layout_->addWidget(line);
        }
    }
    addRemoval(host, observed);
}

void PairedAgentAccessView::addRemoval(const NativeFleetHost& host, const std::optional<std::string>& observed) {
    const auto& grant = host.localGrant;
    // Nothing to remove without a saved grant bound to an installation, and none is offered for
    // the observed one, whose boxes can be unticked in the section above.
    if (!grant || !grant->hostID || (observed && *grant->hostID == *observed)) return;
    const auto target = PermissionTarget::outgoing(host.peerID, *grant->hostID);
    auto* line = row(content_, 6);
    auto* remove = new QPushButton(observed ? QStringLiteral("Remove previous installation\u2019s access")
                                            : QStringLiteral("Remove saved access"),
                                   line);
    remove->setEnabled(!store_.fleet().pendingPermissions().count(target));
    // Keeps the old installation's ID, so the removal applies to that installation. activity
    // becomes false only if the saved grant had a value for it; otherwise it stays unset.
    const NativeFleetGrant off{grant->hostID, false, false,
                               grant->activity ? std::optional<bool>(false) : std::nullopt};
    const auto previous = grant;
    connect(remove, &QPushButton::clicked, this, [this, off, target, previous] {
        store_.setGrant(off, target, previous, source_);
    });
    line->layout()->addWidget(remove);
    line->layout()->addWidget(installationIdentity(route_.name, *grant->hostID, true, line));
    static_cast<QHBoxLayout*>(line->layout())->addStretch(1);
    layout_->addWidget(line);
    if (store_.fleet().failedPermissions().count(target)) layout_->addWidget(orangeLine(failedSentence, content_));
}

void PairedAgentAccessView::addAccessFrom(const NativeFleetIncomingPeer& peer) {
    // All three conditions must hold. If not, existing permissions can still be withdrawn, but
    // none can be added until the peer reconnects.
    const bool verified = peer.inboundEvidence == "verified" && peer.observedAt && *peer.observedAt > 0;
    Section section{"Access from " + route_.name,
                    peer.hostID,
                    PermissionTarget::incoming(peer.hostID),
                    peer.incomingGrant,
                    peer.effectiveIncomingGrant ? peer.effectiveIncomingGrant : peer.incomingGrant,
                    verified ? std::nullopt : std::optional<std::string>("Reconnect " + route_.name + " to allow more access."),
                    local_,
                    peer.incomingGrant,
                    !verified};
    layout_->addWidget(permissionSection(section));
}

QWidget* PairedAgentAccessView::permissionSection(const Section& s) {
    auto* box = new QWidget(content_);
    box->setAccessibleName(qt(s.title));
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(7);
    const auto& fleet = store_.fleet();
    const auto pendingAt = fleet.pendingPermissions().find(s.target);
    const bool activitySupport = localActivitySupport();
    // Bound to headerID rather than to the ID in base, so whatever is ticked applies to the
    // installation named in the header. Without activity support the field is left unset instead
    // of false.
    NativeFleetGrant current{s.headerID, s.base && s.base->inspect, s.base && s.base->send,
                             activitySupport ? std::optional<bool>(s.base && s.base->activity == true)
                                             : std::nullopt};
    // A pending change takes precedence, so the boxes show what was asked for while it is being
    // saved, and the next click builds on it.
    const NativeFleetGrant shown = pendingAt != fleet.pendingPermissions().end() ? pendingAt->second : current;

    auto* header = row(box, 6);
    header->layout()->addWidget(plainLabel(qt(s.title), headlinePixels, header, QFont::DemiBold));
    header->layout()->addWidget(installationIdentity(route_.name, s.headerID, false, header));
    if (pendingAt != fleet.pendingPermissions().end()) {
        auto* saving = secondaryLabel(QStringLiteral("Saving\u2026"), calloutPixels, header);
        saving->setAccessibleName(QStringLiteral("Saving permissions"));
        header->layout()->addWidget(saving);
    }
    static_cast<QHBoxLayout*>(header->layout())->addStretch(1);
    column->addWidget(header);

    struct Box { const char* title; const char* detail; int field; };
    std::vector<Box> boxes{{"Read conversations", "Read public agent conversations on ", 0},
                           {"Send messages", "Send text to ready agent prompts on ", 1}};
    if (activitySupport)
        boxes.push_back({"Read device activity",
                         "Read routing, reset, and session events, including submitted prompt excerpts, on ", 2});
    auto* checks = row(box, 18);
    for (const auto& b : boxes) {
        auto* check = new QCheckBox(QString::fromUtf8(b.title), box);
        // activity is optional; comparing it with true makes an unset value count as off.
        const bool on = b.field == 0 ? shown.inspect : b.field == 1 ? shown.send : shown.activity == true;
        // Set before toggled is connected below; in the other order, drawing a ticked box would
        // itself send a grant to the store.
        check->setChecked(on);
        const QString detail = qt(b.detail + s.subject + ".");
        check->setToolTip(detail);
        check->setAccessibleDescription(detail);
        if (s.narrowingOnly) {
            const auto& g = s.onlyNarrowing;
            const bool granted = g && (b.field == 0 ? g->inspect : b.field == 1 ? g->send : g->activity == true);
            // Only permissions in the recorded grant stay clickable. With inspect granted and send
            // not, the first box can be unticked and the second is greyed out.
            check->setEnabled(granted);
        }
        const int field = b.field;
        const auto target = s.target;
        const auto previous = s.previous;
        connect(check, &QCheckBox::toggled, this, [this, shown, field, target, previous](bool value) {
            // setGrant takes a whole grant, so the other two permissions are copied from what was
            // shown and just the clicked one changes.
            NativeFleetGrant next = shown;
            if (field == 0) next.inspect = value;
            if (field == 1) next.send = value;
            if (field == 2) next.activity = value;
            store_.setGrant(next, target, previous, source_);
        });
        (b.field < 2 ? checks->layout() : column)->addWidget(check);
    }
    static_cast<QHBoxLayout*>(checks->layout())->addStretch(1);
    // The activity box is already in the column by now, directly after the header. Index 1 puts
    // the row of the first two boxes between them.
    column->insertWidget(1, checks);
    // A failed change takes the footnote's place, so the two are not shown together.
    if (fleet.failedPermissions().count(s.target))
        column->addWidget(orangeLine(failedSentence, box));
    else if (s.footnote)
        column->addWidget(secondaryLabel(qt(*s.footnote), calloutPixels, box));
    return box;
}

}  // namespace quorlex::devices
