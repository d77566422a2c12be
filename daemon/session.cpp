// Session bookkeeping: its agent state, its durable record and its snapshot.
#include "daemon/session.hpp"

#include <algorithm>
#include <iterator>

#include "daemon/clock.hpp"
#include "daemon/limits.hpp"

namespace quord {

using quorlex::AgentState;
using quorlex::ScreenState;

AgentState Session::agentState() const {
    // An end without an exit code (a lost holder) is no success, unless the user asked for it.
    if (ended())
        return view.exitCode == 0 || stopRequested ? AgentState::done : AgentState::failed;
    if (!running) return AgentState::done;
    if (unreachable) return AgentState::unknown;
    switch (screen()) {
        case ScreenState::permission_prompt:
            return AgentState::needs_permission;
        case ScreenState::folder_trust_dialog:
        case ScreenState::reset_ready_prompt:
            return AgentState::needs_input;
        case ScreenState::limit_dialog:
            return AgentState::rate_limited;
        case ScreenState::client_reset_wait:
            if (resetWaitHeld()) return AgentState::rate_limited;
            break;
        default:
            break;
    }
    if (!holderReachable && view.startedAt == 0) return AgentState::starting;
    if (hookState) return *hookState;
    // An agent that has not yet stood settled at its prompt has been given nothing to do: what
    // it draws meanwhile (an idle-looking prompt, a start-up animation) is its start.
    if (!isShell() && !settle.started() &&
        (screen() == ScreenState::empty_input_box || screen() == ScreenState::unrecognized))
        return AgentState::starting;
    if (holdsDraft()) return AgentState::idle;
    if (screen() == ScreenState::empty_input_box || isShell() ||
        screen() == ScreenState::client_reset_wait)
        return AgentState::idle;
    return AgentState::thinking;
}

namespace {

// Enter outside a paste: a CR not sent as Alt+Enter, or the kitty protocol's plain Enter.
bool submits(std::string_view bytes) {
    bool pasting = false;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const std::string_view rest = bytes.substr(i);
        if (rest.starts_with("\x1b[200~")) pasting = true;
        if (rest.starts_with("\x1b[201~")) pasting = false;
        if (pasting) continue;
        if (bytes[i] == '\r' && (i == 0 || bytes[i - 1] != '\x1b')) return true;
        if (rest.starts_with("\x1b[13u")) return true;
    }
    return false;
}

}  // namespace

void Session::trackDraft(std::string_view bytes, ScreenState seen) {
    if (isShell()) return;
    if (submits(bytes)) {
        typedDraft = false;
    } else if (seen == ScreenState::empty_input_box) {
        typedDraft = true;
    }
}

bool Session::resetWaitHeld() const {
    return screen() == ScreenState::client_reset_wait && resetWaitUntil &&
           nowSecs() < *resetWaitUntil;
}

OrderedJson Session::durable(const quorlex::SessionSnapshot* next) const {
    const quorlex::SessionSnapshot& view = next ? *next : this->view;
    quorlex::ObjectWriter out;
    out.put("id", view.id)
        .put("title", view.title)
        .put("project", view.project)
        .put("workspace", view.workspace)
        .put("cwd", view.cwd)
        .put("kind", view.kind)
        .put("provider", view.provider)
        .put("model", view.model)
        .putOptional("effort", view.configuredEffort)
        .put("profile_id", view.profileId)
        .put("holder_dir", holderDir)
        .put("socket_path", socketPath)
        .put("metadata_path", metadataPath)
        .put("started_at", view.startedAt)
        .putOptional("pid", view.pid)
        .putOptional("holder_pid", view.holderPid)
        .putOptional("ended_at", view.endedAt)
        .putOptional("exit_code", view.exitCode)
        .putOptional("exit_signal", view.exitSignal)
        .put("status_pills", view.statusPills)
        .putOptional("progress", view.progress)
        .putOptional("pr", view.pr)
        .putOptional("continued_from_session_id", view.continuedFromSessionId)
        .putOptional("paired_session_id", view.pairedSessionId)
        .putOptional("active_prompt", view.activePrompt)
        .put("device_id", view.deviceId)
        .putOptional("project_continuation", view.projectContinuation)
        .putOptional("request_key", requestKey)
        .putOptional("holder_start_ticks", holderStartTicks);
    if (view.holderLost) out.put("holder_lost", true);
    if (stopRequested) out.put("stop_requested", true);
    return out.take();
}

std::shared_ptr<Session> Session::fromDurable(const Json& record) {
    auto s = std::make_shared<Session>();
    // The stored keys are the snapshot's own; what the holder reports live is not stored.
    s->view = quorlex::SessionSnapshot::fromJson(record);
    s->view.deviceLabel = "This Computer";
    const quorlex::ObjectReader in(record);
    s->holderDir = in.lenientOr<std::string>("holder_dir", "");
    s->socketPath = in.lenientOr<std::string>("socket_path", "");
    s->metadataPath = in.lenientOr<std::string>("metadata_path", "");
    s->requestKey = in.lenient<std::string>("request_key");
    s->holderStartTicks = in.lenient<std::uint64_t>("holder_start_ticks");
    s->stopRequested = in.lenientOr<bool>("stop_requested", false);
    s->running = !s->ended();
    return s;
}

quorlex::SessionSnapshot snapshot(const Session& s, bool withLines, std::string ptyTail,
                                  std::optional<quorlex::TerminalFrameRange> frameRange) {
    quorlex::SessionSnapshot out = s.view;
    out.state = s.agentState();
    out.hasTerminalDraft = s.holdsDraft();
    if (s.ended()) out.terminalForegroundPGID.reset();
    if (s.screen() == ScreenState::limit_dialog && !s.ended())
        out.rateLimit = quorlex::RateLimitStatus{
            s.heldReason.value_or("Usage limit dialog on screen; input is held."), s.limitResetAt,
            {}};
    if (s.resetWaitHeld() && !s.ended())
        out.rateLimit = quorlex::RateLimitStatus{
            "The provider waits for its usage limit to reset; input is held until then.",
            s.resetWaitUntil, {}};
    if (withLines) out.screenLines = s.screenLines;
    out.ptyTail = std::move(ptyTail);
    out.frameRange = std::move(frameRange);
    return out;
}

void boundListedScreens(std::vector<quorlex::SessionSnapshot>& list, std::size_t budget) {
    std::vector<std::size_t> sizes;
    sizes.reserve(list.size());
    std::size_t total = 0;
    for (auto& s : list) {
        std::size_t size = 0;
        for (auto& line : s.screenLines) {
            clip_to_bytes(line, kMaxListedLineBytes);
            size += wireBytes(line);
        }
        sizes.push_back(size);
        total += size;
    }
    if (total <= budget) return;
    // The largest share that fits: screens under it keep theirs, the rest get it each.
    std::vector<std::size_t> ascending = sizes;
    std::sort(ascending.begin(), ascending.end());
    std::size_t left = budget;
    std::size_t share = 0;
    for (std::size_t i = 0; i < ascending.size(); ++i) {
        share = left / (ascending.size() - i);
        if (ascending[i] > share) break;
        left -= ascending[i];
    }
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (sizes[i] <= share) continue;
        auto& lines = list[i].screenLines;
        std::size_t kept = 0;
        auto from = lines.end();
        while (from != lines.begin() && kept + wireBytes(*std::prev(from)) <= share) {
            --from;
            kept += wireBytes(*from);
        }
        lines.erase(lines.begin(), from);
    }
}

std::size_t sessionWireBytes(const quorlex::SessionSnapshot& s, std::size_t entryBytes) {
    std::size_t size = entryBytes;
    for (const std::string* text : {&s.id, &s.title, &s.project, &s.workspace, &s.cwd, &s.provider,
                                    &s.model, &s.profileId, &s.deviceId, &s.deviceLabel})
        size += wireBytes(*text);
    for (const auto* text : {&s.conversationTitle, &s.configuredEffort, &s.nativeEffort,
                             &s.providerExcerpt, &s.continuedFromSessionId, &s.pairedSessionId,
                             &s.activePrompt})
        if (*text) size += wireBytes(**text);
    for (const auto& pill : s.statusPills)
        size += kStatusPillEntryBytes + wireBytes(pill.key) + wireBytes(pill.text) + wireBytes(pill.tone);
    if (s.progress) size += wireBytes(s.progress->label);
    if (s.pr) size += wireBytes(s.pr->label) + wireBytes(s.pr->url) + wireBytes(s.pr->state);
    if (const auto& c = s.projectContinuation)
        for (const std::string* text : {&c->operation_id, &c->source_id, &c->previous_id,
                                        &c->target_id, &c->device_id, &c->phase})
            size += wireBytes(*text);
    return size;
}

std::size_t localSessionWireBytes(const quorlex::SessionSnapshot& s) {
    const std::size_t given = s.activePrompt ? wireBytes(*s.activePrompt) : 0;
    return sessionWireBytes(s, kLocalSessionEntryBytes) - given;
}

std::size_t remoteSessionWireBytes(const quorlex::SessionSnapshot& s) {
    return sessionWireBytes(s, kRemoteSessionEntryBytes);
}

std::vector<std::size_t> sharedRemoteBudget(const std::vector<std::vector<std::size_t>>& costs,
                                            std::size_t budget) {
    std::vector<std::size_t> kept(costs.size(), 0);
    std::vector<std::size_t> demand(costs.size(), 0);
    for (std::size_t i = 0; i < costs.size(); ++i)
        for (const std::size_t c : costs[i]) demand[i] += c;
    // Those asking least first: a computer that fits an even part of what is left takes all
    // it asks, and the rest share what remains.
    std::vector<std::size_t> order(costs.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return demand[a] < demand[b]; });
    std::size_t left = budget;
    std::size_t at = 0;
    for (; at < order.size(); ++at) {
        const std::size_t i = order[at];
        if (demand[i] > left / (order.size() - at)) break;
        kept[i] = costs[i].size();
        left -= demand[i];
    }
    std::vector<std::size_t> used(costs.size(), 0);
    const std::size_t share = at < order.size() ? left / (order.size() - at) : 0;
    for (std::size_t k = at; k < order.size(); ++k) {
        const std::size_t i = order[k];
        while (kept[i] < costs[i].size() && used[i] + costs[i][kept[i]] <= share)
            used[i] += costs[i][kept[i]++];
        left -= used[i];
    }
    // What the even parts leave, less than a session each, goes to the computers in the
    // order they come.
    for (std::size_t i = 0; i < costs.size(); ++i)
        while (kept[i] < costs[i].size() && costs[i][kept[i]] <= left) left -= costs[i][kept[i]++];
    return kept;
}

void boundRemoteSessions(std::vector<quorlex::SessionSnapshot>& remote, std::size_t budget) {
    std::vector<std::string> devices;
    std::vector<std::vector<std::size_t>> costs;
    std::vector<std::size_t> deviceOf;
    for (const auto& s : remote) {
        auto it = std::find(devices.begin(), devices.end(), s.deviceId);
        if (it == devices.end()) {
            devices.push_back(s.deviceId);
            costs.emplace_back();
            it = std::prev(devices.end());
        }
        const auto d = static_cast<std::size_t>(it - devices.begin());
        deviceOf.push_back(d);
        costs[d].push_back(remoteSessionWireBytes(s));
    }
    auto kept = sharedRemoteBudget(costs, budget);
    std::vector<quorlex::SessionSnapshot> listed;
    for (std::size_t i = 0; i < remote.size(); ++i)
        if (std::size_t& room = kept[deviceOf[i]]; room > 0) {
            --room;
            listed.push_back(std::move(remote[i]));
        }
    remote = std::move(listed);
}

bool outputAloneMoved(quorlex::SessionSnapshot before, const quorlex::SessionSnapshot& after) {
    return outputAloneMovedFrom(before, after);
}

bool outputAloneMovedFrom(quorlex::SessionSnapshot& before, const quorlex::SessionSnapshot& after) {
    before.terminalForegroundPGID = after.terminalForegroundPGID;
    // Programs hide and show the cursor around each redraw: that is output moving too.
    if (before.terminalModes && after.terminalModes)
        before.terminalModes->cursorVisible = after.terminalModes->cursorVisible;
    return before.sameApartFromOutputClocks(after);
}

ScreenState screenStateOf(quor_protocol::ScreenState state) {
    return quorlex::fromRawValue<ScreenState>(quor_protocol::wire_name(state))
        .value_or(ScreenState::unrecognized);
}

quorlex::SessionTerminalModes appTerminalModes(const quor_protocol::TerminalModes& m,
                                               std::optional<bool> cursorVisible) {
    return {m.alternate_screen, m.mouse_tracking, m.mouse_encoding, m.alternate_scroll,
            cursorVisible};
}

quorlex::TerminalFrameRange appFrameRange(const quor_protocol::FrameRange& r) {
    auto cursor = [](const quor_protocol::FrameCursor& c) {
        return quorlex::TerminalFrameCursor{c.instance, c.offset, c.geometry, c.verbatim};
    };
    quorlex::TerminalFrameRange out{cursor(r.cursor), std::nullopt, std::nullopt, {}};
    if (r.after) out.after = cursor(*r.after);
    if (r.retained) out.retained = static_cast<std::int64_t>(*r.retained);
    for (const auto& g : r.grids) out.grids.push_back({g.offset, g.cols, g.rows});
    return out;
}

}  // namespace quord
