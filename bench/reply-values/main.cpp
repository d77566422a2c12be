// Reads one reply of `{}` elements filling the reply cap through the app's reply reader, or with
// `--tree` through a bare parse, and prints what happened and the process's peak resident size.
#include <sys/resource.h>

#include <cstdio>
#include <string>
#include <string_view>

#include "bench/common/run_length.hpp"
#include "model/RpcEnvelope.hpp"

int main(int argc, char** argv) {
    const quor_bench::RunLength length(argc, argv);
    bool tree = false;
    for (int i = 1; i < argc; ++i)
        if (std::string_view(argv[i]) == "--tree") tree = true;

    const std::size_t size = length.pick(std::size_t{64} << 20, std::size_t{1} << 20) - 64;
    std::string text = R"({"id":"1","ok":true,"result":{"turns":[{})";
    text.reserve(size + 8);
    while (text.size() < size) text += ",{}";
    text += "]}}";

    try {
        const quorlex::Json reply = tree ? quorlex::Json::parse(text)
                                         : quorlex::parseReplyText("state.snapshot", text);
        std::printf("read %zu elements from %zu bytes\n", reply["result"]["turns"].size(), text.size());
    } catch (const std::exception& failure) {
        std::printf("refused %zu bytes: %s\n", text.size(), failure.what());
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("peak resident: %ld MiB\n", usage.ru_maxrss / 1024);
    return 0;
}
