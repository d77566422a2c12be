// The archive's ranked search as values: slices narrowed by typed terms, the slices of the
// entries shown and of a project's channels, the strict reader and the merge of replies, and
// where ranked hits put entries in the archive list and its one results section.
#include <gtest/gtest.h>

#include "board/BoardSearchSlices.hpp"

namespace quorlex::board {
namespace {

using store::BoardSearchSlice;

// The fallback text is built from t.id, because `id` has already been moved from by then. The
// entry is made by makeBoardEntry, so its status and project are derived from channel, state and
// labels as they would be for a real task, and not set by hand.
BoardEntry task(std::string id, std::string channel, std::string state, std::map<std::string, std::string> labels = {},
                std::string text = "", std::int64_t created = 1'800'000'000) {
    BoardTaskView t;
    t.id = std::move(id);
    t.channel = std::move(channel);
    t.state = std::move(state);
    t.text = text.empty() ? "Task " + t.id : std::move(text);
    t.labels = std::move(labels);
    t.createdAt = std::to_string(created);
    return store::makeBoardEntry(&t, nullptr);
}

// Five optionals in a row are easy to swap: the order is channel, project, state, kind, id. An
// empty one means that the slice does not bind that part.
BoardSearchSlice slice(std::optional<std::string> channel, std::optional<std::string> project,
                       std::optional<std::string> state, std::optional<std::string> kind,
                       std::optional<std::string> id = std::nullopt) {
    return {std::move(channel), std::move(project), std::move(state), std::move(kind), std::move(id)};
}

TEST(BoardSearchSlice, NarrowedByTheTypedTerms) {
    // All five parts are bound, so each case can show which of them a typed term releases.
    const auto ready = slice("projects/quor", "quor", "ready", "task", "T-1");
    // A term that agrees with the slice removes that part from it, and one that contradicts it
    // leaves no slice at all. An id term releases the id whatever its value. Project and channel
    // are compared after folding, so "Tarvell" agrees with "quor". Plain words change nothing.
    struct Case {
        const char* text;
        std::optional<BoardSearchSlice> narrowed;
    } cases[] = {
        {"state:ready", slice("projects/quor", "quor", std::nullopt, "task", "T-1")},
        {"state:done", std::nullopt},
        {"kind:task", slice("projects/quor", "quor", "ready", std::nullopt, "T-1")},
        {"id:x", slice("projects/quor", "quor", "ready", "task")},
        {"project:Tarvell channel:projects/tarvell", slice(std::nullopt, std::nullopt, "ready", "task", "T-1")},
        {"project:reader", std::nullopt},
        {"state:ready state:blocked", std::nullopt},
        {"plain words", ready},
    };
    for (const auto& c : cases) EXPECT_EQ(narrowedSlice(ready, boardSearchTokens(c.text)), c.narrowed) << c.text;
    // Parts that are not bound are left out of the JSON instead of being written as null, so an
    // empty slice is an empty object.
    EXPECT_EQ(slice(std::nullopt, "quor", "ready", std::nullopt).toJson().dump(), R"({"project":"quor","state":"ready"})");
    EXPECT_EQ(BoardSearchSlice{}.toJson().dump(), "{}");
}

TEST(BoardSearchSlice, OfTheEntriesShown) {
    // A and B differ only in id and must collapse into one slice. C, D and E each bring another
    // state, E from the task itself as it has no state label. F belongs to another project.
    const std::vector<BoardEntry> entries = {
        task("A", "projects/quor", "ready", {{"quor_state", "ready"}}),
        task("B", "projects/quor", "ready", {{"quor_state", "ready"}}),
        task("C", "projects/quor", "ready", {{"quor_state", "needs_you"}}),
        task("D", "ops", "ready", {{"project", "quor"}, {"quor_state", "done"}}),
        task("E", "team", "claimed", {{"project", "quor"}}),
        task("F", "reader", "ready", {{"project", "reader"}}),
    };
    const auto all = [&](const std::optional<std::string>& project, std::set<std::string> states, const char* text) {
        return entrySearchSlices(entries, SliceEntries::all, project, states, boardSearchTokens(text));
    };
    // The slices follow the order of the entries that first produced them, and the label words are
    // translated: "needs_you" becomes "needs_input" and "done" becomes "completed".
    EXPECT_EQ(all("quor", {}, ""),
              (std::vector<BoardSearchSlice>{slice(std::nullopt, "quor", "ready", "task"),
                                             slice(std::nullopt, "quor", "needs_input", "task"),
                                             slice(std::nullopt, "quor", "completed", "task"),
                                             slice(std::nullopt, "quor", "claimed", "task")}))
        << "tasks of the project's own channel or label are bound by the project and their state";
    // The picked state is the word shown to the user, while the slice carries the recorded
    // lower-case one. With no project asked for, none is bound.
    EXPECT_EQ(all(std::nullopt, {"Claimed"}, ""), (std::vector<BoardSearchSlice>{slice(std::nullopt, std::nullopt, "claimed", "task")}));
    EXPECT_TRUE(all(std::nullopt, {}, "state:ready state:done").empty());
    // Only the slice of A and B survives the state term, and it then loses both state and kind
    // because the terms already say them, which leaves the project alone.
    EXPECT_EQ(all("quor", {}, "state:ready kind:task"), (std::vector<BoardSearchSlice>{slice(std::nullopt, "quor", std::nullopt, std::nullopt)}));

    // A project known only from the channel's subscription binds by channel; a task without any
    // state by its id.
    auto subscribed = task("G", "misc", "", {});
    // Set by hand, since neither the channel's name nor a label gives this task its project.
    subscribed.project = "quor";
    subscribed.task->state.clear();
    // The project is not in the task's own data, so the slice names the channel instead, and the
    // id stands in for the missing state.
    EXPECT_EQ(entrySearchSlices({subscribed}, SliceEntries::all, std::string("quor"), {}, {}),
              (std::vector<BoardSearchSlice>{slice("misc", std::nullopt, std::nullopt, "task", "G")}));
    EXPECT_TRUE(entrySearchSlices(entries, SliceEntries::finishedTasks, std::nullopt, {}, {}).size() == 1u)
        << "only the one done task is finished";
}

TEST(BoardSearchSlice, AClaimWhosePhaseChangedItsStatusIsNamedByItself) {
    auto asking = task("A", "projects/quor", "claimed", {{"quor_state", "claimed"}});
    // The session id is the link between the task and the assignment stored below; the two strings
    // must match for the phase to apply.
    asking.task->sessionId = "s1";
    const std::vector<BoardEntry> entries = {asking, task("B", "projects/quor", "claimed", {{"quor_state", "claimed"}})};
    store::BoardTaskClaims claims;
    store::BoardActiveAssignment a;
    // A session waiting for permission turns the status shown to "Needs input", although the
    // recorded state is still "claimed".
    a.phase = SessionActivity::Phase::permission;
    claims.assignments["s1"] = a;
    const auto slices = [&](std::set<std::string> states) {
        return entrySearchSlices(entries, SliceEntries::all, std::nullopt, states, {}, &claims);
    };
    // Searching the recorded state for "Needs input" would miss this task, so its slice leaves the
    // state out and binds channel and id.
    EXPECT_EQ(slices({"Needs input"}), (std::vector<BoardSearchSlice>{slice("projects/quor", std::nullopt, std::nullopt, "task", "A")}))
        << "the daemon knows the recorded state only";
    // This slice comes from B, the one entry still shown as Claimed.
    EXPECT_EQ(slices({"Claimed"}), (std::vector<BoardSearchSlice>{slice(std::nullopt, std::nullopt, "claimed", "task")}));
    EXPECT_EQ(slices({}), (std::vector<BoardSearchSlice>{slice(std::nullopt, std::nullopt, "claimed", "task")}))
        << "without picked states the state word binds both";
}

TEST(BoardSearchSlice, TheRequestOfAView) {
    // The channels cover four relations to the project "quor": its former name, its current name,
    // a subscription that differs only in case, and a longer name that merely begins the same.
    std::vector<BoardChannelSubscription> channels(4);
    channels[0].channel = "projects/tarvell";
    channels[1].channel = "projects/quor";
    channels[2].channel = "ops";
    channels[2].project = "Quor";
    channels[3].channel = "misc";
    channels[3].project = "quorum";
    int scans = 0;
    // Stands in for the scan of the entries and counts its calls, so the test can tell whether a
    // request looked at them at all.
    const EntrySlicesOf entrySlices = [&](SliceEntries, const std::optional<std::string>&, const std::set<std::string>&,
                                          const BoardSearchTerms&) {
        ++scans;
        return std::vector<BoardSearchSlice>{slice("x", std::nullopt, std::nullopt, "task", "1")};
    };
    ArchiveQuery q;
    q.project = "quor";
    q.search = "   ";
    EXPECT_TRUE(archiveSearchRequest(q, channels, entrySlices).slices.empty()) << "spaces are no search";
    // A blank search must end before the entries are scanned.
    EXPECT_EQ(scans, 0);
    q.search = " fix parser ";
    const auto tasks = archiveSearchRequest(q, channels, entrySlices);
    EXPECT_EQ(tasks.query, "fix parser");
    // "projects/tarvell" folds to the project but gets a slice of its own, as does "ops" through
    // its subscription "Quor". "projects/quor" gets none beside the project's slice, and "quorum"
    // is a different project.
    EXPECT_EQ(tasks.slices, (std::vector<BoardSearchSlice>{slice(std::nullopt, "quor", std::nullopt, std::nullopt),
                                                           slice("projects/tarvell", std::nullopt, std::nullopt, std::nullopt),
                                                           slice("ops", std::nullopt, std::nullopt, std::nullopt)}));
    EXPECT_EQ(tasks.activeTaskSlices.size(), 1u);
    q.view = ArchiveView::ready;
    const auto ready = archiveSearchRequest(q, channels, entrySlices);
    EXPECT_EQ(ready.slices.size(), 1u) << "a picked state searches the entries' own slices";
    EXPECT_TRUE(ready.activeTaskSlices.empty());
    q.view = ArchiveView::allThreads;
    q.search = "x state:a state:b";
    // Two different states can never hold at once, so no slices are asked for, although "x" is
    // still there to search.
    EXPECT_TRUE(archiveSearchRequest(q, channels, entrySlices).slices.empty());
}

TEST(BoardRankedHits, ARepliesReaderRefusesAnyMalformedPart) {
    // Each text below is valid JSON, so parsing succeeds and a DecodeError can only come from the
    // reader.
    const auto read = [](const char* text) { return BoardRankedHits::fromJson(Json::parse(text)); };
    const auto hits = read(R"({"hits":[{"id":"T-1","channel":"dev","score":2.5},{"id":"T-2","channel":"dev"}],
                               "mode":"lexical","semantic_state":"ready"})");
    EXPECT_EQ(hits.hits.size(), 2u);
    // A missing score is allowed and stays empty, unlike a score of the wrong type, which is
    // refused below.
    EXPECT_EQ(hits.hits[1].score, std::nullopt);
    // In turn: no hits, hits that are not a list, a hit without a channel, a score given as text,
    // no mode, no semantic state, and a reply that is not an object. One bad part rejects the
    // whole reply.
    for (const char* bad : {R"({"mode":"lexical","semantic_state":"ready"})",
                            R"({"hits":{},"mode":"lexical","semantic_state":"ready"})",
                            R"({"hits":[{"id":"T-1"}],"mode":"lexical","semantic_state":"ready"})",
                            R"({"hits":[{"id":"T-1","channel":"dev","score":"high"}],"mode":"lexical","semantic_state":"ready"})",
                            R"({"hits":[],"semantic_state":"ready"})", R"({"hits":[],"mode":"lexical"})", "[]"})
        EXPECT_THROW(read(bad), DecodeError) << bad;
}

TEST(BoardRankedHits, RepliesMergeByScoreOncePerRecord) {
    using Hit = BoardRankedHits::Hit;
    BoardRankedHits a{{{"2", "dev", 1.0}, {"1", "dev", 3.0}}, "lexical", "ready"};
    BoardRankedHits b{{{"1", "dev", 0.5}, {"9", "ops", std::nullopt}, {"3", "dev", 1.0}}, "hybrid", "warming"};
    const auto merged = store::mergeRankedHits({a, b});
    // Record 1 occurs in both replies and is kept once with 3.0, not 0.5. Records 2 and 3 tie at
    // 1.0 and stand in the order of their ids. A hit without a score goes last.
    EXPECT_EQ(merged.hits, (std::vector<Hit>{{"1", "dev", 3.0}, {"2", "dev", 1.0}, {"3", "dev", 1.0}, {"9", "ops", std::nullopt}}));
    EXPECT_EQ(merged.mode, "hybrid");
    EXPECT_EQ(merged.semanticState, "warming");
    BoardRankedHits many;
    // Scores rise with the index, so the best hits sit at the end. Cutting to 100 before sorting
    // would lose them; sorted first, 149 down to 50 remain.
    for (int i = 0; i < 150; ++i) many.hits.push_back({std::to_string(i), "dev", 1.0 * i});
    const auto cut = store::mergeRankedHits({many});
    EXPECT_EQ(cut.hits.size(), 100u);
    EXPECT_EQ(cut.hits.front().id, "149");
    EXPECT_EQ(cut.mode, "lexical");
    EXPECT_EQ(cut.semanticState, "ready");
}

TEST(BoardRankedHits, PlaceEntriesInTheArchive) {
    // The creation times put "new" ahead of "old", the reverse of what their hits do below, so the
    // two orders cannot be confused.
    const std::vector<BoardEntry> entries = {
        task("old", "dev", "ready", {}, "Fix the parser", 100), task("new", "dev", "ready", {}, "Fix the parser", 300),
        task("meaning", "dev", "ready", {}, "Tokenizer trouble", 200), task("other", "ops", "ready", {}, "Unrelated", 50)};
    ArchiveQuery q;
    q.search = "parser";
    EXPECT_EQ(archiveList(entries, q).visible.size(), 2u);
    // The hit for "other" names the channel "dev" while the entry is in "ops"; id and channel must
    // both match for a hit to count.
    const BoardRankedHits ranked{{{"meaning", "dev", 3.0}, {"old", "dev", 2.0}, {"other", "dev", 1.0}}, "hybrid", "ready"};
    const auto list = archiveList(entries, q, hitPositions(ranked));
    ASSERT_EQ(list.visible.size(), 3u) << "a hit is shown without the words; a hit in another channel is not";
    const auto tile = [](const BoardEntry& e) -> const BoardGridItem& {
        // The callback returns a reference, so the item has to outlive the call. There is only
        // one, overwritten each time, so a result is good only until the next call.
        static BoardGridItem made;
        made = BoardGridItem{};
        made.id = e.id;
        return made;
    };
    const auto sections = gridSections(list.visible, q, tile, {}, &ranked);
    ASSERT_EQ(sections.size(), 1u);
    EXPECT_EQ(sections[0].name, "Ranked results");
    std::vector<std::string> order;
    for (const auto& item : sections[0].items) order.push_back(item.id);
    // "meaning" and "old" follow their scores of 3.0 and 2.0. "new" holds the search word but has
    // no hit, so it comes after them despite being the most recent.
    EXPECT_EQ(order, (std::vector<std::string>{"meaning", "old", "new"})) << "hits first, then newest first";
    q.search = "parser state:blocked";
    // Every entry is "ready", so the blocked term empties the list, hits included.
    EXPECT_TRUE(archiveList(entries, q, hitPositions(ranked)).visible.empty()) << "a hit still meets the terms";
    q.search = "parser";
    const BoardRankedHits lexical{{}, "lexical", "ready"};
    // The same entries are grouped again, now with a lexical reply that has no hits, and the
    // heading no longer claims a ranking.
    EXPECT_EQ(gridSections(list.visible, q, tile, {}, &lexical)[0].name, "Search results");
}

}  // namespace
}  // namespace quorlex::board
