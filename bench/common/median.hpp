// The middle of a run of timings, as the board benchmarks print them.
#pragma once

#include <algorithm>
#include <vector>

namespace quor_bench {

inline double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace quor_bench
