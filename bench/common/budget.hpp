// A timing printed beside the time it must stay within: "name: value ms", then
// "name budget: limit ms".
#pragma once

#include <cstdio>

namespace quor_bench {

// One frame at 60 Hz, rounded down to the whole milliseconds the views are held to.
inline constexpr double frameBudgetMs = 16;

inline void printWithBudget(const char* name, double ms, double budgetMs) {
    std::printf("%s: %.2f ms\n", name, ms);
    std::printf("%s budget: %.2f ms\n", name, budgetMs);
}

}  // namespace quor_bench
