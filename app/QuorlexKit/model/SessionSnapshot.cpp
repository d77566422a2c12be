// Reading, writing and the derived tests of a session snapshot.
#include "model/SessionSnapshot.hpp"

#include <tuple>

#include "model/BoundedLists.hpp"
#include "model/CapturedSessions.hpp"
#include "model/JsonText.hpp"
#include "protocol/holder_response.hpp"
#include "protocol/text.hpp"

namespace quorlex {

namespace {

// `active_prompt` as text, else as an object of three optional texts tried in order.
std::optional<std::string> readActivePrompt(const ObjectReader& in) {
    const Json* v = in.get("active_prompt");
    if (!v) return std::nullopt;
    if (v->is_string()) return v->get_ref<const std::string&>();
    if (!v->is_object()) return std::nullopt;
    ObjectReader prompt(*v);
    std::optional<std::string> found;
    for (std::string_view key : {"text", "prompt", "message"}) {
        const Json* field = prompt.get(key);
        if (!field) continue;
        // A later key can still undo an earlier find: with "text" set to a string and "message"
        // set to a number, the whole prompt reads as absent. That is why the loop runs on after
        // the first match instead of returning it.
        if (!field->is_string()) return std::nullopt;
        if (!found) found = field->get_ref<const std::string&>();
    }
    return found;
}

// A screen as the holder reports one: at most 200 rows of at most 400 cells, with room for
// combining characters; kept from the bottom.
constexpr std::size_t maxScreenLines = 256;
// With 400 cells to a row this leaves about 20 bytes a cell, while one UTF-8 character takes at
// most 4, so a cell can carry several combining marks before its row is cut.
constexpr std::size_t maxScreenLineBytes = 8192;

// The raw output tail as the holder keeps it, kept from the end.
constexpr std::size_t maxPtyTailBytes = 65536;

// Cuts the text to its last `max_bytes` bytes, at the start of a UTF-8 character.
void keepLastBytes(std::string& text, std::size_t max_bytes) {
    if (text.size() <= max_bytes) return;
    // The cut may land inside a character, so the start moves forward past continuation bytes
    // (10xxxxxx), never back. For 65540 bytes and a bound of 65536 it starts at offset 4, or a
    // little later, so the result can be slightly shorter than the bound but not longer. Text made
    // only of continuation bytes ends up empty.
    std::size_t from = text.size() - max_bytes;
    while (from < text.size() && (static_cast<unsigned char>(text[from]) & 0xC0) == 0x80) ++from;
    text.erase(0, from);
}

}  // namespace

void clipTerminalTexts(SessionSnapshot& s) {
    // Rows go from the top: of 300 rows the first 44 are erased and the bottom 256 stay. This
    // comes before the styles are counted against the rows, so 300 rows sent with 300 styles keep
    // 256 rows and no styles.
    if (s.screenLines.size() > maxScreenLines)
        s.screenLines.erase(s.screenLines.begin(), s.screenLines.end() - maxScreenLines);
    for (auto& line : s.screenLines) quor_protocol::clip_to_bytes(line, maxScreenLineBytes);
    // The looks go with their lines or not at all.
    if (s.screenStyles.size() != s.screenLines.size()) s.screenStyles.clear();
    for (auto& style : s.screenStyles) quor_protocol::clip_to_bytes(style, maxScreenLineBytes);
    // Cut, its sequences would mean something else: all of it or none.
    if (s.tailState.size() > maxScreenLineBytes) s.tailState.clear();
    keepLastBytes(s.ptyTail, maxPtyTailBytes);
}

namespace {

// The texts a session shows, cut to the sizes this system's own records keep, so that a
// daemon sending megabytes of title costs what a title costs wherever it is shown.
void clipShownTexts(SessionSnapshot& s) {
    using quor_protocol::clip_to_bytes;
    // The session id and the device id are not cut in this function; samePrompt compares both to
    // tell whether two snapshots belong to the same session.
    clip_to_bytes(s.title, quor_protocol::max_title_bytes);
    clip_to_bytes(s.conversationTitle, quor_protocol::max_title_bytes);
    for (auto* name : {&s.project, &s.workspace, &s.provider, &s.model, &s.profileId, &s.deviceLabel})
        clip_to_bytes(*name, quor_protocol::max_name_bytes);
    clip_to_bytes(s.cwd, quor_protocol::max_path_bytes);
    clip_to_bytes(s.providerExcerpt, quor_protocol::max_title_bytes);
    clip_to_bytes(s.activePrompt, quor_protocol::max_body_bytes);
    for (auto& pill : s.statusPills)
        for (auto* text : {&pill.key, &pill.text, &pill.tone})
            clip_to_bytes(*text, quor_protocol::max_name_bytes);
    for (auto& prompt : s.queuedPrompts) clip_to_bytes(prompt.text, SessionSnapshot::maxPromptTextBytes);
    for (auto& turn : s.turns) {
        clip_to_bytes(turn.id, quor_protocol::max_name_bytes);
        clip_to_bytes(turn.role, quor_protocol::max_name_bytes);
        clip_to_bytes(turn.summary, SessionSnapshot::maxTurnTextBytes);
        clip_to_bytes(turn.detail, SessionSnapshot::maxTurnTextBytes);
        clip_to_bytes(turn.diff, SessionSnapshot::maxTurnDiffBytes);
    }
    // The terminal's texts have their own function because it is also declared in the header, for
    // callers that fill those members by another way than fromMembers.
    clipTerminalTexts(s);
}

// As `lenientOr` with an empty list, reading no more than `max` elements; `listed` gets the
// list's length when it was cut.
template <class T>
std::vector<T> lenientCut(const ObjectReader& in, std::string_view key, std::size_t max, bool lastOnes,
                          std::optional<std::int64_t>& listed) {
    try {
        // An absent list becomes an empty one here, so callers see no difference between a missing
        // key and a list that could not be decoded.
        return readCut<T>(in, key, max, lastOnes, listed).value_or(std::vector<T>{});
    } catch (const DecodeError&) {
        // The length is dropped together with the elements. Were it left set by a read that failed
        // part way, turnCount or queuedPromptCount would report entries for a list that is empty.
        listed.reset();
        return {};
    }
}

}  // namespace

SessionSnapshot SessionSnapshot::fromJson(const Json& value) {
    // A session found by CapturedSessions is moved out and returned as it is; the member by member
    // reading below runs only when there is none.
    if (auto captured = CapturedSessions::read(value)) return std::move(*captured);
    return fromMembers(ObjectReader(value));
}

SessionSnapshot SessionSnapshot::fromMembers(const ObjectReader& in) {
    SessionSnapshot s;
    // The id is read first because it is required, so without it nothing else is tried, and
    // because the title falls back to it.
    s.id = in.required<std::string>("id");
    s.title = in.lenientOr<std::string>("title", s.id);
    s.conversationTitle = in.lenientTrimmed("conversation_title");
    s.project = in.lenientTrimmed("project").value_or("workspace");
    s.workspace = in.lenientOr<std::string>("workspace", "Default");
    s.cwd = in.lenientOr<std::string>("cwd", "");
    // The kind has to be read before the provider, whose fallback is the raw text of the kind just
    // stored.
    s.kind = in.lenientEnum("kind", SessionKind::claude);
    s.provider = in.lenientOr<std::string>("provider", std::string(rawValue(s.kind)));
    s.model = in.lenientOr<std::string>("model", "");
    s.configuredEffort = in.lenient<std::string>("effort");
    s.nativeEffort = in.lenient<std::string>("native_effort");
    s.profileId = in.lenientOr<std::string>("profile_id", "default");
    s.currentWriter = in.lenient<SessionWriter>("current_writer");
    s.deviceId = in.lenientOr<std::string>("device_id", "local");
    s.deviceLabel = in.lenientOr<std::string>("device_label", "This Computer");
    s.state = in.lenientEnum("state", AgentState::unknown);
    s.screenState = in.lenientEnum("screen_state", ScreenState::unrecognized);
    s.hasTerminalDraft = in.lenientOr<bool>("has_terminal_draft", false);
    s.providerTurn = in.lenient<ProviderTurn>("provider_turn");
    s.providerExcerpt = in.lenient<std::string>("provider_excerpt");
    // Read with `optional`, not `lenient`: this is one of the four strict fields, so a malformed
    // value refuses the whole snapshot instead of counting as absent. The others are the
    // foreground process group, the output revision and the frame range.
    s.screenEpoch = in.optional<std::uint64_t>("screen_epoch");
    s.terminalForegroundPGID = in.optional<std::int64_t>("terminal_foreground_pgid");
    s.pid = in.lenient<std::int64_t>("pid");
    s.holderPid = in.lenient<std::int64_t>("holder_pid");
    s.startedAt = in.decodeLenientTimestamp("started_at").value_or(0);
    s.lastOutputAt = in.decodeLenientTimestamp("last_output_at");
    s.endedAt = in.decodeLenientTimestamp("ended_at");
    s.exitCode = in.lenient<std::int64_t>("exit_code");
    s.exitSignal = in.lenient<std::int64_t>("exit_signal");
    s.holderLost = in.lenientOr<bool>("holder_lost", false);
    s.rateLimit = in.lenient<RateLimitStatus>("rate_limit");
    // Needed only to satisfy lenientCut. No member holds the listed number of pills, so after a
    // cut to the first 32 the snapshot does not tell that there were more.
    std::optional<std::int64_t> listedPills;
    s.statusPills = lenientCut<StatusPill>(in, "status_pills", maxStatusPills, false, listedPills);
    s.progress = in.lenient<SessionProgress>("progress");
    s.pr = in.lenient<PullRequestBadge>("pr");
    // A continuation is only taken from a snapshot that names its device.
    const Json* device = in.get("device_id");
    // The raw member is tested because s.deviceId already holds "local" when the key is missing,
    // and so cannot tell a named device from the fallback.
    if (device && device->is_string())
        s.projectContinuation = in.lenient<ProjectContinuation>("project_continuation");
    s.continuedFromSessionId = in.lenient<std::string>("continued_from_session_id");
    s.pairedSessionId = in.lenient<std::string>("paired_session_id");
    s.activePrompt = readActivePrompt(in);
    s.pendingQuestionCount = in.lenient<std::uint32_t>("pending_question_count");
    s.queuedPrompts =
        lenientCut<QueuedPrompt>(in, "queued_prompts", maxQueuedPrompts, false, s.listedQueuedPrompts);
    // The flag `true` keeps the end of the list, the newest turns. From 250 turns the last 200
    // stay, listedTurns becomes 250 and turnCount() answers 250; with 200 or fewer it stays empty
    // and turnCount() answers the size of the list.
    s.turns = lenientCut<TurnItem>(in, "turns", maxTurns, true, s.listedTurns);
    s.screenLines = in.lenientOr<std::vector<std::string>>("screen_lines", {});
    s.screenStyles = in.lenientOr<std::vector<std::string>>(quor_protocol::kScreenStyles, {});
    s.ptyTail = in.lenientOr<std::string>("pty_tail", "");
    s.tailState = in.lenientOr<std::string>(quor_protocol::kTailState, "");
    s.workspaceOutputRevision = in.optional<std::string>("workspace_output_revision");
    s.frameRange = in.optional<TerminalFrameRange>("frame_range");
    s.terminalModes = in.lenient<SessionTerminalModes>("terminal_modes");
    // Cutting comes after every member is read, so fallbacks such as a title taken from the id are
    // bounded too. A text member read below this call would keep whatever length the daemon sent.
    clipShownTexts(s);
    return s;
}

OrderedJson SessionSnapshot::toJson() const {
    ObjectWriter out;
    writeMembers(out);
    return out.take();
}

template <class Writer>
void SessionSnapshot::writeMembers(Writer& out) const {
    // The order of the calls is the order of the keys in the output. The listed lengths are not
    // written: a snapshot cut from 250 turns to 200 writes 200, and reading that back gives a
    // turnCount() of 200.
    out.put("id", id)
        .put("title", title)
        .putOptional("conversation_title", conversationTitle)
        .put("project", project)
        .put("workspace", workspace)
        .put("cwd", cwd)
        .put("kind", kind)
        .put("provider", provider)
        .put("model", model)
        .putOptional("effort", configuredEffort)
        .putOptional("native_effort", nativeEffort)
        .put("profile_id", profileId)
        .putOptional("current_writer", currentWriter)
        .put("device_id", deviceId)
        .put("device_label", deviceLabel)
        .put("state", state)
        .put("screen_state", screenState)
        .put("has_terminal_draft", hasTerminalDraft)
        .putOptional("provider_turn", providerTurn)
        .putOptional("provider_excerpt", providerExcerpt)
        .putOptional("screen_epoch", screenEpoch)
        .putOptional("terminal_foreground_pgid", terminalForegroundPGID)
        .putOptional("pid", pid)
        .putOptional("holder_pid", holderPid)
        .put("started_at", startedAt)
        .putOptional("last_output_at", lastOutputAt)
        .putOptional("ended_at", endedAt)
        .putOptional("exit_code", exitCode)
        .putOptional("exit_signal", exitSignal);
    // Left out when false, which the reader restores as its fallback. The styles and the tail
    // state at the end follow the same rule with empty values.
    if (holderLost) out.put("holder_lost", true);
    out.putOptional("rate_limit", rateLimit)
        .put("status_pills", statusPills)
        .putOptional("progress", progress)
        .putOptional("pr", pr)
        .putOptional("project_continuation", projectContinuation)
        .putOptional("continued_from_session_id", continuedFromSessionId)
        .putOptional("paired_session_id", pairedSessionId)
        .putOptional("active_prompt", activePrompt)
        .putOptional("pending_question_count", pendingQuestionCount)
        .put("queued_prompts", queuedPrompts)
        .put("turns", turns)
        .put("screen_lines", screenLines)
        .put("pty_tail", ptyTail)
        .putOptional("workspace_output_revision", workspaceOutputRevision)
        .putOptional("frame_range", frameRange)
        .putOptional("terminal_modes", terminalModes);
    if (!screenStyles.empty()) out.put(quor_protocol::kScreenStyles, screenStyles);
    if (!tailState.empty()) out.put(quor_protocol::kTailState, tailState);
}

// The template's body is only in this source file, so other files can link to just the writers
// instantiated here. A further writer type needs its own line.
template void SessionSnapshot::writeMembers(ObjectWriter&) const;
template void SessionSnapshot::writeMembers(TextObjectWriter&) const;

EffortLevel SessionSnapshot::effort() const {
    if (!configuredEffort) return effortLevelFromText(std::nullopt);
    return effortLevelFromText(*configuredEffort);
}

void SessionSnapshot::setEffort(EffortLevel level) {
    // Replaces whatever text the daemon sent, including one effort() did not recognise. Until then
    // that text is kept and written back unchanged. The native effort is not touched.
    configuredEffort = std::string(rawValue(level));
}

bool SessionSnapshot::isInputGuardedByLimit() const {
    // Unlike isAtUsageLimit, this does not ask whether the session is open, and it leaves out the
    // client's reset wait.
    return screenState == ScreenState::limit_dialog || state == AgentState::rate_limited;
}

bool SessionSnapshot::isOpen() const {
    // The exit code is tested for presence, not value, so a session that exited with code 0 is
    // closed as well.
    return !endedAt && !exitCode && state != AgentState::done && state != AgentState::failed;
}

bool SessionSnapshot::needsPermissionBanner() const {
    return isOpen() && screenState == ScreenState::permission_prompt;
}

bool SessionSnapshot::needsFolderTrustBanner() const {
    return isOpen() && screenState == ScreenState::folder_trust_dialog;
}

bool SessionSnapshot::needsResetReadyBanner() const {
    return isOpen() && screenState == ScreenState::reset_ready_prompt;
}

bool SessionSnapshot::isAtUsageLimit() const {
    return isOpen() && (screenState == ScreenState::limit_dialog ||
                        screenState == ScreenState::client_reset_wait ||
                        state == AgentState::rate_limited);
}

bool SessionSnapshot::needsAnyBanner() const {
    // The three banners test one screen state for different values, so at most one applies at a
    // time. Being at the usage limit does not count as a banner here.
    return needsPermissionBanner() || needsFolderTrustBanner() || needsResetReadyBanner();
}

bool SessionSnapshot::needsAction(SessionActionKind action) const {
    if (!isOpen()) return false;
    switch (action) {
        case SessionActionKind::approve:
            // Approving answers two different prompts, while denying answers only the permission
            // prompt. samePrompt therefore has to compare the screen states as well.
            return screenState == ScreenState::permission_prompt ||
                   screenState == ScreenState::reset_ready_prompt;
        case SessionActionKind::deny:
            return screenState == ScreenState::permission_prompt;
        case SessionActionKind::trust_folder:
            return screenState == ScreenState::folder_trust_dialog;
        case SessionActionKind::ctrl_c:
            return true;
    }
    return false;
}

#if defined(__GLIBCXX__) && defined(__x86_64__)
// The check runs on one platform, as sizes differ between standard libraries. A member small
// enough to fit into existing padding leaves the size unchanged, so it must be added to one of the
// two functions below without this reminder.
static_assert(sizeof(SessionSnapshot) == 1896,
              "a member was added or changed: compare it in apartFromTerminal or terminalState");
#endif

namespace {

// Every member but the output clocks and the terminal's own, the cheap ones first; a new
// member belongs here too.
auto apartFromTerminal(const SessionSnapshot& s) {
    // The tuple holds references, so nothing is copied and the snapshot must outlive it.
    // Comparison goes from left to right and stops at the first difference, which is why the order
    // matters for cost but not for the result.
    return std::tie(
        s.id, s.startedAt, s.state, s.hasTerminalDraft, s.kind, s.pid, s.holderPid, s.endedAt,
        s.exitCode, s.exitSignal, s.holderLost, s.pendingQuestionCount, s.title,
        s.conversationTitle, s.project, s.workspace, s.cwd, s.provider, s.model, s.configuredEffort,
        s.nativeEffort, s.profileId, s.currentWriter, s.deviceId, s.deviceLabel, s.providerTurn,
        s.providerExcerpt, s.rateLimit, s.statusPills, s.progress, s.pr, s.projectContinuation,
        s.continuedFromSessionId, s.pairedSessionId, s.activePrompt, s.queuedPrompts, s.turns,
        s.listedQueuedPrompts, s.listedTurns);
}

auto terminalState(const SessionSnapshot& s) {
    // Together with the tuple above this covers every member except screenEpoch and lastOutputAt.
    // A member left out of both would change without sameApartFromOutputClocks noticing.
    return std::tie(s.screenState, s.terminalForegroundPGID, s.workspaceOutputRevision,
                    s.frameRange, s.frameAppend, s.terminalModes, s.ptyTail, s.screenLines,
                    s.screenStyles, s.tailState);
}

}  // namespace

bool SessionSnapshot::sameApartFromTerminal(const SessionSnapshot& o) const {
    return apartFromTerminal(*this) == apartFromTerminal(o);
}

bool SessionSnapshot::sameApartFromOutputClocks(const SessionSnapshot& o) const {
    return sameApartFromTerminal(o) && terminalState(*this) == terminalState(o);
}

bool SessionSnapshot::samePrompt(const SessionSnapshot& other, SessionActionKind action) const {
    // The start time is part of the identity, so an answer requested for an earlier run is not
    // given to a later one that has the same id.
    if (id != other.id || startedAt != other.startedAt || deviceId != other.deviceId) return false;
    if (!needsAction(action) || !other.needsAction(action)) return false;
    // An interrupt is not tied to what the screen shows, so the same open session is enough.
    if (action == SessionActionKind::ctrl_c) return true;
    if (screenState != other.screenState) return false;
    // Without an epoch in the requested snapshot, the rows themselves must match exactly.
    if (!other.screenEpoch) return screenLines == other.screenLines;
    // An epoch known to the requested snapshot but missing here counts as a different prompt.
    // Epochs 7 and 8 differ even when the rows are equal, since the same question may have been
    // asked again.
    return screenEpoch && *screenEpoch == *other.screenEpoch;
}

}  // namespace quorlex
