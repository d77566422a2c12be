// The strip at the top of a session's inspector: the title, the account the session runs on, a
// view-only marker for a shell on a paired device, and the session's tool buttons (the
// companion-terminal toggle and the close button).
#pragma once

#include <QWidget>

#include "model/DeviceSummary.hpp"
#include "model/SessionSnapshot.hpp"

class QLabel;
class QToolButton;

namespace quorlex::store {
class QuorAppStore;
}

namespace quorlex::agents {

class CompanionTerminals;

// A shell whose device is listed as another, non-local device.
bool isPairedShell(const SessionSnapshot& session, const std::vector<DeviceSummary>& devices);
// The session's title, or "Untitled session" when it has none.
QString inspectorTitle(const SessionSnapshot& session);

class InspectorHeader : public QWidget {
    Q_OBJECT
  public:
    InspectorHeader(store::QuorAppStore& store, CompanionTerminals& companions,
                    SessionSnapshot session, QWidget* parent = nullptr);

    void setSession(SessionSnapshot session);
    QLabel& title() { return *title_; }
    QLabel& account() { return *account_; }
    QLabel& viewOnly() { return *viewOnly_; }
    QToolButton& companionToggle() { return *companion_; }
    QToolButton& closeButton() { return *close_; }

  private:
    void refresh();

    store::QuorAppStore& store_;
    CompanionTerminals& companions_;
    SessionSnapshot session_;
    QLabel* title_;
    QLabel* account_;
    QLabel* viewOnly_;
    QToolButton* companion_;
    QToolButton* close_;
};

}  // namespace quorlex::agents
