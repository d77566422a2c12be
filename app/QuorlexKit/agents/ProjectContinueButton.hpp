// The way out of a usage limit onto another account: present only while the store names a
// session a handoff would continue, relabelled and disabled while that handoff is checked.
#pragma once

#include <QPushButton>

#include "model/SessionSnapshot.hpp"

namespace quorlex::store {
class QuorAppStore;
}

namespace quorlex::agents {

class ProjectContinueButton : public QPushButton {
    Q_OBJECT
  public:
    ProjectContinueButton(store::QuorAppStore& store, SessionSnapshot session,
                          QWidget* parent = nullptr);

    void setSession(SessionSnapshot session);
    // Whether the store offers a handoff for the session (the button shows only then).
    bool isOffered() const { return offered_; }

  private:
    void refresh();

    store::QuorAppStore& store_;
    SessionSnapshot session_;
    bool offered_ = false;
};

}  // namespace quorlex::agents
