// Fuzzes feed (in chunks, with resizes) and dialog recognition: no crash, cursor in bounds.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "vt/codex_readers.hpp"
#include "vt/dialog.hpp"
#include "vt/screen.hpp"

namespace {

void check_bounds(const quor_vt::VtScreen& screen) {
    for (const quor_vt::VtGrid* grid : {&screen.primary(), &screen.alternate()}) {
        // The cursor column may equal the width, one past the last cell, while the row must stay
        // strictly below the row count.
        if (grid->cursor_row() >= grid->rows() || grid->cursor_col() > grid->cols()) std::abort();
    }
    if (screen.tail_size() > screen.tail_limit()) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 4) return 0;
    // The +1 keeps each dimension nonzero: a first byte of 85 gives 85 % 40 + 1 = 6 columns.
    unsigned cols = data[0] % 40 + 1;
    unsigned rows = data[1] % 12 + 1;
    int provider = data[2] % 3;
    // Between 1 and 64; a zero chunk would leave pos stuck and the loop endless.
    std::size_t chunk = data[3] % 64 + 1;
    std::string_view bytes(reinterpret_cast<const char*>(data + 4), size - 4);

    auto screen = quor_vt::VtScreen::with_scrollback(cols, rows, 300);
    for (std::size_t pos = 0; pos < bytes.size(); pos += chunk) {
        // substr shortens the last chunk, and chunk edges can split a multi-byte sequence.
        screen.feed(bytes.substr(pos, chunk));
        check_bounds(screen);
        // An occasional resize driven by the input itself.
        if (static_cast<unsigned char>(bytes[pos]) == 0xFE) {
            // Offsets apply to the starting size, not the current one: pos 15 gives cols + 1 and
            // rows + 0.
            screen.resize(cols + static_cast<unsigned>(pos % 7),
                          rows + static_cast<unsigned>(pos % 3));
            check_bounds(screen);
        }
    }
    auto lines = screen.visible_lines();
    if (lines.size() > screen.rows()) std::abort();
    (void)screen.pty_tail();
    (void)quor_vt::inspect_dialog(provider, screen).to_json().dump();
    (void)quor_vt::clean_codex_composer(lines);
    return 0;
}
