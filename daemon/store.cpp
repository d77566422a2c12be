// SQLite store of sessions, queues, notifications and profile usage.
#include "daemon/store.hpp"

#include <sqlite3.h>

#include <stdexcept>

namespace quord {

namespace {

class Statement {
  public:
    Statement(sqlite3* db, const char* sql) : db_(db) {
        if (sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr) != SQLITE_OK)
            throw std::runtime_error(std::string("sqlite prepare failed: ") + sqlite3_errmsg(db));
    }
    ~Statement() { sqlite3_finalize(stmt_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    Statement& bind(int index, const std::string& text) {
        sqlite3_bind_text(stmt_, index, text.data(), static_cast<int>(text.size()),
                          SQLITE_TRANSIENT);
        return *this;
    }
    Statement& bind(int index, std::int64_t value) {
        sqlite3_bind_int64(stmt_, index, value);
        return *this;
    }
    // True while a row is available.
    bool step() {
        int rc = sqlite3_step(stmt_);
        if (rc == SQLITE_ROW) return true;
        if (rc == SQLITE_DONE) return false;
        throw std::runtime_error(std::string("sqlite step failed: ") + sqlite3_errmsg(db_));
    }
    std::string text(int column) {
        auto* p = sqlite3_column_text(stmt_, column);
        return p ? std::string(reinterpret_cast<const char*>(p),
                               static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column)))
                 : std::string();
    }
    std::int64_t integer(int column) { return sqlite3_column_int64(stmt_, column); }

  private:
    sqlite3* db_;
    sqlite3_stmt* stmt_ = nullptr;
};

nlohmann::json parseStored(const std::string& text) {
    auto v = nlohmann::json::parse(text, nullptr, false);
    return v.is_discarded() ? nlohmann::json::object() : v;
}

}  // namespace

Store::Store(const std::string& path) {
    if (sqlite3_open_v2(path.c_str(), &db_,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOFOLLOW,
                        nullptr) != SQLITE_OK) {
        std::string message = db_ ? sqlite3_errmsg(db_) : "out of memory";
        sqlite3_close(db_);
        db_ = nullptr;
        throw std::runtime_error("cannot open database " + path + ": " + message);
    }
    sqlite3_busy_timeout(db_, 2000);
    exec("PRAGMA journal_mode=WAL");
    exec("PRAGMA synchronous=NORMAL");
    exec(
        "CREATE TABLE IF NOT EXISTS sessions (seq INTEGER PRIMARY KEY AUTOINCREMENT, "
        "id TEXT UNIQUE NOT NULL, record TEXT NOT NULL)");
    exec(
        "CREATE TABLE IF NOT EXISTS queue (session_id TEXT NOT NULL, position INTEGER NOT NULL, "
        "prompt_id TEXT NOT NULL, text TEXT NOT NULL, queued_at INTEGER NOT NULL, "
        "PRIMARY KEY (session_id, position))");
    exec(
        "CREATE TABLE IF NOT EXISTS notifications (seq INTEGER PRIMARY KEY AUTOINCREMENT, "
        "id TEXT UNIQUE NOT NULL, record TEXT NOT NULL)");
    exec(
        "CREATE TABLE IF NOT EXISTS profile_usage (profile_id TEXT PRIMARY KEY, "
        "reading TEXT NOT NULL)");
}

Store::~Store() {
    sqlite3_close(db_);
}

void Store::exec(const char* sql) {
    char* err = nullptr;
    if (sqlite3_exec(db_, sql, nullptr, nullptr, &err) != SQLITE_OK) {
        std::string message = err ? err : "unknown error";
        sqlite3_free(err);
        throw std::runtime_error(std::string("sqlite: ") + message);
    }
}

void Store::saveSession(const std::string& id, const nlohmann::ordered_json& record) {
    // Upsert keeps the first-saved order (seq) of an existing session.
    Statement(db_,
              "INSERT INTO sessions (id, record) VALUES (?1, ?2) "
              "ON CONFLICT(id) DO UPDATE SET record = excluded.record")
        .bind(1, id)
        .bind(2, record.dump())
        .step();
}

void Store::deleteSession(const std::string& id) {
    exec("BEGIN");
    try {
        Statement(db_, "DELETE FROM sessions WHERE id = ?1").bind(1, id).step();
        Statement(db_, "DELETE FROM queue WHERE session_id = ?1").bind(1, id).step();
        exec("COMMIT");
    } catch (...) {
        exec("ROLLBACK");
        throw;
    }
}

std::vector<std::pair<std::string, nlohmann::json>> Store::loadSessions() {
    std::vector<std::pair<std::string, nlohmann::json>> out;
    Statement s(db_, "SELECT id, record FROM sessions ORDER BY seq");
    while (s.step()) out.emplace_back(s.text(0), parseStored(s.text(1)));
    return out;
}

void Store::saveQueue(const std::string& sessionId, const std::vector<StoredPrompt>& queue) {
    exec("BEGIN");
    try {
        Statement(db_, "DELETE FROM queue WHERE session_id = ?1").bind(1, sessionId).step();
        std::int64_t position = 0;
        for (const auto& p : queue) {
            Statement(db_,
                      "INSERT INTO queue (session_id, position, prompt_id, text, queued_at) "
                      "VALUES (?1, ?2, ?3, ?4, ?5)")
                .bind(1, sessionId)
                .bind(2, position++)
                .bind(3, p.id)
                .bind(4, p.text)
                .bind(5, p.queuedAt)
                .step();
        }
        exec("COMMIT");
    } catch (...) {
        exec("ROLLBACK");
        throw;
    }
}

std::vector<StoredPrompt> Store::loadQueue(const std::string& sessionId) {
    std::vector<StoredPrompt> out;
    Statement s(db_,
                "SELECT prompt_id, text, queued_at FROM queue WHERE session_id = ?1 "
                "ORDER BY position");
    s.bind(1, sessionId);
    while (s.step()) out.push_back({s.text(0), s.text(1), s.integer(2)});
    return out;
}

void Store::saveNotification(const std::string& id, const nlohmann::ordered_json& record) {
    Statement(db_,
              "INSERT INTO notifications (id, record) VALUES (?1, ?2) "
              "ON CONFLICT(id) DO UPDATE SET record = excluded.record")
        .bind(1, id)
        .bind(2, record.dump())
        .step();
}

void Store::deleteNotification(const std::string& id) {
    Statement(db_, "DELETE FROM notifications WHERE id = ?1").bind(1, id).step();
}

std::vector<nlohmann::json> Store::loadNotifications() {
    std::vector<nlohmann::json> out;
    Statement s(db_, "SELECT record FROM notifications ORDER BY seq");
    while (s.step()) out.push_back(parseStored(s.text(0)));
    return out;
}

void Store::saveProfileUsage(const std::string& profileId, const nlohmann::ordered_json& reading) {
    Statement(db_,
              "INSERT INTO profile_usage (profile_id, reading) VALUES (?1, ?2) "
              "ON CONFLICT(profile_id) DO UPDATE SET reading = excluded.reading")
        .bind(1, profileId)
        .bind(2, reading.dump())
        .step();
}

std::vector<std::pair<std::string, nlohmann::json>> Store::loadProfileUsage() {
    std::vector<std::pair<std::string, nlohmann::json>> out;
    Statement s(db_, "SELECT profile_id, reading FROM profile_usage ORDER BY profile_id");
    while (s.step()) out.emplace_back(s.text(0), parseStored(s.text(1)));
    return out;
}

}  // namespace quord
