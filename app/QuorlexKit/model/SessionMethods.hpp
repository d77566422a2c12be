// Parameter and result records of `daemon.ping` and the session methods. Method records read
// their own fields strictly (required, or optional with a type check); only the ping result
// reads leniently. Nested model records and enumerations follow their own rules, and a
// failure there fails the record.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "model/Enumerations.hpp"
#include "model/JsonFields.hpp"
#include "model/PullRequestBadge.hpp"
#include "model/SessionProgress.hpp"
#include "model/SessionSnapshot.hpp"
#include "model/StatusPill.hpp"

namespace quorlex {

// `daemon.ping`. Every field falls back; only a result that is not an object fails.
struct DaemonPingResult {
    // These defaults match the fallbacks in fromJson, so a default-built record equals one read
    // from an empty object. Change both places together.
    std::string version = "0.1.0";
    std::int64_t pid = 0;
    std::int64_t uptimeSecs = 0;
    std::string socketPath;

    static DaemonPingResult fromJson(const Json& value);
    OrderedJson toJson() const;
    // Compares the uptime as well, so two pings of the same running daemon differ as soon as the
    // uptime has moved on.
    bool operator==(const DaemonPingResult&) const = default;
};

// The one-field parameters of session.inspect, session.stop, queue.list, queue.clear,
// queue.flush and board.threads.read.
struct SessionIdParams {
    std::string id;

    static SessionIdParams fromJson(const Json& value);
    OrderedJson toJson() const;
};

// Nullopt means that the request names no project, which is not the same as naming one with an
// empty string.
struct SessionListParams {
    std::optional<std::string> project{};

    static SessionListParams fromJson(const Json& value);
    OrderedJson toJson() const;
};

// Reading requires the list to be present; an answer without sessions has to say so with an empty
// list.
struct SessionListResult {
    std::vector<SessionSnapshot> sessions;

    static SessionListResult fromJson(const Json& value);
    OrderedJson toJson() const;
};

// Every member is optional. The declared constructors mean this is not an aggregate, so it cannot
// be filled member by member in braces: use the long constructor, or start from an empty record
// and assign.
struct SessionSpawnParams {
    std::optional<std::string> project{};
    std::optional<std::string> workspace{};
    std::optional<std::string> cwd{};
    std::optional<SessionKind> kind{};
    std::optional<ModelClass> modelClass{};
    std::optional<ModelTier> modelTier{};
    std::optional<EffortLevel> effort{};
    std::optional<std::string> profileId{};
    std::optional<std::string> deviceId{};
    // Set afterwards by a caller that targets a known device.
    std::optional<std::string> expectedRegistration{};
    std::optional<std::string> expectedEndpoint{};
    std::optional<std::string> expectedHost{};
    std::optional<std::string> prompt{};
    // Carried exactly as the caller set it; nothing in this record makes up a key when there is
    // none.
    std::optional<std::string> requestKey{};

    // Must be spelled out because declaring the constructor below removes the implicit one, and
    // fromJson starts from an empty record.
    SessionSpawnParams() = default;
    // The arguments do not follow the member list all the way: prompt comes straight after
    // deviceId here, while the expected fields stand between them above. Many neighbours share a
    // type, so a misplaced argument can compile unnoticed.
    SessionSpawnParams(std::optional<std::string> project, std::optional<std::string> workspace,
                       std::optional<std::string> cwd, std::optional<SessionKind> kind,
                       std::optional<ModelClass> modelClass, std::optional<ModelTier> modelTier,
                       std::optional<EffortLevel> effort, std::optional<std::string> profileId,
                       std::optional<std::string> deviceId, std::optional<std::string> prompt,
                       std::optional<std::string> requestKey);

    static SessionSpawnParams fromJson(const Json& value);
    OrderedJson toJson() const;
    // Includes the three expected fields, so two otherwise identical requests differ when only one
    // is tied to a device.
    bool operator==(const SessionSpawnParams&) const = default;
};

struct SessionSteerParams {
    std::string id;
    std::string prompt;
    // Nullopt means the caller chose no mode; the record puts no default in its place.
    std::optional<SteerMode> mode{};

    static SessionSteerParams fromJson(const Json& value);
    OrderedJson toJson() const;
    bool operator==(const SessionSteerParams&) const = default;
};

// Carries the whole session snapshot beside the outcome, so equality compares the snapshot too:
// two results with the same flags differ if the session has changed.
struct SessionSteerResult {
    bool delivered = false;
    bool queued = false;
    std::optional<std::string> heldReason{};
    SessionSnapshot session;

    static SessionSteerResult fromJson(const Json& value);
    OrderedJson toJson() const;
    bool operator==(const SessionSteerResult&) const = default;
};

// `session.action` sends the id and action alone; `session.action_checked` also sets the three
// screen expectations. Field names are the JSON keys.
struct SessionActionParams {
    std::string id;
    // Value-initialised only so that a default-built record has no indeterminate member. It does
    // not stand for a chosen action, so set it before writing the record.
    SessionActionKind action{};
    std::optional<std::int64_t> expected_started_at{};
    std::optional<ScreenState> expected_screen_state{};
    std::optional<std::uint64_t> expected_screen_epoch{};

    SessionActionParams() = default;
    // Sets what session.action needs and leaves the expectations at nullopt. A caller of the
    // checked form assigns those afterwards, as fromJson does.
    SessionActionParams(std::string id, SessionActionKind action)
        : id(std::move(id)), action(action) {}

    static SessionActionParams fromJson(const Json& value);
    OrderedJson toJson() const;
    bool operator==(const SessionActionParams&) const = default;
};

struct SessionActionResult {
    bool applied = false;
    SessionSnapshot session;

    static SessionActionResult fromJson(const Json& value);
    OrderedJson toJson() const;
    bool operator==(const SessionActionResult&) const = default;
};

struct SessionInputParams {
    std::string id;
    std::string data;

    static SessionInputParams fromJson(const Json& value);
    OrderedJson toJson() const;
    bool operator==(const SessionInputParams&) const = default;
};

// Holds only the count from the reply. Comparing it with the data that was sent is up to the
// caller.
struct SessionInputResult {
    std::int64_t written = 0;

    static SessionInputResult fromJson(const Json& value);
    OrderedJson toJson() const;
    bool operator==(const SessionInputResult&) const = default;
};

// Columns come before rows, and both have the same type, so order matters in a braced list: {id,
// 80, 24} means 80 columns by 24 rows.
struct SessionResizeParams {
    std::string id;
    std::int64_t cols = 0;
    std::int64_t rows = 0;

    static SessionResizeParams fromJson(const Json& value);
    OrderedJson toJson() const;
    bool operator==(const SessionResizeParams&) const = default;
};

struct SessionResizeResult {
    bool ok = false;

    static SessionResizeResult fromJson(const Json& value);
    OrderedJson toJson() const;
    bool operator==(const SessionResizeResult&) const = default;
};

struct SessionStopResult {
    bool stopped = false;

    static SessionStopResult fromJson(const Json& value);
    OrderedJson toJson() const;
    bool operator==(const SessionStopResult&) const = default;
};

// The handoff goes from the left session to the right one.
struct SessionPairHandoffParams {
    std::string leftId;
    std::string rightId;
    std::optional<std::string> note{};

    static SessionPairHandoffParams fromJson(const Json& value);
    OrderedJson toJson() const;
    bool operator==(const SessionPairHandoffParams&) const = default;
};

// One flag covers both outcomes, so unlike SessionSteerResult this answer cannot tell a queued
// note from one already sent.
struct SessionPairHandoffResult {
    bool queuedOrSent = false;

    static SessionPairHandoffResult fromJson(const Json& value);
    OrderedJson toJson() const;
    bool operator==(const SessionPairHandoffResult&) const = default;
};

// The id alone makes a valid record; each of the other three can be set without the rest.
struct SessionSwitchParams {
    std::string id;
    std::optional<std::string> targetProfileId{};
    std::optional<ModelTier> targetModelTier{};
    std::optional<EffortLevel> effort{};

    static SessionSwitchParams fromJson(const Json& value);
    OrderedJson toJson() const;
    bool operator==(const SessionSwitchParams&) const = default;
};

// Written as {"session": ...}; read from that form or, failing it, from a bare snapshot.
struct SessionSwitchResult {
    SessionSnapshot session;

    static SessionSwitchResult fromJson(const Json& value);
    OrderedJson toJson() const;
    bool operator==(const SessionSwitchResult&) const = default;
};

// A partial update: a member left at nullopt was not given, so the record says nothing about that
// part of the session.
struct SessionMetaUpdateParams {
    std::string id;
    std::optional<std::string> title{};
    std::optional<StatusPill> statusPill{};
    std::optional<SessionProgress> progress{};
    std::optional<PullRequestBadge> pr{};
    std::optional<std::string> pairedSessionId{};

    static SessionMetaUpdateParams fromJson(const Json& value);
    OrderedJson toJson() const;
    bool operator==(const SessionMetaUpdateParams&) const = default;
};

}  // namespace quorlex
