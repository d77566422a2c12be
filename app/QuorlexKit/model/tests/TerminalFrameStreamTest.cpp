// The frame stream's rules as one table: what the stream holds, one reply, and whether it is
// appended, kept unchanged, or breaks the stream (which then accepts only a full frame).
#include <gtest/gtest.h>

#include <functional>

#include "model/TerminalFrameStream.hpp"

namespace quorlex {
namespace {

// The defaults are those of the held cursor, so a case spells out just the field in which it
// departs from it.
TerminalFrameCursor at(std::uint64_t offset, std::string instance = "run-1",
                       std::uint64_t geometry = 3, bool verbatim = true) {
    return {std::move(instance), offset, geometry, verbatim};
}

// The identity fields have fixed values, so a reply belongs to the held session unless a case
// edits them. The screen line is built from the tail, which lets a test tell the reply's screen
// from the held one.
SessionSnapshot frame(std::string tail, std::optional<TerminalFrameRange> range) {
    SessionSnapshot s;
    s.id = "s1";
    s.startedAt = 100;
    s.pid = 41;
    s.holderPid = 40;
    s.ptyTail = std::move(tail);
    s.screenLines = {"line " + s.ptyTail};
    s.frameRange = std::move(range);
    return s;
}

// The stream holds "hello é!" (9 bytes, ending at offset 109).
const std::string heldTail = "hello \xC3\xA9!";
SessionSnapshot held() {
    // The grid entry begins at 100, which is 109 - 9, the offset of the first held byte.
    return frame(heldTail, TerminalFrameRange{at(109), {}, 9, {{100, 80, 24}}});
}

// retained is the length of the whole joined tail, not of the old part. With "abc" and 12 the 9
// held bytes stay and the cursor goes from 109 to 112; with 6 just the last 3 held bytes stay.
SessionSnapshot appendOf(std::string added, std::int64_t retained) {
    // The size is read before added is moved, as the order in which call arguments are evaluated
    // is not fixed.
    const auto end = 109 + added.size();
    return frame(std::move(added), TerminalFrameRange{at(end), at(109), retained, {}});
}

SessionSnapshot noChange() {
    SessionSnapshot s = frame("", TerminalFrameRange{at(109), at(109), {}, {}});
    // frame has put a "line " entry here, and an unchanged reply may carry no screen lines.
    s.screenLines.clear();
    return s;
}

template <class F>
SessionSnapshot edited(SessionSnapshot s, F edit) {
    edit(s);
    return s;
}

enum class Outcome { appended, unchanged, broken };

struct Case {
    const char* name;
    std::function<SessionSnapshot()> reply;
    Outcome outcome;
    std::string tail = {};  // the joined tail when not broken
};

// Three new bytes on nine held ones allow a retained count from 3 to 12. A count of 6 keeps the
// two bytes of é and the "!", while 5 would start at the second byte of é and breaks. The table
// must stay below heldTail, which it copies during static initialisation, in order of definition.
const std::vector<Case> cases = {
    {"append", [] { return appendOf("abc", 12); }, Outcome::appended, heldTail + "abc"},
    {"append keeping a part",
     [] { return appendOf("abc", 6); },
     Outcome::appended,
     "\xC3\xA9!abc"},
    {"retained equal to the new bytes", [] { return appendOf("abc", 3); }, Outcome::appended,
     "abc"},
    {"retained below the new bytes", [] { return appendOf("abc", 2); }, Outcome::broken},
    {"retained beyond the held tail", [] { return appendOf("abc", 13); }, Outcome::broken},
    {"keep starts inside a character", [] { return appendOf("abc", 5); }, Outcome::broken},
    {"offset gap differs from the new bytes",
     [] { return edited(appendOf("abc", 12), [](auto& s) { s.frameRange->cursor.offset++; }); },
     Outcome::broken},
    {"cursor behind after",
     [] {
         // The text is empty and 9 fits the held tail, so the backward step from 109 to 100 is the
         // one thing wrong.
         return edited(appendOf("", 9), [](auto& s) { s.frameRange->cursor.offset = 100; });
     },
     Outcome::broken},
    {"legacy instance",
     [] {
         return frame("abc", TerminalFrameRange{at(112, "legacy-1"), at(109, "legacy-1"), 12, {}});
     },
     Outcome::broken},
    {"not verbatim",
     [] {
         return edited(appendOf("abc", 12),
                       [](auto& s) { s.frameRange->cursor.verbatim = false; });
     },
     Outcome::broken},
    {"after of another instance",
     [] { return frame("abc", TerminalFrameRange{at(112, "run-2"), at(109, "run-2"), 12, {}}); },
     Outcome::broken},
    {"after of another geometry",
     [] {
         // Both cursors carry geometry 4, so after no longer matches the held cursor. The later
         // case that changes the geometry in the reply's cursor alone is an append.
         return frame("abc", TerminalFrameRange{at(112, "run-1", 4), at(109, "run-1", 4), 12, {}});
     },
     Outcome::broken},
    {"after at another offset",
     [] { return frame("abc", TerminalFrameRange{at(113), at(110), 12, {}}); },
     Outcome::broken},
    {"after not verbatim",
     [] {
         return frame("abc", TerminalFrameRange{at(112, "run-1", 3, false),
                                                at(109, "run-1", 3, false), 12, {}});
     },
     Outcome::broken},
    // A resize goes on with the output; the reply's grids tell where the new grid began.
    {"cursor moves to another geometry",
     [] { return edited(appendOf("abc", 12), [](auto& s) { s.frameRange->cursor.geometry = 4; }); },
     Outcome::appended, heldTail + "abc"},
    {"another start", [] { return edited(appendOf("abc", 12), [](auto& s) { s.startedAt++; }); },
     Outcome::broken},
    {"another holder",
     [] { return edited(appendOf("abc", 12), [](auto& s) { s.holderPid = 39; }); },
     Outcome::broken},
    {"pid on one side only",
     [] { return edited(appendOf("abc", 12), [](auto& s) { s.pid.reset(); }); },
     Outcome::broken},
    {"another device",
     [] { return edited(appendOf("abc", 12), [](auto& s) { s.deviceId = "mini"; }); },
     Outcome::broken},
    {"unchanged", noChange, Outcome::unchanged, heldTail},
    {"unchanged with text",
     [] { return edited(noChange(), [](auto& s) { s.ptyTail = "x"; }); },
     Outcome::broken},
    {"unchanged with a line",
     [] { return edited(noChange(), [](auto& s) { s.screenLines = {"x"}; }); },
     Outcome::broken},
    {"unchanged but moved",
     [] { return frame("", TerminalFrameRange{at(110), at(109), {}, {}}); },
     Outcome::broken},
};

TEST(TerminalFrameStream, JoinsOrBreaksByTheContinuityRules) {
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TerminalFrameStream stream;
        stream.apply(held());
        SessionSnapshot reply = c.reply();
        if (c.outcome == Outcome::broken) {
            EXPECT_THROW(stream.apply(reply), TerminalFrameStreamBreak);
            // A break leaves neither snapshot nor cursor, even where the refused reply was
            // consistent in itself, as with run-2.
            EXPECT_FALSE(stream.previous());
            EXPECT_FALSE(stream.cursor());
            // Recovery: only a full frame is taken now, and a continuation is refused.
            EXPECT_THROW(stream.apply(appendOf("abc", 12)), TerminalFrameStreamBreak);
            EXPECT_EQ(stream.apply(held()).ptyTail, heldTail);
            continue;
        }
        const SessionSnapshot shown = stream.apply(reply);
        EXPECT_EQ(shown.ptyTail, c.tail);
        EXPECT_EQ(stream.cursor(), reply.frameRange->cursor);
        if (c.outcome == Outcome::appended) {
            EXPECT_EQ(shown.frameAppend, reply.ptyTail);
            EXPECT_EQ(shown.screenLines, reply.screenLines);
            EXPECT_EQ(shown.ptyTail.size(), static_cast<std::size_t>(*reply.frameRange->retained));
        } else {
            // Empty rather than absent: absent is what a full frame gives, as the next test
            // expects.
            EXPECT_EQ(shown.frameAppend, std::string());
            EXPECT_EQ(shown.screenLines, held().screenLines);
            // The held tail's grids go with it.
            EXPECT_EQ(shown.frameRange->grids, held().frameRange->grids);
        }
    }
}

TEST(TerminalFrameStream, FullFramesReplaceAndTheLargestWindowIsAccepted) {
    TerminalFrameStream stream;
    EXPECT_THROW(stream.apply(appendOf("abc", 12)), TerminalFrameStreamBreak);
    const SessionSnapshot full = stream.apply(frame("plain", std::nullopt));
    EXPECT_FALSE(full.frameAppend);
    EXPECT_FALSE(stream.cursor());

    // Nine held bytes and 65527 new ones make exactly 65536, the largest joined tail taken; one
    // more byte breaks.
    const std::string big(65536 - 9, 'x');
    stream.apply(held());
    EXPECT_EQ(stream.apply(appendOf(big, 65536)).ptyTail.size(), 65536u);
    // The append has moved the cursor to 65636, so the stream is loaded again; otherwise after at
    // 109 would not match, and the break would prove nothing about the size limit.
    stream.apply(held());
    EXPECT_THROW(stream.apply(appendOf(big + "y", 65537)), TerminalFrameStreamBreak);
}

TEST(TerminalFrameStream, AnUnchangedReplyKeepsTheDraftOnlyOnAnUnrecognisedScreen) {
    for (const auto state : {ScreenState::unrecognized, ScreenState::empty_input_box}) {
        TerminalFrameStream stream;
        stream.apply(edited(held(), [](auto& s) { s.hasTerminalDraft = true; }));
        const SessionSnapshot shown =
            stream.apply(edited(noChange(), [&](auto& s) { s.screenState = state; }));
        // The held frame has a draft and the replies differ just in their screen state, so that
        // state decides the flag: kept for unrecognized, cleared for empty_input_box.
        EXPECT_EQ(shown.hasTerminalDraft, state == ScreenState::unrecognized);
    }
}

}  // namespace
}  // namespace quorlex
