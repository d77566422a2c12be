// Reply envelopes and strict parameter readers of the control socket.
#include "daemon/rpc.hpp"

namespace quord {

OrderedJson okReply(const std::string& id, OrderedJson result) {
    OrderedJson reply;
    reply["id"] = id;
    reply["ok"] = true;
    reply["result"] = std::move(result);
    return reply;
}

OrderedJson errorReply(const std::string& id, const std::string& code, const std::string& message) {
    OrderedJson reply;
    reply["id"] = id;
    reply["ok"] = false;
    reply["error"] = OrderedJson{{"code", code}, {"message", message}};
    return reply;
}

namespace {
[[noreturn]] void badType(const char* key, const char* what) {
    throw RpcError("invalid_params", std::string("'") + key + "' must be " + what);
}
const Json* member(const Json& params, const char* key) {
    auto it = params.find(key);
    if (it == params.end() || it->is_null()) return nullptr;
    return &*it;
}
}  // namespace

const Json& requireObject(const Json& params) {
    if (!params.is_object()) throw RpcError("invalid_params", "params must be an object");
    return params;
}

std::string requireString(const Json& params, const char* key) {
    auto v = optionalString(params, key);
    if (!v) throw RpcError("invalid_params", std::string("missing '") + key + "'");
    return *v;
}

std::optional<std::string> optionalString(const Json& params, const char* key) {
    const Json* v = member(params, key);
    if (!v) return std::nullopt;
    if (!v->is_string()) badType(key, "a string");
    return v->get<std::string>();
}

std::optional<std::int64_t> optionalInt(const Json& params, const char* key) {
    const Json* v = member(params, key);
    if (!v) return std::nullopt;
    if (v->is_number_integer()) return v->get<std::int64_t>();
    if (v->is_number_unsigned() && v->get<std::uint64_t>() <= INT64_MAX)
        return static_cast<std::int64_t>(v->get<std::uint64_t>());
    badType(key, "an integer");
}

std::int64_t requireInt(const Json& params, const char* key) {
    auto v = optionalInt(params, key);
    if (!v) throw RpcError("invalid_params", std::string("missing '") + key + "'");
    return *v;
}

std::optional<std::uint64_t> optionalUnsigned(const Json& params, const char* key) {
    const Json* v = member(params, key);
    if (!v) return std::nullopt;
    if (v->is_number_unsigned()) return v->get<std::uint64_t>();
    if (v->is_number_integer() && v->get<std::int64_t>() >= 0)
        return static_cast<std::uint64_t>(v->get<std::int64_t>());
    badType(key, "a non-negative integer");
}

std::optional<bool> optionalBool(const Json& params, const char* key) {
    const Json* v = member(params, key);
    if (!v) return std::nullopt;
    if (!v->is_boolean()) badType(key, "a boolean");
    return v->get<bool>();
}

}  // namespace quord
