// The line readers' shared JSON step and the control socket's request reader. Outside input
// is bounded before anything copies or converts it: nesting deeper than kMaxJsonDepth and a
// member repeated within one object are refused while parsing (nlohmann's parser keeps its
// own stack, so depth costs no recursion there). Depends on nlohmann only, so the fuzz tree
// builds it alone.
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

}  // namespace quord
