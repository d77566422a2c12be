#include "store/SidebarRequests.hpp"

#include <algorithm>
#include <chrono>
#include <unordered_map>

#include "model/SessionActivity.hpp"
#include "store/AgentReadyClock.hpp"
#include "diagnostics/InteractionMetrics.hpp"

namespace quorlex::store {

namespace {

bool live(const SessionSnapshot& s) {
    return !s.endedAt && !s.exitCode && s.state != AgentState::done &&
           s.state != AgentState::failed;
}

// The phase the session's activity reads as, with a shown permission prompt counting as one.
ClockPhase activityPhase(const SessionSnapshot& s) {
    // The banner is tested first, so a session showing a permission prompt reads as permission
    // even where clockPhase alone would give another phase.
    if (s.needsPermissionBanner()) return ClockPhase::permission;
    return clockPhase(s);
}

bool showsQueuedFollowUps(const SessionSnapshot& s) {
    if (s.pendingQuestionCount.value_or(0) != 0) return true;
    const auto& lines = s.screenLines;
    const std::size_t from = lines.size() > 64 ? lines.size() - 64 : 0;
    return std::any_of(lines.begin() + static_cast<long>(from), lines.end(), [](const auto& l) {
        return l.find("Queued follow-up inputs") != std::string::npos;
    });
}

std::string questionsText(std::uint32_t count) {
    return count == 1 ? "1 question" : std::to_string(count) + " questions";
}

// The device through which the user can answer the session: the daemon's own machine, online.
const DeviceSummary* requestDevice(const SessionSnapshot& s, const SessionRequestSources& from) {
    if (!from.devices) return nullptr;
    const DeviceSummary* found = nullptr;
    for (const auto& d : *from.devices) {
        if (d.id != s.deviceId) continue;
        // The loop runs on after a match to catch a second device with the same id. Such a match
        // is ambiguous, so the session gets no device and makes no request.
        if (found) return nullptr;
        found = &d;
    }
    if (!found || !found->isLocal || !found->online) return nullptr;
    // Over remote HTTP a shell session also needs the "admin" tunnel scope; other session kinds
    // pass without it.
    if (from.connection == ConnectionBadgeState::Kind::remoteHTTP &&
        s.kind == SessionKind::shell && found->tunnelScope != "admin")
        return nullptr;
    return found;
}

}  // namespace

const AgentRequestTexts& requestTexts(AgentRequestKind kind) {
    // The rows are indexed by enum value and must stay in the order permission, folderTrust,
    // resume, reply. A kind added without a row here would read past the end of the array.
    static const AgentRequestTexts texts[] = {
        {"perm:", "Permission requested", "Review permission"},
        {"ask:", "Folder trust requested", "Review folder"},
        {"limit:", "Ready to resume", "Review reset"},
        {"ask:", "Reply requested", "Reply in session"},
    };
    return texts[static_cast<int>(kind)];
}

std::optional<AgentRequestKind> requestKind(const SessionSnapshot& s) {
    // A plain shell with no agent in its terminal never asks anything.
    if (s.kind == SessionKind::shell && !s.currentWriter) return std::nullopt;
    // The two screen dialogs are tested before the state, so a live session in needs_input that
    // shows the folder-trust dialog is a folderTrust request, not a reply.
    if (live(s) && s.screenState == ScreenState::folder_trust_dialog)
        return AgentRequestKind::folderTrust;
    if (live(s) && s.screenState == ScreenState::reset_ready_prompt)
        return AgentRequestKind::resume;
    const bool questions = s.pendingQuestionCount.has_value();
    if (s.needsPermissionBanner() || s.state == AgentState::needs_permission ||
        s.state == AgentState::needs_input) {
        // The state alone does not decide the kind. needs_input with an input phase is a reply,
        // while needs_permission with an input phase leaves the switch and counts only if the
        // session has a pending question count.
        switch (activityPhase(s)) {
            case ClockPhase::input:
                if (s.state == AgentState::needs_input) return AgentRequestKind::reply;
                break;
            case ClockPhase::permission: return AgentRequestKind::permission;
            default: break;
        }
        return questions ? std::optional(AgentRequestKind::reply) : std::nullopt;
    }
    if (questions || showsQueuedFollowUps(s))
        return questions ? std::optional(AgentRequestKind::reply) : std::nullopt;
    return std::nullopt;
}

std::vector<SidebarSessionRequest> makeSessionRequests(
    const std::vector<const SessionSnapshot*>& sessions, const SessionRequestSources& from) {
    const auto started = std::chrono::steady_clock::now();
    std::vector<SidebarSessionRequest> out;
    if (from.connection != ConnectionBadgeState::Kind::disconnected) {
        std::unordered_map<std::string, std::vector<const DaemonNotification*>> bySession;
        if (from.attention)
            for (const auto& n : *from.attention)
                if (n.sessionId) bySession[*n.sessionId].push_back(&n);
        for (const SessionSnapshot* listed : sessions) {
            // From here s supplies the state, device and notice, while listed supplies the id and
            // project of the result. A request raised by a continuation therefore still belongs to
            // the row the sidebar shows.
            const SessionSnapshot& s = from.current ? from.current(*listed) : *listed;
            if (s.startedAt < 1 || !live(s)) continue;
            // When holdsBack is given it decides alone; projectContinuation is consulted only in
            // its absence.
            if (from.holdsBack ? from.holdsBack(s.id) : s.projectContinuation.has_value()) continue;
            // A session at its limit dialog or waiting for a reset is left out before
            // classification, even if its state is needs_input. It can return once its screen
            // shows the reset_ready_prompt.
            if (s.screenState == ScreenState::limit_dialog ||
                s.screenState == ScreenState::client_reset_wait)
                continue;
            const auto kind = requestKind(s);
            // Without a device list requestDevice finds nothing, so no session passes this line.
            if (!kind || !requestDevice(s, from)) continue;
            const auto& texts = requestTexts(*kind);
            std::optional<DaemonNotification> notice;
            if (const auto it = bySession.find(s.id); it != bySession.end()) {
                // For a permission request of session s1 this is "perm:s1". The whole id must
                // match, so a notice of another kind for the same session is passed over unless
                // the two kinds share a prefix.
                const std::string wanted = texts.idPrefix + s.id;
                for (const auto* n : it->second)
                    // A notice from an earlier run of the same id does not stand for this one.
                    if (n->id == wanted && n->createdAt >= s.startedAt) {
                        notice = *n;
                        break;
                    }
            }
            if (!notice) {
                DaemonNotification built;
                std::optional<std::string> body;
                // Only a reply with a pending count gets a body. With a count of 3 on session s1
                // the body is "3 questions" and the id "session-attention/s1/question"; without a
                // body the id ends in the title of the activity phase.
                if (*kind == AgentRequestKind::reply && s.pendingQuestionCount)
                    body = questionsText(*s.pendingQuestionCount);
                built.id = "session-attention/" + s.id + "/" + (body ? "question" : SessionActivity::title(SessionActivity(s).phase));
                built.sessionId = s.id;
                built.level = NotificationLevel::urgent;
                built.title = texts.title;
                built.body = body;
                notice = std::move(built);
            }
            out.push_back({listed->id, listed->project, std::move(*notice)});
        }
        // Equal times fall back to the notice id in descending order, so the result does not
        // depend on the order of the sessions unless both time and id are equal.
        std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) {
            if (a.notice.createdAt != b.notice.createdAt)
                return a.notice.createdAt > b.notice.createdAt;
            return a.notice.id > b.notice.id;
        });
    }
    const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - started;
    diagnostics::InteractionMetrics::shared().record(diagnostics::InteractionMetric::inboxBuild,
                                                     took.count());
    return out;
}

std::vector<DaemonNotification> sidebarSessionRequests(
    const std::vector<SidebarSessionRequest>& requests, const AgentSidebarLayout& layout,
    const std::set<std::string>& archivedSessions, const std::set<std::string>& archivedGroups) {
    std::vector<DaemonNotification> out;
    for (const auto& r : requests) {
        // An explicit destination takes precedence over the project. Without one the group id is
        // projectPrefix followed by the project, and it must be built this way to match the ids in
        // archivedGroups.
        const auto dest = layout.destinations.find(r.anchorID);
        const std::string group = dest != layout.destinations.end()
                                      ? dest->second
                                      : std::string(projectPrefix) + r.project;
        if (archivedGroups.contains(group) || archivedSessions.contains(r.anchorID)) continue;
        out.push_back(r.notice);
    }
    return out;
}

// The order of the checks sets priority: a finished state or limit screen silences the session,
// then a screen prompt wins over a question count, and the count over a plain needs_input.
std::optional<std::string> pairedRequestNotice(const NativeFleetSession& s) {
    if (s.state == AgentState::done || s.state == AgentState::failed) return std::nullopt;
    if (s.screenState == ScreenState::limit_dialog ||
        s.screenState == ScreenState::client_reset_wait)
        return std::nullopt;
    if (s.screenState == ScreenState::folder_trust_dialog)
        return "Review folder trust on " + s.deviceLabel;
    if (s.screenState == ScreenState::permission_prompt)
        return "Review permission on " + s.deviceLabel;
    if (const auto n = visibleQuestionCount(s)) return questionsText(*n) + " on " + s.deviceLabel;
    if (s.state == AgentState::needs_input) return "Reply requested on " + s.deviceLabel;
    return std::nullopt;
}

// Counts the sessions for which pairedRequestNotice gives a line. The conditions are repeated here
// rather than shared, so a change to one function must be made in the other or the count and the
// lines will disagree.
int pairedRequestCount(const std::vector<NativeFleetSession>& visible) {
    int count = 0;
    for (const auto& s : visible) {
        if (s.state == AgentState::done || s.state == AgentState::failed) continue;
        if (s.screenState == ScreenState::folder_trust_dialog ||
            s.screenState == ScreenState::permission_prompt) {
            ++count;
            continue;
        }
        if (s.screenState == ScreenState::limit_dialog ||
            s.screenState == ScreenState::client_reset_wait)
            continue;
        if (visibleQuestionCount(s) || s.state == AgentState::needs_input) ++count;
    }
    return count;
}

}  // namespace quorlex::store
