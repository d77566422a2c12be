// Readers and writers of the queue and notification method records.
#include "model/QueueMethods.hpp"

#include "model/BoundedLists.hpp"
#include "model/StateSnapshot.hpp"

namespace quorlex {

QueueListResult QueueListResult::fromJson(const Json& value) {
    const ObjectReader in(value);
    // Braced results in this file fill members by position, so the reads must follow the
    // declaration order in the header.
    return {in.required<std::vector<QueuedPrompt>>("queued_prompts")};
}

OrderedJson QueueListResult::toJson() const {
    ObjectWriter out;
    out.put("queued_prompts", queuedPrompts);
    return out.take();
}

QueueRemoveParams QueueRemoveParams::fromJson(const Json& value) {
    const ObjectReader in(value);
    // Both members are strings: swapping the two reads would still compile and exchange session
    // and prompt ids.
    return {in.required<std::string>("id"), in.required<std::string>("prompt_id")};
}

OrderedJson QueueRemoveParams::toJson() const {
    ObjectWriter out;
    out.put("id", id).put("prompt_id", promptId);
    return out.take();
}

QueueMoveParams QueueMoveParams::fromJson(const Json& value) {
    const ObjectReader in(value);
    // The index is carried as read, with no range test here, because the record does not know the
    // length of the queue.
    return {in.required<std::string>("id"), in.required<std::string>("prompt_id"),
            in.required<std::int64_t>("index")};
}

OrderedJson QueueMoveParams::toJson() const {
    ObjectWriter out;
    out.put("id", id).put("prompt_id", promptId).put("index", index);
    return out.take();
}

QueueClearResult QueueClearResult::fromJson(const Json& value) {
    const ObjectReader in(value);
    return {in.required<std::int64_t>("cleared")};
}

OrderedJson QueueClearResult::toJson() const {
    ObjectWriter out;
    out.put("cleared", cleared);
    return out.take();
}

QueueFlushResult QueueFlushResult::fromJson(const Json& value) {
    const ObjectReader in(value);
    // The reason is independent of the flag: neither this reader nor the writer ties held_reason
    // to the value of delivered.
    return {in.required<bool>("delivered"), in.optional<std::string>("held_reason")};
}

OrderedJson QueueFlushResult::toJson() const {
    ObjectWriter out;
    out.put("delivered", delivered).putOptional("held_reason", heldReason);
    return out.take();
}

NotificationListParams NotificationListParams::fromJson(const Json& value) {
    const ObjectReader in(value);
    // The optional keeps three states apart: unset, false and true. An unset flag and an explicit
    // false also compare unequal.
    return {in.optional<bool>("unread_only")};
}

OrderedJson NotificationListParams::toJson() const {
    ObjectWriter out;
    out.putOptional("unread_only", unreadOnly);
    return out.take();
}

// The limit is the constant the state snapshot declares, so changing it there changes how many
// notifications this reply keeps as well.
NotificationListResult NotificationListResult::fromJson(const Json& value) {
    const ObjectReader in(value);
    // The newest, as a workspace reply keeps them.
    return {readRequiredBounded<DaemonNotification>(in, 
        "notifications", StateSnapshot::maxNotifications, true)};
}

OrderedJson NotificationListResult::toJson() const {
    ObjectWriter out;
    // The bound belongs to reading; writing puts out the whole vector as it stands.
    out.put("notifications", notifications);
    return out.take();
}

// Filled member by member, unlike its neighbours, because the level needs a condition. Without the
// test for the key, the info fallback could stand in for a level that was not sent, and the record
// could no longer tell the two apart.
NotificationPostParams NotificationPostParams::fromJson(const Json& value) {
    const ObjectReader in(value);
    NotificationPostParams out;
    out.id = in.optional<std::string>("id");
    out.sessionId = in.optional<std::string>("session_id");
    // The level's own lenient reading: any present value reads.
    if (in.get("level")) out.level = in.lenientEnum("level", NotificationLevel::info);
    // The title is the one required field.
    out.title = in.required<std::string>("title");
    out.body = in.optional<std::string>("body");
    return out;
}

OrderedJson NotificationPostParams::toJson() const {
    // Optional members go through putOptional and the title through put, mirroring how fromJson
    // reads them.
    ObjectWriter out;
    out.putOptional("id", id)
        .putOptional("session_id", sessionId)
        .putOptional("level", level)
        .put("title", title)
        .putOptional("body", body);
    return out.take();
}

NotificationAckParams NotificationAckParams::fromJson(const Json& value) {
    const ObjectReader in(value);
    // The selectors are read independently and none takes precedence here; which of them applies
    // is left to the code that uses the record. The first two are both strings, so their order
    // matters.
    return {in.optional<std::string>("id"), in.optional<std::string>("session_id"),
            in.optional<bool>("all")};
}

OrderedJson NotificationAckParams::toJson() const {
    ObjectWriter out;
    out.putOptional("id", id).putOptional("session_id", sessionId).putOptional("all", all);
    return out.take();
}

NotificationAckResult NotificationAckResult::fromJson(const Json& value) {
    const ObjectReader in(value);
    // A required count: a reply without it is not read as zero acknowledged.
    return {in.required<std::int64_t>("acked")};
}

OrderedJson NotificationAckResult::toJson() const {
    ObjectWriter out;
    out.put("acked", acked);
    return out.take();
}

NotificationClearParams NotificationClearParams::fromJson(const Json& value) {
    const ObjectReader in(value);
    // Kept optional so that writing the record back does not turn an unset flag into an explicit
    // false.
    return {in.optional<bool>("all")};
}

OrderedJson NotificationClearParams::toJson() const {
    ObjectWriter out;
    out.putOptional("all", all);
    return out.take();
}

NotificationClearResult NotificationClearResult::fromJson(const Json& value) {
    const ObjectReader in(value);
    // Has the same key and type as QueueClearResult, but counts notifications, not prompts.
    return {in.required<std::int64_t>("cleared")};
}

OrderedJson NotificationClearResult::toJson() const {
    ObjectWriter out;
    out.put("cleared", cleared);
    return out.take();
}

}  // namespace quorlex
