// The daemon's task board: the temporary local board in an in-memory SQLite database (its
// channels, threads with their replies, tasks and the agent runs of each task, and the full
// text index that search ranks with bm25), and the connection record of the other modes.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "daemon/rpc.hpp"
#include "model/BoardMethods.hpp"
#include "model/BoardSnapshot.hpp"

struct sqlite3;

namespace quord {

// What a search may be narrowed to; every filter is bound, never spliced into the query.
struct BoardSearchQuery {
    std::string text;
    std::optional<std::string> channel, project, state, kind, id, tag;
    std::int64_t limit = 100;
};

struct BoardRun {
    std::int64_t id = 0;
    std::string taskId, channel, sessionId;
    std::int64_t startedAtMs = 0;
    std::optional<std::int64_t> endedAtMs;
    std::optional<std::int64_t> tokens;
    std::optional<std::string> model;
    bool partial = true;
};

// The end of a run as its session reported it.
struct RunEnd {
    std::int64_t endedAtMs = 0;
    std::optional<std::int64_t> exitCode;
    std::optional<std::int64_t> tokens;  // absent when the conversation's usage is unknown
    std::optional<std::string> model;
    bool partial = false;  // the tokens are what the count had read when the run ended
};

class Board {
  public:
    Board();
    ~Board();
    Board(const Board&) = delete;
    Board& operator=(const Board&) = delete;

    // ---- Connection.
    std::string mode() const { return mode_; }
    bool isLocal() const { return mode_ == "local"; }
    const std::string& actor() const { return actor_; }
    // Replaces the connection (and, for a local board, its channels). The token of a custom
    // board stays in memory only and is never part of a snapshot.
    void connectLocal(const std::vector<std::string>& channels);
    void connectCustom(const std::string& url, std::optional<std::string> token,
                       const std::vector<std::string>& channels);
    bool hasToken() const { return token_.has_value(); }
    void subscribe(const quorlex::BoardSubscribeChannelParams& p);
    bool subscribed(const std::string& channel) const;
    std::size_t subscriptionCount() const;
    std::optional<std::string> channelProject(const std::string& channel) const;
    // Snapshot threads are the newest ones of the subscribed channels; the rest are paged.
    quorlex::BoardSnapshot snapshot(std::size_t threadLimit = 100) const;

    // ---- Tasks and threads.
    quorlex::BoardTaskView createTask(const quorlex::BoardCreateTaskParams& p);
    std::vector<quorlex::BoardTaskView> tasks(const std::optional<std::string>& channel,
                                              const std::optional<std::string>& state) const;
    std::optional<quorlex::BoardTaskView> task(const std::string& id) const;
    std::optional<std::string> taskProject(const std::string& id) const;
    std::string taskLabel(const std::string& id, const std::string& key) const;
    // The first ready task of a channel, oldest first.
    std::optional<std::string> firstReady(const std::string& channel) const;
    // Claims a ready task under a new epoch; false when it is not claimable any more.
    bool claim(const std::string& id, std::int64_t& epoch);
    // Takes back a claim whose session could not be started (the epoch stays used).
    void releaseClaim(const std::string& id);
    // Routes a claimed task to its session: the run begins and the claim reply is posted.
    void routed(const std::string& id, const std::string& sessionId, std::int64_t epoch,
                std::int64_t sessionStartedAt);
    quorlex::BoardTaskView block(const std::string& id, const std::string& reason);
    quorlex::BoardTaskView complete(const std::string& id, const std::optional<std::string>& result);
    // Ends the open run of a session and moves its task on; false when it had none.
    bool endRun(const std::string& sessionId, const RunEnd& end);
    // Sessions whose runs are still open.
    std::vector<std::string> openRunSessions() const;

    quorlex::BoardThreadSummary postThread(const std::string& channel, const std::string& text,
                                           const std::string& author);
    quorlex::BoardThreadReadResult readThread(const std::string& id) const;
    void reply(const std::string& threadId, const std::string& text, const std::string& author);
    // A page of a channel's threads, newest first; `before` is the cursor an older page named.
    OrderedJson threadPage(const std::string& channel, const std::optional<std::string>& before,
                           std::int64_t limit) const;

    // ---- Search and figures.
    OrderedJson search(const BoardSearchQuery& q) const;
    OrderedJson usage(const std::optional<std::string>& channel,
                      const std::optional<std::string>& taskId) const;
    OrderedJson analytics(const std::optional<std::string>& channel,
                          const std::optional<std::string>& id) const;
    OrderedJson estimate(const std::string& channel) const;

    // Moves on with every change a snapshot may show: each row the database changes, and
    // each change of the connection.
    std::uint64_t revision() const;

    // How many threads; for the benchmark's loader and tests.
    std::int64_t threadCount() const;

  private:
    // Refuses a new task past the bounds on the board's tasks, which all go into every workspace reply.
    // Refuses what would take the tasks past their count or their bytes: `adding` tasks of
    // `bytes`, in place of the task `replacing` names when one does.
    void checkTaskRoom(std::size_t adding, std::size_t bytes, const std::string* replacing) const;
    void exec(const char* sql) const;
    std::string newId(const char* prefix);
    quorlex::BoardTaskView taskOrThrow(const std::string& id) const;
    std::vector<BoardRun> runs(const std::optional<std::string>& channel,
                               const std::optional<std::string>& taskId) const;

    // Keeps the token count of the thread at `seq` for ranking.
    void indexed(std::int64_t seq);

    sqlite3* db_ = nullptr;
    std::vector<std::uint32_t> lengths_;  // by thread position; what ranking reads
    std::int64_t threadCount_ = 0;
    std::string mode_ = "local";
    std::string actor_ = "local:user";
    std::optional<std::string> boardUrl_;
    std::optional<std::string> token_;
    std::int64_t nextId_ = 1;
    std::uint64_t connections_ = 0;
};

// A cursor, limit or filter the caller got wrong.
RpcError boardRefusal(const std::string& message);

}  // namespace quord
