// String controls (titles, hyperlinks, colour queries) and the answers to queries, all sent
// through the one output hook.
#include <charconv>
#include <cstdio>
#include <string>

#include "protocol/utf8.hpp"
#include "term/Terminal.hpp"

namespace quorlex::term {

using quor_vt::VtSequence;

namespace {

// Turns the body of an OSC string into terminal state or an answer. The body is split at its first
// ';' into a command number and a rest, and the number selects a title change, a hyperlink or a
// colour query. Titles and links only change members, and the link is later stamped on printed
// cells. Queries read the palette, the cursor or nothing at all and reply through respond. The
// soft reset at the end restores pen, link, charsets, margins and some modes in one go.
constexpr std::size_t kTitleLimit = 1024;

// The number before the first ';' and what follows it.
bool splitCommand(std::string_view payload, unsigned& command, std::string_view& rest) {
    // Without a ';' the search gives npos, so substr takes the whole payload as the number and
    // rest ends up empty.
    std::size_t semi = payload.find(';');
    std::string_view number = payload.substr(0, semi);
    auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), command);
    // The end check rejects "8x", where parsing stops early. An empty or overflowing number fails
    // through error.
    if (error != std::errc() || end != number.data() + number.size()) return false;
    rest = semi == std::string_view::npos ? std::string_view() : payload.substr(semi + 1);
    return true;
}

std::string colorSpec(Rgb rgb) {
    char text[32];
    // Multiplying by 257 repeats the byte in both halves of the 16-bit value: 0x80 becomes 8080
    // and 255 becomes ffff, so full intensity stays full.
    std::snprintf(text, sizeof text, "rgb:%04x/%04x/%04x", rgb.r * 257, rgb.g * 257, rgb.b * 257);
    return text;
}

}  // namespace

void Terminal::dispatchOsc(std::string_view payload, bool bel) {
    unsigned command = 0;
    std::string_view rest;
    if (!splitCommand(payload, command, rest)) return;
    switch (command) {
        case 0:
        case 2:
            // The limit counts bytes and is applied before decoding, so it can cut a multibyte
            // character; the lossy conversion then deals with the torn end.
            title_ = quor_protocol::utf8::utf8_lossy(rest.substr(0, kTitleLimit));
            return;
        case 8:
            hyperlink(rest);
            return;
        case 4:
        case 10:
        case 11:
            // Gets the whole payload rather than rest, because the query parses the command number
            // again to tell 4, 10 and 11 apart.
            colorQuery(payload, bel);
            return;
        default:
            // Clipboard access, working directory, notifications and the rest do nothing.
            return;
    }
}

void Terminal::hyperlink(std::string_view rest) {
    // "params;uri", params as "key=value" pairs split by ':'; only "id" matters.
    std::size_t semi = rest.find(';');
    // A body without ';' leaves the current link as it was.
    if (semi == std::string_view::npos) return;
    // Only the first ';' separates, so a URI may itself contain more of them.
    std::string_view params = rest.substr(0, semi), uri = rest.substr(semi + 1);
    std::string_view id;
    while (!params.empty()) {
        std::size_t colon = params.find(':');
        std::string_view pair = params.substr(0, colon);
        // The loop does not stop here, so with several ids the last one wins.
        if (pair.starts_with("id=")) id = pair.substr(3);
        params = colon == std::string_view::npos ? std::string_view() : params.substr(colon + 1);
    }
    link_ = links_.intern(id, uri);
}

void Terminal::colorQuery(std::string_view payload, bool bel) {
    // bel selects the terminator of the answer: BEL, or ESC and a backslash.
    const std::string_view end = bel ? "\x07" : "\x1b\\";
    unsigned command = 0;
    std::string_view rest;
    // The result can be ignored: dispatchOsc comes here only after the same payload has parsed.
    splitCommand(payload, command, rest);
    if (command == 10 || command == 11) {
        if (rest != "?") return;
        Rgb rgb = command == 10 ? palette_.foreground : palette_.background;
        respond("\x1b]" + std::to_string(command) + ";" + colorSpec(rgb) + std::string(end));
        return;
    }
    // OSC 4: pairs of index and "?" (setting colours is not supported).
    while (!rest.empty()) {
        std::size_t semi = rest.find(';');
        // An index with no spec after it ends the list.
        if (semi == std::string_view::npos) return;
        std::string_view index = rest.substr(0, semi);
        rest = rest.substr(semi + 1);
        std::size_t next = rest.find(';');
        std::string_view spec = rest.substr(0, next);
        // rest moves past the whole pair before the index is checked, so the continue below cannot
        // loop forever. "1;?;7;?" yields two answers, for 1 and then 7.
        rest = next == std::string_view::npos ? std::string_view() : rest.substr(next + 1);
        unsigned i = 0;
        auto [ptr, error] = std::from_chars(index.data(), index.data() + index.size(), i);
        // A bad index skips its own pair only. The bound of 255 must hold before palette_.colors
        // is indexed.
        if (error != std::errc() || ptr != index.data() + index.size() || i > 255) continue;
        if (spec == "?") {
            respond("\x1b]4;" + std::to_string(i) + ";" + colorSpec(palette_.colors[i]) +
                    std::string(end));
        }
    }
}

void Terminal::deviceStatus(const VtSequence& seq) {
    const std::uint32_t what = seq.param(0);
    if (what == 5 && seq.marker() == 0) {
        respond("\x1b[0n");
        return;
    }
    if (what != 6) return;
    const Cursor& cursor = active_->cursor;
    // Origin mode reports rows from the top margin: with top_ 4 and the cursor on row 6, the
    // answer is row 3.
    unsigned row = cursor.row - (originMode_ ? top_ : 0) + 1;
    // The column equals cols_ while a wrap is pending; on 80 columns both 79 and 80 are reported
    // as 80.
    unsigned col = std::min(cursor.col, cols_ - 1) + 1;
    std::string position = std::to_string(row) + ";" + std::to_string(col);
    respond(seq.marker() == '?' ? "\x1b[?" + position + ";1R" : "\x1b[" + position + "R");
}

void Terminal::deviceAttributes(const VtSequence& seq) {
    // A VT220 with ANSI colour; the secondary form reports a VT220 too.
    respond(seq.marker() == '>' ? "\x1b[>1;10;0c" : "\x1b[?62;22c");
}

// Leaves the screen contents, the cursor position, the title, the tab stops and modes not named
// here, such as autowrap, as they are.
void Terminal::softReset() {
    modes_.insert = false;
    modes_.applicationCursor = false;
    modes_.applicationKeypad = false;
    modes_.cursorVisible = true;
    originMode_ = false;
    pen_ = Attributes{};
    link_ = 0;
    charsets_ = {};
    shift_ = 0;
    top_ = 0;
    // Margins are inclusive rows, so the last one is rows_ - 1. Unlike setMargins, this does not
    // home the cursor.
    bottom_ = rows_ - 1;
    // Only the active screen forgets its saved cursor; the other screen keeps its own.
    active_->saved = SavedCursor{};
}

}  // namespace quorlex::term
