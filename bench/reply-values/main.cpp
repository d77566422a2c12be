// Reads one reply through the app's reply reader, or with `--tree` through a bare parse, and
// prints what happened and the process's peak resident size. The reply is, by `--shape=`:
//   empty    `{}` elements filling the reply cap (refused: far too many values)
//   keys     one object of distinct keys with empty texts, as many as are accepted
//   members  `{"k":"<16 characters>"}` elements, as many as are accepted
//   strings  16-character texts, as many as are accepted
// The accepted ones are the costliest trees a reply under the bound on values builds.
#include <sys/resource.h>

#include <cstdio>
#include <string>
#include <string_view>

#include "bench/common/run_length.hpp"
#include "model/RpcEnvelope.hpp"

namespace {

std::string replyOf(std::string_view shape, bool brief) {
    std::string text = R"({"id":"1","ok":true,"result":{"turns":)";
    text.reserve(std::size_t{80} << 20);  // grows in place: only what is written is resident
    // Leaves room for the envelope's own containers and separators.
    const std::size_t values = brief ? 10'000 : quorlex::maxReplyValues - 16;
    if (shape == "keys") {
        text += '{';
        for (std::size_t i = 0; i < values; ++i) {
            if (i > 0) text += ',';
            text += '"' + std::to_string(i) + "\":\"\"";
        }
        text += '}';
    } else if (shape == "members") {
        text += '[';
        for (std::size_t i = 0; i < values / 2; ++i) text += i > 0 ? R"(,{"k":"0123456789abcdef"})" : R"({"k":"0123456789abcdef"})";
        text += ']';
    } else if (shape == "strings") {
        text += '[';
        for (std::size_t i = 0; i < values; ++i) text += i > 0 ? R"(,"0123456789abcdef")" : R"("0123456789abcdef")";
        text += ']';
    } else {
        const std::size_t size = (brief ? std::size_t{1} << 20 : std::size_t{64} << 20) - 64;
        text += "[{}";
        while (text.size() < size) text += ",{}";
        text += ']';
    }
    text += "}}";
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    const quor_bench::RunLength length(argc, argv);
    bool tree = false;
    std::string_view shape = "empty";
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument(argv[i]);
        if (argument == "--tree") tree = true;
        if (argument.starts_with("--shape=")) shape = argument.substr(8);
    }
    const std::string text = replyOf(shape, length.isShort());
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const long before = usage.ru_maxrss;
    try {
        const quorlex::Json reply = tree ? quorlex::Json::parse(text)
                                         : quorlex::parseReplyText("state.snapshot", text);
        std::printf("%.*s: read %zu values from %zu bytes\n", static_cast<int>(shape.size()), shape.data(),
                    reply["result"]["turns"].size(), text.size());
    } catch (const std::exception& failure) {
        std::printf("%.*s: refused %zu bytes: %s\n", static_cast<int>(shape.size()), shape.data(), text.size(),
                    failure.what());
    }
    getrusage(RUSAGE_SELF, &usage);
    std::printf("peak resident: %ld MiB (%ld MiB before reading)\n", usage.ru_maxrss / 1024, before / 1024);
    return 0;
}
