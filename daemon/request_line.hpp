// The line readers' shared JSON step, the control socket's request reader and the reader of
// a paired daemon's reply. Outside input is bounded before anything copies or converts it:
// nesting deeper than kMaxJsonDepth is refused by a scan before parsing (so a text of
// unclosed brackets costs no memory), and a member repeated within one object while parsing.
// Depends on nlohmann and the protocol's text helpers only, so the fuzz tree builds it alone.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json.hpp>

namespace quord {

inline constexpr std::size_t kMaxJsonDepth = 64;

// The parsed value, or the reason it was refused.
std::variant<nlohmann::json, std::string> parseBoundedJson(std::string_view text);

struct RequestLine {
    std::string id;  // empty when the request gave none
    std::string method;
    nlohmann::json params = nlohmann::json::object();
};

struct RequestRefusal {
    std::string id;  // the request's id when it could be read, else empty
    std::string code;
    std::string message;
};

std::variant<RequestLine, RequestRefusal> readRequestLine(std::string_view line);

// A paired daemon's reply envelope: its result, or the refusal it carries.
struct PeerReply {
    bool ok = false;
    nlohmann::json result;  // when ok
    std::string code;       // otherwise
    std::string message;
};

// Reads the body of a paired daemon's reply with the request's bounds; a body that is not a
// reply envelope is refused with the reason ("nests deeper than 64 levels").
std::variant<PeerReply, std::string> readPeerReply(std::string_view body);

}  // namespace quord
