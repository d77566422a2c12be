// Output of real programs recorded in a pseudo-terminal by tools/record-terminal: the size the
// terminal started at, the resizes with the offset of the output they came after, and the
// program's bytes as it wrote them.
#pragma once

#include <cstddef>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>
#include "sys/tests/test_paths.hpp"

namespace quorlex::term::testing {

struct Recording {
    struct Resize {
        std::size_t offset = 0;
        unsigned cols = 0, rows = 0;
    };

    unsigned cols = 0, rows = 0;
    std::vector<Resize> resizes;
    std::string bytes;

    static std::string folder() {
        return quor_sys::testing::sourcePath("app/QuorlexKit/term/tests/fixtures/recorded/");
    }

    // Reads folder() + name + ".rec"; throws when the file is missing or malformed.
    static Recording load(const std::string& name) {
        std::ifstream in(folder() + name + ".rec", std::ios::binary);
        if (!in) throw std::runtime_error("no recording " + name);
        Recording rec;
        std::string line;
        while (std::getline(in, line) && line != "---") {
            std::istringstream words(line);
            std::string word;
            words >> word;
            if (word == "size") words >> rec.cols >> rec.rows;
            if (word == "resize") {
                Resize r;
                words >> r.offset >> r.cols >> r.rows;
                rec.resizes.push_back(r);
            }
        }
        std::stringstream body;
        body << in.rdbuf();
        rec.bytes = body.str();
        if (line != "---" || rec.cols == 0 || rec.rows == 0)
            throw std::runtime_error("malformed recording " + name);
        return rec;
    }

    // Plays the bytes [from, to): `feed` gets each run between resizes, `resize` each resize
    // whose offset lies in (from, to], in order.
    template <class Feed, class Resize_>
    void play(std::size_t from, std::size_t to, Feed&& feed, Resize_&& resize) const {
        for (const Resize& r : resizes) {
            if (r.offset <= from || r.offset > to) continue;
            feed(std::string_view(bytes).substr(from, r.offset - from));
            resize(r.cols, r.rows);
            from = r.offset;
        }
        if (to > from) feed(std::string_view(bytes).substr(from, to - from));
    }
};

}  // namespace quorlex::term::testing
