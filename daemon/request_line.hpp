// The control socket's line reader: one request line to its id, method and params, or to the
// refusal the reply carries. Depends on nlohmann only, so the fuzz tree builds it alone.
#pragma once

#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json.hpp>

namespace quord {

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
