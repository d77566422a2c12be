/*
 * Folds timer ticks, changes to an optional watched file and one queued call at construction into
 * a single pending flag; after woke() is emitted, no further one follows until take() clears the
 * flag.
 */
#include "conversation/ConversationFileWakeup.hpp"

#include <QFileInfo>
#include <QFileSystemWatcher>

namespace quorlex::conversation {

ConversationFileWakeup::ConversationFileWakeup(std::optional<QString> file,
                                               std::chrono::milliseconds interval, QObject* parent)
    : QObject(parent) {
    timer_.setInterval(interval);
    connect(&timer_, &QTimer::timeout, this, &ConversationFileWakeup::wake);
    if (file && QFileInfo(*file).isFile()) {
        watcher_ = new QFileSystemWatcher(this);
        if (watcher_->addPath(*file))
            connect(watcher_, &QFileSystemWatcher::fileChanged, this, &ConversationFileWakeup::wake);
        else {
            // Dropped so that watchesFile() reports false when the path could not be added; the
            // timer still wakes the owner.
            delete watcher_;
            watcher_ = nullptr;
        }
    }
    timer_.start();
    // The first wake-up comes at once.
    QTimer::singleShot(0, this, &ConversationFileWakeup::wake);
}

bool ConversationFileWakeup::take() {
    const bool was = pending_;
    pending_ = false;
    return was;
}

void ConversationFileWakeup::wake() {
    if (pending_) return;
    // Set before emitting, so a directly connected slot that calls take() finds the wake-up and
    // its clearing is not overwritten.
    pending_ = true;
    emit woke();
}

}  // namespace quorlex::conversation
