// The Codex prompt draft read from the screen: split at the cursor, rows joined, the
// placeholder dropped, and every screen that is not a prompt read as none.
#include <gtest/gtest.h>

#include "term/TerminalDraftUndo.hpp"

using namespace quorlex::term;

namespace {

std::optional<TerminalDraftUndo::Position> draftAfter(const std::string& bytes, unsigned rows = 10) {
    TerminalOptions options;
    options.cols = 40;
    options.rows = rows;
    Terminal t(options);
    t.feed(bytes);
    return TerminalDraftUndo::draft(t);
}

TEST(TerminalDraftUndo, ReadsThePromptSplitAtTheCursor) {
    using P = TerminalDraftUndo::Position;
    struct Case {
        const char* name;
        std::string bytes;
        std::optional<P> draft;
    };
    const std::string marker = "\u203A ";
    const Case cases[] = {
        {"placeholder", marker + "Ask Codex to do anything\x1b[1;3H", P{"", ""}},
        {"typed", marker + "hello", P{"hello", ""}},
        {"cursor back", marker + "hello\x1b[2D", P{"hel", "lo"}},
        {"three rows", "output\r\n" + marker + "first   \r\n  second\r\n  thi", P{"first\nsecond\nthi", ""}},
        {"placeholder after text", marker + "xAsk Codex to do anything\x1b[1;4H",
         P{"x", "Ask Codex to do anything"}},
        {"other marker", "\u00BB go", P{"go", ""}},
        {"cursor in the prefix", marker + "hello\r\x1b[1C", std::nullopt},
        {"no prompt above", "plain\r\n  text", std::nullopt},
        {"not a continuation", marker + "a\r\n- b", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(draftAfter(c.bytes), c.draft) << c.name;

    // A prompt 33 rows above the cursor is too far; 32 is not.
    std::string far = marker + "top";
    for (int i = 0; i < 32; ++i) far += "\r\n  more";
    EXPECT_TRUE(draftAfter(far, 40).has_value());
    EXPECT_FALSE(draftAfter(far + "\r\n  last", 40).has_value());
}

}  // namespace
