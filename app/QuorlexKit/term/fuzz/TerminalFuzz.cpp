// Fuzzes the terminal core: bytes fed in chunks with resizes, scrolls and resets driven by the
// input; no crash, the cursor and the view within bounds, and every key and mouse encoding
// of the resulting modes computed.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "term/KeyEncoder.hpp"
#include "term/MouseEncoder.hpp"
#include "term/Terminal.hpp"

namespace {

using namespace quorlex::term;

// Drives a small terminal with arbitrary bytes and aborts as soon as its state breaks a bound. The
// first four input bytes choose the size, scrollback and chunk length, and the rest is fed in
// chunks. The first byte of a chunk can also trigger a resize, scroll or reset. Bounds are checked
// after each feed and again after the action.
void checkBounds(const Terminal& t) {
    // The column may equal cols() while a wrap is pending; the row has no such state.
    if (t.cursorRow() >= t.rows() || t.cursorColumn() > t.cols()) std::abort();
    if (t.topVisibleRow() > t.historySize()) std::abort();
    // A terminal of one row has both margins on row 0, so equality is accepted there.
    if (t.scrollTop() >= t.scrollBottom() && t.rows() > 1) std::abort();
    if (t.scrollBottom() >= t.rows()) std::abort();
    for (unsigned r = 0; r < t.rows(); ++r) {
        const Line* line = t.visibleLine(r);
        if (!line || line->size() != t.cols()) std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 4) return 0;
    TerminalOptions options;
    // Gives 1 to 40 columns, 1 to 12 rows, 0 to 49 history lines and chunks of 1 to 64 bytes; none
    // of the sizes can be zero.
    options.cols = data[0] % 40 + 1;
    options.rows = data[1] % 12 + 1;
    options.scrollback = data[2] % 50;
    std::size_t chunk = data[3] % 64 + 1;
    std::string_view bytes(reinterpret_cast<const char*>(data + 4), size - 4);

    Terminal t(options);
    std::size_t answered = 0;
    t.setOutputHook([&](std::string_view out) { answered += out.size(); });
    for (std::size_t pos = 0; pos < bytes.size(); pos += chunk) {
        t.feed(bytes.substr(pos, chunk));
        checkBounds(t);
        // This byte has already been fed as well. The three values tested do not occur in valid
        // UTF-8.
        const auto control = static_cast<unsigned char>(bytes[pos]);
        // Grows from the initial size, by up to 6 columns and 2 rows, so repeated resizes do not
        // add up.
        if (control == 0xFE) t.resize(options.cols + pos % 7, options.rows + pos % 3);
        if (control == 0xFD) t.scrollBy(-static_cast<long>(pos % 5));
        if (control == 0xFC) t.reset();
        checkBounds(t);
    }
    // The results are discarded; the point is to run this code on whatever state the input left.
    for (unsigned r = 0; r < t.rows(); ++r) (void)t.visibleLine(r)->text();
    (void)t.takeDirtyRows();
    KeyEvent key;
    key.codePoint = 'a';
    (void)encodeKey(key, KeyboardMode::of(t, false));
    MouseEvent mouse;
    mouse.col = t.cols();
    mouse.row = t.rows();
    (void)encodeMouse(mouse, t.modes().mouseTracking, t.modes().mouseEncoding);
    return 0;
}
