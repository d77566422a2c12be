// Reading one events.sock line.
#include "daemon/event_line.hpp"

#include "daemon/request_line.hpp"

namespace quord {

namespace {
using Json = nlohmann::json;

// A value of the wrong type reads like a missing one: a number under "model" gives no model, and
// the rest of the event still counts.
std::optional<std::string> text(const Json& e, const char* key) {
    auto it = e.find(key);
    if (it == e.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}
}  // namespace

std::optional<DaemonEvent> readEventLine(std::string_view line) {
    auto parsed = parseBoundedJson(line);
    Json* value = std::get_if<Json>(&parsed);
    if (!value || !value->is_object()) return std::nullopt;
    Json& e = *value;
    auto kind = text(e, "kind");
    if (kind == "hook") {
        // A hook without a name is kept with an empty one, because applyHook records its rate
        // limits before it looks the name up.
        HookEvent h{text(e, "quor_session_id"), text(e, "event").value_or("")};
        if (auto p = e.find("payload"); p != e.end() && p->is_object())
            if (auto r = p->find("rate_limits"); r != p->end() && r->is_object())
                h.rateLimits = std::move(*r);
        return h;
    }
    if (kind == "claude_statusline") {
        StatuslineEvent s;
        s.sessionId = text(e, "quor_session_id");
        s.profileId = text(e, "profile_id");
        if (s.profileId && s.profileId->empty()) s.profileId.reset();
        s.model = text(e, "model");
        for (const char* key : {"window_5h", "window_7d"}) {
            auto w = e.find(key);
            // An explicit null is kept and a missing key is left out, so a reader can tell the two
            // apart. A value of another type counts as missing.
            if (w != e.end() && (w->is_object() || w->is_null())) s.windows[key] = std::move(*w);
        }
        return s;
    }
    return std::nullopt;
}

}  // namespace quord
