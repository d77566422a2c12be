// Two notices of the agents workspace, each drawn from store state and acting only through
// store actions: the strip under an inspector's header that says a close was not confirmed,
// and the panel that stands in for a session's inspector while its project handoff is not
// yet confirmed on this device.
#pragma once

#include <QUrl>
#include <QWidget>

#include "model/SessionSnapshot.hpp"

class QLabel;
class QPushButton;

namespace quorlex::store {
class QuorAppStore;
}

namespace quorlex::agents {

class ProjectContinueButton;

class CloseFailureNotice : public QWidget {
    Q_OBJECT
  public:
    CloseFailureNotice(store::QuorAppStore& store, SessionSnapshot session,
                       QWidget* parent = nullptr);

    void setSession(SessionSnapshot session);
    QLabel& message() { return *message_; }
    // Present only while nothing blocks closing the session from here.
    QPushButton& retry() { return *retry_; }
    QPushButton& dismiss() { return *dismiss_; }

  signals:
    // A web address in the message was clicked; the owner opens it.
    void linkActivated(const QUrl& url);

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    void refresh();

    store::QuorAppStore& store_;
    SessionSnapshot session_;
    QLabel* message_;
    QPushButton* retry_;
    QPushButton* dismiss_;
};

// Whether the selected session waits for its project handoff on this device.
bool awaitsHandoff(const SessionSnapshot& session, const store::QuorAppStore& store);
// The continuation the session itself started, when it carries one.
bool isOwnContinuation(const SessionSnapshot& session);

class HandoffNotice : public QWidget {
    Q_OBJECT
  public:
    HandoffNotice(store::QuorAppStore& store, SessionSnapshot session, QWidget* parent = nullptr);

    void setSession(SessionSnapshot session);
    const SessionSnapshot& session() const { return session_; }
    QLabel& description() { return *description_; }
    ProjectContinueButton& continueButton() { return *continue_; }
    // Shown only when the session began the continuation it carries.
    QPushButton& openOriginal() { return *openOriginal_; }
    // Shown only while the continuation the session carries leads to a staged destination.
    QPushButton& inspectDestination() { return *inspectDestination_; }

  signals:
    // The original conversation of the continuation the session carries.
    void openOriginalRequested(const SessionSnapshot& session);
    void inspectDestinationRequested(const ProjectContinuation& link);

  private:
    void refresh();

    store::QuorAppStore& store_;
    SessionSnapshot session_;
    QLabel* description_;
    ProjectContinueButton* continue_;
    QPushButton* openOriginal_;
    QPushButton* inspectDestination_;
};

}  // namespace quorlex::agents
