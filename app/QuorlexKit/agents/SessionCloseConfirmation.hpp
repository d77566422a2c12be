// The confirmation of a close the store has recorded: it names the session and its device and
// answers with Cancel (the request is withdrawn) or Close session (withdrawn and handed to the
// store's confirmed close). It follows the store's pending request: a replaced request renames
// the card, a withdrawn one closes it, and a press on a card whose request is gone does nothing.
#pragma once

#include <QDialog>

#include <string>

#include "model/SessionSnapshot.hpp"
#include "model/Uuid.hpp"

class QLabel;

namespace quorlex::store {
class QuorAppStore;
}

namespace quorlex::agents {

class SessionCloseConfirmation : public QDialog {
    Q_OBJECT
  public:
    static constexpr int maximumWidth = 410;

    // Shows the store's pending close over `anchor`'s window, window-modal and without
    // waiting; the card already shown there is reused. None when nothing is pending.
    static SessionCloseConfirmation* present(QWidget* anchor, store::QuorAppStore& store);
    // Asks the store to close the session, then shows its confirmation: every close button's way.
    static void ask(QWidget* anchor, store::QuorAppStore& store, const SessionSnapshot& session,
                    std::string title);
    // "Close “title” on device?"
    static QString headlineText(const QString& title, const QString& device);
    // 410 points, less where the window is narrower (16 points of margin, at least 1).
    static int cardWidth(int windowWidth);

    SessionCloseConfirmation(store::QuorAppStore& store, QWidget* parent);

    QString headline() const;
    void cancel();
    void confirm();
    void reject() override;

  private:
    // Takes on the store's pending request, or closes when there is none.
    void follow();
    bool showsPending() const;

    store::QuorAppStore& store_;
    Uuid request_;
    QLabel* headline_;
};

}  // namespace quorlex::agents
