/*
 * Keeps a session's pending question count alive when a later snapshot no longer reports it. For
 * each session, apply first filters by run state, screen state and account, then takes a fresh
 * count from SessionActivity or, failing that, the entry held from the previous call. An old entry
 * survives only if the run's identity and provider turn still match and the bottom of the screen
 * passes showsOnlyQueueChrome. The held map links one call to the next, so snapshots must go
 * through the same object in the order they arrive.
 */
#include "model/QueuedQuestionContinuity.hpp"

#include <algorithm>

#include "model/SessionActivity.hpp"

namespace quorlex {

namespace {

// The result is a view into the argument, so the screen lines must outlive it. For two spaces, "a
// b" and a tab, first is 2 and last is 4, giving length 3.
std::string_view trimmed(std::string_view s) {
    const auto first = s.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    return s.substr(first, s.find_last_not_of(" \t") - first + 1);
}

bool startsWith(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }
bool endsWith(std::string_view s, std::string_view p) {
    return s.size() >= p.size() && s.substr(s.size() - p.size()) == p;
}
bool contains(std::string_view s, std::string_view p) { return s.find(p) != std::string_view::npos; }

bool isPrompt(std::string_view line) { return startsWith(line, "\u203a") || startsWith(line, "\u00bb"); }

bool isQueueChrome(std::string_view line) {
    return isPrompt(line) || startsWith(line, "\u26a0") || contains(line, "esc to interrupt)") ||
           line == "\u2022 Queued follow-up inputs" || line == "Queued follow-up inputs" ||
           startsWith(line, "? ") || endsWith(line, " to answer");
}

bool isComposerFooter(std::string_view line) {
    if (contains(line, "for shortcuts")) return true;
    std::string lower(line);
    // Lowercasing lets the prefix match in either letter case. The unsigned char parameter matters
    // because std::tolower is undefined for negative values, which bytes of multi-byte characters
    // can be.
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return startsWith(lower, "gpt-") && contains(lower, " \u00b7 ");
}

// Only a live Codex run at an idle or unread screen, with a queue seen now or before.
bool considered(const SessionSnapshot& s, bool heldBefore,
                const std::optional<std::pair<std::string, std::string>>& account) {
    if (s.endedAt || s.exitCode) return false;
    if (s.state == AgentState::rate_limited || s.state == AgentState::done || s.state == AgentState::failed)
        return false;
    if (s.screenState != ScreenState::empty_input_box && s.screenState != ScreenState::unrecognized) return false;
    // Passing this test also guarantees that the account is set, which apply relies on when it
    // reads account->second.
    if (!account || account->first != "codex") return false;
    return heldBefore || hasQueuedFollowUpInputs(s);
}

bool carriesOver(const QueuedQuestionContinuity::Held& e, const SessionSnapshot& s, const std::string& profile) {
    if (e.deviceId != s.deviceId || e.startedAt != s.startedAt) return false;
    if (e.pid != s.pid || e.holder != s.holderPid || e.profile != profile) return false;
    if (s.pendingQuestionCount) return false;
    // A held turn start of 1000 carries over while the turn that began at 1000 is still open. It
    // ends when that turn ends, another begins, or the turn disappears; an entry held without a
    // turn needs a session without one.
    if (s.providerTurn) {
        if (s.providerTurn->ended_at_ms || e.turnStart != s.providerTurn->started_at_ms) return false;
    } else if (e.turnStart) {
        return false;
    }
    return showsOnlyQueueChrome(s);
}

}  // namespace

bool showsOnlyQueueChrome(const SessionSnapshot& session) {
    const auto& screen = session.screenLines;
    std::vector<std::string_view> lines;
    // Blank lines count towards the 18 but are then dropped. With 50 lines the scan starts at 32,
    // with 10 at 0.
    for (std::size_t i = screen.size() > 18 ? screen.size() - 18 : 0; i < screen.size(); ++i)
        if (const auto line = trimmed(screen[i]); !line.empty()) lines.push_back(line);
    if (lines.empty()) return true;
    for (const auto line : lines)
        if (contains(line, "q to quit") || startsWith(line, "Earlier messages available.")) return false;
    // Searching from the end finds the lowest prompt line, so the footer test below covers just
    // the lines beneath it.
    const auto prompt = std::find_if(lines.rbegin(), lines.rend(), isPrompt);
    if (prompt != lines.rend()) {
        if (std::any_of(lines.rbegin(), prompt, isComposerFooter)) return false;
    } else if (session.hasTerminalDraft) {
        // With no prompt line in view, a draft settles the answer and the remaining lines are not
        // tested.
        return true;
    }
    return std::all_of(lines.begin(), lines.end(), isQueueChrome);
}

void QueuedQuestionContinuity::apply(std::vector<SessionSnapshot>& sessions) {
    using P = SessionActivity::Phase;
    // Built beside held, which is still being read. A session that is skipped or gone gets no
    // entry here, so its count is forgotten.
    std::map<std::string, Held> fresh;
    for (auto& s : sessions) {
        const auto account = terminalAccount(s);
        const auto before = held.find(s.id);
        if (!considered(s, before != held.end(), account)) continue;
        const SessionActivity activity(s);
        const auto phase = activity.phase;
        if (phase != P::working && phase != P::tool && phase != P::ready && phase != P::starting && phase != P::open)
            continue;
        if (activity.pendingQuestionCount) {
            fresh[s.id] = Held{s.deviceId, s.startedAt, s.pid, s.holderPid, account->second,
                               s.providerTurn ? std::optional(s.providerTurn->started_at_ms) : std::nullopt,
                               *activity.pendingQuestionCount};
        } else if (before != held.end() && carriesOver(before->second, s, account->second)) {
            // The old entry is copied whole, so it can carry over again on the next snapshot.
            fresh[s.id] = before->second;
        }
        if (const auto kept = fresh.find(s.id); kept != fresh.end() && s.pendingQuestionCount != kept->second.count)
            s.pendingQuestionCount = kept->second.count;
    }
    held = std::move(fresh);
}

}  // namespace quorlex
