// bench-vt-feed: feed throughput of the screen model on four generated corpora, with libvterm
// fed the same bytes in the same run. Prints "name: value unit" lines.
#include <chrono>
#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <string_view>

#include "vt/screen.hpp"

#ifdef QUOR_BENCH_HAVE_VTERM
#include <vterm.h>
#endif

namespace {

constexpr unsigned kCols = 120, kRows = 40;
constexpr std::size_t kTarget = 8 << 20;  // bytes per corpus
constexpr std::size_t kChunk = 4096;      // the holder's pump reads at most this much

const char* const kWords[] = {"the",   "agent", "wrote", "a",      "test",  "for",   "parser",
                              "build", "ok",    "error", "return", "value", "lines", "cargo"};

std::string plain_corpus(std::mt19937& rng) {
    std::string out;
    while (out.size() < kTarget) {
        std::size_t len = 0;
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

std::string redraw_corpus(std::mt19937& rng) {
    std::string out;
    while (out.size() < kTarget) {
        out += "\x1b[?2026h\x1b[H";
        for (unsigned r = 1; r <= kRows; ++r) {
            out += "\x1b[" + std::to_string(r) + ";1H";
            unsigned col = 0;
            while (col < kCols - 12) {
                out += "\x1b[38;5;" + std::to_string(rng() % 256) + "m";
                if (rng() % 4 == 0) out += "\x1b[1m";
                if (rng() % 9 == 0) out += "\x1b[38;2;200;120;40m";
                std::string_view w = kWords[rng() % std::size(kWords)];
                out += w;
                out += "\x1b[0m ";
                col += static_cast<unsigned>(w.size()) + 1;
            }
            out += "\x1b[K";
        }
        out += "\x1b[?2026l";
    }
    return out;
}

std::string wide_corpus(std::mt19937& rng) {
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
    while (out.size() < kTarget) {
        for (unsigned i = 0; i < 50; ++i) out += pieces[rng() % std::size(pieces)];
        out += "\r\n";
    }
    return out;
}

std::string cursor_corpus(std::mt19937& rng) {
    std::string out = "\x1b[?1049h";
    while (out.size() < kTarget) {
        out += "\x1b[" + std::to_string(rng() % kRows + 1) + ";" +
               std::to_string(rng() % kCols + 1) + "H";
        out += kWords[rng() % std::size(kWords)];
    }
    return out;
}

double seconds_for(const std::function<void()>& run) {
    auto start = std::chrono::steady_clock::now();
    run();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Best of a few rounds, in MB/s.
double measure(const std::string& corpus, const std::function<void(std::string_view)>& feed) {
    double best = 1e9;
    for (int round = 0; round < 5; ++round) {
        best = std::min(best, seconds_for([&] {
                            for (std::size_t pos = 0; pos < corpus.size(); pos += kChunk) {
                                feed(std::string_view(corpus).substr(pos, kChunk));
                            }
                        }));
    }
    return static_cast<double>(corpus.size()) / 1e6 / best;
}

}  // namespace

int main() {
    std::mt19937 rng(42);
    struct Corpus {
        const char* name;
        std::string bytes;
    } corpora[] = {
        {"plain", plain_corpus(rng)},
        {"redraw", redraw_corpus(rng)},
        {"wide", wide_corpus(rng)},
        {"cursor", cursor_corpus(rng)},
    };
    for (const auto& c : corpora) {
        quor_vt::VtScreen screen(kCols, kRows);
        double ours = measure(c.bytes, [&](std::string_view chunk) { (void)screen.feed(chunk); });
        std::printf("%s_quor: %.1f MB/s\n", c.name, ours);
#ifdef QUOR_BENCH_HAVE_VTERM
        VTerm* vt = vterm_new(kRows, kCols);
        vterm_set_utf8(vt, 1);
        VTermScreen* vs = vterm_obtain_screen(vt);
        vterm_screen_reset(vs, 1);
        double theirs = measure(c.bytes, [&](std::string_view chunk) {
            vterm_input_write(vt, chunk.data(), chunk.size());
        });
        vterm_free(vt);
        std::printf("%s_libvterm: %.1f MB/s\n", c.name, theirs);
        std::printf("%s_ratio: %.2f x\n", c.name, ours / theirs);
#endif
    }
    return 0;
}
