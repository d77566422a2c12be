// The command-line client's envelope of one exchange with the daemon: the request it writes
// and the strict reply reader (`id` and `ok` required, `error` an object with both texts).
// The app reads the same replies leniently (app/QuorlexKit/model/RpcEnvelope.hpp).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace quor_protocol {

struct RpcRequest {
    std::string id;
    std::string method;
    nlohmann::json params;
};

struct RpcError {
    std::string code;
    std::string message;
};

struct RpcResponse {
    std::string id;
    bool ok = false;
    std::optional<nlohmann::json> result;  // absent and null both mean none
    std::optional<RpcError> error;         // absent and null both mean none
};

// Compact JSON with the keys in the order id, method, params, then one line feed; invalid
// UTF-8 in any text is replaced rather than refused.
std::string rpc_request_line(const RpcRequest& request);

// Reads one reply line trimmed of Unicode white space; nullopt with the JSON reader's message
// in `error` on failure. Deeply nested replies are refused before parsing.
std::optional<RpcResponse> parse_rpc_response(std::string_view line, std::string& error);

}  // namespace quor_protocol
