// The request and reply envelopes of one exchange with the daemon: `RpcRequest`, the lenient
// `RpcResponseEnvelope` with its `RpcErrorPayload`, `EmptyParams`, and the step from a reply
// to its outcome (the result, or a `QuorRPCError`). The daemon writes its replies with
// `okResponse` / `errorResponse`, which the strict command-line reader accepts as well.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "model/JsonFields.hpp"
#include "model/JsonText.hpp"
#include "model/QuorRPCError.hpp"
#include "protocol/daemon_contract.hpp"

namespace quorlex {

// The parameter record of every method without parameters; also the result record of a reply
// whose result is not looked at. Reading accepts any JSON value.
struct EmptyParams {
    static EmptyParams fromJson(const Json&) { return {}; }
    OrderedJson toJson() const { return OrderedJson::object(); }
    bool operator==(const EmptyParams&) const = default;
};

template <class P>
struct RpcRequest {
    std::string id;
    std::string method;
    P params;

    OrderedJson toJson() const {
        OrderedJson out = OrderedJson::object();
        out["id"] = id;
        out["method"] = method;
        out["params"] = encodeValue(params);
        return out;
    }
    // One compact line without the line feed: the text of `toJson().dump()`, written without
    // building the envelope's own tree on every call.
    std::string serialize() const {
        std::string line = R"({"id":)";
        line += OrderedJson(id).dump();
        line += R"(,"method":)";
        line += OrderedJson(method).dump();
        line += R"(,"params":)";
        if constexpr (WritesMembers<P>)
            line += jsonText(params, 256);
        else
            line += encodeValue(params).dump();
        line += '}';
        return line;
    }
};

struct RpcErrorPayload {
    std::string code = std::string(quor_protocol::error_code::rpc_error);
    std::string message = "Daemon RPC failed";

    // A bare string is the message; an object gives both texts with their defaults; any other
    // value is refused.
    static RpcErrorPayload fromJson(const Json& value);
    OrderedJson toJson() const;
    bool operator==(const RpcErrorPayload&) const = default;
};

template <class R>
struct RpcResponseEnvelope {
    std::optional<std::string> id;
    bool ok = false;
    std::optional<R> result;
    std::optional<RpcErrorPayload> error;

    // Only a non-object reply, or a required result that is missing or refused, fails.
    static RpcResponseEnvelope fromJson(const Json& value) {
        return fromJson(value, [](const Json& result) { return decodeValue<R>(result); });
    }
    // `readResult` reads the result from its value.
    template <class ReadResult>
    static RpcResponseEnvelope fromJson(const Json& value, ReadResult&& readResult) {
        const ObjectReader in(value);
        RpcResponseEnvelope out;
        out.id = in.lenient<std::string>("id");
        if (const Json* e = in.get("error")) {
            if (e->is_string() || e->is_object()) out.error = RpcErrorPayload::fromJson(*e);
        }
        const std::optional<bool> ok = in.lenient<bool>("ok");
        out.ok = ok ? *ok : !out.error.has_value();
        if (out.ok) {
            auto it = value.find("result");
            if (it == value.end()) throw DecodeError("required value is missing", "result");
            try {
                out.result = readResult(*it);
            } catch (DecodeError& failure) {
                failure.prependKey("result");
                throw;
            }
        }
        return out;
    }

    // The result of a successful reply; otherwise throws the daemon's refusal.
    R outcome() && {
        if (ok && result) return std::move(*result);
        if (error) throw QuorRPCError::daemonError(error->code, error->message);
        throw QuorRPCError::daemonError(std::string(quor_protocol::error_code::rpc_error),
                                        "Unknown daemon error");
    }
};

// The reason of a `decodingFailed` for a reply of this method: "method: description".
std::string decodingReason(std::string_view method, std::string_view description);

// A parsed tree costs over a hundred bytes a value whatever the value's own length, so a
// reply under the size cap made of tiny values would cost gigabytes. Past this many values
// (containers and separators outside strings) a reply is not read. The largest workspace a
// daemon sends, 500 sessions each with every list full, beside 1,500 of its paired
// computers' and its notifications, holds about 700,000; this many cost about 200 MiB parsed.
inline constexpr std::size_t maxReplyValues = 1'500'000;
// A text too long to sit inside its value is held in a block of its own besides, so each
// one counts its length and a block on top of its value. Values are counted at this many
// bytes against a budget of `maxReplyValues` of them: a reply of short texts meets the bound
// on values exactly, and one of millions of long keys or texts meets it sooner.
inline constexpr std::size_t replyValueBytes = 160;
inline constexpr std::size_t replyInlineTextBytes = 15;
inline constexpr std::size_t replyTextBlockBytes = 32;

// Parses one reply text without quoting it in any failure (it may carry secrets); refuses one
// whose tree would pass that budget before building anything.
Json parseReplyText(std::string_view method, std::string_view text);

// Refuses, as parseReplyText does, a reply text whose tree would pass that budget.
void checkReplyBudget(std::string_view method, std::string_view text);
// The refusal of a reply text that is not one JSON value.
[[noreturn]] void throwNotJson(std::string_view method);

// Reads a reply to `method` and returns its result; reading failures become `decodingFailed`
// and refusals `daemonError`. `readResult` reads the result from its value, and `finish`
// completes a result read before its outcome is taken.
template <class R, class ReadResult, class Finish>
R decodeReplyWith(std::string_view method, const Json& reply, ReadResult&& readResult,
                  Finish&& finish) {
    RpcResponseEnvelope<R> envelope;
    try {
        envelope = RpcResponseEnvelope<R>::fromJson(reply, readResult);
        if (envelope.result) finish(*envelope.result);
    } catch (const DecodeError& failure) {
        throw QuorRPCError::decodingFailed(decodingReason(method, failure.what()));
    } catch (const nlohmann::json::exception& failure) {
        // A reader that asked the library directly; its texts name types, never input.
        throw QuorRPCError::decodingFailed(decodingReason(method, failure.what()));
    }
    return std::move(envelope).outcome();
}

template <class R, class Finish>
R decodeReply(std::string_view method, const Json& reply, Finish&& finish) {
    return decodeReplyWith<R>(
        method, reply, [](const Json& result) { return decodeValue<R>(result); }, finish);
}

template <class R>
R decodeReply(std::string_view method, const Json& reply) {
    return decodeReply<R>(method, reply, [](R&) {});
}

// A record with its own reader of reply texts reads them without the whole tree.
template <class R>
R decodeReplyText(std::string_view method, std::string_view text) {
    if constexpr (requires { R::fromReplyText(method, text); }) {
        return R::fromReplyText(method, text);
    } else {
        return decodeReply<R>(method, parseReplyText(method, text));
    }
}

// For an HTTPS reply outside 200..299: the daemon's refusal when the body is an envelope with
// `ok` false and an error payload; absent otherwise.
std::optional<RpcErrorPayload> refusalInErrorBody(std::string_view body);

// Replies as the daemon writes them: `id`, `ok`, then `result` or an `error` object with both
// texts, so both the app's lenient reader and the strict command-line reader accept them.
OrderedJson okResponse(std::string_view id, OrderedJson result);
// The same reply's compact text around a result already written as compact JSON text.
std::string okResponseText(std::string_view id, std::string_view resultText);
OrderedJson errorResponse(std::string_view id, std::string_view code, std::string_view message);

}  // namespace quorlex
