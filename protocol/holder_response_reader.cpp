// Reading a holder's reply line into HolderResponse, as the daemon does.
#include "protocol/holder_response.hpp"
#include "protocol/member_reader.hpp"

namespace quor_protocol {

namespace {

FrameCursor cursor_from_json(const nlohmann::json& value) {
    const MemberReader in(value, "cursor");
    FrameCursor c;
    in.read("instance", c.instance);
    in.read("offset", c.offset);
    in.read("geometry", c.geometry);
    in.read("verbatim", c.verbatim);
    return c;
}

FrameRange range_from_json(const nlohmann::json& value) {
    const MemberReader in(value, "render");
    FrameRange r;
    if (const nlohmann::json* c = in.get("cursor")) r.cursor = cursor_from_json(*c);
    if (const nlohmann::json* a = in.get("after")) r.after = cursor_from_json(*a);
    in.read("retained", r.retained);
    return r;
}

TerminalModes modes_from_json(const nlohmann::json& value) {
    const MemberReader in(value, "terminal_modes");
    TerminalModes m;
    in.read("alternate_screen", m.alternate_screen);
    in.read("alternate_scroll", m.alternate_scroll);
    in.read("mouse_tracking", m.mouse_tracking);
    in.read("mouse_encoding", m.mouse_encoding);
    return m;
}

HolderDialog dialog_from_json(const nlohmann::json& value) {
    const MemberReader in(value, "dialog");
    HolderDialog d;
    // A state this build does not know reads as an unrecognised screen.
    if (const nlohmann::json* s = in.get("state"))
        d.state = screen_state_from_wire(MemberReader::as<std::string>(*s, "state"))
                      .value_or(ScreenState::unrecognized);
    in.read("screen_epoch", d.screen_epoch);
    in.read("selected_index", d.selected_index);
    in.read("options", d.options);
    in.read("accepts_digit_shortcut", d.accepts_digit_shortcut);
    in.read("positive_option_index", d.positive_option_index);
    return d;
}

HolderSnapshot snapshot_from_json(const nlohmann::json& value) {
    const MemberReader in(value, "snapshot");
    HolderSnapshot s;
    if (const nlohmann::json* r = in.get("render")) s.render = range_from_json(*r);
    in.read("foreground_pgid", s.foreground_pgid);
    in.read("input_generation", s.input_generation);
    in.read("startup_trust_only", s.startup_trust_only);
    in.read("last_input_at_ms", s.last_input_at_ms);
    if (const nlohmann::json* m = in.get("meta")) s.meta = holder_metadata_from_json(*m);
    in.read("running", s.running);
    if (const nlohmann::json* d = in.get("dialog")) s.dialog = dialog_from_json(*d);
    in.read("screen_lines", s.screen_lines);
    in.read("pty_tail", s.pty_tail);
    in.read("last_output_at_ms", s.last_output_at_ms);
    if (const nlohmann::json* m = in.get("terminal_modes")) s.terminal_modes = modes_from_json(*m);
    in.read("notifications", s.notifications);
    return s;
}

HolderChange change_from_json(const nlohmann::json& value) {
    const MemberReader in(value, "change");
    HolderChange c;
    in.read("output_offset", c.output_offset);
    in.read("screen_epoch", c.screen_epoch);
    in.read("running", c.running);
    in.read("changed", c.changed);
    return c;
}

}  // namespace

HolderResponseReading parse_holder_response(std::string_view line) {
    nlohmann::json j = nlohmann::json::parse(line, nullptr, false);
    if (j.is_discarded()) return {std::nullopt, "reply is not valid JSON"};
    try {
        const MemberReader in(j, "reply");
        HolderResponse r;
        const nlohmann::json* ok = in.get("ok");
        if (!ok || !ok->is_boolean()) return {std::nullopt, "`ok` must be a boolean"};
        r.ok = ok->get<bool>();
        if (const nlohmann::json* s = in.get("snapshot")) r.snapshot = snapshot_from_json(*s);
        in.read("written", r.written);
        in.read("dropped", r.dropped);
        if (const nlohmann::json* c = in.get("change")) r.change = change_from_json(*c);
        in.read("error_code", r.error_code);
        in.read("error", r.error);
        return {std::move(r), {}};
    } catch (const std::runtime_error& e) {
        return {std::nullopt, e.what()};
    }
}

}  // namespace quor_protocol
