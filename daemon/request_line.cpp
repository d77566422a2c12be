// Bounded JSON parsing, the control request reader and the peer reply reader.
#include "daemon/request_line.hpp"

#include <set>
#include <vector>

#include "protocol/text.hpp"

namespace quord {

using Json = nlohmann::json;

std::variant<Json, std::string> parseBoundedJson(std::string_view text) {
    // nlohmann's callback cannot stop the parser, only drop values: deep nesting is refused
    // before it sees the text.
    if (!quor_protocol::json_nesting_within(text, kMaxJsonDepth))
        return "nests deeper than " + std::to_string(kMaxJsonDepth) + " levels";
    std::string refusal;
    std::vector<std::set<std::string, std::less<>>> keys;  // one per open object
    auto check = [&](int, Json::parse_event_t event, Json& parsed) {
        if (!refusal.empty()) return false;
        switch (event) {
            case Json::parse_event_t::object_start:
                keys.emplace_back();
                break;
            case Json::parse_event_t::key:
                if (!keys.empty() && !keys.back().insert(parsed.get<std::string>()).second) {
                    refusal = "repeats the member '" + parsed.get<std::string>() + "'";
                    return false;
                }
                break;
            case Json::parse_event_t::object_end:
                if (!keys.empty()) keys.pop_back();
                break;
            default:
                break;
        }
        return true;
    };
    Json value = Json::parse(text, check, false);
    if (!refusal.empty()) return refusal;
    if (value.is_discarded()) return std::string("is not valid JSON");
    return value;
}

std::variant<RequestLine, RequestRefusal> readRequestLine(std::string_view line) {
    auto parsed = parseBoundedJson(line);
    if (auto* why = std::get_if<std::string>(&parsed))
        return RequestRefusal{"", "invalid_request", "request " + *why};
    Json& request = std::get<Json>(parsed);
    if (!request.is_object())
        return RequestRefusal{"", "invalid_request", "request must be a JSON object"};
    RequestLine out;
    if (auto it = request.find("id"); it != request.end() && !it->is_null()) {
        if (!it->is_string()) return RequestRefusal{"", "invalid_request", "'id' must be a string"};
        out.id = it->get<std::string>();
    }
    auto m = request.find("method");
    if (m == request.end() || !m->is_string())
        return RequestRefusal{out.id, "invalid_request", "'method' must be a string"};
    out.method = m->get<std::string>();
    if (auto it = request.find("params"); it != request.end() && !it->is_null()) {
        if (!it->is_object())
            return RequestRefusal{out.id, "invalid_params", "params must be an object"};
        out.params = std::move(*it);
    }
    return out;
}

std::variant<PeerReply, std::string> readPeerReply(std::string_view body) {
    auto parsed = parseBoundedJson(body);
    if (auto* why = std::get_if<std::string>(&parsed)) return *why;
    Json& envelope = std::get<Json>(parsed);
    if (!envelope.is_object()) return std::string("is not a JSON object");
    PeerReply out;
    auto ok = envelope.find("ok");
    if (ok != envelope.end() && ok->is_boolean() && ok->get<bool>()) {
        auto result = envelope.find("result");
        if (result == envelope.end()) return std::string("has no result");
        out.ok = true;
        out.result = std::move(*result);
        return out;
    }
    auto error = envelope.find("error");
    if (error == envelope.end() || !error->is_object()) return std::string("has neither result nor error");
    auto code = error->find("code");
    auto message = error->find("message");
    out.code = code != error->end() && code->is_string() ? code->get<std::string>() : "rpc_error";
    if (message != error->end() && message->is_string()) out.message = message->get<std::string>();
    return out;
}

}  // namespace quord
