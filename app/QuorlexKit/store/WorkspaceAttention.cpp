/*
 * Splits the notifications of a snapshot into requests and activity, and adds requests for
 * sessions that sit at a prompt no notice speaks for. Each waiting session first gets a derived
 * request; a prompt notice that fits the session's present phase then takes its place, and the
 * derived requests left over go to the end of the list. The session's current state thus decides,
 * not the notice alone. The two list filters go by id prefix and flags and look at no session.
 */
#include "store/WorkspaceAttention.hpp"

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace quorlex::store {

namespace {

enum class Phase { input, permission, limit, other };

// The title is also the last part of a derived request's id, so a new wording changes those ids
// too.
std::string_view phaseTitle(Phase phase) {
    switch (phase) {
        case Phase::input:
            return "Needs input";
        case Phase::permission:
            return "Needs permission";
        case Phase::limit:
            return "At limit";
        case Phase::other:
            break;
    }
    return {};
}

// The operator-facing phase of a session, from its agent state first and its screen second.
Phase phaseOf(const SessionSnapshot& s) {
    // A state that asks for something hides the screen: needs_input over a permission_prompt
    // screen is Phase::input, so a "perm" notice for that session is not promoted.
    switch (s.state) {
        case AgentState::needs_permission:
            return Phase::permission;
        case AgentState::needs_input:
            return Phase::input;
        case AgentState::rate_limited:
            return Phase::limit;
        default:
            break;
    }
    switch (s.screenState) {
        case ScreenState::permission_prompt:
        case ScreenState::folder_trust_dialog:
            return Phase::permission;
        case ScreenState::limit_dialog:
        case ScreenState::reset_ready_prompt:
            return Phase::limit;
        default:
            return Phase::other;
    }
}

std::uint32_t pendingQuestions(const SessionSnapshot& s) {
    return s.pendingQuestionCount.value_or(0);
}

// Closed sessions and those in client_reset_wait are ruled out first, whatever the agent state
// says. Pending questions alone do not make a session a candidate.
bool isCandidate(const SessionSnapshot& s) {
    if (!s.isOpen()) return false;
    if (s.screenState == ScreenState::client_reset_wait) return false;
    switch (s.state) {
        case AgentState::needs_permission:
        case AgentState::needs_input:
        case AgentState::rate_limited:
            return true;
        default:
            break;
    }
    switch (s.screenState) {
        case ScreenState::limit_dialog:
        case ScreenState::folder_trust_dialog:
        case ScreenState::permission_prompt:
        case ScreenState::reset_ready_prompt:
            return true;
        default:
            return false;
    }
}

// Pending questions go before the phase: two questions at a permission prompt give an id ending in
// "/question" and the body "2 questions".
std::optional<DaemonNotification> derivedRequest(const SessionSnapshot& s) {
    const auto questions = pendingQuestions(s);
    const Phase phase = phaseOf(s);
    if (questions == 0 && phase == Phase::other) return std::nullopt;
    DaemonNotification item;
    // The number of questions stays out of the id, so going from one question to two keeps the
    // same id.
    item.id = "session-attention/" + s.id + "/" +
              (questions > 0 ? std::string("question") : std::string(phaseTitle(phase)));
    item.sessionId = s.id;
    item.level = NotificationLevel::urgent;
    item.title = s.title.empty() ? s.project : s.title;
    if (questions == 1)
        item.body = "1 question";
    else if (questions > 1)
        item.body = std::to_string(questions) + " questions";
    else
        item.body = std::string(phaseTitle(phase));
    return item;
}

// The kind and key pieces of an id split at its first colon, empty pieces dropped.
std::pair<std::string, std::string> kindAndKey(const std::string& id) {
    // "perm:s1" gives "perm" and "s1", and "ask:a:b" gives "ask" and "a:b". Without a colon or
    // with nothing after it, both pieces are empty and the notice is handled as one of no known
    // kind.
    std::size_t start = id.find_first_not_of(':');
    if (start == std::string::npos) return {};
    const std::size_t colon = id.find(':', start);
    if (colon == std::string::npos || colon + 1 >= id.size()) return {};
    return {id.substr(start, colon - start), id.substr(colon + 1)};
}

bool promoted(const std::string& kind, const SessionSnapshot& s) {
    const Phase phase = phaseOf(s);
    if (kind == "perm") return phase == Phase::permission;
    // Wider than Phase::input: questions may be pending in another phase, and the folder trust
    // dialog counts as a permission in phaseOf but may be announced as an "ask".
    if (kind == "ask")
        return s.state == AgentState::needs_input || pendingQuestions(s) > 0 ||
               s.screenState == ScreenState::folder_trust_dialog;
    // The caller passes only "perm", "ask" or "limit", so this is the limit case.
    return phase == Phase::limit;
}

bool startsWithAny(const std::string& id, std::initializer_list<std::string_view> prefixes) {
    return std::any_of(prefixes.begin(), prefixes.end(),
                       [&](std::string_view p) { return id.starts_with(p); });
}

}  // namespace

WorkspaceAttention WorkspaceAttention::of(const StateSnapshot& snapshot) {
    std::unordered_map<std::string, const SessionSnapshot*> sessions;
    std::map<std::string, DaemonNotification> derived;
    for (const auto& s : snapshot.sessions) {
        sessions[s.id] = &s;
        if (!isCandidate(s)) continue;
        if (auto request = derivedRequest(s)) derived[s.id] = std::move(*request);
    }

    std::vector<DaemonNotification> sorted = snapshot.notifications;
    // Newest first, which the loop below relies on: of several notices with one id the newest is
    // kept, and of several prompt notices for one session the newest that fits is promoted.
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const auto& a, const auto& b) { return a.createdAt > b.createdAt; });
    WorkspaceAttention attention;
    std::unordered_set<std::string> seen;
    for (auto& item : sorted) {
        if (!seen.insert(item.id).second) continue;
        const auto [kind, piece] = kindAndKey(item.id);
        if (kind == "perm" || kind == "ask" || kind == "limit") {
            // The session id carried by the notice goes before the one in its own id.
            const std::string key = item.sessionId.value_or(piece);
            const auto request = derived.find(key);
            const auto session = sessions.find(key);
            if (request != derived.end() && session != sessions.end() &&
                promoted(kind, *session->second)) {
                // Erasing the derived request keeps the session from being listed twice. A second
                // prompt notice for it then finds nothing to replace and becomes activity.
                derived.erase(request);
                attention.requests.push_back(std::move(item));
            } else {
                // The session is gone, no longer waiting or waiting for something else, so the
                // notice is only history, even if unread.
                attention.activity.push_back(std::move(item));
            }
            continue;
        }
        // Other notices depend on the read flag: a mention of any level is a request until it is
        // read, then activity.
        const bool wants =
            !item.read && (kind == "mention" || item.level == NotificationLevel::urgent);
        (wants ? attention.requests : attention.activity).push_back(std::move(item));
    }
    std::vector<DaemonNotification> rest;
    for (auto& [id, request] : derived) rest.push_back(std::move(request));
    std::sort(rest.begin(), rest.end(), [](const auto& a, const auto& b) {
        // The id settles equal titles, so the order is the same for each snapshot with the same
        // sessions.
        return a.title != b.title ? a.title < b.title : a.id < b.id;
    });
    attention.requests.insert(attention.requests.end(), rest.begin(), rest.end());
    return attention;
}

// Mentions and other urgent notices pass, in their given order.
std::vector<DaemonNotification> WorkspaceAttention::generalRequests(
    const std::vector<DaemonNotification>& items) {
    std::vector<DaemonNotification> kept;
    for (const auto& item : items)
        if (!startsWithAny(item.id, {"perm:", "ask:", "limit:", "session-attention/"}))
            kept.push_back(item);
    return kept;
}

// Derived requests need no prefix here, as `of` puts them in requests and not in activity.
std::vector<DaemonNotification> WorkspaceAttention::soundingActivity(
    const std::vector<DaemonNotification>& items) {
    std::vector<DaemonNotification> kept;
    for (const auto& item : items)
        if (item.sound && !item.read &&
            !startsWithAny(item.id, {"perm:", "ask:", "limit:", "mention:"}))
            kept.push_back(item);
    return kept;
}

}  // namespace quorlex::store
