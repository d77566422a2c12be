// The board: connection, channels, tasks with claim and route, threads, the worker tick,
// search and the figures of recorded runs.
#include <climits>
#include <cstdlib>
#include <filesystem>

#include "daemon/clock.hpp"
#include "daemon/conversation.hpp"
#include "daemon/limits.hpp"
#include "daemon/log.hpp"
#include "daemon/methods/methods.hpp"
#include "daemon/spawn.hpp"
#include "daemon/supervisor.hpp"
#include "model/BoardMethods.hpp"
#include "protocol/uuid.hpp"

namespace quord {

namespace {

namespace fs = std::filesystem;
namespace code = quor_protocol::error_code;
using quorlex::ObjectReader;

// ---- Parameters without a record of their own ---------------------------------------------

struct ChannelFilter {
    std::optional<std::string> channel, state, id;
    static ChannelFilter fromJson(const Json& params) {
        const ObjectReader in(params);
        return {in.optional<std::string>("channel"), in.optional<std::string>("state"),
                in.optional<std::string>("id")};
    }
};

struct ThreadPageParams {
    std::string channel;
    std::optional<std::string> before;
    std::optional<std::int64_t> limit;
    static ThreadPageParams fromJson(const Json& params) {
        const ObjectReader in(params);
        return {in.required<std::string>("channel"), in.optional<std::string>("before"),
                in.optional<std::int64_t>("limit")};
    }
};

struct ThreadIdParams {
    std::string id;
    static ThreadIdParams fromJson(const Json& params) {
        return {ObjectReader(params).required<std::string>("id")};
    }
};

struct SearchParams : BoardSearchQuery {
    static SearchParams fromJson(const Json& params) {
        const ObjectReader in(params);
        SearchParams q;
        q.text = in.required<std::string>("query");
        q.channel = in.optional<std::string>("channel");
        q.project = in.optional<std::string>("project");
        q.state = in.optional<std::string>("state");
        q.kind = in.optional<std::string>("kind");
        q.id = in.optional<std::string>("id");
        q.tag = in.optional<std::string>("tag");
        q.limit = in.optional<std::int64_t>("limit").value_or(100);
        return q;
    }
};

struct EstimateParams {
    std::string channel, text;
    static EstimateParams fromJson(const Json& params) {
        const ObjectReader in(params);
        return {in.required<std::string>("channel"), in.required<std::string>("text")};
    }
};

struct WorkerTickParams {
    std::optional<std::string> channel, project, cwd;
    static WorkerTickParams fromJson(const Json& params) {
        const ObjectReader in(params);
        return {in.optional<std::string>("channel"), in.optional<std::string>("project"),
                in.optional<std::string>("cwd")};
    }
};

// ---- Modes --------------------------------------------------------------------------------

std::string homeFolder() {
    const char* home = std::getenv("HOME");
    return home && *home == '/' ? home : "/";
}

// The hosted board is reached only through its connector package, which this daemon does not
// run; without the package the caller is told to install it.
[[noreturn]] void refuseHosted() {
    const fs::path sdk =
        fs::path(homeFolder()) / ".local/share/quor-radozu/board-sdk/node_modules/@vercel/board";
    std::error_code ec;
    if (!fs::is_directory(sdk, ec))
        throw RpcError(std::string(code::board_sdk_missing),
                       "The board connector is not installed on this host.");
    throw RpcError(error_code::board_unreachable, "This daemon cannot reach hosted boards.");
}

// A custom board keeps its connection record, but no protocol for it is known here.
void requireLocal(const Supervisor& d) {
    if (!d.board.isLocal())
        throw RpcError(error_code::board_unreachable,
                       "The board at the connected address cannot be reached from this daemon.");
}

std::string joined(const std::vector<std::string>& words) {
    std::string out;
    for (const auto& w : words) out += (out.empty() ? "" : ",") + w;
    return out;
}

// ---- Runs ---------------------------------------------------------------------------------

// The end of a session's run, with the conversation's tokens when its transcript can be read.
RunEnd runEnd(Supervisor& d, const Session* s) {
    RunEnd end;
    if (!s) {
        end.endedAtMs = nowSecs() * 1000;  // closed and forgotten
        return end;
    }
    end.endedAtMs = s->view.endedAt.value_or(nowSecs()) * 1000;
    end.exitCode = s->view.exitCode;
    const auto read = knownConversation(d, *s);
    if (const auto& tokens = read.tokens) {
        end.tokens = static_cast<std::int64_t>(std::min<std::uint64_t>(tokens->total, INT64_MAX));
        end.model = tokens->model;
        end.partial = !read.complete;
    }
    return end;
}

// Ends the runs whose sessions have gone without the end being seen (a session closed while
// it ran); ended sessions settle their runs as they end.
void settleRuns(Supervisor& d) {
    bool changed = false;
    for (const auto& sessionId : d.board.openRunSessions()) {
        std::shared_ptr<Session> s;
        for (auto& candidate : d.sessions)
            if (candidate->id() == sessionId) s = candidate;
        if (s && !s->ended()) continue;
        changed |= d.board.endRun(sessionId, runEnd(d, s.get()));
    }
    if (changed) d.touch();
}

OrderedJson boardView(Supervisor& d) {
    settleRuns(d);
    return d.board.snapshot().toJson();
}

// ---- Connection ---------------------------------------------------------------------------

asio::awaitable<OrderedJson> boardStatus(Supervisor& d, const Json&) {
    co_return boardView(d);
}

asio::awaitable<OrderedJson> boardSyncNow(Supervisor& d, const Json&) {
    requireLocal(d);
    co_return boardView(d);
}

// Every subscription goes into each workspace reply.
RpcError boardChannelsRefusal() {
    return RpcError(std::string(code::invalid_params),
                    "the board subscribes at most " + std::to_string(kMaxBoardChannels) + " channels");
}

asio::awaitable<OrderedJson> boardConnect(Supervisor& d, const Json& params) {
    const auto p = readParams<quorlex::BoardConnectParams>(params);
    const auto mode = quorlex::fromRawValue<quorlex::BoardConnectionMode>(p.mode);
    if (!mode) throw RpcError(std::string(code::invalid_params), "unknown board mode '" + p.mode + "'");
    if (*mode == quorlex::BoardConnectionMode::vercel) refuseHosted();
    // The connect form's own rules, applied again here: a token travels only over https or
    // to this machine, and an address carries no user, query or fragment.
    const auto checked = quorlex::BoardConnectParams::manual(
        *mode, p.boardUrl.value_or(""), "", "", p.token.value_or(""),
        joined(p.channels.value_or(std::vector<std::string>{})));
    if (!checked)
        throw RpcError(std::string(code::invalid_params),
                       "board_url must be an http or https address without user, query or "
                       "fragment, and a token needs https or a loopback host");
    const auto channels = checked->channels.value_or(std::vector<std::string>{"general"});
    for (const auto& c : channels) checkLength("channels", c, kMaxNameBytes);
    if (channels.size() > kMaxBoardChannels) throw boardChannelsRefusal();
    if (*mode == quorlex::BoardConnectionMode::local) {
        d.board.connectLocal(channels);
        logLine("board: local board connected");
    } else {
        d.board.connectCustom(*checked->boardUrl, checked->token, channels);
        logLine("board: custom board recorded; no protocol reaches it");
    }
    d.touch();
    co_return boardView(d);
}

asio::awaitable<OrderedJson> boardSubscribe(Supervisor& d, const Json& params) {
    const auto p = readParams<quorlex::BoardSubscribeChannelParams>(params);
    checkLength("channel", p.channel, kMaxNameBytes);
    checkLength("project", p.project, kMaxNameBytes);
    if (p.channel.empty()) throw RpcError(std::string(code::invalid_params), "channel is empty");
    if (!d.board.subscribed(p.channel) && d.board.subscriptionCount() >= kMaxBoardChannels)
        throw boardChannelsRefusal();
    d.board.subscribe(p);
    d.touch();
    co_return boardView(d);
}

// ---- Tasks --------------------------------------------------------------------------------

// Labels and needs are held to a count and, together, to a text's bytes: one request can then
// never make the workspace reply larger than the app reads.
void checkTaskExtras(const quorlex::BoardCreateTaskParams& p) {
    const auto refuse = [](const std::string& why) { throw RpcError(std::string(code::invalid_params), why); };
    if (p.labels && p.labels->size() > kMaxTaskLabels)
        refuse("a task has at most " + std::to_string(kMaxTaskLabels) + " labels");
    if (p.needs && p.needs->size() > kMaxTaskNeeds)
        refuse("a task has at most " + std::to_string(kMaxTaskNeeds) + " needs");
    std::size_t bytes = 0;
    if (p.labels)
        for (const auto& [name, value] : *p.labels) {
            checkLength("label name", name, kMaxNameBytes);
            bytes += name.size() + value.size();
        }
    if (p.needs)
        for (const auto& need : *p.needs) {
            checkLength("need", need, kMaxNameBytes);
            bytes += need.size();
        }
    if (bytes > kMaxBodyBytes)
        refuse("a task's labels and needs hold at most " + std::to_string(kMaxBodyBytes) + " bytes");
}

asio::awaitable<OrderedJson> tasksCreate(Supervisor& d, const Json& params) {
    requireLocal(d);
    const auto p = readParams<quorlex::BoardCreateTaskParams>(params);
    checkLength("channel", p.channel, kMaxNameBytes);
    checkLength("text", p.text, kMaxBodyBytes);
    if (p.channel.empty() || p.text.find_first_not_of(" \t\r\n") == std::string::npos)
        throw RpcError(std::string(code::invalid_params), "a task needs a channel and a text");
    checkTaskExtras(p);
    auto task = d.board.createTask(p);
    d.touch();
    co_return task.toJson();
}

asio::awaitable<OrderedJson> tasksList(Supervisor& d, const Json& params) {
    requireLocal(d);
    const auto f = readParams<ChannelFilter>(params);
    settleRuns(d);
    OrderedJson out = OrderedJson::object();
    out["tasks"] = OrderedJson::array();
    for (const auto& t : d.board.tasks(f.channel, f.state)) out["tasks"].push_back(t.toJson());
    co_return out;
}

// An absolute, existing folder, named by its canonical path.
std::string taskFolder(const std::optional<std::string>& cwd) {
    const std::string dir = cwd.value_or(homeFolder());
    checkLength("cwd", dir, kMaxPathBytes);
    std::error_code ec;
    if (!fs::path(dir).is_absolute() || !fs::is_directory(dir, ec))
        throw RpcError(std::string(code::invalid_params),
                       "cwd '" + dir + "' is not an existing absolute folder");
    return fs::canonical(dir, ec).string();
}

std::string hex32() {
    std::string out;
    for (char c : quor_protocol::random_uuid_text() + quor_protocol::random_uuid_text())
        if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')) out += c;
        else if (c >= 'A' && c <= 'F') out += static_cast<char>(c - 'A' + 'a');
    return out.substr(0, 32);
}

// The task's session: its agent (a shell when the task asks for one) in the task's own
// workspace, with the task's text as its first prompt.
Json spawnParams(const Supervisor& d, const quorlex::BoardTaskView& task,
                 const std::optional<std::string>& project, const std::string& cwd) {
    std::string kind = d.board.taskLabel(task.id, "agent");
    if (kind.empty()) kind = "claude";
    Json spawn{{"kind", kind},
               {"cwd", cwd},
               {"workspace", "task-" + task.id + "-" + hex32()},
               {"project", project.value_or(d.board.taskProject(task.id).value_or("workspace"))}};
    if (kind != "shell") spawn["prompt"] = task.text;
    return spawn;
}

OrderedJson tickResult(const std::string& channel, const OrderedJson* routed) {
    OrderedJson out{{"claimed", routed != nullptr}, {"channel", channel}};
    if (routed) {
        out["task"] = (*routed)["task"];
        out["session"] = (*routed)["session"];
    }
    return out;
}

// Claims the task under a new epoch, starts its session in the task's workspace and posts
// the claim reply; a session that cannot start takes the claim back.
asio::awaitable<OrderedJson> claimAndRoute(Supervisor& d, const std::string& taskId,
                                           const std::optional<std::string>& project,
                                           const std::string& cwd) {
    std::int64_t epoch = 0;
    if (!d.board.claim(taskId, epoch)) {
        auto t = d.board.task(taskId);
        throw RpcError(error_code::task_not_claimable,
                       "task " + taskId + " is " + (t ? t->state : "gone") + ", not ready");
    }
    d.touch();
    const auto task = *d.board.task(taskId);
    const Json spawn = spawnParams(d, task, project, cwd);
    SpawnExtras extras;
    extras.env.emplace_back("QUOR_BOARD_TASK_ID", taskId);
    std::shared_ptr<Session> s;
    try {
        s = co_await spawnSession(d, spawn, std::move(extras));
    } catch (...) {
        d.board.releaseClaim(taskId);
        d.touch();
        throw;
    }
    d.board.routed(taskId, s->id(), epoch, s->view.startedAt);
    d.touch();
    quorlex::BoardClaimAndRouteResult r{*d.board.task(taskId), snapshot(*s, true)};
    co_return r.toJson();
}

asio::awaitable<OrderedJson> tasksClaimAndRoute(Supervisor& d, const Json& params) {
    requireLocal(d);
    const auto p = readParams<quorlex::BoardClaimAndRouteParams>(params);
    checkLength("id_or_channel", p.idOrChannel, kMaxNameBytes);
    checkLength("project", p.project, kMaxNameBytes);
    const std::string cwd = taskFolder(p.cwd);
    std::string id = p.idOrChannel;
    if (!d.board.task(id)) {
        auto ready = d.board.firstReady(p.idOrChannel);
        if (!ready)
            throw RpcError(std::string(code::no_ready_task),
                           "no task with id " + p.idOrChannel + " and no ready task in #" +
                               p.idOrChannel);
        id = *ready;
    }
    co_return co_await claimAndRoute(d, id, p.project, cwd);
}

asio::awaitable<OrderedJson> tasksBlock(Supervisor& d, const Json& params) {
    requireLocal(d);
    const auto p = readParams<quorlex::BoardBlockTaskParams>(params);
    checkLength("reason", p.reason, kMaxBodyBytes);
    auto t = d.board.block(p.id, p.reason);
    d.touch();
    co_return t.toJson();
}

asio::awaitable<OrderedJson> tasksComplete(Supervisor& d, const Json& params) {
    requireLocal(d);
    const auto p = readParams<quorlex::BoardCompleteTaskParams>(params);
    checkLength("result", p.result, kMaxBodyBytes);
    auto t = d.board.complete(p.id, p.result);
    d.touch();
    co_return t.toJson();
}

asio::awaitable<OrderedJson> workerTick(Supervisor& d, const Json& params) {
    requireLocal(d);
    const auto p = readParams<WorkerTickParams>(params);
    settleRuns(d);
    std::string channel = p.channel.value_or("");
    if (channel.empty()) {
        for (const auto& c : d.board.snapshot(0).subscribedChannels)
            if (c.autoClaim && channel.empty()) channel = c.channel;
    }
    if (channel.empty()) channel = "general";
    const std::string cwd = taskFolder(p.cwd);
    auto ready = d.board.firstReady(channel);
    if (!ready) co_return tickResult(channel, nullptr);
    OrderedJson routed = co_await claimAndRoute(d, *ready, p.project, cwd);
    co_return tickResult(channel, &routed);
}

// ---- Threads ------------------------------------------------------------------------------

asio::awaitable<OrderedJson> threadsList(Supervisor& d, const Json& params) {
    requireLocal(d);
    const auto p = readParams<ThreadPageParams>(params);
    co_return d.board.threadPage(p.channel, p.before,
                                 p.limit.value_or(quor_protocol::board_thread_page_limit));
}

asio::awaitable<OrderedJson> threadsRead(Supervisor& d, const Json& params) {
    requireLocal(d);
    const auto p = readParams<ThreadIdParams>(params);
    co_return d.board.readThread(p.id).toJson();
}

asio::awaitable<OrderedJson> threadsReply(Supervisor& d, const Json& params) {
    requireLocal(d);
    const auto p = readParams<quorlex::BoardThreadReplyParams>(params);
    checkLength("text", p.text, kMaxBodyBytes);
    if (p.text.find_first_not_of(" \t\r\n") == std::string::npos)
        throw RpcError(std::string(code::invalid_params), "a reply needs a text");
    d.board.reply(p.id, p.text, d.board.actor());
    d.touch();
    co_return quorlex::BoardThreadReplyResult{true}.toJson();
}

// ---- Search and figures -------------------------------------------------------------------

asio::awaitable<OrderedJson> boardSearch(Supervisor& d, const Json& params) {
    requireLocal(d);
    const auto q = readParams<SearchParams>(params);
    checkLength("query", q.text, kMaxBodyBytes);
    co_return d.board.search(q);
}

asio::awaitable<OrderedJson> boardUsage(Supervisor& d, const Json& params) {
    requireLocal(d);
    const auto f = readParams<ChannelFilter>(params);
    settleRuns(d);
    co_return d.board.usage(f.channel, f.id);
}

asio::awaitable<OrderedJson> boardAnalytics(Supervisor& d, const Json& params) {
    requireLocal(d);
    const auto f = readParams<ChannelFilter>(params);
    settleRuns(d);
    co_return d.board.analytics(f.channel, f.id);
}

asio::awaitable<OrderedJson> boardEstimate(Supervisor& d, const Json& params) {
    requireLocal(d);
    const auto p = readParams<EstimateParams>(params);
    settleRuns(d);
    OrderedJson out = d.board.estimate(p.channel);
    out["text"] = p.text;
    co_return out;
}

asio::awaitable<OrderedJson> setupHosted(Supervisor&, const Json&) {
    refuseHosted();
    co_return OrderedJson();
}

const MethodEntry kMethods[] = {
    {method::board_status, boardStatus},
    {method::board_sync_now, boardSyncNow},
    {method::board_connect, boardConnect},
    {method::board_channels_subscribe, boardSubscribe},
    {method::board_tasks_create, tasksCreate},
    {method::board_tasks_list, tasksList},
    {method::board_tasks_claim_and_route, tasksClaimAndRoute},
    {method::board_tasks_block, tasksBlock},
    {method::board_tasks_complete, tasksComplete},
    {method::board_threads_list, threadsList},
    {method::board_threads_read, threadsRead},
    {method::board_threads_reply, threadsReply},
    {method::board_worker_tick, workerTick},
    {method::board_search, boardSearch},
    {method::board_usage, boardUsage},
    {method::board_analytics, boardAnalytics},
    {method::board_estimate, boardEstimate},
    {method::board_setup_teams, setupHosted},
    {method::board_setup_preview, setupHosted},
};

}  // namespace

void settleBoardRun(Supervisor& d, const Session& s) {
    if (s.ended() && d.board.endRun(s.id(), runEnd(d, &s))) d.touch();
}

std::span<const MethodEntry> boardMethods() {
    static const std::vector<MethodEntry> all = [] {
        std::vector<MethodEntry> out(std::begin(kMethods), std::end(kMethods));
        for (const auto& m : conversationMethods()) out.push_back(m);
        return out;
    }();
    return all;
}

}  // namespace quord
