// Tail replay as tables: previous tail and new tail → reset and bytes to feed; the bounded
// overlap window; the mouse-negotiation test; control characters stripped from plain lines.
#include <gtest/gtest.h>

#include <random>

#include "term/TerminalReplay.hpp"

namespace quorlex::term {
namespace {

// Random printable bytes from a seed, so the only overlaps are the ones a case builds.
std::string stream(unsigned seed, std::size_t count) {
    // The standard fixes the output of mt19937 for a given seed, so each case sees the same bytes
    // on any platform.
    std::mt19937 random(seed);
    std::string out(count, ' ');
    // '!' is 33 and the remainder runs from 0 to 89, so the bytes span 33 to 122 ('z'): no spaces,
    // control bytes or escapes.
    for (char& c : out) c = static_cast<char>('!' + random() % 90);
    return out;
}

TEST(TerminalReplay, FeedsOnlyWhatFollowsThePreviousTail) {
    const std::string base = stream(0, 300);
    struct Case {
        const char* name;
        std::string previous, next;
        bool reset;
        std::string feed;
    };
    const std::vector<Case> cases = {
        {"first tail", "", "hello", true, "hello"},
        {"extension", "hello", "helloabc", false, "abc"},
        {"window moved, long overlap", base, base.substr(100) + "0123456789", false, "0123456789"},
        {"window moved, short overlap", "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxyzzy",
         "yzzy0123456789", false, "0123456789"},
        {"no overlap", "abcdef", "uvwxyz", true, "uvwxyz"},
        {"empty after a tail", "abcdef", "", true, ""},
        {"unchanged", "abcdef", "abcdef", false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TerminalReplay replay;
        // This step only installs the previous tail and its result is ignored; for "first tail" it
        // passes an empty one.
        replay.advance(c.previous);
        const auto step = replay.advance(c.next);
        EXPECT_EQ(step.reset, c.reset);
        EXPECT_EQ(step.feed, c.feed);
        // The new tail becomes the one to compare with next, even after a reset or when it is
        // empty.
        EXPECT_EQ(replay.previous(), c.next);
    }
}

TEST(TerminalReplay, OverlapSearchIsBoundedToItsWindow) {
    // previous 40 bytes, next 50 bytes starting with previous's last 35 (or 31).
    const std::string previous = stream(0, 40);
    // 40 - 5 leaves 35 shared bytes, which are found; 40 - 9 leaves 31, which are refused, even
    // when both tails are those same 31 bytes. advance() still honours the four-byte "yzzy"
    // overlap in the table above.
    EXPECT_EQ(longestTailOverlap(previous, previous.substr(5) + stream(500, 15)), 35u);
    EXPECT_EQ(longestTailOverlap(previous, previous.substr(9) + stream(500, 19)), std::nullopt);
    EXPECT_EQ(longestTailOverlap(previous.substr(9), previous.substr(9)), std::nullopt);

    // 3,000 and 2,000 bytes: candidates 976..2,000 only.
    const std::string longPrevious = stream(0, 3000);
    // 976 + 1024 makes the 2,000 bytes of the new tail. One shared byte fewer, 975 + 1025, falls
    // below the window and counts as no overlap.
    EXPECT_EQ(longestTailOverlap(longPrevious, longPrevious.substr(3000 - 976) + stream(5000, 1024)),
              976u);
    EXPECT_EQ(longestTailOverlap(longPrevious, longPrevious.substr(3000 - 975) + stream(5000, 1025)),
              std::nullopt);
}

TEST(TerminalReplay, MouseNegotiationIsMissingOnlyFromLongSynchronizedTails) {
    const std::string sync = "\x1b[?2026h";
    const auto tail = [&](std::size_t size, const std::string& extra) {
        std::string t = sync + extra;
        // Padding comes after the sequences, so `size` is the length of the whole tail, sequences
        // included.
        t.resize(size, 'x');
        return t;
    };
    // Each line below changes one thing about this tail: a byte less, an alternate-screen switch,
    // a mouse mode, or no synchronized output.
    EXPECT_TRUE(lacksMouseNegotiation(tail(65532, "")));
    EXPECT_FALSE(lacksMouseNegotiation(tail(65531, "")));
    EXPECT_FALSE(lacksMouseNegotiation(tail(65532, "\x1b[?1049h")));
    EXPECT_FALSE(lacksMouseNegotiation(tail(65532, "\x1b[?1006h")));
    EXPECT_FALSE(lacksMouseNegotiation(std::string(65532, 'x')));
}

TEST(TerminalReplay, StrippingKeepsEverythingButControlAndFormatCharacters) {
    // The literal is split because a hex escape takes all hex digits after it: "\x07b" would be
    // one character.
    EXPECT_EQ(strippingControlCharacters("a\x07" "b\r\n\tc"), "abc");
    EXPECT_EQ(strippingControlCharacters("caf\xC3\xA9 \xE2\x80\x8B" "x\xEF\xBB\xBF"), "caf\xC3\xA9 x");
    // C2 9B encodes U+009B, the one-character form of ESC [. Only that character goes; "1m" stays,
    // as no sequence is parsed.
    EXPECT_EQ(strippingControlCharacters("\xC2\x9B" "1m\xE4\xB8\xAD"), "1m\xE4\xB8\xAD");
}

}  // namespace
}  // namespace quorlex::term
