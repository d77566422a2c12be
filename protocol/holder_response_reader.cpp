// Reading a holder's reply line into HolderResponse, as the daemon does.
#include "protocol/holder_response.hpp"
#include "protocol/member_reader.hpp"

namespace quor_protocol {

namespace {

constexpr Member<FrameCursor> kCursor[] = {
    {"instance", read_field<&FrameCursor::instance>},
    {"offset", read_field<&FrameCursor::offset>},
    {"geometry", read_field<&FrameCursor::geometry>},
    {"verbatim", read_field<&FrameCursor::verbatim>},
};

// A nested record: null keeps the field as it was.
template <class Field, std::size_t N, class Record>
void read_nested(JsonReader& in, Field& field, const Member<Record> (&members)[N]) {
    if (!in.consume_null()) field = read_record(in, members);
}

void read_cursor(JsonReader& in, FrameRange& r) {
    read_nested(in, r.cursor, kCursor);
}
void read_after(JsonReader& in, FrameRange& r) {
    read_nested(in, r.after, kCursor);
}

constexpr Member<FrameRange> kRange[] = {
    {"cursor", read_cursor},
    {"after", read_after},
    {"retained", read_field<&FrameRange::retained>},
};

constexpr Member<TerminalModes> kModes[] = {
    {"alternate_screen", read_field<&TerminalModes::alternate_screen>},
    {"alternate_scroll", read_field<&TerminalModes::alternate_scroll>},
    {"mouse_tracking", read_field<&TerminalModes::mouse_tracking>},
    {"mouse_encoding", read_field<&TerminalModes::mouse_encoding>},
};

// A state this build does not know reads as an unrecognised screen.
void read_state(JsonReader& in, HolderDialog& d) {
    if (in.consume_null()) return;
    d.state = screen_state_from_wire(in.read_string()).value_or(ScreenState::unrecognized);
}

constexpr Member<HolderDialog> kDialog[] = {
    {"state", read_state},
    {"screen_epoch", read_field<&HolderDialog::screen_epoch>},
    {"selected_index", read_field<&HolderDialog::selected_index>},
    {"options", read_field<&HolderDialog::options>},
    {"accepts_digit_shortcut", read_field<&HolderDialog::accepts_digit_shortcut>},
    {"positive_option_index", read_field<&HolderDialog::positive_option_index>},
};

using S = HolderSnapshot;

void read_render(JsonReader& in, S& s) {
    read_nested(in, s.render, kRange);
}
void read_meta(JsonReader& in, S& s) {
    if (!in.consume_null()) s.meta = read_holder_metadata(in);
}
void read_dialog(JsonReader& in, S& s) {
    read_nested(in, s.dialog, kDialog);
}
void read_modes(JsonReader& in, S& s) {
    read_nested(in, s.terminal_modes, kModes);
}

constexpr Member<S> kSnapshot[] = {
    {"render", read_render},
    {"foreground_pgid", read_field<&S::foreground_pgid>},
    {"input_generation", read_field<&S::input_generation>},
    {"startup_trust_only", read_field<&S::startup_trust_only>},
    {"last_input_at_ms", read_field<&S::last_input_at_ms>},
    {"meta", read_meta},
    {"running", read_field<&S::running>},
    {"dialog", read_dialog},
    {"screen_lines", read_field<&S::screen_lines>},
    {"pty_tail", read_field<&S::pty_tail>},
    {"last_output_at_ms", read_field<&S::last_output_at_ms>},
    {"terminal_modes", read_modes},
    {"notifications", read_field<&S::notifications>},
};

constexpr Member<HolderChange> kChange[] = {
    {"output_offset", read_field<&HolderChange::output_offset>},
    {"screen_epoch", read_field<&HolderChange::screen_epoch>},
    {"running", read_field<&HolderChange::running>},
    {"changed", read_field<&HolderChange::changed>},
};

// The reply and whether `ok` said true or false: anything else leaves it unsaid.
struct Reply {
    HolderResponse response;
    std::optional<bool> ok;
};

void read_ok(JsonReader& in, Reply& r) {
    const int c = in.peek();
    if (c == 't' || c == 'f') {
        r.ok = in.read_bool();
        return;
    }
    r.ok.reset();
    in.skip_value();
}
void read_snapshot(JsonReader& in, Reply& r) {
    r.response.snapshot.reset();
    read_nested(in, r.response.snapshot, kSnapshot);
}
void read_written(JsonReader& in, Reply& r) {
    read_member(in, r.response.written);
}
void read_dropped(JsonReader& in, Reply& r) {
    read_member(in, r.response.dropped);
}
void read_change(JsonReader& in, Reply& r) {
    r.response.change.reset();
    read_nested(in, r.response.change, kChange);
}
void read_error_code(JsonReader& in, Reply& r) {
    read_member(in, r.response.error_code);
}
void read_error(JsonReader& in, Reply& r) {
    read_member(in, r.response.error);
}

constexpr Member<Reply> kReply[] = {
    {"ok", read_ok},           {"snapshot", read_snapshot}, {"written", read_written},
    {"dropped", read_dropped}, {"change", read_change},     {"error_code", read_error_code},
    {"error", read_error},
};

}  // namespace

HolderResponseReading parse_holder_response(std::string_view line) {
    try {
        JsonReader in(line);
        Reply r = read_record(in, kReply);
        in.finish();
        if (!r.ok) return {std::nullopt, "`ok` must be a boolean"};
        r.response.ok = *r.ok;
        return {std::move(r.response), {}};
    } catch (const StrictJsonError& e) {
        return {std::nullopt, e.what()};
    }
}

}  // namespace quor_protocol
