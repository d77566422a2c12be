// Output whose looks a late view can only learn from the holder: rows drawn with 16, 256 and
// true colours, backgrounds and styles, one row recoloured with its text unchanged, an erase in
// the pen's background, then more than the holder keeps of a status line, in a pen set before
// the tail's start, and a row rewritten in its own colours. `from` is where the output the
// tail still holds begins to matter.
#pragma once

#include <string>

#include "term/tests/Recording.hpp"

namespace quorlex::term::testing {

inline Recording recolouredRows(std::size_t& from) {
    Recording rec;
    rec.cols = 80;
    rec.rows = 24;
    rec.bytes = "\x1b[H\x1b[2J";
    const char* looks[] = {"31", "38;5;200", "38;2;10;20;30", "48;5;17", "4",
                           "7",  "3",        "1;2",           "9;53",    "4:3"};
    for (int row = 1; row <= 10; ++row)
        rec.bytes += "\x1b[" + std::to_string(row) + ";1H\x1b[" + looks[row - 1] + "mitem " +
                     std::to_string(row) + "\x1b[m";
    rec.bytes += "\x1b[3;1H\x1b[44;97mitem 3\x1b[m\x1b[12;1H\x1b[48;2;0;90;0m\x1b[K\x1b[m";
    rec.bytes += "\x1b[35;1m";
    for (int i = 0; rec.bytes.size() < 70000; ++i)
        rec.bytes += "\x1b[24;1Hcounter " + std::to_string(i) + "\x1b[K";
    from = rec.bytes.size();
    rec.bytes += "\x1b[m\x1b[5;1H\x1b[33;41mitem 5\x1b[m";
    for (int i = 0; i < 40; ++i)
        rec.bytes += "\x1b[24;1H\x1b[32mdone " + std::to_string(i) + "\x1b[m\x1b[K";
    return rec;
}

}  // namespace quorlex::term::testing
