// The poll loop of a live terminal: settle, fit, fetch, pause; and the echo wait after a fit.
#include <atomic>

#include "terminal/LiveTerminalCoordinator.hpp"

namespace quorlex::terminal {
namespace {

// Spans the coordinators of the whole process, while loopsHere_ belongs to one of them. Atomic, so
// the count can be read from another thread.
std::atomic<int> loops{0};

// Lives in the coroutine frame, so the count also drops when the loop ends by an exception or its
// frame is destroyed while suspended.
struct CountedLoop {
    CountedLoop() { ++loops; }
    ~CountedLoop() { --loops; }
};

// A difference in any one of the three counts as an echo: a reply with the same tail but newer
// screen lines already ends the retries of awaitEcho.
bool sameScreen(const SessionSnapshot& a, const SessionSnapshot& b) {
    return a.ptyTail == b.ptyTail && a.screenLines == b.screenLines &&
           a.terminalModes == b.terminalModes;
}

// A fetch whose failure counts as no reply.
QCoro::Task<std::optional<SessionSnapshot>> tryFetch(const LiveTerminalCoordinator::Request& request) {
    // The handler takes every exception, a cancellation included, so callers must look at their
    // own token before they read an empty result as a failed fetch.
    try {
        auto fetching = request();
        co_return co_await std::move(fetching);
    } catch (...) {
        co_return std::nullopt;
    }
}

}  // namespace

int LiveTerminalCoordinator::runningLoops() {
    return loops.load();
}

QCoro::Task<void> LiveTerminalCoordinator::wait(std::chrono::nanoseconds duration) {
    // A fresh source for each wait, so that a cancel aimed at an earlier one cannot cut this one
    // short.
    pollWait_.emplace();
    auto sleeping = clock_.sleepFor(duration, pollWait_->token());
    co_await std::move(sleeping);
}

// The arguments are taken by value and live in the coroutine frame. fit, fetch and recoverFit
// borrow them by reference, which holds because the loop awaits each before it goes on. The
// coordinator may be gone after any await, so `self` is tested before members are used again.
QCoro::Task<void> LiveTerminalCoordinator::pollLoop(SessionSnapshot session, Request request,
                                                    Resize resize,
                                                    client::CancellationToken cancel) {
    CountedLoop counted;
    QPointer<LiveTerminalCoordinator> self(this);
    ++loopsHere_;
    SessionSnapshot current = std::move(session);
    Instant retryAt = clock_.now();
    std::optional<int> failedRevision;
    while (self && !cancel.isCancelled() && canvasGuard_) {
        // Read before the awaits below: if inputRevision_ moves during a fit or fetch, the pass
        // skips its pause and asks again at once.
        const std::uint64_t cycleInput = inputRevision_;
        if (viewportSettlesAt_ && clock_.now() < *viewportSettlesAt_ &&
            fittedRevision_ != viewportRevision_) {
            pollWait_.emplace();
            auto settling = clock_.sleepUntil(*viewportSettlesAt_, pollWait_->token());
            co_await std::move(settling);
            // Starts over instead of fitting right away, since the settle time or the revision may
            // have moved during the sleep.
            continue;
        }
        // A failed revision is held back until retryAt, a newer one is not: with revision 4
        // failed, revision 5 is due as soon as it has settled. An empty failedRevision equals no
        // revision.
        const bool fitDue = viewport_ && fittedRevision_ != viewportRevision_ &&
                            !(failedRevision == viewportRevision_ && clock_.now() < retryAt);
        Step step = Step::pause;
        if (fitDue) {
            auto fitting = fit(current, retryAt, failedRevision, request, resize, cancel);
            step = co_await std::move(fitting);
        } else if (painted_.tail) {
            auto fetching = fetch(current, request, cancel);
            step = co_await std::move(fetching);
        }
        if (!self || step == Step::end || cancel.isCancelled()) break;
        if (step == Step::next || inputRevision_ != cycleInput) continue;
        auto pausing = pause(current);
        co_await std::move(pausing);
    }
    if (self) --loopsHere_;
}

QCoro::Task<LiveTerminalCoordinator::Step> LiveTerminalCoordinator::fit(
    SessionSnapshot& current, Instant& retryAt, std::optional<int>& failedRevision,
    const Request& request, const Resize& resize, const client::CancellationToken& cancel) {
    QPointer<LiveTerminalCoordinator> self(this);
    // The revision may move during the awaits below; what they bring belongs to this one and its
    // grid.
    const int target = viewportRevision_;
    const auto [cols, rows] = *viewport_;
    std::exception_ptr failure;
    try {
        auto fetching = request();
        SessionSnapshot reply = co_await std::move(fetching);
        if (!self || cancel.isCancelled()) co_return Step::end;
        if (!ownedBy(reply)) co_return Step::end;
        // The viewport moved on before the resize went out, so the outdated grid is not sent and
        // the next pass fits the newer one without a pause.
        if (viewportRevision_ != target) {
            failedRevision.reset();
            co_return Step::next;
        }
        if (reply.endedAt) {
            current = reply;
            fittedRevision_ = target;
            paint(reply);
            co_return Step::end;
        }
        auto resizing = resize(cols, rows);
        co_await std::move(resizing);
        if (!self) co_return Step::end;
        // `reply` was fetched before the resize, which gives awaitEcho a screen to tell the redraw
        // from.
        auto echo = awaitEcho(reply, target, request);
        SessionSnapshot settled = co_await std::move(echo);
        if (!self) co_return Step::end;
        // Holds only while nothing has been painted yet and the session still runs at the same
        // revision.
        if (!painted_.tail && viewportRevision_ == target && !settled.endedAt &&
            !settled.terminalModes && term::lacksMouseNegotiation(settled.ptyTail)) {
            // A program that may never redraw by itself: two grid changes make it.
            auto narrower = resize(cols > SessionTerminalCanvas::kMinCols ? cols - 1 : 13, rows);
            co_await std::move(narrower);
            if (!self) co_return Step::end;
            std::optional<SessionSnapshot> nudged;
            // A failure here is swallowed because the grid is already altered: leaving now would
            // skip the resize back to `cols`.
            try {
                auto nudging = awaitEcho(settled, target, request);
                nudged = co_await std::move(nudging);
            } catch (...) {
            }
            if (!self) co_return Step::end;
            auto back = resize(cols, rows);
            co_await std::move(back);
            if (!self) co_return Step::end;
            auto again = awaitEcho(nudged ? *nudged : settled, target, request);
            settled = co_await std::move(again);
            if (!self) co_return Step::end;
        }
        // Recorded ahead of the checks below, because the resize has been made even if the loop
        // was cancelled meanwhile. If the viewport moved on, its revision still differs from
        // fittedRevision_ and the next pass fits again.
        current = settled;
        fittedRevision_ = target;
        failedRevision.reset();
        if (cancel.isCancelled()) co_return Step::end;
        if (viewportRevision_ != target) co_return Step::next;
        if (!ownedBy(settled)) co_return Step::end;
        paint(settled);
        remember(settled);
        co_return settled.endedAt ? Step::end : Step::pause;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self || cancel.isCancelled()) co_return Step::end;
    if (isOlderView()) {
        // Not asked again: only the newest view's grid is the session's, and this view shows
        // that grid as it is.
        fittedRevision_ = target;
        failedRevision.reset();
    } else {
        retryAt = clock_.now() + fitRetry;
        failedRevision = target;
    }
    // Runs after the handler and not in it, as C++ allows no co_await inside a catch block.
    auto recovering = recoverFit(current, target, request, cancel);
    co_return co_await std::move(recovering);
}

// After a failed fit: one fetch and paint of what the terminal shows at its old grid.
QCoro::Task<LiveTerminalCoordinator::Step> LiveTerminalCoordinator::recoverFit(
    SessionSnapshot& current, int target, const Request& request,
    const client::CancellationToken& cancel) {
    QPointer<LiveTerminalCoordinator> self(this);
    auto fetching = tryFetch(request);
    const auto reply = co_await std::move(fetching);
    if (!self || cancel.isCancelled()) co_return Step::end;
    // No pause after a missing reply: at the same revision the fit is now held back or marked as
    // done, so the next pass makes an ordinary fetch if something was painted, or else goes to its
    // pause.
    if (!reply || viewportRevision_ != target) co_return Step::next;
    if (!ownedBy(*reply)) co_return Step::end;
    current = *reply;
    paint(*reply);
    co_return reply->endedAt ? Step::end : Step::pause;
}

QCoro::Task<LiveTerminalCoordinator::Step> LiveTerminalCoordinator::fetch(
    SessionSnapshot& current, const Request& request, const client::CancellationToken& cancel) {
    QPointer<LiveTerminalCoordinator> self(this);
    const int requestRevision = viewportRevision_;
    const Instant asked = clock_.now();
    auto fetching = tryFetch(request);
    const auto reply = co_await std::move(fetching);
    if (!self || cancel.isCancelled()) co_return Step::end;
    // A reply asked for under an older viewport is dropped unpainted, and the next pass can fit at
    // once.
    if (viewportRevision_ != requestRevision) co_return Step::next;
    if (!reply) co_return Step::pause;
    if (!ownedBy(*reply)) co_return Step::end;
    // The time of asking, not of the reply, so that pause can take off what the read itself
    // lasted.
    fetchedFrom_ = asked;
    paint(*reply);
    // Kept for the pause after the paint: a copy of the whole tail is no part of the echo.
    current = *reply;
    // Also when nothing was replayed: the reply may carry newer screen lines for the same
    // output, which the next view's match needs.
    if (fittedRevision_ == requestRevision) remember(*reply);
    co_return reply->endedAt ? Step::end : Step::pause;
}

QCoro::Task<void> LiveTerminalCoordinator::pause(const SessionSnapshot& current) {
    std::chrono::nanoseconds pauseFor = idlePause;
    const Instant now = clock_.now();
    // Without a frame range the idle pause stands, even while typing.
    if (current.frameRange) {
        if (interactiveUntil_ && now < *interactiveUntil_)
            pauseFor = typingPause;
        else if (activeOutputUntil_ && now < *activeOutputUntil_)
            pauseFor = outputPause;
    }
    // The cadence runs from one read's start to the next: a read the daemon held until
    // output came (or its hold ran out) has waited that long already. While typing, the next
    // read then goes out at once and is waiting in the holder when the next key's echo comes.
    if (fetchedFrom_) {
        // Of a pause of 50 ms, a read that took 30 leaves 20; one that took 70 leaves zero, not a
        // negative wait.
        const auto waited = now - *fetchedFrom_;
        fetchedFrom_.reset();
        if (waited.count() > 0)
            pauseFor = std::max<std::chrono::nanoseconds>(pauseFor - waited, {});
    }
    // Serves one pause and can only shorten it. Were echoDelay 8 ms, an acknowledgement 3 ms old
    // would turn a remaining 50 into 5, while one 60 ms old would change nothing.
    if (acknowledged_) {
        const auto elapsed = now - *acknowledged_;
        acknowledged_.reset();
        if (elapsed.count() >= 0 && elapsed < pauseFor) {
            const auto shortened = std::max<std::chrono::nanoseconds>(echoDelay - elapsed, {});
            if (shortened < pauseFor) pauseFor = shortened;
        }
    }
    auto waiting = wait(pauseFor);
    co_await std::move(waiting);
}

// Asks once, then up to echoRetries times more while the screen still equals the reference.
// Running out of tries is no error: the last reply is returned, changed or not.
QCoro::Task<SessionSnapshot> LiveTerminalCoordinator::awaitEcho(SessionSnapshot reference,
                                                                int revision,
                                                                const Request& request) {
    QPointer<LiveTerminalCoordinator> self(this);
    auto first = request();
    SessionSnapshot latest = co_await std::move(first);
    for (int i = 0; i < echoRetries; ++i) {
        // There is no snapshot to give for a coordinator that is gone; the handler in fit catches
        // this and then ends on its own test of `self`.
        if (!self) throw client::Cancelled();
        // Such a pass awaits nothing, so the condition stays true and the remaining passes run out
        // without a sleep or a request.
        if (!sameScreen(latest, reference) || latest.endedAt || viewportRevision_ != revision)
            continue;
        auto sleeping = clock_.sleepFor(echoRetry, {});
        co_await std::move(sleeping);
        auto again = request();
        latest = co_await std::move(again);
    }
    co_return latest;
}

}  // namespace quorlex::terminal
