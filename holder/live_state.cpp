// The holder's live state: output handling, dialog cache, snapshots, clocks.
#include "holder/live_state.hpp"

#include <signal.h>

#include <chrono>
#include <limits>

#include "sys/spawn.hpp"

namespace quor_holder {

uint64_t now_ms() {
    auto d = std::chrono::system_clock::now().time_since_epoch();
    if (d.count() < 0) return 0;
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(d).count());
}

uint64_t now_secs() {
    auto d = std::chrono::system_clock::now().time_since_epoch();
    if (d.count() < 0) return 0;
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(d).count());
}

void terminate_child(const std::optional<uint32_t>& pid) {
    if (!pid || *pid <= 1) return;
    quor_sys::signal_session(static_cast<pid_t>(*pid), SIGTERM);
}

void LiveHolderInner::handle_output(std::string_view chunk) {
    uint64_t len = chunk.size();
    uint64_t max = std::numeric_limits<uint64_t>::max();
    output_offset = output_offset > max - len ? max : output_offset + len;
    last_output_at_ms = now_ms();
    for (auto& sig : screen.feed(chunk)) {
        switch (sig.kind) {
            case ScreenSignal::Kind::bell:
                break;
            case ScreenSignal::Kind::foreground_query:
                if (pty_writer) pty_writer->submit(kForegroundAnswer);
                break;
            case ScreenSignal::Kind::background_query:
                if (pty_writer) pty_writer->submit(kBackgroundAnswer);
                break;
            case ScreenSignal::Kind::notification:
                if (notifications.size() < kMaxPendingNotifications)
                    notifications.push_back(sig.title ? *sig.title + ": " + sig.text : sig.text);
                break;
        }
    }
}

void LiveHolderInner::note_grid(uint16_t cols, uint16_t rows) {
    // A grid no output was written for is replaced; grids the retained output no longer
    // reaches are dropped, all but the one in effect where it starts.
    if (!grids.empty() && grids.back().offset == output_offset) grids.pop_back();
    grids.push_back({output_offset, cols, rows});
    const uint64_t kept = screen.tail_size();
    const uint64_t start = output_offset > kept ? output_offset - kept : 0;
    std::size_t first = 0;
    while (first + 1 < grids.size() && grids[first + 1].offset <= start) ++first;
    grids.erase(grids.begin(), grids.begin() + static_cast<std::ptrdiff_t>(first));
    if (grids.size() > kMaxGrids) grids.erase(grids.begin());
}

std::vector<quor_protocol::GridMark> LiveHolderInner::grids_from(uint64_t start) const {
    std::vector<quor_protocol::GridMark> out;
    for (const auto& g : grids) {
        if (g.offset <= start) out.clear();
        out.push_back(g);
    }
    return out;
}

quor_protocol::HolderDialog LiveHolderInner::current_dialog() {
    if (dialog_cache && dialog_cache->offset == output_offset && dialog_cache->geometry == geometry)
        return dialog_cache->dialog;
    dialog_cache = DialogCache{output_offset, geometry, screen.inspect_dialog(meta.kind)};
    return dialog_cache->dialog;
}

std::optional<int32_t> LiveHolderInner::terminal_foreground() const {
    if (!pty_master) return std::nullopt;
    return foreground_pgid(pty_master->get());
}

quor_protocol::HolderSnapshot LiveHolderInner::take_snapshot(bool include_tail,
                                                             bool include_lines) {
    return take_snapshot(include_tail, include_lines, terminal_foreground());
}

quor_protocol::HolderSnapshot LiveHolderInner::take_snapshot(bool include_tail, bool include_lines,
                                                             std::optional<int32_t> front,
                                                             bool include_styles,
                                                             bool take_notifications) {
    quor_protocol::HolderSnapshot s;
    s.dialog = current_dialog();
    if (take_notifications) s.notifications.swap(notifications);
    s.foreground_pgid = front;
    s.input_generation = input_generation;
    s.last_input_at_ms = last_input_at_ms;
    s.last_output_at_ms = last_output_at_ms;
    s.running = running;
    s.startup_trust_only = input_generation == 1 && startup_trust_confirmed;
    s.meta = meta;
    if (include_lines) {
        s.screen_lines = screen.visible_lines();
        if (include_styles) s.screen_styles = screen.visible_styles(s.screen_lines.size());
    }
    if (include_tail) {
        s.pty_tail = screen.pty_tail();
        s.tail_state = screen.state_sequences();
    }
    s.terminal_modes = screen.modes();
    s.cursor_visible = screen.cursor_visible();
    return s;
}

bool LiveHolderInner::frame_stands(const quor_protocol::FrameCursor& held) const {
    return running && held.offset == frame_offset() && held.geometry == geometry &&
           held.instance == quor_protocol::uuid_to_string(instance);
}

}  // namespace quor_holder
