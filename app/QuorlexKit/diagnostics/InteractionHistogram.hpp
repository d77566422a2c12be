// A fixed-bucket histogram of one metric's samples: 15 upper bounds (milliseconds or bytes)
// and a bucket above the last one, a count and the largest sample.
#pragma once

#include <array>
#include <cstdint>

#include "diagnostics/InteractionMetric.hpp"
#include "model/JsonFields.hpp"

namespace quorlex::diagnostics {

struct InteractionHistogram {
    static constexpr std::size_t bucketCount = 16;
    using Bounds = std::array<double, bucketCount - 1>;

    // No bound at 2,097,152 bytes, and 33 rather than 32 milliseconds: the steps are chosen.
    static constexpr Bounds timeBounds{0.25, 0.5, 1,   2,   4,    8,    16,  33,
                                       50,   100, 250, 500, 1000, 2000, 5000};
    static constexpr Bounds sizeBounds{128,   256,   512,    1024,   2048,   4096,    8192,   16384,
                                       32768, 65536, 131072, 262144, 524288, 1048576, 4194304};
    static const Bounds& boundsFor(InteractionMetric metric) {
        return measuresBytes(metric) ? sizeBounds : timeBounds;
    }

    std::array<std::int64_t, bucketCount> buckets{};
    std::int64_t count = 0;
    double maximum = 0;

    void add(double value, InteractionMetric metric);
    // An upper-bound estimate of the fraction `p` of the samples; `maximum` beyond the bounds.
    double percentile(double p, InteractionMetric metric) const;
    void merge(const InteractionHistogram& other);

    static InteractionHistogram fromJson(const Json& value);
    OrderedJson toJson() const;
    bool operator==(const InteractionHistogram&) const = default;
};

}  // namespace quorlex::diagnostics
