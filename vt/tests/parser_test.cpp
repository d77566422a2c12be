// The parser alone: a table of bytes to action traces in both grammars, and random chunking
// giving the same trace as one feed.
#include <gtest/gtest.h>

#include <random>

#include "vt/tests/parser_trace.hpp"

using quor_vt::VtSyntax;
using quor_vt::testing::trace_of;

namespace {

constexpr VtSyntax R = VtSyntax::Reduced, F = VtSyntax::Full;

std::string repeat(std::string_view piece, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += piece;
    return out;
}

struct TraceCase {
    const char* name;
    VtSyntax syntax;
    std::string bytes;
    std::string trace;
};

const TraceCase kTraceCases[] = {
    {"text and controls", F, "ab\r\n\x07", "Pab\nX13\nX10\nX7\n"},
    {"utf8 and replacement", F, "\xe2\x82\xac\xe2\n\x80", "P\u20AC\uFFFD\nX10\nP\uFFFD\n"},
    {"reduced keeps a character across other controls", R, "\xe2\x01\x82\xac", "P\u20AC\n"},
    {"full flushes a character at any control", F, "\xe2\x01\x82\xac",
     "P\uFFFD\nX1\nP\uFFFD\uFFFD\n"},
    {"del is ignored", F,
     "a\x7f"
     "b",
     "Pab\n"},
    {"escape dispatch", F,
     "\x1b"
     "7\x1b(B\x1b#8",
     "E7\nE(B\nE#8\n"},
    {"csi parameters", F, "\x1b[1;22;333m", "C|;1;22;333m\n"},
    {"csi empty and absent", F, "\x1b[;5H\x1b[m", "C|;_;5H\nC|m\n"},
    {"csi marker and intermediates", F, "\x1b[?1049h\x1b[>4;2m\x1b[1 q\x1b[?2026$p",
     "C|?;1049h\nC|>;4;2m\nC|;1 q\nC|?;2026$p\n"},
    {"csi colon sub-parameters", F, "\x1b[38:2::10:20:30;4:3m", "C|;38:2:_:10:20:30;4:3m\n"},
    {"csi value capped", F, "\x1b[99999999A", "C|;65535A\n"},
    {"csi executes controls inside", F, "\x1b[1\n2H", "X10\nC|;12H\n"},
    {"csi restarted by escape", F, "\x1b[12\x1b[3H", "C|;3H\n"},
    {"csi cancelled", F,
     "\x1b[12\x18"
     "A",
     "PA\n"},
    {"malformed csi ignored to its final", F, "\x1b[1?2hX\x1b[1;2 3mY", "PXY\n"},
    {"too many parameters keep the first 32", F, "\x1b[7" + repeat(";", 79) + "m",
     "C|;7" + repeat(";_", 31) + "m\n"},
    {"osc bel and st", F, "\x1b]0;title\x07\x1b]8;;http://x\x1b\\", "O0;titleb\nO8;;http://xs\n"},
    {"full osc ends at any escape", F, "\x1b]0;t\x1b[Xok", "O0;ts\nC|X\nPok\n"},
    {"reduced osc abandoned by escape and a byte", R, "\x1b]0;t\x1b[Xok", "PXok\n"},
    {"full osc skips controls and cancels", F,
     "\x1b]0;a\x01"
     "b\x07\x1b]0;c\x18"
     "d",
     "O0;abb\nPd\n"},
    {"dcs passthrough", F, "\x1bP1$qm\x1b\\z", "H|;1$q\nDm\nU\nPz\n"},
    {"dcs ended by another escape", F, "\x1bPqab\x1b[1m", "H|q\nDab\nU\nC|;1m\n"},
    {"reduced dcs is text", R, "\x1bPq#1\x1b\\", "EP\nPq#1\nE\\\n"},
    {"apc pm sos are skipped", F, "\x1b_Gi=1;AAAA\x1b\\\x1b^x\x1b\\\x1bXy\x1b\\ok", "Pok\n"},
    {"reduced csi keeps raw bytes", R, "\x1b[?1;2h\x1b[>4m", "C?1;2|h\nC>4|m\n"},
    {"reduced csi buffers controls and escape", R,
     "\x1b[1\n\x1b"
     "A",
     "C1\n\x1b|A\n"},
    {"reduced overlong csi drops the 129th byte", R, "\x1b[" + std::string(129, '1') + "X", "PX\n"},
    {"reduced escape ignores controls", R,
     "\x1b\x01"
     "a\x1b(\x01"
     "Bb",
     "Pa\nE(B\nPb\n"},
    {"full escape executes controls", F,
     "\x1b\x01"
     "7",
     "X1\nE7\n"},
    {"escape before utf8 prints it", F, "\x1b\xc3\xa9", "P\u00E9\n"},
};

class ParserTable : public ::testing::TestWithParam<TraceCase> {};

TEST_P(ParserTable, TraceInOneFeedAndByteByByte) {
    const TraceCase& c = GetParam();
    EXPECT_EQ(trace_of(c.syntax, c.bytes), c.trace);
    EXPECT_EQ(trace_of(c.syntax, c.bytes, 1), c.trace);
}

INSTANTIATE_TEST_SUITE_P(Cases, ParserTable, ::testing::ValuesIn(kTraceCases),
                         [](const auto& info) {
                             std::string name = info.param.name;
                             for (char& ch : name) {
                                 if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             }
                             return name;
                         });

}  // namespace

TEST(VtParser, RandomChunksGiveTheSameTrace) {
    std::string corpus =
        "\x1b[?1049h\x1b[2J\x1b[1;38;5;214m\xe2\x94\x82 Hi \xe4\xb8\xad\xf0\x9f\x98\x80\x1b[0m\r\n"
        "\x1b]8;id=1;https://example.com\x1b\\link\x1b]8;;\x07\x1bP1$qm\x1b\\\x1b_x\x1b\\"
        "\x1b[38:2::1:2:3m\x1b(0q\x1b[?2004h\x1bM\x1b]0;t\x1b[Xok\xe2\x82\n\xff\xc3";
    for (int i = 0; i < 3; ++i) corpus += corpus;
    std::mt19937 rng(7);
    for (VtSyntax syntax : {R, F}) {
        std::string whole = trace_of(syntax, corpus);
        for (int round = 0; round < 40; ++round) {
            quor_vt::VtParser parser(syntax);
            quor_vt::testing::ParserTrace trace;
            for (std::size_t pos = 0; pos < corpus.size();) {
                std::size_t len = std::uniform_int_distribution<std::size_t>(1, 9)(rng);
                parser.feed(std::string_view(corpus).substr(pos, len), trace);
                pos += len;
            }
            ASSERT_EQ(trace.finish(), whole);
        }
    }
}

TEST(VtParser, ResetDropsWhatIsPending) {
    quor_vt::VtParser parser(F);
    quor_vt::testing::ParserTrace trace;
    parser.feed("\x1b[12", trace);
    EXPECT_EQ(parser.state(), quor_vt::ParserState::Csi);
    parser.reset();
    parser.feed("A\xe2", trace);
    parser.reset();
    parser.feed("B", trace);
    EXPECT_EQ(trace.finish(), "PAB\n");
}
