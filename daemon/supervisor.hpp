// What every method works on: the sessions with their holders, the notifications, the
// workspace versions of the long poll and the store; and the holder watch that keeps each
// session current.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <asio.hpp>

#include "daemon/board.hpp"
#include "daemon/event_line.hpp"
#include "daemon/notifications.hpp"
#include "daemon/options.hpp"
#include "daemon/router.hpp"
#include "daemon/session.hpp"
#include "daemon/store.hpp"
#include "daemon/usage_counts.hpp"
#include "daemon/worker_pool.hpp"
#include "daemon/workspace.hpp"
#include "model/QueueMethods.hpp"
#include "model/StateSnapshot.hpp"
#include "protocol/holder_request.hpp"

namespace quord {

// The session a request names, with the guards every session method honours: another run
// of the session than the caller saw, or another device, is refused.
struct SessionTarget {
    std::string id;
    std::optional<std::int64_t> expectedStartedAt;
    std::optional<std::string> deviceId;

    static SessionTarget fromJson(const Json& params);
};

class Devices;

class Supervisor {
  public:
    Supervisor(asio::io_context& io, const DaemonOptions& options, Store& store);

    asio::io_context& io;
    const DaemonOptions& options;
    Store& store;
    const std::chrono::steady_clock::time_point startedAt;
    NotificationBook notifications;
    WorkspaceHistory history;
    std::vector<std::shared_ptr<Session>> sessions;
    // Spawns past their checks and not yet in `sessions`, counted against the bound on sessions.
    std::size_t spawning = 0;
    // What those spawns' own texts take of the local sessions' budget.
    std::size_t spawningBytes = 0;
    Router router;
    Board board;
    bool stopping = false;
    bool shutdownRequested = false;
    // Devices, the endpoint and the fleet; made by the daemon's core.
    std::shared_ptr<Devices> devices;
    // Reads of transcripts, off the loop.
    WorkerPool readers;
    UsageCounts usage;

    // Loads what the store keeps (a record that cannot be read is set aside and logged),
    // then follows the holders of open sessions, and of sessions ended by a lost holder
    // whose holder is there after all.
    void load();
    void resume();
    void stop();

    // ---- Workspace: changes wake the long polls.
    void touch();
    // How many changes have been told.
    std::uint64_t revision() const { return revision_; }
    // A change of output alone (a screen epoch, an output time, screen text): the long polls
    // hear of it a gap after the last telling (and a quarter gap from now at the soonest), with
    // whatever else moved meanwhile, so fifty busy terminals or a user's typing cost a few
    // workspace replies a second, not one per line or key.
    void touchWithin(std::chrono::milliseconds gap);
    // A terminal whose output alone keeps moving has its screen text read, and the long polls
    // told, this often at most: a read carries the output's tail, and a flood read and told at
    // every poll would keep the watch, every caller behind it and every client's main thread
    // busy. Its last screen is read once the gap has passed. Half a second: a reply then
    // carries most of fifty once-a-second printers at once, and each reply costs every client
    // a pass over all its sessions, while a row's text is still not read later than a glance.
    static constexpr std::chrono::milliseconds kMovingOutputGap{500};
    // Returns at the deadline or at the next change, whichever comes first.
    asio::awaitable<void> waitForChange(std::chrono::steady_clock::time_point deadline);
    std::vector<quorlex::SessionSnapshot> sessionSnapshots() const;
    quorlex::StateSnapshot stateSnapshot(std::vector<quorlex::SessionSnapshot> sessions,
                                         std::vector<quorlex::DaemonNotification> notes) const;

    // ---- Sessions.
    // The named session; throws "session_not_found" or "session_changed".
    std::shared_ptr<Session> find(const SessionTarget& target);
    std::shared_ptr<Session> find(const Json& params) {
        return find(readParams<SessionTarget>(params));
    }
    // Saves what the holder reported; a store failure is logged and retried at the next
    // change (the holder's state is live either way).
    void persist(Session& s);
    // A caller's change: `next` is saved first and becomes the view only once it is stored.
    void saveView(Session& s, quorlex::SessionSnapshot next);
    // The same for the queue.
    void saveQueue(Session& s, std::vector<quorlex::QueuedPrompt> next);
    // Cuts the watcher's wait short.
    void poke(Session& s);

    // ---- Holder exchanges.
    asio::awaitable<quor_protocol::HolderResponse> holder(
        std::shared_ptr<Session> s, quor_protocol::HolderRequest request,
        std::chrono::milliseconds timeout = std::chrono::seconds(5));
    // The same over one of the session's kept connections.
    enum class Kept { input, frames };
    asio::awaitable<quor_protocol::HolderResponse> holder(
        std::shared_ptr<Session> s, Kept kept, quor_protocol::HolderRequest request,
        std::chrono::milliseconds timeout = std::chrono::seconds(5));
    // Reads the holder's input state (no screen text) over the kept connection of typed input
    // and folds it into the session.
    asio::awaitable<quor_protocol::HolderSnapshot> holderState(std::shared_ptr<Session> s);
    // The same with the screen lines.
    asio::awaitable<quor_protocol::HolderSnapshot> holderScreen(std::shared_ptr<Session> s);
    // Folds a holder snapshot into the session; true when callers see a change.
    bool applyHolderSnapshot(Session& s, const quor_protocol::HolderSnapshot& snap,
                             bool& outputMoved);
    void applyLines(Session& s, const quor_protocol::HolderSnapshot& snap);
    // When a reset wait that names no time of its own ends.
    std::int64_t resetWaitEnd(const Session& s) const;
    // Takes the reset time a limit screen's lines show.
    void readScreenReset(Session& s);
    // True when the holder's process has gone (or its pid names another process now) or
    // its socket has been removed. A holder that only does not answer is not gone.
    bool holderGone(const Session& s) const;
    // Records the end of a session whose holder has gone: with the exit code its metadata
    // file gives, else as a lost holder (its queued prompts stay, and are told of).
    void holderEnded(Session& s);
    // The agent's own notifications a snapshot carried (the holder hands each over once).
    void postHolderNotifications(Session& s, const quor_protocol::HolderSnapshot& snap);
    // The turn state as a hook or our own prompt set it, against the screen it was set on.
    void setTurn(Session& s, quorlex::AgentState state);

    // ---- Watching (holder_watch.cpp).
    void startWatching(const std::shared_ptr<Session>& s);
    // Returns once the session has ended, or nobody follows it any more (it was closed or
    // the daemon stops), or at `bound`, whichever comes first.
    asio::awaitable<void> waitForEnd(std::shared_ptr<Session> s, std::chrono::milliseconds bound);
    // Wakes those waiting in waitForEnd(): the session's watcher has let it go.
    void wakeEndWaiters(Session& s);

    // ---- Delivery (delivery.cpp).
    struct Steered {
        bool delivered = false;
        std::string heldReason;  // set when the prompt was queued
    };
    // A prompt as the mode says: delivered now when the screen takes it, else queued.
    asio::awaitable<Steered> steer(std::shared_ptr<Session> s, std::string prompt,
                                   quorlex::SteerMode mode,
                                   PromptOrigin origin = PromptOrigin::owner);
    // Delivers one prompt now; false with a reason when it must wait.
    asio::awaitable<bool> deliver(std::shared_ptr<Session> s, std::string text,
                                  std::string* heldReason);
    asio::awaitable<void> deliverQueued(std::shared_ptr<Session> s);
    asio::awaitable<quorlex::QueueFlushResult> flushQueue(std::shared_ptr<Session> s);
    // Appends a prompt to the session's queue (stored first).
    // Throws when the queue of `s`, or all queues together, have no room for `prompt` more;
    // for a paired router's prompt, also when routers' prompts already fill their share.
    void checkQueueRoom(const Session& s, std::string_view prompt,
                        PromptOrigin origin = PromptOrigin::owner) const;
    void enqueue(Session& s, std::string text, PromptOrigin origin = PromptOrigin::owner);
    // Throws when `next`, as the view of `s` (or of a session being spawned, without `s`),
    // would take the local sessions' own texts past their budget; a change that grows
    // nothing always passes. Returns what `next` takes of it.
    std::size_t checkSessionRoom(const Session* s, const quorlex::SessionSnapshot& next) const;
    // Why the session's screen, as last read, takes no prompt now; none when it does.
    std::optional<std::string> holdReason(const Session& s) const;
    // When the watcher must next read the session though nothing changes on its screen: a
    // reset time to come, or the empty prompt's settling.
    static std::optional<std::chrono::steady_clock::time_point> lookAgainAt(const Session& s);

    // ---- Hook and status-line events (events.cpp).
    void applyEvent(const DaemonEvent& event);

    // ---- Holder processes this daemon started.
    void reapChildren();
    // The wait status of a child that has exited, once.
    std::optional<int> takeExited(pid_t pid);

  private:
    asio::awaitable<void> watch(std::shared_ptr<Session> s);
    asio::awaitable<void> finish(std::shared_ptr<Session> s);
    asio::awaitable<bool> awaitChange(std::shared_ptr<Session> s,
                                      std::optional<std::chrono::steady_clock::time_point> until,
                                      std::optional<quor_protocol::HolderSnapshot>* carried);
    asio::awaitable<void> waitInHolder(std::shared_ptr<Session> s,
                                       std::optional<quor_protocol::HolderSnapshot>* carried);
    void noteUnreachable(Session& s, const std::string& why);
    HolderChannel& channelOf(Session& s);
    HolderStream& streamOf(Session& s);
    asio::awaitable<std::string> interrupt(std::shared_ptr<Session> s);
    void applyHook(const HookEvent& e);
    void applyStatusline(const StatuslineEvent& e);

    std::vector<std::shared_ptr<asio::steady_timer>> waiters_;
    std::uint64_t revision_ = 0;
    std::chrono::steady_clock::time_point toldAt_{};
    std::shared_ptr<asio::steady_timer> deferredTelling_;
    std::map<pid_t, int> exitedChildren_;
};

}  // namespace quord
