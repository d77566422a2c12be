// Codex interface readers and usage-limit text readers.
#include <gtest/gtest.h>

#include "vt/codex_readers.hpp"

using namespace quor_vt;
using Lines = std::vector<std::string>;

TEST(CodexReaders, PromptAndStatusLines) {
    // The bare marker counts as an empty prompt; the next line adds box borders and capitals,
    // which change nothing.
    EXPECT_TRUE(is_codex_prompt_line("\u203A"));
    EXPECT_TRUE(is_codex_prompt_line("\u2502 \u203A ASK CODEX TO DO ANYTHING \u2502"));
    EXPECT_TRUE(is_codex_prompt_line("\u00BB Type a message or /command"));
    EXPECT_TRUE(is_codex_prompt_line("codex>"));
    // Typed text makes this false, while codex_status_kind() below still answers prompt for a
    // marker with text. One reader asks whether the composer is empty, the other what sort of line
    // it is.
    EXPECT_FALSE(is_codex_prompt_line("\u203A fix the tests"));
    // The suggestions the empty composer rotates through are no typed text either.
    EXPECT_TRUE(is_codex_prompt_line("\u203A Find and fix a bug in @filename"));
    EXPECT_TRUE(is_codex_prompt_line("\u203A run /review on my current changes"));
    // One word more than the suggestion turns it into typed text, so a matching beginning is not
    // enough.
    EXPECT_FALSE(is_codex_prompt_line("\u203A Find and fix a bug in @filename now"));

    EXPECT_EQ(codex_status_kind("\u2022 Working (12s \u2022 esc to interrupt)"),
              CodexStatusKind::working);
    EXPECT_EQ(codex_status_kind("\u25E6 Thinking (3s \u2022 esc to interrupt) \u00B7 2 queued"),
              CodexStatusKind::working);
    EXPECT_EQ(codex_status_kind("\u2500 Worked for 2m 10s \u2500\u2500\u2500"),
              CodexStatusKind::worked);
    // The rule glyphs and the closing time are optional here, and "<1s" passes as a duration.
    EXPECT_EQ(codex_status_kind("Worked for <1s"), CodexStatusKind::worked);
    EXPECT_EQ(codex_status_kind("\u25B8 Worked for 9s \u2022 08:11"), CodexStatusKind::worked);
    EXPECT_EQ(codex_status_kind("\u25B8 Running touch notes.txt"), CodexStatusKind::none);
    // Letter case matters for this reader, unlike for the prompt texts above: the lower-case form
    // is no status.
    EXPECT_EQ(codex_status_kind("worked for 2m 10s"), CodexStatusKind::none);
    EXPECT_EQ(codex_status_kind("\u203A hi"), CodexStatusKind::prompt);
    // The words alone do not make a working line; this one lacks the elapsed seconds that the
    // accepted ones carry.
    EXPECT_EQ(codex_status_kind("Working (esc to interrupt)"), CodexStatusKind::none);
    EXPECT_EQ(codex_status_kind("\u25A0 Conversation interrupted - tell the model what to do"),
              CodexStatusKind::interrupted);
    EXPECT_EQ(codex_status_kind("Conversation interrupted"), CodexStatusKind::interrupted);
}

TEST(CodexReaders, ClaudeSpinnerLines) {
    EXPECT_TRUE(is_claude_spinner_line("\u2736 Herding\u2026 (53s \u00B7 \u2193 7.0k tokens)"));
    EXPECT_TRUE(is_claude_spinner_line("\u273D Writing the release notes\u2026"));
    // A finished turn can open with a similar glyph, but it has no ellipsis, so it must not read
    // as a running spinner.
    EXPECT_FALSE(is_claude_spinner_line("\u273B Worked for 12s"));
    // The still glyph of reduced motion opens transcript messages too: only its own shape.
    EXPECT_TRUE(is_claude_spinner_line("\u25CF Working\u2026"));
    EXPECT_TRUE(is_claude_spinner_line("\u25CF Cooking\u2026 (12s \u00B7 \u2193 1234 tokens)"));
    // With the still glyph, one word and the ellipsis pass, with or without the bracketed
    // counters; a sentence that ends in an ellipsis is ordinary transcript text.
    EXPECT_FALSE(is_claude_spinner_line("\u25CF Let me look at the file\u2026"));
    EXPECT_FALSE(is_claude_spinner_line("\u25CF Done\u2026 and more"));
}

TEST(CodexReaders, AttentionAbove) {
    // Each entry pairs a text with its row number, and the rows may have gaps, so distance is
    // measured in rows and not in entries.
    std::vector<RowLine> lines = {{"Approve command: ls", 10}, {"text", 14}, {"\u203A", 16}};
    // Asked from row 16, the heading at row 10 is six rows up and found; asked from row 17 it is
    // seven rows up and not_near.
    EXPECT_EQ(codex_attention_above(lines, 16), Attention::found);
    EXPECT_EQ(codex_attention_above(lines, 17), Attention::not_near);
    // Without the heading the lines end before an answer is reached, which is reported apart from
    // not_near.
    EXPECT_EQ(codex_attention_above({{"text", 14}, {"\u203A", 16}}, 16), Attention::ran_out);
}

TEST(CodexReaders, ComposerIndexAndCompaction) {
    // The composer is at index 1: text may stand above it, and the model line and a key hint below
    // it.
    Lines idle = {"Worked for 3s", "\u203A Ask Codex to do anything",
                  "gpt-6.2-astra high \u00B7 ~/work", "tab to queue message"};
    EXPECT_EQ(codex_composer_index(idle), 1u);
    // The same marker in front of a numbered option points into a menu, so there is no composer
    // even with the model line beneath.
    Lines menu = {"\u203A 1. Yes, proceed", "gpt-6.2-astra high \u00B7 x"};
    EXPECT_EQ(codex_composer_index(menu), std::nullopt);
    // Free text under the model line rules the composer out, where the key hint in the first list
    // did not.
    Lines trailing = {"\u203A", "gpt-6.2-astra high \u00B7 x", "more text"};
    EXPECT_EQ(codex_composer_index(trailing), std::nullopt);

    Lines compacting = {"\u2022 Compacting (4s \u2022 esc to interrupt)",
                        "\u2514 Making room to continue.", "\u203A",
                        "gpt-6.2-astra high \u00B7 ~/w"};
    EXPECT_TRUE(is_codex_compacting(compacting));
    Lines interrupted = compacting;
    // Puts a row between the status and its "Making room" row; the two must be adjacent.
    interrupted.insert(interrupted.begin() + 1, "other");
    EXPECT_FALSE(is_codex_compacting(interrupted));
    Lines gap = compacting;
    // Index 3 is just before the model line, so the blank row parts it from the prompt.
    gap.insert(gap.begin() + 3, "");
    EXPECT_FALSE(is_codex_compacting(gap));
}

TEST(CodexReaders, LimitLines) {
    auto reading = read_limit_line("note \u26A0\uFE0F weekly limit: only 7% left");
    // An assertion, since the next two expectations dereference the result.
    ASSERT_TRUE(reading);
    EXPECT_EQ(reading->percent_left, 7u);
    // The text ahead of the warning sign is handed back with its trailing space.
    EXPECT_EQ(reading->before, "note ");
    // A figure above 100 is refused, not clamped.
    EXPECT_EQ(read_limit_line("\u26A0 weekly limit: 150% left"), std::nullopt);
    EXPECT_EQ(read_limit_line("\u26A0 monthly limit: 5% left"), std::nullopt);
    // With two warning signs the last one decides: here nothing valid follows it, although the
    // first would have given 5. In the next case the last one holds the reading, and "+0" counts
    // as 0.
    EXPECT_EQ(read_limit_line("\u26A0 5h limit: 5% left \u26A0 nothing"), std::nullopt);
    EXPECT_EQ(read_limit_line("\u26A0 nothing \u26A0 5h limit: +0% left")->percent_left, 0u);

    EXPECT_TRUE(is_reset_wait_line("\u26A0 5h limit: 0% left"));
    EXPECT_TRUE(is_reset_wait_line("Limit resets in 2h"));
    EXPECT_TRUE(is_reset_wait_line("Usage limit reached, resets at 5pm"));
    EXPECT_TRUE(is_reset_wait_line("the 5h window resets at 5pm"));
    // "5h" must stand as a word of its own, so "5hours" does not name the window.
    EXPECT_FALSE(is_reset_wait_line("the 5hours window resets at 5pm"));
    EXPECT_FALSE(is_reset_wait_line("it resets at 5pm"));

    EXPECT_TRUE(is_reset_wait_heading("\u25A0 Waiting for reset\u2026"));
    EXPECT_FALSE(is_reset_wait_heading("waiting for resets"));
    EXPECT_TRUE(is_reset_wait_heading("You\u2019ve hit your usage limit. Resets at 5pm"));
    // Text ahead of the phrase keeps a line from being a heading.
    EXPECT_FALSE(is_reset_wait_heading("Note: limit reached, resets at 5pm"));
    // The second argument is the index to look up from: a wait line three rows above counts, while
    // in the next case one seven rows above does not.
    EXPECT_TRUE(reset_wait_above({"Limit resets in 1h", "a", "b", "\u203A"}, 3));
    EXPECT_FALSE(reset_wait_above({"Limit resets in 1h", "1", "2", "3", "4", "5", "6", "x"}, 7));
    // The heading is sixth from the end and still counts; one more row below it puts it out of
    // reach.
    EXPECT_TRUE(reset_wait_near_end({"waiting for reset", "1", "2", "3", "4", "5"}));
    EXPECT_FALSE(reset_wait_near_end({"waiting for reset", "1", "2", "3", "4", "5", "6"}));
}

TEST(CodexReaders, ResetReady) {
    EXPECT_TRUE(is_reset_ready({"Limit has reset \u00B7 press enter to continue"}));
    // The two halves may stand on separate rows with another between them, in any letter case.
    EXPECT_TRUE(is_reset_ready({"USAGE LIMIT HAS RESET", "x", "Press Enter To Continue"}));
    EXPECT_TRUE(is_reset_ready({"your usage limit has reset \u2014 press enter to continue"}));
    EXPECT_FALSE(is_reset_ready({"ok limit has reset. press enter to continue"}));
    // The key hint alone is not enough; the notice that the limit has reset must be there too.
    EXPECT_FALSE(is_reset_ready({"press enter to continue"}));
    EXPECT_FALSE(is_reset_ready({}));
}

TEST(CodexReaders, CleanComposer) {
    // Blank rows around the composer and finished output above it are allowed; the composer is
    // third from the bottom.
    Lines clean = {"done", "", "\u203A Ask Codex to do anything", "  ",
                   "gpt-6.2-astra high \u00B7 ~/w"};
    EXPECT_TRUE(clean_codex_composer(clean));
    Lines gpt_upper = {"\u203A\u203A ask codex to do anything", "GPT-6 whatever"};
    EXPECT_TRUE(clean_codex_composer(gpt_upper));
    Lines busy = clean;
    // The composer is still empty, but a working status above it means a turn is running, so it is
    // not clean.
    busy.insert(busy.begin() + 1, "\u2022 Working (1s \u2022 esc to interrupt)");
    EXPECT_FALSE(clean_codex_composer(busy));
    Lines high = {"\u203A Ask Codex to do anything", "a", "b", "c",
                  "gpt-6.2-astra high \u00B7 ~/w"};  // fifth from the bottom
    EXPECT_FALSE(clean_codex_composer(high));
    // An empty composer without the model line below it is not accepted either.
    Lines no_footer = {"\u203A Ask Codex to do anything", "something"};
    EXPECT_FALSE(clean_codex_composer(no_footer));
    Lines typed = {"\u203A fix it", "gpt-6.2-astra high \u00B7 ~/w"};
    EXPECT_FALSE(clean_codex_composer(typed));
}
