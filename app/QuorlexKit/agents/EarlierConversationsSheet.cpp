/*
 * Shows one session's messages at a time, with a chooser that swaps the session. Choosing an entry
 * reaches showSession by its index, so the chooser's entries and sessions_ must stay in the same
 * order. Each switch builds a new reader and discards the previous one.
 */
#include "agents/EarlierConversationsSheet.hpp"

#include <QComboBox>
#include <QDesktopServices>
#include <QUrl>
#include <QVBoxLayout>

#include "agents/ConversationLineage.hpp"
#include "agents/MessageReader.hpp"
#include "store/QuorAppStore.hpp"

namespace quorlex::agents {

EarlierConversationsSheet::EarlierConversationsSheet(store::QuorAppStore& store,
                                                     std::vector<SessionSnapshot> sessions,
                                                     QWidget* parent)
    : QDialog(parent), store_(store), sessions_(std::move(sessions)), chooser_(new QComboBox(this)) {
    setObjectName(QStringLiteral("earlierConversations"));
    setWindowTitle(tr("Earlier conversations"));
    setWindowModality(Qt::WindowModal);
    resize(720, 560);
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(8, 8, 8, 8);
    for (const auto& s : sessions_)
        chooser_->addItem(QString::fromStdString(s.title + " · " + accountLabel(s)));
    chooser_->setVisible(sessions_.size() > 1);
    column_->addWidget(chooser_);
    // Connected after the entries are added, because adding the first one already moves the index
    // from -1 to 0. The first reader is therefore opened by the direct call below.
    connect(chooser_, &QComboBox::currentIndexChanged, this, &EarlierConversationsSheet::showSession);
    if (!sessions_.empty()) showSession(0);
}

void EarlierConversationsSheet::showSession(int index) {
    // A cleared combo box reports -1, which must not index the list.
    if (index < 0 || static_cast<std::size_t>(index) >= sessions_.size()) return;
    if (reader_) {
        reader_->hide();
        // Deletion waits for the event loop; hiding first makes the layout give the old reader no
        // room meanwhile.
        reader_->deleteLater();
    }
    reader_ = new MessageReader(SessionMessageRequest::make(sessions_[index], store_), this);
    column_->addWidget(reader_, 1);
    connect(reader_, &MessageReader::closeRequested, this, &QDialog::reject);
    connect(reader_, &MessageReader::linkActivated, this, [](const QUrl& url) {
        // Only web links open; the linked text offers no other kind.
        if (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https"))
            QDesktopServices::openUrl(url);
    });
}

}  // namespace quorlex::agents
