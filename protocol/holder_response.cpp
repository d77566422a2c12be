// Replies on a holder's socket, written with their fixed member orders.
#include "protocol/holder_response.hpp"

#include <cstdio>

namespace quor_protocol {

// The result can be read back by read_style_runs as long as no run has zero cells. Only one
// trailing run with style, fg and bg all zero is dropped, so {5,1,0,0} then {3,0,0,0} gives
// "5,1,0,0", but a second plain run before it would still be written.
std::string style_runs_text(const std::vector<StyleRun>& runs) {
    std::size_t count = runs.size();
    if (count > 0 && runs[count - 1].style == 0 && runs[count - 1].fg == 0 &&
        runs[count - 1].bg == 0)
        --count;
    std::string out;
    // Four values of at most eight hex digits, three commas, a leading space and the ending zero
    // byte come to 37 characters, so snprintf does not cut the text and n is the length written.
    char buffer[48];
    for (std::size_t i = 0; i < count; ++i) {
        const StyleRun& r = runs[i];
        const int n = std::snprintf(buffer, sizeof buffer, "%s%x,%x,%x,%x", i > 0 ? " " : "",
                                    r.cells, r.style, r.fg, r.bg);
        out.append(buffer, static_cast<std::size_t>(n));
    }
    return out;
}

// Reads groups of four numbers from left to right until the text is used up. Empty text gives an
// empty list, unlike the nullopt of a malformed one. The runs may cover fewer than max_cells
// columns, since the writer leaves out a plain last run.
std::optional<std::vector<StyleRun>> read_style_runs(std::string_view text, uint32_t max_cells) {
    std::vector<StyleRun> runs;
    // Summed in 64 bits, so adding a 32-bit run to a total already within max_cells cannot wrap
    // past the check.
    uint64_t cells = 0;
    std::size_t at = 0;
    auto number = [&](uint32_t& out, char end) {
        uint64_t value = 0;
        const std::size_t start = at;
        // Stops after eight digits, the most a uint32_t can hold; a ninth then stands where the
        // separator is expected and fails the read.
        for (; at < text.size() && at - start < 8; ++at) {
            const char c = text[at];
            const int digit = c >= '0' && c <= '9'   ? c - '0'
                              : c >= 'a' && c <= 'f' ? c - 'a' + 10
                                                     : -1;
            if (digit < 0) break;
            value = value * 16 + static_cast<uint64_t>(digit);
        }
        // At least one digit is needed. The end of the text may stand in for the space after bg
        // but not for a comma, so "5,1,0" is refused while "5,1,0,0" passes.
        if (at == start || (at < text.size() ? text[at] != end : end != ' ')) return false;
        if (at < text.size()) ++at;
        out = static_cast<uint32_t>(value);
        return true;
    };
    while (at < text.size()) {
        StyleRun r;
        if (!number(r.cells, ',') || !number(r.style, ',') || !number(r.fg, ',') ||
            !number(r.bg, ' ') || r.cells == 0)
            return std::nullopt;
        cells += r.cells;
        if (cells > max_cells) return std::nullopt;
        runs.push_back(r);
    }
    return runs;
}

namespace {

// The put_members overloads take the writer as a template parameter, so the direct text and the
// tree get the same members in the same order. Each stands above the overloads that call it,
// because ordinary name lookup in a template body sees only what is declared before it.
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
    // These six are constants, not taken from s, and the reply reader's table has no entry for
    // them.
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
    // A list of empty strings, one per plain line, is not an empty list and is still written.
    if (!s.screen_styles.empty()) w.member(kScreenStyles, s.screen_styles);
    w.member("pty_tail", s.pty_tail);
    if (!s.tail_state.empty()) w.member(kTailState, s.tail_state);
    w.member("last_output_at_ms", s.last_output_at_ms);
    if (s.terminal_modes) w.object("terminal_modes", [&] { write_members(w, *s.terminal_modes); });
    if (s.cursor_visible) w.member("cursor_visible", *s.cursor_visible);
    w.member("notifications", s.notifications);
}

template <typename W>
void put_members(W& w, const HolderChange& c) {
    put_flat(w, "output_offset", c.output_offset, "screen_epoch", c.screen_epoch, "running",
             c.running, "changed", c.changed);
    if (c.foreground_pgid) w.member("foreground_pgid", *c.foreground_pgid);
    if (c.repeating) w.member("repeating", true);
}

template <typename W>
void put_members(W& w, const HolderResponse& r) {
    w.member("ok", r.ok);
    if (r.snapshot) w.object("snapshot", [&] { put_members(w, *r.snapshot); });
    if (r.written) w.member("written", *r.written);
    if (r.dropped) w.member("dropped", *r.dropped);
    if (r.change) w.object("change", [&] { put_members(w, *r.change); });
    if (r.input_generation) w.member("input_generation", *r.input_generation);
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
    if (auto text = json_text([&](auto& w) { put_members(w, response); }, 1024)) return *text;
    // An indent of -1 keeps the dump on one line, and false leaves non-ASCII text unescaped. The
    // replace handler has to be named because the default one throws on invalid UTF-8.
    return to_json(response).dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace quor_protocol
