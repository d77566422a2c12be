/*
 * Finds the session and device at work on a board task and packs them into a worker with a history
 * request and an identity. The find method tries the managed record first and, if that settles
 * nothing, the claim posted in the task's thread. The claim route accepts a session only when the
 * board's view, the thread's replies, the session and the device agree; a doubt at any step gives
 * no worker. Inputs holds plain pointers into the store's snapshot and inspected thread, so it
 * must be used while those stay in place.
 */
#include "store/board/BoardTaskWorker.hpp"

#include <QString>
#include <algorithm>
#include <cmath>
#include <vector>

#include "store/QuorAppStore.hpp"
#include "store/board/BoardStore.hpp"
#include "store/board/BoardTaskClaims.hpp"
#include "store/conversation/SessionHistorySocket.hpp"

namespace quorlex::store {

namespace {

using Kind = ConnectionBadgeState::Kind;

// A local device needs only to be online. A remote one is refused over remoteHTTP or offlineDemo,
// although claimRouteOpen lets those connections through.
bool reachable(const DeviceSummary& device, const ConnectionBadgeState& connection) {
    if (!device.online) return false;
    if (device.isLocal) return true;
    // Another machine's session streams only through the local daemon, over its tunnel.
    return device.streamEnabled && connection.kind == Kind::liveSocket && device.tunnelUrl &&
           !device.tunnelUrl->empty();
}

// Null means none or more than one: an id listed twice identifies nothing. The result points into
// `list` and is valid only as long as the vector is unchanged.
template <typename T, typename Same>
const T* onlyOne(const std::vector<T>& list, Same same) {
    const T* found = nullptr;
    for (const auto& item : list) {
        if (!same(item)) continue;
        if (found) return nullptr;
        found = &item;
    }
    return found;
}

// Checks nothing itself; both routes must have tested session and device first. The epoch is the
// attempt's fence on the managed route and the claim epoch on the claim route.
BoardTaskWorker make(const BoardEntry& entry, const BoardTaskWorker::Inputs& in,
                     const SessionSnapshot& session, const DeviceSummary& device,
                     std::int64_t epoch) {
    BoardTaskWorker w;
    w.session = session;
    w.request = {session.id,
                 session.startedAt,
                 session.deviceId,
                 sessionHistorySocket(session, in.connection, &device),
                 in.client,
                 in.generation};
    auto& id = w.identity;
    id.board = in.scope;
    id.channel = entry.channel;
    id.task = entry.id;
    id.session = session.id;
    id.workspace = session.workspace;
    id.device = device.id;
    // May stay empty when the device has neither a registered id nor a tunnel address.
    id.host = device.registeredDeviceID ? device.registeredDeviceID : device.tunnelUrl;
    id.epoch = epoch;
    id.started = session.startedAt;
    id.writer = {session.id, session.startedAt, device.registeredDeviceID.value_or(device.name)};
    // Read from the request built above, so the request has to be filled in first.
    id.native = w.request.nativeSocket.has_value();
    return w;
}

// Whether the managed route settled the question, and its answer.
struct ManagedAnswer {
    // Settled without a worker means there is nobody to follow, and find stops there. Unsettled
    // sends find on to the claim route.
    bool settled = false;
    std::optional<BoardTaskWorker> worker;
};

// Reads in.snapshot without a test, relying on find to have refused a null one.
ManagedAnswer managedRoute(const BoardEntry& entry, const BoardTaskWorker::Inputs& in,
                           const BoardManagedAttempt& managed, double now) {
    if (!in.lookup) return {};
    const auto* attempt = activeManagedAttempt(managed, in.lookup->scope.boardID,
                                               in.lookup->thread, in.lookup->task,
                                               in.lookup->project, now);
    if (!attempt) return {};
    const auto live = managedAttemptTerminal(*attempt, *in.snapshot, entry.project);
    if (!live) return {};
    // Found: an ended run or an unreachable device is the answer, whatever the thread says.
    const auto& [session, device] = *live;
    if (sessionHasEnded(*session) || !reachable(*device, in.connection)) return {true, {}};
    return {true, make(entry, in, *session, *device, attempt->fence)};
}

bool claimRouteOpen(const BoardEntry& entry, const BoardTaskWorker::Inputs& in) {
    const auto& board = in.snapshot->board;
    // The demo's sessions are the workspace's own, followed as over the local socket.
    const bool connected = in.connection.kind == Kind::liveSocket ||
                           in.connection.kind == Kind::remoteHTTP ||
                           in.connection.kind == Kind::offlineDemo;
    // Only the thread the user has selected is followed through claims, as its replies are the
    // evidence.
    if (in.selectedThreadId != entry.id || !board.connected || !connected) return false;
    if (entry.kind != "task" || entry.status == "Completed" || entry.status == "Failed" ||
        entry.status == "Canceled")
        return false;
    // The app's own tooling's tasks are followed through their managed record only.
    if (const auto it = entry.labels.find("quor_source");
        it != entry.labels.end() && (it->second == "tarvell-d1-v1" || it->second == "quor-d1-v1"))
        return false;
    if (std::none_of(board.subscribedChannels.begin(), board.subscribedChannels.end(),
                     [&](const auto& c) { return c.channel == entry.channel; }))
        return false;
    // The inspected thread can be absent or belong to another entry; its replies must not be taken
    // as claims on this one.
    const auto* thread = in.inspectedThread;
    return thread && thread->root.id == entry.id && thread->root.channel == entry.channel;
}

std::optional<BoardTaskWorker> claimRoute(const BoardEntry& entry,
                                          const BoardTaskWorker::Inputs& in) {
    if (!claimRouteOpen(entry, in)) return std::nullopt;
    const auto& snapshot = *in.snapshot;
    const auto* view = onlyOne(snapshot.board.tasks,
                               [&](const BoardTaskView& t) { return t.id == entry.id; });
    // A missing epoch counts as 0 and is refused. The entry's own copy must carry the same epoch,
    // so a stale entry is not matched with a newer claim.
    if (!view || view->channel != entry.channel || view->claimEpoch.value_or(0) < 1 || !view->claimedBy || view->claimedBy->empty() ||
        !entry.task || entry.task->claimEpoch != view->claimEpoch)
        return std::nullopt;
    // Here the claim states are matched as written.
    if (view->state != "claimed" && view->state != "running" && view->state != "in_progress")
        return std::nullopt;
    // The epoch is part of the prefix, so replies claiming under another epoch are not collected
    // at all.
    const std::string prefix = BoardTaskWorker::claimPrefix(*view->claimEpoch);
    std::vector<std::pair<std::string, BoardMessageDetail>> claims;
    for (const auto& reply : in.inspectedThread->replies)
        if (auto c = BoardTaskWorker::claim(reply, entry, prefix)) claims.push_back(std::move(*c));
    const std::string& claimer = *view->claimedBy;
    std::optional<std::string> sessionID = view->sessionId;
    // When the view names no session, the claimer's first matching reply in thread order supplies
    // it. The loop further down still checks the claimer's other replies against that choice.
    if (!sessionID) {
        for (const auto& [sid, reply] : claims)
            if (reply.author == claimer) {
                sessionID = sid;
                break;
            }
    }
    if (!sessionID) return std::nullopt;
    const auto* session = onlyOne(snapshot.sessions,
                                  [&](const SessionSnapshot& s) { return s.id == *sessionID; });
    // The start time must be real, because claim times are compared with it below.
    if (!session || session->startedAt < 1 || sessionHasEnded(*session) ||
        foldedBoardProject(session->project) != entry.project)
        return std::nullopt;
    const auto* device = onlyOne(snapshot.devices,
                                 [&](const DeviceSummary& d) { return d.id == session->deviceId; });
    // The workspace name ties the session to this very task; a session that is live but works
    // elsewhere is refused.
    if (!device || !device->online || !(device->isLocal || device->streamEnabled) ||
        !BoardTaskWorker::isTaskWorkspace(session->workspace, view->id))
        return std::nullopt;
    // Our own local claim names its session on the board: its reply counts whoever posted it.
    const bool ownClaim = device->isLocal && claimer == snapshot.board.actor &&
                          view->sessionId == *sessionID && !view->labels.contains("session_id");
    // At least one counted reply must date from the session's start or later. With a start of 500,
    // replies at 480 and 510 pass through the second; 480 alone does not, nor does a reply whose
    // time cannot be read.
    bool counted = false, inTime = false;
    for (const auto& [sid, reply] : claims) {
        // Replies by other authors are skipped, not treated as a conflict, so a stranger's post
        // cannot undo a valid claim.
        if (reply.author != claimer && !(ownClaim && sid == *sessionID)) continue;
        if (sid != *sessionID) return std::nullopt;  // the claimer named two sessions
        counted = true;
        if (const auto at = BoardTaskWorker::claimTime(reply.createdAt); at && *at >= session->startedAt)
            inTime = true;
    }
    if (!counted || !inTime || !reachable(*device, in.connection)) return std::nullopt;
    return make(entry, in, *session, *device, *view->claimEpoch);
}

}  // namespace

std::optional<BoardTaskWorker> BoardTaskWorker::find(
    const BoardEntry& entry, const Inputs& in, const std::optional<BoardManagedAttempt>& managed,
    double now) {
    if (!in.snapshot) return std::nullopt;
    if (managed) {
        auto answer = managedRoute(entry, in, *managed, now);
        // Returned even when the worker is empty, so a settled managed answer is not overridden by
        // a claim in the thread.
        if (answer.settled) return std::move(answer.worker);
    }
    return claimRoute(entry, in);
}

BoardTaskWorker::Inputs BoardTaskWorker::inputs(QuorAppStore& store, const BoardEntry& entry) {
    Inputs in;
    in.snapshot = &store.snapshot();
    const auto& board = store.boardSection();
    in.selectedThreadId = board.selectedRecordID();
    // Points at the value inside the store's optional, or is null when no thread is inspected.
    in.inspectedThread = board.inspectedThread() ? &*board.inspectedThread() : nullptr;
    in.connection = store.connectionState();
    in.scope = store.boardSection().boardInsightScope();
    auto& questions = board.ownerBoardQuestions();
    // Uses selectedThreadId, which therefore has to be set earlier.
    in.lookup = BoardManagedLookup::of(entry, board.ownerQuestionScope(), questions.scope(),
                                       questions.available(), in.selectedThreadId);
    in.client = store.client();
    in.generation = store.terminalInputGeneration();
    return in;
}

std::optional<BoardTaskWorker> BoardTaskWorker::current(
    const BoardEntry& entry, QuorAppStore& store, const std::optional<BoardManagedAttempt>& proof,
    double now) {
    return find(entry, inputs(store, entry), proof, now);
}

// Ends with the opening backtick, so the session id begins right after the prefix. Epoch 3 gives
// "Claimed (epoch 3) -> session `".
std::string BoardTaskWorker::claimPrefix(std::int64_t epoch) {
    return "Claimed (epoch " + std::to_string(epoch) + ") -> session `";
}

std::optional<std::pair<std::string, BoardMessageDetail>> BoardTaskWorker::claim(
    const BoardMessageDetail& reply, const BoardEntry& entry, const std::string& prefix) {
    // A reply that states no channel is accepted; only a different one is refused.
    if (reply.channel && *reply.channel != entry.channel) return std::nullopt;
    const std::string& text = reply.text;
    if (!text.starts_with(prefix)) return std::nullopt;
    const auto tick = text.find('`', prefix.size());
    // After the id must come a backtick, a space and an opening bracket, and the text must end
    // with a closing one: "Claimed (epoch 3) -> session `s1` (x)" yields "s1".
    if (tick == std::string::npos || text.compare(tick, 3, "` (") != 0 || !text.ends_with(")"))
        return std::nullopt;
    std::string session = text.substr(prefix.size(), tick - prefix.size());
    if (session.empty()) return std::nullopt;
    return std::pair{std::move(session), reply};
}

bool BoardTaskWorker::isTaskWorkspace(const std::string& name, const std::string& task) {
    if (task.empty()) return false;
    const std::string head = "task-" + task + "-";
    // The exact length is tested before the iterator is moved past the head. For task "T7" the
    // head "task-T7-" has 8 characters, so the name must have 40.
    if (!name.starts_with(head) || name.size() != head.size() + 32) return false;
    return std::all_of(name.begin() + static_cast<std::ptrdiff_t>(head.size()), name.end(),
                       [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

std::optional<std::int64_t> BoardTaskWorker::claimTime(const std::string& createdAt) {
    // A time out of range is no claim time.
    const auto at = boardRecordTime(createdAt);
    return at && *at > 0 ? at : std::nullopt;
}

}  // namespace quorlex::store
