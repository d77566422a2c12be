// A managed board task as the board's command-line tool records it ("task show <id> --json"):
// the task with its claim generation, and the attempts made at it, each leased to one device.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "model/JsonFields.hpp"

namespace quorlex::store {

struct BoardManagedAttempt {
    struct TaskRecord {
        std::string id;
        std::string project;
        std::string state;
        std::optional<std::string> boardId;
        std::optional<std::string> boardThreadId;
        std::optional<std::string> activeAttemptId;
        std::int64_t fence = 0;
        std::optional<std::int64_t> revision;
        std::optional<std::int64_t> updatedAt;

        static TaskRecord fromJson(const Json& value);
        OrderedJson toJson() const;
        bool operator==(const TaskRecord&) const = default;
    };
    struct Attempt {
        struct Session {
            std::optional<std::string> kind, machineId, deviceId, workspaceId, terminalId;
            static Session fromJson(const Json& value);
            OrderedJson toJson() const;
            bool operator==(const Session&) const = default;
        };
        std::string id;
        std::string taskId;
        std::string nodeId;
        std::string state;
        std::int64_t fence = 0;
        std::optional<std::int64_t> createdAt, updatedAt, leaseUntil, workedUntil, finishedAt;
        std::optional<Session> session;

        static Attempt fromJson(const Json& value);
        OrderedJson toJson() const;
        bool operator==(const Attempt&) const = default;
    };

    TaskRecord task;
    std::vector<Attempt> attempts;

    // Throws DecodeError for a reply that is not such a record.
    static BoardManagedAttempt fromJson(const Json& value);
    OrderedJson toJson() const;
    bool operator==(const BoardManagedAttempt&) const = default;
};

}  // namespace quorlex::store
