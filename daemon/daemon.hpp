// The supervisor daemon: its sessions, queues, notifications and workspace versions, the
// control and event sockets, and every method it answers.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include <asio.hpp>

#include "daemon/options.hpp"
#include "daemon/rpc.hpp"
#include "daemon/session.hpp"
#include "daemon/store.hpp"
#include "daemon/workspace.hpp"
#include "protocol/holder_request.hpp"

namespace quord {

struct Notification {
    std::string id;
    std::optional<std::string> sessionId;
    std::string level = "info";
    std::string title = "Notification";
    std::optional<std::string> body;
    std::int64_t createdAt = 0;
    bool read = false;
    bool sound = false;

    OrderedJson toJson() const;
    static Notification fromJson(const Json& j);
};

class Daemon {
  public:
    Daemon(asio::io_context& io, DaemonOptions options, Store& store);
    ~Daemon();

    // Loads the stored state, reattaches to live holders and starts listening.
    // Throws std::runtime_error when a socket cannot be bound.
    void start();
    void stop();

    // Answers one request line with one reply line (without its line feed).
    asio::awaitable<std::string> answerLine(const std::string& line);

    // Applies one events.sock line.
    void applyEventLine(const std::string& line);

  private:
    using Handler = asio::awaitable<OrderedJson> (Daemon::*)(const Json&);

    asio::awaitable<void> acceptControl();
    asio::awaitable<void> acceptEvents();
    asio::awaitable<void> serveControl(asio::local::stream_protocol::socket socket);
    asio::awaitable<void> serveEvents(asio::local::stream_protocol::socket socket);
    asio::awaitable<void> watch(std::shared_ptr<Session> s);
    asio::awaitable<void> reattach(std::shared_ptr<Session> s);
    void startWatching(const std::shared_ptr<Session>& s);
    void poke(Session& s);

    // Workspace changes.
    void touch();
    OrderedJson sessionsJson() const;
    OrderedJson notificationsJson() const;
    OrderedJson stateSnapshotJson(const OrderedJson& sessions, const OrderedJson& notes) const;

    // Session helpers.
    std::shared_ptr<Session> findSession(const Json& params, const char* key = "id");
    void persist(Session& s);
    void persistQueue(const Session& s);
    bool applyHolderSnapshot(Session& s, const Json& snapshot, bool& outputMoved);
    void applyLines(Session& s, const Json& snapshot);
    void markEnded(Session& s);
    void dialogNotifications(Session& s, const std::string& previous);
    asio::awaitable<Json> holderState(std::shared_ptr<Session> s);
    asio::awaitable<Json> holder(std::shared_ptr<Session> s, quor_protocol::HolderRequest request,
                                 std::chrono::milliseconds timeout = std::chrono::seconds(5));
    asio::awaitable<bool> deliver(std::shared_ptr<Session> s, std::string text,
                                  std::string* heldReason);
    asio::awaitable<void> deliverQueued(std::shared_ptr<Session> s);
    asio::awaitable<OrderedJson> flushQueue(std::shared_ptr<Session> s);
    Notification& postNotification(Notification n);
    void reapChildren();

    // Methods.
    asio::awaitable<OrderedJson> ping(const Json& p);
    asio::awaitable<OrderedJson> shutdown(const Json& p);
    asio::awaitable<OrderedJson> stateSnapshot(const Json& p);
    asio::awaitable<OrderedJson> sessionList(const Json& p);
    asio::awaitable<OrderedJson> sessionInspect(const Json& p);
    asio::awaitable<OrderedJson> sessionSpawn(const Json& p);
    asio::awaitable<OrderedJson> sessionSteer(const Json& p);
    asio::awaitable<OrderedJson> sessionAction(const Json& p);
    asio::awaitable<OrderedJson> sessionActionChecked(const Json& p);
    asio::awaitable<OrderedJson> sessionInput(const Json& p);
    asio::awaitable<OrderedJson> sessionTerminalInput(const Json& p);
    asio::awaitable<OrderedJson> sessionTerminalFrame(const Json& p);
    asio::awaitable<OrderedJson> sessionResize(const Json& p);
    asio::awaitable<OrderedJson> sessionStop(const Json& p);
    asio::awaitable<OrderedJson> sessionClose(const Json& p);
    asio::awaitable<OrderedJson> sessionMetaUpdate(const Json& p);
    asio::awaitable<OrderedJson> queueAdd(const Json& p);
    asio::awaitable<OrderedJson> queueList(const Json& p);
    asio::awaitable<OrderedJson> queueRemove(const Json& p);
    asio::awaitable<OrderedJson> queueMove(const Json& p);
    asio::awaitable<OrderedJson> queueClear(const Json& p);
    asio::awaitable<OrderedJson> queueFlush(const Json& p);
    asio::awaitable<OrderedJson> notificationList(const Json& p);
    asio::awaitable<OrderedJson> notificationPost(const Json& p);
    asio::awaitable<OrderedJson> notificationAck(const Json& p);
    asio::awaitable<OrderedJson> notificationClear(const Json& p);
    asio::awaitable<OrderedJson> runAction(std::shared_ptr<Session> s, const std::string& action,
                                           bool checked, const Json& p);

    asio::io_context& io_;
    DaemonOptions options_;
    Store& store_;
    std::chrono::steady_clock::time_point startedAt_;
    asio::local::stream_protocol::acceptor control_;
    asio::local::stream_protocol::acceptor events_;
    asio::signal_set signals_;
    std::map<std::string, Handler> handlers_;
    std::vector<std::shared_ptr<Session>> sessions_;
    std::vector<Notification> notifications_;
    std::map<std::string, Json> profileUsage_;
    std::map<pid_t, int> exitedChildren_;
    WorkspaceHistory history_;
    std::vector<std::shared_ptr<asio::steady_timer>> waiters_;
    std::uint64_t notificationSeq_ = 0;
    bool stopping_ = false;
    bool shutdownRequested_ = false;
};

}  // namespace quord
