// The session family, one call each; the guarded action picks its method and expectations.
#include "client/QuorRadozuClient.hpp"

namespace quorlex::client {

namespace m = quor_protocol::method;

// The reply is a record around the list, and the lambda moves the list out of it, so the caller
// gets the bare vector without a copy of the snapshots. The lambda captures nothing and is no
// coroutine itself, as TaskHelpers.hpp asks. A missing project is passed on as missing.
QCoro::Task<std::vector<SessionSnapshot>> QuorRadozuClient::listSessions(
    std::optional<std::string> project, CancellationToken cancel) const {
    return detail::picked(
        call<SessionListResult>(std::string(m::session_list), SessionListParams{std::move(project)},
                                std::move(cancel)),
        [](SessionListResult r) { return std::move(r.sessions); });
}

// Sends the same record as stopSession, so the method name is all that separates looking at a
// session from stopping it.
QCoro::Task<SessionSnapshot> QuorRadozuClient::inspectSession(std::string id,
                                                              CancellationToken cancel) const {
    return call<SessionSnapshot>(std::string(m::session_inspect), SessionIdParams{std::move(id)},
                                 std::move(cancel));
}

QCoro::Task<SessionSnapshot> QuorRadozuClient::spawnSession(SessionSpawnParams params,
                                                            CancellationToken cancel) const {
    return call<SessionSnapshot>(std::string(m::session_spawn), std::move(params),
                                 std::move(cancel));
}

// The id and the prompt are both strings matched by position: the id comes first.
QCoro::Task<SessionSteerResult> QuorRadozuClient::steerSession(std::string id, std::string prompt,
                                                               SteerMode mode,
                                                               CancellationToken cancel) const {
    return call<SessionSteerResult>(std::string(m::session_steer),
                                    SessionSteerParams{std::move(id), std::move(prompt), mode},
                                    std::move(cancel));
}

// The unguarded form: it sets no expected start time or screen and uses session_action for every
// kind. A caller that holds a snapshot can use the overload below, which adds those expectations.
QCoro::Task<SessionActionResult> QuorRadozuClient::sessionAction(std::string id,
                                                                 SessionActionKind action,
                                                                 CancellationToken cancel) const {
    return call<SessionActionResult>(std::string(m::session_action),
                                     SessionActionParams(std::move(id), action), std::move(cancel));
}

// Builds its expectations from the snapshot the caller acted on and then takes one of three ways:
// ctrl_c goes out by the plain method, another action with a screen epoch goes out by the checked
// method, and one without an epoch ends in an error with nothing sent. The snapshot is taken by
// reference, which works because this is no coroutine: it is read before the function returns, not
// after a suspension.
QCoro::Task<SessionActionResult> QuorRadozuClient::sessionAction(const SessionSnapshot& session,
                                                                 SessionActionKind action,
                                                                 CancellationToken cancel) const {
    SessionActionParams params(session.id, action);
    // Set before the branch, so ctrl_c carries the expected start time as well.
    params.expected_started_at = session.startedAt;
    // An interrupt answers no prompt, so it carries no screen expectation and goes out even when
    // the snapshot has no screen epoch. This test must stay ahead of the epoch check, or such a
    // ctrl_c would be refused.
    if (action == SessionActionKind::ctrl_c)
        return call<SessionActionResult>(std::string(m::session_action), std::move(params),
                                         std::move(cancel));
    // An answer to a prompt must name the screen it answers.
    if (!session.screenEpoch)
        return detail::refusedWithoutSending<SessionActionResult>(QuorRPCError::daemonError(
            std::string(quor_protocol::error_code::prompt_revision_unavailable),
            "The router did not supply a revision for this request."));
    // State and epoch come from the same snapshot, so together they describe one screen. Do not
    // refresh one of them alone from a newer snapshot.
    params.expected_screen_state = session.screenState;
    params.expected_screen_epoch = session.screenEpoch;
    return call<SessionActionResult>(std::string(m::session_action_checked), std::move(params),
                                     std::move(cancel));
}

// The data goes on as given: no line end is added, so a caller that wants one must include it.
QCoro::Task<SessionInputResult> QuorRadozuClient::sessionInput(std::string id, std::string data,
                                                               CancellationToken cancel) const {
    return call<SessionInputResult>(std::string(m::session_input),
                                    SessionInputParams{std::move(id), std::move(data)},
                                    std::move(cancel));
}

// Columns come before rows, and both have the same type, so a swap would compile: a terminal 80
// wide and 24 high is passed as 80, 24.
QCoro::Task<SessionResizeResult> QuorRadozuClient::sessionResize(std::string id, std::int64_t cols,
                                                                 std::int64_t rows,
                                                                 CancellationToken cancel) const {
    return call<SessionResizeResult>(std::string(m::session_resize),
                                     SessionResizeParams{std::move(id), cols, rows},
                                     std::move(cancel));
}

QCoro::Task<SessionStopResult> QuorRadozuClient::stopSession(std::string id,
                                                             CancellationToken cancel) const {
    return call<SessionStopResult>(std::string(m::session_stop), SessionIdParams{std::move(id)},
                                   std::move(cancel));
}

// The order of the two ids is kept in the request, so left and right are not interchangeable here.
// A missing note stays missing.
QCoro::Task<SessionPairHandoffResult> QuorRadozuClient::pairHandoff(
    std::string leftId, std::string rightId, std::optional<std::string> note,
    CancellationToken cancel) const {
    return call<SessionPairHandoffResult>(
        std::string(m::session_pair_handoff),
        SessionPairHandoffParams{std::move(leftId), std::move(rightId), std::move(note)},
        std::move(cancel));
}

// The profile, the tier and the effort are independent: each may be left out, and one left out is
// passed on as missing, not replaced by a default. Of the reply only the session snapshot reaches
// the caller.
QCoro::Task<SessionSnapshot> QuorRadozuClient::switchSession(
    std::string id, std::optional<std::string> targetProfileId,
    std::optional<ModelTier> targetModelTier, std::optional<EffortLevel> effort,
    CancellationToken cancel) const {
    return detail::picked(
        call<SessionSwitchResult>(
            std::string(m::session_switch),
            SessionSwitchParams{std::move(id), std::move(targetProfileId), targetModelTier, effort},
            std::move(cancel)),
        [](SessionSwitchResult r) { return std::move(r.session); });
}

// Takes no id of its own, unlike most calls here, so whatever the update needs must already be in
// the params.
QCoro::Task<SessionSnapshot> QuorRadozuClient::updateSessionMeta(SessionMetaUpdateParams params,
                                                                 CancellationToken cancel) const {
    return call<SessionSnapshot>(std::string(m::session_meta_update), std::move(params),
                                 std::move(cancel));
}

}  // namespace quorlex::client
