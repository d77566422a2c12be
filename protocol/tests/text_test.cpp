// Credential masking, clipping, and the text JSON carries.
#include <gtest/gtest.h>

#include "protocol/json_plain.hpp"
#include "protocol/json_writer.hpp"
#include "protocol/strict_json.hpp"
#include "protocol/text.hpp"
#include "protocol/utf8.hpp"

using namespace quor_protocol;

TEST(RedactSecrets, MasksBearerValuesAndPrefixedTokens) {
    struct Case {
        std::string in;
        std::string out;
    };
    const Case cases[] = {
        {"Authorization: Bearer abcdefgh123", "Authorization: Bearer [REDACTED]"},
        // Seven bytes are too short to be a bearer value.
        {"Bearer abcdefg", "Bearer abcdefg"},
        {"bearer 12345678,next", "bearer [REDACTED],next"},
        {"BEARER 12345678 and Bearer 87654321", "BEARER [REDACTED] and Bearer [REDACTED]"},
        // Other spellings or a tab are not markers.
        {"BeArEr 12345678", "BeArEr 12345678"},
        {"Bearer\t12345678", "Bearer\t12345678"},
        // The marker ends with a token-ending ']': an already masked value stays as it is.
        {"Bearer [REDACTED]", "Bearer [REDACTED]"},
        {"Bearer [REDACTED]xyz", "Bearer [REDACTED]xyz"},
        {"Bearer ", "Bearer "},
        // Vendor prefixes: minimum bytes after each prefix.
        {"key=sk-ant-abcdef end", "key=[REDACTED] end"},
        // Too short for the Anthropic prefix, long enough for the plain secret-key prefix.
        {"key=sk-ant-abcde end", "key=[REDACTED] end"},
        {"key=sk-ant-abc end", "key=sk-ant-abc end"},
        {"sk-proj-123456", "[REDACTED]"},
        {"sk-12345678", "[REDACTED]"},
        {"sk-1234567", "sk-1234567"},
        {"token ghp_abcdefgh)", "token [REDACTED])"},
        {"gho_abcdefgh ghs_abcdefgh", "[REDACTED] [REDACTED]"},
        {"github_pat_abcdefgh", "[REDACTED]"},
        {"npm_abcdefgh'", "[REDACTED]'"},
        {std::string(kDaemonTokenPrefix) + "0123456789abcdef", "[REDACTED]"},
        {std::string(kLegacyTokenPrefix) + "0123456789abcdef", "[REDACTED]"},
        // Inside a word, and ended by non-ASCII white space.
        {"xsk-ant-abcdefgh\u00a0rest", "x[REDACTED]\u00a0rest"},
        {"\"sk-ant-abcdef\u3000\"", "\"[REDACTED]\u3000\""},
        // A short token does not hide a later long one.
        {"sk-ant-ab sk-ant-abcdefgh", "sk-ant-ab [REDACTED]"},
        // A bearer value already masked is not seen again by the prefix pass.
        {"Bearer sk-ant-abcdefgh", "Bearer [REDACTED]"},
        {"plain text, unchanged é ✓", "plain text, unchanged é ✓"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(redact_secrets(c.in), c.out) << c.in;
}

TEST(RedactSecrets, IsIdempotentAndLeavesInvalidBytesAlone) {
    std::string in = "a\xff Bearer abcdefghij \xc3 sk-proj-abcdefghij";
    std::string once = redact_secrets(in);
    EXPECT_EQ(once, "a\xff Bearer [REDACTED] \xc3 [REDACTED]");
    EXPECT_EQ(redact_secrets(once), once);
}

TEST(ClipText, TrimsAndShortensByCharacters) {
    struct Case {
        std::string in;
        std::size_t max;
        std::string out;
    };
    const Case cases[] = {
        {"  hello \n", 10, "hello"},
        {"hello", 5, "hello"},
        {"hello!", 5, "hell\u2026"},
        {"ééééé", 3, "éé\u2026"},
        {"abc", 1, "\u2026"},
        {"abc", 0, "\u2026"},
        {"", 0, ""},
        {"\u2003 x \u2028", 1, "x"},
    };
    for (const auto& c : cases) EXPECT_EQ(clip_text(c.in, c.max), c.out) << c.in;
}

TEST(UnicodeHelpers, FoldCaseAndTrim) {
    EXPECT_EQ(fold_case("Tool_Running"), "tool_running");
    EXPECT_EQ(fold_case("THIN\xE2\x84\xAAING"), "thinking");         // Kelvin sign folds to k
    EXPECT_EQ(fold_case("\xC3\x89t\xC3\xA9"), "\xC3\x89t\xC3\xA9");  // other letters stay
    EXPECT_EQ(fold_case("\xE2\x84"), "\xE2\x84");                    // a cut-off sign stays
    EXPECT_EQ(trim_unicode_whitespace(" \t\r\n a b \n"), "a b");
    EXPECT_EQ(trim_unicode_whitespace("\xC2\xA0x\xE3\x80\x80"), "x");  // no-break, ideographic
    EXPECT_EQ(trim_unicode_whitespace("\xE2\x80\xA8"), "");
    EXPECT_EQ(trim_unicode_whitespace("\xE2\x82\xAC"), "\xE2\x82\xAC");  // the euro sign
}

TEST(UnicodeHelpers, TrimOnlyWhiteSpaceCodePoints) {
    EXPECT_EQ(trim_unicode_whitespace("\u00a0\u1680 x y \u205f"), "x y");
    EXPECT_EQ(trim_unicode_whitespace("\u200b x"), "\u200b x");  // zero width space is not white
    EXPECT_EQ(trim_unicode_whitespace(" \xc2"), "\xc2");
    EXPECT_EQ(ascii_lower("ÀBc"), "Àbc");
}

TEST(JsonEscapedSize, MatchesWhatTheWritersWrite) {
    const std::string texts[] = {
        "",
        "plain text",
        std::string("\"\\\b\f\n\r\t", 7),
        std::string("\0\x01\x1f\x7f", 4),
        "caf\xc3\xa9 \xe2\x80\xa6 \xf0\x9f\x98\x80",
        "bad \xc3 \xed\xa0\x80 \xff end",  // malformed: each byte becomes U+FFFD
    };
    for (const auto& t : texts) {
        const std::string tree = nlohmann::ordered_json(t).dump(-1, ' ', false,
                                                                nlohmann::ordered_json::error_handler_t::replace);
        EXPECT_EQ(json_escaped_size(t), tree.size() - 2) << tree;
        std::string text;
        JsonTextWriter w(text);
        w.member("k", t);
        w.finish();
        if (w.exact()) {
            EXPECT_EQ(json_escaped_size(t), text.size() - std::string(R"({"k":""})").size()) << text;
        }
    }
}

// A bad byte or a cut character is found wherever it stands among runs of ASCII.
TEST(Utf8Validity, BadBytesAmongAsciiRuns) {
    const std::string run(17, 'a');
    struct Case {
        std::string text;
        bool valid;
    };
    const Case cases[] = {
        {run, true},
        {run + "\xe2\x94\x80" + run, true},
        {run + "\xff" + run, false},
        {run.substr(0, 8) + "\xe2\x94", false},
        {run.substr(0, 7) + "\x80" + run, false},
        {run + "\xc0\xaf", false},
        {run + "\xed\xa0\x80", false},
        {"", true},
    };
    for (const auto& c : cases) EXPECT_EQ(utf8::is_valid_utf8(c.text), c.valid) << c.text.size();
}

// Plain runs are passed a word at a time: a byte that stops one must be seen in every lane of
// the word and in the bytes after the last whole word, by the writer, its size and the reader.
TEST(JsonPlainRuns, EveryStopByteInEveryLane) {
    const std::string run(19, 'a');
    const std::string stops[] = {"\"", "\\", "\n", std::string(1, '\0'), "\x1f", "\x7f",
                                 "\xc3\xa9", "\xff"};
    for (const auto& stop : stops) {
        for (std::size_t at = 0; at <= run.size(); ++at) {
            const std::string s = run.substr(0, at) + stop + run.substr(at);
            const std::string where = "stop " + std::to_string(stop[0] & 0xff) + " at " +
                                      std::to_string(at);
            EXPECT_EQ(json_plain_end(s, 0), stop == "\x7f" ? s.size() : at) << where;
            const std::string tree = nlohmann::ordered_json(s).dump(
                -1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
            EXPECT_EQ(json_escaped_size(s), tree.size() - 2) << where;
            std::string text;
            JsonTextWriter w(text);
            w.member("k", s);
            w.finish();
            if (!utf8::is_valid_utf8(s)) {
                EXPECT_FALSE(w.exact()) << where;
                continue;
            }
            EXPECT_EQ(text, "{\"k\":" + tree + "}") << where;
            JsonReader read(tree);
            EXPECT_EQ(read.read_string(), s) << where;
            JsonReader skip(tree);
            EXPECT_NO_THROW(skip.skip_value()) << where;
            EXPECT_NO_THROW(skip.finish()) << where;
            // The same byte unescaped: a control character is refused wherever it stands.
            const std::string unescaped = "\"" + s + "\"";
            JsonReader raw(unescaped);
            if (static_cast<unsigned char>(stop[0]) < 0x20) {
                EXPECT_THROW(raw.read_string(), StrictJsonError) << where;
            }
        }
    }
}
