// Parameter and result records of the board methods, and the check that turns the texts of
// the connect-board form into `board.connect` parameters. Records change no text; board
// tasks, messages and sessions inside them follow their own (lenient) rules.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/BoardSnapshot.hpp"
#include "model/Enumerations.hpp"
#include "model/JsonFields.hpp"
#include "model/SessionSnapshot.hpp"

namespace quorlex {

struct BoardConnectParams {
    std::string mode;  // a raw BoardConnectionMode, though any text is carried
    std::optional<std::string> boardUrl{};
    std::optional<std::string> scope{};
    std::optional<std::string> boardName{};
    std::optional<std::string> token{};
    std::optional<std::vector<std::string>> channels{};
    std::optional<std::string> expectedBoardUrl{};
    std::optional<std::string> expectedActor{};

    // The connect-board form's texts as typed; absent when the input is refused. A token goes
    // only over https, or over plain http to a loopback host.
    static std::optional<BoardConnectParams> manual(BoardConnectionMode mode, std::string_view url,
                                                    std::string_view scope, std::string_view name,
                                                    std::string_view token,
                                                    std::string_view channels);

    static BoardConnectParams fromJson(const Json& value);
    OrderedJson toJson() const;
    bool operator==(const BoardConnectParams&) const = default;
};

struct BoardSubscribeChannelParams {
    std::string channel;
    std::optional<std::string> project{};
    std::optional<bool> autoClaim{};

    static BoardSubscribeChannelParams fromJson(const Json& value);
    OrderedJson toJson() const;
    bool operator==(const BoardSubscribeChannelParams&) const = default;
};

struct BoardCreateTaskParams {
    std::string channel;
    std::string text;
    std::optional<std::map<std::string, std::string>> labels{};
    std::optional<std::vector<std::string>> needs{};
    std::optional<std::uint64_t> estimateSeconds{};

    static BoardCreateTaskParams fromJson(const Json& value);
    OrderedJson toJson() const;
    bool operator==(const BoardCreateTaskParams&) const = default;
};

struct BoardClaimAndRouteParams {
    std::string idOrChannel;  // a task id, or a channel to claim a task from
    std::optional<bool> ready{};
    std::optional<std::string> project{};
    std::optional<std::string> cwd{};

    static BoardClaimAndRouteParams fromJson(const Json& value);
    OrderedJson toJson() const;
    bool operator==(const BoardClaimAndRouteParams&) const = default;
};

// The result of board.tasks.claim_and_route: the claimed task and the session it went to.
struct BoardClaimAndRouteResult {
    BoardTaskView task;
    SessionSnapshot session;

    static BoardClaimAndRouteResult fromJson(const Json& value);
    OrderedJson toJson() const;
    bool operator==(const BoardClaimAndRouteResult&) const = default;
};

struct BoardBlockTaskParams {
    std::string id;
    std::string reason;

    static BoardBlockTaskParams fromJson(const Json& value);
    OrderedJson toJson() const;
    bool operator==(const BoardBlockTaskParams&) const = default;
};

struct BoardCompleteTaskParams {
    std::string id;
    std::optional<std::string> result{};

    static BoardCompleteTaskParams fromJson(const Json& value);
    OrderedJson toJson() const;
    bool operator==(const BoardCompleteTaskParams&) const = default;
};

struct BoardThreadReadResult {
    BoardMessageDetail root;
    std::vector<BoardMessageDetail> replies;

    static BoardThreadReadResult fromJson(const Json& value);
    OrderedJson toJson() const;
    bool operator==(const BoardThreadReadResult&) const = default;
};

struct BoardThreadReplyParams {
    std::string id;
    std::string text;

    static BoardThreadReplyParams fromJson(const Json& value);
    OrderedJson toJson() const;
    bool operator==(const BoardThreadReplyParams&) const = default;
};

struct BoardThreadReplyResult {
    bool posted = false;

    static BoardThreadReplyResult fromJson(const Json& value);
    OrderedJson toJson() const;
    bool operator==(const BoardThreadReplyResult&) const = default;
};

}  // namespace quorlex
