// The daemon's durable state in SQLite (WAL): sessions, their prompt queues,
// notifications, profile usage readings and how far transcripts are counted, so that a
// restart loses none of them.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "daemon/rpc.hpp"
#include "model/QueuedPrompt.hpp"

struct sqlite3;

namespace quord {

// A queued prompt is stored as the record callers read.
using StoredPrompt = quorlex::QueuedPrompt;

// A failed read or write, with SQLite's reason.
class StoreError : public std::runtime_error {
  public:
    StoreError(const std::string& message, int code)
        : std::runtime_error(message), code_(code) {}
    // The disk (or the file system holding the store) has no room left.
    bool full() const;

  private:
    int code_;
};

// How far the token count of one run's transcript has read: the file (device, inode and
// its size when read), the position, and the figures so far as a record of their own.
struct StoredUsageScan {
    std::string sessionId;
    std::int64_t startedAt = 0;
    std::string path;
    std::uint64_t device = 0, inode = 0, size = 0, offset = 0;
    nlohmann::json counts;
};

class Store {
  public:
    // The layout of the tables, kept in the database's user_version: a store of a later
    // version than this is refused and left as it is.
    static constexpr int kStoreVersion = 1;

    // Opens the database file, creating it (0600) when it does not exist. A file that is empty
    // or not a database is not opened: a copy is kept beside it and std::runtime_error names
    // both. A store of a newer version is refused with std::runtime_error and not changed.
    // Throws std::runtime_error on other failures.
    explicit Store(const std::string& path);
    ~Store();
    Store(const Store&) = delete;
    Store& operator=(const Store&) = delete;

    // Writes throw StoreError and leave the stored state as it was.
    void saveSession(const std::string& id, const nlohmann::ordered_json& record);
    void deleteSession(const std::string& id);
    // Sessions in the order they were first saved; a record that is not JSON reads as a
    // discarded value.
    std::vector<std::pair<std::string, nlohmann::json>> loadSessions();

    // `fromPeer` names the queued prompts a paired router sent.
    void saveQueue(const std::string& sessionId, const std::vector<StoredPrompt>& queue,
                   const std::set<std::string>& fromPeer = {});
    std::vector<StoredPrompt> loadQueue(const std::string& sessionId,
                                        std::set<std::string>* fromPeer = nullptr);

    void saveNotification(const std::string& id, const nlohmann::ordered_json& record);
    void deleteNotifications(const std::vector<std::string>& ids);
    void deleteNotification(const std::string& id) { deleteNotifications({id}); }
    std::vector<std::pair<std::string, nlohmann::json>> loadNotifications();

    void saveProfileUsage(const std::string& profileId, const nlohmann::ordered_json& reading);
    std::vector<std::pair<std::string, nlohmann::json>> loadProfileUsage();

    // One per run and transcript; a session's go with it.
    void saveUsageScan(const StoredUsageScan& scan);
    std::optional<StoredUsageScan> loadUsageScan(const std::string& sessionId,
                                                 std::int64_t startedAt, const std::string& path);
    void deleteUsageScan(const std::string& sessionId, std::int64_t startedAt,
                         const std::string& path);

    // Moves a record that cannot be read out of its table ("sessions", "notifications" or
    // "profile_usage") into the set_aside table, with the reason, so it is kept for a person
    // to look at and no longer loaded.
    void setAside(const std::string& table, const std::string& id, const std::string& reason);

    // The router's profiles ("profile", keyed "provider:id") and settings ("setting": the
    // policy and the automatic-routing enrolment).
    void saveRouterRecord(const std::string& kind, const std::string& key,
                          const nlohmann::ordered_json& record);
    std::vector<std::pair<std::string, nlohmann::json>> loadRouterRecords(const std::string& kind);
    // The devices' records of one kind ("remote", "pairing", "grant", "receipt", "identity") by id.
    void saveDeviceRecord(const std::string& kind, const std::string& id,
                          const nlohmann::ordered_json& record);
    void deleteDeviceRecord(const std::string& kind, const std::string& id);
    std::vector<std::pair<std::string, nlohmann::json>> loadDeviceRecords(const std::string& kind);
    // The device activity journal: appended in order, read newest first from before `beforeSeq`
    // (0 for the newest), at most `limit` events with their sequence numbers.
    std::int64_t appendDeviceActivity(const nlohmann::ordered_json& event);
    std::vector<std::pair<std::int64_t, nlohmann::json>> loadDeviceActivity(std::int64_t beforeSeq,
                                                                            std::int64_t limit);

    const std::string& path() const { return path_; }

  private:
    void exec(const char* sql);
    template <class F>
    void transaction(F&& work);
    int storedVersion();
    bool hasColumn(const std::string& table, const std::string& column);
    // Closes the database and throws when its version is later than this quord's.
    void refuseNewerVersion();

    std::string path_;
    sqlite3* db_ = nullptr;
};

// Logs that `what` (e.g. "session record s1") cannot be read and why, and sets it aside.
void keepAside(Store& store, const std::string& table, const std::string& id,
               const std::string& what, const std::string& why);

// A write made for a caller goes to the store before memory changes; its failure is the
// caller's refusal with the real cause: "storage_full" when the disk has no room, else
// "storage_error". `what` names what was not saved ("the queue of session s1").
RpcError storageRefusal(const StoreError& e, const std::string& what);

template <class F>
void saveOrRefuse(const std::string& what, F&& write) {
    try {
        write();
    } catch (const StoreError& e) {
        throw storageRefusal(e, what);
    }
}

}  // namespace quord
