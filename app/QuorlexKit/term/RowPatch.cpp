// Row patching through one scratch terminal per call.
#include "term/RowPatch.hpp"

#include <algorithm>
#include <memory>

#include "protocol/holder_response.hpp"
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

Color colorOf(std::uint32_t value) {
    const std::uint32_t v = value & 0xFFFFFF;
    switch (value >> 24) {
        case 1:
            return Color::palette(static_cast<std::uint8_t>(v));
        case 2:
            return Color::rgb(static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 8),
                              static_cast<std::uint8_t>(v));
        default:
            return Color{};
    }
}

// The parts of a look the holder keeps: not the underline's colour.
bool sameLook(const Attributes& a, const Attributes& b) {
    return a.foreground == b.foreground && a.background == b.background && a.flags == b.flags &&
           a.underline == b.underline;
}

// Writes into `row` of `live` the cells of the scratch terminal's first row whose character
// differs, and gives each cell its look from `looks`. A cell whose character and look agree
// stays as it is, with its marks and link. Without looks a written cell keeps the look the row
// had there, since the plain pen would drop the row's colours.
bool copyRow(Terminal& live, const Terminal& scratch, unsigned row,
             const std::optional<std::vector<Attributes>>& looks) {
    const Line* source = scratch.visibleLine(0);
    Line* target = live.visibleLine(row);
    if (!source || !target || source->trimmedLength() > live.cols()) return false;
    bool changed = false;
    for (unsigned col = 0; col < live.cols(); ++col) {
        const Cell& from = source->cell(col);
        const Cell& to = target->cell(col);
        Attributes look = to.attributes;
        if (looks) {
            look = (*looks)[col];
            look.underlineColor = to.attributes.underlineColor;
        }
        const std::string text = source->cellText(col);
        if (from.width == to.width &&
            withoutZeroWidth(text) == withoutZeroWidth(target->cellText(col))) {
            if (sameLook(look, to.attributes)) continue;
            Cell restyled = to;
            restyled.attributes = look;
            target->setCell(col, restyled);
        } else {
            target->setCell(col, live.makeCell(look, text, from.width));
        }
        changed = true;
    }
    return changed;
}

bool looksAgree(const Line& shown, const std::vector<Attributes>& looks) {
    for (unsigned col = 0; col < looks.size() && col < shown.size(); ++col)
        if (!sameLook(shown.cell(col).attributes, looks[col])) return false;
    return true;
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

std::optional<std::vector<Attributes>> looksOfRuns(std::string_view runs, unsigned cols) {
    const auto read = quor_protocol::read_style_runs(runs, cols);
    if (!read) return std::nullopt;
    std::vector<Attributes> looks(cols);
    unsigned col = 0;
    for (const quor_protocol::StyleRun& run : *read) {
        Attributes look;
        look.foreground = colorOf(run.fg);
        look.background = colorOf(run.bg);
        look.flags = static_cast<std::uint8_t>(run.style);
        const unsigned underline = (run.style >> 8) & 7;
        look.underline = underline <= 5 ? static_cast<Underline>(underline) : Underline::Single;
        for (unsigned end = col + run.cells; col < end; ++col) looks[col] = look;
    }
    return looks;
}

bool patchRows(Terminal& live, const std::vector<std::string>& lines,
               const std::vector<std::string>& styles) {
    std::unique_ptr<Terminal> scratch;
    bool patched = false;
    const bool styled = styles.size() == lines.size();
    for (unsigned row = 0; row < live.rows() && row < lines.size(); ++row) {
        const std::string wanted = strippingControlCharacters(lines[row]);
        const Line* shown = live.visibleLine(row);
        if (!shown) continue;
        const auto looks = styled ? looksOfRuns(styles[row], live.cols()) : std::nullopt;
        if (withoutZeroWidth(shown->text()) == withoutZeroWidth(wanted) &&
            (!looks || looksAgree(*shown, *looks)))
            continue;
        // A masked line is not the text the program wrote.
        if (wanted.find(quor_protocol::kRedactedMarker) != std::string::npos) continue;
        if (!scratch) scratch = scratchFor(live);
        scratch->feed("\x1b[H\x1b[2K");
        scratch->feed(wanted);
        // Wider than the screen: the text wrapped in the scratch terminal.
        if (scratch->cursorRow() != 0) continue;
        patched = copyRow(live, *scratch, row, looks) || patched;
    }
    if (scratch) live.requestFullUpdate();
    return patched;
}

}  // namespace quorlex::term
