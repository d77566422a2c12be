// The command-line client's request writer and strict reply reader.
#include "protocol/rpc_envelope.hpp"

#include "protocol/text.hpp"

namespace quor_protocol {

using Json = nlohmann::json;

std::string rpc_request_line(const RpcRequest& request) {
    // ordered_json keeps insertion order, so the order of these three assignments is the order on
    // the wire.
    nlohmann::ordered_json out;
    out["id"] = request.id;
    out["method"] = request.method;
    out["params"] = request.params;
    // Indent -1 gives one line, and line feeds inside strings are escaped, so the one added here
    // is the only raw line feed. Without the replace handler, dump would throw on invalid UTF-8.
    return out.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
}

std::optional<RpcResponse> parse_rpc_response(std::string_view line, std::string& error) {
    Json doc;
    // Runs before the parse, so an over-deep line is turned away while no tree has been built.
    if (!json_nesting_within(line)) {
        error = "reply nested deeper than " + std::to_string(kMaxJsonDepth) + " levels";
        return std::nullopt;
    }
    try {
        doc = Json::parse(trim_unicode_whitespace(line));
    } catch (const Json::exception& e) {
        error = e.what();
        return std::nullopt;
    }
    if (!doc.is_object()) {
        error = "expected a reply object";
        return std::nullopt;
    }
    RpcResponse reply;
    auto id = doc.find("id");
    // Absent and mistyped members share this exit but get different texts. `error` is written on
    // failure only; on success it keeps what the caller had in it.
    if (id == doc.end() || !id->is_string()) {
        error = id == doc.end() ? "missing field `id`" : "invalid type for `id`, expected a string";
        return std::nullopt;
    }
    reply.id = id->get<std::string>();
    auto ok = doc.find("ok");
    if (ok == doc.end() || !ok->is_boolean()) {
        error =
            ok == doc.end() ? "missing field `ok`" : "invalid type for `ok`, expected a boolean";
        return std::nullopt;
    }
    reply.ok = ok->get<bool>();
    auto result = doc.find("result");
    if (result != doc.end() && !result->is_null()) reply.result = *result;
    auto err = doc.find("error");
    if (err != doc.end() && !err->is_null()) {
        // `error` may be absent or null even when `ok` is false; once present, both of its texts
        // must be strings.
        if (!err->is_object()) {
            error = "invalid type for `error`, expected an object";
            return std::nullopt;
        }
        auto code = err->find("code");
        auto message = err->find("message");
        if (code == err->end() || !code->is_string()) {
            error = "missing or invalid field `error.code`";
            return std::nullopt;
        }
        if (message == err->end() || !message->is_string()) {
            error = "missing or invalid field `error.message`";
            return std::nullopt;
        }
        reply.error = RpcError{code->get<std::string>(), message->get<std::string>()};
    }
    return reply;
}

}  // namespace quor_protocol
