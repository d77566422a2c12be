// The strip an inspector shows for a session held by a provider usage limit: that the limit
// was reached and when it resets, what happens to queued prompts and how the user can still
// type, and the ways out (another account, a new session in the same folder, a fresh usage
// reading, the profiles, a companion shell), with what the last handoff and check reported.
#pragma once

#include <QWidget>

#include <functional>
#include <string>

#include "model/ProfileSummary.hpp"
#include "model/SessionSnapshot.hpp"

class QLabel;
class QPushButton;

namespace quorlex::store {
class QuorAppStore;
}

namespace quorlex::agents {

class CompanionTerminals;
class ProjectContinueButton;
class ProfileUsageRefreshButton;

// Whether this connection may manage the accounts of the session's router.
bool canAdministerRadozu(const SessionSnapshot& session, const store::QuorAppStore& store);
// What the user can do about queued prompts and typing while the limit holds.
std::string queuedPromptsNotice(const SessionSnapshot& session, const store::QuorAppStore& store);
// The one router profile of the account the session's terminal uses, where this connection may
// manage it.
std::optional<ProfileSummary> sessionProfile(const SessionSnapshot& session,
                                             const store::QuorAppStore& store);

class UsageLimitBar : public QWidget {
    Q_OBJECT
  public:
    UsageLimitBar(store::QuorAppStore& store, CompanionTerminals& companions,
                  SessionSnapshot session, std::function<void()> newSessionHere,
                  QWidget* parent = nullptr);

    void setSession(SessionSnapshot session);
    QLabel& resets() { return *resets_; }
    QLabel& reason() { return *reason_; }
    QLabel& notice() { return *notice_; }
    ProjectContinueButton& continueButton() { return *continue_; }
    ProfileUsageRefreshButton& refreshUsage() { return *refreshUsage_; }
    // What the last handoff attempt and the last check of the session's account said.
    QLabel& continuationMessage() { return *continuation_; }
    QLabel& checkMessage() { return *checkMessage_; }
    QPushButton& newSessionHere() { return *newHere_; }
    QPushButton& reviewProfiles() { return *review_; }
    QPushButton& openShell() { return *openShell_; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    void refresh();

    store::QuorAppStore& store_;
    CompanionTerminals& companions_;
    SessionSnapshot session_;
    QLabel* resets_;
    QLabel* reason_;
    QLabel* notice_;
    ProjectContinueButton* continue_;
    ProfileUsageRefreshButton* refreshUsage_;
    QLabel* continuation_;
    QLabel* checkMessage_;
    QPushButton* newHere_;
    QPushButton* review_;
    QPushButton* openShell_;
};

}  // namespace quorlex::agents
