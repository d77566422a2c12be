/*
 * Delays the progress display with a single-shot timer, so that a quick attempt never shows it,
 * and emits changed() only when a visible flag changes.
 */
#include "store/WorkspaceConnectionFeedback.hpp"

namespace quorlex::store {

WorkspaceConnectionFeedback::WorkspaceConnectionFeedback() {
    timer_.setSingleShot(true);
    timer_.setInterval(500);
    timer_.setTimerType(Qt::PreciseTimer);
    connect(&timer_, &QTimer::timeout, this, [this] {
        if (showsProgress_) return;
        showsProgress_ = true;
        emit changed();
    });
}

void WorkspaceConnectionFeedback::start() {
    // Repeated calls do not restart the timer, which would put the display off again; only
    // finish() arms a new cycle.
    if (armed_) return;
    armed_ = true;
    timer_.start();
}

void WorkspaceConnectionFeedback::finish() {
    timer_.stop();
    armed_ = false;
    // Must be read before the flags are cleared.
    const bool changedAny = showsProgress_ || snapshotDelayed_;
    showsProgress_ = false;
    snapshotDelayed_ = false;
    if (changedAny) emit changed();
}

void WorkspaceConnectionFeedback::setSnapshotDelayed(bool delayed) {
    if (snapshotDelayed_ == delayed) return;
    snapshotDelayed_ = delayed;
    emit changed();
}

}  // namespace quorlex::store
