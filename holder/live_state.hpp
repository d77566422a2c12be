// The holder's live state behind its one lock, the output handling that keeps it current,
// snapshots of it, and the clocks.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "holder/change_notice.hpp"
#include "holder/held_wait.hpp"
#include "holder/pty.hpp"
#include "holder/pty_input.hpp"
#include "holder/screen.hpp"
#include "protocol/holder_metadata.hpp"
#include "protocol/holder_request.hpp"
#include "protocol/holder_response.hpp"

namespace quor_holder {

// Wall clock since the Unix epoch; 0 when the clock reads earlier.
uint64_t now_ms();
uint64_t now_secs();

inline constexpr size_t kMaxPendingNotifications = 32;
// Grids kept for the frames' replay: one per resize that output followed.
inline constexpr size_t kMaxGrids = 256;

// The 25-byte answers to the agent's colour queries.
inline constexpr std::string_view kForegroundAnswer = "\x1b]10;rgb:e6e6/e6e6/e6e6\x1b\\";
inline constexpr std::string_view kBackgroundAnswer = "\x1b]11;rgb:1616/1717/1818\x1b\\";

struct ContinuationAttempt {
    std::string event;
    quor_protocol::Uuid thread{};
    std::optional<uint64_t> confirmed_written;  // none while only attempted
};

struct LiveHolderInner {
    LiveHolderInner(quor_protocol::HolderMetadata meta, uint16_t cols, uint16_t rows)
        : meta(std::move(meta)), screen(cols, rows) {
        note_grid(screen.active_cols(), screen.active_rows());
    }

    quor_protocol::HolderMetadata meta;
    Screen screen;
    struct DialogCache {
        uint64_t offset = 0;
        uint64_t geometry = 0;
        quor_protocol::HolderDialog dialog;
    };
    std::optional<DialogCache> dialog_cache;
    std::optional<uint64_t> last_input_screen_epoch;
    std::optional<ContinuationAttempt> continuation_attempt;
    std::vector<std::string> notifications;
    std::optional<uint32_t> owned_child_pid;
    quor_protocol::Uuid instance{};
    uint64_t output_offset = 0;
    uint64_t geometry = 0;
    // Where each grid of the retained output began, oldest first (at most one per offset).
    std::vector<quor_protocol::GridMark> grids;
    uint64_t input_generation = 0;
    uint64_t last_input_at_ms = 0;
    // The same instant on the steady clock, for the wait of a render after input.
    std::optional<std::chrono::steady_clock::time_point> last_input_at;
    uint64_t last_output_at_ms = 0;
    std::optional<quor_sys::Fd> pty_master;
    std::shared_ptr<PtyInput> pty_writer;
    bool startup_trust_confirmed = false;
    bool running = true;

    // Applies one chunk of agent output: offset, time, screen, colour answers, notifications.
    void handle_output(std::string_view chunk);
    // The cached recognition of the current screen.
    quor_protocol::HolderDialog current_dialog();
    quor_protocol::HolderSnapshot take_snapshot(bool include_tail, bool include_lines);
    // The same with the terminal's foreground group as the caller just read it; the lines
    // without their styles for a caller that only reads the text; without the pending
    // notifications (left for the next snapshot) for a reply its peer may never read.
    quor_protocol::HolderSnapshot take_snapshot(bool include_tail, bool include_lines,
                                                std::optional<int32_t> front,
                                                bool include_styles = true,
                                                bool take_notifications = true);
    // Records that the output from now on follows a grid of cols by rows.
    void note_grid(uint16_t cols, uint16_t rows);
    // The grids of the output from `start` on: the one in effect there, then the later ones.
    std::vector<quor_protocol::GridMark> grids_from(uint64_t start) const;
    std::optional<int32_t> terminal_foreground() const;
    // Where a frame of the output so far ends: before the start of an unfinished character.
    uint64_t frame_offset() const { return output_offset - screen.tail_held_back(); }
    // Whether the agent runs and a frame read now would end at `held`: same run, grid, end.
    bool frame_stands(const quor_protocol::FrameCursor& held) const;
};

// The shared live state: the record and its lock, plus what ends processes and the holder.
struct LiveHolder {
    std::mutex mutex;
    LiveHolderInner inner;
    // Called with the pid a termination signal went to; escalates when it does not end.
    std::function<void(uint32_t)> on_terminate;
    // Output, a resize or the end of the agent (notified with `mutex` held).
    std::shared_ptr<ChangeNotice> changes = std::make_shared<ChangeNotice>();
    // Terminal input taken, failed or dropped.
    std::shared_ptr<ChangeNotice> input_progress = std::make_shared<ChangeNotice>();
    // Waits that the output's feeder answers (guarded by `mutex`).
    std::vector<std::shared_ptr<HeldWait>> held_waits;

    LiveHolder(quor_protocol::HolderMetadata meta, uint16_t cols, uint16_t rows)
        : inner(std::move(meta), cols, rows) {}
};

// SIGTERM to the process group of `pid`, to the process and to every process of the session
// it leads; ids 0 and 1 are never signalled.
void terminate_child(const std::optional<uint32_t>& pid);

}  // namespace quor_holder
