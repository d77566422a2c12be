// The daemon's durable state in SQLite (WAL): sessions, their prompt queues,
// notifications and profile usage readings, so that a restart loses none of them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "model/QueuedPrompt.hpp"

struct sqlite3;

namespace quord {

// A queued prompt is stored as the record callers read.
using StoredPrompt = quorlex::QueuedPrompt;

class Store {
  public:
    // Opens (creating when needed) the database file; throws std::runtime_error on failure.
    explicit Store(const std::string& path);
    ~Store();
    Store(const Store&) = delete;
    Store& operator=(const Store&) = delete;

    void saveSession(const std::string& id, const nlohmann::ordered_json& record);
    void deleteSession(const std::string& id);
    // Sessions in the order they were first saved.
    std::vector<std::pair<std::string, nlohmann::json>> loadSessions();

    void saveQueue(const std::string& sessionId, const std::vector<StoredPrompt>& queue);
    std::vector<StoredPrompt> loadQueue(const std::string& sessionId);

    void saveNotification(const std::string& id, const nlohmann::ordered_json& record);
    void deleteNotification(const std::string& id);
    std::vector<nlohmann::json> loadNotifications();

    void saveProfileUsage(const std::string& profileId, const nlohmann::ordered_json& reading);
    std::vector<std::pair<std::string, nlohmann::json>> loadProfileUsage();

  private:
    void exec(const char* sql);
    sqlite3* db_ = nullptr;
};

}  // namespace quord
