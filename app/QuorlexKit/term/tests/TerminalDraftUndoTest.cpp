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

namespace {

using P = TerminalDraftUndo::Position;

// Types `keys` one by one `gap` seconds apart, each on the draft the history predicts.
void typeKeys(TerminalDraftUndo& h, const std::string& keys, double& now, double gap) {
    for (char k : keys) {
        const P shown = h.predicted.value_or(P{});
        h.record(std::string(1, k), shown, now);
        now += gap;
    }
}

TEST(TerminalDraftUndo, TypingMergesWithinItsWindowAndUndoesAndRedoes) {
    TerminalDraftUndo h;
    double now = 100;
    typeKeys(h, "hello", now, 0.2);
    ASSERT_EQ(h.past.size(), 1u);
    EXPECT_EQ(h.past[0].inserted, "hello");
    EXPECT_EQ(h.undo(false, P{"hello", ""}), "\x7f\x7f\x7f\x7f\x7f");
    EXPECT_EQ(h.future.size(), 1u);
    EXPECT_EQ(h.undo(true, P{"", ""}), "\x1b[200~hello\x1b[201~");

    TerminalDraftUndo slow;
    typeKeys(slow, "hello", now, 1.0);
    EXPECT_EQ(slow.past.size(), 5u);
    EXPECT_EQ(slow.undo(false, P{"hello", ""}), "\x7f");

    // Backspaces start an edit of their own and read their removed text in order.
    TerminalDraftUndo b;
    typeKeys(b, "abc", now, 0.1);
    b.record("\x7f", P{"abc", ""}, now);
    b.record("\x7f", P{"ab", ""}, now + 0.1);
    ASSERT_EQ(b.past.size(), 2u);
    EXPECT_EQ(b.past[1].removed, "bc");
    // At the start of the draft a backspace changes nothing.
    TerminalDraftUndo empty;
    empty.record("\x7f", P{"", "x"}, now);
    EXPECT_TRUE(empty.past.empty());

    // The cursor two characters to the left of where the edit left it: arrows first.
    TerminalDraftUndo moved;
    typeKeys(moved, "abcd", now, 0.1);
    EXPECT_EQ(moved.undo(false, P{"ab", "cd"}), "\x1b[C\x1b[C\x7f\x7f\x7f\x7f");
    // A screen showing other text is not undone, and the stacks stay.
    TerminalDraftUndo other;
    typeKeys(other, "abcd", now, 0.1);
    EXPECT_EQ(other.undo(false, P{"zz", ""}), std::nullopt);
    EXPECT_EQ(other.past.size(), 1u);
}

TEST(TerminalDraftUndo, ControlKeysPastesAndChips) {
    double now = 50;
    TerminalDraftUndo h;
    typeKeys(h, "ab", now, 0.1);
    h.record("\x1b[D", P{"ab", ""}, now);
    EXPECT_EQ(h.predicted, std::nullopt);
    EXPECT_EQ(h.past.size(), 1u);
    h.record("\r", P{"ab", ""}, now);
    EXPECT_TRUE(h.past.empty());

    // A paste in pieces is collected up to its end marker, with its line ends made LF.
    TerminalDraftUndo p;
    p.record("\x1b[200~one\r\ntw", P{"", ""}, now);
    EXPECT_TRUE(p.past.empty());
    p.record("o\rthree\x1b[201~", P{"", ""}, now);
    ASSERT_EQ(p.past.size(), 1u);
    EXPECT_EQ(p.past[0].inserted, "one\ntwo\nthree");
    EXPECT_EQ(p.past[0].pastedCharacters, 13u);
    // Codex collapses it into a chip: one DEL undoes it, redo pastes the text again.
    const P chip{"[Pasted Content 13 chars]", ""};
    EXPECT_EQ(p.undo(false, chip), "\x7f");
    EXPECT_TRUE(p.future.back().atomicChip);
    EXPECT_EQ(p.undo(true, P{"", ""}), "\x1b[200~one\ntwo\nthree\x1b[201~");
    // A backspace behind the chip is one chip edit; undoing it pastes the text back.
    p.record("\x7f", chip, now + 5);
    ASSERT_EQ(p.past.size(), 2u);
    EXPECT_EQ(p.past[1].removed, "one\ntwo\nthree");
    EXPECT_EQ(p.undo(false, P{"", ""}), "\x1b[200~one\ntwo\nthree\x1b[201~");

    // An over-long paste clears the history and skips the rest of itself.
    TerminalDraftUndo big;
    typeKeys(big, "ab", now, 0.1);
    big.record("\x1b[200~" + std::string(70000, 'x'), P{"ab", ""}, now);
    EXPECT_TRUE(big.past.empty());
    EXPECT_TRUE(big.discardingPaste);
    big.record("tail\x1b[201~", P{"ab", ""}, now);
    EXPECT_FALSE(big.discardingPaste);

    // The 33rd edit drops the oldest.
    TerminalDraftUndo many;
    typeKeys(many, std::string(33, 'k'), now, 1.0);
    EXPECT_EQ(many.past.size(), 32u);
    // A draft over 4096 bytes resets on the next input and is never undone.
    const P huge{std::string(5000, 'y'), ""};
    many.record("z", huge, now + 10);
    EXPECT_TRUE(many.past.empty());
    EXPECT_EQ(many.undo(false, huge), std::nullopt);
}

}  // namespace
