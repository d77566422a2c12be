// Reading one control request line.
#include "daemon/request_line.hpp"

namespace quord {

std::variant<RequestLine, RequestRefusal> readRequestLine(std::string_view line) {
    using Json = nlohmann::json;
    Json request = Json::parse(line, nullptr, false);
    if (request.is_discarded())
        return RequestRefusal{"", "invalid_request", "request is not valid JSON"};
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
