// The session toolbar's browser button. A click opens the browser on the profile of the
// account that serves the session's links; held, it shows the account with its setup entry and
// "Choose Chrome profile…". When the session needs an account chosen on this computer, or its
// account has no browser profile here, the store asks and a popover under the button lists
// the accounts that can answer, or sends the user to Radozu. Every action carries the
// connection it was drawn under and does nothing once that has changed.
#pragma once

#include <optional>

#include <QToolButton>
#include <QUuid>

#include "model/SessionSnapshot.hpp"
#include "store/router/SessionBrowser.hpp"

class QFrame;
class QMenu;

namespace quorlex::store {
class QuorAppStore;
}

namespace quorlex::agents {

class SessionBrowserControl : public QToolButton {
    Q_OBJECT
  public:
    SessionBrowserControl(store::QuorAppStore& store, SessionSnapshot session, QWidget* parent = nullptr);
    ~SessionBrowserControl() override;

    void setSession(SessionSnapshot session);
    // "Open Chrome as <account>. Hold for profile and setup." or the choosing sentence.
    QString helpText() const;
    // The entries the held button offers now, in order.
    QStringList menuEntries() const;
    // The popover while the store's question is this session's, else none.
    QFrame* popover() const { return popover_; }

    // The held menu's entries, as a click on them would run them.
    void chooseProfile();
    void openSetup();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void refresh();
    void openBrowser();
    void fillMenu();
    void followChoice();
    QFrame* buildPopover(const store::SessionBrowserChoice& choice);
    void closePopover();
    QString accountName() const;

    store::QuorAppStore& store_;
    store::SessionBrowser& browser_;
    SessionSnapshot session_;
    store::SessionBrowserSource drawn_;
    std::optional<ProfileSummary> account_;
    bool needsChoice_ = false;
    QMenu* menu_;
    QFrame* popover_ = nullptr;
    std::optional<QUuid> shownChoice_;
};

}  // namespace quorlex::agents
