// Tests of SessionSnapshot: defaults, trims and fallbacks, the four strict fields, the two
// forms of the active prompt, the device-gated continuation, the writer, and the derived tests.
#include <gtest/gtest.h>

#include <limits>

#include "RecordTestSupport.hpp"
#include "model/JsonText.hpp"
#include "model/SessionSnapshot.hpp"

namespace quorlex {
namespace {

using testing::readRecord;

// Puts the given members after a fixed id "s1" and reads the result. A refusal is reported here
// with its text and reason, so callers check only the fields they care about. The members are raw
// JSON text, without braces and without a leading comma.
SessionSnapshot readWith(const std::string& members) {
    // The comma goes in only when there are members: an empty argument gives {"id":"s1"}, where a
    // trailing comma would not be JSON.
    std::string text = R"({"id":"s1")" + (members.empty() ? "" : "," + members) + "}";
    std::string why;
    auto read = readRecord<SessionSnapshot>(text, &why);
    EXPECT_TRUE(read) << text << ": " << why;
    // EXPECT does not stop the test, so a refused text still needs something to return. The
    // default snapshot avoids dereferencing an empty optional and lets the remaining rows of a
    // table run.
    return read.value_or(SessionSnapshot{});
}

// Tells that reading failed, not why. The members must be non-empty, well-formed JSON, otherwise a
// typing slip could pass for the refusal of a field.
bool refuses(const std::string& members) {
    return !readRecord<SessionSnapshot>(R"({"id":"s1",)" + members + "}");
}

// The title has no fixed default: it takes the id, here "s1". The provider likewise follows the
// kind, and both are claude here.
TEST(SessionSnapshot, ObjectWithOnlyIdTakesEveryDefault) {
    SessionSnapshot s = readWith("");
    EXPECT_EQ(s.title, "s1");
    EXPECT_EQ(s.conversationTitle, std::nullopt);
    EXPECT_EQ(s.project, "workspace");
    EXPECT_EQ(s.workspace, "Default");
    EXPECT_EQ(s.cwd, "");
    EXPECT_EQ(s.kind, SessionKind::claude);
    EXPECT_EQ(s.provider, "claude");
    EXPECT_EQ(s.profileId, "default");
    EXPECT_EQ(s.deviceId, "local");
    EXPECT_EQ(s.deviceLabel, "This Computer");
    EXPECT_EQ(s.state, AgentState::unknown);
    EXPECT_EQ(s.screenState, ScreenState::unrecognized);
    EXPECT_EQ(s.startedAt, 0);
    // Each operand is an optional tested for presence, not for its value: a pid of 0 would count
    // as present and fail the check. Defaults have to leave these empty rather than zero.
    EXPECT_FALSE(s.configuredEffort || s.nativeEffort || s.currentWriter || s.providerTurn ||
                 s.screenEpoch || s.pid || s.endedAt || s.rateLimit || s.activePrompt ||
                 s.frameRange || s.frameAppend || s.terminalModes || s.projectContinuation);
    EXPECT_TRUE(s.statusPills.empty() && s.queuedPrompts.empty() && s.turns.empty() &&
                s.screenLines.empty() && s.ptyTail.empty());
    // effort() gives a level even though configuredEffort is empty, so "not configured" and "max"
    // read the same through it. Only configuredEffort tells them apart.
    EXPECT_EQ(s.effort(), EffortLevel::max);
    EXPECT_FALSE(s.isInputGuardedByLimit() || s.needsAnyBanner());

    // Written back: the nineteen non-optional keys besides id, and no optional key.
    EXPECT_EQ(
        testing::keysOf(s.toJson()),
        (std::vector<std::string>{
            "id",           "title",          "project",      "workspace",          "cwd",
            "kind",         "provider",       "model",        "profile_id",         "device_id",
            "device_label", "state",          "screen_state", "has_terminal_draft", "started_at",
            "status_pills", "queued_prompts", "turns",        "screen_lines",       "pty_tail"}));
    testing::expectRoundTrip(s);
}

// Each row checks two things: readWith fails if the snapshot is refused at all, and holds then
// checks what the field fell back to. A field that becomes strict therefore fails here through
// readWith.
TEST(SessionSnapshot, LenientFieldsFallBack) {
    struct Row {
        std::string members;
        // The rows pass generic lambdas; stored in this type, their auto& becomes a const
        // SessionSnapshot&.
        std::function<bool(const SessionSnapshot&)> holds;
    };
    // The fallbacks differ by field. A null title becomes the id, but an empty one stays empty,
    // and title and workspace keep the spaces that project and conversation_title lose. One bad
    // element empties its whole list: ["a",1] leaves no screen lines, not one. A count of
    // 4294967296, which is 2^32, is dropped rather than wrapped to 0.
    const std::vector<Row> rows = {
        {R"("kind":"SHELL")",
         [](auto& s) { return s.kind == SessionKind::shell && s.provider == "shell"; }},
        {R"("kind":"codex","provider":"relay")", [](auto& s) { return s.provider == "relay"; }},
        {R"("kind":5)",
         [](auto& s) { return s.kind == SessionKind::claude && s.provider == "claude"; }},
        {R"("title":null)", [](auto& s) { return s.title == "s1"; }},
        {R"("title":"")", [](auto& s) { return s.title.empty(); }},
        {R"("title":" t ","workspace":" w ")",
         [](auto& s) { return s.title == " t " && s.workspace == " w "; }},
        {R"("project":" \t ")", [](auto& s) { return s.project == "workspace"; }},
        {R"("project":"  app\n")", [](auto& s) { return s.project == "app"; }},
        {R"("conversation_title":" \n")", [](auto& s) { return !s.conversationTitle; }},
        {R"("conversation_title":" c ")", [](auto& s) { return s.conversationTitle == "c"; }},
        {R"("pid":"12","exit_code":1.5)", [](auto& s) { return !s.pid && !s.exitCode; }},
        {R"("exit_code":1,"exit_signal":9)",
         [](auto& s) { return s.exitCode == 1 && s.exitSignal == 9 && !s.holderLost; }},
        {R"("exit_signal":"KILL","holder_lost":"yes")",
         [](auto& s) { return !s.exitSignal && !s.holderLost; }},
        {R"("holder_lost":true)", [](auto& s) { return s.holderLost && !s.exitCode; }},
        {R"("has_terminal_draft":"true")", [](auto& s) { return !s.hasTerminalDraft; }},
        {R"("started_at":"1970-01-01T01:00:00+01:00")", [](auto& s) { return s.startedAt == 0; }},
        {R"("started_at":"2026-12-15T03:40:00Z")",
         [](auto& s) { return s.startedAt == 1797306000; }},
        {R"("ended_at":"later")", [](auto& s) { return !s.endedAt; }},
        {R"("pending_question_count":4294967296)", [](auto& s) { return !s.pendingQuestionCount; }},
        {R"("effort":"MED","native_effort":"x")",
         [](auto& s) { return s.effort() == EffortLevel::medium && s.nativeEffort == "x"; }},
        {R"("rate_limit":"held")",
         [](auto& s) { return s.rateLimit && s.rateLimit->reason == "held"; }},
        {R"("rate_limit":5,"current_writer":{"provider":"c"},"terminal_modes":{})",
         [](auto& s) { return !s.rateLimit && !s.currentWriter && !s.terminalModes; }},
        {R"("status_pills":[{"key":"a","text":"b","tone":"c"},{"key":"a","text":"b"}])",
         [](auto& s) { return s.statusPills.empty(); }},
        {R"("status_pills":[{"key":"a","text":"b","tone":"c"}])",
         [](auto& s) { return s.statusPills.size() == 1; }},
        {R"("queued_prompts":[{"id":"q"},{"text":"no id"}])",
         [](auto& s) { return s.queuedPrompts.empty(); }},
        {R"("screen_lines":["a",1])", [](auto& s) { return s.screenLines.empty(); }},
        {R"("screen_lines":["a","b"],"pty_tail":"t")",
         [](auto& s) { return s.screenLines.size() == 2 && s.ptyTail == "t"; }},
    };
    // The members are printed on failure because the expectation itself shows only a call to
    // holds, the same for each row.
    for (const auto& row : rows) EXPECT_TRUE(row.holds(readWith(row.members))) << row.members;
}

// These four fields do not fall back: a present value of the wrong type or range refuses the
// snapshot, where a lenient field would take its default.
TEST(SessionSnapshot, StrictFieldsRefuseTheWholeSnapshot) {
    // A complete cursor, used further down to show that a frame_range with nothing but its cursor
    // is accepted.
    const char* cursor = R"({"instance":"i","offset":1,"geometry":2,"verbatim":false})";
    // The loop variable is a std::string, so each literal is converted on its way in. The last two
    // rows show that strictness reaches inside: a frame_range needs its cursor, and the cursor
    // needs more than its instance.
    for (const std::string members :
         {R"("screen_epoch":"3")", R"("screen_epoch":-1)", R"("screen_epoch":2.5)",
          R"("terminal_foreground_pgid":"12")", R"("terminal_foreground_pgid":1.5)",
          R"("workspace_output_revision":12)", R"("frame_range":{})",
          R"("frame_range":{"cursor":{"instance":"i"}})"})
        EXPECT_TRUE(refuses(members)) << members;
    // The id is the one member with nothing to fall back to: absent or of another type, it refuses
    // the record, as does a text that is not an object.
    EXPECT_FALSE(readRecord<SessionSnapshot>(R"({"title":"x"})"));
    EXPECT_FALSE(readRecord<SessionSnapshot>(R"({"id":7})"));
    EXPECT_FALSE(readRecord<SessionSnapshot>(R"([])"));

    // The accepted side of the same fields. A null counts as absent, even for a strict field, and
    // the process group is signed, so -4 is read as it stands.
    SessionSnapshot s = readWith(R"("screen_epoch":null,"terminal_foreground_pgid":-4,
        "workspace_output_revision":"r9","frame_range":{"cursor":)" +
                                 std::string(cursor) + "}");
    EXPECT_EQ(s.screenEpoch, std::nullopt);
    EXPECT_EQ(s.terminalForegroundPGID, -4);
    EXPECT_EQ(s.workspaceOutputRevision, "r9");
    ASSERT_TRUE(s.frameRange);
    EXPECT_FALSE(s.frameRange->after);
    // This is 2^64 - 1, the largest unsigned 64-bit value. A path through a signed integer or a
    // double could not keep it exactly.
    EXPECT_EQ(readWith(R"("screen_epoch":18446744073709551615)").screenEpoch,
              18446744073709551615ull);

    std::string why;
    // The result is dropped on purpose, since only the reason matters. The path must name each
    // level down to the offset, and the offset is what gets reported although geometry and
    // verbatim are absent as well.
    readRecord<SessionSnapshot>(
        R"({"id":"s","frame_range":{"cursor":{"instance":"i","offset":-1}}})", &why);
    EXPECT_EQ(why.rfind("frame_range.cursor.offset: ", 0), 0u) << why;
}

// A prompt is either a plain string or an object whose text, prompt and message are tried in that
// order. Whatever the form, it is stored as one optional string.
TEST(SessionSnapshot, ActivePromptForms) {
    struct Row {
        const char* value;
        std::optional<std::string> expected;
    };
    // A null moves on to the next name, so {"text":null,"message":"c"} gives "c". A value of a
    // wrong type ends the search: {"text":5,"prompt":"b"} gives nothing, not "b". An empty string
    // is a prompt and stays distinct from none.
    const Row rows[] = {
        {R"("do it")", "do it"},
        {R"("")", ""},
        {R"({"text":"a","prompt":"b"})", "a"},
        {R"({"prompt":"b","message":"c"})", "b"},
        {R"({"message":"c"})", "c"},
        {R"({"text":null,"message":"c"})", "c"},
        {R"({})", std::nullopt},
        {R"({"text":5,"prompt":"b"})", std::nullopt},
        {R"({"message":["c"]})", std::nullopt},
        {R"(5)", std::nullopt},
        {R"(null)", std::nullopt},
    };
    for (const auto& row : rows)
        EXPECT_EQ(readWith(std::string(R"("active_prompt":)") + row.value).activePrompt,
                  row.expected)
            << row.value;
}

// The continuation is kept only if the record itself states a device_id as a string. The "local"
// that deviceId falls back to does not count as stated.
TEST(SessionSnapshot, ContinuationNeedsTheDeviceId) {
    const std::string continuation =
        R"("project_continuation":{"operation_id":"op","source_id":"s","source_started_at":1,
            "previous_id":"p","previous_started_at":2,"target_id":"t","device_id":"d","phase":"ready"})";
    EXPECT_FALSE(readWith(continuation).projectContinuation);
    // A device_id of 7 does not refuse the snapshot, but it is no string, so the continuation goes
    // as if the member were absent.
    EXPECT_FALSE(readWith(continuation + R"(,"device_id":7)").projectContinuation);
    EXPECT_TRUE(readWith(continuation + R"(,"device_id":"d")").projectContinuation);
    // With the device given, an incomplete continuation is dropped by itself. readWith would
    // report it if the whole snapshot were refused.
    EXPECT_FALSE(readWith(R"("device_id":"d","project_continuation":{"operation_id":"op"})")
                     .projectContinuation);
}

// Every member of a session record set to something other than its default.
const char* const fullRecord = R"(
        "title":"T","conversation_title":"C","project":"P","workspace":"W","cwd":"/w","kind":"codex",
        "provider":"codex","model":"gpt","effort":"high","native_effort":"xhigh","profile_id":"work",
        "current_writer":{"provider":"codex","model":"gpt","profile_id":"work"},"device_id":"d2",
        "device_label":"Box","state":"needs_permission","screen_state":"permission_prompt",
        "has_terminal_draft":true,"provider_turn":{"started_at_ms":5,"tokens":9},
        "provider_excerpt":"ex","screen_epoch":4,"terminal_foreground_pgid":77,"pid":78,
        "holder_pid":79,"started_at":100,"last_output_at":101,"ended_at":null,"exit_code":null,
        "exit_signal":9,"holder_lost":true,"rate_limit":{"reason":"r","reset_at":5,"failover_target":"f"},
        "status_pills":[{"key":"k","text":"t","tone":"ok"}],"progress":{"percent":12.5,"label":"l"},
        "pr":{"label":"#1","url":"u","state":"open"},
        "project_continuation":{"operation_id":"op","source_id":"s","source_started_at":1,
            "previous_id":"p","previous_started_at":2,"target_id":"t","target_started_at":3,
            "device_id":"d2","phase":"ready"},
        "continued_from_session_id":"s0","paired_session_id":"s9","active_prompt":{"prompt":"go"},
        "pending_question_count":2,"queued_prompts":[{"id":"q","text":"x","queued_at":3}],
        "turns":[{"id":"t1","seq":1,"timestamp":2,"role":"user","summary":"s","detail":"d"}],
        "screen_lines":["a","b"],"pty_tail":"tail","workspace_output_revision":"rev",
        "frame_range":{"cursor":{"instance":"i","offset":1,"geometry":2,"verbatim":true},"retained":3},
        "terminal_modes":{"alternate_screen":true,"mouse_tracking":1000,"mouse_encoding":1006})";

// Starts from the record that the later tests also take apart, so a member left out of fullRecord
// is not covered by them either.
TEST(SessionSnapshot, FullRecordRoundTripsAndFrameAppendCounts) {
    SessionSnapshot s = readWith(fullRecord);
    // The record gives the object form {"prompt":"go"}; what is compared from here on is the plain
    // string it was read into.
    EXPECT_EQ(s.activePrompt, "go");
    EXPECT_TRUE(s.currentWriter && s.providerTurn && s.rateLimit && s.progress && s.pr &&
                s.projectContinuation && s.frameRange && s.terminalModes);
    testing::expectRoundTrip(s);
    EXPECT_EQ(s.toJson()["effort"], "high");

    // An empty appended text is still a present one, so it makes the copy unequal to s, where
    // frameAppend is not set.
    SessionSnapshot appended = s;
    appended.frameAppend = "";
    EXPECT_FALSE(appended == s);
    // The appended text is never written.
    EXPECT_FALSE(appended.toJson().contains("frame_append"));
    // The appended text is lost on writing, so the copy comes back equal to the snapshot it was
    // made from.
    EXPECT_TRUE(testing::roundTrip(appended) == s);

    // setEffort stores the level as its text in configuredEffort, and toJson writes that same
    // text.
    s.setEffort(EffortLevel::low);
    EXPECT_EQ(s.configuredEffort, "low");
    EXPECT_EQ(s.toJson()["effort"], "low");
}

// The text writer gives the tree's dump byte for byte: every member, escapes, marks and
// characters beyond the first plane, the terminal's own texts, and the empty forms.
TEST(SessionSnapshot, TextIsTheTreesDump) {
    SessionSnapshot full = readWith(fullRecord);
    // The title mixes what a writer must escape (quote, backslash, newline, tab, other control
    // characters) with bytes it must pass on: a two-byte letter, a combining mark and a four-byte
    // character. The spaces after the hex escapes matter: in C++ such an escape takes every hex
    // digit that follows, so \x7f directly before "caf" would run on into it.
    full.title = "a \"quoted\" \\ word\n\t\x01\x1f\x7f caf\xc3\xa9 e\xcc\x81 \xf0\x9f\x98\x80";
    // An empty line, an escape sequence whose first byte is a control character, and characters of
    // three bytes each.
    full.screenLines = {"", "\x1b[1m", "\xe6\x96\x87\xe5\xad\x97 \xe2\x94\x82"};
    full.screenStyles = {"s1", ""};
    full.tailState = "state";
    // The numbers are pushed to their edges: a negative exit code and the largest signed 64-bit
    // pid, 9223372036854775807.
    full.exitCode = -1;
    full.pid = std::numeric_limits<std::int64_t>::max();
    // Writing through frameRange-> relies on fullRecord having set it; the optional would
    // otherwise be empty here.
    full.frameRange->after = TerminalFrameCursor{"j", 4, 5, false};
    full.frameRange->grids = {{0, 80, 24}, {9, 100, 30}};
    // Built in code and not read, so none of the reader's fallbacks have run on it. readWith("")
    // in the same list covers the record after they have.
    SessionSnapshot bare;
    bare.id = "s";
    // The braced list copies its snapshots, so adding to full afterwards does not touch what was
    // compared.
    for (const SessionSnapshot& s : {full, bare, readWith(""), readWith(R"("holder_lost":false)")})
        EXPECT_EQ(jsonText(s), s.toJson().dump());

    // A text that is not UTF-8 is refused as the tree's dump refuses it.
    full.screenLines.push_back("\xff");
    // The byte 0xff cannot occur in UTF-8, and dump throws type_error for such text by default.
    // jsonText has to throw the same type, not replace the byte or write it through.
    EXPECT_THROW(jsonText(full), nlohmann::json::type_error);
}

// Every member but the two output clocks counts: each one of the full record taken away (set,
// where it was null) makes another record, and only the clocks leave it the same; setting the
// terminal's own state aside as well leaves its members too.
TEST(SessionSnapshot, OnlyTheOutputClocksAreSetAside) {
    const SessionSnapshot full = readWith(fullRecord);
    // The loop walks the written keys, so a new member that toJson writes is tested without an
    // entry of its own. It then needs sorting into clock, terminal or neither below.
    const OrderedJson written = full.toJson();
    for (const auto& [key, value] : written.items()) {
        // Without its id the record would be refused, leaving nothing to compare.
        if (key == "id") continue;
        OrderedJson changed = written;
        if (value.is_null())
            changed[key] = 5;
        else
            changed.erase(key);
        // The changed tree goes back through the reader, so the comparison sees what a sender's
        // record would become, fallbacks included.
        auto other = readRecord<SessionSnapshot>(changed.dump());
        // A member its absence infers again (the provider from the kind) is given another text.
        if (other && *other == full && value.is_string()) {
            changed[key] = value.get<std::string>() + "x";
            other = readRecord<SessionSnapshot>(changed.dump());
        }
        // Checked first because the lines below dereference other.
        ASSERT_TRUE(other) << key;
        ASSERT_FALSE(*other == full) << key << " left the record as it was";
        // Both expectations are equalities, so a key that wrongly counts fails just as one that is
        // wrongly ignored. Each clock is also a terminal member: what is set aside for the clocks
        // is set aside for the terminal too.
        const bool clock = key == "screen_epoch" || key == "last_output_at";
        const bool terminal = clock || key == "pty_tail" || key == "screen_lines" ||
                              key == "frame_range" || key == "terminal_modes" ||
                              key == "workspace_output_revision" || key == "screen_state" ||
                              key == "terminal_foreground_pgid";
        EXPECT_EQ(other->sameApartFromOutputClocks(full), clock) << key;
        EXPECT_EQ(other->sameApartFromTerminal(full), terminal) << key;
    }
    // frameAppend is not written, so the loop over the written keys cannot reach it. It belongs to
    // the terminal but is no clock.
    SessionSnapshot appended = full;
    appended.frameAppend = "more";
    EXPECT_FALSE(appended.sameApartFromOutputClocks(full));
    EXPECT_TRUE(appended.sameApartFromTerminal(full));
}

// One snapshot is moved from screen to screen, so each check depends on the state left by the
// lines before it.
TEST(SessionSnapshot, BannersAndOneKeyAnswers) {
    SessionSnapshot s;
    s.id = "s1";
    s.screenState = ScreenState::permission_prompt;
    EXPECT_TRUE(s.needsPermissionBanner() && s.needsAnyBanner());
    EXPECT_TRUE(s.needsAction(SessionActionKind::approve) &&
                s.needsAction(SessionActionKind::deny));
    EXPECT_FALSE(s.needsAction(SessionActionKind::trust_folder));
    // Any one of these closes the session by itself. An exit code of 0 counts as well, so the test
    // is for presence and not for failure.
    for (auto close : std::vector<std::function<void(SessionSnapshot&)>>{
             [](auto& x) { x.endedAt = 5; }, [](auto& x) { x.exitCode = 0; },
             [](auto& x) { x.state = AgentState::done; },
             [](auto& x) { x.state = AgentState::failed; }}) {
        // Each closing is applied to a fresh copy, so no row profits from the one before it.
        SessionSnapshot closed = s;
        close(closed);
        // Even ctrl_c is refused once the session is closed, though it needs no prompt on an open
        // one.
        EXPECT_FALSE(closed.needsPermissionBanner() || closed.needsAnyBanner() ||
                     closed.needsAction(SessionActionKind::ctrl_c));
    }
    // This screen can be approved but not denied, unlike the permission prompt, which takes both.
    s.screenState = ScreenState::reset_ready_prompt;
    EXPECT_TRUE(s.needsAction(SessionActionKind::approve));
    EXPECT_FALSE(s.needsAction(SessionActionKind::deny));
    EXPECT_TRUE(s.needsResetReadyBanner());
    s.screenState = ScreenState::folder_trust_dialog;
    EXPECT_TRUE(s.needsAction(SessionActionKind::trust_folder) && s.needsFolderTrustBanner());
    s.screenState = ScreenState::empty_input_box;
    EXPECT_TRUE(s.needsAction(SessionActionKind::ctrl_c));
    EXPECT_FALSE(s.isInputGuardedByLimit());
    s.state = AgentState::rate_limited;
    EXPECT_TRUE(s.isInputGuardedByLimit());
    // The state is no longer rate_limited, so only the dialog on the screen can cause the guard
    // here. It also shows that the guard holds for a session that is done, while the banners do
    // not.
    s.state = AgentState::done;
    s.screenState = ScreenState::limit_dialog;
    EXPECT_TRUE(s.isInputGuardedByLimit());
}

// The steps build on each other: both snapshots are changed in place, so moving one changes what
// the later ones prove.
TEST(SessionSnapshot, SamePromptComparesEpochsOrScreenLines) {
    SessionSnapshot current;
    current.id = "s1";
    current.startedAt = 10;
    current.screenState = ScreenState::permission_prompt;
    current.screenLines = {"Allow?"};
    // Copied before any change, so the two start out equal in identity, screen and lines.
    SessionSnapshot requested = current;
    const auto approve = SessionActionKind::approve;

    EXPECT_TRUE(current.samePrompt(requested, approve));  // no epochs: lines equal
    requested.screenLines = {"Allow other?"};
    EXPECT_FALSE(current.samePrompt(requested, approve));
    requested.screenEpoch = 3;
    current.screenEpoch = 3;
    EXPECT_TRUE(current.samePrompt(requested, approve));  // equal epochs win over lines
    current.screenEpoch.reset();
    EXPECT_FALSE(current.samePrompt(requested, approve));  // the other's epoch, none here
    current.screenEpoch = 4;
    EXPECT_FALSE(current.samePrompt(requested, approve));

    // Ctrl-C ignores screens, epochs and lines, but not identity or openness.
    current.screenState = ScreenState::empty_input_box;
    // Screen state, epoch (4 against 3) and lines all differ by now, and the answer still matches.
    EXPECT_TRUE(current.samePrompt(requested, SessionActionKind::ctrl_c));
    SessionSnapshot rerun = requested;
    // The same id with another start time, 11 against 10, is another run of the session.
    rerun.startedAt = 11;
    EXPECT_FALSE(current.samePrompt(rerun, SessionActionKind::ctrl_c));
    SessionSnapshot elsewhere = requested;
    // The other side still has the default device "local", so an equal id and start time are not
    // enough across devices.
    elsewhere.deviceId = "d2";
    EXPECT_FALSE(current.samePrompt(elsewhere, SessionActionKind::ctrl_c));
    // Different screen states never match for other answers.
    current.screenState = ScreenState::reset_ready_prompt;
    // The epochs are made equal again and approve applies to both screens, so the differing screen
    // states alone cause the refusal.
    current.screenEpoch = 3;
    EXPECT_FALSE(current.samePrompt(requested, approve));
    // The answer must apply to both.
    requested.screenState = ScreenState::permission_prompt;
    current.screenState = ScreenState::permission_prompt;
    // Screens and epochs agree again; what fails now is that a done session takes no answer.
    current.state = AgentState::done;
    EXPECT_FALSE(current.samePrompt(requested, approve));
}

}  // namespace
}  // namespace quorlex
