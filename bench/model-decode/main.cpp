// Times the whole decode of a workspace snapshot (parse plus record readers) against a bare
// nlohmann parse of the same bytes, in the same run, and prints both and their ratio.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/common/run_length.hpp"
#include "bench/corpora/workspace_corpus.hpp"
#include "model/StateSnapshot.hpp"

using bench_corpora::medianMs;
using bench_corpora::workspaceJson;
using quorlex::Json;

int main(int argc, char** argv) {
    const quor_bench::RunLength length(argc, argv);
    const std::string text = workspaceJson(200).dump();

    // The decode must keep what it is timed on, or the figure means nothing.
    const auto check = quorlex::StateSnapshot::fromJson(Json::parse(text));
    if (check.sessions.size() != 200 || check.sessions[7].screenLines.size() != 40 ||
        check.sessions[7].ptyTail.empty() || check.sessions[7].turns.size() != 6 ||
        !check.sessions[7].frameRange || !check.sessions[7].rateLimit) {
        std::fprintf(stderr, "decoded snapshot lost data\n");
        return 1;
    }

    std::size_t sink = 0;
    const auto bare = [&] { sink += Json::parse(text).size(); };
    const auto whole = [&] {
        const auto snapshot = quorlex::StateSnapshot::fromJson(Json::parse(text));
        sink += snapshot.sessions.size();
    };
    const auto recordsOnly = [&, parsed = Json::parse(text)] {
        sink += quorlex::StateSnapshot::fromJson(parsed).sessions.size();
    };

    // Warm both paths, then interleave rounds so both see the same machine state.
    for (int i = 0; i < length.pick(3, 1); ++i) {
        bare();
        whole();
    }
    const int rounds = length.pick(31, 3);
    std::vector<double> bareMs, wholeMs, recordsMs;
    for (int i = 0; i < length.pick(5, 1); ++i) {
        bareMs.push_back(medianMs(rounds, bare));
        wholeMs.push_back(medianMs(rounds, whole));
        recordsMs.push_back(medianMs(rounds, recordsOnly));
    }
    const auto best = [](std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); };
    const double bareBest = best(bareMs);
    const double wholeBest = best(wholeMs);

    std::printf("snapshot_bytes: %zu bytes\n", text.size());
    std::printf("snapshot_sessions: 200 sessions\n");
    std::printf("bare_parse: %.3f ms\n", bareBest);
    std::printf("whole_decode: %.3f ms\n", wholeBest);
    std::printf("records_from_parsed: %.3f ms\n", best(recordsMs));
    std::printf("decode_ratio: %.2f x\n", wholeBest / bareBest);
    return sink == 0 ? 1 : 0;
}
