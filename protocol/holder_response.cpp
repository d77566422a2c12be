// Replies on a holder's socket, written with their fixed member orders.
#include "protocol/holder_response.hpp"

namespace quor_protocol {

namespace {
nlohmann::ordered_json opt_u64_or_null(const std::optional<uint64_t>& v) {
    if (v) return *v;
    return nullptr;
}
}  // namespace

nlohmann::ordered_json to_json(const HolderDialog& d) {
    nlohmann::ordered_json j = nlohmann::ordered_json::object();
    j["state"] = std::string(wire_name(d.state));
    j["screen_epoch"] = d.screen_epoch;
    j["selected_index"] = opt_u64_or_null(d.selected_index);
    j["options"] = d.options;
    j["accepts_digit_shortcut"] = d.accepts_digit_shortcut;
    j["positive_option_index"] = opt_u64_or_null(d.positive_option_index);
    return j;
}

nlohmann::ordered_json to_json(const FrameRange& r) {
    nlohmann::ordered_json j = nlohmann::ordered_json::object();
    j["cursor"] = to_json(r.cursor);
    if (r.after) j["after"] = to_json(*r.after);
    if (r.retained) j["retained"] = *r.retained;
    return j;
}

nlohmann::ordered_json to_json(const HolderSnapshot& s) {
    nlohmann::ordered_json j = nlohmann::ordered_json::object();
    if (s.render) j["render"] = to_json(*s.render);
    if (s.foreground_pgid) j["foreground_pgid"] = *s.foreground_pgid;
    for (const char* flag :
         {"owned_child_shutdown", "limit_navigation", "guarded_recovery", "guarded_continuation",
          "guarded_import_release", "guarded_fleet_prompt"})
        j[flag] = true;
    j["input_generation"] = s.input_generation;
    j["startup_trust_only"] = s.startup_trust_only;
    j["last_input_at_ms"] = s.last_input_at_ms;
    j["meta"] = to_json(s.meta);
    j["running"] = s.running;
    j["dialog"] = to_json(s.dialog);
    j["screen_lines"] = s.screen_lines;
    j["pty_tail"] = s.pty_tail;
    j["last_output_at_ms"] = s.last_output_at_ms;
    if (s.terminal_modes) j["terminal_modes"] = to_json(*s.terminal_modes);
    j["notifications"] = s.notifications;
    return j;
}

nlohmann::ordered_json to_json(const HolderChange& c) {
    nlohmann::ordered_json j = nlohmann::ordered_json::object();
    j["output_offset"] = c.output_offset;
    j["screen_epoch"] = c.screen_epoch;
    j["running"] = c.running;
    j["changed"] = c.changed;
    return j;
}

nlohmann::ordered_json to_json(const HolderResponse& r) {
    nlohmann::ordered_json j = nlohmann::ordered_json::object();
    j["ok"] = r.ok;
    if (r.snapshot) j["snapshot"] = to_json(*r.snapshot);
    if (r.written) j["written"] = *r.written;
    if (r.dropped) j["dropped"] = *r.dropped;
    if (r.change) j["change"] = to_json(*r.change);
    if (r.error_code) j["error_code"] = *r.error_code;
    if (r.error) j["error"] = *r.error;
    return j;
}

std::string encode_holder_response(const HolderResponse& response) {
    return to_json(response).dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace quor_protocol
