/*
 * Ends the application in stages: participants save, those with work in flight finish it, then
 * quit_ runs. requestQuit() and terminate() call quit_ directly when nobody is busy; otherwise
 * finishDeferred() starts the work, and the last answer or the time limit leads to endDeferral().
 * One deferral runs at a time, and its state is shared by both entry points.
 */
#include "shell/QuitCoordinator.hpp"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QSessionManager>
#include <QTimer>

namespace quorlex::shell {

// exit(), not quit(): Qt's quit() first closes every window, and the last window's close asks
// this coordinator again, which would save twice and let a failed save refuse a termination
// that was already decided.
QuitCoordinator::QuitCoordinator(std::function<void()> quit, QObject* parent)
    : QObject(parent), quit_(quit ? std::move(quit) : [] { QCoreApplication::exit(0); }) {
    limitTimer_ = new QTimer(this);
    limitTimer_->setSingleShot(true);
    connect(limitTimer_, &QTimer::timeout, this, [this] {
        // Work that never ends must not keep the app from quitting: save what there is.
        endDeferral(saveForSessionEnd());
    });
}

void QuitCoordinator::addParticipant(QuitParticipant participant) {
    participants_.push_back(std::move(participant));
}

// Entries whose owner is gone are skipped, not erased, so pointers already handed out stay valid.
std::vector<QuitParticipant*> QuitCoordinator::live() {
    std::vector<QuitParticipant*> result;
    for (QuitParticipant& participant : participants_) {
        if (participant.owner) result.push_back(&participant);
    }
    return result;
}

QuitCoordinator::Answer QuitCoordinator::requestQuit() {
    if (deferring_) return Answer::later;
    const auto participants = live();
    // All saves come before any finish: if the second of three fails, the third is not asked and
    // no work has been started.
    for (QuitParticipant* participant : participants) {
        if (!participant->save()) return Answer::cancel;
    }
    std::vector<QuitParticipant*> busy;
    for (QuitParticipant* participant : participants) {
        if (participant->hasWorkInFlight && participant->hasWorkInFlight()) busy.push_back(participant);
    }
    if (busy.empty()) {
        quit_();
        return Answer::quitNow;
    }
    finishDeferred(std::move(busy));
    return Answer::later;
}

void QuitCoordinator::terminate() {
    // Set before the check below, so a deferral that requestQuit() began also ends in a quit.
    terminating_ = true;
    if (deferring_) return;
    saveForSessionEnd();
    std::vector<QuitParticipant*> busy;
    for (QuitParticipant* participant : live()) {
        if (participant->hasWorkInFlight && participant->hasWorkInFlight()) busy.push_back(participant);
    }
    if (busy.empty()) return quit_();
    finishDeferred(std::move(busy));
}

bool QuitCoordinator::saveForSessionEnd() {
    // Every participant saves, even after one failed.
    bool saved = true;
    // save() stands left of &&; the other way round, one failure would skip the remaining saves.
    for (QuitParticipant* participant : live()) saved = participant->save() && saved;
    return saved;
}

void QuitCoordinator::followSessionEnd(QGuiApplication& app) {
#ifndef QT_NO_SESSIONMANAGER
    connect(&app, &QGuiApplication::commitDataRequest, this, [this](QSessionManager& manager) {
        if (!saveForSessionEnd() && manager.allowsInteraction()) {
            manager.cancel();
            manager.release();
        }
    });
#else
    (void)app;
#endif
}

void QuitCoordinator::followTermination(QCoreApplication& app, std::function<void()> willTerminate) {
    connect(&app, &QCoreApplication::aboutToQuit, this, std::move(willTerminate));
}

void QuitCoordinator::finishDeferred(std::vector<QuitParticipant*> busy) {
    // The state is complete before the first finish call, because a participant may answer at
    // once: with two busy, an immediate first answer leaves pending_ at 1.
    deferring_ = true;
    pending_ = static_cast<int>(busy.size());
    allSaved_ = true;
    // The first deferral captures 1, its end moves the counter to 2 and the next captures 3, so a
    // late answer carrying 1 is dropped.
    const unsigned deferral = ++deferral_;
    limitTimer_->start(finishLimit_);
    for (QuitParticipant* participant : busy) {
        QPointer<QuitCoordinator> self(this);
        participant->finish([self, deferral](bool saved) {
            if (!self || self->deferral_ != deferral || !self->deferring_) return;
            self->allSaved_ = self->allSaved_ && saved;
            if (--self->pending_ == 0) self->endDeferral(self->allSaved_);
        });
    }
}

void QuitCoordinator::endDeferral(bool quit) {
    if (!deferring_) return;
    limitTimer_->stop();
    deferring_ = false;
    ++deferral_;
    // Without terminate(), a failed save ends the deferral with false and the app keeps running.
    quit = quit || terminating_;
    emit deferredQuitEnded(quit);
    if (quit) quit_();
}

}  // namespace quorlex::shell
