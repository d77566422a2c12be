// A Codex session the real program wrote, a shell call and two answers, reads as its prompts,
// its tool call and its answers. Each prompt of a transcript page carries the turn it began,
// as the program wrote it: its
// start, the end the program recorded (none while the turn runs) and the tokens its replies
// used, a reply streamed over several records counted once. A page that ends between a
// prompt and its answers still reads the prompt's whole turn.
#include <fstream>
#include <iterator>

#include "daemon/transcript.hpp"
#include "harness.hpp"
#include "model/SessionMessagePage.hpp"
#include "sys/tests/test_paths.hpp"

namespace quord_test {
namespace {

using quorlex::ProviderTurn;

std::string fixtureText(const std::string& name) {
    std::ifstream in(quor_sys::testing::sourcePath("daemon/tests/fixtures/") + name,
                     std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// The first `lines` records of a fixture, as a file still being written would hold them.
std::string firstLines(const std::string& text, std::size_t lines) {
    std::size_t at = 0;
    for (std::size_t i = 0; i < lines && at != std::string::npos; ++i) at = text.find('\n', at) + 1;
    return text.substr(0, at);
}

std::int64_t ms(const char* stamp) { return *quorlex::parseMessageTimeMs(stamp); }

// A provider writes a record's zone as Z, or as an offset with or without a colon.
TEST(TranscriptTime, TheZoneIsReadInEachFormAProviderWrites) {
    const std::pair<const char*, std::optional<std::int64_t>> cases[] = {
        {"2025-03-01T09:30:12Z", 1740821412000},
        {"2025-03-01T09:30:12.250Z", 1740821412250},
        {"2025-03-01T11:30:12+0200", 1740821412000},
        {"2025-03-01T11:30:12+02:00", 1740821412000},
        {"2025-03-01T07:30:12.5-02:00", 1740821412500},
        {"2025-03-01T11:30:12+02", std::nullopt},
        {"2025-03-01T11:30:12+02:0", std::nullopt},
        {"yesterday", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [stamp, expected] : cases) EXPECT_EQ(quord::transcriptTimeMs(stamp), expected) << stamp;
}

std::string claudePrompt(const char* text, const char* at) {
    return std::string(R"({"type":"user","message":{"role":"user","content":")") + text +
           R"("},"timestamp":")" + at + "\"}\n";
}

std::string claudeReply(const char* request, int input, int output) {
    return std::string(R"({"type":"assistant","requestRef":")") + request +
           R"(","message":{"id":"msg_1","role":"assistant","content":[{"type":"text","text":"ok"}],)"
           R"("usage":{"input_tokens":)" + std::to_string(input) + R"(,"output_tokens":)" +
           std::to_string(output) + R"(}},"timestamp":"2026-01-01T00:00:02Z"})" + "\n";
}

using Turns = std::vector<std::pair<std::string, std::optional<ProviderTurn>>>;

Turns promptTurns(const std::vector<quord::TranscriptMessage>& messages) {
    Turns out;
    for (const auto& m : messages)
        if (m.role == "user") out.emplace_back(m.text, m.turn);
    return out;
}

TEST(TranscriptTurns, ARecordedCodexSessionReadsWithItsToolCall) {
    TempDir dir;
    const quord::TranscriptFile file{dir.path + "/rollout.jsonl", quord::TranscriptDialect::codex};
    std::ofstream(file.path, std::ios::binary) << fixtureText("codex-tool-call.jsonl");
    std::vector<std::pair<std::string, std::string>> got;
    for (const auto& m : quord::readTranscriptPage(file, std::nullopt, 40).messages)
        got.emplace_back(m.role, m.text);
    const std::vector<std::pair<std::string, std::string>> want = {
        {"user", "make a file"},
        {"assistant", "`exec_command`"},
        {"assistant", "Done."},
        {"user", "make another file and tell me about it"},
        {"assistant", "Done."},
    };
    EXPECT_EQ(got, want);
}

struct Case {
    const char* name;
    std::string transcript;
    quord::TranscriptDialect dialect;
    Turns want;
};

TEST(TranscriptTurns, EachPromptCarriesTheTurnTheProgramWrote) {
    using quord::TranscriptDialect;
    const std::string claude = fixtureText("claude-recorded.jsonl");
    const std::string codex = fixtureText("codex-recorded.jsonl");
    ASSERT_FALSE(claude.empty() || codex.empty());
    const Case cases[] = {
        {"two finished Claude turns, two requests each", claude, TranscriptDialect::claude,
         {{"make a file", ProviderTurn{ms("2026-12-17T09:31:03.680Z"), ms("2026-12-17T09:31:05.162Z"), 30}},
          {"make another file and tell me about it",
           ProviderTurn{ms("2026-12-17T09:39:34.824Z"), ms("2026-12-17T09:39:44.209Z"), 30}}}},
        {"a Claude turn still running", firstLines(claude, 23), TranscriptDialect::claude,
         {{"make a file", ProviderTurn{ms("2026-12-17T09:31:03.680Z"), std::nullopt, 15}}}},
        {"a finished Codex turn, closed by its id", codex, TranscriptDialect::codex,
         {{"make a filethanks",
           ProviderTurn{ms("2026-12-17T10:15:00.535Z"), ms("2026-12-17T10:15:01.244Z"), 15}}}},
        {"two Codex turns, the first with a shell call", fixtureText("codex-tool-call.jsonl"),
         TranscriptDialect::codex,
         {{"make a file", ProviderTurn{ms("2026-12-17T12:33:02.685Z"), ms("2026-12-17T12:33:03.118Z"), 30}},
          {"make another file and tell me about it",
           ProviderTurn{ms("2026-12-17T12:50:23.772Z"), ms("2026-12-17T12:50:23.871Z"), 15}}}},
        {"a Codex turn still running", firstLines(codex, 13), TranscriptDialect::codex,
         {{"make a filethanks", ProviderTurn{ms("2026-12-17T10:15:00.535Z"), std::nullopt, 15}}}},
        {"a streamed reply counts once; a turn cut short by the next prompt has no end",
         claudePrompt("one", "2026-01-01T00:00:01.5Z") + claudeReply("r1", 10, 5) +
             claudeReply("r1", 10, 9) + claudeReply("r2", 1, 1) +
             claudePrompt("two", "2026-01-01T00:00:03Z"),
         TranscriptDialect::claude,
         {{"one", ProviderTurn{ms("2026-01-01T00:00:01.500Z"), std::nullopt, 21}},
          {"two", ProviderTurn{ms("2026-01-01T00:00:03Z"), std::nullopt, std::nullopt}}}},
        {"a prompt followed by nothing of its turn before the next", 
         claudePrompt("one", "2026-01-01T00:00:01Z") + claudePrompt("two", "2026-01-01T00:00:03Z"),
         TranscriptDialect::claude,
         {{"one", std::nullopt}, {"two", ProviderTurn{ms("2026-01-01T00:00:03Z"), std::nullopt, std::nullopt}}}},
    };
    for (const auto& c : cases) {
        TempDir dir;
        const quord::TranscriptFile file{dir.path + "/session.jsonl", c.dialect};
        std::ofstream(file.path, std::ios::binary) << c.transcript;
        EXPECT_EQ(promptTurns(quord::readTranscriptPage(file, std::nullopt, 40).messages), c.want)
            << c.name;
        // Pages of one message each: a prompt's answers lie in the newer page.
        Turns paged;
        std::optional<std::string> before;
        for (int i = 0; i < 60; ++i) {
            const auto page = quord::readTranscriptPage(file, before, 1);
            auto these = promptTurns(page.messages);
            paged.insert(paged.begin(), these.begin(), these.end());
            if (!page.before) break;
            before = page.before;
        }
        EXPECT_EQ(paged, c.want) << c.name;
    }
}

}  // namespace
}  // namespace quord_test
