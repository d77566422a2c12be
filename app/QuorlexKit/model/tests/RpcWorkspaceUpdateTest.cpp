// The long-poll reply: the plain-snapshot form, cursors as UUIDs, change sets with rows, the
// empty test, and writing the forms back.
#include <gtest/gtest.h>

#include "model/WorkspaceUpdate.hpp"

namespace quorlex {
namespace {

// One constant is in upper case and the other in lower case, so comparisons against them also
// exercise case handling.
constexpr const char* cursorText = "3F2504E0-4F89-11D3-9A0C-0305E82C3301";
constexpr const char* baseText = "6ba7b810-9dad-11d1-80b4-00c04fd430c8";

// Parses and decodes in one step. The fixtures are valid JSON, so a DecodeError comes from the
// record's own rules.
WorkspaceUpdate read(const char* text) {
    return WorkspaceUpdate::fromJson(Json::parse(text));
}

TEST(RpcWorkspaceUpdate, CursorsAreUuids) {
    const auto a = Uuid::parse(baseText);
    const auto b = Uuid::parse("6BA7B810-9DAD-11D1-80B4-00C04FD430C8");
    // Both must have parsed before they are dereferenced below.
    ASSERT_TRUE(a && b);
    EXPECT_EQ(*a, *b);
    // The text form is upper case whatever the input was, so an id read in lower case is not
    // written back in the same letters.
    EXPECT_EQ(a->text(), "6BA7B810-9DAD-11D1-80B4-00C04FD430C8");
    // In turn: empty, one digit short, no hyphens, an underscore in place of the last hyphen, a
    // letter that is not hexadecimal, and a leading space. Nothing is trimmed or repaired.
    for (const char* bad :
         {"", "6ba7b810-9dad-11d1-80b4-00c04fd430c", "6ba7b8109dad11d180b400c04fd430c8",
          "6ba7b810-9dad-11d1-80b4_00c04fd430c8", "gba7b810-9dad-11d1-80b4-00c04fd430c8",
          " 6ba7b810-9dad-11d1-80b4-00c04fd430c8"}) {
        EXPECT_FALSE(Uuid::parse(bad)) << bad;
    }
}

TEST(RpcWorkspaceUpdate, ReadingForms) {
    // No cursor, or a null one: the whole object is a plain snapshot.
    for (const char* plain :
         {R"({"daemon_version":"1.0","sessions":[{"id":"s"}],"full":5})",
          R"({"cursor":null,"daemon_version":"1.0","sessions":[{"id":"s"}]})"}) {
        // Without a cursor the "full" key has no meaning, which is why the 5 in the first text
        // does no harm.
        const auto update = read(plain);
        EXPECT_FALSE(update.cursor);
        // The outer object itself has become the snapshot, so callers find it in the same member
        // as in the cursor form.
        ASSERT_TRUE(update.full);
        EXPECT_EQ(update.full->daemonVersion, "1.0");
        ASSERT_EQ(update.full->sessions.size(), 1u);
        EXPECT_FALSE(update.base || update.changes);
    }

    const auto full = read(R"({"cursor":"3f2504e0-4f89-11d3-9a0c-0305e82c3301",)"
                           R"("full":{"daemon_version":"2"}})");
    // The fixture spells the cursor in lower case and the constant in upper case. They match
    // because parsed ids are compared, not texts.
    EXPECT_EQ(full.cursor, Uuid::parse(cursorText));
    EXPECT_EQ(full.full->daemonVersion, "2");
    EXPECT_FALSE(full.changes);

    const auto patch = read(R"({"cursor":"3F2504E0-4F89-11D3-9A0C-0305E82C3301",)"
                            R"("base":"6ba7b810-9dad-11d1-80b4-00c04fd430c8","full":null,)"
                            R"("changes":{"rows":[{"index":1,"session":{"id":"s"}}],)"
                            R"("board":null,"policy":null,"devices":[]}})");
    EXPECT_EQ(patch.base, Uuid::parse(baseText));
    // Null counts as absent for "full" and, below, for board and policy.
    EXPECT_FALSE(patch.full);
    ASSERT_TRUE(patch.changes);
    ASSERT_TRUE(patch.changes->rows);
    EXPECT_EQ((*patch.changes->rows)[0].index, 1);
    EXPECT_FALSE(patch.changes->board || patch.changes->policy || patch.changes->sessions);
    // An empty array is not the same as null: the device list is present and has no entries, which
    // can tell a reader that no devices are left.
    ASSERT_TRUE(patch.changes->devices);
    EXPECT_TRUE(patch.changes->devices->empty());

    // A bad cursor is an error and does not fall back to the plain form. Once a cursor is there,
    // the nested parts are strict too: a full snapshot needs its daemon_version, changes must be
    // an object, and a row needs both an integer index and a session with an id.
    for (
        const char* refused : {
            R"({"sessions":[]})",  // the plain form needs daemon_version
            R"([])",
            R"({"cursor":"not-a-uuid","full":{"daemon_version":"1"}})",
            R"({"cursor":7})",
            R"({"cursor":"3F2504E0-4F89-11D3-9A0C-0305E82C3301","base":"x"})",
            R"({"cursor":"3F2504E0-4F89-11D3-9A0C-0305E82C3301","full":{}})",
            R"({"cursor":"3F2504E0-4F89-11D3-9A0C-0305E82C3301","changes":[]})",
            R"({"cursor":"3F2504E0-4F89-11D3-9A0C-0305E82C3301","changes":{"rows":[{"index":0}]}})",
            R"({"cursor":"3F2504E0-4F89-11D3-9A0C-0305E82C3301","changes":{"rows":[{"session":{"id":"s"}}]}})",
            R"({"cursor":"3F2504E0-4F89-11D3-9A0C-0305E82C3301","changes":{"rows":[{"index":null,"session":{"id":"s"}}]}})",
            R"({"cursor":"3F2504E0-4F89-11D3-9A0C-0305E82C3301","changes":{"sessions":[{"title":"no id"}]}})",
            R"({"cursor":"3F2504E0-4F89-11D3-9A0C-0305E82C3301","changes":{"daemon_version":1}})",
        }) {
        EXPECT_THROW(read(refused), DecodeError) << refused;
    }
}

TEST(RpcWorkspaceUpdate, EmptyChangeSet) {
    using Changes = WorkspaceUpdate::Changes;
    EXPECT_TRUE(Changes{}.isEmpty());
    Changes emptyRows;
    emptyRows.rows = std::vector<Changes::Row>{};
    // Rows are edits to single places, so an empty list of them changes nothing.
    EXPECT_TRUE(emptyRows.isEmpty());
    Changes emptySessions;
    emptySessions.sessions = std::vector<SessionSnapshot>{};
    // A session list that is present counts as a change even when it has no entries. Treating it
    // like empty rows would lose the news that the list is now empty.
    EXPECT_FALSE(emptySessions.isEmpty());
    Changes version;
    version.daemonVersion = "";
    // Presence decides here as well, even for an empty version text.
    EXPECT_FALSE(version.isEmpty());
    Changes board;
    board.board = BoardSnapshot{};
    EXPECT_FALSE(board.isEmpty());
}

TEST(RpcWorkspaceUpdate, WritingForms) {
    StateSnapshot snapshot;
    snapshot.daemonVersion = "3.1";

    WorkspaceUpdate plain;
    plain.full = snapshot;
    const auto plainJson = plain.toJson();
    // With no cursor the snapshot's fields go at the top level, which is the form the reader takes
    // as plain.
    EXPECT_FALSE(plainJson.contains("cursor"));
    EXPECT_EQ(plainJson["daemon_version"], "3.1");
    EXPECT_EQ(WorkspaceUpdate::fromJson(Json::parse(plainJson.dump())), plain);

    WorkspaceUpdate complete;
    complete.cursor = Uuid::parse(cursorText);
    complete.full = snapshot;
    EXPECT_EQ(WorkspaceUpdate::fromJson(Json::parse(complete.toJson().dump())), complete);

    WorkspaceUpdate patch;
    patch.cursor = Uuid::parse(cursorText);
    patch.base = Uuid::parse(baseText);
    patch.changes = WorkspaceUpdate::Changes{};
    // An empty change set is still written as {}, and the base given in lower case comes out in
    // upper case.
    EXPECT_EQ(patch.toJson().dump(),
              R"({"cursor":"3F2504E0-4F89-11D3-9A0C-0305E82C3301",)"
              R"("base":"6BA7B810-9DAD-11D1-80B4-00C04FD430C8","changes":{}})");
    SessionSnapshot s;
    s.id = "s";
    s.startedAt = 100;
    patch.changes->rows = std::vector<WorkspaceUpdate::Changes::Row>{{0, s}};
    patch.changes->daemonVersion = "3.2";
    // Present but empty, so the round trip fails if the writer drops empty lists.
    patch.changes->notifications = std::vector<DaemonNotification>{};
    EXPECT_EQ(WorkspaceUpdate::fromJson(Json::parse(patch.toJson().dump())), patch);

    // The text written straight is the tree's dump, in every form.
    WorkspaceUpdate listed = patch;
    // The copy above was taken first, so the row in patch keeps the session without these lines.
    // The quotes, the backslash and the two-byte UTF-8 character test the escaping of the direct
    // text writer.
    s.screenLines = {"a \"b\" \\", "caf\xc3\xa9"};
    listed.changes->sessions = std::vector<SessionSnapshot>{s, SessionSnapshot{}};
    listed.changes->rows->push_back({7, s});
    listed.changes->profiles = std::vector<ProfileSummary>{};
    listed.changes->listedSessions = 9;
    complete.full->sessions = {s};
    // The two writers are separate paths to the same text, so a field added to one must be added
    // to the other at the same place in the key order.
    for (const auto& u : {plain, complete, patch, listed})
        EXPECT_EQ(u.toJsonText(), u.toJson().dump());

    // With neither a cursor nor a snapshot there is no form to write, and both writers must refuse
    // in the same way.
    EXPECT_THROW(WorkspaceUpdate{}.toJson(), std::invalid_argument);
    EXPECT_THROW(WorkspaceUpdate{}.toJsonText(), std::invalid_argument);
}

}  // namespace
}  // namespace quorlex
