// An account's badge: its provider's mark, and with `showsName` its name, in the account's
// colour. It reads as one element whose label, hint and tooltip are the account's full label.
#pragma once

#include <QWidget>

#include "store/router/ProfileReadings.hpp"

namespace quorlex::accounts {

class ProfileBadge : public QWidget {
    Q_OBJECT
  public:
    ProfileBadge(store::ProfileIdentity identity, bool showsName, QWidget* parent = nullptr);

    void setIdentity(store::ProfileIdentity identity);
    // The name's font; the mark stays 16 × 16.
    void setNameFont(const QFont& font);
    const store::ProfileIdentity& identity() const { return identity_; }
    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    void follow();

    store::ProfileIdentity identity_;
    bool showsName_;
    QFont nameFont_;
};

}  // namespace quorlex::accounts
