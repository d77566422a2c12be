// Error payload reading, reply parsing without input excerpts, and the daemon's reply writers.
#include "model/RpcEnvelope.hpp"

#include <cstring>
#include <stdexcept>

#include "model/PlainJsonReader.hpp"
#include "protocol/json_writer.hpp"

namespace quorlex {

RpcErrorPayload RpcErrorPayload::fromJson(const Json& value) {
    RpcErrorPayload out;
    if (value.is_string()) {
        out.message = value.get_ref<const std::string&>();
        return out;
    }
    const ObjectReader in(value);
    if (auto code = in.lenient<std::string>("code")) out.code = std::move(*code);
    if (auto message = in.lenient<std::string>("message")) out.message = std::move(*message);
    return out;
}

OrderedJson RpcErrorPayload::toJson() const {
    ObjectWriter out;
    out.put("code", code).put("message", message);
    return out.take();
}

std::string decodingReason(std::string_view method, std::string_view description) {
    std::string reason(method);
    reason += ": ";
    reason += description;
    return reason;
}

namespace {

// Counts the containers and the separators between values outside strings, about the number
// of values, and the texts held outside their values, in one pass that builds nothing and
// stops once past the budget of `values` values.
bool fitsTreeBudget(std::string_view text, std::size_t values) {
    // No byte costs more than a value's bytes (a text costs fewer than its own bytes written
    // out would), so a text of no more bytes than values fits without a count.
    static_assert(replyTextBlockBytes <= 2 * replyValueBytes);
    if (text.size() <= values) return true;
    const std::size_t budget = values * replyValueBytes;
    std::size_t cost = 0;
    const char* p = text.data();
    const char* const end = p + text.size();
    while (p < end) {
        const char c = *p++;
        if (c == '"') {
            // A text runs to the first quote that no backslash escapes; one left open ends the
            // count.
            const char* const opened = p;
            for (;;) {
                const auto* quote = static_cast<const char*>(std::memchr(p, '"', end - p));
                if (!quote) return true;
                const auto* escape = static_cast<const char*>(std::memchr(p, '\\', quote - p));
                if (!escape) {
                    p = quote;
                    break;
                }
                if (end - escape <= 2) return true;
                p = escape + 2;
            }
            // Escapes make the text shorter than it is written; counting it as written errs high.
            if (const auto length = static_cast<std::size_t>(p - opened);
                length > replyInlineTextBytes) {
                cost += length + replyTextBlockBytes;
                if (cost > budget) return false;
            }
            ++p;
        } else if (c == '{' || c == '[' || c == ',') {
            cost += replyValueBytes;
            if (cost > budget) return false;
        }
    }
    return true;
}

}  // namespace

void checkReplyBudget(std::string_view method, std::string_view text) {
    if (!fitsTreeBudget(text, maxReplyValues)) {
        throw QuorRPCError::decodingFailed(
            decodingReason(method, "the reply holds too many values to read"));
    }
}

void throwNotJson(std::string_view method) {
    // nlohmann's own messages quote the input; say only that it is not JSON.
    throw QuorRPCError::decodingFailed(decodingReason(method, "the reply is not one valid JSON value"));
}

Json parseReplyText(std::string_view method, std::string_view text) {
    checkReplyBudget(method, text);
    {
        // The tree nlohmann's parser builds, from the same events.
        Json reply;
        nlohmann::detail::json_sax_dom_parser<Json> tree(reply, false);
        switch (readPlainJson(text, tree)) {
            case PlainJsonRead::read:
                return reply;
            case PlainJsonRead::stopped:
                throwNotJson(method);
            case PlainJsonRead::leftToFullParser:
                break;
        }
    }
    Json reply = Json::parse(text, nullptr, false);
    if (reply.is_discarded()) throwNotJson(method);
    return reply;
}

std::optional<RpcErrorPayload> refusalInErrorBody(std::string_view body) {
    if (!fitsTreeBudget(body, maxReplyValues)) return std::nullopt;
    Json reply = Json::parse(body, nullptr, false);
    if (reply.is_discarded()) return std::nullopt;
    try {
        auto envelope = RpcResponseEnvelope<EmptyParams>::fromJson(reply);
        if (!envelope.ok && envelope.error) return envelope.error;
    } catch (const DecodeError&) {
    }
    return std::nullopt;
}

OrderedJson okResponse(std::string_view id, OrderedJson result) {
    ObjectWriter out;
    out.put("id", std::string(id)).put("ok", true).putJson("result", std::move(result));
    return out.take();
}

std::string okResponseText(std::string_view id, std::string_view resultText) {
    std::string line;
    line.reserve(resultText.size() + id.size() + 32);
    quor_protocol::JsonTextWriter out(line);
    out.member("id", id);
    out.member("ok", true);
    out.json("result", resultText);
    out.finish();
    // The result comes written; only the id could be malformed, and a parsed request's is not.
    if (!out.exact()) throw std::invalid_argument("a reply's id must be UTF-8");
    return line;
}

OrderedJson errorResponse(std::string_view id, std::string_view code, std::string_view message) {
    ObjectWriter out;
    out.put("id", std::string(id))
        .put("ok", false)
        .putJson("error", RpcErrorPayload{std::string(code), std::string(message)}.toJson());
    return out.take();
}

}  // namespace quorlex
