// Row patching through one scratch terminal per call.
#include "term/RowPatch.hpp"

#include <algorithm>
#include <memory>

#include "protocol/text.hpp"
#include "protocol/utf8.hpp"
#include "term/TerminalReplay.hpp"
#include "vt/parser/char_width.hpp"

namespace quorlex::term {
namespace {

std::unique_ptr<Terminal> scratchFor(const Terminal& live) {
    TerminalOptions options;
    options.cols = live.cols() + 1;
    options.rows = 2;
    options.scrollback = 0;
    auto scratch = std::make_unique<Terminal>(options);
    scratch->setOutputHook([](std::string_view) {});
    return scratch;
}

// Writes into `row` of `live` the cells of the scratch terminal's first row whose character
// differs. A cell that agrees stays as it is, with its marks, colours and link. A written cell
// takes the line's character with its marks and keeps the look the row had there, since the
// lines carry text only and the plain pen would drop the row's colours.
bool copyRow(Terminal& live, const Terminal& scratch, unsigned row) {
    const Line* source = scratch.visibleLine(0);
    Line* target = live.visibleLine(row);
    if (!source || !target || source->trimmedLength() > live.cols()) return false;
    bool changed = false;
    for (unsigned col = 0; col < live.cols(); ++col) {
        const Cell& from = source->cell(col);
        const Cell& to = target->cell(col);
        const std::string text = source->cellText(col);
        if (from.width == to.width &&
            withoutZeroWidth(text) == withoutZeroWidth(target->cellText(col)))
            continue;
        target->setCell(col, live.makeCell(to.attributes, text, from.width));
        changed = true;
    }
    return changed;
}

}  // namespace

std::string withoutZeroWidth(std::string_view text) {
    using namespace quor_protocol::utf8;
    std::string out;
    out.reserve(text.size());
    const auto* data = reinterpret_cast<const unsigned char*>(text.data());
    for (std::size_t at = 0; at < text.size();) {
        const Utf8Result r = utf8_step(data + at, text.size() - at);
        const std::size_t length = std::max<std::size_t>(r.length, 1);
        if (r.step != Utf8Step::valid || quor_vt::char_width(r.cp) > 0)
            out.append(text.substr(at, length));
        at += length;
    }
    return out;
}

bool patchRows(Terminal& live, const std::vector<std::string>& lines) {
    std::unique_ptr<Terminal> scratch;
    bool patched = false;
    for (unsigned row = 0; row < live.rows() && row < lines.size(); ++row) {
        const std::string wanted = strippingControlCharacters(lines[row]);
        const Line* shown = live.visibleLine(row);
        if (!shown || withoutZeroWidth(shown->text()) == withoutZeroWidth(wanted)) continue;
        // A masked line is not the text the program wrote.
        if (wanted.find(quor_protocol::kRedactedMarker) != std::string::npos) continue;
        if (!scratch) scratch = scratchFor(live);
        scratch->feed("\x1b[H\x1b[2K");
        scratch->feed(wanted);
        // Wider than the screen: the text wrapped in the scratch terminal.
        if (scratch->cursorRow() != 0) continue;
        patched = copyRow(live, *scratch, row) || patched;
    }
    if (scratch) live.requestFullUpdate();
    return patched;
}

}  // namespace quorlex::term
