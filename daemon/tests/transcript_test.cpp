// A token count reads a Codex transcript's conversation id on its way through the file: the
// same id the header alone gives, also when the count goes on from where it stopped. A count
// in bounded steps comes to what one read gives, and a file changed under it is counted again.
// A transcript the real program wrote reads as its prompts, tool calls and answers.
#include <unistd.h>

#include <fstream>
#include <iterator>

#include "daemon/transcript.hpp"
#include "harness.hpp"
#include "sys/tests/test_paths.hpp"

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


// A Claude reply record: 100 input tokens and `output` output tokens.
std::string reply(const std::string& id, int output) {
    return R"({"type":"assistant","message":{"id":")" + id +
           R"(","role":"assistant","usage":{"input_tokens":100,"output_tokens":)" +
           std::to_string(output) + "}}}\n";
}

TEST(Transcript, CountingInStepsComesToWhatOneReadGives) {
    TempDir dir;
    const quord::TranscriptFile file{dir.path + "/big.jsonl", quord::TranscriptDialect::claude};
    // Long records without figures between the replies, so the file spans several steps; one
    // reply streamed over two records counts once, also across a step's end.
    const std::string filler = R"({"type":"user","message":{"content":")" +
                               std::string(64u << 10, 'x') + "\"}}\n";
    std::string text;
    for (int i = 0; i < 400; ++i) {
        text += reply("msg_" + std::to_string(i), 1) + filler;
        if (i % 7 == 0) text += reply("msg_" + std::to_string(i), 2);
    }
    append(file.path, text);
    const auto whole = quord::readTranscriptUsage(file);

    quord::TranscriptUsageScan scan;
    int steps = 0;
    quord::TranscriptTokens stepped;
    do {
        stepped = quord::readTranscriptUsage(file, scan, 0);
        ++steps;
        ASSERT_LE(scan.offset, text.size());
    } while (!scan.caughtUp && steps < 100);
    EXPECT_GT(steps, 2);
    EXPECT_EQ(scan.offset, text.size());
    EXPECT_EQ(stepped.total, whole.total);
    EXPECT_EQ(stepped.output, 400u + 400u / 7 + 1);
    EXPECT_EQ(stepped.input, 40000u);
}

TEST(Transcript, AFileChangedUnderTheCountIsCountedAgain) {
    struct Case {
        const char* name;
        void (*change)(const std::string& path);
        std::uint64_t total;
    };
    const Case cases[] = {
        {"appended", [](const std::string& p) { append(p, reply("c", 30)); }, 360},
        {"cut shorter",
         [](const std::string& p) { ASSERT_EQ(::truncate(p.c_str(), reply("a", 10).size()), 0); },
         110},
        {"rewritten in place, longer",
         [](const std::string& p) {
             std::ofstream(p, std::ios::binary | std::ios::trunc)
                 << reply("x", 11) + reply("y", 12) + reply("z", 13);
         },
         336},
        {"replaced by another file",
         [](const std::string& p) {
             ASSERT_EQ(::unlink(p.c_str()), 0);
             append(p, reply("x", 50) + reply("y", 60));
         },
         310},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const quord::TranscriptFile file{dir.path + "/t.jsonl", quord::TranscriptDialect::claude};
        append(file.path, reply("a", 10) + reply("b", 20));
        quord::TranscriptUsageScan scan;
        EXPECT_EQ(quord::readTranscriptUsage(file, scan).total, 230u);
        c.change(file.path);
        EXPECT_EQ(quord::readTranscriptUsage(file, scan).total, c.total);
        EXPECT_TRUE(scan.caughtUp);
    }
}

// Two turns of the real program, each a shell call and an answer; the program's own records
// (attachments, request copies with a user role, timings) show nothing.
TEST(Transcript, ARecordedClaudeTranscriptReadsAsItsConversation) {
    std::ifstream in(quor_sys::testing::sourcePath("daemon/tests/fixtures/claude-recorded.jsonl"),
                     std::ios::binary);
    const std::string text{std::istreambuf_iterator<char>(in), {}};
    ASSERT_FALSE(text.empty());
    TempDir dir;
    const quord::TranscriptFile file{dir.path + "/session.jsonl", quord::TranscriptDialect::claude};
    append(file.path, text);
    const std::vector<std::pair<std::string, std::string>> want = {
        {"user", "make a file"},
        {"assistant", "`Bash`"},
        {"assistant", "Done."},
        {"user", "make another file and tell me about it"},
        {"assistant", "`Bash`"},
        {"assistant", "Made `made-by-fake-model.txt` in the project folder.\n\nIt is empty; to check:\n\n"
                      "```sh\nls -l made-by-fake-model.txt\n```\n\n- **size**: 0 bytes\n- **owner**: you\n"},
    };
    const auto page = quord::readTranscriptPage(file, std::nullopt, 40);
    std::vector<std::pair<std::string, std::string>> got;
    for (const auto& m : page.messages) {
        got.emplace_back(m.role, m.text);
        EXPECT_TRUE(m.timestamp) << m.text;
    }
    EXPECT_EQ(got, want);
    EXPECT_FALSE(page.before);
    // Pages of two go back over the same messages, each once.
    std::vector<std::pair<std::string, std::string>> paged;
    std::optional<std::string> before;
    for (int i = 0; i < 10; ++i) {
        const auto p = quord::readTranscriptPage(file, before, 2);
        std::vector<std::pair<std::string, std::string>> these;
        for (const auto& m : p.messages) these.emplace_back(m.role, m.text);
        paged.insert(paged.begin(), these.begin(), these.end());
        if (!p.before) break;
        before = p.before;
    }
    EXPECT_EQ(paged, want);
}

}  // namespace
}  // namespace quord_test
