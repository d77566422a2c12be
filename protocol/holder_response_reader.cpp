// Reading a holder's reply line into HolderResponse, as the daemon does.
#include "protocol/holder_response.hpp"
#include "protocol/member_reader.hpp"

namespace quor_protocol {

namespace {

// Used for both `cursor` and `after` in kRange, so a member added here is read in both places.
constexpr Member<FrameCursor> kCursor[] = {
    {"instance", read_field<&FrameCursor::instance>},
    {"offset", read_field<&FrameCursor::offset>},
    {"geometry", read_field<&FrameCursor::geometry>},
    {"verbatim", read_field<&FrameCursor::verbatim>},
};

constexpr Member<GridMark> kGridMark[] = {
    {"offset", read_field<&GridMark::offset>},
    {"cols", read_field<&GridMark::cols>},
    {"rows", read_field<&GridMark::rows>},
};

// A null leaves the list empty, the same as an absent member. Marks are appended as they are read,
// which keeps the oldest-first order of the wire.
void read_grids(JsonReader& in, FrameRange& r) {
    if (in.consume_null()) return;
    in.read_seq("a sequence",
                [&](JsonReader& e) { r.grids.push_back(read_record(e, kGridMark)); });
}

// The nested tables are template arguments of read_nested, so kCursor has to be declared before
// this table, just as kRange, kDialog and kModes come before kSnapshot.
constexpr Member<FrameRange> kRange[] = {
    {"retained", read_field<&FrameRange::retained>},
    {"cursor", read_nested<&FrameRange::cursor, kCursor>},
    {"after", read_nested<&FrameRange::after, kCursor>},
    {"grids", read_grids},
};

constexpr Member<TerminalModes> kModes[] = {
    {"alternate_screen", read_field<&TerminalModes::alternate_screen>},
    {"alternate_scroll", read_field<&TerminalModes::alternate_scroll>},
    {"mouse_tracking", read_field<&TerminalModes::mouse_tracking>},
    {"mouse_encoding", read_field<&TerminalModes::mouse_encoding>},
};

// A state this build does not know reads as an unrecognised screen.
void read_state(JsonReader& in, HolderDialog& d) {
    // A null keeps the default state, which is also unrecognized.
    if (in.consume_null()) return;
    d.state = screen_state_from_wire(in.read_string()).value_or(ScreenState::unrecognized);
}

constexpr Member<HolderDialog> kDialog[] = {
    {"screen_epoch", read_field<&HolderDialog::screen_epoch>},
    {"selected_index", read_field<&HolderDialog::selected_index>},
    {"options", read_field<&HolderDialog::options>},
    {"accepts_digit_shortcut", read_field<&HolderDialog::accepts_digit_shortcut>},
    {"positive_option_index", read_field<&HolderDialog::positive_option_index>},
    {"state", read_state},
};

using S = HolderSnapshot;

void read_meta(JsonReader& in, S& s) {
    if (!in.consume_null()) s.meta = read_holder_metadata(in);
}

// Entries pair a wire name with its reader and do not follow the written order. kScreenStyles and
// kTailState are the constants the writer uses too, so those names cannot drift apart.
constexpr Member<S> kSnapshot[] = {
    {"foreground_pgid", read_field<&S::foreground_pgid>},
    {"input_generation", read_field<&S::input_generation>},
    {"startup_trust_only", read_field<&S::startup_trust_only>},
    {"last_input_at_ms", read_field<&S::last_input_at_ms>},
    {"running", read_field<&S::running>},
    {"screen_lines", read_field<&S::screen_lines>},
    {kScreenStyles, read_field<&S::screen_styles>},
    {"pty_tail", read_field<&S::pty_tail>},
    {kTailState, read_field<&S::tail_state>},
    {"last_output_at_ms", read_field<&S::last_output_at_ms>},
    {"notifications", read_field<&S::notifications>},
    {"render", read_nested<&S::render, kRange>},
    {"dialog", read_nested<&S::dialog, kDialog>},
    {"terminal_modes", read_nested<&S::terminal_modes, kModes>},
    {"cursor_visible", read_field<&S::cursor_visible>},
    {"meta", read_meta},
};

constexpr Member<HolderChange> kChange[] = {
    {"output_offset", read_field<&HolderChange::output_offset>},
    {"screen_epoch", read_field<&HolderChange::screen_epoch>},
    {"running", read_field<&HolderChange::running>},
    {"changed", read_field<&HolderChange::changed>},
    {"foreground_pgid", read_field<&HolderChange::foreground_pgid>},
    {"repeating", read_field<&HolderChange::repeating>},
};

// The reply, and whether `ok` said true or false: anything else leaves it unsaid.
struct Reply : HolderResponse {
    // Kept apart from `ok`, whose default of false would make a reply without the member look like
    // a refusal.
    std::optional<bool> said;
};

// Decides by the first character, since among JSON values only true and false begin with t or f.
// Any other value, such as 1 or "true", is skipped whole so that reading goes on at the next
// member, and `said` stays empty for parse_holder_response to refuse.
void read_ok(JsonReader& in, Reply& r) {
    const int c = in.peek();
    if (c == 't' || c == 'f') {
        r.said = in.read_bool();
        return;
    }
    r.said.reset();
    in.skip_value();
}

using R = HolderResponse;

// The fields belong to HolderResponse while the record being filled is a Reply, so the entries
// name Reply as the record type; read_ok needs it to reach `said`.
constexpr Member<Reply> kReply[] = {
    {"written", read_field<&R::written, Reply>},
    {"dropped", read_field<&R::dropped, Reply>},
    {"error_code", read_field<&R::error_code, Reply>},
    {"error", read_field<&R::error, Reply>},
    {"snapshot", read_nested<&R::snapshot, kSnapshot, Reply>},
    {"change", read_nested<&R::change, kChange, Reply>},
    {"input_generation", read_field<&R::input_generation, Reply>},
    {"ok", read_ok},
};

}  // namespace

HolderResponseReading parse_holder_response(std::string_view line) {
    try {
        JsonReader in(line);
        Reply r = read_record(in, kReply);
        // Runs before the check of `said`, so an error it throws is reported ahead of a missing or
        // wrong `ok`.
        in.finish();
        if (!r.said) return {std::nullopt, "`ok` must be a boolean"};
        r.ok = *r.said;
        // The cast moves out just the HolderResponse part and leaves `said` behind; `ok` must be
        // copied from it first, as no table entry fills that field.
        return {static_cast<HolderResponse&&>(std::move(r)), {}};
    } catch (const StrictJsonError& e) {
        // The message is copied into the result's string, so it outlives the exception. Exceptions
        // of other, unrelated types pass through to the caller.
        return {std::nullopt, e.what()};
    }
}

}  // namespace quor_protocol
