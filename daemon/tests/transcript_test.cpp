// A token count reads a Codex transcript's conversation id on its way through the file: the
// same id the header alone gives, also when the count goes on from where it stopped.
#include <fstream>

#include "daemon/transcript.hpp"
#include "harness.hpp"

namespace quord_test {
namespace {

const std::string kId = "0199a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a5b";

std::string header(const std::string& id, std::size_t padding = 0) {
    return R"({"type":"session_meta","payload":{"id":")" + id + R"(","pad":")" +
           std::string(padding, 'x') + "\"}}";
}

const std::string kTokens =
    R"({"type":"event_msg","payload":{"type":"token_count","info":{"total_token_usage":)"
    R"({"input_tokens":10,"cached_input_tokens":4,"output_tokens":3,"total_tokens":13}}}})";

void append(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::app | std::ios::binary) << text;
}

TEST(Transcript, CountingReadsTheConversationIdTheHeaderGives) {
    struct Case {
        const char* name;
        std::vector<std::string> writes;  // appended before each count in turn
        quord::TranscriptDialect dialect;
    };
    const Case cases[] = {
        {"a whole header", {header(kId) + "\n" + kTokens + "\n"}, quord::TranscriptDialect::codex},
        {"the header finished by a later write",
         {header(kId).substr(0, 20), header(kId).substr(20) + "\n", kTokens + "\n"},
         quord::TranscriptDialect::codex},
        {"another record first", {kTokens + "\n" + header(kId) + "\n"},
         quord::TranscriptDialect::codex},
        {"an id that is no id", {header("not;an-id") + "\n"}, quord::TranscriptDialect::codex},
        {"a header too long to read", {header(kId, 200u << 10) + "\n"},
         quord::TranscriptDialect::codex},
        {"a Claude transcript", {header(kId) + "\n"}, quord::TranscriptDialect::claude},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const quord::TranscriptFile file{dir.path + "/rollout.jsonl", c.dialect};
        quord::TranscriptUsageScan scan;
        for (const auto& w : c.writes) {
            append(file.path, w);
            quord::readTranscriptUsage(file, scan);
            EXPECT_EQ(scan.conversationId, quord::transcriptConversationId(file));
        }
    }
}

TEST(Transcript, AReplacedOrLostFileTakesItsIdWithIt) {
    TempDir dir;
    const quord::TranscriptFile file{dir.path + "/rollout.jsonl", quord::TranscriptDialect::codex};
    quord::TranscriptUsageScan scan;
    append(file.path, header(kId) + "\n" + kTokens + "\n");
    EXPECT_EQ(quord::readTranscriptUsage(file, scan).total, 13u);
    EXPECT_EQ(scan.conversationId, kId);

    const std::string other = "0199a1b2-0000-7e5f-8a9b-0c1d2e3f4a5b";
    fs::remove(file.path);
    append(file.path, header(other) + "\n");
    quord::readTranscriptUsage(file, scan);
    EXPECT_EQ(scan.conversationId, other);

    fs::remove(file.path);
    EXPECT_THROW(quord::readTranscriptUsage(file, scan), quord::RpcError);
    EXPECT_EQ(scan.conversationId, std::nullopt);
}

}  // namespace
}  // namespace quord_test
