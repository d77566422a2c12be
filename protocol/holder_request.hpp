// Requests on a holder's socket: the operations with their fields, the two records
// shared with replies (FrameCursor, TerminalModes), the strict line reader with its exact
// refusal texts, and a writer for senders (the daemon and tests).
//
// Wire form: one JSON object per line, member "op" holds the operation text and the other
// members are its fields at the same level. An array form ["op", field values in
// declaration order...] is read as well.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "protocol/json_writer.hpp"
#include "protocol/uuid.hpp"

namespace quor_protocol {

// A position in one holder run's output stream.
struct FrameCursor {
    std::string instance;   // hyphenated lower-case UUID of the holder run
    uint64_t offset = 0;    // bytes of output since start-up
    uint64_t geometry = 0;  // resize generation
    bool verbatim = false;  // raw output up to the cursor is kept exactly
    bool operator==(const FrameCursor&) const = default;
};

// Terminal modes the program in the terminal switched on.
struct TerminalModes {
    bool alternate_screen = false;
    bool alternate_scroll = false;
    uint16_t mouse_tracking = 0;  // 0, 9, 1000, 1002 or 1003
    uint16_t mouse_encoding = 0;  // 0, 1005, 1006, 1015 or 1016
    bool operator==(const TerminalModes&) const = default;
};

namespace holder_op {
struct Ping {};
struct Inspect {};
struct InspectInput {};
struct Render {
    std::optional<FrameCursor> after;
};
struct InteractiveWrite {
    std::vector<uint8_t> bytes;
    int32_t foreground_pgid = 0;
    uint64_t input_generation = 0;
    TerminalModes terminal_modes;
    // The reply names the input generation the write left (a holder of an older build ignores
    // the member and answers without it).
    bool answer_generation = false;
};
struct Write {
    std::vector<uint8_t> bytes;
    bool submit_prompt = false;
    std::optional<uint64_t> expected_screen_epoch;
    bool answer_generation = false;  // as InteractiveWrite's
};
struct FleetPrompt {
    std::string session_id;
    uint64_t started_at = 0;
    uint64_t input_generation = 0;
    uint64_t expected_screen_epoch = 0;
    std::string text;
};
struct ConfirmStartupTrust {
    uint8_t key = 0;
    int32_t foreground_pgid = 0;
    uint64_t expected_screen_epoch = 0;
};
struct NavigateLimit {
    std::vector<uint8_t> bytes;
    uint64_t expected_screen_epoch = 0;
};
struct Resize {
    uint16_t cols = 0;
    uint16_t rows = 0;
};
struct Stop {};
struct ShutdownHolder {};
struct ContinueRefusal {
    Uuid thread{};
    std::string event;
    uint64_t refused_at_ms = 0;
    uint64_t expected_screen_epoch = 0;
    uint64_t expected_input_generation = 0;
};
struct ReleaseImportedRefusal {
    uint64_t refused_at_ms = 0;
    uint64_t expected_screen_epoch = 0;
    uint64_t expected_input_generation = 0;
};
struct ShutdownLimited {
    uint64_t expected_screen_epoch = 0;
    uint64_t expected_input_generation = 0;
    bool verified_idle_refusal = false;
};
// Waits until the output offset or the screen epoch passes the given value (an absent one is
// not watched), the agent stops running, or the time-out ends (at most kMaxWaitChangeMs).
// With `render_after`, the wait ends once a render would no longer end at that cursor (more
// output, a resize, another run; `after_offset` is not looked at then), and the reply is the
// render after it, as "render" answers, so a caller holding a frame gets the next one in one
// exchange; right after input it holds at least as long as a render waits for the echo. With
// `with_state` (and no `render_after`), a wait that ends on a change also carries the state
// with the screen lines (not their styles), as "inspect" without the tail gives it: the caller
// needs no read of its own after the change. With `after_foreground_pgid`, another program in
// front ends the wait too; that is looked at when the wait begins and when output comes, so a
// caller's last look at the program in front and its wait are one exchange. With `settle_ms`
// (at most kMaxSettleMs, and `with_state`), a change found while the agent runs is answered
// that much later, with the state as it stands then: the program in front that changes right
// after its output (a command ending, the next one starting) comes in the same reply, not in a
// second exchange. The agent's end and the echo of input (output within the echo wait after
// a write) are answered at once. With `repeat` (and `with_state`, no `render_after`), a reply
// that says `repeating` leaves the wait held on its connection, again from that reply's marks
// and program in front with a fresh bound: a printing session's watch costs no request per
// line. Anything the peer sends on the connection, or its leaving, ends it.
struct WaitChange {
    std::optional<uint64_t> after_offset;
    std::optional<uint64_t> after_epoch;
    uint64_t timeout_ms = 0;
    std::optional<FrameCursor> render_after;
    bool with_state = false;
    std::optional<int32_t> after_foreground_pgid{};
    std::optional<uint64_t> settle_ms{};
    bool repeat = false;
};
inline constexpr uint64_t kMaxWaitChangeMs = 30000;
inline constexpr uint64_t kMaxSettleMs = 1000;
}  // namespace holder_op

// Alternatives in declaration order (the order of the "unknown variant" list).
using HolderRequest =
    std::variant<holder_op::Ping, holder_op::Inspect, holder_op::InspectInput, holder_op::Render,
                 holder_op::InteractiveWrite, holder_op::Write, holder_op::FleetPrompt,
                 holder_op::ConfirmStartupTrust, holder_op::NavigateLimit, holder_op::Resize,
                 holder_op::Stop, holder_op::ShutdownHolder, holder_op::ContinueRefusal,
                 holder_op::ReleaseImportedRefusal, holder_op::ShutdownLimited,
                 holder_op::WaitChange>;

// The "op" texts in declaration order.
inline constexpr std::array<const char*, 16> kHolderOpNames = {"ping",
                                                               "inspect",
                                                               "inspect_input",
                                                               "render",
                                                               "interactive_write",
                                                               "write",
                                                               "fleet_prompt",
                                                               "confirm_startup_trust",
                                                               "navigate_limit",
                                                               "resize",
                                                               "stop",
                                                               "shutdown_holder",
                                                               "continue_refusal",
                                                               "release_imported_refusal",
                                                               "shutdown_limited",
                                                               "wait_change"};

const char* op_name(const HolderRequest& request);

// A request or the one message text of its refusal.
struct HolderRequestResult {
    std::optional<HolderRequest> request;
    std::string error;
};

// Reads one request line (without its line end). No side effects; thread-safe.
HolderRequestResult parse_holder_request(std::string_view line);

// The compact object form of a request, as a sender writes it (absent optionals left out).
nlohmann::ordered_json to_json(const HolderRequest& request);
// The request's compact JSON text, as to_json(request).dump() gives it.
std::string encode_holder_request(const HolderRequest& request);
nlohmann::ordered_json to_json(const FrameCursor& cursor);
nlohmann::ordered_json to_json(const TerminalModes& modes);
// Their members, for the records that embed them (see protocol/json_writer.hpp).
void write_members(JsonTreeWriter& w, const FrameCursor& cursor);
void write_members(JsonTextWriter& w, const FrameCursor& cursor);
void write_members(JsonTreeWriter& w, const TerminalModes& modes);
void write_members(JsonTextWriter& w, const TerminalModes& modes);

}  // namespace quor_protocol
