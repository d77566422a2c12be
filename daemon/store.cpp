// SQLite store of sessions, queues, notifications, profile usage and transcript counts.
#include "daemon/store.hpp"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>

#include "daemon/log.hpp"
#include "daemon/sql.hpp"

namespace quord {

namespace {

// Opens the daemon's SQLite file, brings its tables up to date and reads and writes its records,
// most of them JSON text under an id. The constructor checks the file before it changes the
// schema, and refuses one it cannot use instead of starting over. Each method prepares its own
// short-lived statement on the one connection, and changes that span several statements go through
// transaction(). SQLite failures surface as StoreError with the extended code, which
// storageRefusal turns into a caller's refusal. Stored JSON that does not parse is handed on as a
// discarded value, so one bad row does not stop a load.
[[noreturn]] void fail(sqlite3* db, const std::string& what) {
    throw StoreError(what + ": " + sqlite3_errmsg(db), sqlite3_extended_errcode(db));
}

struct StoreFailure {
    // The stage is "prepare" or "step", as SqlStatement passes it. The call below is qualified
    // because this member hides the free function of the same name.
    [[noreturn]] static void fail(sqlite3* db, const char* stage) {
        ::quord::fail(db, std::string("sqlite ") + stage + " failed");
    }
};
using Statement = SqlStatement<StoreFailure>;

// With exceptions turned off, nlohmann returns a discarded value for bad text; callers must test
// is_discarded() before they use the result.
nlohmann::json parseStored(const std::string& text) {
    return nlohmann::json::parse(text, nullptr, false);
}

// The query must yield the id first and the JSON text second. A row whose text does not parse is
// still returned, so the caller learns its id.
std::vector<std::pair<std::string, nlohmann::json>> loadRecords(sqlite3* db, const char* sql) {
    std::vector<std::pair<std::string, nlohmann::json>> out;
    Statement s(db, sql);
    while (s.step()) out.emplace_back(s.text(0), parseStored(s.text(1)));
    return out;
}

// The store and its WAL files are ours alone: created 0600, narrowed when an earlier run
// left them looser.
void makePrivate(const std::string& path, bool create) {
    // Without blocking: a FIFO at the name must not hold the start.
    int flags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | (create ? O_CREAT : 0);
    // O_NOFOLLOW makes a symbolic link at the name fail here. The checks below then use the
    // descriptor, so they judge and narrow the very file that was opened, even if the name is
    // changed meanwhile.
    int fd = ::open(path.c_str(), flags, 0600);
    if (fd < 0) {
        // A missing WAL or shared-memory file is normal, as SQLite removes them when the last
        // connection closes cleanly.
        if (!create && errno == ENOENT) return;
        throw std::runtime_error("cannot open database " + path + ": " + std::strerror(errno));
    }
    struct stat st {};
    int rc = ::fstat(fd, &st);
    if (rc == 0 && !S_ISREG(st.st_mode)) {
        ::close(fd);
        throw std::runtime_error("database " + path + " is not a regular file");
    }
    if (rc == 0 && st.st_uid != ::geteuid()) {
        ::close(fd);
        throw std::runtime_error("database " + path + " belongs to another user");
    }
    // Any bit for group or others triggers the change: 0644 & 077 is 044, so it becomes 0600,
    // while 0600 gives 0 and is left alone.
    if (rc == 0 && (st.st_mode & 077) != 0) rc = ::fchmod(fd, 0600);
    // Saved before close, which may overwrite the errno of a failed fstat or fchmod.
    int err = errno;
    ::close(fd);
    if (rc != 0)
        throw std::runtime_error("cannot make database " + path + " private: " +
                                 std::strerror(err));
}

// Keeps a copy of a store that cannot be used (with its WAL file) and returns its name.
std::string keepCopy(const std::string& path) {
    char stamp[32];
    std::time_t now = std::time(nullptr);
    // The stamp takes 15 characters and its terminator. It counts to the second, so a second copy
    // made within the same second replaces the first.
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", std::localtime(&now));
    const std::string copy = path + ".broken-" + stamp;
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::copy_file(path, copy, fs::copy_options::overwrite_existing, ec);
    if (ec) return {};
    ::chmod(copy.c_str(), 0600);
    // SQLite finds a write-ahead log by the database's name plus "-wal", so the copied log must be
    // named after the copy for its commits to be read with it.
    if (fs::exists(path + "-wal", ec)) {
        fs::copy_file(path + "-wal", copy + "-wal", fs::copy_options::overwrite_existing, ec);
        ::chmod((copy + "-wal").c_str(), 0600);
    }
    return copy;
}

[[noreturn]] void unusable(const std::string& path, const std::string& why) {
    // The copy is made before the throw so that the message can say where it is; keepCopy's empty
    // name means there is none.
    const std::string copy = keepCopy(path);
    throw std::runtime_error("the store " + path + " " + why +
                             (copy.empty() ? "; no copy could be kept"
                                           : "; a copy is kept at " + copy) +
                             ". Move it away to start with an empty workspace.");
}

}  // namespace

// The low byte of an extended code is its primary code. An extended I/O error of 266, for example,
// gives 266 & 0xff = 10, which is SQLITE_IOERR and not SQLITE_FULL.
bool StoreError::full() const {
    return (code_ & 0xff) == SQLITE_FULL;
}

void keepAside(Store& store, const std::string& table, const std::string& id,
               const std::string& what, const std::string& why) {
    logLine(what + " in " + store.path() + " cannot be read (" + why + "); it is kept aside");
    // A StoreError here is only logged: setAside rolls back, so the record stays in its own table
    // and the caller can carry on. An unknown table name raises std::invalid_argument, which is
    // not caught.
    try {
        store.setAside(table, id, why);
    } catch (const StoreError& e) {
        logLine(std::string("setting it aside failed: ") + e.what());
    }
}

// A full disk gets its own error code, so a caller can tell it from other storage failures; those
// carry SQLite's message as well.
RpcError storageRefusal(const StoreError& e, const std::string& what) {
    if (e.full())
        return RpcError(error_code::storage_full, "storage full: " + what + " was not saved");
    return RpcError(error_code::storage_error, "storage failed: " + what + " was not saved (" +
                                         std::string(e.what()) + ")");
}

Store::Store(const std::string& path) : path_(path) {
    struct stat st {};
    // Must be asked before makePrivate creates the file, since afterwards a new store could not be
    // told from an empty leftover.
    const bool existed = ::lstat(path.c_str(), &st) == 0;
    // SQLite takes a zero-length file for a new database, so without this a store that lost its
    // contents would quietly open as an empty workspace.
    if (existed && S_ISREG(st.st_mode) && st.st_size == 0) unusable(path, "is empty");
    makePrivate(path, true);
    makePrivate(path + "-wal", false);
    makePrivate(path + "-shm", false);
    // SQLITE_OPEN_CREATE is left out because makePrivate has already created the file with mode
    // 0600; SQLite gives the WAL files it makes later the same mode.
    if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOFOLLOW,
                        nullptr) != SQLITE_OK) {
        // A failed open usually still leaves a handle, which holds the message and must be closed.
        // The destructor does not run for a constructor that throws, so it happens here, after the
        // message is copied.
        std::string message = db_ ? sqlite3_errmsg(db_) : "out of memory";
        sqlite3_close(db_);
        db_ = nullptr;
        throw std::runtime_error("cannot open database " + path + ": " + message);
    }
    // A statement that meets another connection's lock retries for up to 2000 ms before it fails
    // as busy.
    sqlite3_busy_timeout(db_, 2000);
    // Comes before the journal mode and the schema statements, since those may write to a file
    // that a newer version must find unchanged.
    if (existed) refuseNewerVersion();
    try {
        exec("PRAGMA journal_mode=WAL");
        if (existed) {
            Statement check(db_, "PRAGMA quick_check");
            // quick_check answers a healthy database with the single row "ok"; other text
            // describes the damage and becomes the reason given below. Code 0 is used because
            // SQLite itself reported no error.
            if (check.step() && check.text(0) != "ok") throw StoreError(check.text(0), 0);
        }
    } catch (const StoreError& e) {
        // The check statement is already finalized by unwinding, so the close can succeed; it
        // comes before unusable() copies the files.
        sqlite3_close(db_);
        db_ = nullptr;
        unusable(path, std::string("is not a readable database (") + e.what() + ")");
    }
    // In WAL mode this syncs at checkpoints and not at each commit: a power loss may undo the
    // latest commits but does not corrupt the database.
    exec("PRAGMA synchronous=NORMAL");
    // On each open the CREATE statements leave existing tables as they are, so a new column in one
    // of them would not reach older stores; it needs an ALTER, as from_peer has below.
    exec(
        "CREATE TABLE IF NOT EXISTS sessions (seq INTEGER PRIMARY KEY AUTOINCREMENT, "
        "id TEXT UNIQUE NOT NULL, record TEXT NOT NULL)");
    // Created without from_peer even in a new store; the ALTER below then adds it, so new and old
    // stores end up with the same columns.
    exec(
        "CREATE TABLE IF NOT EXISTS queue (session_id TEXT NOT NULL, position INTEGER NOT NULL, "
        "prompt_id TEXT NOT NULL, text TEXT NOT NULL, queued_at INTEGER NOT NULL, "
        "PRIMARY KEY (session_id, position))");
    // Stores written before prompts were told apart by origin read as the owner's.
    if (!hasColumn("queue", "from_peer"))
        exec("ALTER TABLE queue ADD COLUMN from_peer INTEGER NOT NULL DEFAULT 0");
    exec(
        "CREATE TABLE IF NOT EXISTS notifications (seq INTEGER PRIMARY KEY AUTOINCREMENT, "
        "id TEXT UNIQUE NOT NULL, record TEXT NOT NULL)");
    exec(
        "CREATE TABLE IF NOT EXISTS profile_usage (profile_id TEXT PRIMARY KEY, "
        "reading TEXT NOT NULL)");
    exec(
        "CREATE TABLE IF NOT EXISTS set_aside (seq INTEGER PRIMARY KEY AUTOINCREMENT, "
        "source TEXT NOT NULL, id TEXT NOT NULL, record TEXT NOT NULL, reason TEXT NOT NULL, "
        "set_aside_at INTEGER NOT NULL)");
    exec(
        "CREATE TABLE IF NOT EXISTS router_records (kind TEXT NOT NULL, key TEXT NOT NULL, "
        "record TEXT NOT NULL, PRIMARY KEY (kind, key))");
    exec(
        "CREATE TABLE IF NOT EXISTS device_records (kind TEXT NOT NULL, id TEXT NOT NULL, "
        "record TEXT NOT NULL, PRIMARY KEY (kind, id))");
    exec(
        "CREATE TABLE IF NOT EXISTS usage_scans (session_id TEXT NOT NULL, "
        "started_at INTEGER NOT NULL, path TEXT NOT NULL, device INTEGER NOT NULL, "
        "inode INTEGER NOT NULL, size INTEGER NOT NULL, offset INTEGER NOT NULL, "
        "counts TEXT NOT NULL, PRIMARY KEY (session_id, started_at, path))");
    exec(
        "CREATE TABLE IF NOT EXISTS device_activity (seq INTEGER PRIMARY KEY AUTOINCREMENT, "
        "event TEXT NOT NULL)");
    if (storedVersion() < kStoreVersion)
        exec(("PRAGMA user_version = " + std::to_string(kStoreVersion)).c_str());
}

bool Store::hasColumn(const std::string& table, const std::string& column) {
    Statement s(db_, "SELECT 1 FROM pragma_table_info(?1) WHERE name = ?2");
    s.bind(1, table).bind(2, column);
    return s.step();
}

// SQLite reports 0 for a database whose user_version was never set, so a new store counts as older
// than any positive version.
int Store::storedVersion() {
    Statement version(db_, "PRAGMA user_version");
    return version.step() ? static_cast<int>(version.integer(0)) : 0;
}

// Returns when the version is equal or older, and otherwise closes the connection itself, because
// the constructor it throws through will not run the destructor.
void Store::refuseNewerVersion() {
    int version = 0;
    try {
        version = storedVersion();
    } catch (const StoreError&) {
        return;  // not a database: the check that follows says so
    }
    if (version <= kStoreVersion) return;
    // Closed without folding its write-ahead log into it: the file stays as it was.
    sqlite3_db_config(db_, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    sqlite3_close(db_);
    db_ = nullptr;
    throw std::runtime_error("the store " + path_ + " was written by a newer quord (store version " +
                             std::to_string(version) + "; this quord reads version " +
                             std::to_string(kStoreVersion) +
                             " and earlier). It is left as it is: run the newer quord, or move it "
                             "away to start with an empty workspace.");
}

Store::~Store() {
    sqlite3_close(db_);
}

void Store::exec(const char* sql) {
    char* err = nullptr;
    // SQLite allocates the message, so it is copied into a string and then released with
    // sqlite3_free. The extended code goes along so that StoreError::full() works for these
    // failures too.
    if (sqlite3_exec(db_, sql, nullptr, nullptr, &err) != SQLITE_OK) {
        std::string message = err ? err : "unknown error";
        sqlite3_free(err);
        throw StoreError(std::string("sqlite: ") + message, sqlite3_extended_errcode(db_));
    }
}

// Runs `work` in one transaction. When it fails the transaction is rolled back (unless
// SQLite already did) and the first failure is what the caller sees.
template <class F>
void Store::transaction(F&& work) {
    // Outside the try, as a failed BEGIN leaves nothing to roll back. SQLite does not nest BEGIN,
    // so `work` must not call another method that uses transaction().
    exec("BEGIN");
    try {
        work();
        exec("COMMIT");
    } catch (...) {
        // Autocommit is off only while a transaction is open. SQLite may end one by itself, for
        // instance when the disk is full. The rollback avoids exec(), whose exception would
        // replace the first failure.
        if (sqlite3_get_autocommit(db_) == 0)
            sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
}

// dump() throws nlohmann's type_error when a string in the record is not valid UTF-8; that happens
// before the step, so the stored row is untouched.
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
    // The tables declare no foreign keys, so the session's queue and scans are deleted by name;
    // one transaction keeps a failure from leaving them behind without their session.
    transaction([&] {
        Statement(db_, "DELETE FROM sessions WHERE id = ?1").bind(1, id).step();
        Statement(db_, "DELETE FROM queue WHERE session_id = ?1").bind(1, id).step();
        Statement(db_, "DELETE FROM usage_scans WHERE session_id = ?1").bind(1, id).step();
    });
}

std::vector<std::pair<std::string, nlohmann::json>> Store::loadSessions() {
    return loadRecords(db_, "SELECT id, record FROM sessions ORDER BY seq");
}

void Store::saveQueue(const std::string& sessionId, const std::vector<StoredPrompt>& queue,
                      const std::set<std::string>& fromPeer) {
    // The whole queue is replaced and numbered again from 0: once A has left A, B, C, the rows are
    // B at 0 and C at 1. An empty queue leaves no rows, and a failure keeps the old queue.
    transaction([&] {
        Statement(db_, "DELETE FROM queue WHERE session_id = ?1").bind(1, sessionId).step();
        std::int64_t position = 0;
        for (const auto& p : queue) {
            Statement(db_,
                      "INSERT INTO queue (session_id, position, prompt_id, text, queued_at, "
                      "from_peer) VALUES (?1, ?2, ?3, ?4, ?5, ?6)")
                .bind(1, sessionId)
                .bind(2, position++)
                .bind(3, p.id)
                .bind(4, p.text)
                .bind(5, p.queuedAt)
                .bind(6, std::int64_t{fromPeer.contains(p.id)})
                .step();
        }
    });
}

// Peer prompts' ids are added to `fromPeer` without clearing it first; pass null when the origin
// does not matter.
std::vector<StoredPrompt> Store::loadQueue(const std::string& sessionId,
                                           std::set<std::string>* fromPeer) {
    std::vector<StoredPrompt> out;
    Statement s(db_,
                "SELECT prompt_id, text, queued_at, from_peer FROM queue WHERE session_id = ?1 "
                "ORDER BY position");
    s.bind(1, sessionId);
    while (s.step()) {
        out.push_back({s.text(0), s.text(1), s.integer(2)});
        if (fromPeer && s.integer(3) != 0) fromPeer->insert(out.back().id);
    }
    return out;
}

// Saving a known id replaces its record but keeps its seq, so an updated notification holds its
// place in the load order.
void Store::saveNotification(const std::string& id, const nlohmann::ordered_json& record) {
    Statement(db_,
              "INSERT INTO notifications (id, record) VALUES (?1, ?2) "
              "ON CONFLICT(id) DO UPDATE SET record = excluded.record")
        .bind(1, id)
        .bind(2, record.dump())
        .step();
}

void Store::deleteNotifications(const std::vector<std::string>& ids) {
    // Either every listed notification goes or none does; ids that are not stored are passed over.
    transaction([&] {
        for (const auto& id : ids)
            Statement(db_, "DELETE FROM notifications WHERE id = ?1").bind(1, id).step();
    });
}

std::vector<std::pair<std::string, nlohmann::json>> Store::loadNotifications() {
    return loadRecords(db_, "SELECT id, record FROM notifications ORDER BY seq");
}

void Store::saveProfileUsage(const std::string& profileId,
                             const nlohmann::ordered_json& reading) {
    Statement(db_,
              "INSERT INTO profile_usage (profile_id, reading) VALUES (?1, ?2) "
              "ON CONFLICT(profile_id) DO UPDATE SET reading = excluded.reading")
        .bind(1, profileId)
        .bind(2, reading.dump())
        .step();
}

std::vector<std::pair<std::string, nlohmann::json>> Store::loadProfileUsage() {
    // This table has no seq column, so the rows come in order of profile id and not in the order
    // they were saved.
    return loadRecords(db_,
                       "SELECT profile_id, reading FROM profile_usage ORDER BY profile_id");
}

// SQLite keeps signed integers: the unsigned ones go through as the same 64 bits.
void Store::saveUsageScan(const StoredUsageScan& scan) {
    // A value of 2^64 - 1 is stored as -1 and comes back as 2^64 - 1 in loadUsageScan. Equality
    // survives the round trip, but comparing sizes in SQL would not work for values from 2^63 up.
    auto bits = [](std::uint64_t v) { return static_cast<std::int64_t>(v); };
    Statement(db_,
              "INSERT INTO usage_scans (session_id, started_at, path, device, inode, size, "
              "offset, counts) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8) "
              "ON CONFLICT(session_id, started_at, path) DO UPDATE SET device = excluded.device, "
              "inode = excluded.inode, size = excluded.size, offset = excluded.offset, "
              "counts = excluded.counts")
        .bind(1, scan.sessionId)
        .bind(2, scan.startedAt)
        .bind(3, scan.path)
        .bind(4, bits(scan.device))
        .bind(5, bits(scan.inode))
        .bind(6, bits(scan.size))
        .bind(7, bits(scan.offset))
        .bind(8, scan.counts.dump())
        .step();
}

// All three key parts must match; without such a row the result is nullopt.
std::optional<StoredUsageScan> Store::loadUsageScan(const std::string& sessionId,
                                                    std::int64_t startedAt,
                                                    const std::string& path) {
    Statement s(db_,
                "SELECT device, inode, size, offset, counts FROM usage_scans WHERE "
                "session_id = ?1 AND started_at = ?2 AND path = ?3");
    s.bind(1, sessionId).bind(2, startedAt).bind(3, path);
    if (!s.step()) return std::nullopt;
    auto bits = [&](int column) { return static_cast<std::uint64_t>(s.integer(column)); };
    StoredUsageScan out{sessionId, startedAt, path, bits(0), bits(1), bits(2), bits(3), {}};
    auto counts = parseStored(s.text(4));
    // Counts that do not parse leave the field at its default while the rest of the row is still
    // returned, so a caller cannot tell from the file's fields that they were lost.
    if (!counts.is_discarded()) out.counts = std::move(counts);
    return out;
}

void Store::deleteUsageScan(const std::string& sessionId, std::int64_t startedAt,
                            const std::string& path) {
    Statement(db_, "DELETE FROM usage_scans WHERE session_id = ?1 AND started_at = ?2 AND path = ?3")
        .bind(1, sessionId)
        .bind(2, startedAt)
        .bind(3, path)
        .step();
}

// Table and column names cannot be bound, so they are spliced into the SQL; the check against
// three known names keeps other text out of it. An unknown id copies and deletes nothing.
void Store::setAside(const std::string& table, const std::string& id, const std::string& reason) {
    std::string idColumn = "id", recordColumn = "record";
    if (table == "profile_usage") idColumn = "profile_id", recordColumn = "reading";
    else if (table != "sessions" && table != "notifications")
        throw std::invalid_argument("no table " + table);
    // For profile_usage this selects ?1, profile_id, reading, ?2, ?3 where profile_id = ?4. The
    // text is copied inside SQLite and never parsed, so a damaged record is kept exactly as it
    // was.
    const std::string copy = "INSERT INTO set_aside (source, id, record, reason, set_aside_at) "
                             "SELECT ?1, " + idColumn + ", " + recordColumn + ", ?2, ?3 FROM " +
                             table + " WHERE " + idColumn + " = ?4";
    const std::string remove = "DELETE FROM " + table + " WHERE " + idColumn + " = ?1";
    // Copy and delete share a transaction, so the record is always in one of the two tables and
    // not in both or neither.
    transaction([&] {
        Statement(db_, copy.c_str())
            .bind(1, table)
            .bind(2, reason)
            .bind(3, static_cast<std::int64_t>(std::time(nullptr)))
            .bind(4, id)
            .step();
        Statement(db_, remove.c_str()).bind(1, id).step();
    });
}

// ---- Records by kind and key: the router's profiles and settings, the devices' records ----

namespace {
// The statement must take kind, key and record as ?1, ?2 and ?3, in that order.
void saveKeyed(sqlite3* db, const char* upsert, const std::string& kind, const std::string& key,
               const nlohmann::ordered_json& record) {
    Statement(db, upsert).bind(1, kind).bind(2, key).bind(3, record.dump()).step();
}

std::vector<std::pair<std::string, nlohmann::json>> loadKeyed(sqlite3* db, const char* select,
                                                              const std::string& kind) {
    std::vector<std::pair<std::string, nlohmann::json>> out;
    Statement s(db, select);
    s.bind(1, kind);
    while (s.step()) out.emplace_back(s.text(0), parseStored(s.text(1)));
    return out;
}
}  // namespace

void Store::saveRouterRecord(const std::string& kind, const std::string& key,
                             const nlohmann::ordered_json& record) {
    saveKeyed(db_,
              "INSERT INTO router_records (kind, key, record) VALUES (?1, ?2, ?3) "
              "ON CONFLICT(kind, key) DO UPDATE SET record = excluded.record",
              kind, key, record);
}

std::vector<std::pair<std::string, nlohmann::json>> Store::loadRouterRecords(
    const std::string& kind) {
    // The upsert keeps a row's rowid, so updating a record does not move it in this order.
    return loadKeyed(db_, "SELECT key, record FROM router_records WHERE kind = ?1 ORDER BY rowid",
                     kind);
}

void Store::saveDeviceRecord(const std::string& kind, const std::string& id,
                             const nlohmann::ordered_json& record) {
    saveKeyed(db_,
              "INSERT INTO device_records (kind, id, record) VALUES (?1, ?2, ?3) "
              "ON CONFLICT(kind, id) DO UPDATE SET record = excluded.record",
              kind, id, record);
}

// A record deleted and then saved again is a new row, so it moves to the end of loadDeviceRecords;
// deleting a missing one does nothing.
void Store::deleteDeviceRecord(const std::string& kind, const std::string& id) {
    Statement(db_, "DELETE FROM device_records WHERE kind = ?1 AND id = ?2")
        .bind(1, kind)
        .bind(2, id)
        .step();
}

std::vector<std::pair<std::string, nlohmann::json>> Store::loadDeviceRecords(
    const std::string& kind) {
    return loadKeyed(db_, "SELECT id, record FROM device_records WHERE kind = ?1 ORDER BY rowid",
                     kind);
}

std::int64_t Store::appendDeviceActivity(const nlohmann::ordered_json& event) {
    Statement(db_, "INSERT INTO device_activity (event) VALUES (?1)").bind(1, event.dump()).step();
    // seq is the table's INTEGER PRIMARY KEY and therefore its rowid. The value is the
    // connection's last insert, so it must be read before anything else is inserted.
    return sqlite3_last_insert_rowid(db_);
}

std::vector<std::pair<std::int64_t, nlohmann::json>> Store::loadDeviceActivity(
    std::int64_t beforeSeq, std::int64_t limit) {
    std::vector<std::pair<std::int64_t, nlohmann::json>> out;
    // Pages run from newest to oldest, and 0 starts at the newest. With events 1 to 5 and a limit
    // of 2, 0 gives 5 and 4, then 4 gives 3 and 2, then 2 gives 1.
    Statement s(db_,
                "SELECT seq, event FROM device_activity WHERE ?1 = 0 OR seq < ?1 "
                "ORDER BY seq DESC LIMIT ?2");
    s.bind(1, beforeSeq).bind(2, limit);
    while (s.step()) out.emplace_back(s.integer(0), parseStored(s.text(1)));
    return out;
}

}  // namespace quord
