// Every way of quitting (the Quit item, the tray, closing the last window) goes through
// requestQuit(), so that nothing the user typed is lost: each participant saves first (a failed
// save cancels the quit; SIGTERM's terminate() saves what it can and quits), and work still in flight (keystrokes queued for a
// terminal) is finished before the app ends, for at most `finishLimit`, after which the
// participants save once more and the quit goes on.
#pragma once

#include <chrono>
#include <functional>
#include <list>
#include <vector>

#include <QObject>
#include <QPointer>

class QCoreApplication;
class QGuiApplication;
class QTimer;

namespace quorlex::shell {

struct QuitParticipant {
    // The participant is dropped when its owner is destroyed; it never keeps it alive.
    QPointer<QObject> owner;
    // Writes drafts and presentation; false cancels the quit (the owner shows why).
    std::function<bool()> save;
    // Whether finish must run before the app may end.
    std::function<bool()> hasWorkInFlight;
    // Ends the work, then calls `done` with whether the save that follows it succeeded.
    std::function<void(std::function<void(bool saved)> done)> finish;
};

class QuitCoordinator : public QObject {
    Q_OBJECT
  public:
    enum class Answer { quitNow, cancel, later };

    // `quit` ends the application; the default leaves its event loop at once
    // (QCoreApplication::exit), without asking the windows again.
    explicit QuitCoordinator(std::function<void()> quit = {}, QObject* parent = nullptr);

    void addParticipant(QuitParticipant participant);
    void setFinishLimit(std::chrono::milliseconds limit) { finishLimit_ = limit; }

    // Asks to quit; `later` means a deferred quit runs (a second request starts no second one).
    Answer requestQuit();
    // The system ends the app (SIGTERM): every participant saves what it can and work in
    // flight gets its time, but a failed save does not keep the app running.
    void terminate();
    bool isDeferring() const { return deferring_; }

    // The desktop session is ending (logout): there is no time to finish queued work, only
    // to save. False when a save failed.
    bool saveForSessionEnd();
    // Saves when the session manager asks; a failed save asks it to cancel the logout,
    // where it lets the app ask.
    void followSessionEnd(QGuiApplication& app);
    // Runs `willTerminate` (the performance flush) once the application is about to end,
    // whichever way it quits.
    void followTermination(QCoreApplication& app, std::function<void()> willTerminate);

  signals:
    // The deferred quit ended: true when the app was told to quit.
    void deferredQuitEnded(bool quit);

  private:
    std::vector<QuitParticipant*> live();
    void finishDeferred(std::vector<QuitParticipant*> busy);
    void endDeferral(bool quit);

    std::function<void()> quit_;
    // A list, so that the pointers a deferral holds stay valid when a participant is added.
    std::list<QuitParticipant> participants_;
    std::chrono::milliseconds finishLimit_{10'000};
    bool deferring_ = false;
    // The deferral ends in a quit whatever the saves answer.
    bool terminating_ = false;
    int pending_ = 0;
    bool allSaved_ = true;
    // Answers from a deferral that has already ended (by time) are ignored.
    unsigned deferral_ = 0;
    QTimer* limitTimer_ = nullptr;
};

}  // namespace quorlex::shell
