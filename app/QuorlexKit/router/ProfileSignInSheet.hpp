// The sign-in instructions of one existing profile as a sheet of its own: the command for the
// chosen credential folder, or the sentence that says why none can be given.
#pragma once

#include <QDialog>

#include "model/ProfileSummary.hpp"

namespace quorlex::store {
class QuorAppStore;
}

namespace quorlex::accounts {
class ProfileSignInView;
}

namespace quorlex::router {

class ProfileSignInSheet : public QDialog {
    Q_OBJECT
  public:
    static constexpr int sheetWidth = 480;

    ProfileSignInSheet(store::QuorAppStore& store, ProfileSummary profile, QWidget* parent = nullptr);

    accounts::ProfileSignInView* view() const { return view_; }

  private:
    accounts::ProfileSignInView* view_;
};

}  // namespace quorlex::router
