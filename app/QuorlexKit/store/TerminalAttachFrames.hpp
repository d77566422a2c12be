// The last painted frame of the twelve most recent session runs, so that a terminal view
// built again for one of them (the user switched back) paints it at once instead of waiting
// for the daemon. A frame is handed out only while it provably still is what the terminal
// shows. It also knows the newest view of each run and runs that run's grid resizes one
// after another, so that two views of one session (a second window, a split) never resize
// its terminal against each other: only the newest attached view may. Owned by the
// workspace restoration, for one connection; main thread only.
#pragma once

#include <QObject>
#include <QUuid>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <qcoro/qcorotask.h>

#include "model/SessionSnapshot.hpp"
#include "store/TerminalAttachOwner.hpp"

namespace quorlex::store {

// One resize of a run, done when `finished` is emitted.
class TerminalResizeTurn : public QObject {
    Q_OBJECT

  public:
    QUuid id = QUuid::createUuid();
    bool done = false;
    void finish() {
        done = true;
        emit finished();
    }

  signals:
    void finished();
};

class TerminalAttachFrames {
  public:
    using Owner = TerminalAttachOwner;
    // Columns by rows, as the view reported them.
    using Grid = std::pair<int, int>;
    using Work = std::function<QCoro::Task<void>()>;

    // One binding of a terminal view to a run; `attached` while the view is bound to it.
    struct Viewer {
        explicit Viewer(Owner o) : owner(std::move(o)) {}
        Viewer(const Viewer&) = delete;
        Viewer& operator=(const Viewer&) = delete;
        ~Viewer() {
            if (gone) gone();
        }
        const Owner owner;
        bool attached = true;
        // Called when the newest view of the run went and this one is the newest again.
        std::function<void()> becameLatest;
        std::function<void()> gone;
    };
    struct LatestViewer {
        std::weak_ptr<Viewer> viewer;
        // Identifies the entry once the viewer has gone.
        const Viewer* address = nullptr;
    };

    struct Frame {
        Owner owner;
        Grid grid;
        std::string tail;
        std::vector<std::string> lines;
        // The lines' looks and the terminal state the tail left, which the session list
        // does not carry: a tail that lost its start needs both to paint as it was.
        std::vector<std::string> styles;
        std::string tailState;
        std::optional<SessionTerminalModes> modes;
        std::optional<std::int64_t> lastOutputAt;
        // Where the tail ends and the grids it was written at, as a whole frame.
        std::optional<TerminalFrameRange> range;
    };

    static constexpr std::size_t capacity = 12;
    static constexpr std::size_t maxTailBytes = 0x20000;
    static constexpr std::size_t maxLinesBytes = 0x40000;

    // Keeps what a view has just painted at `grid`, replacing the owner's older frame.
    void remember(const SessionSnapshot& session, const Owner& owner, Grid grid);
    // The session to paint on attach, its tail taken from the remembered frame; none unless
    // the frame was painted at this grid and still matches the session.
    std::optional<SessionSnapshot> frame(const SessionSnapshot& session, const Owner& owner,
                                         Grid grid) const;

    const std::deque<Frame>& recent() const { return recent_; }

    // A view binding to a run: forgets the viewers that no longer exist and makes this one the
    // run's latest. When it goes, the newest of the run's remaining views is the latest again.
    std::shared_ptr<Viewer> registerViewer(const Owner& owner);
    // The latest view of a run that still exists, none once all are gone.
    std::shared_ptr<Viewer> latestViewer(const Owner& owner) const;
    // Runs `work` after the run's earlier resizes have ended, however they ended, while the
    // viewer is still the run's latest and attached (or `force`); otherwise throws
    // client::Cancelled and runs nothing. The work's error is rethrown.
    QCoro::Task<void> resize(std::shared_ptr<Viewer> viewer, bool force, Work work);
    // Resizes under way or queued.
    bool isResizing(const Owner& owner) const;

  private:
    // Shared with the resizes under way, which may outlive this object.
    struct Registry {
        std::vector<std::pair<Owner, LatestViewer>> viewers;
        std::vector<std::pair<Owner, std::shared_ptr<TerminalResizeTurn>>> resizing;
        std::shared_ptr<Viewer> latest(const Owner& owner) const;
        std::shared_ptr<TerminalResizeTurn> turn(const Owner& owner) const;
        void forget(const Owner& owner, const Viewer* gone);
    };
    static QCoro::Task<void> runResize(std::shared_ptr<Registry> registry,
                                       std::shared_ptr<Viewer> viewer, bool force, Work work);

    std::deque<Frame> recent_;  // oldest first, at most one per owner
    std::shared_ptr<Registry> registry_ = std::make_shared<Registry>();
};

}  // namespace quorlex::store
