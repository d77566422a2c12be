// The window-modal sheet that reads the earlier conversations of a session: the sessions its
// conversation ran in before, one message reader at a time.
#pragma once

#include <QDialog>

#include <vector>

#include "model/SessionSnapshot.hpp"

class QComboBox;
class QVBoxLayout;

namespace quorlex::store {
class QuorAppStore;
}

namespace quorlex::agents {

class MessageReader;

class EarlierConversationsSheet : public QDialog {
    Q_OBJECT
  public:
    EarlierConversationsSheet(store::QuorAppStore& store, std::vector<SessionSnapshot> sessions,
                              QWidget* parent = nullptr);

    QComboBox& chooser() { return *chooser_; }
    MessageReader* reader() const { return reader_; }

  private:
    void showSession(int index);

    store::QuorAppStore& store_;
    std::vector<SessionSnapshot> sessions_;
    QComboBox* chooser_;
    QVBoxLayout* column_;
    MessageReader* reader_ = nullptr;
};

}  // namespace quorlex::agents
