// The controller between one session's terminal frames and its canvas. It binds the canvas to
// one session run at a time, runs the poll loop (fit the pseudo-terminal to the canvas's grid,
// fetch, paint, pause by recent input and output), paints each frame, and relays what the
// canvas sends: the operator's keys with the screen they were typed on, everything else as
// plain input. One per live terminal view, on the main thread.
#pragma once

#include <QObject>
#include <QPointer>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <qcoro/qcorotask.h>

#include "client/Cancellation.hpp"
#include "client/QuorRadozuClient.hpp"
#include "model/SessionSnapshot.hpp"
#include "model/TerminalFrameStream.hpp"
#include "store/SessionWorkspaceRestoration.hpp"
#include "store/TerminalAttachOwner.hpp"
#include "store/TerminalInputQueue.hpp"
#include "terminal/SessionTerminalCanvas.hpp"
#include "terminal/TerminalPollClock.hpp"

namespace quorlex::terminal {

// The session run a canvas is bound to, and the connection it was seen on.
using TerminalOwner = store::TerminalAttachOwner;

// What the view owner hands the coordinator on every update.
struct LiveTerminalInputs {
    SessionSnapshot session;
    // None: the view only paints `session`.
    std::shared_ptr<client::QuorRadozuClient> client;
    bool supportsTerminalFrame = true;
    std::uint64_t connectionGeneration = 0;
    std::function<void(std::string)> onInput;
    // Guarded input; the last argument is called once the store took the keys. None disables
    // typing.
    std::function<void(std::string, std::optional<store::TerminalInputScreen>,
                       std::function<void()>)>
        onOperatorInput;
    // The keys are on their way when `onOperatorInput` returns, not a turn later.
    bool operatorInputLeavesAtOnce = false;
    int fontSize = TerminalView::kDefaultFontSize;
    // The history reader covers the terminal: no typing into it meanwhile.
    bool historyIsOpen = false;
    // Holds the remembered frames and the scroll places; none keeps neither.
    QPointer<store::SessionWorkspaceRestoration> restoration;
};

class LiveTerminalCoordinator : public QObject {
    Q_OBJECT

  public:
    using Request = std::function<QCoro::Task<SessionSnapshot>()>;
    using Resize = std::function<QCoro::Task<void>(int cols, int rows)>;

    static constexpr auto typingPause = std::chrono::milliseconds(25);
    static constexpr auto outputPause = std::chrono::milliseconds(60);
    static constexpr auto idlePause = std::chrono::milliseconds(400);
    static constexpr auto echoDelay = std::chrono::milliseconds(8);
    static constexpr auto fitRetry = std::chrono::seconds(3);
    static constexpr auto settleTime = std::chrono::milliseconds(40);
    static constexpr auto fastPeriod = std::chrono::milliseconds(350);
    static constexpr auto echoRetry = std::chrono::milliseconds(20);
    static constexpr int echoRetries = 8;
    static constexpr const char* typeAgainText =
        "Connecting terminal\u2026 Type again when the prompt appears.";

    explicit LiveTerminalCoordinator(SessionTerminalCanvas& canvas,
                                     TerminalPollClock& clock = continuousPollClock(),
                                     QObject* parent = nullptr);
    ~LiveTerminalCoordinator() override;

    // Poll loops of every coordinator still running; tests wait for 0 before they end.
    static int runningLoops();

    // Applies the owner's current inputs; starts polling a live session.
    void update(const LiveTerminalInputs& inputs);
    // The input callbacks alone, as update copies them.
    void setInputHandlers(const LiveTerminalInputs& inputs);
    void bind(const SessionSnapshot& session, const void* client, std::uint64_t generation);
    void detach();
    // True when the frame was replayed into the canvas.
    bool paint(const SessionSnapshot& frame);
    // Paints the frame remembered for the session being attached, when one fits the grid.
    void attachRememberedFrame();
    void viewportChanged(int cols, int rows);
    // Bytes from the canvas: `operatorEvent` while it delivers a key, paste or mouse event.
    void relay(std::string_view bytes, bool operatorEvent);

    // The poll loop with the given fetch and resize; runs until detach, another run answers,
    // or the session has ended.
    void startPolling(SessionSnapshot session, Request request, Resize resize);
    QCoro::Task<SessionSnapshot> requestFrame(std::shared_ptr<client::QuorRadozuClient> daemon,
                                              SessionSnapshot session,
                                              std::shared_ptr<TerminalFrameStream> stream,
                                              client::CancellationToken cancel);
    static QCoro::Task<void> sendResize(std::shared_ptr<client::QuorRadozuClient> daemon,
                                        std::string id, int cols, int rows);
    // A resize in turn with the run's other resizes, sent only while `viewer` is the run's
    // newest attached view (or `force`); without remembered frames it is sent at once.
    static QCoro::Task<void> resize(std::shared_ptr<client::QuorRadozuClient> daemon,
                                    std::string id,
                                    QPointer<store::SessionWorkspaceRestoration> restoration,
                                    std::shared_ptr<store::TerminalAttachFrames::Viewer> viewer,
                                    bool force, int cols, int rows);
    // This view's registration with the remembered frames, while bound.
    const std::shared_ptr<store::TerminalAttachFrames::Viewer>& viewer() const { return viewer_; }
    // Another view of the run, attached after this one, is still there: its grid is the
    // session's.
    bool isOlderView() const;

    // State the loop and the relay keep, for the view owner and tests.
    const std::optional<TerminalOwner>& owner() const { return owner_; }
    bool canWrite() const { return canWrite_; }
    bool holdsAutomatedInput() const { return holdsAutomatedInput_; }
    const std::optional<store::TerminalInputScreen>& displayedScreen() const {
        return displayedScreen_;
    }
    const std::optional<std::pair<int, int>>& viewport() const { return viewport_; }
    int viewportRevision() const { return viewportRevision_; }
    int fittedRevision() const { return fittedRevision_; }
    std::uint64_t inputRevision() const { return inputRevision_; }
    bool isPolling() const { return loopsHere_ > 0; }
    const std::optional<std::string>& paintedTail() const { return painted_.tail; }
    bool missingTerminalFrame() const { return missingTerminalFrame_; }
    // Set from a bind until the first paint.
    bool isAttaching() const { return attaching_.has_value(); }

  signals:
    // After every paint that fed bytes.
    void painted();

  private:
    QCoro::Task<void> pollLoop(SessionSnapshot session, Request request, Resize resize,
                               client::CancellationToken cancel);
    enum class Step { next, pause, end };
    QCoro::Task<Step> fit(SessionSnapshot& current, Instant& retryAt,
                          std::optional<int>& failedRevision, const Request& request,
                          const Resize& resize, const client::CancellationToken& cancel);
    QCoro::Task<Step> recoverFit(SessionSnapshot& current, int target, const Request& request,
                                 const client::CancellationToken& cancel);
    QCoro::Task<Step> fetch(SessionSnapshot& current, const Request& request,
                            const client::CancellationToken& cancel);
    QCoro::Task<void> pause(const SessionSnapshot& current);
    QCoro::Task<SessionSnapshot> awaitEcho(SessionSnapshot reference, int revision,
                                           const Request& request);
    QCoro::Task<void> wait(std::chrono::nanoseconds duration);
    bool ownedBy(const SessionSnapshot& frame) const { return !owner_ || owner_->matches(frame); }
    void sendOperator(std::string text);
    // Keeps a painted frame for the next view of this run, at the grid the daemon now has.
    void remember(const SessionSnapshot& frame);
    void restoreScrollPlace();
    void recordScrollPlace();
    void takeOperatorInput(const std::optional<TerminalOwner>& typedFor);
    void registerViewer(const TerminalOwner& owner);
    // The newer view of the run went: this view's own grid is the session's again.
    void becomeNewest();

    SessionTerminalCanvas& canvas_;
    TerminalPollClock& clock_;
    QPointer<SessionTerminalCanvas> canvasGuard_;

    std::optional<TerminalOwner> owner_;
    std::shared_ptr<store::TerminalAttachFrames::Viewer> viewer_;
    QPointer<store::SessionWorkspaceRestoration> restoration_;
    std::optional<SessionSnapshot> attaching_;
    bool checkedScrollBookmark_ = false;
    std::optional<store::TerminalScrollBookmark::Incarnation> scrollIncarnation_;
    PaintedFrames painted_;
    std::function<void(std::string)> onInput_;
    std::function<void(std::string, std::optional<store::TerminalInputScreen>,
                       std::function<void()>)>
        onOperatorInput_;
    std::string sessionId_;
    bool canWrite_ = true;
    bool holdsAutomatedInput_ = false;
    std::optional<client::CancellationSource> polling_;
    int loopsHere_ = 0;
    std::optional<std::pair<int, int>> viewport_;
    std::optional<Instant> viewportSettlesAt_;
    bool needsViewportReport_ = false;
    int viewportRevision_ = 0;
    int fittedRevision_ = -1;
    std::optional<client::CancellationSource> pollWait_;
    std::optional<Instant> interactiveUntil_;
    std::optional<Instant> activeOutputUntil_;
    bool supportsTerminalFrame_ = false;
    bool operatorInputLeavesAtOnce_ = false;
    bool missingTerminalFrame_ = false;
    std::optional<store::TerminalInputScreen> displayedScreen_;
    std::uint64_t inputRevision_ = 0;
    std::optional<Instant> acknowledged_;
    // When the read whose reply was painted last was asked for.
    std::optional<Instant> fetchedFrom_;
};

}  // namespace quorlex::terminal
