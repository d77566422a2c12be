// Benchmark: board.search's ranked query on a local board of 100,000 threads, for words that
// match a few threads and words that match tens of thousands, with and without a filter.
#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "bench/common/daemon_client.hpp"
#include "bench/common/run_length.hpp"
#include "daemon/board.hpp"

using namespace quor_bench;

// Loads a board with generated threads, then times six kinds of search on it and prints p50 and
// p99 per kind and over all of them together. The board is filled once and only searched
// afterwards, so the cases run against the same contents.
int main(int argc, char** argv) {
    const RunLength length(argc, argv);
    quord::Board board;
    const char* common[] = {"parser", "login", "build", "cache", "crash", "render", "deploy",
                            "socket", "timeout", "memory", "review", "flaky"};
    // The fixed seed repeats the same number sequence in each run.
    std::mt19937 rng(7);
    const int threads = length.pick(100000, 1000);
    // A rare word matches some 20 threads whatever the size of the board.
    const auto rareWords = static_cast<unsigned>(threads / 20);
    // With 100,000 threads there are 5,000 rare words, and with 1,000 there are 50. The "word42"
    // query needs more than 42 of them, so a board under 860 threads could not hold it.
    auto t0 = Clock::now();
    for (int i = 0; i < threads; ++i) {
        std::string text = "task " + std::to_string(i) + " " + common[rng() % 12] + " " +
                           common[rng() % 12] + " word" + std::to_string(rng() % rareWords) +
                           " in the " + (i % 2 ? "backend" : "frontend");
        // One thread in ten is a task, so that the query with a state has something to filter.
        if (i % 10 == 0)
            board.createTask({"ch" + std::to_string(i % 7), text});
        else
            board.postThread("ch" + std::to_string(i % 7), text, "member");
    }
    std::printf("board_load_100k: %.0f ms\n", ms(Clock::now() - t0));

    struct Case {
        const char* name;
        quord::BoardSearchQuery q;
    };
    std::vector<Case> cases;
    auto query = [](const char* text, std::optional<std::string> channel = {},
                    std::optional<std::string> state = {}) {
        quord::BoardSearchQuery q;
        q.text = text;
        q.channel = std::move(channel);
        q.state = std::move(state);
        return q;
    };
    cases.push_back({"rare", query("word42")});
    // Two draws from twelve words include "parser" in 23 of 144 cases, about 16,000 of 100,000
    // threads.
    cases.push_back({"common", query("parser")});
    cases.push_back({"two_words", query("parser login")});
    // "backend" stands in every odd thread. With the channel filter about one thread in 14 is
    // left.
    cases.push_back({"common_channel", query("backend", "ch3")});
    // Unbalanced quote and query operators, to time input that reads like search syntax. It may
    // match nothing, so the check for hits below leaves it out.
    cases.push_back({"syntax", query("\"NEAR(parser* OR login)")});
    cases.push_back({"common_state", query("parser", {}, "ready")});
    std::vector<double> all;
    for (auto& c : cases) {
        std::vector<double> times;
        for (int i = 0; i < length.pick(200, 5); ++i) {
            auto s = Clock::now();
            auto r = board.search(c.q);
            times.push_back(ms(Clock::now() - s));
            // Looked at once per case and after the clock is read, so the check is not in the
            // timings. A case without hits would time an empty search.
            if (i == 0 && r["hits"].empty() && std::string(c.name) != "syntax")
                std::fprintf(stderr, "no hits for %s\n", c.name);
        }
        // Every case adds the same number of samples, so each weighs the same in the overall
        // figures.
        all.insert(all.end(), times.begin(), times.end());
        std::printf("board_search_%s_p50: %.3f ms\n", c.name, percentile(times, 0.5));
        std::printf("board_search_%s_p99: %.3f ms\n", c.name, percentile(times, 0.99));
    }
    std::printf("board_search_p50: %.3f ms\n", percentile(all, 0.5));
    std::printf("board_search_p99: %.3f ms\n", percentile(all, 0.99));
    return 0;
}
