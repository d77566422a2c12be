// Tests of the records a session snapshot carries: RateLimitStatus, StatusPill,
// SessionProgress, PullRequestBadge, QueuedPrompt, TurnItem, SessionTerminalModes,
// SessionWriter, ProviderTurn, TerminalFrameCursor/Range and ProjectContinuation.
#include <gtest/gtest.h>

#include "RecordTestSupport.hpp"
#include "model/ProjectContinuation.hpp"
#include "model/ProviderTurn.hpp"
#include "model/PullRequestBadge.hpp"
#include "model/QueuedPrompt.hpp"
#include "model/RateLimitStatus.hpp"
#include "model/SessionProgress.hpp"
#include "model/SessionTerminalModes.hpp"
#include "model/SessionWriter.hpp"
#include "model/StatusPill.hpp"
#include "model/TerminalFrameRange.hpp"
#include "model/TurnItem.hpp"

namespace quorlex {
namespace {

using testing::expectRoundTrip;
using testing::readRecord;

// Feeds short JSON texts to the record readers and compares what comes back with an expected
// record or with a refusal. A test lists its rows as Case values and hands them to checkRows,
// which reads each text, compares it and passes an accepted record on to expectRoundTrip. The
// tables range from lenient records, where a bad field takes its default, to strict ones, where
// one bad field refuses the whole record.
template <class T>
struct Case {
    const char* json;
    std::optional<T> expected;  // nullopt: the reader refuses
};

template <class T>
void checkRows(const std::vector<Case<T>>& rows) {
    for (const auto& row : rows) {
        auto read = readRecord<T>(row.json);
        // A reader that accepts what it should refuse, or the reverse, fails here. EXPECT does not
        // stop the row, so the condition below is what keeps an empty optional from being
        // dereferenced.
        EXPECT_EQ(read.has_value(), row.expected.has_value()) << row.json;
        if (read && row.expected) {
            EXPECT_TRUE(*read == *row.expected) << row.json << " read as " << read->toJson().dump();
            expectRoundTrip(*read);
        }
    }
}

TEST(RateLimitStatus, ReadsTextObjectAndFallbacks) {
    const std::string fixed(RateLimitStatus::defaultReason);
    // A bare string is the reason itself. In an object, reason wins over message whenever it is a
    // string, even an empty one; the number 5 is passed over and message is used. In the same way
    // a failover_target of 7 gives way to failover_profile_id. A reset time of one minute past the
    // epoch reads as 60, and "soon" leaves it unset.
    checkRows<RateLimitStatus>({
        {R"("held")", RateLimitStatus{"held", {}, {}}},
        {R"("")", RateLimitStatus{"", {}, {}}},
        {R"({})", RateLimitStatus{fixed, {}, {}}},
        {R"({"message":"m","failover_profile_id":"p2"})", RateLimitStatus{"m", {}, "p2"}},
        {R"({"reason":5,"message":"m"})", RateLimitStatus{"m", {}, {}}},
        {R"({"reason":"","message":"m"})", RateLimitStatus{"", {}, {}}},
        {R"({"reason":"r","failover_target":7,"failover_profile_id":"p"})",
         RateLimitStatus{"r", {}, "p"}},
        {R"({"reason":"r","reset_at":"1970-01-01T00:01:00Z"})", RateLimitStatus{"r", 60, {}}},
        {R"({"reason":"r","reset_at":"soon"})", RateLimitStatus{"r", {}, {}}},
        {R"(5)", std::nullopt},
        {R"([])", std::nullopt},
    });
    auto fromOlderKeys =
        *readRecord<RateLimitStatus>(R"({"message":"m","failover_profile_id":"p"})");
    // The older keys are understood on reading only. Writing uses reason and failover_target, and
    // leaves out the reset time because there is none.
    EXPECT_EQ(fromOlderKeys.toJson().dump(), R"({"reason":"m","failover_target":"p"})");
}

TEST(SmallSessionRecords, ReadWithTheirDefaultsAndRefusals) {
    // All three texts are required, and a null tone counts as no tone.
    checkRows<StatusPill>({
        {R"({"key":"ci","text":"green","tone":"ok"})", StatusPill{"ci", "green", "ok"}},
        {R"({"key":"ci","text":"green"})", std::nullopt},
        {R"({"key":"ci","text":"green","tone":null})", std::nullopt},
        {R"({"key":"ci","text":1,"tone":"ok"})", std::nullopt},
    });
    // The id leaves out the tone, so two pills that differ only in tone share one id.
    EXPECT_EQ((StatusPill{"ci", "green", "ok"}).id(), "ci:green");

    // The percent must be a number: the text "42" becomes 0 while the label beside it is kept. It
    // is not limited to 100, as 250.5 comes through unchanged.
    checkRows<SessionProgress>({
        {R"({"percent":42})", SessionProgress{42.0, ""}},
        {R"({"percent":"42","label":"x"})", SessionProgress{0, "x"}},
        {R"({"percent":250.5})", SessionProgress{250.5, ""}},
        {R"([])", std::nullopt},
    });
    checkRows<PullRequestBadge>({
        {R"({})", PullRequestBadge{"PR", "", "open"}},
        {R"({"label":3,"url":"u","state":"merged"})", PullRequestBadge{"PR", "u", "merged"}},
        {R"("pr")", std::nullopt},
    });
    // Only the id is strict. The queue time also accepts digits in a string, so "12" reads as 12.
    checkRows<QueuedPrompt>({
        {R"({"id":"q"})", QueuedPrompt{"q", "", 0}},
        {R"({"id":"q","text":"go","queued_at":"12"})", QueuedPrompt{"q", "go", 12}},
        {R"({"text":"go"})", std::nullopt},
        {R"({"id":4})", std::nullopt},
    });
}

TEST(TurnItem, IdentityFallsBackToSequence) {
    // The id falls back to "turn_" and the sequence as read, so two turns with neither id nor
    // sequence would both be turn_0. Fractions differ by field: a seq of 1.5 is dropped to the
    // default 0, while a timestamp of 2.7 is cut to 2.
    checkRows<TurnItem>({
        {R"({"seq":3})", TurnItem{"turn_3", 3, 0, "unknown", "", {}, {}}},
        {R"({})", TurnItem{"turn_0", 0, 0, "unknown", "", {}, {}}},
        {R"({"seq":-2})", TurnItem{"turn_-2", -2, 0, "unknown", "", {}, {}}},
        {R"({"id":7,"seq":3})", TurnItem{"turn_3", 3, 0, "unknown", "", {}, {}}},
        {R"({"id":"t","seq":1.5,"detail":5,"diff":"d","role":"user","timestamp":2.7})",
         TurnItem{"t", 0, 2, "user", "", {}, "d"}},
        {R"(3)", std::nullopt},
    });
}

TEST(StrictSessionRecords, RefuseAnyBadField) {
    // The last two modes may be missing, which leaves them unset, but a mistyped one refuses the
    // record. Numbers do not pass for booleans, so 1 and 0 are refused where true or false
    // belongs.
    checkRows<SessionTerminalModes>({
        {R"({"alternate_screen":true,"mouse_tracking":1000,"mouse_encoding":1006})",
         SessionTerminalModes{true, 1000, 1006, {}, {}}},
        {R"({"alternate_screen":false,"mouse_tracking":0,"mouse_encoding":0,"alternate_scroll":true,"cursor_visible":false})",
         SessionTerminalModes{false, 0, 0, true, false}},
        {R"({"alternate_screen":true,"mouse_tracking":-1,"mouse_encoding":0})", std::nullopt},
        {R"({"alternate_screen":true,"mouse_tracking":70000,"mouse_encoding":0})", std::nullopt},
        {R"({"alternate_screen":1,"mouse_tracking":0,"mouse_encoding":0})", std::nullopt},
        {R"({"alternate_screen":true,"mouse_tracking":0,"mouse_encoding":0,"alternate_scroll":"y"})",
         std::nullopt},
        {R"({"alternate_screen":true,"mouse_tracking":0,"mouse_encoding":0,"cursor_visible":0})",
         std::nullopt},
    });
    // A missing model is accepted and a model of 5 is not, so optional here does not mean lenient.
    checkRows<SessionWriter>({
        {R"({"provider":"claude","profile_id":"p"})", SessionWriter{"claude", "p", {}}},
        {R"({"provider":"claude","profile_id":"p","model":"m"})",
         SessionWriter{"claude", "p", "m"}},
        {R"({"provider":"claude"})", std::nullopt},
        {R"({"provider":"claude","profile_id":"p","model":5})", std::nullopt},
    });
    // The written key order differs from the member order, which has the profile before the model.
    EXPECT_EQ(testing::keysOf((SessionWriter{"c", "p", "m"}).toJson()),
              (std::vector<std::string>{"provider", "model", "profile_id"}));
    // A null end means the turn has not got one, the same as leaving the key out. The start is
    // required, and a negative token count refuses the record.
    checkRows<ProviderTurn>({
        {R"({"started_at_ms":1700000000000})", ProviderTurn{1700000000000, {}, {}}},
        {R"({"started_at_ms":1,"ended_at_ms":null,"tokens":5})", ProviderTurn{1, {}, 5}},
        {R"({"started_at_ms":1,"tokens":-1})", std::nullopt},
        {R"({"ended_at_ms":2})", std::nullopt},
    });
}

TEST(TerminalFrameRange, CursorIsRequiredAndStrict) {
    const TerminalFrameCursor cursor{"run-1", 120, 7, true};
    checkRows<TerminalFrameCursor>({
        {R"({"instance":"run-1","offset":120,"geometry":7,"verbatim":true})", cursor},
        {R"({"instance":"run-1","offset":-1,"geometry":7,"verbatim":true})", std::nullopt},
        {R"({"instance":"run-1","offset":120,"geometry":7})", std::nullopt},
    });
    // The same values as the cursor above, as text. The rows embed this text and expect that
    // record, so the two must change together.
    const char* c = R"({"instance":"run-1","offset":120,"geometry":7,"verbatim":true})";
    // The rows keep c_str() pointers into joined strings that are temporaries. These live until
    // the whole statement ends, after checkRows has returned; rows stored in a variable first
    // would be left pointing at freed text.
    checkRows<TerminalFrameRange>({
        {(std::string(R"({"cursor":)") + c + "}").c_str(), TerminalFrameRange{cursor, {}, {}, {}}},
        {(std::string(R"({"cursor":)") + c + R"(,"after":)" + c + R"(,"retained":40})").c_str(),
         TerminalFrameRange{cursor, cursor, 40, {}}},
        {(std::string(R"({"cursor":)") + c + R"(,"retained":1.5})").c_str(), std::nullopt},
        {(std::string(R"({"cursor":)") + c + R"(,"after":{}})").c_str(), std::nullopt},
        {R"({})", std::nullopt},
    });
}

TEST(ProjectContinuation, StrictWithOptionalTargetStart) {
    // The members stand without their braces so that a row can append another one before closing
    // the object.
    const std::string base =
        R"("operation_id":"op","source_id":"s","source_started_at":10,"previous_id":"p",
           "previous_started_at":11,"target_id":"t","device_id":"local","phase":"ready")";
    ProjectContinuation expected{"op", "s", 10, "p", 11, "t", {}, "local", "ready"};
    checkRows<ProjectContinuation>({{("{" + base + "}").c_str(), expected}});
    // The one field left empty above, so the next table shows that the optional start is read and
    // changes nothing else.
    expected.target_started_at = 12;
    // Here a start time in quotes is refused, unlike the queue time of a QueuedPrompt.
    checkRows<ProjectContinuation>({
        {("{" + base + R"(,"target_started_at":12})").c_str(), expected},
        {R"({"operation_id":"op","source_id":"s","source_started_at":"10","previous_id":"p",
             "previous_started_at":11,"target_id":"t","device_id":"local","phase":"ready"})",
         std::nullopt},
        {R"({"operation_id":"op"})", std::nullopt},
    });
}

}  // namespace
}  // namespace quorlex
