// The demo engine's board operations: connecting, channel subscriptions, the task states
// (ready, claimed, blocked, completed; only ready tasks are claimed) and thread replies.
#include "demo/DemoBoardArchive.hpp"
#include "demo/DemoDaemonEngine.hpp"
#include "demo/DemoEngineSupport.hpp"

#include <algorithm>
#include <charconv>
#include <limits>

namespace quorlex::demo {

using namespace detail;

namespace {

// Finds a task or refuses the request with notFound. The index is used right after the check, so
// this relies on `refuse` not returning. The result points into the vector: call it with the lock
// held and don't keep it across an insertion.
BoardTaskView& requireTask(std::vector<BoardTaskView>& tasks, std::string_view id) {
    const auto index = indexById(tasks, id);
    if (!index) refuse(notFound, "Task " + std::string(id) + " not found");
    return tasks[*index];
}

// Connecting and subscribing both add channels through here, so a new entry starts with the same
// count of 0 and the same platform either way.
BoardChannelSubscription subscription(std::string channel, std::optional<std::string> project,
                                      bool autoClaim) {
    return {std::move(channel), std::move(project), autoClaim, 0, {"github"}};
}

// A channel written with number signs or blanks around it names the same channel.
std::string channelName(std::string_view text) {
    // Trims both ends and leaves the middle alone: `# dev #` becomes `dev`, while `a#b` stays as
    // it is. Text made up only of these characters gives an empty name. Once a first kept
    // character is found, a last one must exist too, so the length can't go wrong.
    const auto first = text.find_first_not_of("# ");
    if (first == std::string_view::npos) return {};
    return std::string(text.substr(first, text.find_last_not_of("# ") - first + 1));
}

// An optional sign then decimal digits only, within 64 bits.
std::optional<std::int64_t> decimalId(std::string_view text) {
    // std::from_chars takes a minus sign but no plus, so the plus is removed by hand. The digit
    // test after it turns away a lone `+` and also `+-5`, which would otherwise be read as -5.
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
        if (text.empty() || text.front() < '0' || text.front() > '9') return std::nullopt;
    }
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Both tests are needed: the error covers empty text, letters at the start and values beyond
    // 64 bits, and the end position covers trailing characters, as in `12a`.
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// The largest numeric id plus one; computed without overflow when the largest is the top of
// the 64-bit range.
std::string nextTaskId(const std::vector<BoardTaskView>& tasks) {
    // Stays empty until a numeric id turns up, which keeps negative ids right: with -5 alone the
    // next id is -4, where a start value of 0 would give 1. Ids such as T-210 aren't numbers and
    // are passed over.
    std::optional<std::int64_t> largest;
    for (const BoardTaskView& t : tasks) {
        if (const auto n = decimalId(t.id)) largest = std::max(largest.value_or(*n), *n);
    }
    if (!largest) return "104";
    if (*largest == std::numeric_limits<std::int64_t>::max())
        return std::to_string(static_cast<std::uint64_t>(*largest) + 1);
    return std::to_string(*largest + 1);
}

// Keeps a missing label apart from an empty one; callers choose their own fallback.
std::optional<std::string> label(const BoardTaskView& task, const std::string& key) {
    const auto it = task.labels.find(key);
    if (it == task.labels.end()) return std::nullopt;
    return it->second;
}

// What a claimed task is worked with: its labels decide tier and effort, the tier the kind.
SessionSpawnParams taskSpawn(const BoardTaskView& task, const BoardClaimAndRouteParams& params) {
    // A missing or unknown tier falls back to sol, as an unknown effort falls back to max, so a
    // mistyped label doesn't stop the claim. The archive's T-212, tier sol and without an effort
    // label, gets workspace `Task-T-212`, the standard class and max effort.
    const ModelTier tier =
        fromRawValue<ModelTier>(label(task, "tier").value_or("")).value_or(ModelTier::sol);
    SessionSpawnParams spawn;
    // The caller's project wins over the task's label, and the channel name is the last resort.
    spawn.project = params.project ? params.project : label(task, "project").value_or(task.channel);
    spawn.workspace = "Task-" + task.id;
    spawn.cwd = params.cwd.value_or("~");
    spawn.kind = providerHint(tier) == "codex" ? SessionKind::codex : SessionKind::claude;
    spawn.modelClass = tier == ModelTier::fable || tier == ModelTier::astra ? ModelClass::frontier
                                                                           : ModelClass::standard;
    spawn.modelTier = tier;
    spawn.effort =
        fromRawValue<EffortLevel>(label(task, "effort").value_or("")).value_or(EffortLevel::max);
    spawn.prompt = task.text;
    return spawn;
}

BoardMessageDetail rootOf(const BoardThreadSummary& t) {
    return {t.id, t.channel, t.author, t.text, t.createdAt, t.syncedPlatforms, t.labels};
}

BoardMessageDetail rootOf(const BoardTaskView& t) {
    return {t.id, t.channel, t.owner.value_or("developer"), t.text, t.createdAt, {"github"},
            t.labels};
}

}  // namespace

// Mode and address are always replaced, but scope and name keep their old values when the request
// leaves them out. Channels are only added: one already subscribed keeps its project and
// auto-claim setting. The snapshot is copied for the caller while the lock is still held.
BoardSnapshot DemoDaemonEngine::connectBoard(const BoardConnectParams& params) {
    std::lock_guard lock(mutex_);
    BoardSnapshot& board = state_.board;
    board.connected = true;
    board.mode = params.mode;
    board.boardUrl = params.boardUrl;
    if (params.scope) board.scope = params.scope;
    if (params.boardName && !params.boardName->empty()) board.boardName = *params.boardName;
    for (const std::string& channel : params.channels.value_or(std::vector<std::string>{})) {
        auto& subscribed = board.subscribedChannels;
        const bool known = std::any_of(subscribed.begin(), subscribed.end(),
                                       [&](const auto& s) { return s.channel == channel; });
        if (!known) subscribed.push_back(subscription(channel, std::nullopt, false));
    }
    return board;
}

// Subscribing again updates the existing entry instead of adding a second one. Both settings are
// overwritten, so leaving out the project clears it and leaving out auto-claim turns it off.
BoardSnapshot DemoDaemonEngine::subscribeChannel(const BoardSubscribeChannelParams& params) {
    std::lock_guard lock(mutex_);
    auto& subscribed = state_.board.subscribedChannels;
    const std::string name = channelName(params.channel);
    const bool autoClaim = params.autoClaim == true;
    const auto index = firstIndex(
        subscribed, [](const BoardChannelSubscription& s) -> const std::string& { return s.channel; },
        name);
    if (index) {
        subscribed[*index].project = params.project;
        subscribed[*index].autoClaim = autoClaim;
    } else {
        subscribed.push_back(subscription(name, params.project, autoClaim));
    }
    return state_.board;
}

// A task that names any needs starts blocked, and an empty list counts as none. The new task goes
// to the front, so a later claim by channel reaches it before older ready tasks; the insertion
// also shifts the others and invalidates references to them.
BoardTaskView DemoDaemonEngine::createBoardTask(const BoardCreateTaskParams& params) {
    std::lock_guard lock(mutex_);
    BoardTaskView task;
    task.id = nextTaskId(state_.board.tasks);
    task.channel = params.channel;
    task.text = params.text;
    task.state = params.needs && !params.needs->empty() ? "blocked" : "ready";
    task.owner = state_.board.actor;
    task.labels = params.labels.value_or(std::map<std::string, std::string>{});
    task.needs = params.needs.value_or(std::vector<std::string>{});
    task.createdAt = formatInternetDateTime(now());
    state_.board.tasks.insert(state_.board.tasks.begin(), task);
    return task;
}

BoardClaimAndRouteResult DemoDaemonEngine::claimAndRouteTask(
    const BoardClaimAndRouteParams& params) {
    std::lock_guard lock(mutex_);
    auto& tasks = state_.board.tasks;
    const bool byChannel = params.ready == true;
    const auto it = std::find_if(tasks.begin(), tasks.end(), [&](const BoardTaskView& t) {
        // The same field of the request is either a channel or a task id, depending on `ready`.
        // The state is tested in both cases, so asking by id for a task already claimed is refused
        // just like an unknown id. By channel, the first ready task in list order wins.
        return (byChannel ? t.channel : t.id) == params.idOrChannel && t.state == "ready";
    });
    if (it == tasks.end()) refuse(noReadyTask, "No matching ready task for " + params.idOrChannel);
    const std::size_t index = static_cast<std::size_t>(it - tasks.begin());

    // Spawning comes before the task is changed, so if it throws the task is still ready. The
    // position is kept as an index and the reference taken afresh afterwards, which holds even if
    // the spawn moves the list's storage.
    SessionSnapshot session = spawnLocked(taskSpawn(tasks[index], params));
    BoardTaskView& task = tasks[index];
    task.state = "claimed";
    task.claimedBy = "This Computer \u00B7 " + session.id;
    // Goes up with each claim, from nothing to 1 and then to 2, so a later claim can be told from
    // an earlier one.
    task.claimEpoch = task.claimEpoch.value_or(0) + 1;
    task.sessionId = session.id;
    return {task, std::move(session)};
}

// Accepts a task in any state and replaces an earlier reason. The claim fields, the session and
// the list of needs stay as they were.
BoardTaskView DemoDaemonEngine::blockBoardTask(const BoardBlockTaskParams& params) {
    std::lock_guard lock(mutex_);
    BoardTaskView& task = requireTask(state_.board.tasks, params.id);
    task.state = "blocked";
    task.blockedReason = params.reason;
    return task;
}

BoardTaskView DemoDaemonEngine::completeBoardTask(const BoardCompleteTaskParams& params) {
    std::lock_guard lock(mutex_);
    BoardTaskView& task = requireTask(state_.board.tasks, params.id);
    task.state = "completed";
    // The record states when it was completed, as the board's own records do.
    const std::string at = std::to_string(now());
    task.labels["quor_completed_at"] = at;
    // A task's discussion may share its id, so the thread gets the same stamp. The clock is read
    // once, which keeps the two labels equal; a task without a thread is simply skipped here.
    if (const auto t = indexById(state_.board.threads, params.id)) state_.board.threads[*t].labels["quor_completed_at"] = at;
    return task;
}

// Looks among threads first, so where a thread and a task share an id the thread supplies the root
// message. An unknown id isn't refused: it gives a placeholder from `system` with no replies.
BoardThreadReadResult DemoDaemonEngine::readThread(std::string_view id) const {
    std::lock_guard lock(mutex_);
    auto replies = [&] {
        // Uses find because the method is const and the map's index operator would insert an empty
        // entry.
        const auto it = threadReplies_.find(std::string(id));
        return it == threadReplies_.end() ? std::vector<BoardMessageDetail>{} : it->second;
    };
    if (const auto t = indexById(state_.board.threads, id))
        return {rootOf(state_.board.threads[*t]), replies()};
    if (const auto t = indexById(state_.board.tasks, id))
        return {rootOf(state_.board.tasks[*t]), replies()};
    return {{std::string(id), std::nullopt, "system", "Thread #" + std::string(id), "", {}, {}},
            {}};
}

BoardThreadReplyResult DemoDaemonEngine::replyToThread(const BoardThreadReplyParams& params) {
    std::lock_guard lock(mutex_);
    // The first reply to an id creates its list. No thread has to exist, so replies to a bare task
    // are kept as well and readThread returns them; only the summary update below needs a thread.
    threadReplies_[params.id].push_back({"m_" + shortRandomHex(6), std::nullopt, "developer",
                                         params.text, formatInternetDateTime(now()),
                                         {"slack", "github"}, {}});
    if (const auto t = indexById(state_.board.threads, params.id)) {
        BoardThreadSummary& thread = state_.board.threads[*t];
        thread.replyCount += 1;
        thread.latestReply = params.text;
        thread.mentionsMe = false;
    }
    for (DaemonNotification& n : state_.notifications) {
        // Replying counts as having seen the mention, so its notification is marked read along
        // with the thread's own flag.
        if (n.id == "mention:" + params.id) n.read = true;
    }
    return {true};
}

// Counts back from the engine's start and not from the current time, so repeated calls give the
// same end times instead of ones that drift with the clock.
Json DemoDaemonEngine::boardAnalytics() const { return detail::archiveAnalytics(startedAt_); }

}  // namespace quorlex::demo
