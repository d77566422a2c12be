// Long-poll versions: cursors, and change sets against a kept base.
#include <gtest/gtest.h>

#include "daemon/workspace.hpp"

namespace {

using quord::OrderedJson;
using quord::WorkspaceHistory;

OrderedJson session(const std::string& id, std::int64_t started, const std::string& state) {
    return OrderedJson{
        {"id", id}, {"device_id", "local"}, {"started_at", started}, {"state", state}};
}

TEST(Workspace, SameStateKeepsItsCursorAndCursorsMatchInAnyCase) {
    WorkspaceHistory h;
    auto a = h.record(OrderedJson::array({session("s1", 1, "idle")}), OrderedJson::array());
    auto b = h.record(OrderedJson::array({session("s1", 1, "idle")}), OrderedJson::array());
    EXPECT_EQ(a.cursor, b.cursor);
    auto c = h.record(OrderedJson::array({session("s1", 1, "thinking")}), OrderedJson::array());
    EXPECT_NE(c.cursor, a.cursor);
    std::string upper = a.cursor;
    for (auto& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    ASSERT_NE(h.find(upper), nullptr);
    EXPECT_EQ(h.find(upper)->cursor, a.cursor);
    EXPECT_EQ(h.find("00000000-0000-4000-8000-000000000000"), nullptr);
}

TEST(Workspace, ChangeSets) {
    const auto s1 = session("s1", 1, "idle"), s2 = session("s2", 2, "idle");
    const auto s2busy = session("s2", 2, "thinking"), s2again = session("s2", 9, "idle");
    const OrderedJson none = OrderedJson::array();
    const OrderedJson note = OrderedJson::array({OrderedJson{{"id", "n"}}});
    struct Case {
        const char* name;
        OrderedJson baseSessions, nowSessions, baseNotes, nowNotes, expected;
    };
    const Case cases[] = {
        {"nothing changed", OrderedJson::array({s1, s2}), OrderedJson::array({s1, s2}), none, none,
         OrderedJson::object()},
        {"one row in place", OrderedJson::array({s1, s2}), OrderedJson::array({s1, s2busy}), none,
         none,
         OrderedJson{
             {"rows", OrderedJson::array({OrderedJson{{"index", 1}, {"session", s2busy}}})}}},
        {"a new run at the same place", OrderedJson::array({s1, s2}),
         OrderedJson::array({s1, s2again}), none, none,
         OrderedJson{{"sessions", OrderedJson::array({s1, s2again})}}},
        {"a session added", OrderedJson::array({s1}), OrderedJson::array({s1, s2}), none, none,
         OrderedJson{{"sessions", OrderedJson::array({s1, s2})}}},
        {"notifications only", OrderedJson::array({s1}), OrderedJson::array({s1}), none, note,
         OrderedJson{{"notifications", note}}},
    };
    for (const auto& c : cases) {
        WorkspaceHistory::Version base{"b", c.baseSessions, c.baseNotes};
        WorkspaceHistory::Version now{"n", c.nowSessions, c.nowNotes};
        EXPECT_EQ(WorkspaceHistory::changes(base, now), c.expected) << c.name;
    }
}

TEST(Workspace, ForgetsOldVersions) {
    WorkspaceHistory h(2);
    auto first = h.record(OrderedJson::array({session("a", 1, "idle")}), OrderedJson::array());
    h.record(OrderedJson::array({session("b", 1, "idle")}), OrderedJson::array());
    h.record(OrderedJson::array({session("c", 1, "idle")}), OrderedJson::array());
    EXPECT_EQ(h.find(first.cursor), nullptr);
}

}  // namespace
