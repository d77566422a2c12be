// A board task's routing: the field lines of the app's own source records read by position
// under a checked header (task, loop and backlog layouts), the label reader's precedence, the
// routing identifier and device name checks, and the two device labels.
#include <gtest/gtest.h>

#include "store/board/BoardCatalog.hpp"

namespace quorlex::store {
namespace {

using Labels = std::map<std::string, std::string>;

// These three labels mark one of the app's own records. With them the routing comes from the text
// lines, and without the source tag it comes from the labels.
Labels source(const std::string& kind, const std::string& id = "r1") {
    return {{"quor_source", "quor-d1-v1"}, {"quor_id", id}, {"quor_kind", kind}};
}

// A record with a valid header for `kind` r1 and `fields` from line 5 on.
std::vector<std::string> record(const std::string& kind, std::vector<std::string> fields,
                                const std::string& id = "r1") {
    std::vector<std::string> lines{"Title", "", "D1 " + kind + " " + id, "Source state: open",
                                   "Source revision: 7"};
    lines.insert(lines.end(), fields.begin(), fields.end());
    lines.push_back("created: 1");
    return lines;
}

// An empty member means that the value must be absent, not that it goes unchecked. The order
// matters: the tables fill it by position as device, recipe, tier, class, rank, priority.
struct Want {
    std::optional<std::string> device, recipe;
    std::optional<ModelTier> tier;
    std::optional<ModelClass> modelClass;
    std::optional<double> rank;
    std::optional<std::int64_t> priority;
};

// Compares all six values, so a value that turns up where none belongs fails as much as a wrong
// one.
void expectRouting(const BoardRouting& r, const Want& w, const std::string& name) {
    EXPECT_EQ(r.deviceID, w.device) << name;
    EXPECT_EQ(r.recipe, w.recipe) << name;
    EXPECT_EQ(r.tier, w.tier) << name;
    EXPECT_EQ(r.modelClass, w.modelClass) << name;
    EXPECT_EQ(r.backlogRank, w.rank) << name;
    EXPECT_EQ(r.priority, w.priority) << name;
}

TEST(BoardRouting, SourceRecordsAreReadByTheirLayout) {
    using T = ModelTier;
    using C = ModelClass;
    struct Case {
        const char* name;
        std::string kind;
        std::vector<std::string> fields;
        Want want;
    };
    // Where the wanted value is all empty, the layout did not match and even readable lines are
    // dropped: a task without a recipe loses its node too. A recipe such as work-sonnet also gives
    // the tier and, through it, the class. plan-fable is kept as a recipe but gives no tier. In a
    // backlog record a tier line is used only when the recipe is invalid, as with the space in
    // "build thing".
    const std::vector<Case> cases = {
        {"task with every line", "task",
         {"recipe: work-sonnet", "preferredRole: reviewer", "node: studio-1", "priority: 2"},
         {"studio-1", "work-sonnet", T::sonnet, C::standard, {}, 2}},
        {"task without node and role", "task", {"recipe: work-sonnet", "priority: 2"},
         {{}, "work-sonnet", T::sonnet, C::standard, {}, 2}},
        {"two integer priorities", "task", {"recipe: work-sonnet", "priority: 2", "priority: 3"}, {}},
        {"a word priority is no priority line", "task",
         {"recipe: work-sonnet", "priority: 2", "priority: high"},
         {{}, "work-sonnet", T::sonnet, C::standard, {}, 2}},
        {"task without recipe", "task", {"node: studio", "priority: 2"}, {}},
        {"frontier recipe", "task", {"recipe: work-fable", "priority: 1"},
         {{}, "work-fable", T::fable, C::frontier, {}, 1}},
        {"recipe of another verb", "task", {"recipe: plan-fable", "priority: 1"}, {{}, "plan-fable", {}, {}, {}, 1}},
        {"recipe of three pieces", "task", {"recipe: work-fable-2", "priority: 1"}, {{}, "work-fable-2", {}, {}, {}, 1}},
        {"recipe ending in a dash", "task", {"recipe: work-", "priority: 1"}, {{}, "work-", {}, {}, {}, 1}},
        {"backlog: a valid recipe keeps the tier line unread", "backlog",
         {"rank: 3.5", "tier: astra", "recipe: build-thing", "priority: 1", "node: studio"},
         {"studio", "build-thing", {}, {}, 3.5, 1}},
        {"backlog: an invalid recipe lets the tier line speak", "backlog",
         {"size: m", "tier: Astra ", "recipe: build thing", "priority: 1", "role: lead", "node: studio"},
         {"studio", {}, T::astra, C::frontier, {}, 1}},
        {"backlog: an infinite rank anchors nothing", "backlog",
         {"rank: inf", "priority: 1", "node: studio"}, {"studio", {}, {}, {}, {}, {}}},
        {"backlog anchored by kind", "backlog", {"kind: plan", "recipe: review-luna", "priority: 4"},
         {{}, "review-luna", T::luna, C::standard, {}, 4}},
        {"loop", "loop", {"recipe: report-terra", "node: home", "role: watcher", "grade: tend"},
         {"home", "report-terra", T::terra, C::standard, {}, {}}},
        {"loop without grade", "loop", {"recipe: report-terra", "node: home"}, {}},
        {"loop with another grade", "loop", {"recipe: report-terra", "grade: sprint"}, {}},
    };
    // The labels and the header get the same kind and id, so the field lines alone decide each
    // case.
    for (const auto& c : cases)
        expectRouting(BoardRouting::of(source(c.kind), record(c.kind, c.fields)), c.want, c.name);

    const std::vector<std::string> good{"recipe: work-sonnet", "priority: 2"};
    EXPECT_EQ(BoardRouting::of(source("task"), record("task", good, "r2")), BoardRouting{})
        << "line 2 names another record";
    auto noBlank = record("task", good);
    // A single space is not an empty line, as the header check is exact.
    noBlank[1] = " ";
    EXPECT_EQ(BoardRouting::of(source("task"), noBlank), BoardRouting{});
    auto badRevision = record("task", good);
    // The revision has to be a number, and a word there voids the whole record.
    badRevision[4] = "Source revision: seven";
    EXPECT_EQ(BoardRouting::of(source("task"), badRevision), BoardRouting{});
    BoardThreadSummary imported;
    imported.labels = source("task");
    // The lines are joined into one text, as an entry carries it, so this also covers splitting
    // them up again.
    for (const auto& l : record("task", good)) imported.text += l + "\n";
    EXPECT_EQ(BoardRouting::of(makeBoardEntry(nullptr, &imported)).recipe, std::optional<std::string>("work-sonnet"))
        << "an entry's text is its lines";
    Labels untagged = source("task");
    // The id and kind labels stay, but they do not make a source record by themselves.
    untagged.erase("quor_source");
    EXPECT_EQ(BoardRouting::of(untagged, record("task", good)), BoardRouting{})
        << "without the source tag the labels are read, and they hold no routing";
}

TEST(BoardRouting, LabelsOfOrdinaryRecords) {
    using T = ModelTier;
    using C = ModelClass;
    // A known tier sets the class: opus gives standard even though the class label says frontier.
    // With an unknown tier the class labels are read, and an invalid class is not replaced by a
    // valid model_class. Numbers and device ids allow no leading space, while a tier is trimmed
    // and read in any letter case. 2.5e1 is read as 25.
    const std::vector<std::pair<Labels, Want>> cases = {
        {{{"tier", " Opus "}, {"class", "frontier"}}, {{}, {}, T::opus, C::standard, {}, {}}},
        {{{"tier", "mega"}, {"model_class", "Frontier"}}, {{}, {}, {}, C::frontier, {}, {}}},
        {{{"class", "huge"}, {"model_class", "standard"}}, {}},
        {{{"priority", "-3"}, {"rank", "2.5e1"}}, {{}, {}, {}, {}, 25.0, -3}},
        {{{"priority", " 3"}, {"rank", "nan"}}, {}},
        {{{"target_device", " studio"}}, {}},
        {{{"target_device", "Mac.mini-2_b:7"}}, {"Mac.mini-2_b:7", {}, {}, {}, {}, {}}},
    };
    // No text lines are passed, so the labels are the only source. The name shown on a failure is
    // the first label in key order.
    for (const auto& [labels, want] : cases)
        expectRouting(BoardRouting::of(labels, {}), want, labels.begin()->first + "=" + labels.begin()->second);
}

TEST(BoardRouting, IdentifiersNamesAndDeviceLabels) {
    // 128 characters is the longest identifier accepted. One more is refused, not cut.
    EXPECT_EQ(routingToken(std::string(128, 'a')), std::string(128, 'a'));
    for (const std::string& bad : {std::string(129, 'a'), std::string("-lead"), std::string("a b"),
                                   std::string("caf\u00E9"), std::string()})
        EXPECT_EQ(routingToken(bad), std::nullopt) << bad;

    // Pairs a device id from the labels with a table that gives this id a name.
    const auto named = [](const std::string& id, const std::string& name) {
        return BoardRouting::of({{"target_device", id}}, {}, {{id, name}});
    };
    EXPECT_EQ(named("studio", "  Studio Mac\t").deviceName, std::optional<std::string>("Studio Mac"));
    // Names follow the same rule with a limit of 80: a longer one is dropped, not shortened.
    EXPECT_EQ(named("studio", std::string(81, 'n')).deviceName, std::nullopt);
    EXPECT_EQ(named("studio", std::string(80, 'n')).deviceName, std::string(80, 'n'));
    // White space around a name is trimmed, but a line break or tab inside it rejects the name.
    EXPECT_EQ(named("studio", "Studio\nMac").deviceName, std::nullopt);
    EXPECT_EQ(named("studio", "Studio\tMac").deviceName, std::nullopt);
    // With the name rejected, the label falls back to the plain id.
    EXPECT_EQ(named("studio", "Studio\tMac").deviceLabel(), std::optional<std::string>("studio"));

    // This id is left out of the label, while the next device shows its name and id together.
    EXPECT_EQ(named("quor-cloud", "QUOR Cloud").deviceLabel(), std::optional<std::string>("QUOR Cloud"));
    EXPECT_EQ(named("studio", "Studio Mac").deviceLabel(),
              std::optional<std::string>("Studio Mac \u00B7 studio"));
    EXPECT_EQ(named("studio", "Studio Mac").compactDeviceLabel(), std::optional<std::string>("Studio Mac"));
    // Without a name the compact label of such an id is its first 8 characters, up to the first
    // dash, in their own letter case.
    const std::string uuid = "3F2A9C1E-7b4d-4c2a-9e1f-0a1b2c3d4e5f";
    EXPECT_EQ(BoardRouting::of({{"target_device", uuid}}, {}).compactDeviceLabel(),
              std::optional<std::string>("3F2A9C1E"));
    EXPECT_EQ(BoardRouting{}.deviceLabel(), std::nullopt);
}

}  // namespace
}  // namespace quorlex::store
