// The sidebar layout as tables: the group list and names from sessions and stored entries,
// every move's result for each placement, folders and single entries made and emptied, the
// carry-over to continuing sessions, and the stored JSON.
#include <gtest/gtest.h>

#include "AgentsTestSupport.hpp"

namespace quorlex::agents {
namespace {

using namespace testing;

// The expected strings come from describe, which writes a group as its shown name followed by its
// session ids in brackets, in listed order. One comparison therefore covers which groups exist,
// what they are called, their order and the order inside them.
TEST(SidebarGroups, ListAndNames) {
    const std::vector<SessionSnapshot> sessions = {
        session("a", "app10"),      session("b", "app2"), session("c", "app2"),
        session("d", ""),           session("e", "quor"), session("f", "app2"),
        session("moved", "lonely"),
    };
    struct Case {
        const char* name;
        AgentSidebarLayout layout;
        std::string expected;
    };
    // Both order lists are partial and contain an entry that matches nothing. "gone/entry" and
    // "missing" leave no trace in the result, while what the lists leave out follows behind: app2
    // comes after app10 and QUOR, and c comes after f and b.
    AgentSidebarLayout ordered;
    ordered.groupOrder = {"project/app10", "gone/entry", "project/quor"};
    ordered.sessionOrder["project/app2"] = {"f", "missing", "b"};
    // Sending the session to group/X leaves its project "lonely" with no sessions, yet the project
    // stays listed as lonely[]. A stored name also decides the sorting: app10 becomes "Renamed"
    // and moves from second place to behind QUOR.
    AgentSidebarLayout moved;
    moved.destinations["moved"] = "group/X";
    moved.groupNames["group/X"] = "Mine";
    moved.groupNames["group/Empty"] = "Empty";
    moved.groupNames["project/app10"] = "Renamed";
    const Case cases[] = {
        {"names in numeric, case-blind order; empty project is Ungrouped", {},
         "app2[b,c,f] app10[a] lonely[moved] QUOR[e] Ungrouped[d]"},
        {"stored order first, then the rest; stored session order first", ordered,
         "app10[a] QUOR[e] app2[f,b,c] lonely[moved] Ungrouped[d]"},
        {"emptied project still listed; user folders even when empty", moved,
         "app2[b,c,f] Empty[] lonely[] Mine[moved] QUOR[e] Renamed[a] Ungrouped[d]"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(describe(c.layout.groups(pointers(sessions))), c.expected) << c.name;
}

// Three snapshots go in and two sessions come out, because the two that share the id "a" collapse
// into the one that came first in the input.
TEST(SidebarGroups, DuplicateIdsInAnOrderListShowOnlyTheFirst) {
    const std::vector<SessionSnapshot> sessions = {session("a", "p", "first"),
                                                   session("a", "p", "second"), session("b", "p")};
    AgentSidebarLayout layout;
    // Putting b first places the duplicated id at index 1, which is the element whose title is
    // checked below.
    layout.sessionOrder["project/p"] = {"b", "a"};
    const auto groups = layout.groups(pointers(sessions));
    ASSERT_EQ(groups.size(), 1u);
    ASSERT_EQ(groups[0].sessions.size(), 2u);
    EXPECT_EQ(groups[0].sessions[1]->title, "first");
}

// The cases descend through the sources of a name: a stored name beats a conversation title, which
// beats the caller's fallback, and the session title is used last. A leading "project · " is cut
// from that title unless nothing would remain, so "p · fix the build" gives "fix the build" but "p
// · " stays whole.
TEST(SidebarNames, DisplayNameRules) {
    AgentSidebarLayout layout;
    layout.sessionNames["named"] = "Custom";
    auto titled = session("conv", "p", "p \u00b7 task");
    titled.conversationTitle = "Conversation";
    struct Case {
        SessionSnapshot s;
        // An empty optional means the caller has no fallback, which is what lets a case reach the
        // session title.
        std::optional<std::string> fallback;
        std::string expected;
    };
    const Case cases[] = {
        {session("named", "p", "whatever"), "fb", "Custom"},
        {titled, "fb", "Conversation"},
        {session("x", "p", "p \u00b7 task"), "fb", "fb"},
        {session("x", "tarvell", "tarvell"), {}, "QUOR"},
        {session("x", "p", "p \u00b7 fix the build"), {}, "fix the build"},
        {session("x", "p", "p \u00b7 "), {}, "p \u00b7 "},
        {session("x", "p", "plain"), {}, "plain"},
    };
    for (const auto& c : cases) EXPECT_EQ(layout.displayName(c.s, c.fallback), c.expected);
}

TEST(SidebarNames, RenameAddAndCollapse) {
    AgentSidebarLayout layout;
    // Marking s as automatic first lets the test show that a real rename also withdraws that mark.
    layout.useAutomaticName("s");
    // A name that is blank after trimming stores nothing, so no empty name can end up in
    // sessionNames.
    layout.renameSession("s", "  \n ");
    EXPECT_FALSE(layout.sessionNames.contains("s"));
    layout.renameSession("s", "  Build bot \n");
    EXPECT_EQ(layout.sessionNames["s"], "Build bot");
    // The dereference needs the optional to hold a set even after its last id is gone, so a rename
    // may remove the id but must not reset the set. collapsedGroups behaves differently, as the
    // end of this test shows.
    EXPECT_FALSE(layout.automaticSessionNames->contains("s"));

    EXPECT_FALSE(layout.addGroup(" \t"));
    const auto id = layout.addGroup(" Reviews ");
    ASSERT_TRUE(id);
    EXPECT_TRUE(id->starts_with("group/"));
    // The id is the 6 characters of "group/" plus the 36 characters of a UUID written with its
    // hyphens.
    EXPECT_EQ(id->size(), 6u + 36u);
    const std::string uuid = id->substr(6);
    // Upper-casing must change nothing, which pins the letter case of the generated id. Ids are
    // compared as plain strings, so a change of case would make a different key.
    EXPECT_EQ(uuid, QString::fromStdString(uuid).toUpper().toStdString());
    EXPECT_EQ(layout.groupNames[*id], "Reviews");
    // A new group gets a name entry but no place in the stored order. It is still listed, since
    // groups that have a name appear even without an order entry.
    EXPECT_TRUE(layout.groupOrder.empty());

    layout.toggleCollapsed(*id);
    EXPECT_TRUE(layout.isCollapsed(*id));
    layout.toggleCollapsed(*id);
    // Opening the last collapsed group resets the optional itself instead of leaving an empty set,
    // and that keeps the key out of the JSON checked next.
    EXPECT_FALSE(layout.collapsedGroups);
    EXPECT_EQ(layout.toJson().find("collapsedGroups"), std::string::npos);
}

// A workspace of three folders and one single entry, and what each move makes of it.
struct MoveCase {
    const char* name;
    // The move edits the layout in place and gets the groups as they were listed before it,
    // because positions such as "before beta" refer to what is shown and not to the raw stored
    // lists.
    std::function<bool(AgentSidebarLayout&, const std::vector<AgentSidebarGroup>&)> move;
    // This is both the expected return value and the switch for the checks in run: false demands
    // an untouched layout.
    bool changed;
    // Refused moves leave this empty in the tables, and the test loops fill in the listing of the
    // base layout.
    std::string expected;
};

// Before a move the base layout lists as alpha[a1,a2,a3] beta[b1] solo[solo] User[u1] gamma[lone].
// The expected strings are best read as differences from that line.
class SidebarMoves : public ::testing::Test {
  protected:
    void SetUp() override {
        // The second argument is the project, not the final place: solo belongs to alpha and u1 to
        // beta, but the destinations set below take them elsewhere.
        sessions = {session("a1", "alpha"), session("a2", "alpha"), session("a3", "alpha"),
                    session("b1", "beta"),  session("solo", "alpha"), session("u1", "beta"),
                    session("lone", "gamma")};
        base.groupNames["group/U"] = "User";
        base.destinations["u1"] = "group/U";
        base.destinations["solo"] = "standalone/S";
        // "hidden/one" matches no group and sits between two visible entries, so a move that
        // rebuilt the order from the visible groups alone would lose it and fail in run.
        base.groupOrder = {"project/alpha", "hidden/one", "project/beta", "standalone/S",
                           "group/U", "project/gamma"};
    }
    void run(const MoveCase& c) {
        // Working on a copy keeps the cases independent, so a row can be added or reordered
        // without affecting the others.
        AgentSidebarLayout layout = base;
        const auto visible = layout.groups(pointers(sessions));
        EXPECT_EQ(c.move(layout, visible), c.changed) << c.name;
        EXPECT_EQ(describe(layout.groups(pointers(sessions))), c.expected) << c.name;
        // The whole layout is compared, not just its listing, because a refused move could
        // otherwise leave behind a stored order or destination that does not show yet.
        if (!c.changed) {
            EXPECT_EQ(layout, base) << c.name;
        } else {
            EXPECT_NE(std::find(layout.groupOrder.begin(), layout.groupOrder.end(), "hidden/one"),
                      layout.groupOrder.end())
                << c.name << ": stored entries that are not shown are kept";
        }
    }
    std::vector<SessionSnapshot> sessions;
    AgentSidebarLayout base;
};

using I = SidebarInsertion;
// The tables use this in two positions. As the placement it lets the move choose the side, and as
// the reference session it means that no session was pointed at.
constexpr auto none = std::nullopt;

// With no placement given, the direction decides: alpha dropped on User travels down and lands
// after it, gamma dropped on beta travels up and lands before it. Alpha before beta counts as no
// change although "hidden/one" lies between them in the stored order, because only visible
// neighbours matter.
TEST_F(SidebarMoves, TopLevelEntries) {
    const MoveCase cases[] = {
        {"onto itself",
         [](auto& l, auto& v) { return l.moveGroup("project/beta", "project/beta", I::after, v); },
         false, ""},
        {"a place that keeps the order",
         [](auto& l, auto& v) { return l.moveGroup("project/alpha", "project/beta", I::before, v); },
         false, ""},
        {"second after third",
         [](auto& l, auto& v) { return l.moveGroup("project/beta", "standalone/S", I::after, v); },
         true, "alpha[a1,a2,a3] solo[solo] beta[b1] User[u1] gamma[lone]"},
        {"automatic, downward lands after",
         [](auto& l, auto& v) { return l.moveGroup("project/alpha", "group/U", none, v); }, true,
         "beta[b1] solo[solo] User[u1] alpha[a1,a2,a3] gamma[lone]"},
        {"automatic, upward lands before",
         [](auto& l, auto& v) { return l.moveGroup("project/gamma", "project/beta", none, v); },
         true, "alpha[a1,a2,a3] gamma[lone] beta[b1] solo[solo] User[u1]"},
        {"unknown entry",
         [](auto& l, auto& v) { return l.moveGroup("project/none", "project/beta", none, v); },
         false, ""},
    };
    for (const auto& c : cases) {
        MoveCase withBase = c;
        // A refused move must list exactly like the base, so that text is computed here instead of
        // being repeated in the rows.
        if (!c.changed) withBase.expected = describe(base.groups(pointers(sessions)));
        run(withBase);
    }
}

// What stays behind depends on the kind of entry. A project or user folder that loses its last
// session remains as beta[] or User[], while a single entry disappears with its session. The
// automatic side follows the direction here too: a1 dropped on a2 gives a2,a1,a3 and a3 dropped on
// a2 gives a1,a3,a2.
TEST_F(SidebarMoves, SessionsIntoAndOutOfFolders) {
    const MoveCase cases[] = {
        {"down inside its folder, automatic",
         [](auto& l, auto& v) { return l.moveSession("a1", "project/alpha", "a2", none, v); },
         true, "alpha[a2,a1,a3] beta[b1] solo[solo] User[u1] gamma[lone]"},
        {"up inside its folder, automatic",
         [](auto& l, auto& v) { return l.moveSession("a3", "project/alpha", "a2", none, v); },
         true, "alpha[a1,a3,a2] beta[b1] solo[solo] User[u1] gamma[lone]"},
        {"into another folder before a session",
         [](auto& l, auto& v) { return l.moveSession("a2", "project/beta", "b1", I::before, v); },
         true, "alpha[a1,a3] beta[a2,b1] solo[solo] User[u1] gamma[lone]"},
        {"into a folder with no reference appends",
         [](auto& l, auto& v) { return l.moveSession("b1", "group/U", none, none, v); }, true,
         "alpha[a1,a2,a3] beta[] solo[solo] User[u1,b1] gamma[lone]"},
        {"from a single entry empties it",
         [](auto& l, auto& v) { return l.moveSession("solo", "group/U", "u1", I::after, v); },
         true, "alpha[a1,a2,a3] beta[b1] User[u1,solo] gamma[lone]"},
        {"into a single entry is refused",
         [](auto& l, auto& v) { return l.moveSession("a1", "standalone/S", none, none, v); },
         false, ""},
        {"relative to itself",
         [](auto& l, auto& v) { return l.moveSession("a1", "project/alpha", "a1", none, v); },
         false, ""},
        {"same place in its own folder",
         [](auto& l, auto& v) { return l.moveSession("a1", "project/alpha", "a2", I::before, v); },
         false, ""},
        {"not listed anywhere",
         [](auto& l, auto& v) { return l.moveSession("ghost", "project/alpha", none, none, v); },
         false, ""},
        {"out of a folder of three, after beta",
         [](auto& l, auto& v) {
             // Leaving a folder that has other sessions creates a new single entry for a2 at the
             // requested place, and alpha keeps a1 and a3.
             return l.moveSessionOutOfGroup("a2", "project/beta", I::after, v);
         },
         true, "alpha[a1,a3] beta[b1] a2[a2] solo[solo] User[u1] gamma[lone]"},
        {"out of a user folder, automatic is before",
         [](auto& l, auto& v) {
             return l.moveSessionOutOfGroup("u1", "project/alpha", none, v);
         },
         true, "u1[u1] alpha[a1,a2,a3] beta[b1] solo[solo] User[] gamma[lone]"},
        {"the only session of an unnamed project moves the folder",
         [](auto& l, auto& v) {
             // Here gamma itself moves and no single entry is made. The result is gamma[lone] at
             // the front, not a lone[lone] beside an empty gamma[].
             return l.moveSessionOutOfGroup("lone", "project/alpha", I::before, v);
         },
         true, "gamma[lone] alpha[a1,a2,a3] beta[b1] solo[solo] User[u1]"},
        {"a single entry moves itself",
         [](auto& l, auto& v) {
             // The session already has a top-level entry of its own, so that entry is repositioned
             // and no second one appears.
             return l.moveSessionOutOfGroup("solo", "project/gamma", I::after, v);
         },
         true, "alpha[a1,a2,a3] beta[b1] User[u1] gamma[lone] solo[solo]"},
    };
    for (const auto& c : cases) {
        MoveCase withBase = c;
        if (!c.changed) withBase.expected = describe(base.groups(pointers(sessions)));
        run(withBase);
    }
}

TEST_F(SidebarMoves, ReorderingKeepsHiddenSessionsAndSetsADestination) {
    AgentSidebarLayout layout = base;
    // The listing now shows a3, a2, a1, and "gone" is a stored id without a session. It stands
    // first so that the next check can tell whether hidden ids keep their slot or go behind the
    // visible ones.
    layout.sessionOrder["project/alpha"] = {"gone", "a3", "a2", "a1"};
    const auto visible = layout.groups(pointers(sessions));
    ASSERT_TRUE(layout.moveSession("a1", "project/alpha", "a3", I::before, visible));
    // The visible ids are rewritten in their new order and the unseen one follows: a1 goes before
    // a3, giving a1, a3, a2, then "gone".
    EXPECT_EQ(layout.sessionOrder["project/alpha"],
              (std::vector<std::string>{"a1", "a3", "a2", "gone"}));
    // Even a reorder inside its own folder records a destination, although a1 was there merely
    // through its project until now.
    EXPECT_EQ(layout.destinations["a1"], "project/alpha");

    // The groups are listed afresh because the move above changed the layout; the earlier list
    // still has a1 in last place.
    ASSERT_TRUE(layout.moveSessionOutOfGroup("a3", "project/alpha", I::after,
                                             layout.groups(pointers(sessions))));
    const auto entry = layout.destinations["a3"];
    EXPECT_TRUE(entry.starts_with("standalone/"));
    // "After project/alpha" means directly behind it in the stored order as well, so the new entry
    // takes index 1 ahead of the hidden one.
    EXPECT_EQ(layout.groupOrder[1], entry);
    // The departing session is also taken out of its old folder's order, while the hidden id
    // survives a second edit.
    EXPECT_EQ(layout.sessionOrder["project/alpha"], (std::vector<std::string>{"a1", "a2", "gone"}));
}

// The kind of the dragged item and the last flag of the target select the move. A group is
// reordered, a session with the flag set gets its own top-level entry beside the target, and a
// session without it goes into the target group, at the end when no session is given.
TEST_F(SidebarMoves, DropsPickTheMove) {
    using K = SidebarDragItem::Kind;
    const MoveCase cases[] = {
        {"folder dropped after another",
         [](auto& l, auto& v) {
             return l.applyDrop({"group/U", none, I::after, false}, {K::group, "project/alpha"}, v);
         },
         true, "beta[b1] solo[solo] User[u1] alpha[a1,a2,a3] gamma[lone]"},
        {"session dropped at the root beside a folder",
         [](auto& l, auto& v) {
             return l.applyDrop({"project/beta", none, I::before, true}, {K::session, "a1"}, v);
         },
         true, "alpha[a2,a3] a1[a1] beta[b1] solo[solo] User[u1] gamma[lone]"},
        {"session dropped on a folder header",
         [](auto& l, auto& v) {
             return l.applyDrop({"group/U", none, I::after, false}, {K::session, "b1"}, v);
         },
         true, "alpha[a1,a2,a3] beta[] solo[solo] User[u1,b1] gamma[lone]"},
    };
    // All rows change the layout, so their expected text is complete and needs no filling in.
    for (const auto& c : cases) run(c);
}

TEST(SidebarContinuations, CarryNamePlaceAndOrder) {
    auto ended = [](std::string id) {
        auto s = session(std::move(id), "p");
        s.state = AgentState::done;
        return s;
    };
    // A continuation names its predecessor in both fields and starts at 200, which counts as later
    // than the predecessor; the refused "started before it" case uses 50 instead.
    auto next = [](std::string id, std::string from) {
        auto s = session(std::move(id), "p");
        s.continuedFromSessionId = from;
        s.pairedSessionId = from;
        s.startedAt = 200;
        return s;
    };
    // A has one entry of each kind that can be carried over. The order list belongs to a group
    // other than A's destination, which shows that ranks are passed on wherever the id occurs.
    AgentSidebarLayout base;
    base.sessionNames["A"] = "Alpha";
    base.destinations["A"] = "standalone/S";
    base.sessionOrder["group/G"] = {"x", "A"};

    struct Case {
        const char* name;
        std::vector<SessionSnapshot> sessions;
        std::map<std::string, std::string> names;
        std::map<std::string, std::string> destinations;
        std::vector<std::string> order;
    };
    auto live = session("A", "p");
    auto otherDevice = next("B", "A");
    otherDevice.deviceId = "elsewhere";
    auto earlier = next("B", "A");
    earlier.startedAt = 50;
    // The chain shows how each kind is carried. Names are copied, so A, B and C all end up as
    // Alpha. The destination moves, so C alone has it. In the order the successor goes in front of
    // its predecessor: x,A becomes x,B,A and then x,C,B,A. The other rows break one condition each
    // and must leave all three unchanged.
    const Case cases[] = {
        {"a chain passes along",
         {ended("A"), [&] { auto s = next("B", "A"); s.state = AgentState::done; return s; }(),
          next("C", "B")},
         {{"A", "Alpha"}, {"B", "Alpha"}, {"C", "Alpha"}},
         {{"C", "standalone/S"}},
         {"x", "C", "B", "A"}},
        {"predecessor still live", {live, next("B", "A")}, base.sessionNames, base.destinations,
         base.sessionOrder["group/G"]},
        {"two continuations", {ended("A"), next("B", "A"), next("C", "A")}, base.sessionNames,
         base.destinations, base.sessionOrder["group/G"]},
        {"another device", {ended("A"), otherDevice}, base.sessionNames, base.destinations,
         base.sessionOrder["group/G"]},
        {"started before it", {ended("A"), earlier}, base.sessionNames, base.destinations,
         base.sessionOrder["group/G"]},
        {"duplicate ids", {ended("A"), next("B", "A"), next("B", "A")}, base.sessionNames,
         base.destinations, base.sessionOrder["group/G"]},
    };
    for (const auto& c : cases) {
        AgentSidebarLayout layout = base;
        // A single call has to resolve the whole chain, handing A's entries to B and B's on to C.
        layout.adoptContinuations(pointers(c.sessions));
        EXPECT_EQ(layout.sessionNames, c.names) << c.name;
        EXPECT_EQ(layout.destinations, c.destinations) << c.name;
        EXPECT_EQ(layout.sessionOrder["group/G"], c.order) << c.name;
    }
}

TEST(SidebarContinuations, ExistingEntriesOfTheSuccessorWin) {
    AgentSidebarLayout layout;
    layout.sessionNames["A"] = "Alpha";
    layout.destinations["A"] = "group/G";
    layout.destinations["B"] = "group/H";
    // Calling the transfer directly skips the conditions on state, device and start time. B lacks
    // a name and receives one, but its own destination is kept.
    layout.transferSession("A", "B");
    EXPECT_EQ(layout.sessionNames["B"], "Alpha");
    EXPECT_EQ(layout.destinations["B"], "group/H");

    // Choosing the automatic name counts as a naming decision of C's own, so A's stored name must
    // not override it even though C has no entry in sessionNames.
    layout.useAutomaticName("C");
    layout.transferSession("A", "C");
    EXPECT_FALSE(layout.sessionNames.contains("C"));
}

// Both optional and required fields are filled before the round trip, since a field left at its
// default would compare equal even if it were never written or read.
TEST(SidebarLayoutJson, RoundTripAndRefusals) {
    AgentSidebarLayout layout;
    layout.sortMode = AgentSidebarSort::ready;
    layout.modelSelections.emplace();
    (*layout.modelSelections)["s"] = ComposerModelSelection::pinned(ModelTier::opus);
    layout.groupNames["group/G"] = "G";
    layout.groupOrder = {"group/G", "project/p"};
    layout.sessionNames["s"] = "S";
    layout.automaticSessionNames = std::set<std::string>{"t"};
    layout.destinations["s"] = "group/G";
    layout.sessionOrder["group/G"] = {"s"};
    layout.collapsedGroups = std::set<std::string>{"group/G"};
    EXPECT_EQ(AgentSidebarLayout::fromJson(layout.toJson()), layout);

    // A default layout writes the five required keys and omits the optional ones, so unset stays
    // distinguishable from empty.
    EXPECT_EQ(AgentSidebarLayout{}.toJson(),
              R"({"groupNames":{},"groupOrder":[],"sessionNames":{},"destinations":{},)"
              R"("sessionOrder":{}})");
    // The three refusals are text that is not JSON, an object without the required sessionOrder,
    // and a number where a group name must be a string. One bad value rejects the whole layout.
    const char* refused[] = {
        "garbage",
        R"({"groupNames":{},"groupOrder":[],"sessionNames":{},"destinations":{}})",
        R"({"groupNames":{"a":1},"groupOrder":[],"sessionNames":{},"destinations":{},"sessionOrder":{}})",
    };
    for (const char* text : refused) EXPECT_FALSE(AgentSidebarLayout::fromJson(text)) << text;
    // An unknown sort mode is tolerated, unlike the errors above: the rest of the layout loads and
    // the mode reads as unset.
    const auto unknownSort = AgentSidebarLayout::fromJson(
        R"({"sortMode":"Sideways","groupNames":{},"groupOrder":[],"sessionNames":{},)"
        R"("destinations":{},"sessionOrder":{}})");
    ASSERT_TRUE(unknownSort);
    EXPECT_FALSE(unknownSort->sortMode);
}

}  // namespace
}  // namespace quorlex::agents
