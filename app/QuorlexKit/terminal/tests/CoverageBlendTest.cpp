// A line blended several pixels at a time gives exactly the colours of one pixel at a time, for
// every coverage, both directions of each channel, and any line length.
#include <gtest/gtest.h>

#include <vector>

#include "terminal/CoverageBlend.hpp"

using namespace quorlex::terminal;

namespace {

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
    for (const auto& pair : pairs) {
        const CoverageBlender blender(pair[0], pair[1]);
        for (int count : {1, 3, 4, 7, 8, 11, 512}) {
            for (std::size_t at = 0; at + static_cast<std::size_t>(count) <= coverage.size();
                 at += static_cast<std::size_t>(count)) {
                std::vector<QRgb> line(static_cast<std::size_t>(count), 0);
                blender.line(line.data(), coverage.data() + at, count);
                for (int i = 0; i < count; ++i) {
                    const QRgb m = coverage[at + static_cast<std::size_t>(i)];
                    ASSERT_EQ(line[static_cast<std::size_t>(i)], blendCoverage(m, pair[0], pair[1]))
                        << std::hex << "coverage " << m << " fg " << pair[0] << " bg " << pair[1]
                        << std::dec << " count " << count;
                }
            }
        }
    }
}

// Every level of a channel over every other, rising, falling and level, at every coverage:
// mismatches are counted, not reported one by one.
TEST(CoverageBlend, EveryChannelLevelMatchesPixels) {
    std::vector<QRgb> coverage(256), line(256);
    for (int grey : {0, 1}) {
        for (int c = 0; c < 256; ++c) coverage[static_cast<std::size_t>(c)] =
            grey ? qRgb(c, c, c) : qRgb(c, 255 - c, (c * 7) % 256);
        int mismatches = 0;
        for (int b = 0; b < 256; ++b) {
            for (int f = 0; f < 256; ++f) {
                const QRgb fg = qRgb(f, 255 - f, (f * 13) % 256);
                const QRgb bg = qRgb(b, (b * 5) % 256, 255 - b);
                CoverageBlender(fg, bg).line(line.data(), coverage.data(), 256);
                for (std::size_t i = 0; i < 256; ++i)
                    mismatches += line[i] != blendCoverage(coverage[i], fg, bg);
            }
        }
        EXPECT_EQ(mismatches, 0) << (grey ? "grey coverage" : "coverage per channel");
    }
}

}  // namespace
