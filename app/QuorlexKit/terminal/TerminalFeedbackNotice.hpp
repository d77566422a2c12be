// The one-row notice under a session's terminal: the store's feedback sentence about input
// that was not delivered, a button that copies the keys left unsent, and one that dismisses
// it. It keeps nothing of its own; it shows and changes what the store holds. Web addresses
// in the sentence are links.
#pragma once

#include <QUrl>
#include <QWidget>

#include <string>

#include "store/QuorAppStore.hpp"

class QLabel;
class QPushButton;

namespace quorlex::terminal {

class TerminalFeedbackNotice : public QWidget {
    Q_OBJECT

  public:
    static constexpr const char* copyText = "Copy unsent text";
    static constexpr const char* dismissText = "Dismiss";

    TerminalFeedbackNotice(store::QuorAppStore& store, std::string sessionId,
                           QWidget* parent = nullptr);

    void setSessionId(std::string sessionId);
    QLabel* sentence() const { return sentence_; }
    QPushButton* copyButton() const { return copy_; }
    QPushButton* dismissButton() const { return dismiss_; }

  signals:
    // A web address in the sentence was clicked; the owner opens it.
    void linkActivated(const QUrl& url);

  private:
    void refresh();
    void copyUnsent();

    store::QuorAppStore& store_;
    std::string sessionId_;
    QLabel* sentence_;
    QPushButton* copy_;
    QPushButton* dismiss_;
};

}  // namespace quorlex::terminal
