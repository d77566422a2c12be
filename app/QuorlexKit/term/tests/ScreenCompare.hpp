// Cell-by-cell comparison of two screens of our core: every difference in text, width and
// attributes, and in the cursor, as readable lines. Used wherever a screen reached one way must
// equal the screen reached another way.
#pragma once

#include <string>
#include <vector>

#include "term/Terminal.hpp"

namespace quorlex::term::testing {

inline std::string describeCell(const Line& line, unsigned col) {
    const Cell& c = line.cell(col);
    const Attributes& a = c.attributes;
    auto color = [](const Color& k) {
        switch (k.kind()) {
            case Color::Kind::Default:
                return std::string("-");
            case Color::Kind::DefaultInverted:
                return std::string("~");
            case Color::Kind::Palette:
                return std::to_string(k.index());
            case Color::Kind::Rgb:
                return "#" + std::to_string(k.red()) + "," + std::to_string(k.green()) + "," +
                       std::to_string(k.blue());
        }
        return std::string();
    };
    return "'" + line.cellText(col) + "' w" + std::to_string(c.width) + " fg " +
           color(a.foreground) + " bg " + color(a.background) + " flags " +
           std::to_string(a.flags) + " ul " + std::to_string(static_cast<int>(a.underline));
}

inline std::string screenText(const Terminal& t) {
    std::string out;
    for (unsigned r = 0; r < t.rows(); ++r) out += "|" + t.visibleLine(r)->text() + "\n";
    return out;
}

// The differences of `got` from `want`; empty when the two show the same screen. Links are
// not compared (their ids depend on the order of the table), nor the scroll-back.
inline std::vector<std::string> screenDifferences(const Terminal& want, const Terminal& got,
                                                  std::size_t limit = 8) {
    std::vector<std::string> out;
    auto note = [&](std::string text) {
        if (out.size() < limit) out.push_back(std::move(text));
    };
    if (want.cols() != got.cols() || want.rows() != got.rows()) {
        note("size " + std::to_string(got.cols()) + "x" + std::to_string(got.rows()) +
             ", wanted " + std::to_string(want.cols()) + "x" + std::to_string(want.rows()));
        return out;
    }
    if (want.alternateScreen() != got.alternateScreen()) note("alternate screen differs");
    if (want.cursorRow() != got.cursorRow() || want.cursorColumn() != got.cursorColumn())
        note("cursor at " + std::to_string(got.cursorRow()) + "," +
             std::to_string(got.cursorColumn()) + ", wanted " + std::to_string(want.cursorRow()) +
             "," + std::to_string(want.cursorColumn()));
    if (want.modes() != got.modes()) note("modes differ");
    for (unsigned r = 0; r < want.rows(); ++r) {
        const Line& w = *want.visibleLine(r);
        const Line& g = *got.visibleLine(r);
        for (unsigned c = 0; c < want.cols(); ++c) {
            Cell wc = w.cell(c), gc = g.cell(c);
            wc.link = gc.link = 0;
            wc.ch = gc.ch = 0;
            if (wc == gc && w.cellText(c) == g.cellText(c)) continue;
            note("row " + std::to_string(r) + " col " + std::to_string(c) + ": " +
                 describeCell(g, c) + ", wanted " + describeCell(w, c) + "\n  got    |" +
                 g.text() + "\n  wanted |" + w.text());
            break;
        }
    }
    return out;
}

inline std::string joined(const std::vector<std::string>& lines) {
    std::string out;
    for (const auto& l : lines) out += l + "\n";
    return out;
}

}  // namespace quorlex::term::testing
