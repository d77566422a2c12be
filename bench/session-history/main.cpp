// Benchmark: the newest page of a conversation and a page from its middle, read from a
// 200 MB transcript and from a 2 MB one; a page costs the same on both.
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "bench/common/daemon_client.hpp"
#include "bench/common/run_length.hpp"
#include "daemon/transcript.hpp"

using namespace quor_bench;

namespace {

// Claude Code records: a user line, a tool round trip and an answer, repeated.
std::string makeTranscript(const std::string& path, std::size_t bytes) {
    // The size is a floor: whole blocks of roughly 2 KB are written until `bytes` is reached, so
    // the file ends on a complete record and may run over by part of a block. 200 MiB takes about
    // 100,000 blocks.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    const std::string filler(1500, 'z');
    std::size_t written = 0;
    for (int i = 0; written < bytes; ++i) {
        std::string n = std::to_string(i);
        // Both assistant records of a block share one message id but give different output counts,
        // 2 and then 20, so the usage count meets repeated ids.
        std::string block =
            "{\"type\":\"user\",\"message\":{\"role\":\"user\",\"content\":\"question " + n +
            "\"},\"uuid\":\"u" + n + "\",\"timestamp\":\"2025-03-01T09:30:12.250Z\"}\n"
            "{\"type\":\"assistant\",\"message\":{\"id\":\"m" + n +
            "\",\"role\":\"assistant\",\"content\":[{\"type\":\"tool_use\",\"name\":\"Read\"}],"
            "\"usage\":{\"input_tokens\":10,\"output_tokens\":2}}}\n"
            "{\"type\":\"user\",\"message\":{\"role\":\"user\",\"content\":[{\"type\":\"tool_result\","
            "\"content\":\"" + filler + "\"}]}}\n"
            "{\"type\":\"assistant\",\"message\":{\"id\":\"m" + n +
            "\",\"role\":\"assistant\",\"content\":[{\"type\":\"text\",\"text\":\"answer " + n +
            "\"}],\"usage\":{\"input_tokens\":10,\"output_tokens\":20}}}\n";
        out << block;
        written += block.size();
    }
    // The stream flushes and closes as the function returns, so the caller can open the finished
    // file at once.
    return path;
}

void measure(const char* name, const quord::TranscriptFile& file, int rounds) {
    std::vector<double> newest, middle;
    // This read stays untimed: it starts the cursor chain below and takes the cost of the first
    // touch.
    auto first = quord::readTranscriptPage(file, std::nullopt, 40);
    for (int i = 0; i < rounds; ++i) {
        auto t0 = Clock::now();
        auto page = quord::readTranscriptPage(file, std::nullopt, 40);
        newest.push_back(ms(Clock::now() - t0));
        if (page.messages.size() != 40) std::fprintf(stderr, "short page\n");
    }
    // A page further back, through the cursor chain.
    auto cursor = first.before;
    // Each page's `before` leads to the next older page. The newest page plus 20 steps puts the
    // cursor 21 full pages, or 840 messages, from the end; an empty cursor ends the walk early.
    for (int i = 0; i < 20 && cursor; ++i) cursor = quord::readTranscriptPage(file, cursor, 40).before;
    for (int i = 0; i < rounds && cursor; ++i) {
        auto t0 = Clock::now();
        quord::readTranscriptPage(file, cursor, 40);
        middle.push_back(ms(Clock::now() - t0));
    }
    std::printf("session_history_newest_%s_p50: %.3f ms\n", name, percentile(newest, 0.5));
    std::printf("session_history_newest_%s_p99: %.3f ms\n", name, percentile(newest, 0.99));
    std::printf("session_history_older_%s_p50: %.3f ms\n", name, percentile(middle, 0.5));
}

}  // namespace

int main(int argc, char** argv) {
    const RunLength length(argc, argv);
    const int rounds = length.pick(100, 5);
    // mkdtemp writes the chosen name over the X's, so this has to be a writable array.
    char pattern[] = "/tmp/qbh-XXXXXX";
    if (!::mkdtemp(pattern)) return 1;
    const std::string dir = pattern;
    // The shift turns MiB into bytes: 200 << 20 is 209,715,200, which fits in 32 bits.
    quord::TranscriptFile big{makeTranscript(dir + "/big.jsonl", length.pick(200u, 4u) << 20),
                              quord::TranscriptDialect::claude};
    quord::TranscriptFile small{makeTranscript(dir + "/small.jsonl", length.pick(2u, 1u) << 20),
                                quord::TranscriptDialect::claude};
    measure("200mb", big, rounds);
    measure("2mb", small, rounds);
    // The first count reads the whole file; later counts read only what was appended.
    quord::TranscriptUsageScan scan;
    auto t0 = Clock::now();
    auto tokens = quord::readTranscriptUsage(big, scan);
    std::printf("session_usage_200mb_first: %.0f ms (%llu tokens)\n", ms(Clock::now() - t0),
                static_cast<unsigned long long>(tokens.total));
    std::vector<double> again;
    for (int i = 0; i < rounds; ++i) {
        // Odd rounds append one record before the clock starts and even rounds leave the file
        // alone, so the figures mix reads that find something new with reads that find nothing.
        if (i % 2) {
            // The temporary stream closes at the end of this statement, so the record is in the
            // file before the timed read.
            std::ofstream(big.path, std::ios::app)
                << "{\"type\":\"assistant\",\"message\":{\"id\":\"more" << i
                << "\",\"role\":\"assistant\",\"usage\":{\"input_tokens\":1,\"output_tokens\":1}}}\n";
        }
        auto t1 = Clock::now();
        quord::readTranscriptUsage(big, scan);
        again.push_back(ms(Clock::now() - t1));
    }
    std::printf("session_usage_200mb_again_p50: %.3f ms\n", percentile(again, 0.5));
    std::printf("session_usage_200mb_again_p99: %.3f ms\n", percentile(again, 0.99));
    std::filesystem::remove_all(dir);
    return 0;
}
