// The one-pass readers of session replies and of the long poll's replies against the tree
// reader, reply by reply.
#include <gtest/gtest.h>

#include <string>
#include <variant>

#include "model/RpcEnvelope.hpp"
#include "model/SessionSnapshot.hpp"
#include "model/WorkspaceUpdate.hpp"

namespace quorlex {
namespace {

// Holds the one-pass readers of reply texts to the results of the reader that first builds a JSON
// tree, for session snapshots and for workspace updates. Each reply is read both ways, outcomeOf
// turns the record or the thrown error into one comparable value, and the two values must be
// equal. The tree reader is the reference, so the rows carry no expected result. fullRecord,
// okReply and fullWith build the replies, often by adding odd members behind a complete record.
struct Refusal {
    QuorRPCError::Kind kind;
    std::string text;
    bool operator==(const Refusal&) const = default;
};
// Variant equality first compares which alternative is held, so a record on one side and a refusal
// on the other are unequal. Two refusals are equal only if both their kind and their text agree.
template <class R>
using OutcomeOf = std::variant<R, Refusal>;
using Outcome = OutcomeOf<SessionSnapshot>;

// Calls the reader and returns its record, or the QuorRPCError it threw as a Refusal. Parsing and
// decoding both belong inside the callable, since an error thrown outside it would end the test
// instead of being compared. Other exception types are not caught and fail the test.
template <class Read>
auto outcomeOf(Read&& read) -> OutcomeOf<decltype(read())> {
    try {
        return read();
    } catch (const QuorRPCError& e) {
        // A daemon error is told apart by its code and message, so code "gone" with message "no
        // session" becomes "gone/no session". Other kinds have only their reason. With the text
        // compared too, a one-pass reader must fail for the same cause as the tree reader, not
        // merely fail.
        return Refusal{e.kind(), e.kind() == QuorRPCError::Kind::daemonError
                                     ? e.code() + "/" + e.message()
                                     : e.reason()};
    }
}

// Text for a failure message: the record as JSON, or the refusal's text. It is built only when an
// expectation fails, so the large replies cost nothing extra when they pass.
template <class R>
std::string describe(const OutcomeOf<R>& o) {
    if (const auto* r = std::get_if<R>(&o)) return r->toJson().dump();
    return std::get<Refusal>(o).text;
}

// A snapshot with every list and most optional fields filled, as a daemon writes it.
std::string fullRecord() {
    // The record is filled through its members and written by toJson, so the text keeps to the
    // writer's own keys and forms when those change.
    SessionSnapshot s;
    s.id = "s1";
    s.title = "Fix the parser";
    s.conversationTitle = "parser";
    s.cwd = "/home/u/p";
    s.kind = SessionKind::codex;
    s.provider = "codex";
    s.model = "m-large";
    s.configuredEffort = "high";
    s.state = AgentState::done;
    s.screenState = ScreenState::permission_prompt;
    s.screenEpoch = 42;
    s.terminalForegroundPGID = 77;
    s.pid = 100;
    s.holderPid = 99;
    s.startedAt = 1'700'000'000;
    s.lastOutputAt = 1'700'000'100;
    s.exitCode = 0;
    s.statusPills = {StatusPill{"k", "text", "warn"}};
    s.activePrompt = "go on";
    s.pendingQuestionCount = 2;
    s.queuedPrompts = {QueuedPrompt{"q1", "next", {}}};
    TurnItem turn;
    turn.id = "t1";
    turn.role = "assistant";
    turn.summary = "did it";
    s.turns = {turn};
    // Four lines chosen to catch a reader that alters text: repeated spaces, an empty line, and
    // characters of two and three bytes.
    s.screenLines = {"$ ls", "a  b  c", "", "\xC3\xA9t\xC3\xA9 \xE2\x94\x80"};
    // One style for each screen line, empty where a line has none. Rows below replace one list and
    // not the other, so their lengths no longer match.
    s.screenStyles = {"4,0,1,0", "", "", "2,1,196,-1"};
    // Carriage return, newline, escape, quote, backslash and tab must all be escaped in JSON. The
    // one-pass reader therefore has to undo each escape instead of copying the bytes between the
    // quotes.
    s.ptyTail = "$ ls\r\n\x1b[1ma  b  c\x1b[0m\r\n\"quoted\" \\ back\t";
    s.tailState = "\x1b[?25h";
    s.workspaceOutputRevision = "r7";
    return s.toJson().dump();
}

// Wraps a result in a successful reply. The result is pasted in as it stands, which lets rows pass
// broken JSON as well.
std::string okReply(const std::string& result) { return R"({"id":"req-1","ok":true,"result":)" + result + "}"; }

// The full record with `members` added at its end; a later key overrides an earlier one.
std::string fullWith(const std::string& members) {
    std::string record = fullRecord();
    // Takes off the closing brace so that the members can follow the last one; the return puts the
    // brace back.
    record.pop_back();
    return okReply(record + "," + members + "}");
}

TEST(SessionReplyReader, ReadsEveryReplyAsTheTreeReaderDoes) {
    const std::string cursor = R"({"instance":"i","offset":2,"geometry":0,"verbatim":true})";
    // Two members without outer braces, ready for fullWith. The grids start at offsets 0 and 2,
    // the second one at the cursor's own offset.
    const std::string frameMembers =
        R"("frame_range":{"cursor":)" + cursor +
        R"(,"retained":2,"grids":[{"offset":0,"cols":120,"rows":40},{"offset":2,"cols":80,)"
        R"("rows":24}]},"terminal_modes":{"alternate_screen":false,"mouse_tracking":0,)"
        R"("mouse_encoding":0,"alternate_scroll":true,"cursor_visible":true})";
    // Lines "0" to "299", each different, so keeping the wrong end of the list when it is cut
    // would show up in the comparison.
    std::string manyLines = "[";
    for (int i = 0; i < 300; ++i) manyLines += (i ? ",\"" : "\"") + std::to_string(i) + "\"";
    manyLines += "]";
    // With the one already in the text this makes 2,000,001 empty turns in about 6 MB. Each is
    // tiny, so the reply is heavy in its number of values more than in its bytes.
    std::string manyValues = R"({"ok":true,"result":{"id":"s1","turns":[{})";
    for (int i = 0; i < 2'000'000; ++i) manyValues += ",{}";
    manyValues += "]}}";
    const std::string longLine(9000, 'x');
    // A three-byte character stands just before the last 65,534 bytes. A cut that keeps the final
    // 65,536 bytes would take only two of its three, so this tail shows whether both readers treat
    // a split character alike.
    const std::string longTail = std::string(70'000, 'y') + "\xE2\x94\x80" + std::string(65'534, 'z');

    // Many rows test what a one-pass reader must take back. When a second result replaces the
    // first, the pty_tail and lines already gathered from "a" must not leak into "b". When result
    // comes before ok, or beside an error, the record may be read before it is known whether the
    // reply succeeded. Where a member is repeated, a later bad value must undo an earlier good
    // one.
    const std::string cases[] = {
        // whole records, and the least one
        okReply(fullRecord()),
        okReply(R"({"id":"s1"})"),
        okReply(R"({"id":"s1","pty_tail":"a\u001b[0m\n\u00e9","screen_lines":[]})"),
        // unknown keys, some named like the terminal's texts at other depths
        fullWith(R"("extra":{"pty_tail":"no","screen_lines":[1]},"zz":[[["x"]],{"a":null}])"),
        R"({"pty_tail":"top","meta":{"result":{"pty_tail":"x"}},"ok":true,"result":{"id":"s1"}})",
        R"({"id":"r","result":{"id":"s1","pty_tail":"t"},"ok":true,"screen_lines":["z"]})",
        // mistyped terminal texts: each falls back alone
        fullWith(R"("pty_tail":5)"),
        fullWith(R"("pty_tail":null)"),
        fullWith(R"("pty_tail":["a"])"),
        fullWith(R"("pty_tail":{"a":"b"})"),
        fullWith(R"("pty_tail":true,"tail_state":1.5)"),
        fullWith(R"("screen_lines":"a")"),
        fullWith(R"("screen_lines":["a",1])"),
        fullWith(R"("screen_lines":["a",null])"),
        fullWith(R"("screen_lines":[["a"]])"),
        fullWith(R"("screen_lines":[{"a":"b"},"c"])"),
        fullWith(R"("screen_lines":{})"),
        fullWith(R"("screen_styles":["1,0,1,0"])"),
        fullWith(R"("screen_styles":[[],"","",""])"),
        // the last of repeated keys, and of repeated results
        fullWith(R"("pty_tail":"second")"),
        fullWith(R"("pty_tail":"second","pty_tail":7)"),
        fullWith(R"("screen_lines":[1],"screen_lines":["x","y","z","w"])"),
        R"({"ok":true,"result":{"id":"a","pty_tail":"t","screen_lines":["l"]},"result":{"id":"b"}})",
        // the record's own members: repeated, nulled, nested, beside a result replaced
        fullWith(R"("title":"second","title":null,"kind":"codex","provider":null)"),
        fullWith(R"("frame_range":{"retained":1},"frame_range":5,"pid":1.5e3)"),
        fullWith(R"("status_pills":[{"key":"a","text":"b"}],"turns":{"x":1},"device_id":null)"),
        R"({"ok":true,"result":{"id":"a","title":"t"},"result":5})",
        R"({"ok":true,"result":5,"result":{"id":"b","title":"t","cwd":"/\u00e9"}})",
        R"({"result":{"id":"a","title":"t"},"ok":true,"title":"top","x":{"title":"in"}})",
        // a frame's range and terminal modes: the shape the daemon writes, repeated keys, and
        // shapes read only by the tree readers, which take, leave or refuse them
        fullWith(frameMembers),
        fullWith(R"("frame_range":{"cursor":{"instance":"a","offset":9,"geometry":3,)"
                 R"("verbatim":false},"after":{"instance":"b","offset":1,"geometry":2,)"
                 R"("verbatim":true},"retained":-4,"grids":[]},"terminal_modes":{)"
                 R"("mouse_encoding":1006,"mouse_tracking":1003,"alternate_screen":true})"),
        fullWith(frameMembers + R"(,"frame_range":{"grids":[],"cursor":{"verbatim":true,)"
                 R"("geometry":1,"offset":5,"instance":"c","offset":6},"grids":[{"rows":2,)"
                 R"("cols":3,"offset":4}]},"terminal_modes":{"alternate_screen":false,)"
                 R"("mouse_tracking":0,"mouse_encoding":0,"cursor_visible":false})"),
        fullWith(R"("frame_range":{"after":)" + cursor + "}"),
        fullWith(R"("frame_range":{"cursor":)" + cursor +
                 R"(,"cursor":{"instance":"j","offset":1,"geometry":0}})"),
        fullWith(R"("frame_range":{"cursor":)" + cursor +
                 R"(,"grids":[{"offset":0,"cols":1,"rows":1},{"offset":1,"cols":2,"rows":2}],)"
                 R"("grids":[{"offset":3,"cols":4,"rows":5}]})"),
        fullWith(R"("frame_range":{"cursor":)" + cursor + R"(,"grids":[{"offset":0,"cols":1}]})"),
        fullWith(R"("frame_range":{"cursor":)" + cursor + R"(,"extra":[1,{"a":2}]})"),
        fullWith(R"("frame_range":{"cursor":)" + cursor + R"(,"after":null,"retained":null})"),
        fullWith(R"("frame_range":{"cursor":)" + cursor + R"(,"grids":null})"),
        fullWith(R"("frame_range":{"cursor":{"instance":"i","offset":1,"geometry":0,)"
                 R"("verbatim":true,"more":{}}})"),
        fullWith(R"("frame_range":{"cursor":)" + cursor +
                 R"(,"grids":[{"offset":0,"cols":1,"rows":1,"x":{"y":[1]}}]})"),
        fullWith(R"("frame_range":null,"terminal_modes":null)"),
        fullWith(R"("frame_range":{"cursor":{"instance":"i","offset":1,"geometry":0}})"),
        fullWith(R"("frame_range":{"cursor":{"instance":"i","offset":1.5,"geometry":0,)"
                 R"("verbatim":true}})"),
        fullWith(R"("frame_range":{"cursor":{"instance":"i","offset":-1,"geometry":0,)"
                 R"("verbatim":true}})"),
        fullWith(R"("frame_range":{"cursor":)" + cursor +
                 R"(,"grids":[{"offset":0,"cols":4294967296,"rows":1}]})"),
        fullWith(R"("frame_range":{"cursor":)" + cursor + R"(,"grids":[1]})"),
        fullWith(R"("frame_range":{"cursor":{"instance":7,"offset":1,"geometry":0,)"
                 R"("verbatim":true}})"),
        fullWith(R"("frame_range":"none")"),
        fullWith(R"("frame_range":[)" + cursor + R"(])"),
        fullWith(R"("terminal_modes":{"alternate_screen":true})"),
        fullWith(R"("terminal_modes":{"alternate_screen":true,"mouse_tracking":70000,)"
                 R"("mouse_encoding":0})"),
        fullWith(R"("terminal_modes":{"alternate_screen":"yes","mouse_tracking":0,)"
                 R"("mouse_encoding":0})"),
        fullWith(R"("terminal_modes":{"alternate_screen":true,"mouse_tracking":0,)"
                 R"("mouse_encoding":0,"cursor_visible":null,"later":1})"),
        fullWith(R"("terminal_modes":[true])"),
        // cut to the snapshot's bounds
        fullWith(R"("screen_lines":)" + manyLines),
        fullWith(R"("screen_lines":[")" + longLine + R"("],"screen_styles":[")" + longLine + R"("])"),
        fullWith(R"("tail_state":")" + longLine + R"(")"),
        fullWith(R"("pty_tail":")" + longTail + R"(")"),
        // refusals: strict fields, results that are no record, refusals, not JSON, too big
        fullWith(R"("screen_epoch":"x")"),
        fullWith(R"("terminal_foreground_pgid":"y","screen_epoch":"x")"),
        fullWith(R"("id":7)"),
        okReply(R"({"title":"no id"})"),
        okReply(R"({"pty_tail":"t"})"),
        okReply(R"(["id","s1"])"),
        okReply("null"),
        R"({"ok":true})",
        R"([{"ok":true,"result":{"id":"s1"}}])",
        R"({"ok":false,"error":{"code":"gone","message":"no session"},"result":{"id":"s1","pty_tail":5}})",
        R"({"error":"boom"})",
        okReply(R"({"id":"s1","pty_tail":"t")"),
        okReply(R"({"id":"s1"})") + " x",
        okReply(R"({"id":"s1","screen_lines":["a",]})"),
        "",
        manyValues,
    };
    for (const std::string& reply : cases) {
        // Names the row by its first 300 characters, as some replies run to megabytes and this
        // text is made for every row, passing or not.
        SCOPED_TRACE(reply.substr(0, 300));
        // The reference outcome: the whole text is parsed first and then decoded. Both steps run
        // inside the lambda, so invalid JSON and a bad record end up as the same sort of value.
        const Outcome tree = outcomeOf([&] {
            return decodeReply<SessionSnapshot>("session.terminal_frame",
                                                parseReplyText("session.terminal_frame", reply));
        });
        const Outcome streamed = outcomeOf(
            [&] { return SessionSnapshot::fromReplyText("session.terminal_frame", reply); });
        // Compares whole records, not selected fields, so a member that only one of the readers
        // picks up fails the row.
        EXPECT_TRUE(streamed == tree) << describe(streamed) << "\nagainst\n" << describe(tree);
        // And through the entry point the client calls.
        EXPECT_TRUE(outcomeOf([&] {
            return decodeReplyText<SessionSnapshot>("session.terminal_frame", reply);
        }) == tree);
    }
    // The frame's members are read, not left out on both sides.
    const auto framed =
        SessionSnapshot::fromReplyText("session.terminal_frame", fullWith(frameMembers));
    // ASSERT ends the test here if either is missing, since the lines below dereference both.
    ASSERT_TRUE(framed.frameRange && framed.terminalModes);
    // The 2 here and the two grids below come from frameMembers and must follow any change to it.
    EXPECT_EQ(framed.frameRange->cursor.offset, 2u);
    EXPECT_EQ(framed.frameRange->grids.size(), 2u);
    // An unset optional is not equal to true, so this fails for a missing mode as well as for a
    // false one.
    EXPECT_EQ(framed.terminalModes->alternateScroll, true);
}

// The long poll's replies: sessions in the plain snapshot, the complete update and the change
// set, rows among them, read apart wherever the tree reader would read them, and only there.
TEST(SessionReplyReader, ReadsEveryWorkspaceReplyAsTheTreeReaderDoes) {
    const std::string session = fullRecord();
    // A small second session whose texts all differ from the full one, so that texts handed to the
    // wrong session are noticed.
    const std::string other = R"({"id":"s2","pty_tail":"t2","screen_lines":["x"]})";
    // Ends in a comma, so a member must always follow. One id is in capitals and the other in
    // small letters, which covers both ways of writing a UUID.
    const std::string cursors = R"("cursor":"3F2504E0-4F89-11D3-9A0C-0305E82C3301",)"
                                R"("base":"6ba7b810-9dad-11d1-80b4-00c04fd430c8",)";
    // Builds a reply in the change set form, the one that can hold sessions in two places: its own
    // list and the rows.
    const auto changes = [&](const std::string& members) {
        return okReply("{" + cursors + R"("changes":{)" + members + "}}");
    };
    const std::string frameCursor = R"({"instance":"i","offset":2,"geometry":0,"verbatim":true})";
    // This session has an after cursor and a cursor_visible mode, and plainFrame has neither. Read
    // side by side, a value left over from the first session would appear in the second.
    const std::string framed = R"({"id":"a","frame_range":{"cursor":)" + frameCursor +
                               R"(,"after":)" + frameCursor +
                               R"(},"terminal_modes":{"alternate_screen":false,)"
                               R"("mouse_tracking":0,"mouse_encoding":0,"cursor_visible":true}})";
    const std::string plainFrame = R"({"id":"b","frame_range":{"cursor":)" + frameCursor +
                                   R"(},"terminal_modes":{"alternate_screen":true,)"
                                   R"("mouse_tracking":0,"mouse_encoding":0}})";
    // The loop runs up to and including maxSessions, giving one session more than the bound, so
    // the list has to be cut.
    std::string manySessions = "[";
    for (std::size_t i = 0; i <= StateSnapshot::maxSessions; ++i)
        manySessions += (i ? "," : "") + other;
    manySessions += "]";

    // Sessions stand at result.sessions, at result.full.sessions, and under result.changes in both
    // sessions and rows. Only there may they be read apart: a sessions list under extra, inside
    // another session or at the top of the reply is an ordinary member. Sessions read apart must
    // also find their way back to the right place, so a repeated list, row member or whole change
    // set has to discard those gathered from the earlier one.
    const std::string cases[] = {
        // the three forms, as the daemon writes them
        okReply(R"({"daemon_version":"1","sessions":[)" + session + "," + other + "]}"),
        okReply("{" + cursors + R"("full":{"daemon_version":"2","sessions":[)" + other + "," +
                session + "]}}"),
        changes(R"("daemon_version":"3","sessions":[)" + session + R"(],"rows":[{"index":0,)"
                R"("session":)" + session + R"(},{"index":4,"session":)" + other + "}]"),
        changes(R"("rows":[],"notifications":[])"),
        // fractions and exponents leave the text to the full parser
        changes(R"("rows":[{"index":1.5e0,"session":{"id":"s","progress":{"percent":0.5}}}])"),
        // the later of repeated keys and lists, at every step of the way
        changes(R"("rows":[{"index":0,"session":)" + session + R"(}],"rows":[{"index":1,)"
                R"("session":)" + other + "}]"),
        changes(R"("rows":[{"index":0,"session":)" + session + R"(,"session":)" + other + "}]"),
        changes(R"("rows":[{"index":0,"session":)" + session + R"(,"session":5}])"),
        changes(R"("sessions":[)" + session + "," + other + R"(],"sessions":[5,)" + other + "]"),
        changes(R"("sessions":[)" + session + "," + other + R"(],"sessions":[)" + other + "]"),
        okReply("{" + cursors + R"("changes":{"rows":[{"index":0,"session":)" + session +
                R"(}]},"changes":5})"),
        okReply("{" + cursors + R"("changes":{"sessions":[)" + other + R"(]},"changes":{}})"),
        // frame members read apart in each session, and one refused after others were read
        changes(R"("sessions":[)" + framed + "," + plainFrame + "]"),
        changes(R"("sessions":[)" + framed + R"(],"rows":[{"index":0,"session":{"id":"b",)"
                R"("frame_range":{"cursor":)" + frameCursor + R"(,"x":1}}}])"),
        // sessions' own texts mistyped, repeated or cut
        changes(R"("sessions":[{"id":"a","screen_lines":["a",1],"pty_tail":{"x":"y"}}])"),
        changes(R"("sessions":[{"id":"a","pty_tail":"1","pty_tail":"2","title":"t","title":7}])"),
        changes(R"("sessions":)" + manySessions),
        // look-alikes elsewhere are plain members
        changes(R"("extra":{"sessions":[)" + other + R"(]},"sessions":[{"id":"a","sessions":[)" +
                other + R"(],"rows":[{"session":)" + other + "}]}]"),
        R"({"sessions":[)" + other + R"(],"ok":true,"result":{"id":"x","sessions":[]}})",
        // refusals: no record where one stands, a strict member, a list that is none
        changes(R"("rows":[{"index":0,"session":5}])"),
        changes(R"("rows":[{"index":0,"session":{"title":"no id"}}])"),
        changes(R"("rows":[{"session":)" + other + "}]"),
        changes(R"("sessions":[{"id":"a","screen_epoch":"x"}])"),
        changes(R"("sessions":)" + other),
        okReply(R"({"cursor":"not-a-uuid","full":{}})"),
        changes(R"("sessions":[)" + other + ",]"),
    };
    const char* method = "state.snapshot";
    for (const std::string& reply : cases) {
        SCOPED_TRACE(reply.substr(0, 300));
        // The reference again, now decoding a WorkspaceUpdate. A refusal inside one session, such
        // as a missing id, surfaces as the outcome of the whole reply.
        const auto tree = outcomeOf(
            [&] { return decodeReply<WorkspaceUpdate>(method, parseReplyText(method, reply)); });
        // The same text and method name as for the tree, so any difference comes from the way of
        // reading.
        const auto streamed =
            outcomeOf([&] { return WorkspaceUpdate::fromReplyText(method, reply); });
        EXPECT_TRUE(streamed == tree) << describe<WorkspaceUpdate>(streamed) << "\nagainst\n"
                                      << describe<WorkspaceUpdate>(tree);
        // decodeReplyText is checked apart from the direct call above, so a mismatch in it alone
        // shows that the fault lies in how it reaches the reader.
        EXPECT_TRUE(outcomeOf([&] { return decodeReplyText<WorkspaceUpdate>(method, reply); }) ==
                    tree);
    }
}

}  // namespace
}  // namespace quorlex
