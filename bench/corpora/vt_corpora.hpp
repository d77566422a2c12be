// The four generated output corpora the terminal benchmarks feed (plain text, coloured full
// redraws, wide and combining characters, cursor jumps on the alternate screen), with the
// timing helpers they share. Each corpus holds about 8 MiB (a short run's, 64 KiB).
#pragma once

#include <algorithm>
#include <chrono>
#include <functional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "bench/common/run_length.hpp"

#ifdef QUOR_BENCH_HAVE_VTERM
#include <vterm.h>
#endif

namespace quor_bench {

// The generators derive line lengths and cursor positions from this size, so changing it changes
// the corpora as well as the terminal they are fed to.
inline constexpr unsigned kCols = 120, kRows = 40;
inline constexpr std::size_t kChunk = 4096;  // the holder's pump reads at most this much

// Bytes per corpus and rounds per figure (the best round counts).
struct FeedPlan {
    // 8 << 20 is 8,388,608 bytes and 64 << 10 is 65,536. Generators treat it as a minimum and
    // finish the line, frame or jump they are in.
    explicit FeedPlan(const RunLength& length)
        : bytes(length.pick<std::size_t>(8 << 20, 64 << 10)), rounds(length.pick(5, 1)) {}
    std::size_t bytes;
    int rounds;
};

// All ASCII, so a word's size in bytes is also its width in columns; the column counts below rely
// on that.
inline const char* const kWords[] = {"the",    "agent",  "wrote", "a",    "test",
                                     "for",    "parser", "build", "ok",   "error",
                                     "return", "value",  "lines", "cargo"};

inline std::string plain_corpus(std::mt19937& rng, std::size_t target) {
    std::string out;
    while (out.size() < target) {
        std::size_t len = 0;
        // From 2 to 15 words. The longest word has six letters, so 15 words with their spaces take
        // at most 105 columns and no line wraps; the width check in the loop would matter only
        // with longer words.
        unsigned words = rng() % 14 + 2;
        for (unsigned i = 0; i < words && len < kCols - 10; ++i) {
            std::string_view w = kWords[rng() % std::size(kWords)];
            out += w;
            out += ' ';
            len += w.size() + 1;
        }
        out += "\r\n";
    }
    return out;
}

inline std::string redraw_corpus(std::mt19937& rng, std::size_t target) {
    std::string out;
    while (out.size() < target) {
        // Each frame is wrapped in synchronized output (mode 2026, on here and off at the end),
        // which asks a terminal that supports it to show the frame in one go.
        out += "\x1b[?2026h\x1b[H";
        for (unsigned r = 1; r <= kRows; ++r) {
            out += "\x1b[" + std::to_string(r) + ";1H";
            unsigned col = 0;
            // The last word starts at column offset 107 at most and takes up to 7 with its space,
            // ending by 114, so a row never wraps into the next.
            while (col < kCols - 12) {
                out += "\x1b[38;5;" + std::to_string(rng() % 256) + "m";
                if (rng() % 4 == 0) out += "\x1b[1m";
                // When chosen, this direct colour replaces the palette colour set just before it,
                // so the parser handles both forms.
                if (rng() % 9 == 0) out += "\x1b[38;2;200;120;40m";
                std::string_view w = kWords[rng() % std::size(kWords)];
                out += w;
                out += "\x1b[0m ";
                col += static_cast<unsigned>(w.size()) + 1;
            }
            // Rows differ in length from frame to frame; erasing to the end of the line removes
            // what a longer row left behind.
            out += "\x1b[K";
        }
        out += "\x1b[?2026l";
    }
    return out;
}

inline std::string wide_corpus(std::mt19937& rng, std::size_t target) {
    // The pieces are one to four bytes long, so the fixed-size chunks in measure() can cut a
    // character in two and the parser has to carry its start over to the next chunk.
    const char* const pieces[] = {"\xe4\xb8\xad",
                                  "\xe6\x96\x87",
                                  "\xed\x95\x9c",
                                  "\xf0\x9f\x98\x80",
                                  "e\xcc\x81",
                                  "\xc3\xa9",
                                  "\xe2\x94\x82",
                                  "a",
                                  " ",
                                  "\xe3\x81\x82"};
    std::string out;
    while (out.size() < target) {
        for (unsigned i = 0; i < 50; ++i) out += pieces[rng() % std::size(pieces)];
        out += "\r\n";
    }
    return out;
}

inline std::string cursor_corpus(std::mt19937& rng, std::size_t target) {
    // The alternate screen is entered once and never left, so a terminal kept for several rounds
    // is already on it when the second begins.
    std::string out = "\x1b[?1049h";
    while (out.size() < target) {
        // Terminal positions count from 1, hence the + 1: rows run from 1 to 40 and columns from 1
        // to 120. A word placed near the right edge may wrap.
        out += "\x1b[" + std::to_string(rng() % kRows + 1) + ";" +
               std::to_string(rng() % kCols + 1) + "H";
        out += kWords[rng() % std::size(kWords)];
    }
    return out;
}

inline double seconds_for(const std::function<void()>& run) {
    auto start = std::chrono::steady_clock::now();
    run();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Best of the plan's rounds, in MB/s.
inline double measure(const std::string& corpus, const FeedPlan& plan,
                      const std::function<void(std::string_view)>& feed) {
    // Larger than any real round, so the first one replaces it.
    double best = 1e9;
    for (int round = 0; round < plan.rounds; ++round) {
        best = std::min(best, seconds_for([&] {
                            for (std::size_t pos = 0; pos < corpus.size(); pos += kChunk) {
                                // substr() stops at the end of the corpus, so the last chunk may
                                // be shorter: 8,388,610 bytes end in a chunk of 2.
                                feed(std::string_view(corpus).substr(pos, kChunk));
                            }
                        }));
    }
    // MB here means a million bytes: 8,388,608 bytes in 0.05 s give about 168 MB/s.
    return static_cast<double>(corpus.size()) / 1e6 / best;
}

struct Corpus {
    const char* name;
    std::string bytes;
};

// The four corpora, always generated from the same seed.
inline std::vector<Corpus> vt_corpora(const FeedPlan& plan) {
    // One generator runs through all four corpora, so their order and sizes matter: a change to an
    // earlier one alters the bytes of those after it.
    std::mt19937 rng(42);
    std::vector<Corpus> corpora;
    corpora.push_back({"plain", plain_corpus(rng, plan.bytes)});
    corpora.push_back({"redraw", redraw_corpus(rng, plan.bytes)});
    corpora.push_back({"wide", wide_corpus(rng, plan.bytes)});
    corpora.push_back({"cursor", cursor_corpus(rng, plan.bytes)});
    return corpora;
}

#ifdef QUOR_BENCH_HAVE_VTERM
// libvterm with its screen layer, fed the same chunks.
inline double libvterm_throughput(const std::string& corpus, const FeedPlan& plan) {
    VTerm* vt = vterm_new(kRows, kCols);
    // Without UTF-8 mode the multi-byte characters of the wide corpus would be read as separate
    // bytes.
    vterm_set_utf8(vt, 1);
    VTermScreen* vs = vterm_obtain_screen(vt);
    vterm_screen_reset(vs, 1);
    // The same terminal takes every round, so later rounds start from the screen the previous one
    // left.
    double mbs = measure(corpus, plan, [&](std::string_view chunk) {
        vterm_input_write(vt, chunk.data(), chunk.size());
    });
    // The screen layer belongs to the terminal and is freed with it.
    vterm_free(vt);
    return mbs;
}
#endif

}  // namespace quor_bench
