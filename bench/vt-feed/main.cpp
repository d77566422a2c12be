// bench-vt-feed: feed throughput of the screen model on four generated corpora, with libvterm
// fed the same bytes in the same run. Prints "name: value unit" lines.
#include <cstdio>
#include <string_view>

#include "bench/corpora/vt_corpora.hpp"
#include "vt/screen.hpp"

using namespace quor_bench;

int main(int argc, char** argv) {
    const FeedPlan plan{RunLength(argc, argv)};
    for (const auto& c : vt_corpora(plan)) {
        quor_vt::VtScreen screen(kCols, kRows);
        double ours =
            measure(c.bytes, plan, [&](std::string_view chunk) { (void)screen.feed(chunk); });
        std::printf("%s_quor: %.1f MB/s\n", c.name, ours);
#ifdef QUOR_BENCH_HAVE_VTERM
        double theirs = libvterm_throughput(c.bytes, plan);
        std::printf("%s_libvterm: %.1f MB/s\n", c.name, theirs);
        std::printf("%s_ratio: %.2f x\n", c.name, ours / theirs);
#endif
    }
    return 0;
}
