/*
 * Converts a managed task record between JSON and its structs, each level reading and writing its
 * own part and handing nested objects on. Decoding checks only shape, so values such as states,
 * fences and leases pass as they come and are judged by activeManagedAttempt.
 */
#include "store/board/BoardManagedAttempt.hpp"

namespace quorlex::store {

using Task = BoardManagedAttempt::TaskRecord;
using Attempt = BoardManagedAttempt::Attempt;

Task Task::fromJson(const Json& value) {
    ObjectReader in(value);
    Task t;
    t.id = in.required<std::string>("id");
    t.project = in.required<std::string>("project");
    t.state = in.required<std::string>("state");
    // The optional ids may be missing from a valid record. activeManagedAttempt then finds no
    // match with the board, thread or attempt it needs and returns null.
    t.boardId = in.optional<std::string>("boardId");
    t.boardThreadId = in.optional<std::string>("boardThreadId");
    t.activeAttemptId = in.optional<std::string>("activeAttemptId");
    // Required here and in each attempt, because an attempt counts as current only when its fence
    // equals the task's.
    t.fence = in.required<std::int64_t>("fence");
    t.revision = in.optional<std::int64_t>("revision");
    t.updatedAt = in.optional<std::int64_t>("updatedAt");
    return t;
}

OrderedJson Task::toJson() const {
    ObjectWriter out;
    out.put("id", id)
        .put("project", project)
        .put("state", state)
        .putOptional("boardId", boardId)
        .putOptional("boardThreadId", boardThreadId)
        .putOptional("activeAttemptId", activeAttemptId)
        .put("fence", fence)
        .putOptional("revision", revision)
        .putOptional("updatedAt", updatedAt);
    return out.take();
}

Attempt::Session Attempt::Session::fromJson(const Json& value) {
    ObjectReader in(value);
    // Filled by position, so the order must follow the declaration: kind, machineId, deviceId,
    // workspaceId, terminalId. All five have one type, and a swapped pair would still compile.
    return {in.optional<std::string>("kind"), in.optional<std::string>("machineId"),
            in.optional<std::string>("deviceId"), in.optional<std::string>("workspaceId"),
            in.optional<std::string>("terminalId")};
}

OrderedJson Attempt::Session::toJson() const {
    ObjectWriter out;
    out.putOptional("kind", kind)
        .putOptional("machineId", machineId)
        .putOptional("deviceId", deviceId)
        .putOptional("workspaceId", workspaceId)
        .putOptional("terminalId", terminalId);
    return out.take();
}

Attempt Attempt::fromJson(const Json& value) {
    ObjectReader in(value);
    Attempt a;
    a.id = in.required<std::string>("id");
    a.taskId = in.required<std::string>("taskId");
    a.nodeId = in.required<std::string>("nodeId");
    a.state = in.required<std::string>("state");
    a.fence = in.required<std::int64_t>("fence");
    a.createdAt = in.optional<std::int64_t>("createdAt");
    a.updatedAt = in.optional<std::int64_t>("updatedAt");
    // An attempt without a lease decodes, but it cannot prove running work: activeManagedAttempt
    // demands a lease end later than now.
    a.leaseUntil = in.optional<std::int64_t>("leaseUntil");
    a.workedUntil = in.optional<std::int64_t>("workedUntil");
    a.finishedAt = in.optional<std::int64_t>("finishedAt");
    // No session at all stays distinct from a session whose fields are all absent.
    a.session = in.optional<Session>("session");
    return a;
}

OrderedJson Attempt::toJson() const {
    ObjectWriter out;
    out.put("id", id)
        .put("taskId", taskId)
        .put("nodeId", nodeId)
        .put("state", state)
        .put("fence", fence)
        .putOptional("createdAt", createdAt)
        .putOptional("updatedAt", updatedAt)
        .putOptional("leaseUntil", leaseUntil)
        .putOptional("workedUntil", workedUntil)
        .putOptional("finishedAt", finishedAt);
    // Without a session the key is left out, so reading the result back gives an empty optional
    // again.
    if (session) out.putJson("session", session->toJson());
    return out.take();
}

BoardManagedAttempt BoardManagedAttempt::fromJson(const Json& value) {
    ObjectReader in(value);
    // Also by position, task before attempts. One attempt that fails to decode fails the whole
    // record, so callers never get a partial list.
    return {in.required<Task>("task"), in.required<std::vector<Attempt>>("attempts")};
}

OrderedJson BoardManagedAttempt::toJson() const {
    ObjectWriter out;
    out.putJson("task", task.toJson()).put("attempts", attempts);
    return out.take();
}

}  // namespace quorlex::store
