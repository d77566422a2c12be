// A line blended several pixels at a time (four, or eight where the processor has AVX2) gives
// exactly the colours of one pixel at a time, for every coverage, both directions of each channel,
// and any line length.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "terminal/CoverageBlend.hpp"

using namespace quorlex::terminal;

namespace {

using Blend = std::function<void(const CoverageBlender&, QRgb*, const QRgb*, int)>;

#if defined(QUORLEX_WIDE_BLEND)
[[gnu::target("avx2")]] void wideLine(const CoverageBlender& b, QRgb* out, const QRgb* in, int n) {
    b.wideLine(out, in, n);
}
#endif

// The ways a line is blended on this processor.
std::vector<Blend> blends() {
    std::vector<Blend> all{
        [](const CoverageBlender& b, QRgb* out, const QRgb* in, int n) { b.line(out, in, n); }};
#if defined(QUORLEX_WIDE_BLEND)
    if (CoverageBlender::wideAvailable()) all.emplace_back(&wideLine);
#endif
    return all;
}

TEST(CoverageBlend, LineMatchesPixels) {
    // Every coverage level in grey and per channel, with the fully covered and the untouched.
    std::vector<QRgb> coverage;
    for (int c = 0; c < 256; ++c) {
        coverage.push_back(qRgb(c, c, c));
        coverage.push_back(qRgb(c, 255 - c, (c * 7) % 256));
    }
    const QRgb pairs[][2] = {
        {qRgb(255, 255, 255), qRgb(0, 0, 0)},   {qRgb(0, 0, 0), qRgb(255, 255, 255)},
        {qRgb(200, 10, 128), qRgb(10, 200, 127)}, {qRgb(90, 90, 90), qRgb(90, 90, 90)},
        {qRgb(1, 254, 3), qRgb(0, 255, 7)},
    };
    for (const Blend& blend : blends()) {
        for (const auto& pair : pairs) {
            const CoverageBlender blender(pair[0], pair[1]);
            for (int count : {1, 3, 4, 5, 7, 8, 9, 11, 12, 13, 16, 22, 512}) {
                for (std::size_t at = 0; at + static_cast<std::size_t>(count) <= coverage.size();
                     at += static_cast<std::size_t>(count)) {
                    std::vector<QRgb> line(static_cast<std::size_t>(count), 0);
                    blend(blender, line.data(), coverage.data() + at, count);
                    for (int i = 0; i < count; ++i) {
                        const QRgb m = coverage[at + static_cast<std::size_t>(i)];
                        ASSERT_EQ(line[static_cast<std::size_t>(i)],
                                  blendCoverage(m, pair[0], pair[1]))
                            << std::hex << "coverage " << m << " fg " << pair[0] << " bg "
                            << pair[1] << std::dec << " count " << count;
                    }
                }
            }
        }
    }
}

// Every level of a channel over every other, rising, falling and level, at every coverage:
// mismatches are counted, not reported one by one.
TEST(CoverageBlend, EveryChannelLevelMatchesPixels) {
    std::vector<QRgb> coverage(256), line(256);
    for (const Blend& blend : blends()) {
        for (int grey : {0, 1}) {
            for (int c = 0; c < 256; ++c)
                coverage[static_cast<std::size_t>(c)] =
                    grey ? qRgb(c, c, c) : qRgb(c, 255 - c, (c * 7) % 256);
            int mismatches = 0;
            for (int b = 0; b < 256; ++b) {
                for (int f = 0; f < 256; ++f) {
                    const QRgb fg = qRgb(f, 255 - f, (f * 13) % 256);
                    const QRgb bg = qRgb(b, (b * 5) % 256, 255 - b);
                    blend(CoverageBlender(fg, bg), line.data(), coverage.data(), 256);
                    for (std::size_t i = 0; i < 256; ++i)
                        mismatches += line[i] != blendCoverage(coverage[i], fg, bg);
                }
            }
            EXPECT_EQ(mismatches, 0) << (grey ? "grey coverage" : "coverage per channel");
        }
    }
}

}  // namespace
