// The demo engine's state, its snapshot filter and the session operations: spawn, steer, the
// one-key answers, terminal input, stop, pair handoff and live switch.
#include "demo/DemoDaemonEngine.hpp"

#include <chrono>
#include <set>

#include "demo/DemoBoardWork.hpp"
#include "demo/DemoEngineSupport.hpp"
#include "demo/DemoFixtures.hpp"
#include "model/InitialValues.hpp"
#include "model/TierHeadroom.hpp"
#include "protocol/daemon_contract.hpp"
#include "protocol/uuid.hpp"

namespace quorlex::demo {

using namespace detail;

namespace {

// Whole seconds since the epoch, with the fraction cut off. The constructor falls back to this
// when it is given no clock.
std::int64_t wallClockSeconds() {
    using namespace std::chrono;
    return duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
}

std::string sessionNotFound(std::string_view id) {
    return "Session " + std::string(id) + " not found";
}

// "term_06", "term_123".
std::string spawnedSessionId(std::int64_t counter) {
    std::string digits = std::to_string(counter);
    // The size check also protects the subtraction: for "123", 2 minus 3 would wrap to a huge
    // unsigned count.
    if (digits.size() < 2) digits.insert(0, 2 - digits.size(), '0');
    return "term_" + digits;
}

// A tier whose headroom is unknown counts as full, so it is never picked on the strength of
// missing data.
bool hasRoom(ModelTier tier, const StateSnapshot& state, std::int64_t now) {
    const auto headroom = tierHeadroom(tier, state.profiles, now);
    return headroom && *headroom > 0;
}

// Choices are tried from the most explicit down: the requested tier, the policy's recommendation
// for the class, then the first tier with room. With no request and no recommendation, a full opus
// and a free sol give sol. If both are full the answer is opus again, so a spawn is not refused
// for lack of room.
ModelTier spawnTier(const SessionSpawnParams& params, const StateSnapshot& state,
                    std::int64_t now) {
    if (params.modelTier) return *params.modelTier;
    const auto& policy = state.policy;
    if (params.modelClass == ModelClass::frontier) {
        if (policy.recommendedFrontierTier) return *policy.recommendedFrontierTier;
        if (hasRoom(ModelTier::fable, state, now)) return ModelTier::fable;
        return hasRoom(ModelTier::astra, state, now) ? ModelTier::astra : ModelTier::fable;
    }
    // Reached for a request without a class as well as for classes other than frontier.
    if (policy.recommendedDefaultTier) return *policy.recommendedDefaultTier;
    if (hasRoom(ModelTier::opus, state, now)) return ModelTier::opus;
    return hasRoom(ModelTier::sol, state, now) ? ModelTier::sol : ModelTier::opus;
}

// Any hint other than "codex" maps to claude, so a tier never leads to a shell session.
SessionKind kindOfTier(ModelTier tier) {
    return providerHint(tier) == "codex" ? SessionKind::codex : SessionKind::claude;
}

// A spawn knows only the two default models of each agent provider.
std::string_view spawnModel(SessionKind kind, ModelTier tier) {
    // The kind decides and the tier only chooses within it. A request for kind codex with tier
    // opus gets the sol model, because opus is not one of codex's two.
    switch (kind) {
        case SessionKind::claude:
            return defaultModelId(tier == ModelTier::fable ? ModelTier::fable : ModelTier::opus);
        case SessionKind::codex:
            return defaultModelId(tier == ModelTier::astra ? ModelTier::astra : ModelTier::sol);
        case SessionKind::shell:
            return "zsh";
    }
    return {};
}

// Only an explicit true turns the rule on; an unset policy value leaves the requested effort in
// force.
bool maxEffortOnly(const StateSnapshot& state) { return state.policy.maxEffortOnly == true; }

void startUp(SessionSnapshot& s, const std::optional<std::string>& prompt, std::int64_t now) {
    const bool working = prompt && !prompt->empty();
    s.state = working ? AgentState::thinking : AgentState::idle;
    s.screenState = working ? ScreenState::unrecognized : ScreenState::empty_input_box;
    if (prompt && !quor_protocol::trim_unicode_whitespace(*prompt).empty()) {
        // A new session has no turns yet, so the numbers 1 and 2 can be fixed. A later steer reads
        // the last number and goes on with 3.
        s.turns = {turn("t_" + s.id + "_1", 1, now, "user", *prompt),
                   turn("t_" + s.id + "_2", 2, now + 1, "assistant",
                        "Working on " + *prompt + "\u2026")};
    }
    if (working) {
        s.screenLines = {"\u2022 Running " + s.model + " in ~/src/" + s.project + "\u2026",
                         "\u2022 Inspecting workspace state\u2026"};
    } else {
        s.screenLines = {"  " + s.project + " (" + s.model + ")", std::string(emptyPrompt)};
    }
    s.ptyTail = emptyPrompt;
}

void appendLines(SessionSnapshot& s, std::initializer_list<std::string> lines) {
    s.screenLines.insert(s.screenLines.end(), lines.begin(), lines.end());
}

// Approve, deny and trust replace the screen and record a system turn. Ctrl-C only adds to the
// screen and leaves no turn, so earlier output stays visible after an interrupt.
void applyAction(SessionSnapshot& s, SessionActionKind action, std::int64_t now) {
    const std::int64_t j = lastTurnNumber(s) + 1;
    // The number is taken once, before the switch, so a branch may call this only once; a second
    // call would reuse the same turn id.
    auto addTurn = [&](std::string summary) {
        s.turns.push_back(turn("t_act_" + std::to_string(j), j, now, "system", std::move(summary)));
    };
    // Whatever the answer is, the pending question is gone, so this is done ahead of the branches.
    s.activePrompt.reset();
    switch (action) {
        case SessionActionKind::approve:
            s.state = AgentState::tool_running;
            s.screenState = ScreenState::unrecognized;
            s.statusPills = {{"gate", "approved", "good"}};
            addTurn("Approved tool request (`y`).");
            s.screenLines = {"\u2713 Tool permission approved.", "\u2022 Running command\u2026"};
            return;
        case SessionActionKind::deny:
            s.state = AgentState::idle;
            s.screenState = ScreenState::empty_input_box;
            s.statusPills = {{"gate", "denied", "neutral"}};
            addTurn("Denied tool request (`n`).");
            s.screenLines = {"\u2717 Tool execution denied.", std::string(emptyPrompt)};
            return;
        case SessionActionKind::trust_folder:
            s.state = AgentState::idle;
            s.screenState = ScreenState::empty_input_box;
            addTurn("Trusted workspace folder " + s.cwd + ".");
            s.screenLines = {"\u2713 Workspace folder trusted.", std::string(emptyPrompt)};
            return;
        case SessionActionKind::ctrl_c:
            s.state = AgentState::idle;
            s.screenState = ScreenState::empty_input_box;
            appendLines(s, {"^C", std::string(emptyPrompt)});
            return;
    }
}

// The notifications an answered prompt settles.
std::string_view settledPrefix(SessionActionKind action) {
    switch (action) {
        case SessionActionKind::approve:
        case SessionActionKind::deny:
            return "perm:";
        case SessionActionKind::trust_folder:
            return "ask:";
        case SessionActionKind::ctrl_c:
            break;
    }
    // An empty prefix means that the action settles nothing. The caller has to test for it,
    // because as a filter an empty prefix would match every notification of the session.
    return {};
}

// Control keys are recognised only when they are the entire chunk: "\r" alone opens a new prompt
// line, while longer data is added to the last line as it stands.
void typeInto(std::vector<std::string>& lines, std::string_view data) {
    // The branches below use lines.back(), which is undefined on an empty vector.
    if (lines.empty()) lines.emplace_back(emptyPrompt);
    if (data == "\r" || data == "\n") {
        lines.emplace_back(emptyPrompt);
    } else if (data == "\x7f") {
        // The prompt glyph and its blank cannot be erased.
        if (characterCount(lines.back()) > 2) dropLastCharacter(lines.back());
    } else if (data == "\x03") {
        lines.back() += "^C";
        lines.emplace_back(emptyPrompt);
    } else {
        lines.back() += data;
    }
}

std::string lastLinesJoined(const std::vector<std::string>& lines, std::size_t count) {
    std::string out;
    // Starts at the first of the last count lines: six lines with count 4 start at index 2. The
    // comparison keeps the unsigned subtraction from wrapping when there are fewer lines than
    // asked for.
    for (std::size_t i = lines.size() > count ? lines.size() - count : 0; i < lines.size(); ++i) {
        if (!out.empty()) out += '\n';
        out += lines[i];
    }
    return out;
}

// Kind, provider and model all derive from the tier and have to change together, or the session
// would name one provider and run another's model.
void switchTier(SessionSnapshot& s, ModelTier tier) {
    s.kind = kindOfTier(tier);
    s.provider = std::string(providerHint(tier));
    s.model = std::string(defaultModelId(tier));
}

}  // namespace

// startedAt_ calls clock_, so clock_ must be declared before it in the class: members are
// initialised in declaration order, not in the order of this list.
DemoDaemonEngine::DemoDaemonEngine(StateSnapshot initialSnapshot, Clock clock, UuidSource uuid)
    : clock_(clock ? std::move(clock) : Clock(wallClockSeconds)),
      uuid_(uuid ? std::move(uuid) : UuidSource([] {
          return quor_protocol::random_uuid_text(quor_protocol::HexCase::upper);
      })),
      state_(std::move(initialSnapshot)),
      threadReplies_(DemoFixtures::initialThreadReplies()),
      nextCounter_(initial::demoNextCounter),
      startedAt_(clock_()) {
    // Runs in the body because it reads the sessions and tasks of state_ and writes into
    // threadReplies_, which must both be complete.
    addDemoClaimReplies(threadReplies_, state_);
}

std::int64_t DemoDaemonEngine::now() const { return clock_(); }

// Drops dashes and raises a to f to capitals, so a supplied source may use either case:
// "ab12-cd34" with count 6 gives "AB12CD". A source with fewer digits gives a shorter result.
std::string DemoDaemonEngine::shortRandomHex(std::size_t count) const {
    std::string hex;
    for (char c : uuid_()) {
        if (hex.size() == count) break;
        if (c >= 'a' && c <= 'f') c = static_cast<char>(c - 'a' + 'A');
        if (c != '-') hex += c;
    }
    return hex;
}

// The dereference relies on refuse not returning. The index holds only while the caller keeps the
// mutex and inserts nothing, since a spawn puts its session at the front and shifts the others.
std::size_t DemoDaemonEngine::requireSession(std::string_view id) const {
    const auto index = indexById(state_.sessions, id);
    if (!index) refuse(notFound, sessionNotFound(id));
    return *index;
}

// Callers hold the mutex. The prefix selects a group of notification ids such as "perm:", and an
// empty one matches them all, which stopSession uses.
void DemoDaemonEngine::markSessionNotificationsRead(std::string_view sessionId,
                                                    std::string_view prefix) {
    for (DaemonNotification& n : state_.notifications) {
        if (n.sessionId == sessionId && std::string_view(n.id).starts_with(prefix)) n.read = true;
    }
}

StateSnapshot DemoDaemonEngine::snapshot() const {
    std::lock_guard lock(mutex_);
    std::set<std::string, std::less<>> hidden;
    for (const DeviceSummary& d : state_.devices) {
        if (!d.isLocal && !d.streamEnabled) hidden.insert(d.id);
    }
    // The timed reports and the filter work on this copy. Adding reports to state_ itself would
    // append them again at each read.
    StateSnapshot shown = state_;
    advanceDemoTaskWork(shown, now(), now() - startedAt_);
    if (hidden.empty()) return shown;
    // Hides the sessions of remote devices whose stream is off. The devices stay in the list and
    // state_ keeps the sessions, so they reappear once the stream is on.
    std::erase_if(shown.sessions,
                  [&](const SessionSnapshot& s) { return hidden.contains(s.deviceId); });
    return shown;
}

SessionSnapshot DemoDaemonEngine::spawnSession(const SessionSpawnParams& params) {
    std::lock_guard lock(mutex_);
    return spawnLocked(params);
}

// Holds the whole spawn without locking, for callers that already own the mutex.
SessionSnapshot DemoDaemonEngine::spawnLocked(const SessionSpawnParams& params) {
    const std::int64_t at = now();
    SessionSnapshot s;
    // The counter moves on here and the process numbers below use its new value: with 6 the id is
    // "term_06", pid is 50007 and holderPid 50006.
    s.id = spawnedSessionId(nextCounter_++);
    s.project = params.project && !params.project->empty() ? *params.project : "quor-router";
    // An unknown device id falls back to the local computer and is not refused.
    const auto device = indexById(state_.devices, params.deviceId.value_or("local"));
    s.deviceId = device ? state_.devices[*device].id : "local";
    s.deviceLabel = device ? state_.devices[*device].name : "This Computer";
    const ModelTier tier = spawnTier(params, state_, at);
    s.kind = params.kind.value_or(kindOfTier(tier));
    s.provider = std::string(rawValue(s.kind));
    s.model = std::string(spawnModel(s.kind, tier));
    // The policy outranks the requested effort, and a request without one gets the maximum.
    s.setEffort(maxEffortOnly(state_) ? EffortLevel::max
                                      : params.effort.value_or(EffortLevel::max));
    s.title = s.project + " \u00B7 " +
              (params.prompt ? std::string(firstCharacters(*params.prompt, 42))
                             : std::string("Interactive session"));
    s.workspace = params.workspace.value_or("Feature");
    s.cwd = params.cwd.value_or("~/src/" + s.project);
    s.profileId = params.profileId.value_or("default");
    s.pid = nextCounter_ + 50000;
    s.holderPid = nextCounter_ + 49999;
    s.startedAt = at;
    startUp(s, params.prompt, at);

    // Newest first. The list receives a copy, so s must be complete by now; later changes to it
    // would not reach state_.
    state_.sessions.insert(state_.sessions.begin(), s);
    state_.policy.recentDecisions.insert(
        state_.policy.recentDecisions.begin(),
        RoutingDecisionItem{at, s.id,
                            "Spawned " + s.provider + " / " + s.model + " on profile `" +
                                s.profileId + "`",
                            s.provider, s.model, s.profileId});
    return s;
}

SessionSteerResult DemoDaemonEngine::steerSession(const SessionSteerParams& params) {
    std::lock_guard lock(mutex_);
    SessionSnapshot& s = state_.sessions[requireSession(params.id)];
    const SteerMode mode = params.mode.value_or(SteerMode::auto_);
    const bool guarded = s.isInputGuardedByLimit();
    if (guarded && mode == SteerMode::now) {
        refuse(limitDialogBlocked,
               "Screen guard blocked immediate steer while usage-limit dialog is visible.");
    }
    // Both conditions are needed for a free session: an idle agent whose screen still shows a
    // question cannot take a prompt.
    const bool busy = s.state != AgentState::idle || s.screenState != ScreenState::empty_input_box;
    const std::int64_t at = now();
    // Queue mode waits even on an idle session, auto waits only on a busy one, and now goes
    // straight through.
    if (mode == SteerMode::queue || (mode == SteerMode::auto_ && busy)) {
        s.queuedPrompts.push_back({"q_" + shortRandomHex(6), params.prompt, at});
        return {false, true,
                guarded ? "Held behind usage-limit screen guard"
                        : "Agent busy; added to FIFO queue",
                s};
    }
    // With a last turn of 4, the prompt becomes turn 5 and the reply turn 6, one second later.
    const std::int64_t n = lastTurnNumber(s);
    s.turns.push_back(
        turn("t_" + s.id + "_" + std::to_string(n + 1), n + 1, at, "user", params.prompt));
    s.turns.push_back(turn("t_" + s.id + "_" + std::to_string(n + 2), n + 2, at + 1, "assistant",
                           "Acknowledged: " + params.prompt));
    // From here the session counts as busy, so the next auto steer is queued.
    s.state = AgentState::thinking;
    appendLines(s, {std::string(emptyPrompt) + params.prompt,
                    "\u2022 Executing turn #" + std::to_string(n + 2) + "\u2026"});
    return {true, false, std::nullopt, s};
}

SessionActionResult DemoDaemonEngine::sessionAction(const SessionActionParams& params) {
    std::lock_guard lock(mutex_);
    SessionSnapshot& s = state_.sessions[requireSession(params.id)];
    const std::int64_t at = now();
    // Must come before applyAction, which would clear the prompt and overwrite the dialog's screen
    // state.
    if (s.screenState == ScreenState::limit_dialog) {
        refuse(limitDialogBlocked,
               "Action blocked: session is displaying a usage-limit dialog.");
    }
    applyAction(s, params.action, at);
    // Without the test for an empty prefix, a Ctrl-C would mark all of the session's notifications
    // read.
    if (const auto prefix = settledPrefix(params.action); !prefix.empty())
        markSessionNotificationsRead(s.id, prefix);
    return {true, s};
}

SessionInputResult DemoDaemonEngine::sessionInput(const SessionInputParams& params) {
    std::lock_guard lock(mutex_);
    SessionSnapshot& s = state_.sessions[requireSession(params.id)];
    if (s.isInputGuardedByLimit()) {
        refuse(limitDialogBlocked,
               "Input blocked: session is displaying a usage-limit dialog.");
    }
    typeInto(s.screenLines, params.data);
    // Taken after the typing, so the tail includes the new input.
    s.ptyTail = lastLinesJoined(s.screenLines, 4);
    // Counts bytes, not characters: a single é in UTF-8 counts as 2.
    return {static_cast<std::int64_t>(params.data.size())};
}

SessionStopResult DemoDaemonEngine::stopSession(std::string_view id) {
    std::lock_guard lock(mutex_);
    const auto index = indexById(state_.sessions, id);
    // Stopping an unknown session reports false where the other operations refuse. A known one
    // stays in the list, marked done.
    if (!index) return {false};
    SessionSnapshot& s = state_.sessions[*index];
    s.state = AgentState::done;
    s.endedAt = now();
    s.screenLines.emplace_back("[session exited 0]");
    markSessionNotificationsRead(id, "");
    return {true};
}

SessionPairHandoffResult DemoDaemonEngine::pairHandoff(const SessionPairHandoffParams& params) {
    std::lock_guard lock(mutex_);
    const auto left = indexById(state_.sessions, params.leftId);
    const auto right = left ? indexById(state_.sessions, params.rightId) : std::nullopt;
    if (!left || !right) refuse(notFound, "Paired session not found");
    const std::int64_t at = now();
    const SessionSnapshot& from = state_.sessions[*left];
    // Quotes the last turn's summary, or repeats the title when the session has no turns.
    std::string text = "Handoff from `" + from.title + "`: " +
                       (from.turns.empty() ? from.title : from.turns.back().summary);
    if (params.note) text += " \u2014 Note: " + *params.note;
    const std::string fromId = from.id;

    SessionSnapshot& to = state_.sessions[*right];
    const std::int64_t n = lastTurnNumber(to);
    to.turns.push_back(turn("t_ho_" + std::to_string(n + 1), n + 1, at, "user", std::move(text)));
    // The link is written on both sides, so either session leads to its partner.
    to.pairedSessionId = fromId;
    state_.sessions[*left].pairedSessionId = to.id;
    return {true};
}

SessionSnapshot DemoDaemonEngine::switchSession(const SessionSwitchParams& params) {
    std::lock_guard lock(mutex_);
    SessionSnapshot& s = state_.sessions[requireSession(params.id)];
    const std::int64_t at = now();
    if (params.targetModelTier) switchTier(s, *params.targetModelTier);
    if (params.targetProfileId && !params.targetProfileId->empty())
        s.profileId = *params.targetProfileId;
    // Max applies under the policy, or when the tier changes and no effort is named, so an effort
    // chosen for the old model is not carried over. A change of profile alone leaves the effort as
    // it was.
    if (maxEffortOnly(state_) || (!params.effort && params.targetModelTier))
        s.setEffort(EffortLevel::max);
    else if (params.effort)
        s.setEffort(*params.effort);
    // Switching is the way out of a usage limit: the limit data, the dialog and its notifications
    // are cleared together. Queued prompts are kept, and the turn below reports how many.
    if (s.isInputGuardedByLimit()) {
        s.rateLimit.reset();
        s.state = AgentState::idle;
        s.screenState = ScreenState::empty_input_box;
        markSessionNotificationsRead(s.id, "limit:");
    }
    const std::int64_t n = lastTurnNumber(s);
    s.turns.push_back(turn("t_sw_" + std::to_string(n + 1), n + 1, at, "system",
                           "Switched live session to `" + s.provider + "` \u00B7 `" + s.model +
                               "` on Workspace Profile `" + s.profileId +
                               "` (queue preserved: " + std::to_string(s.queuedPrompts.size()) +
                               " items)."));
    // Ends on an empty prompt line, so that input typed next starts there and not after the switch
    // notice.
    appendLines(s, {"\u21BB Switched to " + s.model + " (" + s.profileId + ")",
                    std::string(emptyPrompt)});
    return s;
}

}  // namespace quorlex::demo
