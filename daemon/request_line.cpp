// Bounded JSON parsing, the control request reader and the peer reply reader.
#include "daemon/request_line.hpp"

#include <algorithm>
#include <optional>
#include <vector>

#include "protocol/text.hpp"

namespace quord {

using Json = nlohmann::json;

namespace {

// Builds the value as nlohmann's own parser does, and stops at a member repeated within one
// object. nlohmann's callback cannot stop the parser, only drop values, and the value it
// hands over for every event costs a request as much as its parsing.
class UniqueMembers {
  public:
    explicit UniqueMembers(Json& out) : dom_(out, false) {}

    bool null() { return dom_.null(); }
    bool boolean(bool v) { return dom_.boolean(v); }
    bool number_integer(Json::number_integer_t v) { return dom_.number_integer(v); }
    bool number_unsigned(Json::number_unsigned_t v) { return dom_.number_unsigned(v); }
    bool number_float(Json::number_float_t v, const Json::string_t& s) {
        return dom_.number_float(v, s);
    }
    bool string(Json::string_t& v) { return dom_.string(v); }
    bool binary(Json::binary_t& v) { return dom_.binary(v); }
    bool start_object(std::size_t n) {
        // The lists of closed objects are kept for the next ones.
        if (open_ == keys_.size()) keys_.emplace_back();
        keys_[open_++].clear();
        return dom_.start_object(n);
    }
    bool key(Json::string_t& name) {
        auto& seen = keys_[open_ - 1];
        if (std::find(seen.begin(), seen.end(), name) != seen.end()) {
            repeated_ = name;
            return false;
        }
        seen.push_back(name);
        return dom_.key(name);
    }
    bool end_object() {
        --open_;
        return dom_.end_object();
    }
    bool start_array(std::size_t n) { return dom_.start_array(n); }
    bool end_array() { return dom_.end_array(); }
    template <class Exception>
    bool parse_error(std::size_t at, const std::string& token, const Exception& e) {
        return dom_.parse_error(at, token, e);
    }

    // The member that stopped the parser, if one did.
    const std::optional<std::string>& repeated() const { return repeated_; }

  private:
    nlohmann::detail::json_sax_dom_parser<Json> dom_;
    std::vector<std::vector<std::string>> keys_;  // per open object, outermost first
    std::size_t open_ = 0;
    std::optional<std::string> repeated_;
};

}  // namespace

std::variant<Json, std::string> parseBoundedJson(std::string_view text) {
    // Refused before parsing, whatever else the text holds.
    if (!quor_protocol::json_nesting_within(text, kMaxJsonDepth))
        return "nests deeper than " + std::to_string(kMaxJsonDepth) + " levels";
    Json value;
    UniqueMembers reader(value);
    const bool parsed = Json::sax_parse(text, &reader);
    if (reader.repeated()) return "repeats the member '" + *reader.repeated() + "'";
    if (!parsed) return std::string("is not valid JSON");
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
