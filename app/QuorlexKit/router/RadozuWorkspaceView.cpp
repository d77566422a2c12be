/*
 * Lays out the Profiles and Settings panels in one scrolling page and keeps that page in step with
 * the store. Store signals arrive at three private slots: refresh updates the note and the
 * first-run card, followConnection drops a sheet that belongs to a previous client, and
 * followNavigation acts on a profile or device picked in the palette. Table requests, sign-in
 * buttons and palette choices meet in inspect, which closes the current sheet, looks the profile
 * up again and records the new sheet in sheet_. The choice of first-run card is a free function on
 * plain values, so it needs no widget.
 */
#include "router/RadozuWorkspaceView.hpp"

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "router/ProfileSignInSheet.hpp"
#include "router/RadozuProfileInspector.hpp"
#include "router/RadozuProfileTable.hpp"
#include "router/RadozuSettingsPanel.hpp"
#include "store/QuorAppStore.hpp"
#include "store/palette/PaletteStore.hpp"
#include "store/router/RouterStore.hpp"
#include "store/status/WorkspaceStatusStore.hpp"
#include "ui/EquipmentPanel.hpp"
#include "ui/WorkspaceFirstStep.hpp"

namespace quorlex::router {

namespace {

QString qstr(const std::string& text) { return QString::fromStdString(text); }

// The personal flag decides when it is set, and the overall flag is just the fallback:
// personalSignedIn false with signedIn true counts as signed out.
bool signedIn(const ProfileSummary& p) { return p.personalSignedIn.value_or(p.signedIn); }

QFrame* divider(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    line->setForegroundRole(QPalette::Mid);
    return line;
}

QPushButton* prominent(const QString& title, QWidget* parent) {
    auto* button = new QPushButton(title, parent);
    button->setDefault(true);
    return button;
}

// The pointers lead into the caller's vector and hold only while it is unchanged, so code that
// keeps a profile for later has to copy it.
std::vector<const ProfileSummary*> localProfiles(const std::vector<ProfileSummary>& profiles) {
    std::vector<const ProfileSummary*> out;
    for (const auto& p : profiles)
        if (isLocalProfile(p)) out.push_back(&p);
    return out;
}

}  // namespace

// An unassigned profile is local whatever its guest flag says; an assigned one needs the flag to
// be true, so an unset flag keeps it out.
bool isLocalProfile(const ProfileSummary& p) {
    return !p.assignedElsewhere || p.interactiveGuestAllowed == true;
}

// The tests run from the broadest obstacle to the narrowest and the first that applies wins. With
// two local profiles of which one is signed in, neither addProfile nor signIn applies, and the
// handoff flag alone chooses between startSession and none. A list holding just a profile assigned
// elsewhere without guest access counts as empty and gives addProfile.
FirstRunCard firstRunCard(const FirstRunInputs& in, const std::vector<ProfileSummary>& profiles) {
    using Kind = store::WorkspaceConnection::Kind;
    // A local connection needs a live socket and a preview needs its setup flag; any other kind of
    // connection gets no card.
    const bool qualifies = (in.connection == Kind::local && in.liveSocket) ||
                           (in.connection == Kind::preview && in.previewsSetup);
    if (!qualifies || in.hasUnfinishedSessions) return FirstRunCard::none;
    const auto local = localProfiles(profiles);
    if (local.empty()) return FirstRunCard::addProfile;
    // none_of is true for an empty range, so the empty list has to be handled before this test or
    // it would ask for a sign-in with nothing to sign in to.
    if (std::none_of(local.begin(), local.end(), [](const ProfileSummary* p) { return signedIn(*p); }))
        return FirstRunCard::signIn;
    return in.showsFirstSessionHandoff ? FirstRunCard::startSession : FirstRunCard::none;
}

RadozuWorkspaceView::RadozuWorkspaceView(store::QuorAppStore& store, QWidget* parent)
    : QWidget(parent), store_(store), shownClient_(store.client()) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    scroll_ = new QScrollArea(this);
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    auto* page = new QWidget(scroll_);
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(buildProfilesPanel());
    column->addWidget(divider(page));
    auto* settingsPanel = new ui::EquipmentPanel(QStringLiteral("Settings"), page);
    // Beside a stretch, not aligned left: an aligned item is measured at the page's width, so
    // the narrower panel's wrapped captions would be cut off at the bottom.
    auto* settingsHolder = new QWidget;
    auto* settingsLine = new QHBoxLayout(settingsHolder);
    settingsLine->setContentsMargins(0, 0, 0, 0);
    settings_ = new RadozuSettingsPanel(store_, settingsHolder);
    settingsLine->addWidget(settings_);
    settingsLine->addStretch(1);
    settingsPanel->setContent(settingsHolder);
    panels_.push_back(settingsPanel);
    column->addWidget(settingsPanel);
    column->addStretch(1);
    scroll_->setWidget(page);
    outer->addWidget(scroll_);
    // Installed on the viewport because the page itself may be wider than what is visible.
    scroll_->viewport()->installEventFilter(this);

    // The table's readouts count down and go stale without any store change.
    auto* tick = new QTimer(this);
    tick->setInterval(tickSeconds * 1000);
    // Fires every 60 × 1000 ms and refreshes the table alone; the card and the note wait for store
    // signals.
    connect(tick, &QTimer::timeout, this, [this] { table_->refresh(store_.router().now()); });
    tick->start();
    connect(&store_.router(), &store::RouterStore::changed, this, &RadozuWorkspaceView::refresh);
    connect(&store_.workspaceStatus(), &store::WorkspaceStatusStore::changed, this, &RadozuWorkspaceView::refresh);
    connect(&store_, &store::QuorAppStore::connectionChanged, this, &RadozuWorkspaceView::followConnection);
    connect(&store_, &store::QuorAppStore::paletteChanged, this, &RadozuWorkspaceView::followNavigation);
    connect(&store_.router(), &store::RouterStore::navigationRevisionChanged, this,
            &RadozuWorkspaceView::followNavigation);
    // The signals report later changes only, so the present state is read once here. It must
    // follow buildProfilesPanel, which creates the note and the card slot that refresh uses.
    refresh();
}

RadozuWorkspaceView::~RadozuWorkspaceView() {
    // sheet_ is a QPointer, so a sheet that already deleted itself on close reads as null here.
    if (sheet_) sheet_->deleteLater();
}

// Creates the members that refresh, refreshCard and scrollToProfiles rely on, and adds its panel
// to panels_ so that the heading follows resizes.
QWidget* RadozuWorkspaceView::buildProfilesPanel() {
    auto* panel = new ui::EquipmentPanel(QStringLiteral("Profiles"), this);
    profilesPanel_ = panel;
    panels_.push_back(panel);
    automatic_ = new QPushButton(QStringLiteral("Automatic routing"), profilesPanel_);
    automatic_->setFlat(true);
    // The button names a sheet in the palette store instead of opening a dialog, so this sheet is
    // not tracked in sheet_.
    connect(automatic_, &QPushButton::clicked, this,
            [this] { store_.palette().setActiveSheet(std::string("automaticAccounts")); });
    panel->addAction(automatic_);
    addProfile_ = new QPushButton(QStringLiteral("+ Add profile"), profilesPanel_);
    addProfile_->setToolTip(QStringLiteral("Add a provider account to this router"));
    connect(addProfile_, &QPushButton::clicked, this,
            [this] { store_.palette().setActiveSheet(std::string("addProfile")); });
    panel->addAction(addProfile_);
    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // An empty layout that holds the place above the note and the table, so a card created later
    // still appears at the top.
    cardSlot_ = new QVBoxLayout;
    cardSlot_->setContentsMargins(16, 0, 16, 0);
    column->addLayout(cardSlot_);
    note_ = new QLabel(QStringLiteral("Queued jobs run on each account\u2019s home device. QUOR combines "
                                      "verified readings for that account across paired devices."),
                       profilesPanel_);
    note_->setWordWrap(true);
    note_->setForegroundRole(QPalette::PlaceholderText);
    note_->setContentsMargins(16, 0, 16, 8);
    column->addWidget(note_);
    table_ = new RadozuProfileTable(store_, profilesPanel_);
    connect(table_, &RadozuProfileTable::inspectRequested, this,
            [this](const ProfileSummary& p) { inspect(p, false); });
    connect(table_, &RadozuProfileTable::signInRequested, this,
            [this](const ProfileSummary& p) { inspect(p, true); });
    connect(table_, &RadozuProfileTable::chromeRequested, this, [this](const ProfileSummary& p) {
        store_.router().openInChromeProfile(p, store::RouterStore::usageOverviewURL);
    });
    column->addWidget(table_);
    panel->setContent(body);
    return profilesPanel_;
}

bool RadozuWorkspaceView::eventFilter(QObject* watched, QEvent* event) {
    // The heading takes the viewport's width, not the page's. The event is then passed on, so the
    // scroll area still handles its own resize.
    if (watched == scroll_->viewport() && event->type() == QEvent::Resize)
        for (auto* panel : panels_) panel->setHeadingWidth(scroll_->viewport()->width());
    return QWidget::eventFilter(watched, event);
}

void RadozuWorkspaceView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // followNavigation ignores choices while the view is hidden; a choice made before the page
    // appeared is picked up here.
    followNavigation();
}

void RadozuWorkspaceView::refresh() {
    const auto& profiles = store_.router().profiles();
    note_->setVisible(std::any_of(profiles.begin(), profiles.end(),
                                  [](const ProfileSummary& p) { return p.assignedElsewhere.has_value(); }));
    refreshCard();
}

// Gathers the inputs from the store and rebuilds the card only when its kind or the local profiles
// it would offer have changed.
void RadozuWorkspaceView::refreshCard() {
    const auto& profiles = store_.router().profiles();
    FirstRunInputs in;
    in.connection = store_.connection().kind;
    in.liveSocket = store_.connectionState().kind == store::ConnectionBadgeState::Kind::liveSocket;
    in.hasUnfinishedSessions = store_.hasUnfinishedSessions();
    in.showsFirstSessionHandoff = store_.router().showsFirstSessionHandoff();
    const FirstRunCard card = firstRunCard(in, profiles);
    std::vector<std::string> offered;
    // Key and label together identify an offer: a renamed profile rebuilds the card so its button
    // text follows, while a new usage figure does not.
    for (const auto* p : localProfiles(profiles)) offered.push_back(p->uniqueKey() + "\n" + p->label);
    // Without this return, each store change would replace the card, along with a sign-in menu the
    // user may have open.
    if (card == shownCard_ && offered == cardProfiles_) return;
    shownCard_ = card;
    cardProfiles_ = offered;
    // Deferred deletion lets a click handler of a button in the old card return before that button
    // is destroyed.
    if (card_) card_->deleteLater();
    card_ = nullptr;
    if (card == FirstRunCard::none) return;
    if (card == FirstRunCard::addProfile) {
        card_ = new ui::WorkspaceFirstStep(
            QStringLiteral("person.crop.circle.badge.plus"), QStringLiteral("Add your first profile"),
            QStringLiteral("Connect a Claude Code or Codex account to start an agent on this computer."),
            profilesPanel_);
        auto* add = prominent(QStringLiteral("+ Add profile\u2026"), card_);
        connect(add, &QPushButton::clicked, this, [this] { store_.palette().setActiveSheet(std::string("addProfile")); });
        card_->addAction(add);
    } else if (card == FirstRunCard::signIn) {
        card_ = new ui::WorkspaceFirstStep(
            QStringLiteral("person.crop.circle.badge.checkmark"), QStringLiteral("Sign in to a profile"),
            QStringLiteral("Use a provider account in a local profile to start your first agent."),
            profilesPanel_);
        const auto local = localProfiles(profiles);
        // The list cannot be empty here, since signIn is chosen only after the empty case. One
        // profile gets a direct button, several get a menu.
        if (local.size() == 1) {
            // Captured by value, because the store's list may have changed by the time of the
            // click; inspect then uses the key to find the current entry.
            const ProfileSummary profile = *local.front();
            auto* one = prominent(QStringLiteral("Sign in to ") + qstr(profile.label) + QStringLiteral("\u2026"), card_);
            connect(one, &QPushButton::clicked, this, [this, profile] { inspect(profile, true); });
            card_->addAction(one);
        } else {
            auto* choose = new QToolButton(card_);
            choose->setText(QStringLiteral("Choose profile to sign in\u2026"));
            // The button has no action of its own, so a single click opens the menu.
            choose->setPopupMode(QToolButton::InstantPopup);
            auto* menu = new QMenu(choose);
            for (const auto* p : local) {
                const ProfileSummary profile = *p;
                const QString provider = qstr(titleCased(p->provider));
                connect(menu->addAction(qstr(p->label) + QStringLiteral(" \u00b7 ") + provider),
                        &QAction::triggered, this, [this, profile] { inspect(profile, true); });
            }
            choose->setMenu(menu);
            card_->addAction(choose);
        }
    } else {
        card_ = new ui::WorkspaceFirstStep(
            QStringLiteral("bubble.left.and.text.bubble.right"), QStringLiteral("Start your first session"),
            QStringLiteral("Your profile is ready. Give an agent its first prompt in Agents."), profilesPanel_);
        auto* start = prominent(QStringLiteral("+ Start session\u2026"), card_);
        connect(start, &QPushButton::clicked, this, [this] { store_.palette().startFirstSession(); });
        card_->addAction(start);
    }
    card_->setContentsMargins(0, 16, 0, 16);
    cardSlot_->addWidget(card_);
}

// Closes the open sheet first, even if no new one follows, so at most one sheet is tracked at a
// time. The passed profile serves as a key: the sheet is built from the entry the store lists now,
// which may be newer than a copy held by a button.
void RadozuWorkspaceView::inspect(const ProfileSummary& profile, bool signIn) {
    if (sheet_) sheet_->close();
    const ProfileSummary* listed = store_.router().profile(profile.uniqueKey());
    // A profile gone from the list, or asked for under another connection, shows nothing stale.
    if (!listed || shownClient_.lock() != store_.client()) return;
    QDialog* sheet = nullptr;
    if (signIn) {
        sheet = new ProfileSignInSheet(store_, *listed, this);
    } else {
        auto* inspector = new RadozuProfileInspector(store_, *listed, this);
        // The sign-in sheet is a child of the inspector and goes away with it. sheet_ keeps
        // pointing to the inspector, and the connection ends when the inspector is deleted because
        // it is also the context object.
        connect(inspector, &RadozuProfileInspector::signInRequested, inspector,
                [this, inspector](const ProfileSummary& p) {
                    auto* signInSheet = new ProfileSignInSheet(store_, p, inspector);
                    signInSheet->setAttribute(Qt::WA_DeleteOnClose);
                    signInSheet->open();
                });
        sheet = inspector;
    }
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet_ = sheet;
    // open() returns at once, so store signals keep arriving while the sheet is up; this is why
    // followConnection can close it.
    sheet->open();
}

void RadozuWorkspaceView::followConnection() {
    // A client that has been destroyed locks to null and so differs from a new one. A connection
    // change that keeps the same client leaves the sheet open.
    if (shownClient_.lock() != store_.client()) {
        // inspect compares against this pointer; without the update it would refuse every profile
        // after a switch of client.
        shownClient_ = store_.client();
        if (sheet_) sheet_->close();
    }
    refresh();
}

void RadozuWorkspaceView::scrollToProfiles() {
    // The column layout has made the panel a child of the scrolled page, so its y is already a
    // scroll position.
    scroll_->verticalScrollBar()->setValue(profilesPanel_->y());
}

void RadozuWorkspaceView::followNavigation() {
    // Returns without clearing the targets, so a choice made for this section waits until the view
    // is shown.
    if (!isVisible() || store_.selectedSection() != AppSection::radozu) return;
    const auto key = store_.palette().paletteProfileKey();
    if (!key && !store_.palette().paletteDeviceID()) return;
    scrollToProfiles();
    if (key)
        if (const ProfileSummary* profile = store_.router().profile(*key)) {
            // Copied before the targets are cleared, so the choice does not depend on a pointer
            // into the store's list. Clearing comes before opening, so the same choice is not
            // replayed at the next show.
            const ProfileSummary chosen = *profile;
            store_.palette().clearPaletteTargets();
            inspect(chosen, false);
            return;
        }
    // Reached for a device target or a key that is not listed: the page has scrolled, no sheet
    // opens, and the target is used up.
    store_.palette().clearPaletteTargets();
}

}  // namespace quorlex::router
