// The catalog of board entries: the kind a record names, a task and its thread as one entry,
// newest first after every rebuild, no new catalog when nothing changed, only subscribed
// channels, and the imported records' fences, briefs, trailers and routing read; times out of
// range are refused.
#include <gtest/gtest.h>

#include <QString>

#include "store/board/BoardCatalog.hpp"

namespace quorlex::store {
namespace {

// The creation time is passed as raw text, so a test can give seconds, an ISO date, nothing or a
// value out of range. The channel is the one subscribed() has by default.
BoardTaskView task(std::string id, std::string created, std::map<std::string, std::string> labels = {}) {
    BoardTaskView t;
    t.id = std::move(id);
    t.channel = "dev";
    t.text = "Task " + t.id;
    t.createdAt = std::move(created);
    t.labels = std::move(labels);
    return t;
}

// The title stands in the text three times, on its own and again in the body, so a brief that only
// dropped the first line would begin with a repeat of it.
BoardThreadSummary thread(std::string id, std::string created, std::map<std::string, std::string> labels = {}) {
    BoardThreadSummary t;
    t.id = std::move(id);
    t.channel = "dev";
    t.text = "Thread " + t.id + "\n\nThread " + t.id + "\nWhy it matters.";
    t.createdAt = std::move(created);
    t.labels = std::move(labels);
    return t;
}

// A record is listed only if its channel is among these, so a test with other channels has to name
// them here.
BoardSnapshot subscribed(std::vector<std::string> channels = {"dev"}) {
    BoardSnapshot board;
    for (auto& c : channels) board.subscribedChannels.push_back({std::move(c), std::nullopt, false, 0, {}});
    return board;
}

// Gives id and kind in catalog order, so one comparison covers which entries there are, what they
// are and how they are sorted.
std::vector<std::string> ids(const BoardCatalog& c) {
    std::vector<std::string> out;
    for (const auto& e : c.entries) out.push_back(e.id + "/" + e.kind);
    return out;
}

TEST(BoardCatalog, KindsComeFromTheRecordsLabel) {
    BoardSnapshot board = subscribed();
    // The dates are in different notations on purpose. As seconds the first is 1798761600, ahead
    // of 1700000100 and 1700000000, so the order holds only if both are read as times and not
    // compared as text.
    board.tasks = {task("L", "2027-01-01T00:00:00Z", {{"quor_kind", "loop"}}), task("T", "1700000000")};
    board.threads = {thread("M", "1700000100", {{"quor_kind", "migration-control"}, {"quor_state", "draft"}}),
                     thread("H", "")};
    const auto catalog = BoardCatalog::of(board);
    EXPECT_EQ(ids(catalog), (std::vector<std::string>{"L/loop", "M/migration-control", "T/task", "H/thread"}))
        << "newest first, the undated last";
    EXPECT_EQ(catalog.find("M")->status, "Draft");
    EXPECT_EQ(catalog.find("T")->created, 1700000000);
}

TEST(BoardCatalog, ATaskAndItsThreadAreOneEntry) {
    BoardSnapshot board = subscribed();
    board.tasks = {task("7", "1700000000", {{"project", "from-task"}})};
    // The thread is 500 seconds younger and has another project, so each checked field shows which
    // of the two records it came from: the kind from the task, and the labels, date and title from
    // the thread.
    board.threads = {thread("7", "1700000500", {{"project", "from-thread"}, {"tags", "ux"}})};
    const auto catalog = BoardCatalog::of(board);
    ASSERT_EQ(catalog.entries.size(), 1u);
    const auto& e = catalog.entries[0];
    EXPECT_EQ(e.kind, "task");
    EXPECT_EQ(e.project, "from-thread") << "the thread's labels are the entry's";
    EXPECT_EQ(e.labels.at("tags"), "ux");
    EXPECT_EQ(e.created, 1700000500);
    EXPECT_TRUE(e.task && e.thread);
    EXPECT_EQ(e.title, "Thread 7");
    EXPECT_EQ(e.brief, "Why it matters.") << "repeats of the title are skipped";
}

TEST(BoardCatalog, OnlyChangedChannelsAreBuiltAgain) {
    BoardSnapshot board = subscribed({"dev", "ops"});
    // The two channels are interleaved in time, with "other" of ops 200 seconds after "old" of
    // dev, so later rebuilds show whether entries of both channels are sorted together.
    board.tasks = {task("old", "1700000000"), task("other", "1700000200")};
    board.tasks[1].channel = "ops";
    board.tasks.push_back(task("stray", "1700000300"));
    board.tasks.back().channel = "unsubscribed";
    const auto first = BoardCatalog::of(board);
    EXPECT_EQ(ids(first), (std::vector<std::string>{"other/task", "old/task"})) << "only subscribed channels";
    // An empty result tells the caller to keep the catalog it has. Naming a channel as changed is
    // not enough for a new one, its records must differ from those behind the previous catalog.
    EXPECT_EQ(BoardCatalog::makeEntries({"dev"}, board, {}, {}, first), std::nullopt) << "nothing changed";
    EXPECT_EQ(BoardCatalog::makeEntries({}, board, {}, {}, first), std::nullopt);
    board.tasks.push_back(task("new", "1700000900"));
    const auto next = BoardCatalog::makeEntries({"dev"}, board, {}, {}, first);
    ASSERT_TRUE(next);
    // Only dev was named, yet "other" of ops is still here, carried over from the previous catalog
    // and sorted between the two dev entries by its time.
    EXPECT_EQ(ids(*next), (std::vector<std::string>{"new/task", "other/task", "old/task"}));
    // An invalidated channel is built again even with its records unchanged.
    board.subscribedChannels[0].project = "renamed";
    const auto renamed = BoardCatalog::makeEntries({"dev"}, board, {}, {"dev"}, *next);
    ASSERT_TRUE(renamed);
    // The task has no project label of its own, so its project follows the channel, which is why a
    // renamed channel has to be invalidated.
    EXPECT_EQ(renamed->find("old")->project, "renamed");
    // A channel that left the subscriptions loses its entries.
    board.subscribedChannels.pop_back();
    // The channel that left is ops, the last in the list. Its entry goes although no task was
    // removed from the board.
    const auto left = BoardCatalog::makeEntries({"ops"}, board, {}, {}, *renamed);
    ASSERT_TRUE(left);
    EXPECT_EQ(left->find("other"), nullptr);
}

TEST(BoardCatalog, AHistoryReplacesTheSnapshotsCopies) {
    BoardSnapshot board = subscribed();
    // Both tasks are in the snapshot, but the history below has a thread only for T. N therefore
    // disappears, while T stays as a task.
    board.tasks = {task("T", "1700000000"), task("N", "1700000001")};
    board.tasks[0].state = "ready";
    board.threads = {thread("T", "1700000000")};
    BoardChannelHistory history;
    history.includesNativeTasks = false;
    history.threads = {thread("T", "1700000000"), thread("Old", "1600000000")};
    const auto catalog = BoardCatalog::of(board, {{"dev", history}});
    EXPECT_EQ(ids(catalog), (std::vector<std::string>{"T/task", "Old/thread"}))
        << "a snapshot task joins only a history thread of its id";
    // With this set, the tasks come from the history, so the state "done" replaces the snapshot's
    // "ready" for the same id.
    history.includesNativeTasks = true;
    history.tasks = {task("T", "1700000000")};
    history.tasks[0].state = "done";
    EXPECT_EQ(BoardCatalog::of(board, {{"dev", history}}).find("T")->status, "Completed")
        << "the history's own task wins";
}

// A record the board importer wrote: fenced text, field lines, a "created: " trailer.
BoardThreadSummary imported(std::string body, std::map<std::string, std::string> extra = {}) {
    BoardThreadSummary t;
    t.id = "I1";
    t.channel = "dev";
    t.text = "```text\n" + body + "\n```";
    // The time of the record itself. It is the entry's date only when the text has no creation
    // trailer, and differs from the trailer used below so the two can be told apart.
    t.createdAt = "1700000000";
    t.labels = {{"quor_source", "quor-d1-v1"}, {"quor_kind", "task"}, {"quor_id", "Q-7"}};
    // Inserting into a map leaves existing keys as they are, so the extra labels can add to the
    // three above but not replace them.
    t.labels.insert(extra.begin(), extra.end());
    return t;
}

TEST(BoardCatalog, ImportedRecordsAreReadAsTheImporterWroteThem) {
    BoardSnapshot board = subscribed();
    // The acceptance runs over two lines and ends where "recipe:" begins, so its brief is "Keys
    // rotated on every host", with the line break turned into a space.
    board.threads = {imported("Rotate the keys\n\nD1 task Q-7\nSource state: done\nSource revision: 3\n"
                              "brief: {\"json\": true}\nacceptance: Keys rotated\non every host\n"
                              "recipe: keys\n"
                              "updated: 2026-03-01T10:00:00Z\ncreated: 1650000000",
                              {{"quor_state", "done"}})};
    const auto catalog = BoardCatalog::of(board);
    const BoardEntry& e = catalog.entries.at(0);
    EXPECT_EQ(e.title, "Rotate the keys") << "the fence is taken off";
    EXPECT_EQ(e.brief, "Keys rotated on every host") << "a JSON brief gives way to the acceptance, up to the next field";
    EXPECT_EQ(e.created, 1650000000) << "the trailer states the creation";
    EXPECT_EQ(e.recordedCreationDate, 1650000000);
    EXPECT_EQ(e.recordedOutcomeDate, 1772359200) << "the trailer's update dates the outcome";

    // The same record with its outcome stated by a label, and no trailer of its creation.
    board.threads = {imported("Rotate the keys\n\nD1 task Q-7\nSource state: done\nSource revision: 3",
                              {{"quor_state", "done"}, {"quor_completed_at", "1772000000"}})};
    const BoardEntry plain = BoardCatalog::of(board).entries.at(0);
    // Without the trailer the entry falls back to the time of the record. The recorded date stays
    // empty, so a stated creation can still be told from an assumed one.
    EXPECT_EQ(plain.created, 1700000000);
    EXPECT_EQ(plain.recordedCreationDate, std::nullopt);
    EXPECT_EQ(plain.recordedOutcomeDate, 1772000000);
}

// A brief holds 220 characters whole; a longer one keeps 219 and an ellipsis, counting a letter
// with its accent as one.
TEST(BoardCatalog, ABriefIsCutAfter220Characters) {
    // Two code points in three bytes. Counting either of those instead of characters would cut the
    // 220 accented letters, which must stay whole.
    const std::string accented = "e\xcc\x81";  // e and a combining acute: one character
    struct Case {
        std::string body, brief;
    };
    // The values lie on both sides of the limit: 220 stay whole, 221 become 219 and the ellipsis.
    // In the two-line body the break turns into a space that counts, so 110 + 1 + 109 is exactly
    // 220.
    const Case cases[] = {
        {std::string(220, 'a'), std::string(220, 'a')},
        {std::string(221, 'a'), std::string(219, 'a') + "\xe2\x80\xa6"},
        {std::string(110, 'a') + "\n" + std::string(109, 'b'), std::string(110, 'a') + " " + std::string(109, 'b')},
        {[&] { std::string t; for (int i = 0; i < 220; ++i) t += accented; return t; }(),
         [&] { std::string t; for (int i = 0; i < 220; ++i) t += accented; return t; }()},
        {[&] { std::string t; for (int i = 0; i < 221; ++i) t += accented; return t; }(),
         [&] { std::string t; for (int i = 0; i < 219; ++i) t += accented; return t + "\xe2\x80\xa6"; }()},
    };
    for (const auto& c : cases) {
        BoardSnapshot board = subscribed();
        auto t = thread("B", "1700000000");
        // Replaces the helper's text, so the first line is the title and everything after it is
        // the brief being measured.
        t.text = "Title\n" + c.body;
        board.threads = {t};
        const auto catalog = BoardCatalog::of(board);
        ASSERT_EQ(catalog.entries.size(), 1u);
        EXPECT_EQ(catalog.entries[0].brief, c.brief) << c.body.size();
    }
}

// A board's raw state reads as its label: the known words by name, in any case; another word
// with its underscores as spaces and each word capitalised.
TEST(BoardCatalog, ARawStateReadsAsItsLabel) {
    // The known words go first: "Needs_You" has a label of its own, whereas "needs_review" is not
    // known and is only spaced and capitalised.
    const std::pair<const char*, const char*> cases[] = {
        {"done", "Completed"},       {"SUCCEEDED", "Completed"}, {"open", "Ready"},
        {"in_progress", "Working"},  {"Needs_You", "Needs input"}, {"cancelled", "Canceled"},
        {"unknown", "Unconfirmed"},  {"needs_review", "Needs Review"}, {"on_hold_now", "On Hold Now"},
        {"blocked", "Blocked"},
    };
    for (const auto& [raw, label] : cases) EXPECT_EQ(boardTaskStatus(raw), label) << raw;
}

TEST(BoardCatalog, ASearchFindsATaskByItsRouting) {
    BoardSnapshot board = subscribed();
    board.tasks = {task("R", "1700000000", {{"target_device", "mac-9"}, {"tier", "fable"}})};
    // The last argument maps device ids to names, so the entry shows "Studio" for the id mac-9 in
    // its label.
    const auto catalog = BoardCatalog::of(board, {}, std::nullopt, {{"mac-9", "Studio"}});
    const BoardEntry& e = catalog.entries.at(0);
    EXPECT_EQ(e.routing.deviceName, std::optional<std::string>("Studio")) << "the device shows by its name";
    // Stops here when the tier was not recognised, as the loop below dereferences the model class.
    ASSERT_TRUE(e.routing.modelClass);
    // The search text is matched in lower case, so the displayed name of the model class is
    // lowered before it is looked up. The raw label "fable" must be found as well.
    for (const std::string& word : {std::string("studio"), QString::fromUtf8(displayName(*e.routing.modelClass).data()).toLower().toStdString(),
                                   std::string("fable")})
        EXPECT_NE(e.searchText.find(word), std::string::npos) << word;
    EXPECT_TRUE(boardEntryTags(e).empty()) << "a routed tier is no tag";
}

TEST(BoardCatalog, TimesOutOfRangeAreRefused) {
    struct Case {
        std::string text;
        std::optional<std::int64_t> seconds;
    };
    // A count in milliseconds is cut to seconds, 1700000000123 to 1700000000. The offset is
    // applied and the fraction dropped, so 11:00:00.250 at +0100 is the same second as 10:00 UTC.
    // The 30th of February is refused and does not roll over into March.
    for (const auto& c : {Case{"1e300", std::nullopt}, Case{"-1e300", std::nullopt}, Case{"nan", std::nullopt},
                          Case{"inf", std::nullopt}, Case{"99999999999999999999", std::nullopt},
                          Case{"1700000000", 1700000000}, Case{"1700000000123", 1700000000},
                          Case{"2026-03-01T10:00:00Z", 1772359200}, Case{"2026-03-01T11:00:00.250+0100", 1772359200},
                          Case{"2026-02-30T10:00:00Z", std::nullopt}, Case{"", std::nullopt}})
        EXPECT_EQ(boardRecordTime(c.text), c.seconds) << c.text;
    // The first second of the year 10000, one past the last that a four-digit year can show.
    EXPECT_EQ(boardRecordDate("253402300800"), std::nullopt) << "past the year 9999";
    EXPECT_EQ(boardRecordDate("0"), std::nullopt);
    // A record whose creation time does not fit is listed without a date, never with a wrong one.
    BoardSnapshot board = subscribed();
    // The record with the unusable time is put first, so finding it last shows that it was sorted
    // as undated.
    board.tasks = {task("Huge", "1e300"), task("Dated", "1700000000")};
    const auto catalog = BoardCatalog::of(board);
    EXPECT_EQ(ids(catalog), (std::vector<std::string>{"Dated/task", "Huge/task"}));
    EXPECT_EQ(catalog.find("Huge")->created, std::nullopt);
}

}  // namespace
}  // namespace quorlex::store
