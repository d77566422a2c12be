// The holder's view of the screen model: what the live state reads and feeds.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/enums.hpp"
#include "protocol/holder_request.hpp"
#include "protocol/holder_response.hpp"

namespace quor_holder {

struct ScreenSignal {
    enum class Kind { bell, foreground_query, background_query, notification };
    Kind kind = Kind::bell;
    std::string text;
    std::optional<std::string> title;
};

class Screen {
  public:
    Screen(uint16_t cols, uint16_t rows);
    ~Screen();
    Screen(const Screen&) = delete;
    Screen& operator=(const Screen&) = delete;

    // Applies agent output; returns the signals whose sequences ended in this chunk.
    std::vector<ScreenSignal> feed(std::string_view bytes);
    uint64_t epoch() const;
    bool bracketed_paste() const;
    quor_protocol::TerminalModes modes() const;
    bool cursor_visible() const;
    // vt/screen.hpp, VtScreen::state_sequences.
    std::string state_sequences() const;
    // Columns and rows of the active grid.
    uint16_t active_cols() const;
    uint16_t active_rows() const;
    void resize(uint16_t cols, uint16_t rows);
    std::vector<std::string> visible_lines() const;
    // The looks of the first `rows` visible lines as style runs (quor_protocol::StyleRun).
    std::vector<std::string> visible_styles(std::size_t rows) const;
    // Rows down to the last one with a cell on a background of its own (a blank row an erase
    // coloured); 0 when none has one.
    std::size_t background_rows() const;
    // The raw output as the frames carry it (vt/screen.hpp, VtScreen::tail).
    struct Tail {
        std::string text;
        std::size_t held_back = 0;
        bool verbatim = false;
    };
    Tail tail() const;
    std::size_t tail_held_back() const;
    std::size_t tail_size() const;
    std::string pty_tail() const;
    quor_protocol::HolderDialog inspect_dialog(quor_protocol::SessionKind kind) const;
    bool clean_codex_composer() const;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace quor_holder
