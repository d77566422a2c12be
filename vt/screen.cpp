// Construction, resize and the reading operations of the screen model.
#include "vt/screen.hpp"

#include "protocol/text.hpp"
#include "protocol/utf8.hpp"

namespace quor_vt {

using namespace quor_protocol::utf8;

VtScreen::VtScreen(unsigned cols, unsigned rows) : VtScreen(cols, rows, kDefaultTailLimit) {}

VtScreen::VtScreen(unsigned cols, unsigned rows, std::size_t scrollback)
    : primary_(cols, rows), alternate_(cols, rows), tail_(scrollback) {}

VtScreen VtScreen::with_scrollback(unsigned cols, unsigned rows, std::size_t scrollback) {
    return VtScreen(cols, rows, scrollback);
}

void VtScreen::resize(unsigned cols, unsigned rows) {
    primary_.resize(cols, rows);
    alternate_.resize(cols, rows);
    ++screen_epoch_;
}

std::vector<std::string> VtScreen::visible_lines() const {
    const VtGrid& grid = active();
    std::vector<std::string> lines;
    lines.reserve(grid.rows());
    for (unsigned r = 0; r < grid.rows(); ++r) {
        lines.push_back(quor_protocol::redact_secrets(grid.row_text(r)));
    }
    while (!lines.empty() && lines.back().empty()) lines.pop_back();
    return lines;
}

std::string VtScreen::pty_tail() const {
    std::string raw = tail_.contiguous();
    const auto* data = reinterpret_cast<const unsigned char*>(raw.data());
    std::size_t size = raw.size();
    // The oldest bytes may be the end of a character whose start was dropped.
    std::size_t skip = std::min<std::size_t>(size, 4);
    for (std::size_t offset = 0; offset < 4 && offset < size; ++offset) {
        if (utf8_step(data + offset, size - offset).step == Utf8Step::valid) {
            skip = offset;
            break;
        }
    }
    return quor_protocol::redact_secrets(utf8_lossy(data + skip, size - skip));
}

bool VtScreen::tail_is_verbatim(std::string_view text) const {
    return tail_.equals(text);
}

}  // namespace quor_vt
