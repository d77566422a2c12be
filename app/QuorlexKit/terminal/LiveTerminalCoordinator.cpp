// Binding, painting and input relay of the live terminal coordinator; the poll loop is in
// LiveTerminalPoll.cpp.
#include "terminal/LiveTerminalCoordinator.hpp"

#include <QTimer>

#include "protocol/daemon_contract.hpp"
#include "diagnostics/InteractionMetrics.hpp"
#include "protocol/utf8.hpp"
#include "client/ClientRequests.hpp"
#include "diagnostics/ContinuousClock.hpp"
#include "diagnostics/InteractionMetrics.hpp"
#include "model/QuorRPCError.hpp"
#include "store/TerminalEchoWait.hpp"

namespace quorlex::terminal {

// The canvas is held by reference and may be destroyed first, so canvasGuard_ is checked before
// later use. Its plain callbacks capture a QPointer because, unlike the connections made with
// `this` as context, Qt does not remove them when the coordinator dies.
LiveTerminalCoordinator::LiveTerminalCoordinator(SessionTerminalCanvas& canvas,
                                                 TerminalPollClock& clock, QObject* parent)
    : QObject(parent), canvas_(canvas), clock_(clock), canvasGuard_(&canvas) {
    QPointer<LiveTerminalCoordinator> self(this);
    canvas_.viewportChanged = [self](int cols, int rows) {
        if (self) self->viewportChanged(cols, rows);
    };
    connect(&canvas_, &TerminalView::sendBytes, this, [this](const QByteArray& bytes) {
        relay(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())),
              canvas_.deliveringOperatorEvent());
    });
    connect(&canvas_, &TerminalView::scrolled, this, [this] { recordScrollPlace(); });
    canvas_.followsSharedGrid = [self] { return self && self->isOlderView(); };
}

// A view without a registration or without remembered frames is never older, so it keeps its own
// grid.
bool LiveTerminalCoordinator::isOlderView() const {
    return restoration_ && viewer_ &&
           restoration_->terminalFrames().latestViewer(viewer_->owner) != viewer_;
}

void LiveTerminalCoordinator::registerViewer(const TerminalOwner& owner) {
    viewer_ = restoration_->terminalFrames().registerViewer(owner);
    QPointer<LiveTerminalCoordinator> self(this);
    // Told while the newer view is being destroyed: acted on once that has ended.
    viewer_->becameLatest = [self] {
        if (!self) return;
        QTimer::singleShot(0, self.data(), [self] {
            if (self) self->becomeNewest();
        });
    };
    // The newest view again: its own grid is the one the session takes.
    canvas_.fitToOwnGrid();
}

void LiveTerminalCoordinator::becomeNewest() {
    // This runs a turn after the notice: by then the view may have been detached, overtaken by
    // another view, or lost its canvas.
    if (!viewer_ || isOlderView() || !canvasGuard_) return;
    canvas_.fitToOwnGrid();
    const int before = viewportRevision_;
    canvas_.reportGrid(true);
    // The grid it reported while older was fitted without resizing the session.
    if (viewportRevision_ == before && viewport_) ++viewportRevision_;
    if (pollWait_) pollWait_->cancel();
}

// Detaching first cancels the poll loop and its pause, before the canvas callbacks are taken away.
LiveTerminalCoordinator::~LiveTerminalCoordinator() {
    detach();
    if (canvasGuard_) {
        canvas_.viewportChanged = nullptr;
        canvas_.followsSharedGrid = nullptr;
    }
}

// The order matters: restoration_ is set before bind, which registers the viewer with it, and the
// handlers are set after bind, which clears onInput_ and canWrite_. Calling it again for the same
// run refreshes font and handlers and leaves a running loop alone.
void LiveTerminalCoordinator::update(const LiveTerminalInputs& inputs) {
    const SessionSnapshot& session = inputs.session;
    const bool live = inputs.client && !session.endedAt;
    restoration_ = inputs.restoration;
    bind(session, inputs.client.get(), inputs.connectionGeneration);
    canvas_.setFontPointSize(inputs.fontSize);
    setInputHandlers(inputs);
    // Until a frame with a tail has been painted there is no prompt to type at, so relay holds
    // input back.
    if (!painted_.tail) canWrite_ = false;
    if (!live) {
        // Must come before pendingFrame is set, since detach clears that callback.
        detach();
        QPointer<LiveTerminalCoordinator> self(this);
        canvas_.pendingFrame = [self, session] {
            if (self) self->paint(session);
        };
        canvas_.runAfterResize();
        return;
    }
    // The flag is raised when bind drops the known grid of an earlier run, and is spent by this
    // one report.
    canvas_.reportGrid(needsViewportReport_);
    needsViewportReport_ = false;
    if (attaching_) {
        // Swaps in the newer snapshot, so that the remembered frame is looked up with the current
        // state of the session.
        attaching_ = session;
        QPointer<LiveTerminalCoordinator> self(this);
        canvas_.pendingFrame = [self] {
            if (self) self->attachRememberedFrame();
        };
        canvas_.runAfterResize();
    }
    // Shown again after a detach: the newest view of the run once more.
    if (!viewer_ && restoration_ && owner_) registerViewer(*owner_);
    // At most one loop per binding. A change of owner has already reset polling_ through bind, so
    // a new loop starts below with the new client.
    if (polling_) return;
    auto daemon = inputs.client;
    auto stream = std::make_shared<TerminalFrameStream>();
    QPointer<LiveTerminalCoordinator> self(this);
    polling_.emplace();
    const auto cancel = polling_->token();
    // Not a coroutine itself: each call starts the named one with copies of what it needs.
    Request request = [self, daemon, session, stream, cancel] {
        // Ends the fetch as a cancellation once the coordinator is gone.
        if (!self) throw client::Cancelled();
        return self->requestFrame(daemon, session, stream, cancel);
    };
    // Captures copies and not the coordinator, so a resize can finish after it is gone. The token
    // is read when the resize is called: once the loop has been cancelled, the resize is forced.
    Resize resize = [daemon, id = session.id, restoration = restoration_, viewer = viewer_,
                     cancel](int cols, int rows) {
        return LiveTerminalCoordinator::resize(daemon, id, restoration, viewer,
                                               cancel.isCancelled(), cols, rows);
    };
    pollLoop(session, std::move(request), std::move(resize), cancel);
}

void LiveTerminalCoordinator::setInputHandlers(const LiveTerminalInputs& inputs) {
    // Typing needs both a handler and a closed history reader.
    canvas_.setOperatorInputEnabled(static_cast<bool>(inputs.onOperatorInput) && !inputs.historyIsOpen);
    onOperatorInput_ = inputs.onOperatorInput;
    operatorInputLeavesAtOnce_ = inputs.operatorInputLeavesAtOnce;
    onInput_ = inputs.onInput;
    supportsTerminalFrame_ = inputs.supportsTerminalFrame;
}

void LiveTerminalCoordinator::startPolling(SessionSnapshot session, Request request,
                                           Resize resize) {
    if (polling_) return;
    polling_.emplace();
    pollLoop(std::move(session), std::move(request), std::move(resize), polling_->token());
}

// Does nothing when run and connection are unchanged. Otherwise the old run is detached, this view
// is registered for the new one, and everything learned from the old run is forgotten. `client`
// serves only as identity and as a sign that a connection exists; it is not called.
void LiveTerminalCoordinator::bind(const SessionSnapshot& session, const void* client,
                                   std::uint64_t generation) {
    const TerminalOwner next = TerminalOwner::of(session, client, generation);
    if (owner_ == next) return;
    const bool wasBound = owner_.has_value();
    // Half-typed input-method text belongs to the run it was typed for.
    if (wasBound) canvas_.discardMarkedInput();
    // Comes before owner_ changes, so the old loop is cancelled and the old registration released
    // before the new one is made.
    detach();
    owner_ = next;
    if (restoration_) registerViewer(next);
    canWrite_ = false;
    onInput_ = nullptr;
    sessionId_ = session.id;
    painted_ = PaintedFrames{};
    checkedScrollBookmark_ = false;
    scrollIncarnation_.reset();
    if (client && !session.endedAt)
        canvas_.showNotice(SessionTerminalCanvas::connectingText);
    else
        canvas_.hideNotice();
    interactiveUntil_.reset();
    acknowledged_.reset();
    fetchedFrom_.reset();
    activeOutputUntil_.reset();
    // The new run may be on another daemon, so the frame method is tried again.
    missingTerminalFrame_ = false;
    displayedScreen_.reset();
    attaching_ = session;
    // On a first bind the canvas has shown no other run, so a grid it already reported stays
    // valid.
    if (!wasBound) return;
    // Another session in a canvas that showed one: nothing of the old screen may remain.
    viewport_.reset();
    ++viewportRevision_;
    needsViewportReport_ = true;
    // While this is set, recordScrollPlace ignores scroll signals, so clearing the screen is not
    // saved as the reader's place.
    canvas_.replaying = true;
    canvas_.resetEngine();
    // The escape sequence makes the cursor visible, which the old run may have hidden.
    canvas_.feedEngine("\x1b[?25h");
    canvas_.missingMouseNegotiation = false;
    canvas_.finishPaint(Redraw::full, false);
    canvas_.replaying = false;
}

// owner_ and the painted frames are kept, so a later update for the same run registers a new
// viewer and starts polling without binding again. Calling it twice does no harm.
void LiveTerminalCoordinator::detach() {
    // Cleared before the pointer is released, because others can still share the registration.
    if (viewer_) viewer_->attached = false;
    viewer_.reset();
    if (polling_) polling_->cancel();
    if (pollWait_) pollWait_->cancel();
    polling_.reset();
    if (canvasGuard_) canvas_.pendingFrame = nullptr;
    // Revisions start at 0 and only rise, so -1 matches none and the next loop finds no grid
    // fitted.
    fittedRevision_ = -1;
    attaching_.reset();
}

// Tried on an update and again on a grid change, since the frame must match the canvas's columns
// and rows. Once a frame of this run is painted, paint clears attaching_ and further calls do
// nothing.
void LiveTerminalCoordinator::attachRememberedFrame() {
    if (!attaching_ || !owner_ || !restoration_ || !canvasGuard_) return;
    const auto grid = canvas_.reportableGrid();
    if (!grid) return;
    auto frame = restoration_->terminalFrames().frame(*attaching_, *owner_,
                                                      {grid->width(), grid->height()});
    // None: the first polled frame paints.
    if (!frame) return;
    paint(*frame);
}

void LiveTerminalCoordinator::remember(const SessionSnapshot& frame) {
    // Frames are kept per grid, so one without a known grid cannot be filed.
    if (!owner_ || !viewport_ || !restoration_) return;
    restoration_->terminalFrames().remember(frame, *owner_, *viewport_);
}

void LiveTerminalCoordinator::restoreScrollPlace() {
    if (!restoration_) return;
    const auto bookmark = restoration_->scrollBookmark(sessionId_);
    if (!bookmark) return;
    // No row means the bookmark does not fit this terminal content; the view then stays where it
    // is.
    if (const auto row = bookmark->restoredRow(canvas_.terminal(), scrollIncarnation_))
        canvas_.scrollToRow(*row);
}

void LiveTerminalCoordinator::recordScrollPlace() {
    // Before the saved place has been looked up, a scroll would overwrite it; during a replay the
    // movement is the program's and not the reader's.
    if (!checkedScrollBookmark_ || canvas_.replaying || !restoration_ || !owner_) return;
    // With nothing to scroll there is no place to record, and the earlier bookmark is kept.
    if (!canvas_.terminal().canScroll()) return;
    restoration_->setScrollBookmark(
        store::TerminalScrollBookmark::capture(canvas_.terminal(), scrollIncarnation_),
        sessionId_);
}

// Refuses frames of another run. For an accepted one the input state is updated first, even when
// admitFrame then finds nothing to paint, so false does not mean the frame had no effect. Only a
// frame that gets through extends the active output period and emits painted.
bool LiveTerminalCoordinator::paint(const SessionSnapshot& frame) {
    if (!ownedBy(frame) || !canvasGuard_) return false;
    canvas_.hideNotice();
    // From now on only newer frames paint; a remembered one would go back in time.
    attaching_.reset();
    scrollIncarnation_ = store::TerminalScrollBookmark::Incarnation::of(frame);
    canWrite_ = frame.isOpen();
    // Sent along with operator keys, so they carry the screen the operator was looking at.
    displayedScreen_ = store::TerminalInputScreen{frame.screenState, frame.screenEpoch,
                                                  frame.terminalForegroundPGID,
                                                  frame.hasTerminalDraft};
    // While this holds, relay drops whatever the canvas sends outside an operator event.
    holdsAutomatedInput_ =
        frame.screenState == ScreenState::client_reset_wait || frame.isInputGuardedByLimit();
    const auto toPaint = admitFrame(painted_, frame);
    if (!toPaint) return false;
    const auto start = diagnostics::ContinuousClock::now();
    // Pushed forward by each admitted frame: output at 0 ms and at 200 ms keeps the period open
    // until 550 ms.
    activeOutputUntil_ = clock_.now() + fastPeriod;
    // A full repaint rebuilds the scroll-back and would drop a reader to the bottom.
    const bool scrolledBack = canvas_.terminal().scrollPosition() < 1;
    canvas_.replaying = true;
    const Redraw redraw = paintFrame(canvas_, painted_.memory, *toPaint);
    // The saved place is applied on the first frame with a tail, and after a full repaint only if
    // the reader was scrolled back beforehand; a reader at the bottom stays there.
    if (!frame.ptyTail.empty() &&
        (!checkedScrollBookmark_ || (scrolledBack && redraw == Redraw::full))) {
        restoreScrollPlace();
        checkedScrollBookmark_ = true;
    }
    canvas_.missingMouseNegotiation = painted_.memory.missingMouseNegotiation;
    // Still inside the replay, so scrolling caused by the finish is not recorded as the reader's.
    canvas_.finishPaint(redraw);
    canvas_.replaying = false;
    canvas_.paintChangesNow();
    if (redraw != Redraw::none) {
        canvas_.notePaintedFrame();
        diagnostics::InteractionMetrics::shared().record(
            diagnostics::InteractionMetric::terminalApply,
            diagnostics::fractionalMilliseconds(diagnostics::ContinuousClock::now() - start));
    }
    store::TerminalEchoWait::shared().painted();
    emit painted();
    return true;
}

// A first grid counts as settled at once; a later one gets settleTime, which each further change
// restarts. Changes at 100 ms and 120 ms move the settling time from 140 ms to 160 ms.
void LiveTerminalCoordinator::viewportChanged(int cols, int rows) {
    const std::pair grid(cols, rows);
    if (viewport_ == grid) return;
    // The grid a remembered frame must match has just changed.
    attachRememberedFrame();
    if (viewport_)
        viewportSettlesAt_ = clock_.now() + settleTime;
    else
        viewportSettlesAt_.reset();
    viewport_ = grid;
    ++viewportRevision_;
    // Cuts the pause short, so the loop sees the new revision now and not when the pause runs out.
    if (pollWait_) pollWait_->cancel();
}

void LiveTerminalCoordinator::relay(std::string_view bytes, bool operatorEvent) {
    if (!onInput_ || bytes.empty()) return;
    // Keys typed before the first paint are dropped, not queued. The operator is told only while a
    // notice is already showing; other bytes go silently.
    if (!canWrite_) {
        if (operatorEvent && canvas_.noticeText()) canvas_.showNotice(typeAgainText);
        return;
    }
    if (!operatorEvent && holdsAutomatedInput_) return;
    std::string text = quor_protocol::utf8::utf8_lossy(bytes);
    const Instant now = clock_.now();
    // True for the first input after a quiet spell. A key at 0 ms wakes and opens the period until
    // 350 ms; one at 200 ms does not wake but extends it to 550 ms.
    const bool wakes = !interactiveUntil_ || now >= *interactiveUntil_;
    if (operatorEvent && onOperatorInput_) {
        if (wakes) ++inputRevision_;
        sendOperator(std::move(text));
        store::TerminalEchoWait::shared().keySent();
        // Every key ends a pause: the fetch goes out right behind the key, and the holder
        // keeps a read that finds nothing new until the echo arrives, so the echo paints as it
        // comes. A key that leaves a turn later wakes the fetch a turn later too, so the key
        // leaves first and the echo does not wait behind the fetch's own send; a key already
        // on its way wakes it now, and the read reaches the holder before the echo does.
        if (operatorInputLeavesAtOnce_) {
            if (pollWait_) pollWait_->cancel();
        } else {
            // Queued with this object as context, so the call is discarded if the coordinator is
            // destroyed first.
            QMetaObject::invokeMethod(
                this,
                [this] {
                    if (pollWait_) pollWait_->cancel();
                },
                Qt::QueuedConnection);
        }
    } else {
        onInput_(std::move(text));
        // Unlike operator keys, plain input ends a pause only when it opens a new fast period.
        if (wakes && pollWait_) pollWait_->cancel();
    }
    interactiveUntil_ = now + fastPeriod;
}

void LiveTerminalCoordinator::sendOperator(std::string text) {
    // The screen goes along only while frames come from the frame method; after the fallback the
    // keys are sent without one.
    const bool frames = supportsTerminalFrame_ && !missingTerminalFrame_;
    QPointer<LiveTerminalCoordinator> self(this);
    // Copied now, so an answer that arrives after a rebind can be told from one for the current
    // run.
    auto typedFor = owner_;
    onOperatorInput_(std::move(text), frames ? displayedScreen_ : std::nullopt,
                     [self, typedFor] {
                         if (self) self->takeOperatorInput(typedFor);
                     });
}

// Called once the store took the keys. The fast period restarts from this moment and not from the
// key press, and the raised revision marks the input as new.
void LiveTerminalCoordinator::takeOperatorInput(const std::optional<TerminalOwner>& typedFor) {
    if (typedFor != owner_) return;
    ++inputRevision_;
    const Instant now = clock_.now();
    acknowledged_ = now;
    interactiveUntil_ = now + fastPeriod;
    if (pollWait_) pollWait_->cancel();
}

// Asks for a frame from the stream's cursor and lets the stream turn the reply into a full
// snapshot. If the daemon does not know the method, that is noted until the next bind, and this
// and later requests inspect the whole session instead.
QCoro::Task<SessionSnapshot> LiveTerminalCoordinator::requestFrame(
    std::shared_ptr<client::QuorRadozuClient> daemon, SessionSnapshot session,
    std::shared_ptr<TerminalFrameStream> stream, client::CancellationToken cancel) {
    QPointer<LiveTerminalCoordinator> self(this);
    if (supportsTerminalFrame_ && !missingTerminalFrame_) {
        client::TerminalFrameTarget target{session.id, session.startedAt, stream->cursor(), true};
        try {
            auto call = daemon->call<SessionSnapshot>(
                std::string(quor_protocol::method::session_terminal_frame), target, cancel);
            SessionSnapshot reply = co_await std::move(call);
            co_return stream->apply(std::move(reply));
        } catch (const QuorRPCError& error) {
            const bool missing = error.kind() == QuorRPCError::Kind::daemonError &&
                                 (error.code() == quor_protocol::error_code::unknown_method ||
                                  error.code() == quor_protocol::error_code::method_not_found);
            // Any other error goes to the caller, so a passing failure does not switch the run to
            // the fallback.
            if (!missing) throw;
        }
        // The coordinator may have been destroyed while the call was suspended, so it is checked
        // before a member is written.
        if (!self) throw client::Cancelled();
        missingTerminalFrame_ = true;
    }
    auto inspect = daemon->inspectSession(session.id, cancel);
    co_return co_await std::move(inspect);
}

// Static, with its arguments by value, so it touches no coordinator state after a suspension.
QCoro::Task<void> LiveTerminalCoordinator::resize(
    std::shared_ptr<client::QuorRadozuClient> daemon, std::string id,
    QPointer<store::SessionWorkspaceRestoration> restoration,
    std::shared_ptr<store::TerminalAttachFrames::Viewer> viewer, bool force, int cols, int rows) {
    if (!restoration || !viewer) {
        auto sending = sendResize(std::move(daemon), std::move(id), cols, rows);
        co_await std::move(sending);
        co_return;
    }
    // The queue gets a function and not a started call, so nothing is sent until this resize has
    // its turn.
    auto queued = restoration->terminalFrames().resize(
        std::move(viewer), force, [daemon, id, cols, rows] { return sendResize(daemon, id, cols, rows); });
    co_await std::move(queued);
}

QCoro::Task<void> LiveTerminalCoordinator::sendResize(
    std::shared_ptr<client::QuorRadozuClient> daemon, std::string id, int cols, int rows) {
    auto call = daemon->sessionResize(std::move(id), cols, rows);
    const SessionResizeResult result = co_await std::move(call);
    // A refusal arrives as a normal reply; throwing makes it fail for the caller in the same way
    // as a failed call.
    if (!result.ok)
        throw QuorRPCError::daemonError("resize_declined", "The holder kept its existing grid.");
}

}  // namespace quorlex::terminal
