// Whether the current attempt to reach the daemon has run long enough (0.5 s) to show
// progress, and whether a workspace read was slow although the daemon still answers.
#pragma once

#include <QObject>
#include <QTimer>

namespace quorlex::store {

class WorkspaceConnectionFeedback : public QObject {
    Q_OBJECT
  public:
    WorkspaceConnectionFeedback();

    bool showsProgress() const { return showsProgress_; }
    bool snapshotDelayed() const { return snapshotDelayed_; }
    // One start/finish cycle shows progress at most once.
    void start();
    void finish();
    void setSnapshotDelayed(bool delayed);

  signals:
    void changed();

  private:
    QTimer timer_;
    bool armed_ = false;
    bool showsProgress_ = false;
    bool snapshotDelayed_ = false;
};

}  // namespace quorlex::store
