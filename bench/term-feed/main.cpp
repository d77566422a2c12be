// bench-term-feed: feed throughput of the app's terminal emulator core on the screen model's
// four corpora, with libvterm fed the same bytes in the same run. Prints "name: value unit".
#include <cstdio>
#include <string_view>

#include "bench/corpora/vt_corpora.hpp"
#include "term/Terminal.hpp"

using namespace quor_bench;

int main(int argc, char** argv) {
    const FeedPlan plan{RunLength(argc, argv)};
    for (const auto& c : vt_corpora(plan)) {
        quorlex::term::TerminalOptions options;
        options.cols = kCols;
        options.rows = kRows;
        quorlex::term::Terminal terminal(options);
        double ours = measure(c.bytes, plan, [&](std::string_view chunk) { terminal.feed(chunk); });
        std::printf("%s_term: %.1f MB/s\n", c.name, ours);
#ifdef QUOR_BENCH_HAVE_VTERM
        double theirs = libvterm_throughput(c.bytes, plan);
        std::printf("%s_libvterm: %.1f MB/s\n", c.name, theirs);
        std::printf("%s_term_ratio: %.2f x\n", c.name, ours / theirs);
#endif
    }
    return 0;
}
