// The readings the archive filters and searches by: typed search terms, the status order, the
// tag words, the free-word match, the runtime texts and the strict reader of measured figures.
#include <gtest/gtest.h>

#include "board/BoardReadouts.hpp"
#include "store/board/BoardMetrics.hpp"

namespace quorlex::board {
namespace {

using Field = BoardSearchTerms::Field;

// The text has two lines, so a search for a word of the second shows that more than the title is
// searched. No second source is passed, which makes every entry built here a task.
BoardEntry entry(std::map<std::string, std::string> labels, std::string channel = "dev") {
    BoardTaskView task;
    task.id = "abc-1";
    task.channel = std::move(channel);
    task.text = "Fix the login crash\nOn resume.";
    task.state = "ready";
    task.labels = std::move(labels);
    return store::makeBoardEntry(&task, nullptr);
}

// The walk stops at the first name past the key, in the map's byte order (a name of a high
// first byte sorts last), and finds keys that share a first letter or are empty.
TEST(BoardLabel, FindsEachKeyInTheMapsOrder) {
    // The keys cover the edges of the walk: an empty one at the front, two that share the prefix
    // "quor_", and one whose first byte is above ASCII at the end.
    const std::map<std::string, std::string> labels = {
        {"", "blank"}, {"quor_id", "T-1"}, {"quor_kind", "task"}, {"tier", "sol"}, {"\xc3\xa9tat", "ready"}};
    for (const auto& [key, value] : labels) {
        const auto* found = store::boardLabel(labels, key);
        ASSERT_NE(found, nullptr) << key;
        EXPECT_EQ(*found, value) << key;
    }
    // Each absent key would end the walk at a different place: "quor" and "tie" are prefixes of
    // real keys, "quor_ids" extends one, "a" and "zz" fall between neighbours, and "\xff" lies
    // past the last. Null means absent, so a label with an empty value can still be told apart.
    for (const char* absent : {"quor", "quor_ids", "a", "tie", "zz", "\xc3\xa9", "\xff"})
        EXPECT_EQ(store::boardLabel(labels, absent), nullptr) << absent;
    EXPECT_EQ(store::boardLabel({}, "quor_id"), nullptr);
}

// A term is split at its first colon, so "id:a:b" gives the value "a:b". Field names must be lower
// case, while values are folded: "State:ready" stays a word, and "ready" with "READY" is no
// conflict. Two differing values set the flag and the later one is kept. A missing name, a missing
// value or an unknown field leaves the text among the words, in its original spelling.
TEST(BoardSearchTokens, TermsWordsAndConflicts) {
    struct Case {
        const char* text;
        std::map<Field, std::string> fields;
        bool conflicting;
        std::vector<std::string> words;
    } cases[] = {
        {"state:Ready  login crash", {{Field::state, "ready"}}, false, {"login", "crash"}},
        {"State:ready", {}, false, {"State:ready"}},
        {"state:ready state:done", {{Field::state, "done"}}, true, {}},
        {"state:ready state:READY", {{Field::state, "ready"}}, false, {}},
        {"tag: :ready priority:high", {}, false, {"tag:", ":ready", "priority:high"}},
        {"id:a:b", {{Field::id, "a:b"}}, false, {}},
    };
    for (const auto& c : cases) {
        const auto terms = boardSearchTokens(c.text);
        EXPECT_EQ(terms.fields, c.fields) << c.text;
        EXPECT_EQ(terms.conflicting, c.conflicting) << c.text;
        EXPECT_EQ(terms.words, c.words) << c.text;
    }
}

// The values are given in lower case, as the token reader leaves them, and the entry's side is
// folded to meet them: "q-9" finds "Q-9". A project is taken from its label or from a "projects/"
// channel, and "quor" answers to "tarvell" in both. The state "open" covers a ready task. Tags are
// split at commas and trimmed, and a priority is not a tag.
TEST(BoardSearchTokens, FieldsMatchTheirAttribute) {
    struct Case {
        Field field;
        const char* value;
        BoardEntry entry;
        bool matches;
    } cases[] = {
        {Field::id, "abc-1", entry({}), true},
        {Field::id, "q-9", entry({{"quor_id", "Q-9"}}), true},
        {Field::project, "tarvell", entry({{"project", "quor"}}), true},
        {Field::project, "tarvell", entry({}, "projects/Quor"), true},
        {Field::channel, "projects/tarvell", entry({}, "projects/quor"), true},
        {Field::state, "open", entry({}), true},
        {Field::state, "done", entry({}), false},
        {Field::kind, "task", entry({}), true},
        {Field::tag, "urgent", entry({{"tags", "infra, Urgent ,,"}}), true},
        {Field::tag, "infra", entry({{"priority", "infra"}}), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(fieldMatches(c.field, c.value, c.entry), c.matches)
            << static_cast<int>(c.field) << " " << c.value;
    // The entry is a task and so fits one of the two kinds, but a conflicting query matches
    // nothing.
    auto conflicting = boardSearchTokens("kind:task kind:thread");
    EXPECT_FALSE(conflicting.matches(entry({})));
}

TEST(BoardReadouts, StatusOrderTagsAndWords) {
    std::vector<std::string> labels = {"Draft", "Approved", "Blocked", "Zeta"};
    // "Zeta" comes out ahead of "Draft", so the order follows a rank and not the alphabet. The
    // comparison must be a strict one, as the sort requires: false for two equal labels.
    std::stable_sort(labels.begin(), labels.end(), statusPrecedes);
    EXPECT_EQ(labels, (std::vector<std::string>{"Blocked", "Approved", "Zeta", "Draft"}));
    EXPECT_EQ(recordKindLabel("loop"), "Schedule");
    EXPECT_EQ(recordKindLabel("migration-control"), "Migration control");
    EXPECT_EQ(recordKindLabel("task"), "Task");
    // Both the "tag" and the "tags" label are read, and the three spellings of "api" fold into one
    // lower-case entry.
    const auto tagged = entry({{"tag", "api, Api"}, {"tags", "API"}, {"tier", "sol"}});
    EXPECT_EQ(metadataTags(tagged), std::vector<std::string>{"api"}) << "a task's tier is its routing";
    // Every word has to be found, in any letter case; one missing word is enough to reject the
    // entry.
    EXPECT_TRUE(entryMatches(tagged, {"LOGIN", "crash"}));
    EXPECT_TRUE(entryMatches(tagged, {"r\u00E9sume"})) << "accents are ignored";
    EXPECT_FALSE(entryMatches(tagged, {"login", "missing"}));
}

TEST(BoardReadouts, ALiveSessionsPhaseStandsInForALiveStatus) {
    using Phase = SessionActivity::Phase;
    // Only the kind and the status are filled in, since the cases vary nothing else besides the
    // phase.
    const auto with = [](std::string kind, std::string status) {
        BoardEntry e;
        e.kind = std::move(kind);
        e.status = std::move(status);
        return e;
    };
    // Ready, Claimed, Waiting, Unconfirmed and an empty status give way to the phase: input and
    // permission read "Needs input", tool and working read "Working", limit reads "Waiting". The
    // recorded status stays for Blocked, Completed, a missing phase and an entry that is a thread.
    struct Case {
        BoardEntry entry;
        std::optional<Phase> phase;
        std::string shown;
    } cases[] = {
        {with("task", "Ready"), Phase::input, "Needs input"},
        {with("task", "Ready"), Phase::ready, "Ready"},
        {with("task", "Claimed"), Phase::permission, "Needs input"},
        {with("task", "Claimed"), Phase::tool, "Working"},
        {with("task", "Waiting"), Phase::working, "Working"},
        {with("task", "Unconfirmed"), Phase::limit, "Waiting"},
        {with("task", ""), Phase::working, "Working"},
        {with("task", "Claimed"), std::nullopt, "Claimed"},
        {with("task", "Blocked"), Phase::working, "Blocked"},
        {with("task", "Completed"), Phase::input, "Completed"},
        {with("thread", "Ready"), Phase::working, "Ready"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(effectiveStatus(c.entry, c.phase), c.shown) << c.entry.kind << " " << c.entry.status;
}

TEST(BoardReadouts, RuntimeTexts) {
    EXPECT_EQ(durationText(59), "59s");
    EXPECT_EQ(durationText(60), "1m 0s");
    EXPECT_EQ(durationText(3599), "59m 59s");
    // 90060 seconds are 25 hours and one minute: hours don't roll over into days, and from one
    // hour on the seconds are dropped.
    EXPECT_EQ(durationText(90060), "25h 1m");
    EXPECT_EQ(durationText(-5), "0s");
    BoardMeasurements m;
    EXPECT_EQ(runtimeHelp(m), "Runtime unavailable");
    EXPECT_EQ(runtimeBasisText(m), std::nullopt);
    // 303 seconds read as 5m 3s. The capitalised words set next are not recognised: the coverage
    // then counts as unreported and the basis as another method, until the lower-case forms
    // replace them.
    m.elapsed = 303;
    m.runtimeCoverage = "Partial";
    m.runtimeBasis = "Process";
    EXPECT_EQ(runtimeHelp(m), "Measured runtime 5m 3s \u00B7 attempt coverage unreported");
    EXPECT_EQ(runtimeBasisText(m), "Other reported method");
    m.runtimeCoverage = "partial";
    m.runtimeBasis = "process";
    EXPECT_EQ(runtimeHelp(m), "Measured runtime 5m 3s \u00B7 partial attempt coverage");
    EXPECT_EQ(runtimeBasisText(m), "Process lifetime");
}

TEST(BoardMeasurements, ReadsARowAndRefusesAMistypedField) {
    const Json bare = {{"id", "T"}, {"channel", "dev"}};
    const auto empty = BoardMeasurements::fromRow(bare);
    EXPECT_EQ(empty.updated, std::nullopt);
    EXPECT_TRUE(empty.models.empty());
    EXPECT_TRUE(empty.tokensPartial && empty.costPartial) << "no coverage counts as partial";
    Json row = bare;
    // The two dates lie one second apart on either side of the limit: the first is kept, while the
    // second is dropped without refusing the row. The cost arrives in millionths, so 1500000
    // becomes 1.5.
    row.update({{"updated_at", 253402300799ull}, {"completed_at", 253402300800ull}, {"runtime_seconds", 42},
                {"tokens", 9}, {"api_usd_micros", 1500000}, {"subagents", 2},
                {"usage_coverage", "complete"}, {"models", {"m1"}}});
    const auto m = BoardMeasurements::fromRow(row);
    EXPECT_EQ(m.updated, 253402300799);
    EXPECT_EQ(m.completed, std::nullopt) << "after year 9999";
    EXPECT_EQ(m.elapsed, 42);
    EXPECT_EQ(m.apiUSD, 1.5);
    EXPECT_EQ(m.agents, 2);
    EXPECT_FALSE(m.tokensPartial || m.costPartial);
    // Only the exact lower-case word counts as complete; any other spelling is read as partial and
    // isn't an error.
    row["usage_coverage"] = "Complete";
    EXPECT_TRUE(BoardMeasurements::fromRow(row).tokensPartial);
    // A value of the wrong type refuses the whole row, unlike the date beyond the limit above.
    // Each pass spoils a fresh copy, so the exception can come only from the key under test.
    for (const char* key : {"runtime_seconds", "tokens", "models", "updated_at"}) {
        Json bad = row;
        bad[key] = "soon";
        EXPECT_THROW(BoardMeasurements::fromRow(bad), DecodeError) << key;
    }
    Json negative = row;
    negative["tokens"] = -1;
    EXPECT_THROW(BoardMeasurements::fromRow(negative), DecodeError);
}

}  // namespace
}  // namespace quorlex::board

#include "board/BoardRecordFields.hpp"

namespace quorlex::board {
namespace {

// The outcome is the more serious of the two phases: unavailable, then stale, loading and
// refreshing. In the first four cases it comes from the second argument, so a reader that looked
// at the tasks alone would fail. Retry is offered for the first two ranks only, and two idle
// phases give no line at all.
TEST(MeasurementStatusLine, FailuresOutrankSavedReadingsWhichOutrankLoads) {
    using P = store::BoardMetricPhase;
    struct Case {
        P tasks, activity;
        std::optional<std::string> text;
        bool retry;
    } cases[] = {
        {P::stale, P::unavailable, "Some measurements unavailable", true},
        {P::loading, P::stale, "Showing saved measurements", true},
        {P::refreshing, P::loading, "Loading measurements\u2026", false},
        {P::idle, P::refreshing, "Refreshing measurements\u2026", false},
        {P::idle, P::idle, std::nullopt, false},
    };
    for (const auto& c : cases) {
        const auto line = measurementStatus(c.tasks, c.activity);
        EXPECT_EQ(line ? std::optional(line->text) : std::nullopt, c.text);
        // Without a line there is no retry flag to read; the text comparison has already covered
        // that case.
        if (line) {
            EXPECT_EQ(line->retry, c.retry) << line->text;
        }
    }
}

// A row the readings hold counts even when it cannot be read: as figures with no values, so the
// callers' dates give none rather than the recorded outcome.
TEST(BoardRecordMeasurements, ARowFoundCountsEvenWhenItCannotBeRead) {
    store::BoardTaskReadings readings;
    // Rows are keyed by id and channel together. emplace keeps an existing entry, so holding the
    // same id twice would leave the first row in place.
    const auto hold = [&](const std::string& id, nlohmann::json fields) {
        readings.records.emplace(store::BoardMetricKey{id, "dev"},
                                 store::BoardTaskMeasurements(store::BoardMetricRow{id, "dev", std::move(fields)}));
    };
    hold("read", {{"completed_at", 100}, {"terminal_at", 200}});
    // The mistyped date spoils the whole row: the valid token count is lost with it, and the
    // result equals a default set of figures.
    hold("unread", {{"completed_at", "soon"}, {"tokens", 7}});
    const auto read = recordMeasurements(&readings, {"read", "dev"});
    ASSERT_TRUE(read);
    EXPECT_EQ(read->completed, 100);
    EXPECT_EQ(read->terminal, 200);
    EXPECT_EQ(recordMeasurements(&readings, {"unread", "dev"}), std::optional(BoardMeasurements{}));
    // The same id in another channel is a different record, so nothing is found, and absent
    // readings give the same empty result.
    EXPECT_EQ(recordMeasurements(&readings, {"read", "ops"}), std::nullopt);
    EXPECT_EQ(recordMeasurements(nullptr, {"read", "dev"}), std::nullopt);
}

}  // namespace
}  // namespace quorlex::board
