// A session's prompt queue: add, list, remove, move, clear and deliver the first now.
#include <algorithm>

#include "daemon/methods/methods.hpp"
#include "daemon/prompt.hpp"
#include "daemon/supervisor.hpp"
#include "model/QueueMethods.hpp"

namespace quord {

namespace {

using quorlex::QueuedPrompt;

// The command line's queue.add request.
struct QueueAddParams {
    std::string id;
    std::string prompt;

    static QueueAddParams fromJson(const Json& params) {
        const quorlex::ObjectReader in(params);
        return {in.required<std::string>("id"), in.required<std::string>("prompt")};
    }
};

OrderedJson queueOf(const Session& s) {
    return quorlex::QueueListResult{s.view.queuedPrompts}.toJson();
}

std::vector<QueuedPrompt>::iterator promptNamed(Session& s, const std::string& promptId) {
    auto& queue = s.view.queuedPrompts;
    auto it = std::find_if(queue.begin(), queue.end(),
                           [&](const QueuedPrompt& q) { return q.id == promptId; });
    if (it == queue.end())
        throw RpcError(error_code::prompt_not_found, "no queued prompt with id " + promptId);
    return it;
}


asio::awaitable<OrderedJson> queueAdd(Supervisor& d, const Json& params) {
    const auto p = readParams<QueueAddParams>(params);
    auto s = d.find(params);
    d.enqueue(*s, normalisePrompt(p.prompt));
    d.touch();
    d.poke(*s);
    co_return queueOf(*s);
}

asio::awaitable<OrderedJson> queueList(Supervisor& d, const Json& params) {
    auto s = d.find(params);
    co_return queueOf(*s);
}

asio::awaitable<OrderedJson> queueRemove(Supervisor& d, const Json& params) {
    const auto p = readParams<quorlex::QueueRemoveParams>(params);
    auto s = d.find(params);
    auto next = s->view.queuedPrompts;
    next.erase(next.begin() + (promptNamed(*s, p.promptId) - s->view.queuedPrompts.begin()));
    d.saveQueue(*s, std::move(next));
    d.touch();
    co_return queueOf(*s);
}

asio::awaitable<OrderedJson> queueMove(Supervisor& d, const Json& params) {
    const auto p = readParams<quorlex::QueueMoveParams>(params);
    auto s = d.find(params);
    auto next = s->view.queuedPrompts;
    auto it = next.begin() + (promptNamed(*s, p.promptId) - s->view.queuedPrompts.begin());
    if (p.index < 0 || p.index >= static_cast<std::int64_t>(next.size()))
        throw RpcError(error_code::invalid_params,
                       "index " + std::to_string(p.index) + " is outside the queue");
    QueuedPrompt moved = *it;
    next.erase(it);
    next.insert(next.begin() + p.index, std::move(moved));
    d.saveQueue(*s, std::move(next));
    d.touch();
    co_return queueOf(*s);
}

asio::awaitable<OrderedJson> queueClear(Supervisor& d, const Json& params) {
    auto s = d.find(params);
    quorlex::QueueClearResult r{static_cast<std::int64_t>(s->view.queuedPrompts.size())};
    d.saveQueue(*s, {});
    d.touch();
    co_return r.toJson();
}

asio::awaitable<OrderedJson> queueFlush(Supervisor& d, const Json& params) {
    auto s = d.find(params);
    quorlex::QueueFlushResult r = co_await d.flushQueue(s);
    co_return r.toJson();
}

const MethodEntry kMethods[] = {
    {method::queue_add, queueAdd},       {method::queue_list, queueList},
    {method::queue_remove, queueRemove}, {method::queue_move, queueMove},
    {method::queue_clear, queueClear},   {method::queue_flush, queueFlush},
};

}  // namespace

std::span<const MethodEntry> queueMethods() {
    return kMethods;
}

}  // namespace quord
