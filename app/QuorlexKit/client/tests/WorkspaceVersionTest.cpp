// Merging long-poll replies into the held workspace version: complete snapshots, change sets
// against the right and the wrong baseline, rows, and the three refusals.
#include <gtest/gtest.h>

#include "client/WorkspaceVersion.hpp"
#include "model/QuorRPCError.hpp"

namespace quorlex::client {
namespace {

// Upper case on purpose: held() sends this same cursor with a lower-case "a", so comparing text()
// with it also checks that a parsed cursor reads back in upper case.
const char* const cursorA = "00000000-0000-4000-8000-00000000000A";
const char* const cursorB = "00000000-0000-4000-8000-00000000000B";

WorkspaceUpdate update(const char* json) {
    return WorkspaceUpdate::fromJson(Json::parse(json));
}

// The baseline the other tests merge onto, built with nothing held before it. Row 0 is s1 started
// at 10 and row 1 is s2 started at 20; the row cases depend on those positions, ids and start
// times, so changing them here changes which refusal those cases meet.
WorkspaceVersion held() {
    return applyWorkspaceUpdate(update(R"({"cursor":"00000000-0000-4000-8000-00000000000a","full":{
        "daemon_version":"1","sessions":[{"id":"s1","started_at":10},{"id":"s2","started_at":20}],
        "device_slots":{"provider":"codex","used":1,"limit":3,"accounts":[]}}})"),
                                nullptr);
}

TEST(WorkspaceVersion, CompleteSnapshotsReplaceWhateverWasHeld) {
    const WorkspaceVersion first = held();
    EXPECT_EQ(first.cursor->text(), cursorA);
    EXPECT_EQ(first.snapshot.sessions.size(), 2u);
    // No change set is reported for a complete snapshot, which tells it apart from an empty change
    // set, where `changes` is present but empty.
    EXPECT_FALSE(first.changes);

    // A bare snapshot has no cursor, whatever was held before.
    const auto bare = applyWorkspaceUpdate(update(R"({"daemon_version":"2"})"), &first);
    EXPECT_FALSE(bare.cursor);
    EXPECT_EQ(bare.snapshot.daemonVersion, "2");
    // An explicit null cursor counts as no cursor at all, and the first version's cursor is not
    // carried over.
    const auto nullCursor =
        applyWorkspaceUpdate(update(R"({"cursor":null,"daemon_version":"3"})"), &first);
    EXPECT_FALSE(nullCursor.cursor);
}

TEST(WorkspaceVersion, ChangeSetsApplyOnTheirBaseline) {
    const WorkspaceVersion before = held();
    // An empty change set still moves the version on: the cursor goes from A to B while the
    // snapshot stays equal to the held one.
    const auto acknowledged = applyWorkspaceUpdate(
        update(
            R"({"cursor":"00000000-0000-4000-8000-00000000000B","base":"00000000-0000-4000-8000-00000000000A","changes":{}})"),
        &before);
    EXPECT_EQ(acknowledged.cursor->text(), cursorB);
    EXPECT_EQ(acknowledged.snapshot, before.snapshot);
    ASSERT_TRUE(acknowledged.changes);
    EXPECT_TRUE(acknowledged.changes->isEmpty());

    // The row repeats the held id and start time of s2, since a row may alter a session's details
    // but not which session it is. Whatever the change set leaves out, such as the device slots
    // and session s1, must come through unchanged.
    const auto patched = applyWorkspaceUpdate(
        update(
            R"({"cursor":"00000000-0000-4000-8000-00000000000B","base":"00000000-0000-4000-8000-00000000000A",
            "changes":{"daemon_version":"9","rows":[{"index":1,"session":{"id":"s2","started_at":20,"title":"new"}}],
                       "policy":null,"board":null}})"),
        &before);
    EXPECT_EQ(patched.snapshot.daemonVersion, "9");
    EXPECT_EQ(patched.snapshot.sessions[1].title, "new");
    EXPECT_EQ(patched.snapshot.sessions[0], before.snapshot.sessions[0]);
    EXPECT_EQ(patched.snapshot.policy, before.snapshot.policy);
    EXPECT_EQ(patched.snapshot.deviceSlots, before.snapshot.deviceSlots);

    // An empty list is a change, unlike a missing one: it clears both sessions, so isEmpty() is
    // false here although nothing was added.
    const auto emptied = applyWorkspaceUpdate(
        update(
            R"({"cursor":"00000000-0000-4000-8000-00000000000B","base":"00000000-0000-4000-8000-00000000000A","changes":{"sessions":[]}})"),
        &before);
    EXPECT_TRUE(emptied.snapshot.sessions.empty());
    EXPECT_FALSE(emptied.changes->isEmpty());
    EXPECT_EQ(emptied.snapshot.deviceSlots, before.snapshot.deviceSlots);
}

// A workspace listing more sessions than are read holds the first of them; what lies past
// them is not read (a malformed one there refuses nothing) and rows there change nothing.
TEST(WorkspaceVersion, SessionsPastTheBoundAreNotRead) {
    const std::size_t bound = StateSnapshot::maxSessions;
    Json sessions = Json::array();
    // With the number pushed after the loop the list has bound + 4 entries: bound that are read,
    // three well-formed ones past them and a malformed last one.
    for (std::size_t i = 0; i < bound + 3; ++i)
        sessions.push_back({{"id", "s" + std::to_string(i)}, {"started_at", 1}});
    sessions.push_back(42);
    Json full = {{"cursor", "00000000-0000-4000-8000-00000000000a"},
                 {"full", {{"daemon_version", "1"}, {"sessions", sessions}}}};
    const WorkspaceVersion before = applyWorkspaceUpdate(WorkspaceUpdate::fromJson(full), nullptr);
    ASSERT_EQ(before.snapshot.sessions.size(), bound);
    EXPECT_EQ(before.snapshot.sessions.back().id, "s" + std::to_string(bound - 1));
    // The count covers everything the reply listed, the unread malformed entry included, not just
    // the sessions held.
    EXPECT_EQ(before.snapshot.listedSessions, static_cast<std::int64_t>(bound + 4));

    // Index bound + 1 is past the held sessions but below the bound + 4 listed, so that row is
    // skipped rather than refused, and the row for index 0 in the same set still applies.
    Json changes = {{"cursor", cursorB}, {"base", cursorA},
                    {"changes", {{"rows", {{{"index", bound + 1}, {"session", {{"id", "s1"}, {"started_at", 1}}}},
                                           {{"index", 0}, {"session", {{"id", "s0"}, {"started_at", 1}, {"title", "new"}}}}}}}}};
    const WorkspaceVersion after = applyWorkspaceUpdate(WorkspaceUpdate::fromJson(changes), &before);
    ASSERT_EQ(after.snapshot.sessions.size(), bound);
    EXPECT_EQ(after.snapshot.sessions[0].title, "new");
    EXPECT_EQ(after.snapshot.sessions[1], before.snapshot.sessions[1]);
    // Rows leave the listed count; a new list replaces it, and a short one clears it.
    EXPECT_EQ(after.snapshot.listedSessions, before.snapshot.listedSessions);
    Json shortList = {{"cursor", cursorB}, {"base", cursorA},
                      {"changes", {{"sessions", {{{"id", "s0"}, {"started_at", 1}}}}}}};
    const WorkspaceVersion shortened = applyWorkspaceUpdate(WorkspaceUpdate::fromJson(shortList), &before);
    EXPECT_EQ(shortened.snapshot.sessions.size(), 1u);
    EXPECT_FALSE(shortened.snapshot.listedSessions);
    // Past a short list a row is refused as before.
    Json stray = {{"cursor", cursorB}, {"base", cursorA},
                  {"changes", {{"rows", {{{"index", 1}, {"session", {{"id", "s1"}, {"started_at", 1}}}}}}}}};
    // Put together by hand because `shortened` carries cursor B while `stray` is based on A.
    // Passing `shortened` itself would also throw QuorRPCError, but for the baseline, and the row
    // check would go untested.
    const WorkspaceVersion shortHeld{Uuid::parse(cursorA), shortened.snapshot, std::nullopt};
    EXPECT_THROW(applyWorkspaceUpdate(WorkspaceUpdate::fromJson(stray), &shortHeld), QuorRPCError);

    // A list that arrives in a change set is cut at the same bound, and its malformed last entry
    // is passed over too.
    changes["changes"] = {{"sessions", sessions}};
    EXPECT_EQ(applyWorkspaceUpdate(WorkspaceUpdate::fromJson(changes), &before).snapshot.sessions.size(), bound);
    // Within the bound a malformed session still refuses the reply.
    full["full"]["sessions"][0] = 42;
    // Thrown while the reply is parsed, before any merging, hence DecodeError and not the
    // QuorRPCError of a refused merge.
    EXPECT_THROW(WorkspaceUpdate::fromJson(full), DecodeError);
}

TEST(WorkspaceVersion, RefusalsLeaveTheHeldVersionAlone) {
    const WorkspaceVersion before = held();
    // A bare snapshot leaves this version without a cursor, so no base can match it.
    const WorkspaceVersion withoutCursor =
        applyWorkspaceUpdate(update(R"({"daemon_version":"1"})"), nullptr);
    const std::string lost = "Workspace update no longer matches its baseline.";
    const std::string badRow = "Invalid workspace session row.";
    const std::string otherRun = "Workspace session changed identity.";
    const std::string head = R"({"cursor":"00000000-0000-4000-8000-00000000000B",)";
    // Like `head`, this ends in a comma with the object still open: each case must append at least
    // one member and the closing brace.
    const std::string onA = head + R"("base":"00000000-0000-4000-8000-00000000000A",)";
    struct Case {
        const char* name;
        std::string reply;
        // Points at one of the locals above, or is null when nothing is held.
        const WorkspaceVersion* previous;
        std::string refusal;
    };
    // Two sessions are held, so index 2 is the first past the end. In the last case row 0 is valid
    // and only row 1 names another session; the whole reply must be refused, with no trace of row
    // 0's title "x" in the held version.
    const Case cases[] = {
        {"full with changes", head + R"("full":{"daemon_version":"1"},"changes":{}})", &before,
         lost},
        {"full with base", onA + R"("full":{"daemon_version":"1"}})", &before, lost},
        {"neither full nor changes", head + R"("base":"00000000-0000-4000-8000-00000000000A"})",
         &before, lost},
        {"changes without base", head + R"("changes":{}})", &before, lost},
        {"another base", head + R"("base":"00000000-0000-4000-8000-00000000000C","changes":{}})",
         &before, lost},
        {"nothing held", onA + R"("changes":{}})", nullptr, lost},
        {"held without cursor", onA + R"("changes":{}})", &withoutCursor, lost},
        {"sessions and rows", onA + R"("changes":{"sessions":[],"rows":[]}})", &before, lost},
        {"row below range",
         onA + R"("changes":{"rows":[{"index":-1,"session":{"id":"s1","started_at":10}}]}})",
         &before, badRow},
        {"row past the end",
         onA + R"("changes":{"rows":[{"index":2,"session":{"id":"s1","started_at":10}}]}})",
         &before, badRow},
        {"row repeated",
         onA +
             R"("changes":{"rows":[{"index":0,"session":{"id":"s1","started_at":10}},{"index":0,"session":{"id":"s1","started_at":10}}]}})",
         &before, badRow},
        {"another start time",
         onA + R"("changes":{"rows":[{"index":0,"session":{"id":"s1","started_at":11}}]}})",
         &before, otherRun},
        {"refused second row",
         onA +
             R"("changes":{"rows":[{"index":0,"session":{"id":"s1","started_at":10,"title":"x"}},{"index":1,"session":{"id":"s9","started_at":20}}]}})",
         &before, otherRun},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Taken before the merge so that a partial write would show. The cases share `before`, so
        // a change leaking from one would also distort those after it.
        const WorkspaceVersion copy = c.previous ? *c.previous : WorkspaceVersion{};
        // Caught by hand rather than with EXPECT_THROW because the error's value matters: the
        // three refusals share a type and differ in their message.
        try {
            (void)applyWorkspaceUpdate(update(c.reply.c_str()), c.previous);
            ADD_FAILURE() << "merged";
        } catch (const QuorRPCError& error) {
            EXPECT_EQ(error, QuorRPCError::decodingFailed(c.refusal));
        }
        if (c.previous) {
            EXPECT_EQ(*c.previous, copy);
        }
    }
}

}  // namespace
}  // namespace quorlex::client
