// Every job of a run is done exactly once and before the run returns, run after run, with and
// without composer threads.
#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include "terminal/RowComposers.hpp"

using quorlex::terminal::RowComposers;

TEST(RowComposers, EveryJobOnceBeforeTheRunReturns) {
    for (std::size_t threads : {0, 1, 3}) {
        RowComposers composers(threads);
        for (std::size_t count : {0, 1, 2, 60, 500}) {
            for (int run = 0; run < 20; ++run) {
                std::vector<std::atomic<int>> done(count);
                composers.run(count, [&](std::size_t i) { done[i].fetch_add(1); });
                for (std::size_t i = 0; i < count; ++i) {
                    ASSERT_EQ(done[i].load(), 1)
                        << "threads " << threads << " count " << count << " job " << i;
                }
            }
        }
    }
}
