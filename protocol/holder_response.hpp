// Replies on a holder's socket: HolderResponse, HolderSnapshot, FrameRange and the wire form
// of the recognised dialog, written compactly with their fixed member orders.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "protocol/enums.hpp"
#include "protocol/holder_metadata.hpp"
#include "protocol/holder_request.hpp"

namespace quor_protocol {

// Where a frame carries the looks of its screen lines: one text of style runs per line.
inline constexpr const char* kScreenStyles = "screen_styles";
// Where a frame carries the escape sequences that restore the screen's state at the end of its
// tail (vt/screen.hpp, VtScreen::state_sequences), for a view whose tail lost its start.
inline constexpr const char* kTailState = "tail_state";

// A run of `cells` columns of one look, from where the run before it ended. Colours and
// style bits as the holder's model keeps them (vt/screen.hpp, VtLook).
struct StyleRun {
    uint32_t cells = 0;
    uint32_t style = 0;
    uint32_t fg = 0;
    uint32_t bg = 0;
    bool operator==(const StyleRun&) const = default;
};

// One line's runs as text: "cells,style,fg,bg" in hex, runs joined by spaces; a last run of
// the default look is left out, so a plain line is "".
std::string style_runs_text(const std::vector<StyleRun>& runs);
// The runs of such a text; none when it is not one or covers more than `max_cells` columns.
std::optional<std::vector<StyleRun>> read_style_runs(std::string_view text, uint32_t max_cells);

// The recognition of the visible screen, as the holder writes it in `dialog`.
struct HolderDialog {
    ScreenState state = ScreenState::unrecognized;
    uint64_t screen_epoch = 0;
    std::optional<uint64_t> selected_index;  // written as null when absent
    std::vector<std::string> options;
    bool accepts_digit_shortcut = false;
    std::optional<uint64_t> positive_option_index;  // written as null when absent
    bool operator==(const HolderDialog&) const = default;
};

// From `offset` of the output on, the program wrote for a grid of cols by rows.
struct GridMark {
    uint64_t offset = 0;
    uint32_t cols = 0;
    uint32_t rows = 0;
    bool operator==(const GridMark&) const = default;
};

// Position of the tail carried by a render reply.
struct FrameRange {
    FrameCursor cursor;
    std::optional<FrameCursor> after;  // omitted when absent
    std::optional<uint64_t> retained;  // omitted when absent
    // The grids of the retained tail, oldest first; omitted when empty.
    std::vector<GridMark> grids;
    bool operator==(const FrameRange&) const = default;
};

struct HolderSnapshot {
    std::optional<FrameRange> render;        // omitted when absent
    std::optional<int32_t> foreground_pgid;  // omitted when absent
    // The six capability flags are written true always.
    uint64_t input_generation = 0;
    bool startup_trust_only = false;
    uint64_t last_input_at_ms = 0;
    HolderMetadata meta;
    bool running = false;
    HolderDialog dialog;
    std::vector<std::string> screen_lines;
    // The looks of screen_lines, one text each (style_runs_text); omitted when empty.
    std::vector<std::string> screen_styles;
    std::string pty_tail;
    // Sent with the tail; omitted when empty.
    std::string tail_state;
    uint64_t last_output_at_ms = 0;
    std::optional<TerminalModes> terminal_modes;  // omitted when absent
    // Beside the modes, not among them: the program showing or hiding its cursor changes
    // nothing about who takes the input. Omitted when absent.
    std::optional<bool> cursor_visible;
    std::vector<std::string> notifications;
};

// What a `wait_change` found when it returned.
struct HolderChange {
    uint64_t output_offset = 0;
    uint64_t screen_epoch = 0;
    bool running = false;
    bool changed = false;  // false: the time-out ended the wait
    // The program in front, from a holder that ends a wait on it (`after_foreground_pgid`);
    // omitted when absent.
    std::optional<int32_t> foreground_pgid{};
    // The wait (`repeat`) stays held on this connection: its next reply comes unasked.
    // Omitted when false.
    bool repeating = false;
    bool operator==(const HolderChange&) const = default;
};

struct HolderResponse {
    bool ok = false;
    std::optional<HolderSnapshot> snapshot;
    std::optional<uint64_t> written;
    std::optional<std::string> error_code;
    std::optional<std::string> error;
    // Written after `written`; both are omitted when absent, so the other replies keep
    // their bytes.
    std::optional<uint64_t> dropped;  // `stop`: queued input bytes it discarded, when any
    std::optional<HolderChange> change;
    // A write's reply: the input generation its bytes moved the holder to, so the next typed
    // write can name it without reading the state first. Omitted when absent.
    std::optional<uint64_t> input_generation;

    static HolderResponse success() { return HolderResponse{true, {}, {}, {}, {}, {}, {}, {}}; }
    static HolderResponse state(HolderSnapshot s) {
        return HolderResponse{true, std::move(s), {}, {}, {}, {}, {}, {}};
    }
    static HolderResponse wrote(uint64_t n) {
        return HolderResponse{true, {}, n, {}, {}, {}, {}, {}};
    }
    static HolderResponse changes(HolderChange c) {
        return HolderResponse{true, {}, {}, {}, {}, {}, c, {}};
    }
    // The refusal: ok false, code and message, nothing else.
    static HolderResponse refusal(std::string_view code, std::string message) {
        return HolderResponse{false, {}, {}, std::string(code), std::move(message), {}, {}, {}};
    }
};

nlohmann::ordered_json to_json(const HolderDialog& dialog);
nlohmann::ordered_json to_json(const FrameRange& range);
nlohmann::ordered_json to_json(const HolderSnapshot& snapshot);
nlohmann::ordered_json to_json(const HolderChange& change);
nlohmann::ordered_json to_json(const HolderResponse& response);

// One compact reply text, without the line end. Invalid UTF-8 in a text is replaced.
std::string encode_holder_response(const HolderResponse& response);

// The daemon's reader of one reply line (without its line end). Unknown members are ignored
// and absent or null ones keep their defaults (a holder of an older build may still be
// running); `ok` must be a boolean, and a member of the wrong type refuses the reply.
struct HolderResponseReading {
    std::optional<HolderResponse> response;
    std::string error;  // set when response is absent
};
HolderResponseReading parse_holder_response(std::string_view line);

}  // namespace quor_protocol
