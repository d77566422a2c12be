// Replies on a holder's socket, written with their fixed member orders.
#include "protocol/holder_response.hpp"

namespace quor_protocol {

namespace {

template <typename W>
void put_members(W& w, const HolderDialog& d) {
    w.member("state", wire_name(d.state));
    w.member("screen_epoch", d.screen_epoch);
    member_or_null(w, "selected_index", d.selected_index);
    w.member("options", d.options);
    w.member("accepts_digit_shortcut", d.accepts_digit_shortcut);
    member_or_null(w, "positive_option_index", d.positive_option_index);
}

template <typename W>
void put_members(W& w, const FrameRange& r) {
    w.object("cursor", [&] { write_members(w, r.cursor); });
    if (r.after) w.object("after", [&] { write_members(w, *r.after); });
    if (r.retained) w.member("retained", *r.retained);
    if (!r.grids.empty())
        w.objects("grids", r.grids.size(), [&](std::size_t i) {
            put_flat(w, "offset", r.grids[i].offset, "cols", r.grids[i].cols, "rows",
                     r.grids[i].rows);
        });
}

template <typename W>
void put_members(W& w, const HolderSnapshot& s) {
    if (s.render) w.object("render", [&] { put_members(w, *s.render); });
    if (s.foreground_pgid) w.member("foreground_pgid", *s.foreground_pgid);
    for (const char* flag :
         {"owned_child_shutdown", "limit_navigation", "guarded_recovery", "guarded_continuation",
          "guarded_import_release", "guarded_fleet_prompt"})
        w.member(flag, true);
    w.member("input_generation", s.input_generation);
    w.member("startup_trust_only", s.startup_trust_only);
    w.member("last_input_at_ms", s.last_input_at_ms);
    w.object("meta", [&] { write_members(w, s.meta); });
    w.member("running", s.running);
    w.object("dialog", [&] { put_members(w, s.dialog); });
    w.member("screen_lines", s.screen_lines);
    w.member("pty_tail", s.pty_tail);
    w.member("last_output_at_ms", s.last_output_at_ms);
    if (s.terminal_modes) w.object("terminal_modes", [&] { write_members(w, *s.terminal_modes); });
    if (s.cursor_visible) w.member("cursor_visible", *s.cursor_visible);
    w.member("notifications", s.notifications);
}

template <typename W>
void put_members(W& w, const HolderChange& c) {
    put_flat(w, "output_offset", c.output_offset, "screen_epoch", c.screen_epoch, "running",
             c.running, "changed", c.changed);
}

template <typename W>
void put_members(W& w, const HolderResponse& r) {
    w.member("ok", r.ok);
    if (r.snapshot) w.object("snapshot", [&] { put_members(w, *r.snapshot); });
    if (r.written) w.member("written", *r.written);
    if (r.dropped) w.member("dropped", *r.dropped);
    if (r.change) w.object("change", [&] { put_members(w, *r.change); });
    if (r.error_code) w.member("error_code", *r.error_code);
    if (r.error) w.member("error", *r.error);
}

}  // namespace

nlohmann::ordered_json to_json(const HolderDialog& d) {
    return json_tree([&](auto& w) { put_members(w, d); });
}

nlohmann::ordered_json to_json(const FrameRange& r) {
    return json_tree([&](auto& w) { put_members(w, r); });
}

nlohmann::ordered_json to_json(const HolderSnapshot& s) {
    return json_tree([&](auto& w) { put_members(w, s); });
}

nlohmann::ordered_json to_json(const HolderChange& c) {
    return json_tree([&](auto& w) { put_members(w, c); });
}

nlohmann::ordered_json to_json(const HolderResponse& r) {
    return json_tree([&](auto& w) { put_members(w, r); });
}

std::string encode_holder_response(const HolderResponse& response) {
    // Written as text directly; a text that is not well-formed UTF-8 takes the tree, whose
    // dump replaces its bad bytes.
    std::string out;
    out.reserve(1024);
    JsonTextWriter w(out);
    put_members(w, response);
    w.finish();
    if (w.exact()) return out;
    return to_json(response).dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace quor_protocol
