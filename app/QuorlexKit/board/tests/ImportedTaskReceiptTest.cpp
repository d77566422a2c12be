// The outcome block an imported task carries: what reads as a receipt and what does not, the
// delivery and attempt texts, the last host; which receipt the task's activity shows (its own
// or its thread root's) and the rows it draws; and what a project's work row takes from it.
#include <gtest/gtest.h>

#include <QLabel>

#include "board/BoardProjectWork.hpp"
#include "board/BoardRecordedActivity.hpp"
#include "board/ImportedTaskReceipt.hpp"

namespace quorlex::board {
namespace {

// Handed to BoardProjectWork::make in place of the clock, so the rows it builds come out the same
// on every run.
constexpr std::int64_t now = 1'800'000'000;

// The label set that lets a block be read. The id has to equal the one in the block's "D1 task"
// line, and tests that need a refusal change one of these labels.
std::map<std::string, std::string> importedLabels(const std::string& id) {
    return {{"quor_source", "quor-d1-v1"}, {"quor_kind", "task"}, {"quor_id", id}, {"project", "alpha"}};
}

// The text ends at "updated: 7" without a line feed, so a tail has to bring its own leading "\n"
// before each trailer. The state line is fixed to "failed", and a test for another state has to
// rewrite it.
std::string block(const std::string& id, const std::string& revision, const std::string& tail) {
    return "Move the runner\n\nD1 task " + id + "\nSource state: failed\nSource revision: " + revision +
           "\nbrief: free text\ncreated: 5\nupdated: 7" + tail;
}

// With the defaults the entry agrees with block("T-1", ...) in id, kind, source and state, so a
// caller that overrides one argument breaks exactly one agreement. The entry's own id stays T-1
// even when the labels name another.
BoardEntry imported(const std::string& text, std::map<std::string, std::string> labels = importedLabels("T-1"),
                    const std::string& state = "failed") {
    BoardTaskView t;
    t.id = "T-1";
    t.channel = "dev";
    t.state = state;
    t.text = text;
    t.labels = std::move(labels);
    return store::makeBoardEntry(&t, nullptr);
}

// attempt(1, "failed") gives {"fence":1,"state":"failed","started":100,"node":"studio"}. A null
// node leaves the key out altogether. Nothing is escaped, so the arguments must not contain quotes
// or backslashes.
std::string attempt(int fence, const char* state, const char* node = "studio", std::int64_t started = 100) {
    std::string out = "{\"fence\":" + std::to_string(fence) + ",\"state\":\"" + state + "\",\"started\":" +
                      std::to_string(started);
    if (node) out += std::string(",\"node\":\"") + node + "\"";
    return out + "}";
}

TEST(ImportedTaskReceipt, OnlyTheImportersExactBlockReads) {
    const std::string plain = block("T-1", "12", "");
    const auto receipt = ImportedTaskReceipt::of(imported(plain));
    ASSERT_TRUE(receipt);
    EXPECT_EQ(receipt->revision, 12);
    EXPECT_EQ(receipt->updated, 7);
    EXPECT_FALSE(receipt->delivery);
    EXPECT_FALSE(receipt->lastHost);
    EXPECT_TRUE(receipt->attempts.empty());

    std::string crlf = plain;
    // Inserting "\r" at the match pushes the line feed to at + 1, so the search resumes at at + 2.
    // Resuming one earlier would find the same line feed again and never end.
    for (std::size_t at = crlf.find('\n'); at != std::string::npos; at = crlf.find('\n', at + 2)) crlf.insert(at, "\r");
    auto otherSource = importedLabels("T-1");
    otherSource["quor_source"] = "elsewhere";
    auto otherKind = importedLabels("T-1");
    otherKind["quor_kind"] = "loop";
    // Each refused case departs from a readable block in one respect. The accepted ones mark the
    // edges: 253402300799 is still a valid update time and one second more is not, and a "created:
    // x" line counts as free text, so only the later pair is taken. Trailers may be absent, but
    // those present keep the order delivery, needs, recordRefs, attempts.
    struct Case {
        const char* name;
        BoardEntry entry;
        bool reads;
    } cases[] = {
        {"trailing line feed", imported(plain + "\n"), false},
        {"carriage returns", imported(crlf), false},
        {"another importer", imported(plain, otherSource), false},
        {"another kind", imported(plain, otherKind), false},
        {"another id", imported(plain, importedLabels("T-2")), false},
        {"state that is not the entry's", imported(plain, importedLabels("T-1"), "done"), false},
        {"revision not a number", imported(block("T-1", "12a", "")), false},
        {"updated 0", imported("Move\n\nD1 task T-1\nSource state: failed\nSource revision: 1\nx\ncreated: 5\nupdated: 0"), false},
        {"updated after 9999", imported("Move\n\nD1 task T-1\nSource state: failed\nSource revision: 1\nx\ncreated: 5\nupdated: 253402300800"), false},
        {"updated at the end of 9999", imported("Move\n\nD1 task T-1\nSource state: failed\nSource revision: 1\nx\ncreated: 5\nupdated: 253402300799"), true},
        {"two created/updated pairs", imported(block("T-1", "1", "") + "\ncreated: 8\nupdated: 9"), false},
        {"created not a number makes no pair", imported("Move\n\nD1 task T-1\nSource state: failed\nSource revision: 1\ncreated: x\nupdated: 9\nfree\ncreated: 5\nupdated: 7"), true},
        {"trailers out of order", imported(block("T-1", "1", "\nattempts: []\ndelivery: {}")), false},
        {"a repeated trailer", imported(block("T-1", "1", "\nneeds: a\nneeds: b")), false},
        {"a trailer without its space", imported(block("T-1", "1", "\nneeds:a")), false},
        {"an unknown trailer", imported(block("T-1", "1", "\nnotes: x")), false},
        {"every trailer in order", imported(block("T-1", "1", "\ndelivery: {}\nneeds: \nrecordRefs: x\nattempts: []")), true},
    };
    for (const auto& c : cases) EXPECT_EQ(ImportedTaskReceipt::of(c.entry).has_value(), c.reads) << c.name;
}

TEST(ImportedTaskReceipt, DeliveryAttemptsAndTheLastHost) {
    // Dereferences without a check, so a tail must leave the block itself readable. Bad JSON
    // inside a trailer meets that: it costs the delivery or the attempts, not the receipt.
    const auto read = [](const std::string& tail) { return *ImportedTaskReceipt::of(imported(block("T-1", "3", tail))); };
    // An empty object is a delivery with no values, which differs from the missing delivery of a
    // block that has no such trailer.
    const auto empty = read("\ndelivery: {}");
    ASSERT_TRUE(empty.delivery);
    EXPECT_EQ(*empty.delivery, ImportedTaskReceipt::Delivery{});
    EXPECT_FALSE(read("\ndelivery: {\"checks\":1}").delivery) << "a mistyped value drops the delivery";
    // The verdict is put before the checks whatever the order in the JSON, and the pull request
    // adds nothing to the summary.
    const auto delivered = read("\ndelivery: {\"checks\":\"fail\",\"verdict\":\"changes\",\"pr\":\"x\"}");
    EXPECT_EQ(delivered.delivery->summary(), "Changes requested \u00B7 Checks failed");
    // The checks come first in the arguments and the verdict second. A word that is not known
    // exactly, capitals included, gives no text.
    EXPECT_EQ(deliveryDecisionText(std::nullopt, "Approve"), std::nullopt) << "words are exact";
    EXPECT_EQ(deliveryDecisionText("pending", std::nullopt), "Checks pending");

    // The greatest fence names the host, the first of equals; it must have started and name
    // its node plainly.
    EXPECT_EQ(read("\nattempts: [" + attempt(2, "failed", "first") + "," + attempt(2, "lost", "second") + "," +
                   attempt(1, "running", "older") + "]")
                  .lastHost,
              "first");
    // Plain letters throughout, so only the length can be the reason this name is refused as a
    // host.
    const std::string long97(97, 'a');
    // Each list holds a single attempt with one defect: not started, a dot, a space, too long,
    // fence 0, no node. No other attempt could supply the host in its place.
    for (const auto& latest : {attempt(3, "failed", "studio", 0), attempt(3, "failed", "my.host"),
                               attempt(3, "failed", "my host"), attempt(3, "failed", long97.c_str()),
                               attempt(0, "failed"), attempt(3, "failed", nullptr)})
        EXPECT_FALSE(read("\nattempts: [" + latest + "]").lastHost) << latest;
    // The first attempt is well formed and is lost as well: the list is read whole or not at all.
    const auto broken = read("\nattempts: [" + attempt(1, "failed") + ",{\"state\":\"failed\"}]");
    EXPECT_TRUE(broken.attempts.empty()) << "one attempt without a fence empties the list";
    EXPECT_FALSE(broken.lastHost);
    // The fence has to be a JSON integer, so neither a quoted number nor a fraction is converted.
    EXPECT_TRUE(read("\nattempts: [{\"fence\":\"1\"}]").attempts.empty());
    EXPECT_TRUE(read("\nattempts: [{\"fence\":1.5}]").attempts.empty());

    // A finish time of 0 counts as no date, so the update time 7 is used, and once that is gone
    // the start time 5.
    ImportedTaskReceipt::Attempt a;
    a.finished = 0;
    a.updated = 7;
    a.started = 5;
    EXPECT_EQ(a.date(), 7);
    a.updated.reset();
    EXPECT_EQ(a.date(), 5);
    for (const auto& [state, label] : std::vector<std::pair<std::string, std::optional<std::string>>>{
             {"needs_you", "Needs input"}, {"done", "Completed"}, {"unknown", "Unconfirmed"}, {"Running", std::nullopt}})
        EXPECT_EQ(ImportedTaskReceipt::stateLabel(state), label) << state;
}

// A missing section gives an empty list, so a comparison fails with readable output where a
// dereference would be undefined.
std::vector<std::string> titles(const std::optional<RecordedActivity>& shown) {
    std::vector<std::string> out;
    if (shown)
        for (const auto& r : shown->rows) out.push_back(r.title);
    return out;
}

TEST(RecordedActivity, TheLastFiveLabelledAttemptsNewestFirst) {
    // The fences run upwards from 1 to 7, so the expected order cannot come from keeping the order
    // of the input.
    std::string seven;
    for (int fence = 1; fence <= 7; ++fence) seven += (fence > 1 ? "," : "") + attempt(fence, "failed", "studio");
    // Fence 0 and the unlabelled "Running" must be dropped before the cut to five. If fence 9 took
    // a place first, only 7 to 4 would remain and the row for attempt 3 would be missing.
    const auto entry = imported(block("T-1", "1", "\nattempts: [" + attempt(0, "failed") + "," +
                                                      attempt(9, "Running") + "," + seven + "]"));
    // Maps a node to the name shown for it. A node without an entry is shown as it stands, as the
    // section test below expects.
    const std::map<std::string, std::string> names{{"studio", "Studio Mac"}};
    const auto shown = RecordedActivity::of(ImportedTaskReceipt::of(entry), names);
    EXPECT_EQ(titles(shown), (std::vector<std::string>{"Attempt 7 \u00B7 Failed \u00B7 Studio Mac",
                                                       "Attempt 6 \u00B7 Failed \u00B7 Studio Mac",
                                                       "Attempt 5 \u00B7 Failed \u00B7 Studio Mac",
                                                       "Attempt 4 \u00B7 Failed \u00B7 Studio Mac",
                                                       "Attempt 3 \u00B7 Failed \u00B7 Studio Mac"}));
    // These attempts carry neither a finish nor an update time, so the row's time falls back to
    // the start, 100.
    EXPECT_EQ(shown->rows.front().time, 100);

    // Each part is present but yields nothing: the verdict has the wrong case, one fence is 0 and
    // "paused" has no label.
    const auto nothing = imported(block("T-1", "1", "\ndelivery: {\"verdict\":\"Approve\"}\nattempts: [" +
                                                        attempt(0, "failed") + "," + attempt(2, "paused") + "]"));
    EXPECT_FALSE(RecordedActivity::of(ImportedTaskReceipt::of(nothing), {})) << "nothing to show: no section";
    // The delivery line alone is enough for a section, even with no rows under it.
    const auto deliveryOnly = imported(block("T-1", "1", "\ndelivery: {\"verdict\":\"approve\",\"checks\":\"pass\"}"));
    const auto line = RecordedActivity::of(ImportedTaskReceipt::of(deliveryOnly), {});
    ASSERT_TRUE(line);
    EXPECT_TRUE(line->rows.empty());
    EXPECT_EQ(line->delivery, "Review approved \u00B7 Checks passed");
    // Without a node the title stops after the state, with no dangling separator.
    const auto nameless = imported(block("T-1", "1", "\nattempts: [" + attempt(1, "done", nullptr) + "]"));
    EXPECT_EQ(titles(RecordedActivity::of(ImportedTaskReceipt::of(nameless), {})),
              (std::vector<std::string>{"Attempt 1 \u00B7 Completed"}));
}

TEST(RecordedActivity, TheThreadRootsReceiptWinsWhenItIsTheSameRecordAndAsRecent) {
    const auto entry = imported(block("T-1", "5", "\nattempts: [" + attempt(1, "failed") + "]"));
    // The root's attempt has fence 2 and the entry's has fence 1, so the fence tells which receipt
    // won even when the revisions are equal. Changing id, channel or quorID leaves the text alone,
    // and an empty quorID removes the label.
    const auto root = [&](const std::string& revision, std::string id = "T-1",
                          std::optional<std::string> channel = "dev", std::string quorID = "T-1") {
        BoardThreadReadResult read;
        read.root.id = std::move(id);
        read.root.channel = std::move(channel);
        read.root.text = block("T-1", revision, "\nattempts: [" + attempt(2, "done") + "]");
        read.root.labels = importedLabels("T-1");
        read.root.labels["quor_state"] = "failed";
        if (quorID.empty()) read.root.labels.erase("quor_id");
        else read.root.labels["quor_id"] = quorID;
        return read;
    };
    // No block here has revision -1, so a lost receipt cannot pass for one of the expected
    // revisions.
    const auto revisionOf = [&](const BoardThreadReadResult& read) {
        const auto r = effectiveReceipt(entry, &read.root);
        return r ? r->revision : -1;
    };
    EXPECT_EQ(effectiveReceipt(entry, nullptr)->revision, 5);
    // Both sides have revision 5, so this shows only that a receipt survives. Which one it was is
    // settled by the fences below.
    EXPECT_EQ(revisionOf(root("5")), 5);
    const auto tie = root("5"), older = root("4");
    EXPECT_EQ(effectiveReceipt(entry, &tie.root)->attempts.front().fence, 2) << "a tie goes to the thread";
    EXPECT_EQ(effectiveReceipt(entry, &older.root)->attempts.front().fence, 1);
    // Revision 9 would beat the entry's 5 on recency, so getting 5 back shows that the root was
    // turned down as a different record.
    EXPECT_EQ(revisionOf(root("9", "T-2")), 5) << "another record";
    EXPECT_EQ(revisionOf(root("9", "T-1", std::nullopt)), 5) << "a root without a channel";
    EXPECT_EQ(revisionOf(root("9", "T-1", "ops")), 5);
    EXPECT_EQ(revisionOf(root("9", "T-1", "dev", "")), 5) << "one side without quor_id";
    // It has no block to read but keeps its quor_id, so the root still matches as the same record
    // and even revision 1 is taken.
    const auto bare = imported("Move the runner", {{"project", "alpha"}, {"quor_id", "T-1"}});
    const auto read = root("1");
    EXPECT_EQ(effectiveReceipt(bare, &read.root)->revision, 1) << "an entry without a receipt takes the root's";
}

TEST(RecordedActivity, TheSectionDrawsItsRowsAndHidesWithoutThem) {
    BoardRecordedActivity section;
    // The older attempt is listed first, so the order of the labels below proves the sorting.
    const auto entry = imported(block("T-1", "1", "\ndelivery: {\"checks\":\"fail\"}\nattempts: [" +
                                                      attempt(1, "lost") + "," + attempt(2, "failed") + "]"));
    section.display(entry, nullptr, {});
    EXPECT_FALSE(section.isHidden());
    // Collected by walking the child widgets, so the index comparison below checks their order in
    // the widget tree, not their position on screen.
    QStringList texts;
    for (auto* label : section.findChildren<QLabel*>()) texts << label->text();
    EXPECT_EQ(texts.first(), QStringLiteral("Recorded activity"));
    EXPECT_TRUE(texts.contains(QStringLiteral("Attempt 2 \u00B7 Failed \u00B7 studio")));
    EXPECT_TRUE(texts.contains(QStringLiteral("Checks failed")));
    EXPECT_LT(texts.indexOf(QStringLiteral("Attempt 2 \u00B7 Failed \u00B7 studio")),
              texts.indexOf(QStringLiteral("Attempt 1 \u00B7 Lost \u00B7 studio")));
    // The same section is used again, so what the first entry drew has to go. No event loop runs
    // before the check, so labels merely queued for deletion and still children would be found.
    section.display(imported("Move the runner"), nullptr, {});
    EXPECT_TRUE(section.isHidden());
    EXPECT_TRUE(section.findChildren<QLabel*>().isEmpty());
}

TEST(BoardProjectWork, AReceiptGivesTheRowItsDateDeliveryAndHost) {
    // The start time 100 differs from the block's update time 7, so the date checked below shows
    // which of the two was used.
    const std::string tail =
        "\ndelivery: {\"pr\":\"https://github.com/acme/app/pull/12\",\"checks\":\"fail\",\"verdict\":\"changes\"}"
        "\nattempts: [" + attempt(1, "failed", "studio-2") + "]";
    const auto make = [](const BoardEntry& e) {
        return BoardProjectWork::make(std::make_shared<const BoardEntry>(e), nullptr, {}, nullptr, std::nullopt, now);
    };
    const auto failed = make(imported(block("T-1", "1", tail)));
    EXPECT_EQ(failed.detail(), "Changes requested \u00B7 Checks failed");
    // The number is taken from the end of the pull request's address.
    EXPECT_EQ(failed.pullRequest, "PR #12");
    // The device is the receipt's last host, here the node of the only attempt, and it is not
    // marked as a routing device.
    EXPECT_EQ(failed.device, "studio-2");
    EXPECT_FALSE(failed.isRoutingDevice);

    // An open task: the receipt's update dates the row, and a review outcome outranks the brief.
    std::string open = block("T-1", "1", tail);
    // 20 is the length of "Source state: failed". The text and the entry's state must change
    // together, because a block whose state differs from the entry's is not read.
    open.replace(open.find("Source state: failed"), 20, "Source state: ready");
    const auto ready = make(imported(open, importedLabels("T-1"), "ready"));
    EXPECT_EQ(ready.date, 7);
    EXPECT_EQ(ready.dateLabel, "Updated");
    EXPECT_EQ(ready.detail(), "Changes requested \u00B7 Checks failed");
}

}  // namespace
}  // namespace quorlex::board
