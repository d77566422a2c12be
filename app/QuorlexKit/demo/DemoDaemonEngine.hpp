// DemoDaemonEngine: an in-memory stand-in for the daemon that demo mode talks to instead of a
// socket. It keeps a whole workspace as one StateSnapshot and answers each daemon operation by
// changing it the way the real daemon would appear to. One method per daemon operation, taking
// and returning the model's records; a refusal throws QuorRPCError::daemonError with the code
// the real daemon uses, and leaves the state untouched.
//
// Operations run one at a time (one lock around each), never wait on anything, and see and
// leave a consistent state. The engine keeps no reference to its caller and posts nothing:
// changes show only in the results and in snapshot().
//
// This is an imitation for the demo, not a daemon core: it checks none of the screen
// expectations a real daemon enforces before writing to a terminal.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "model/BoardMethods.hpp"
#include "model/DeviceMethods.hpp"
#include "model/QueueMethods.hpp"
#include "model/QuorRPCError.hpp"
#include "model/RadozuMethods.hpp"
#include "model/SessionMethods.hpp"
#include "model/StateSnapshot.hpp"

namespace quorlex::demo {

// Replies kept beside the board, by thread id, in thread order.
using ThreadReplies = std::map<std::string, std::vector<BoardMessageDetail>>;

class DemoDaemonEngine {
  public:
    // Whole Unix seconds now.
    using Clock = std::function<std::int64_t()>;
    // A random UUID in canonical text, of either letter case.
    using UuidSource = std::function<std::string()>;

    // Empty functions mean the wall clock and the system's random UUIDs.
    explicit DemoDaemonEngine(StateSnapshot initialSnapshot, Clock clock = {},
                              UuidSource uuid = {});

    DemoDaemonEngine(const DemoDaemonEngine&) = delete;
    DemoDaemonEngine& operator=(const DemoDaemonEngine&) = delete;

    // `state.snapshot`: the state without the sessions of remote devices that do not stream.
    StateSnapshot snapshot() const;

    // ---- Sessions ----------------------------------------------------------------------------
    SessionSnapshot spawnSession(const SessionSpawnParams& params);
    SessionSteerResult steerSession(const SessionSteerParams& params);
    SessionActionResult sessionAction(const SessionActionParams& params);
    // Also the terminal input of demo mode.
    SessionInputResult sessionInput(const SessionInputParams& params);
    SessionStopResult stopSession(std::string_view id);
    SessionPairHandoffResult pairHandoff(const SessionPairHandoffParams& params);
    SessionSnapshot switchSession(const SessionSwitchParams& params);

    // ---- Prompt queue and notifications (never throw) ----------------------------------------
    QueueListResult removeQueuedPrompt(const QueueRemoveParams& params);
    QueueListResult moveQueuedPrompt(const QueueMoveParams& params);
    QueueClearResult clearQueue(std::string_view id);
    QueueFlushResult flushQueue(std::string_view id);
    NotificationAckResult ackNotification(const NotificationAckParams& params);
    NotificationClearResult clearNotifications(bool all);

    // ---- Profiles and policy -----------------------------------------------------------------
    ProfileSummary addProfile(const RadozuProfileAddParams& params);
    RadozuProfileLoginResult loginProfile(const RadozuProfileLoginParams& params);
    ProfileSummary probeProfile(const RadozuProfileTargetParams& params);
    RadozuRedeemResetResult redeemReset(const RadozuProfileTargetParams& params);
    RoutingPolicyView updatePolicy(const RadozuPolicyUpdateParams& params);

    // ---- Devices and tunnel ------------------------------------------------------------------
    DevicePairCommandResult pairCommand(const DevicePairCommandParams& params);
    DeviceSummary addRemoteDevice(const DeviceAddRemoteParams& params);
    DeviceSummary toggleDeviceStream(const DeviceToggleStreamParams& params);
    DeviceTunnelStartResult startTunnel(const DeviceTunnelStartParams& params);
    DeviceTunnelStopResult stopTunnel();

    // ---- Board -------------------------------------------------------------------------------
    BoardSnapshot connectBoard(const BoardConnectParams& params);
    BoardSnapshot subscribeChannel(const BoardSubscribeChannelParams& params);
    BoardTaskView createBoardTask(const BoardCreateTaskParams& params);
    BoardClaimAndRouteResult claimAndRouteTask(const BoardClaimAndRouteParams& params);
    BoardTaskView blockBoardTask(const BoardBlockTaskParams& params);
    BoardTaskView completeBoardTask(const BoardCompleteTaskParams& params);
    // Accepts a thread id or a task id.
    BoardThreadReadResult readThread(std::string_view id) const;
    BoardThreadReplyResult replyToThread(const BoardThreadReplyParams& params);
    // The measured figures of the archive's finished tasks, as `board.analytics` writes them.
    Json boardAnalytics() const;

  private:
    SessionSnapshot spawnLocked(const SessionSpawnParams& params);
    std::int64_t now() const;
    // The first `count` hexadecimal digits of a new random UUID, in upper case.
    std::string shortRandomHex(std::size_t count) const;
    // The index of the first session with the id; throws not_found otherwise.
    std::size_t requireSession(std::string_view id) const;
    // The session's notifications whose id starts with `prefix` become read.
    void markSessionNotificationsRead(std::string_view sessionId, std::string_view prefix);

    mutable std::mutex mutex_;
    Clock clock_;
    UuidSource uuid_;
    StateSnapshot state_;
    ThreadReplies threadReplies_;
    std::int64_t nextCounter_;
    // When the sample archive was made, so its figures stay put while the demo runs.
    std::int64_t startedAt_;
};

}  // namespace quorlex::demo
