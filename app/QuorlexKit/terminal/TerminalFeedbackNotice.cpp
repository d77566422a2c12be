// The undelivered-input notice.
#include "store/StoreBanners.hpp"
#include "store/StoreDrafts.hpp"
#include "terminal/TerminalFeedbackNotice.hpp"

#include <QApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

#include "ui/LinkedText.hpp"

namespace quorlex::terminal {

// The store is kept by reference and must outlive the widget. The buttons and signals are wired
// once and read the session id when they fire, so they follow a later setSessionId without being
// connected again.
TerminalFeedbackNotice::TerminalFeedbackNotice(store::QuorAppStore& store, std::string sessionId,
                                               QWidget* parent)
    : QWidget(parent),
      store_(store),
      sessionId_(std::move(sessionId)),
      sentence_(new QLabel(this)),
      copy_(new QPushButton(tr(copyText), this)),
      dismiss_(new QPushButton(tr(dismissText), this)) {
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Window);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(8, 4, 8, 4);
    row->setSpacing(8);
    // A long sentence wraps rather than being cut.
    sentence_->setWordWrap(true);
    connect(sentence_, &QLabel::linkActivated, this,
            [this](const QString& link) { emit linkActivated(QUrl(link)); });
    // The stretch gives the sentence all spare width, which keeps the buttons at the right edge at
    // their own size.
    row->addWidget(sentence_, 1);
    row->addSpacing(4);
    // The copy button reads as a link.
    copy_->setFlat(true);
    copy_->setCursor(Qt::PointingHandCursor);
    copy_->setStyleSheet(QStringLiteral("QPushButton { color: palette(link); border: none; }"));
    dismiss_->setFlat(true);
    row->addWidget(copy_);
    row->addWidget(dismiss_);
    connect(copy_, &QPushButton::clicked, this, &TerminalFeedbackNotice::copyUnsent);
    // The click only clears the store's entry; hiding the row is left to refresh.
    connect(dismiss_, &QPushButton::clicked, this,
            [this] { store_.banners().clearTerminalFeedback(sessionId_); });
    connect(&store_, &store::QuorAppStore::terminalFeedbackChanged, this,
            &TerminalFeedbackNotice::refresh);
    // The unsent keys belong to one run under one connection.
    connect(&store_, &store::QuorAppStore::snapshotChanged, this,
            &TerminalFeedbackNotice::refresh);
    connect(&store_, &store::QuorAppStore::connectionChanged, this,
            &TerminalFeedbackNotice::refresh);
    // Feedback that was there before the widget was built would otherwise wait for the next signal
    // to show.
    refresh();
}

void TerminalFeedbackNotice::setSessionId(std::string sessionId) {
    sessionId_ = std::move(sessionId);
    refresh();
}

// Rebuilds the whole row from the store, so it may run at any time and any number of times.
// Without an entry for this session the row hides and its old text stays unseen until the next
// entry replaces it.
void TerminalFeedbackNotice::refresh() {
    const auto& feedback = store_.banners().terminalFeedback();
    const auto found = feedback.find(sessionId_);
    if (found == feedback.end()) {
        setVisible(false);
        return;
    }
    ui::setLinkedText(*sentence_, QString::fromStdString(found->second.text));
    // The sentence can stand without unsent keys, and then only the copy button goes.
    copy_->setVisible(store_.drafts().unsentTerminalText(sessionId_).has_value());
    setVisible(true);
}

void TerminalFeedbackNotice::copyUnsent() {
    const auto text = store_.drafts().unsentTerminalText(sessionId_);
    // The text is asked for again at the click, as it may have gone since the button was shown;
    // the clipboard then keeps what it had.
    if (!text) return;
    QApplication::clipboard()->setText(QString::fromStdString(*text), QClipboard::Clipboard);
}

}  // namespace quorlex::terminal
