// The parameter records that the client's own operations send (and the one result record it
// reads): the workspace long poll, terminal frames and input, the close of a session, history
// pages, usage and images, a project continuation, board thread pages, board analytics and
// search. Absent optionals are left out, never written as null; texts travel unchanged.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "model/DeviceSummary.hpp"
#include "model/Enumerations.hpp"
#include "model/JsonFields.hpp"
#include "model/TerminalFrameRange.hpp"
#include "model/Uuid.hpp"

namespace quorlex::client {

// "state.snapshot" as a long poll.
struct WorkspaceRequest {
    bool workspaceUpdates = true;
    // False over the local socket; left out over HTTPS.
    std::optional<bool> workspaceTerminalTails{};
    std::optional<Uuid> after{};
    std::int64_t waitMs = 0;
    bool boardVisible = false;
    std::optional<std::string> boardChannel{};

    OrderedJson toJson() const;
};

// "session.terminal_frame".
struct TerminalFrameTarget {
    std::string id;
    std::int64_t expectedStartedAt = 0;
    std::optional<TerminalFrameCursor> after{};
    bool frameUpdates = true;

    OrderedJson toJson() const;
    // The members once, for the tree and for the text of the request sent on every key.
    template <class Writer>
    void writeMembers(Writer& out) const;
};

// "session.terminal_input": the screen fields are all left out, or each one that is known.
struct TerminalInput {
    std::string id;
    std::int64_t expectedStartedAt = 0;
    std::string data;
    std::optional<ScreenState> expectedScreenState{};
    std::optional<std::uint64_t> expectedScreenEpoch{};
    std::optional<std::int64_t> expectedForegroundPgid{};

    OrderedJson toJson() const;
    // The members once, for the tree and for the text of the request sent on every key.
    template <class Writer>
    void writeMembers(Writer& out) const;
};

// "session.close".
struct SessionCloseTarget {
    std::string id;
    // "local" for a session on this machine.
    std::string deviceId;
    std::int64_t expectedStartedAt = 0;
    std::optional<std::string> expectedEndpoint{};
    std::optional<std::string> expectedRegistration{};

    // The close of a session held by `device`.
    static SessionCloseTarget of(std::string sessionId, std::int64_t startedAt,
                                 const DeviceSummary& device);
    OrderedJson toJson() const;
};

// "session.history", one page; `before` is absent for the newest page.
struct HistoryPageParams {
    std::string id;
    std::int64_t startedAt = 0;
    std::optional<std::string> before{};

    OrderedJson toJson() const;
};

// "session.usage".
struct SessionUsageParams {
    std::string id;
    std::int64_t startedAt = 0;

    OrderedJson toJson() const;
};

// "session.history", the bytes of one image of a history page.
struct HistoryImageParams {
    std::string id;
    std::int64_t startedAt = 0;
    std::string image;

    OrderedJson toJson() const;
};

// The reply to HistoryImageParams: `data` is base64; readers check `id` before decoding it.
struct HistoryImage {
    std::string id;
    std::string data;

    static HistoryImage fromJson(const Json& value);
    OrderedJson toJson() const;
    bool operator==(const HistoryImage&) const = default;
};

// "session.project_continue".
struct ProjectContinueParams {
    std::string id;
    std::int64_t expectedStartedAt = 0;

    OrderedJson toJson() const;
};

// "board.threads.list".
struct BoardThreadListParams {
    std::string channel;
    std::optional<std::string> before{};
    std::optional<std::int64_t> limit{};

    OrderedJson toJson() const;
};

// "board.analytics"; without a channel the parameters are the empty object.
struct BoardAnalyticsParams {
    std::optional<std::string> channel{};

    OrderedJson toJson() const;
};

// "board.search"; the filters are written only when present.
struct BoardSearchParams {
    std::string query;
    std::optional<std::string> channel{};
    std::optional<std::string> project{};
    std::optional<std::string> state{};
    std::optional<std::string> kind{};
    std::optional<std::string> id{};
    std::int64_t limit = 100;

    OrderedJson toJson() const;
};

}  // namespace quorlex::client
