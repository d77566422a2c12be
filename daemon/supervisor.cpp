// The supervisor's shared state: loading, long-poll wake-ups, session lookup and storage,
// and folding holder replies into sessions.
#include "daemon/supervisor.hpp"

#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "daemon/async.hpp"
#include "daemon/clock.hpp"
#include "daemon/devices.hpp"
#include "daemon/holder_link.hpp"
#include "daemon/holder_process.hpp"
#include "daemon/limits.hpp"
#include "daemon/log.hpp"
#include "protocol/text.hpp"
#include "providers/reset_times.hpp"
#include "quor_version.hpp"

namespace quord {

namespace hop = quor_protocol::holder_op;

SessionTarget SessionTarget::fromJson(const Json& params) {
    const quorlex::ObjectReader in(params);
    return {in.required<std::string>("id"), in.optional<std::int64_t>("expected_started_at"),
            in.optional<std::string>("device_id")};
}

Supervisor::Supervisor(asio::io_context& io, const DaemonOptions& options, Store& store)
    : io(io),
      options(options),
      store(store),
      startedAt(std::chrono::steady_clock::now()),
      notifications(store, [this] { touch(); }),
      router(store, options, [this] { touch(); }),
      readers(io, 2),
      usage(io, readers, store) {}

void Supervisor::load() {
    for (auto& [id, record] : store.loadSessions()) {
        std::shared_ptr<Session> s;
        std::string why = "it is not JSON";
        if (!record.is_discarded()) {
            try {
                s = Session::fromDurable(record);
            } catch (const quorlex::DecodeError& e) {
                why = e.what();
            }
        }
        if (!s || s->id() != id) {
            if (s) why = "it names another id";
            keepAside(store, "sessions", id, "session record " + id, why);
            continue;
        }
        s->view.queuedPrompts = store.loadQueue(s->id(), &s->peerPrompts);
        s->wake = std::make_unique<asio::steady_timer>(io);
        s->storedRecord = s->durable().dump();
        sessions.push_back(s);
    }
    notifications.load();
    router.load();
}

void Supervisor::resume() {
    for (auto& s : sessions) {
        // An end without an exit code may have been a holder that did not answer in time.
        if (s->ended() && !s->view.exitCode && !holderGone(*s)) {
            logLine("session " + s->id() + ": its holder is still there; following it again");
            s->view.endedAt.reset();
            s->view.holderLost = false;
            s->running = true;
            persist(*s);
        }
        if (s->ended())
            asio::co_spawn(io, finish(s), asio::detached);
        else
            startWatching(s);
    }
    asio::co_spawn(io, monitorProfiles(*this), asio::detached);
}

void Supervisor::stop() {
    stopping = true;
    usage.stop();
    for (auto& s : sessions) {
        poke(*s);
        wakeEndWaiters(*s);
    }
    touch();
}

// ---- Workspace -----------------------------------------------------------------------------

void Supervisor::touch() {
    ++revision_;
    toldAt_ = std::chrono::steady_clock::now();
    if (deferredTelling_) {
        deferredTelling_->cancel();
        deferredTelling_.reset();
    }
    auto waiting = std::move(waiters_);
    waiters_.clear();
    for (auto& t : waiting) t->cancel();
}

void Supervisor::touchWithin(std::chrono::milliseconds gap) {
    if (deferredTelling_) return;
    // Never at once: the echo that moved the screen is on its way to the view, and a workspace
    // reply sent beside it would have the client decode it while it paints the echo.
    const auto due = std::max(toldAt_ + gap, std::chrono::steady_clock::now() + gap / 4);
    deferredTelling_ = std::make_shared<asio::steady_timer>(io, due);
    deferredTelling_->async_wait([this, timer = deferredTelling_](std::error_code ec) {
        if (!ec && deferredTelling_ == timer) touch();
    });
}

asio::awaitable<void> Supervisor::waitForChange(std::chrono::steady_clock::time_point deadline) {
    auto timer = std::make_shared<asio::steady_timer>(io, deadline);
    waiters_.push_back(timer);
    co_await timer->async_wait(awaitTuple());
    std::erase(waiters_, timer);
}

std::vector<quorlex::SessionSnapshot> Supervisor::sessionSnapshots() const {
    std::vector<quorlex::SessionSnapshot> list;
    list.reserve(sessions.size());
    for (const auto& s : sessions) list.push_back(snapshot(*s, true));
    if (devices) {
        auto remote = devices->remoteSessions();
        boundRemoteSessions(remote, loweredBound(kRemoteSessionBytesEnv, kMaxRemoteSessionBytes));
        for (auto& r : remote) list.push_back(std::move(r));
    }
    boundListedScreens(list, loweredBound(kListedScreenBytesEnv, kMaxListedScreenBytes));
    return list;
}

quorlex::StateSnapshot Supervisor::stateSnapshot(
    std::vector<quorlex::SessionSnapshot> list,
    std::vector<quorlex::DaemonNotification> notes) const {
    quorlex::StateSnapshot state;
    state.daemonVersion = QUOR_VERSION;
    state.sessions = std::move(list);
    state.notifications = std::move(notes);
    state.profiles = routerProfiles(*this);
    state.policy = router.policy();
    if (devices) state.devices = devices->list().devices;
    state.board = board.snapshot();
    return state;
}

// ---- Sessions ------------------------------------------------------------------------------

std::shared_ptr<Session> Supervisor::find(const SessionTarget& t) {
    for (auto& s : sessions) {
        if (s->id() != t.id) continue;
        if (t.expectedStartedAt && *t.expectedStartedAt != s->view.startedAt)
            throw RpcError(error_code::session_changed, "session " + t.id + " is another run than expected");
        if (t.deviceId && *t.deviceId != "local")
            throw RpcError(error_code::session_not_found, "no session " + t.id + " on device " + *t.deviceId);
        return s;
    }
    throw RpcError(error_code::session_not_found, "no session with id " + t.id);
}

void Supervisor::persist(Session& s) {
    if (s.closed) return;
    // Live screen changes come often; the store is written only when the record changed.
    OrderedJson record = s.durable();
    std::string text = record.dump();
    if (text == s.storedRecord) return;
    try {
        store.saveSession(s.id(), record);
        s.storedRecord = std::move(text);
    } catch (const StoreError& e) {
        // Unknown from now on, so that the next look at the session writes it again.
        s.storedRecord.clear();
        logLine("session " + s.id() + " was not saved: " + e.what());
    }
}

void Supervisor::saveView(Session& s, quorlex::SessionSnapshot next) {
    OrderedJson record = s.durable(&next);
    saveOrRefuse("session " + s.id(), [&] { store.saveSession(s.id(), record); });
    s.storedRecord = record.dump();
    s.view = std::move(next);
}

void Supervisor::saveQueue(Session& s, std::vector<quorlex::QueuedPrompt> next) {
    std::set<std::string> fromPeer;
    for (const auto& q : next)
        if (s.peerPrompts.contains(q.id)) fromPeer.insert(q.id);
    saveOrRefuse("the queue of session " + s.id(),
                 [&] { store.saveQueue(s.id(), next, fromPeer); });
    s.view.queuedPrompts = std::move(next);
    s.peerPrompts = std::move(fromPeer);
}

void Supervisor::poke(Session& s) {
    if (s.wake) s.wake->cancel();
    // A wait for the holder's next change ends only with its connection.
    if (s.waitingForChange && s.channel) s.channel->close();
    if (s.waitingForChange && s.stream) s.stream->close();
}

namespace {
std::size_t queuedPromptBytesBound() {
    static const std::size_t bound = loweredBound(kQueuedPromptBytesEnv, kMaxQueuedPromptBytes);
    return bound;
}
}  // namespace

void Supervisor::checkQueueRoom(const Session& s, std::string_view prompt, PromptOrigin origin) const {
    if (s.view.queuedPrompts.size() >= kMaxQueuedPrompts)
        throw RpcError(error_code::invalid_params, "the queue of session " + s.id() + " holds at most " +
                                             std::to_string(kMaxQueuedPrompts) + " prompts");
    const std::size_t bytes = wireBytes(prompt);
    std::size_t queued = bytes;
    std::size_t fromPeers = bytes;
    for (const auto& other : sessions) {
        if (other->view.activePrompt) queued += wireBytes(*other->view.activePrompt);
        for (const auto& q : other->view.queuedPrompts) {
            const std::size_t size = wireBytes(q.text);
            queued += size;
            if (other->peerPrompts.contains(q.id)) fromPeers += size;
        }
    }
    const std::size_t peerShare = queuedPromptBytesBound() / kPeerQueuedPromptShareDivisor;
    if (origin == PromptOrigin::peer && fromPeers > peerShare)
        throw RpcError(error_code::invalid_params,
                       "the queues of all sessions hold at most " + std::to_string(peerShare) +
                           " bytes of prompts from paired routers");
    if (queued > queuedPromptBytesBound())
        throw RpcError(error_code::invalid_params,
                       "the queues of all sessions hold at most " +
                           std::to_string(queuedPromptBytesBound()) + " bytes of prompts");
}

std::size_t Supervisor::checkSessionRoom(const Session* s, const quorlex::SessionSnapshot& next) const {
    static const std::size_t bound = loweredBound(kLocalSessionBytesEnv, kMaxLocalSessionBytes);
    const std::size_t cost = localSessionWireBytes(next);
    if (s && cost <= localSessionWireBytes(s->view)) return cost;
    std::size_t total = cost + spawningBytes;
    for (const auto& other : sessions)
        if (other.get() != s) total += localSessionWireBytes(other->view);
    if (total > bound)
        throw RpcError(error_code::invalid_params,
                       "the sessions of this computer hold at most " + std::to_string(bound) +
                           " bytes of titles, folders and labels");
    return cost;
}

void Supervisor::enqueue(Session& s, std::string text, PromptOrigin origin) {
    checkQueueRoom(s, text, origin);
    auto next = s.view.queuedPrompts;
    const std::string id = newUuid();
    next.push_back({id, std::move(text), nowSecs()});
    if (origin == PromptOrigin::peer) s.peerPrompts.insert(id);
    try {
        saveQueue(s, std::move(next));
    } catch (...) {
        // The queue stayed as it was; so does what is known of its origins.
        s.peerPrompts.erase(id);
        throw;
    }
}

// ---- Holder exchanges ----------------------------------------------------------------------

namespace {
// A write's reply names the input generation it left: the next typed write names it without a
// read of the state first, whoever wrote last.
void askInputGeneration(quor_protocol::HolderRequest& request) {
    if (auto* w = std::get_if<hop::InteractiveWrite>(&request)) w->answer_generation = true;
    if (auto* w = std::get_if<hop::Write>(&request)) w->answer_generation = true;
}
void noteInputGeneration(Session& s, const quor_protocol::HolderResponse& reply) {
    if (reply.ok && reply.input_generation)
        s.inputGeneration = std::max(s.inputGeneration, *reply.input_generation);
}
}  // namespace

asio::awaitable<quor_protocol::HolderResponse> Supervisor::holder(
    std::shared_ptr<Session> s, quor_protocol::HolderRequest request,
    std::chrono::milliseconds timeout) {
    if (s->closed) throw RpcError(error_code::session_not_found, "session was closed");
    askInputGeneration(request);
    auto reply = co_await holderRequest(s->socketPath, std::move(request), timeout);
    noteInputGeneration(*s, reply);
    co_return reply;
}

asio::awaitable<quor_protocol::HolderResponse> Supervisor::holder(
    std::shared_ptr<Session> s, Kept kept, quor_protocol::HolderRequest request,
    std::chrono::milliseconds timeout) {
    if (s->closed) throw RpcError(error_code::session_not_found, "session was closed");
    auto& channel = kept == Kept::input ? s->inputChannel : s->frameChannel;
    if (!channel) channel = std::make_unique<HolderChannel>(io.get_executor(), s->socketPath);
    askInputGeneration(request);
    auto reply = co_await channel->request(std::move(request), timeout);
    noteInputGeneration(*s, reply);
    co_return reply;
}

asio::awaitable<quor_protocol::HolderSnapshot> Supervisor::holderState(std::shared_ptr<Session> s) {
    auto reply = co_await holder(s, Kept::input, hop::InspectInput{});
    quor_protocol::HolderSnapshot snap = reply.snapshot.value_or(quor_protocol::HolderSnapshot{});
    bool moved = false;
    if (applyHolderSnapshot(*s, snap, moved)) touch();
    co_return snap;
}

namespace {
template <class T, class V>
void assign(T& field, V value, bool& changed) {
    if (field != value) {
        field = std::move(value);
        changed = true;
    }
}
}  // namespace

// The account's own hold when the router knows one still to come, else the daemon's default
// wait from now. The time the screen shows replaces it once the screen's lines are read.
std::int64_t Supervisor::resetWaitEnd(const Session& s) const {
    const std::int64_t now = nowSecs();
    if (const auto* p = router.findById(s.view.profileId); p && p->heldUntil && *p->heldUntil > now)
        return *p->heldUntil;
    return now + options.resetWait.count();
}

bool Supervisor::applyHolderSnapshot(Session& s, const quor_protocol::HolderSnapshot& snap,
                                     bool& outputMoved) {
    bool changed = false;
    auto& v = s.view;
    const bool endedBefore = s.ended();
    const quorlex::ScreenState previous = v.screenState;
    assign(v.screenState, screenStateOf(snap.dialog.state), changed);
    assign(v.screenEpoch, std::optional<std::uint64_t>(snap.dialog.screen_epoch), changed);
    s.epochs.observe(snap.dialog.screen_epoch, ScreenEpochs::Clock::now());
    if (s.settle.observe({v.screenState == quorlex::ScreenState::empty_input_box,
                          snap.dialog.screen_epoch, snap.input_generation},
                         PromptSettle::Clock::now()))
        changed = true;
    s.dialog = snap.dialog;
    std::optional<std::int64_t> pgid;
    if (snap.foreground_pgid) pgid = *snap.foreground_pgid;
    assign(v.terminalForegroundPGID, pgid, changed);
    assign(s.running, snap.running, changed);
    // A holder only ever counts its writes up, so a lower count is from a state read before a
    // write whose reply came in first: taken, it would have the next typed write refused. Only
    // another holder starts the count again.
    const bool sameHolder = !snap.meta.holder_pid || !v.holderPid || *v.holderPid == snap.meta.holder_pid;
    s.inputGeneration = sameHolder ? std::max(s.inputGeneration, snap.input_generation) : snap.input_generation;
    outputMoved = snap.last_output_at_ms != s.lastOutputMs;
    s.lastOutputMs = snap.last_output_at_ms;
    assign(v.lastOutputAt,
           std::optional<std::int64_t>(static_cast<std::int64_t>(snap.last_output_at_ms / 1000)),
           changed);
    if (snap.terminal_modes) {
        s.holderModes = *snap.terminal_modes;
        assign(v.terminalModes,
               std::optional(appTerminalModes(*snap.terminal_modes, snap.cursor_visible)),
               changed);
    }
    const auto& meta = snap.meta;
    std::optional<std::int64_t> child;
    if (meta.child_pid) child = *meta.child_pid;
    assign(v.pid, child, changed);
    if (meta.holder_pid) {
        assign(v.holderPid, std::optional<std::int64_t>(meta.holder_pid), changed);
        // The holder has just answered, so the process under its pid is the holder.
        if (!s.holderStartTicks) s.holderStartTicks = processStartTicks(meta.holder_pid);
    }
    if (meta.started_at) assign(v.startedAt, static_cast<std::int64_t>(meta.started_at), changed);
    if (!s.running) {
        std::optional<std::int64_t> code, signal;
        if (meta.exit_code) code = *meta.exit_code;
        if (meta.exit_signal) signal = *meta.exit_signal;
        assign(v.exitCode, code, changed);
        assign(v.exitSignal, signal, changed);
        if (v.exitCode && meta.ended_at)
            assign(v.endedAt, std::optional<std::int64_t>(meta.ended_at), changed);
    }
    if (v.screenState != previous) {
        if (v.screenState != quorlex::ScreenState::limit_dialog) s.heldReason.reset();
        if (v.screenState == quorlex::ScreenState::empty_input_box) s.hookState.reset();
        if (v.screenState != quorlex::ScreenState::unrecognized) s.typedDraft = false;
        if (v.screenState == quorlex::ScreenState::limit_dialog) noteLimitScreen(*this, s);
        s.resetWaitUntil.reset();
        s.resetReadFromScreen = false;
        if (v.screenState == quorlex::ScreenState::client_reset_wait)
            s.resetWaitUntil = resetWaitEnd(s);
        s.dialogNotePending = retireDialogNotifications(notifications, s, previous);
    }
    // A turn can end between two polls: an empty prompt drawn after the turn began means the
    // agent is no longer at work, whatever the hooks said last.
    if (v.screenState == quorlex::ScreenState::empty_input_box && s.hookState &&
        (*s.hookState == quorlex::AgentState::thinking ||
         *s.hookState == quorlex::AgentState::tool_running) &&
        v.screenEpoch.value_or(0) > s.hookEpoch) {
        s.hookState.reset();
        changed = true;
    }
    postHolderNotifications(s, snap);
    assign(s.holderReachable, true, changed);
    // An end is stored as soon as it is read. Every caller shows it at once, and the watcher
    // reads the last screen before it stores what changed: a daemon stopped in between came
    // back with the session running and its exit lost.
    if (!endedBefore && s.ended()) persist(s);
    return changed;
}

void Supervisor::postHolderNotifications(Session& s, const quor_protocol::HolderSnapshot& snap) {
    for (const auto& text : snap.notifications) {
        quorlex::DaemonNotification n;
        n.id = notifications.freshId(s.id());
        n.sessionId = s.id();
        n.title = s.view.title;
        n.body = quor_protocol::clip_text(text, kMaxHolderNoteChars);
        notifications.raise(std::move(n));
    }
}

void Supervisor::applyLines(Session& s, const quor_protocol::HolderSnapshot& snap) {
    s.linesMark = ScreenMark::of(snap);
    // New text on a screen whose state stands: any other change is told by its own caller.
    if (snap.screen_lines != s.screenLines) {
        s.screenLines = snap.screen_lines;
        touchWithin(kMovingOutputGap);
    }
    if (screenStateOf(snap.dialog.state) == s.screen()) readScreenReset(s);
    // The dialog's notification carries the lines of the dialog's own screen.
    if (s.dialogNotePending && screenStateOf(snap.dialog.state) == s.screen()) {
        s.dialogNotePending = false;
        postDialogNotification(notifications, s, snap.screen_lines);
    }
}

// The reset time a limit screen shows is the one callers see: the wait's end, or the menu's
// limit with the account's hold. A span counts from the first reading of its screen.
void Supervisor::readScreenReset(Session& s) {
    using quorlex::ScreenState;
    if (s.screen() != ScreenState::client_reset_wait && s.screen() != ScreenState::limit_dialog)
        return;
    const auto reading =
        quor_providers::read_screen_reset(s.screenLines, quor_providers::ResetClock::system());
    if (!reading || (reading->relative && s.resetReadFromScreen)) return;
    s.resetReadFromScreen = true;
    auto& at = s.screen() == ScreenState::limit_dialog ? s.limitResetAt : s.resetWaitUntil;
    if (at == reading->at) return;
    at = reading->at;
    if (s.screen() == ScreenState::limit_dialog && reading->at > nowSecs() &&
        router.findById(s.view.profileId))
        router.holdForLimit(s.view.profileId, reading->at);
    touch();
}

void Supervisor::setTurn(Session& s, quorlex::AgentState state) {
    s.hookState = state;
    s.hookEpoch = s.view.screenEpoch.value_or(0);
    if (state != quorlex::AgentState::idle) s.typedDraft = false;
}

asio::awaitable<quor_protocol::HolderSnapshot> Supervisor::holderScreen(
    std::shared_ptr<Session> s) {
    auto reply = co_await holder(s, hop::Inspect{});
    quor_protocol::HolderSnapshot snap = reply.snapshot.value_or(quor_protocol::HolderSnapshot{});
    bool moved = false;
    if (applyHolderSnapshot(*s, snap, moved)) touch();
    applyLines(*s, snap);
    co_return snap;
}

bool Supervisor::holderGone(const Session& s) const {
    struct stat st {};
    if (::lstat(s.socketPath.c_str(), &st) != 0 && errno == ENOENT) return true;
    if (!s.view.holderPid) return false;
    return processGone(static_cast<pid_t>(*s.view.holderPid), s.holderStartTicks);
}

void Supervisor::holderEnded(Session& s) {
    if (s.ended()) return;
    auto md = readHolderMetadata(s.metadataPath);
    auto& v = s.view;
    s.running = false;
    s.unreachable = false;
    v.terminalForegroundPGID.reset();
    if (md && md->exit_code) {
        v.exitCode = *md->exit_code;
        if (md->exit_signal) v.exitSignal = *md->exit_signal;
        v.endedAt = md->ended_at ? static_cast<std::int64_t>(*md->ended_at) : nowSecs();
    } else {
        v.endedAt = nowSecs();
        v.holderLost = true;
        const auto queued = v.queuedPrompts.size();
        logLine("session " + s.id() + " lost its holder" +
                (v.holderPid ? " (process " + std::to_string(*v.holderPid) + ")" : "") +
                (queued ? "; " + std::to_string(queued) + " queued prompts stay queued" : ""));
        if (queued) {
            quorlex::DaemonNotification n;
            n.id = "lost:" + s.id();
            n.sessionId = s.id();
            n.level = quorlex::NotificationLevel::warn;
            n.title = v.title + " lost its session holder";
            n.body = std::to_string(queued) + (queued == 1 ? " queued prompt was" : " queued prompts were") +
                     " not delivered; they stay in the session's queue.";
            notifications.raise(std::move(n));
        }
    }
    persist(s);
    touch();
}

// ---- Children ------------------------------------------------------------------------------

void Supervisor::reapChildren() {
    // Only our holders: a provider check waits for its own child on its own thread.
    std::erase_if(unreapedHolders(), [&](pid_t pid) {
        int status = 0;
        const pid_t r = ::waitpid(pid, &status, WNOHANG);
        if (r == pid) exitedChildren_[pid] = status;
        return r == pid || (r < 0 && errno == ECHILD);
    });
}

std::optional<int> Supervisor::takeExited(pid_t pid) {
    auto it = exitedChildren_.find(pid);
    if (it == exitedChildren_.end()) return std::nullopt;
    int status = it->second;
    exitedChildren_.erase(it);
    return status;
}

}  // namespace quord
