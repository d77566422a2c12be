/*
 * Runs a toolbar button that opens the browser for one session, with a menu when held and a
 * popover for a choice the store is waiting on. refresh() reads the connection, the account and
 * whether a choice is needed; the help text, menu and popover are drawn from that reading. The
 * actions pass that reading on or check it against the present state. followChoice() keeps the
 * popover in step with the store's question, and hiding the popover dismisses that question.
 */
#include "agents/SessionBrowserControl.hpp"

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

#include <utility>

#include "store/QuorAppStore.hpp"
#include "store/palette/PaletteStore.hpp"
#include "store/agents/AgentsStore.hpp"
#include "ui/Painting.hpp"
#include "ui/SessionToolbarIcon.hpp"

namespace quorlex::agents {

namespace {

constexpr int popoverWidth = 315;

// The email when the profile has one, else its label.
QString nameOf(const ProfileSummary& profile) {
    return QString::fromStdString(profile.email.value_or(profile.label));
}

QLabel* callout(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    label->setFont(ui::uiFont(12));
    label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

}  // namespace

SessionBrowserControl::SessionBrowserControl(store::QuorAppStore& store, SessionSnapshot session, QWidget* parent)
    : QToolButton(parent),
      store_(store),
      browser_(store.agents().sessionBrowser()),
      session_(std::move(session)),
      menu_(new QMenu(this)) {
    setAutoRaise(true);
    auto* icon = new ui::SessionToolbarIcon(QStringLiteral("globe"), true, false, this);
    setFixedSize(icon->sizeHint());
    setAccessibleName(tr("Open Chrome"));
    setMenu(menu_);
    // With a delayed popup a short press still emits clicked, and only holding the button opens
    // the menu.
    setPopupMode(QToolButton::DelayedPopup);
    // The menu's own indicator would cover the globe.
    setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; width: 0; }"));
    // The menu is filled anew each time it opens, so its entries follow the latest reading.
    connect(menu_, &QMenu::aboutToShow, this, &SessionBrowserControl::fillMenu);
    connect(this, &QToolButton::clicked, this, &SessionBrowserControl::openBrowser);
    connect(&store_, &store::QuorAppStore::snapshotChanged, this, &SessionBrowserControl::refresh);
    connect(&store_, &store::QuorAppStore::connectionChanged, this, &SessionBrowserControl::refresh);
    connect(&store_.agents(), &store::AgentsStore::profileReadingsChanged, this, &SessionBrowserControl::refresh);
    connect(&browser_, &store::SessionBrowser::choiceChanged, this, &SessionBrowserControl::followChoice);
    refresh();
}

// Deletes the popover here, while the members eventFilter() reads still exist, and not later among
// the widget's children. With popover_ and shownChoice_ cleared first, a Hide event from the
// deletion matches nothing and dismisses nothing.
SessionBrowserControl::~SessionBrowserControl() {
    // Hiding it on the way out must not answer for a control that is going.
    QFrame* popover = std::exchange(popover_, nullptr);
    shownChoice_.reset();
    delete popover;
}

void SessionBrowserControl::setSession(SessionSnapshot session) {
    session_ = std::move(session);
    refresh();
}

QString SessionBrowserControl::accountName() const { return account_ ? nameOf(*account_) : QString(); }

QString SessionBrowserControl::helpText() const {
    return account_ ? tr("Open Chrome as %1. Hold for profile and setup.").arg(accountName())
                    : tr("Open Chrome and choose a profile for this session.");
}

// Takes a new reading of the connection, account and need for a choice, then ends in
// followChoice(), because a popover that belonged to the earlier connection may no longer fit the
// new one.
void SessionBrowserControl::refresh() {
    drawn_ = browser_.currentSource();
    account_ = browser_.accountFor(session_);
    needsChoice_ = browser_.needsChoice(session_);
    setToolTip(helpText());
    setAccessibleDescription(helpText());
    setAccessibleName(tr("Open Chrome") + QStringLiteral(", ") +
                      (account_ ? accountName() : tr("Choose an account")));
    followChoice();
}

// With an account, a live socket and no choice needed this gives the account name and the setup
// entry; without the live socket the name stands alone. With no account and no choice needed the
// list is empty.
QStringList SessionBrowserControl::menuEntries() const {
    QStringList entries;
    if (account_) {
        entries << accountName();
        if (store_.connectionState().kind == store::ConnectionBadgeState::Kind::liveSocket)
            entries << tr("Browser and account setup\u2026");
    }
    if (needsChoice_) entries << tr("Choose Chrome profile\u2026");
    return entries;
}

void SessionBrowserControl::fillMenu() {
    menu_->clear();
    for (const QString& entry : menuEntries()) {
        QAction* action = menu_->addAction(entry);
        // The entries are told apart by their text: the account name is a disabled heading, and
        // whatever is not the choosing entry runs openSetup(). The wording must therefore stay the
        // same here and in menuEntries().
        if (entry == accountName()) action->setEnabled(false);
        else if (entry == tr("Choose Chrome profile\u2026"))
            connect(action, &QAction::triggered, this, &SessionBrowserControl::chooseProfile);
        else connect(action, &QAction::triggered, this, &SessionBrowserControl::openSetup);
    }
}

void SessionBrowserControl::openBrowser() { browser_.open(std::nullopt, session_, drawn_); }

void SessionBrowserControl::chooseProfile() {
    if (needsChoice_) browser_.present(session_, drawn_, std::nullopt);
}

void SessionBrowserControl::openSetup() {
    // The menu may have stayed open across a reconnect, so the client and generation must still be
    // the ones drawn.
    if (!drawn_.is(store_.client(), store_.terminalInputGeneration()) || !account_) return;
    // The account is read again and only its binding value compared with the drawn one. A
    // different binding stops the action; otherwise the fresh profile is passed on.
    const auto now = browser_.accountFor(session_);
    if (!now || store::browserBindingValue(*now) != store::browserBindingValue(*account_)) return;
    store_.palette().showProfileInRouter(*now);
}

// Shows, keeps or closes the popover according to the store's current choice. It runs after each
// refresh and each choice change, so it has to be harmless when nothing has changed.
void SessionBrowserControl::followChoice() {
    const auto& choice = browser_.choice();
    // The choice must belong to this session under the present client and generation, and also
    // come from the connection this control was drawn with. A question for another session's
    // control fails here and closes whatever is open.
    const bool ours = choice && choice->matches(session_, store_.client(), store_.terminalInputGeneration()) &&
                      choice->source.is(drawn_.client.lock(), drawn_.generation);
    if (!ours) return closePopover();
    // The same question is already on show. Rebuilding it at every snapshot would make the popover
    // flicker under the user's pointer.
    if (shownChoice_ == choice->id) return;
    closePopover();
    shownChoice_ = choice->id;
    popover_ = buildPopover(*choice);
    // The size has to be settled before the move, which uses the popover's width.
    popover_->adjustSize();
    // Lines up the right edges, just below the button: with a button 30 wide and a popover 315
    // wide, the left edge lies at 30 - 315 = -285 from the button's own.
    popover_->move(mapToGlobal(QPoint(width() - popover_->width(), height())));
    popover_->show();
}

// Closes without answering the question. Both members are cleared before hide(), so eventFilter()
// does not take the resulting Hide event for a dismissal by the user.
void SessionBrowserControl::closePopover() {
    shownChoice_.reset();
    if (!popover_) return;
    QFrame* closing = popover_;
    popover_ = nullptr;
    closing->hide();
    // Deleted later because the close can start inside the popover's own click or Hide event,
    // where deleting it at once would destroy an object still handling that event.
    closing->deleteLater();
}

// Builds one of two bodies: a row per usable account when a choice is needed and some account
// qualifies, else a note with a button leading to Radozu. Each handler keeps the question's id, so
// a press left over from a replaced question does nothing.
QFrame* SessionBrowserControl::buildPopover(const store::SessionBrowserChoice& choice) {
    auto* frame = new QFrame(this, Qt::Popup);
    frame->setFrameShape(QFrame::StyledPanel);
    frame->setFixedWidth(popoverWidth);
    frame->setAccessibleName(tr("Browser profile"));
    auto* column = new QVBoxLayout(frame);
    column->setContentsMargins(14, 14, 14, 14);
    column->setSpacing(10);
    auto* title = new QLabel(needsChoice_ ? tr("Open in Chrome on this computer") : tr("Browser profile unavailable"), frame);
    title->setFont(ui::uiFont(13, QFont::DemiBold));
    column->addWidget(title);
    if (choice.url) {
        // Only the host is shown, not the whole link; a link without one adds no line.
        const QString host = QUrl(QString::fromStdString(*choice.url)).host();
        if (!host.isEmpty()) column->addWidget(callout(host, frame));
    }
    std::vector<ProfileSummary> candidates;
    // A shell may use an account of any provider, other sessions only one of their own provider.
    // In both cases the account needs a browser profile.
    for (const auto& p : browser_.candidateProfiles())
        if ((session_.kind == SessionKind::shell || p.provider == session_.provider) && browser_.hasBrowserProfile(p))
            candidates.push_back(p);
    // Copied for the handlers, which run long after the choice reference may have changed.
    const QUuid id = choice.id;
    if (needsChoice_ && !candidates.empty()) {
        column->addWidget(callout(tr("Use this account for links from this session."), frame));
        for (const auto& candidate : candidates) {
            auto* row = new QPushButton(frame);
            row->setFlat(true);
            row->setAccessibleName(nameOf(candidate));
            auto* line = new QHBoxLayout(row);
            line->setContentsMargins(6, 2, 6, 2);
            line->addWidget(new QLabel(nameOf(candidate), row));
            line->addStretch(1);
            QString provider = QString::fromStdString(candidate.provider);
            // Turns "claude" into "Claude"; the check keeps the first character of an empty string
            // from being touched.
            if (!provider.isEmpty()) provider[0] = provider[0].toUpper();
            auto* word = new QLabel(provider, row);
            word->setForegroundRole(QPalette::PlaceholderText);
            line->addWidget(word);
            // A push button's size hint ignores a layout placed inside it, so the row's height is
            // taken from the layout.
            row->setMinimumHeight(line->sizeHint().height());
            connect(row, &QPushButton::clicked, this, [this, candidate, id] {
                const auto& now = browser_.choice();
                if (!now || now->id != id) return;
                // A copy, because the reference leads to the store's own choice, which bind()
                // could change before the link is read from it.
                const store::SessionBrowserChoice drawn = *now;
                if (browser_.bind(candidate, session_, drawn))
                    store_.agents().openInChromeProfile(candidate, drawn.url);
            });
            column->addWidget(row);
        }
    } else {
        column->addWidget(callout(tr("Open Radozu to check the account and its Chrome assignment on this computer."), frame));
        auto* open = new QPushButton(tr("Open Radozu"), frame);
        connect(open, &QPushButton::clicked, this, [this, id] {
            const auto& now = browser_.choice();
            // Both the question and the connection it came from must still be current before the
            // workspace is switched.
            if (!now || now->id != id || !now->source.is(store_.client(), store_.terminalInputGeneration())) return;
            browser_.dismiss(id);
            store_.selectWorkspace(AppSection::radozu);
        });
        column->addWidget(open, 0, Qt::AlignLeft);
    }
    // Closing the popover closes the question it showed.
    frame->installEventFilter(this);
    return frame;
}

// Catches the popover being hidden from outside, as when a click elsewhere ends a Qt popup, and
// dismisses its question. The id is copied first since closePopover() clears it, and the popover
// is let go before dismiss() so that a choice change it sets off finds nothing left to close.
bool SessionBrowserControl::eventFilter(QObject* watched, QEvent* event) {
    if (watched == popover_ && event->type() == QEvent::Hide && shownChoice_) {
        const QUuid id = *shownChoice_;
        closePopover();
        browser_.dismiss(id);
    }
    return QToolButton::eventFilter(watched, event);
}

}  // namespace quorlex::agents
