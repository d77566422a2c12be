// Reads one reply through the app's reply reader, or with `--tree` through a bare parse, and
// prints what happened and the process's peak resident size. The reply is, by `--shape=`:
//   empty    `{}` elements filling the reply cap (refused: far too many values)
//   keys     one object of distinct keys with empty texts, as many as are accepted
//   longkeys the same with 36-byte keys, each held outside its node, as many as are accepted
//            (`--members=N` sets how many instead: 1500000 fills the cap)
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

// How many items the reader accepts, each of `values` values and `texts` texts of `length`
// bytes held outside their values.
std::size_t acceptedItems(std::size_t values, std::size_t texts, std::size_t length) {
    using namespace quorlex;
    return maxReplyValues * replyValueBytes / (values * replyValueBytes + texts * (length + replyTextBlockBytes)) - 16;
}

std::string replyOf(std::string_view shape, bool brief, std::size_t members) {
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
    } else if (shape == "longkeys") {
        // `"<36>":"",` per member, each counted as a value and a text of its own.
        const std::size_t accepted = brief ? 10'000 : acceptedItems(1, 1, 36);
        const std::size_t cap = (brief ? std::size_t{1} << 20 : std::size_t{64} << 20) - 64;
        text += '{';
        char key[40];
        for (std::size_t i = 0; i < (members ? members : accepted) && text.size() + 48 < cap; ++i) {
            std::snprintf(key, sizeof key, "%036zu", i);
            if (i > 0) text += ',';
            text += '"';
            text += key;
            text += "\":\"\"";
        }
        text += '}';
    } else if (shape == "members") {
        text += '[';
        const std::size_t accepted = brief ? 5'000 : acceptedItems(2, 1, 16);
        for (std::size_t i = 0; i < accepted; ++i) text += i > 0 ? R"(,{"k":"0123456789abcdef"})" : R"({"k":"0123456789abcdef"})";
        text += ']';
    } else if (shape == "strings") {
        text += '[';
        const std::size_t accepted = brief ? 10'000 : acceptedItems(1, 1, 16);
        for (std::size_t i = 0; i < accepted; ++i) text += i > 0 ? R"(,"0123456789abcdef")" : R"("0123456789abcdef")";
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
    std::size_t members = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument(argv[i]);
        if (argument == "--tree") tree = true;
        if (argument.starts_with("--shape=")) shape = argument.substr(8);
        if (argument.starts_with("--members=")) members = std::stoul(std::string(argument.substr(10)));
    }
    const std::string text = replyOf(shape, length.isShort(), members);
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
