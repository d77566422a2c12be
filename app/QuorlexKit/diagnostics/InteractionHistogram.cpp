// Bucketing, percentile estimate and merging of histograms, and their JSON form.
#include "diagnostics/InteractionHistogram.hpp"

#include <algorithm>
#include <cmath>

namespace quorlex::diagnostics {

void InteractionHistogram::add(double value, InteractionMetric metric) {
    const Bounds& bounds = boundsFor(metric);
    // Starts at the bucket above all bounds, which stays chosen when no bound fits. Bounds are
    // inclusive: 16 ms goes into bucket 6, 17 ms into bucket 7 and 6000 ms into bucket 15.
    std::size_t bucket = bounds.size();
    for (std::size_t i = 0; i < bounds.size(); ++i) {
        if (value <= bounds[i]) {
            bucket = i;
            break;
        }
    }
    buckets[bucket] += 1;
    count += 1;
    if (value >= maximum) maximum = value;
}

double InteractionHistogram::percentile(double p, InteractionMetric metric) const {
    const Bounds& bounds = boundsFor(metric);
    // The rank of the wanted sample, at least 1. For samples of 3, 10 and 20 ms and p = 0.5 the
    // rank is 2, reached in the bucket up to 16, so the result is 16. With no samples no bucket
    // reaches rank 1 and the result is the maximum, 0.
    const auto target = std::max<std::int64_t>(
        1, static_cast<std::int64_t>(std::ceil(p * static_cast<double>(count))));
    std::int64_t running = 0;
    for (std::size_t i = 0; i < buckets.size(); ++i) {
        running += buckets[i];
        if (running >= target) return i < bounds.size() ? std::min(maximum, bounds[i]) : maximum;
    }
    return maximum;
}

void InteractionHistogram::merge(const InteractionHistogram& other) {
    // Both histograms must be of the same metric: the buckets do not record whether their bounds
    // are times or sizes.
    for (std::size_t i = 0; i < buckets.size(); ++i) buckets[i] += other.buckets[i];
    count += other.count;
    maximum = std::max(maximum, other.maximum);
}

InteractionHistogram InteractionHistogram::fromJson(const Json& value) {
    const ObjectReader in(value);
    InteractionHistogram out;
    const auto read = in.required<std::vector<std::int64_t>>("buckets");
    // Checked before the copy, which writes into an array of fixed size.
    if (read.size() != bucketCount)
        throw DecodeError("expected " + std::to_string(bucketCount) + " buckets", "buckets");
    std::copy(read.begin(), read.end(), out.buckets.begin());
    out.count = in.required<std::int64_t>("count");
    out.maximum = in.required<double>("maximum");
    return out;
}

OrderedJson InteractionHistogram::toJson() const {
    ObjectWriter out;
    out.put("buckets", std::vector<std::int64_t>(buckets.begin(), buckets.end()))
        .put("count", count)
        .put("maximum", maximum);
    return out.take();
}

}  // namespace quorlex::diagnostics
