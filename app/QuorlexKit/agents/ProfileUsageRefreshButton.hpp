// Asks the router for a fresh reading of one account; its label and help say which reading
// the router can give for that account on this connection.
#pragma once

#include <QPushButton>

#include "model/ProfileSummary.hpp"

namespace quorlex::store {
class QuorAppStore;
}

namespace quorlex::agents {

class ProfileUsageRefreshButton : public QPushButton {
    Q_OBJECT
  public:
    ProfileUsageRefreshButton(store::QuorAppStore& store, ProfileSummary profile,
                              QWidget* parent = nullptr);

    void setProfile(ProfileSummary profile);

  private:
    void refresh();

    store::QuorAppStore& store_;
    ProfileSummary profile_;
};

}  // namespace quorlex::agents
