// Bounded JSON parsing and the control request reader.
#include "daemon/request_line.hpp"

#include <set>
#include <vector>

namespace quord {

using Json = nlohmann::json;

std::variant<Json, std::string> parseBoundedJson(std::string_view text) {
    std::string refusal;
    std::vector<std::set<std::string, std::less<>>> keys;  // one per open object
    auto check = [&](int depth, Json::parse_event_t event, Json& parsed) {
        if (!refusal.empty()) return false;
        switch (event) {
            case Json::parse_event_t::object_start:
            case Json::parse_event_t::array_start:
                if (static_cast<std::size_t>(depth) >= kMaxJsonDepth) {
                    refusal = "nests deeper than " + std::to_string(kMaxJsonDepth) + " levels";
                    return false;
                }
                if (event == Json::parse_event_t::object_start) keys.emplace_back();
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

}  // namespace quord
