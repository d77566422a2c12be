// Close confirmation card.
#include "agents/SessionCloseConfirmation.hpp"

#include <algorithm>

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "store/QuorAppStore.hpp"
#include "ui/ModalActionButton.hpp"
#include "store/agents/AgentsStore.hpp"

namespace quorlex::agents {

// Records the request first and shows the card second: present() reads only the store's pending
// request and shows nothing if none was recorded.
void SessionCloseConfirmation::ask(QWidget* anchor, store::QuorAppStore& store,
                                   const SessionSnapshot& session, std::string title) {
    store.agents().closeSession(session, std::move(title));
    present(anchor, store);
}

SessionCloseConfirmation* SessionCloseConfirmation::present(QWidget* anchor,
                                                            store::QuorAppStore& store) {
    if (!store.agents().pendingSessionClose()) return nullptr;
    QWidget* window = anchor->window();
    // A card closed a moment ago is only waiting to be deleted.
    SessionCloseConfirmation* card = nullptr;
    // Only visible cards directly under this window count, so a second request in the same window
    // reuses its card while other windows keep their own.
    for (auto* shown : window->findChildren<SessionCloseConfirmation*>(QString(),
                                                                      Qt::FindDirectChildrenOnly))
        if (shown->isVisible()) card = shown;
    if (!card) card = new SessionCloseConfirmation(store, window);
    // Set on each call, since the window may have been resized since the card was last shown.
    card->setFixedWidth(cardWidth(window->width()));
    card->open();
    return card;
}

QString SessionCloseConfirmation::headlineText(const QString& title, const QString& device) {
    return QStringLiteral("Close \u201C") + title + QStringLiteral("\u201D on ") + device +
           QStringLiteral("?");
}

// A window 1000 wide gives 984, capped to 410; one 300 wide gives 284; one 10 wide gives -6,
// raised to 1. A width of zero or less counts as unknown and takes the full 410.
int SessionCloseConfirmation::cardWidth(int windowWidth) {
    if (windowWidth <= 0) return maximumWidth;
    return std::min(std::max(windowWidth - 16, 1), maximumWidth);
}

SessionCloseConfirmation::SessionCloseConfirmation(store::QuorAppStore& store, QWidget* parent)
    : QDialog(parent), store_(store), headline_(new QLabel(this)) {
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowModality(Qt::WindowModal);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(10);
    QFont bold = headline_->font();
    bold.setBold(true);
    headline_->setFont(bold);
    headline_->setWordWrap(true);
    headline_->setAccessibleDescription(tr("Heading"));
    column->addWidget(headline_);
    auto* message = new QLabel(
        tr("QUOR will stop this terminal. Its conversation will be available in History."), this);
    message->setWordWrap(true);
    message->setForegroundRole(QPalette::PlaceholderText);
    column->addWidget(message);
    column->addSpacing(8);
    auto* row = new QHBoxLayout;
    row->setSpacing(10);
    row->addStretch(1);
    auto* cancelButton = new ui::ModalActionButton(tr("Cancel"), ui::ModalKey::cancel,
                                                   ui::ModalButtonRole::none, this);
    auto* closeButton = new ui::ModalActionButton(tr("Close session"), ui::ModalKey::primary,
                                                  ui::ModalButtonRole::destructive, this);
    row->addWidget(cancelButton);
    row->addWidget(closeButton);
    column->addLayout(row);
    connect(cancelButton, &QPushButton::clicked, this, &SessionCloseConfirmation::cancel);
    connect(closeButton, &QPushButton::clicked, this, &SessionCloseConfirmation::confirm);
    // The card has no state of its own to close it: every change of the pending request comes
    // through follow(), whoever made it.
    connect(&store_.agents(), &store::AgentsStore::pendingSessionCloseChanged, this,
            &SessionCloseConfirmation::follow);
    follow();
}

QString SessionCloseConfirmation::headline() const { return headline_->text(); }

// Compares ids, not just presence, so that a press cannot answer a request other than the one this
// card names.
bool SessionCloseConfirmation::showsPending() const {
    const auto& pending = store_.agents().pendingSessionClose();
    return pending && pending->id == request_;
}

// Adopts the id together with the headline, so after a replacement the buttons answer for the
// session now named. With nothing pending there is no request to withdraw, and the dialog closes
// through the base class.
void SessionCloseConfirmation::follow() {
    const auto& pending = store_.agents().pendingSessionClose();
    if (!pending) {
        QDialog::reject();
        return;
    }
    request_ = pending->id;
    headline_->setText(headlineText(QString::fromStdString(pending->title),
                                    QString::fromStdString(pending->device)));
    setAccessibleName(headline_->text());
}

// Only withdraws the request; the card itself is closed by follow() once the store reports the
// change.
void SessionCloseConfirmation::cancel() {
    if (showsPending()) store_.agents().setPendingSessionClose(std::nullopt);
}

// Qt sends Escape here as well as other ways of dismissing a dialog. Going through cancel() keeps
// a dismissed card from leaving its request pending in the store; once the request is gone, the
// base class closes the dialog.
void SessionCloseConfirmation::reject() {
    if (showsPending())
        cancel();
    else
        QDialog::reject();
}

void SessionCloseConfirmation::confirm() {
    if (!showsPending()) return;
    // Copied out before the withdrawal below empties the store's optional.
    auto request = *store_.agents().pendingSessionClose();
    // A local reference, so nothing after the withdrawal has to read a member of this card.
    auto& store = store_;
    // Withdrawing the request closes this card; the close runs on without it.
    store.agents().setPendingSessionClose(std::nullopt);
    [[maybe_unused]] auto closing = store.agents().confirmSessionClose(std::move(request));
}

}  // namespace quorlex::agents
