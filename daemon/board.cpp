// The local board in SQLite: ":memory:", so its tasks last while the daemon runs.
#include "daemon/board.hpp"

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <set>
#include <stdexcept>

#include "daemon/board_query.hpp"
#include "daemon/board_rank.hpp"
#include "daemon/clock.hpp"
#include "daemon/limits.hpp"

namespace quord {

namespace {

using quorlex::BoardTaskView;
using quorlex::BoardThreadSummary;

// Wall-clock milliseconds, the unit of the runs table. Tasks, threads and replies keep whole
// seconds from nowSecs instead, so values from the two cannot be compared without scaling by 1000.
std::int64_t nowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Parses with exceptions off: malformed text comes back as a discarded value, fails is_object and
// gives an empty map. Values that are not strings are skipped, so {"a":"x","n":3} reads as just a
// = x.
std::map<std::string, std::string> labelsOf(const std::string& text) {
    std::map<std::string, std::string> out;
    auto j = Json::parse(text, nullptr, false);
    if (j.is_object())
        for (auto& [k, v] : j.items())
            if (v.is_string()) out[k] = v.get<std::string>();
    return out;
}

// The array counterpart of labelsOf, equally tolerant of bad text. Order and duplicates are kept.
std::vector<std::string> listOf(const std::string& text) {
    std::vector<std::string> out;
    auto j = Json::parse(text, nullptr, false);
    if (j.is_array())
        for (auto& v : j)
            if (v.is_string()) out.push_back(v.get<std::string>());
    return out;
}

// The inverse of labelsOf. An empty map is written as "{}", the same text the threads table uses
// as its column default.
std::string labelsText(const std::map<std::string, std::string>& labels) {
    Json j = Json::object();
    for (const auto& [k, v] : labels) j[k] = v;
    return j.dump();
}

// The order here is a contract with taskRow, which reads columns by position 0 to 11. Inserting a
// column anywhere but the end means renumbering taskRow.
constexpr const char* kTaskColumns =
    "id, channel, text, state, claimed_by, claim_epoch, labels, needs, blocked_reason, "
    "session_id, pr_url, created_at";

BoardTaskView taskRow(Sql& q) {
    BoardTaskView t;
    t.id = q.text(0);
    t.channel = q.text(1);
    t.text = q.text(2);
    t.state = q.text(3);
    t.claimedBy = q.optText(4);
    t.owner = t.claimedBy;
    // The column starts at 0 and claim raises it, so 0 means the task was never claimed and the
    // field stays unset rather than reporting epoch 0.
    if (q.integer(5) > 0) t.claimEpoch = q.integer(5);
    t.labels = labelsOf(q.text(6));
    t.needs = listOf(q.text(7));
    t.blockedReason = q.optText(8);
    t.sessionId = q.optText(9);
    t.prUrl = q.optText(10);
    t.createdAt = std::to_string(q.integer(11));
    return t;
}

// threadRow reads these by position 0 to 7, and threadPage appends seq after them and reads it as
// column 8. Adding a column here shifts that index as well.
constexpr const char* kThreadColumns =
    "id, channel, text, author, reply_count, latest_reply, labels, created_at";

BoardThreadSummary threadRow(Sql& q) {
    BoardThreadSummary t;
    t.id = q.text(0);
    t.channel = q.text(1);
    t.text = q.text(2);
    t.author = q.text(3);
    t.replyCount = q.integer(4);
    t.latestReply = q.optText(5);
    t.labels = labelsOf(q.text(6));
    t.createdAt = std::to_string(q.integer(7));
    return t;
}

}  // namespace

RpcError boardRefusal(const std::string& message) {
    return RpcError(error_code::invalid_params, message);
}

// Builds the whole schema before connectLocal runs, because that call already writes to
// subscriptions. A failing step throws, so no half-built board reaches a caller.
Board::Board() {
    if (sqlite3_open(":memory:", &db_) != SQLITE_OK)
        throw std::runtime_error("cannot open the board database");
    exec("CREATE TABLE subscriptions (channel TEXT PRIMARY KEY, project TEXT, "
         "auto_claim INTEGER NOT NULL DEFAULT 0, pos INTEGER NOT NULL)");
    // seq is the board's ordering key and is shared: a thread's seq is also the rowid of its
    // board_fts row, and a task copies the seq of its thread. AUTOINCREMENT keeps a number from
    // being used twice.
    exec("CREATE TABLE threads (seq INTEGER PRIMARY KEY AUTOINCREMENT, id TEXT NOT NULL UNIQUE, "
         "channel TEXT NOT NULL, author TEXT NOT NULL, text TEXT NOT NULL, "
         "labels TEXT NOT NULL DEFAULT '{}', created_at INTEGER NOT NULL, "
         "reply_count INTEGER NOT NULL DEFAULT 0, latest_reply TEXT)");
    exec("CREATE INDEX threads_by_channel ON threads (channel, seq)");
    exec("CREATE TABLE replies (seq INTEGER PRIMARY KEY AUTOINCREMENT, id TEXT NOT NULL UNIQUE, "
         "thread_id TEXT NOT NULL, author TEXT NOT NULL, text TEXT NOT NULL, "
         "created_at INTEGER NOT NULL)");
    exec("CREATE INDEX replies_by_thread ON replies (thread_id, seq)");
    exec("CREATE TABLE tasks (id TEXT PRIMARY KEY, channel TEXT NOT NULL, text TEXT NOT NULL, "
         "project TEXT, state TEXT NOT NULL, claimed_by TEXT, "
         "claim_epoch INTEGER NOT NULL DEFAULT 0, session_id TEXT, needs TEXT NOT NULL, "
         "blocked_reason TEXT, pr_url TEXT, labels TEXT NOT NULL, created_at INTEGER NOT NULL, "
         "updated_at INTEGER NOT NULL, completed_at INTEGER, terminal_at INTEGER, "
         "estimate_seconds INTEGER, seq INTEGER NOT NULL)");
    exec("CREATE INDEX tasks_by_channel ON tasks (channel, state, seq)");
    exec("CREATE UNIQUE INDEX tasks_by_seq ON tasks (seq)");
    // Keyed by tag first, so a lookup by tag is a range scan of the primary key. The key also
    // makes a repeated tag on one task a conflict, which createTask ignores.
    exec("CREATE TABLE task_tags (task_id TEXT NOT NULL, tag TEXT NOT NULL, "
         "PRIMARY KEY (tag, task_id)) WITHOUT ROWID");
    exec("CREATE TABLE runs (id INTEGER PRIMARY KEY AUTOINCREMENT, task_id TEXT NOT NULL, "
         "channel TEXT NOT NULL, session_id TEXT NOT NULL, started_at_ms INTEGER NOT NULL, "
         "ended_at_ms INTEGER, tokens INTEGER, model TEXT, partial INTEGER NOT NULL DEFAULT 1)");
    exec("CREATE VIRTUAL TABLE board_fts USING fts5(text, labels, channel, "
         "tokenize = 'unicode61')");
    // SQLite hands out the FTS5 extension interface through a bound pointer: stepping this
    // statement stores the address in fts. If preparing or stepping fails, fts stays null and the
    // check below throws.
    fts5_api* fts = nullptr;
    {
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db_, "SELECT fts5(?1)", -1, &st, nullptr) == SQLITE_OK) {
            sqlite3_bind_pointer(st, 1, &fts, "fts5_api_ptr", nullptr);
            sqlite3_step(st);
        }
        sqlite3_finalize(st);
    }
    // lengths_ is passed by address and with no destructor callback, so SQLite only borrows it. It
    // has to stay at the same address for as long as the connection can run board_rank.
    if (!fts || fts->xCreateFunction(fts, "board_rank", &lengths_, boardRank, nullptr) != SQLITE_OK)
        throw std::runtime_error("the board's full text index cannot rank");
    connectLocal({});
}

// The in-memory database disappears with its connection, taking all threads, tasks and runs along.
// sqlite3_close refuses while a statement is still unfinalized, so no Sql on db_ may outlive the
// board.
Board::~Board() {
    sqlite3_close(db_);
}

void Board::exec(const char* sql) const {
    char* error = nullptr;
    if (sqlite3_exec(db_, sql, nullptr, nullptr, &error) != SQLITE_OK) {
        // The text is copied before sqlite3_free releases the buffer it lives in. SQLite may also
        // leave error null, hence the fallback.
        std::string message = error ? error : "unknown failure";
        sqlite3_free(error);
        throw std::runtime_error("board: " + message);
    }
}

std::string Board::newId(const char* prefix) {
    // Ordered by creation and unique for the daemon's life, which is the board's.
    char buf[32];
    // The width is a minimum: number 42 gives "t000042" and 1000000 gives "t1000000". Threads and
    // replies draw from the same counter, so thread ids may skip numbers.
    std::snprintf(buf, sizeof buf, "%s%06lld", prefix, static_cast<long long>(nextId_++));
    return buf;
}

// ---- Connection ----------------------------------------------------------------------------

void Board::connectLocal(const std::vector<std::string>& channels) {
    // Counted by hand because a change of mode, URL or token is no database write, and revision
    // would otherwise miss it.
    ++connections_;
    mode_ = "local";
    boardUrl_.reset();
    token_.reset();
    // Only the subscriptions are replaced. Threads, tasks and runs stay on the board across a
    // reconnect.
    exec("DELETE FROM subscriptions");
    std::int64_t pos = 0;
    // An empty list subscribes to "general". A duplicate is ignored but still uses up a position,
    // so {a, a, b} stores a at 0 and b at 2; the gap does no harm, since pos is only used for
    // ordering.
    for (const auto& c : channels.empty() ? std::vector<std::string>{"general"} : channels)
        Sql(db_, "INSERT OR IGNORE INTO subscriptions (channel, pos) VALUES (?1, ?2)")
            .bind(1, c)
            .bind(2, pos++)
            .step();
}

void Board::connectCustom(const std::string& url, std::optional<std::string> token,
                          const std::vector<std::string>& channels) {
    // Has to come first: connectLocal replaces the subscriptions but also sets the mode to "local"
    // and clears the URL and token, which would wipe the values set below.
    connectLocal(channels);
    ++connections_;
    mode_ = "custom";
    boardUrl_ = url;
    token_ = std::move(token);
}

// An upsert. A new channel goes to the end of the list, at 0 when the table is empty, since
// COALESCE gives -1 and 1 is added. A known channel keeps its position, but its project and
// auto_claim are both overwritten, so leaving auto_claim out turns it off.
void Board::subscribe(const quorlex::BoardSubscribeChannelParams& p) {
    Sql(db_,
        "INSERT INTO subscriptions (channel, project, auto_claim, pos) VALUES (?1, ?2, ?3, "
        "(SELECT COALESCE(MAX(pos), -1) + 1 FROM subscriptions)) ON CONFLICT(channel) DO UPDATE "
        "SET project = excluded.project, auto_claim = excluded.auto_claim")
        .bind(1, p.channel)
        .bind(2, p.project)
        .bind(3, std::int64_t(p.autoClaim.value_or(false)))
        .step();
}

bool Board::subscribed(const std::string& channel) const {
    Sql q(db_, "SELECT 1 FROM subscriptions WHERE channel = ?1");
    q.bind(1, channel);
    return q.step();
}

std::size_t Board::subscriptionCount() const {
    Sql q(db_, "SELECT COUNT(*) FROM subscriptions");
    return q.step() ? static_cast<std::size_t>(q.integer(0)) : 0;
}

// None means either that the channel is not subscribed or that its subscription names no project;
// the two cases look the same to the caller.
std::optional<std::string> Board::channelProject(const std::string& channel) const {
    Sql q(db_, "SELECT project FROM subscriptions WHERE channel = ?1");
    q.bind(1, channel);
    return q.step() ? q.optText(0) : std::nullopt;
}

quorlex::BoardSnapshot Board::snapshot(std::size_t threadLimit) const {
    quorlex::BoardSnapshot s;
    s.connected = isLocal();
    s.mode = mode_;
    s.boardUrl = boardUrl_;
    s.actor = actor_;
    s.boardName = "default";
    {
        Sql q(db_,
              "SELECT s.channel, s.project, s.auto_claim, (SELECT COUNT(*) FROM threads t "
              "WHERE t.channel = s.channel) FROM subscriptions s ORDER BY pos");
        while (q.step()) {
            quorlex::BoardChannelSubscription c;
            c.channel = q.text(0);
            c.project = q.optText(1);
            c.autoClaim = q.integer(2) != 0;
            s.subscribedChannels.push_back(std::move(c));
        }
    }
    // In custom mode the reply ends here: connected is false and only the mode, URL, actor and
    // subscriptions are filled in, even if local tasks and threads exist.
    if (!isLocal()) return s;
    // Tasks come from every channel, while the threads below are limited to subscribed channels.
    s.tasks = tasks(std::nullopt, std::nullopt);
    // The newest threads are picked by descending seq and then turned round, so the reply reads
    // oldest first. With a limit of 2 over seq 1 to 5, the query yields 5, 4 and the snapshot
    // holds 4, 5.
    Sql q(db_, (std::string("SELECT ") + kThreadColumns +
                " FROM threads WHERE channel IN (SELECT channel FROM subscriptions) "
                "ORDER BY seq DESC LIMIT ?1")
                   .c_str());
    q.bind(1, static_cast<std::int64_t>(threadLimit));
    while (q.step()) s.threads.push_back(threadRow(q));
    std::reverse(s.threads.begin(), s.threads.end());
    return s;
}

// ---- Tasks ---------------------------------------------------------------------------------

namespace {

// What a task costs the workspace reply: its texts, and each label and need as a value of its own.
std::size_t taskFootprint(std::string_view channel, std::string_view text,
                          const std::map<std::string, std::string>& labels,
                          const std::vector<std::string>& needs, std::string_view reason) {
    // A task with one label and two needs is charged three times kBoardEntryBytes on top of the
    // wire size of its strings.
    std::size_t bytes = wireBytes(channel) + wireBytes(text) + wireBytes(reason) +
                        kBoardEntryBytes * (labels.size() + needs.size());
    for (const auto& [k, v] : labels) bytes += wireBytes(k) + wireBytes(v);
    for (const auto& n : needs) bytes += wireBytes(n);
    return bytes;
}

}  // namespace

// Sums the stored tasks of every state, finished ones included, on top of the candidate given by
// `adding` and `bytes`, and throws if either bound is exceeded; reaching a bound exactly is
// allowed. A task that is being changed is named in `replacing`, so that its old row is not
// counted beside its new footprint.
void Board::checkTaskRoom(std::size_t adding, std::size_t bytes, const std::string* replacing) const {
    // Function statics, so both bounds are worked out on the first call and hold for the rest of
    // the process.
    static const std::size_t maxTasks = loweredBound(kBoardTasksEnv, kMaxBoardTasks);
    static const std::size_t maxBytes = loweredBound(kBoardTaskBytesEnv, kMaxBoardTaskBytes);
    std::size_t count = adding;
    Sql q(db_, "SELECT id, channel, text, labels, needs, blocked_reason FROM tasks");
    while (q.step()) {
        if (replacing && q.text(0) == *replacing) continue;
        ++count;
        bytes += taskFootprint(q.text(1), q.text(2), labelsOf(q.text(3)), listOf(q.text(4)), q.text(5));
    }
    if (count > maxTasks)
        throw boardRefusal("the board holds at most " + std::to_string(maxTasks) + " tasks");
    if (bytes > maxBytes)
        throw boardRefusal("the board's tasks hold at most " + std::to_string(maxBytes) +
                           " bytes of texts, labels, needs and reasons");
}

quorlex::BoardTaskView Board::createTask(const quorlex::BoardCreateTaskParams& p) {
    // Checked before postThread, so a full board refuses the task without gaining a thread for it.
    checkTaskRoom(1,
                  taskFootprint(p.channel, p.text, p.labels.value_or(std::map<std::string, std::string>{}),
                                p.needs.value_or(std::vector<std::string>{}), {}),
                  nullptr);
    // Every task is rooted in a thread and takes over its id. That shared id is what lets reply,
    // readThread and threadPage go from a task to its thread and back.
    auto thread = postThread(p.channel, p.text, actor_);
    const auto labels = p.labels.value_or(std::map<std::string, std::string>{});
    Json needs = p.needs.value_or(std::vector<std::string>{});
    std::optional<std::string> project;
    // A "project" label wins over the channel's own project, even when the label's value is empty.
    // The channel is consulted only when the label is absent.
    if (auto it = labels.find("project"); it != labels.end()) project = it->second;
    if (!project) project = channelProject(p.channel);
    std::optional<std::int64_t> estimate;
    if (p.estimateSeconds) {
        if (*p.estimateSeconds > static_cast<std::uint64_t>(INT64_MAX))
            throw boardRefusal("estimate_seconds is too large");
        estimate = static_cast<std::int64_t>(*p.estimateSeconds);
    }
    const std::int64_t now = nowSecs();
    // seq is copied from the thread, so tasks sort in the order their threads were posted and the
    // unique index on seq holds.
    Sql(db_,
        "INSERT INTO tasks (id, channel, text, project, state, needs, labels, created_at, "
        "updated_at, estimate_seconds, seq) VALUES (?1, ?2, ?3, ?4, 'ready', ?5, ?6, ?7, ?7, ?8, "
        "(SELECT seq FROM threads WHERE id = ?1))")
        .bind(1, thread.id)
        .bind(2, p.channel)
        .bind(3, p.text)
        .bind(4, project)
        .bind(5, needs.dump())
        .bind(6, labelsText(labels))
        .bind(7, now)
        .bind(8, estimate)
        .step();
    // postThread stored the thread with the default empty labels, so they are filled in here.
    Sql(db_, "UPDATE threads SET labels = ?2 WHERE id = ?1")
        .bind(1, thread.id)
        .bind(2, labelsText(labels))
        .step();
    for (const auto& tag : board_index::tagWords(labels))
        Sql(db_, "INSERT OR IGNORE INTO task_tags (task_id, tag) VALUES (?1, ?2)")
            .bind(1, thread.id)
            .bind(2, tag)
            .step();
    // Keys and values both become searchable words: {area: ui, project: api} is indexed as "area
    // ui project api ".
    std::string labelWords;
    for (const auto& [k, v] : labels) labelWords += k + " " + v + " ";
    Sql seq(db_, "SELECT seq FROM threads WHERE id = ?1");
    seq.bind(1, thread.id).step();
    Sql(db_, "UPDATE board_fts SET labels = ?2 WHERE rowid = ?1")
        .bind(1, seq.integer(0))
        .bind(2, labelWords)
        .step();
    // postThread called this when the row still had no label text. The row has changed since, so
    // it is called again.
    indexed(seq.integer(0));
    return taskOrThrow(thread.id);
}

std::vector<BoardTaskView> Board::tasks(const std::optional<std::string>& channel,
                                        const std::optional<std::string>& state) const {
    std::vector<BoardTaskView> out;
    // An unset filter is bound as NULL, which makes its IS NULL test true and switches that
    // condition off. With both unset the query returns all tasks.
    Sql q(db_, (std::string("SELECT ") + kTaskColumns +
                " FROM tasks WHERE (?1 IS NULL OR channel = ?1) AND (?2 IS NULL OR state = ?2) "
                "ORDER BY seq")
                   .c_str());
    q.bind(1, channel).bind(2, state);
    while (q.step()) out.push_back(taskRow(q));
    return out;
}

std::optional<BoardTaskView> Board::task(const std::string& id) const {
    Sql q(db_, (std::string("SELECT ") + kTaskColumns + " FROM tasks WHERE id = ?1").c_str());
    q.bind(1, id);
    if (!q.step()) return std::nullopt;
    return taskRow(q);
}

BoardTaskView Board::taskOrThrow(const std::string& id) const {
    auto t = task(id);
    if (!t) throw RpcError(error_code::not_found, "no board task with id " + id);
    return *t;
}

std::optional<std::string> Board::taskProject(const std::string& id) const {
    Sql q(db_, "SELECT project FROM tasks WHERE id = ?1");
    q.bind(1, id);
    return q.step() ? q.optText(0) : std::nullopt;
}

// An unknown task, a missing label and a label with an empty value all give "".
std::string Board::taskLabel(const std::string& id, const std::string& key) const {
    auto t = task(id);
    if (!t) return "";
    auto it = t->labels.find(key);
    return it == t->labels.end() ? "" : it->second;
}

// The oldest ready task of the channel. Nothing is reserved here, so the caller still has to win
// it through claim, which may return false.
std::optional<std::string> Board::firstReady(const std::string& channel) const {
    Sql q(db_, "SELECT id FROM tasks WHERE channel = ?1 AND state = 'ready' ORDER BY seq LIMIT 1");
    q.bind(1, channel);
    return q.step() ? std::optional(q.text(0)) : std::nullopt;
}

// The WHERE clause is both the test and the lock: only a task still 'ready' is updated, so one
// ready state yields one successful claim. The epoch grows with each claim and is not reset by
// releaseClaim, so claim, release and claim again gives epochs 1 and 2. On false, `epoch` is left
// untouched.
bool Board::claim(const std::string& id, std::int64_t& epoch) {
    Sql(db_,
        "UPDATE tasks SET state = 'claimed', claimed_by = ?2, claim_epoch = claim_epoch + 1, "
        "blocked_reason = NULL, updated_at = ?3 WHERE id = ?1 AND state = 'ready'")
        .bind(1, id)
        .bind(2, actor_)
        .bind(3, nowSecs())
        .step();
    // sqlite3_changes reports on the latest write of the connection, so it must be read before any
    // other statement writes.
    if (sqlite3_changes(db_) != 1) return false;
    epoch = taskOrThrow(id).claimEpoch.value_or(0);
    return true;
}

// Undoes a claim that has not been routed yet. A task in any other state, or an unknown id, is
// left alone without an error.
void Board::releaseClaim(const std::string& id) {
    Sql(db_,
        "UPDATE tasks SET state = 'ready', claimed_by = NULL, session_id = NULL WHERE id = ?1 "
        "AND state = 'claimed'")
        .bind(1, id)
        .step();
}

void Board::routed(const std::string& id, const std::string& sessionId, std::int64_t epoch,
                   std::int64_t sessionStartedAt) {
    // Looked up before BEGIN, so an unknown task throws with no transaction left open.
    const auto t = taskOrThrow(id);
    // The state change, the run record and the reply stand or fall together. SQLite does not nest
    // BEGIN, so this must not be called inside another transaction.
    exec("BEGIN");
    try {
        Sql(db_, "UPDATE tasks SET state = 'running', session_id = ?2, updated_at = ?3 WHERE id = ?1")
            .bind(1, id)
            .bind(2, sessionId)
            .bind(3, nowSecs())
            .step();
        Sql(db_,
            "INSERT INTO runs (task_id, channel, session_id, started_at_ms) VALUES (?1, ?2, ?3, ?4)")
            .bind(1, id)
            .bind(2, t.channel)
            .bind(3, sessionId)
            .bind(4, sessionStartedAt > 0 ? sessionStartedAt * 1000 : nowMs())
            .step();
        reply(id,
              "Claimed (epoch " + std::to_string(epoch) + ") -> session `" + sessionId +
                  "` (local board)",
              actor_);
        exec("COMMIT");
    } catch (...) {
        // Calls SQLite directly instead of exec, which could throw here and replace the error
        // being passed on.
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
}

BoardTaskView Board::block(const std::string& id, const std::string& reason) {
    const auto t = taskOrThrow(id);
    // The reason stays in every workspace reply with the task; a shorter one always goes in.
    const std::size_t before = taskFootprint(t.channel, t.text, t.labels, t.needs, t.blockedReason.value_or(""));
    const std::size_t after = taskFootprint(t.channel, t.text, t.labels, t.needs, reason);
    // The task's own row is left out of the sum and put back as the 1 being added, so the count
    // does not change and only the longer reason can break the byte bound.
    if (after > before) checkTaskRoom(1, after, &id);
    Sql(db_, "UPDATE tasks SET state = 'blocked', blocked_reason = ?2, updated_at = ?3 WHERE id = ?1")
        .bind(1, id)
        .bind(2, reason)
        .bind(3, nowSecs())
        .step();
    return taskOrThrow(id);
}

BoardTaskView Board::complete(const std::string& id, const std::optional<std::string>& result) {
    // Called only for its not_found error; without it the update below would silently match no
    // row.
    taskOrThrow(id);
    const std::int64_t now = nowSecs();
    Sql(db_,
        "UPDATE tasks SET state = 'done', blocked_reason = NULL, updated_at = ?2, "
        "completed_at = ?2, terminal_at = ?2 WHERE id = ?1")
        .bind(1, id)
        .bind(2, now)
        .step();
    // A missing or empty result completes the task without adding a reply to its thread.
    if (result && !result->empty()) reply(id, *result, actor_);
    return taskOrThrow(id);
}

// Closes the open run of a session and settles its task. False means the session has no open run,
// which is also the answer when the same end is reported again.
bool Board::endRun(const std::string& sessionId, const RunEnd& end) {
    Sql q(db_, "SELECT id, task_id, started_at_ms FROM runs WHERE session_id = ?1 AND "
               "ended_at_ms IS NULL");
    q.bind(1, sessionId);
    if (!q.step()) return false;
    const std::int64_t runId = q.integer(0);
    const std::string taskId = q.text(1);
    // A run never ends before it starts: with a start of 5000 and a reported end of 4200, 5000 is
    // stored.
    const std::int64_t endedAt = std::max(end.endedAtMs, q.integer(2));
    // A run without a token count is marked partial whatever end.partial says.
    Sql(db_, "UPDATE runs SET ended_at_ms = ?2, tokens = ?3, model = ?4, partial = ?5 WHERE id = ?1")
        .bind(1, runId)
        .bind(2, endedAt)
        .bind(3, end.tokens)
        .bind(4, end.model)
        .bind(5, std::int64_t(!end.tokens || end.partial))
        .step();
    // An agent that ended cleanly leaves its work for review; the board's own states win.
    Sql(db_,
        "UPDATE tasks SET state = ?2, updated_at = ?3, terminal_at = ?3 WHERE id = ?1 AND "
        "state IN ('claimed', 'running')")
        .bind(1, taskId)
        .bind(2, std::string(end.exitCode.value_or(1) == 0 ? "review" : "failed"))
        .bind(3, endedAt / 1000)
        .step();
    return true;
}

std::vector<std::string> Board::openRunSessions() const {
    std::vector<std::string> out;
    Sql q(db_, "SELECT session_id FROM runs WHERE ended_at_ms IS NULL");
    while (q.step()) out.push_back(q.text(0));
    return out;
}

// ---- Threads -------------------------------------------------------------------------------

BoardThreadSummary Board::postThread(const std::string& channel, const std::string& text,
                                     const std::string& author) {
    const std::string id = newId("t");
    Sql(db_,
        "INSERT INTO threads (id, channel, author, text, created_at) VALUES (?1, ?2, ?3, ?4, ?5)")
        .bind(1, id)
        .bind(2, channel)
        .bind(3, author)
        .bind(4, text)
        .bind(5, nowSecs())
        .step();
    // Read at once, because the insert into board_fts below sets the connection's last rowid anew.
    const std::int64_t seq = sqlite3_last_insert_rowid(db_);
    Sql(db_, "INSERT INTO board_fts (rowid, text, labels, channel) VALUES (?1, ?2, '', ?3)")
        .bind(1, seq)
        .bind(2, text)
        .bind(3, board_index::channelToken(channel))
        .step();
    indexed(seq);
    ++threadCount_;
    Sql q(db_, (std::string("SELECT ") + kThreadColumns + " FROM threads WHERE id = ?1").c_str());
    q.bind(1, id).step();
    return threadRow(q);
}

quorlex::BoardThreadReadResult Board::readThread(const std::string& id) const {
    Sql q(db_, (std::string("SELECT ") + kThreadColumns + " FROM threads WHERE id = ?1").c_str());
    q.bind(1, id);
    if (!q.step()) throw RpcError(error_code::not_found, "no board thread with id " + id);
    auto root = threadRow(q);
    quorlex::BoardThreadReadResult r;
    r.root.id = root.id;
    r.root.channel = root.channel;
    r.root.author = root.author;
    r.root.text = root.text;
    r.root.createdAt = root.createdAt;
    r.root.labels = root.labels;
    Sql rq(db_, "SELECT id, author, text, created_at FROM replies WHERE thread_id = ?1 ORDER BY seq");
    rq.bind(1, id);
    while (rq.step()) {
        quorlex::BoardMessageDetail m;
        m.id = rq.text(0);
        // Replies store no channel of their own, so each takes the channel of the root thread.
        m.channel = root.channel;
        m.author = rq.text(1);
        m.text = rq.text(2);
        m.createdAt = std::to_string(rq.integer(3));
        r.replies.push_back(std::move(m));
    }
    return r;
}

void Board::reply(const std::string& threadId, const std::string& text,
                  const std::string& author) {
    const std::string id = newId("r");
    // Selecting from threads makes the existence check part of the insert: an unknown thread
    // yields no row, nothing is stored, and the change count of 0 becomes not_found.
    Sql(db_,
        "INSERT INTO replies (id, thread_id, author, text, created_at) SELECT ?1, id, ?3, ?4, ?5 "
        "FROM threads WHERE id = ?2")
        .bind(1, id)
        .bind(2, threadId)
        .bind(3, author)
        .bind(4, text)
        .bind(5, nowSecs())
        .step();
    if (sqlite3_changes(db_) != 1) throw RpcError(error_code::not_found, "no board thread with id " + threadId);
    Sql(db_,
        "UPDATE threads SET reply_count = reply_count + 1, latest_reply = ?2 WHERE id = ?1")
        .bind(1, threadId)
        .bind(2, text)
        .step();
}

OrderedJson Board::threadPage(const std::string& channel, const std::optional<std::string>& before,
                              std::int64_t limit) const {
    // The cursor is the position of the oldest thread of the page before; positions only
    // fall from page to page, so no thread is handed out twice.
    std::int64_t below = INT64_MAX;
    if (before) {
        std::size_t used = 0;
        long long n = 0;
        try {
            n = std::stoll(*before, &used);
        } catch (const std::exception&) {
            used = 0;
        }
        // The whole string must be a positive number. "12x" parses 2 of its 3 characters and is
        // refused; a number too large for long long throws inside stoll, leaves used at 0 and is
        // refused too.
        if (used == 0 || used != before->size() || n <= 0)
            throw boardRefusal("before is not a cursor this board gave out");
        below = n;
    }
    limit = std::clamp<std::int64_t>(limit, 1, 500);
    Sql q(db_, (std::string("SELECT ") + kThreadColumns +
                ", seq FROM threads WHERE channel = ?1 AND seq < ?2 ORDER BY seq DESC LIMIT ?3")
                   .c_str());
    // One row more than the page is requested, only to learn whether older threads exist. With
    // limit 2 and seqs 9, 7, 4, the page holds 9 and 7, `older` is "7", and the next call starts
    // at 4.
    q.bind(1, channel).bind(2, below).bind(3, limit + 1);
    std::vector<BoardThreadSummary> threads;
    std::int64_t oldest = 0;
    bool more = false;
    while (q.step()) {
        if (static_cast<std::int64_t>(threads.size()) == limit) {
            more = true;
            break;
        }
        threads.push_back(threadRow(q));
        oldest = q.integer(8);
    }
    OrderedJson out = OrderedJson::object();
    out["threads"] = OrderedJson::array();
    out["tasks"] = OrderedJson::array();
    for (const auto& t : threads) {
        out["threads"].push_back(t.toJson());
        // A thread posted on its own has no task under its id and appears only in the thread list.
        if (auto task = this->task(t.id)) out["tasks"].push_back(task->toJson());
    }
    // Left out on the last page, so its absence tells the caller to stop.
    if (more) out["older"] = std::to_string(oldest);
    return out;
}

// Combines SQLite's running total of changed rows with the count of connects, so both kinds of
// change move it. One operation may raise it by several steps, so a caller can only use it to see
// that something changed.
std::uint64_t Board::revision() const {
    return static_cast<std::uint64_t>(sqlite3_total_changes64(db_)) + connections_;
}

// Kept in memory by postThread, so reading it costs no query.
std::int64_t Board::threadCount() const {
    return threadCount_;
}

}  // namespace quord
