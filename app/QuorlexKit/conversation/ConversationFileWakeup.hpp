// When a live conversation view should read its conversation again: at once, then at a fixed
// interval, and whenever its wake file is written, extended, renamed or deleted. Wake-ups
// between two reads count as one: `woke` is emitted when one becomes pending, and the owner
// takes it before it reads.
#pragma once

#include <chrono>
#include <optional>

#include <QObject>
#include <QString>
#include <QTimer>

class QFileSystemWatcher;

namespace quorlex::conversation {

class ConversationFileWakeup : public QObject {
    Q_OBJECT
  public:
    // A file that does not exist (or none) leaves the interval alone to wake the owner. The file
    // is watched once: after a rename or delete it is not looked for again.
    ConversationFileWakeup(std::optional<QString> file, std::chrono::milliseconds interval,
                           QObject* parent = nullptr);

    // Takes the pending wake-up; false when there is none.
    bool take();
    bool pending() const { return pending_; }
    bool watchesFile() const { return watcher_ != nullptr; }

  signals:
    void woke();

  private:
    void wake();

    QTimer timer_;
    QFileSystemWatcher* watcher_ = nullptr;
    bool pending_ = false;
};

}  // namespace quorlex::conversation
