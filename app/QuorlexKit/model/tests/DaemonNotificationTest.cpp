// Tests of DaemonNotification (current and older keys, the read-flag chain, the blocking
// tests) and DeviceSummary (strict optional texts, derived local flag and name).
#include <gtest/gtest.h>

#include "RecordTestSupport.hpp"
#include "model/DaemonNotification.hpp"
#include "model/DeviceSummary.hpp"

namespace quorlex {
namespace {

using testing::readRecord;

// The members are spliced in after the id as raw JSON text. The comma is added only if there are
// some, since a trailing comma would spoil the object.
DaemonNotification note(const std::string& members) {
    auto read = readRecord<DaemonNotification>(R"({"id":"n1")" +
                                               (members.empty() ? "" : "," + members) + "}");
    // A fatal assertion cannot be used in a function that returns a value. A failed read is
    // recorded here, and the caller goes on with a default record instead of an empty optional.
    EXPECT_TRUE(read) << members;
    return read.value_or(DaemonNotification{});
}

TEST(DaemonNotification, OnlyIdGivesDefaults) {
    DaemonNotification n = note("");
    EXPECT_TRUE(n == (DaemonNotification{
                         "n1", {}, NotificationLevel::info, "Notification", {}, 0, false, false}));
    testing::expectRoundTrip(n);
    // The id is the one member without a fallback: with a wrong type or missing, the record is
    // refused, as is JSON that is no object.
    EXPECT_FALSE(readRecord<DaemonNotification>(R"({"id":5})"));
    EXPECT_FALSE(readRecord<DaemonNotification>(R"({"title":"t"})"));
    EXPECT_FALSE(readRecord<DaemonNotification>(R"("n1")"));
}

// The flags are tried in the order read, acked, unread, and the first real boolean decides, with
// unread inverted. After them come the times. A value of the wrong type is passed over, so
// "read":"yes" leaves the decision to acked.
TEST(DaemonNotification, ReadFlagChain) {
    struct Row {
        const char* members;
        bool read;
    };
    // Even "unread":true settles the matter before acked_at is looked at. Among the times, 0
    // counts because it is a valid time, while "whenever" and null do not and leave the
    // notification unread.
    const Row rows[] = {
        {R"("read":false,"acked":true)", false},
        {R"("read":"yes","acked":true)", true},
        {R"("acked":"yes","unread":false)", true},
        {R"("unread":true,"acked_at":5)", false},
        {R"("read_at":0)", true},
        {R"("acked_at":"2026-01-01T00:00:00Z")", true},
        {R"("acked_at":"whenever")", false},
        {R"("acked_at":null,"read_at":null)", false},
    };
    for (const auto& row : rows) EXPECT_EQ(note(row.members).read, row.read) << row.members;
}

TEST(DaemonNotification, FallbacksAndWritingUnderCurrentKeys) {
    // An unreadable created_at gives way to timestamp; a readable one, as in the next case, wins
    // although both are present.
    EXPECT_EQ(note(R"("created_at":"soon","timestamp":42)").createdAt, 42);
    EXPECT_EQ(note(R"("created_at":7,"timestamp":42)").createdAt, 7);
    EXPECT_EQ(note(R"("body":null,"message":"m")").body, "m");
    // An empty text is a value and stops the search, whereas null lets the older key supply the
    // body. The title below follows the same rule.
    EXPECT_EQ(note(R"("body":"","message":"m")").body, "");
    EXPECT_FALSE(note(R"("sound":"true")").sound);
    // Level names are read without regard to case; a number falls back to info and does not refuse
    // the record.
    EXPECT_EQ(note(R"("level":"URGENT")").level, NotificationLevel::urgent);
    EXPECT_EQ(note(R"("level":2)").level, NotificationLevel::info);
    EXPECT_EQ(note(R"("title":"")").title, "");
    EXPECT_EQ(note(R"("title":3)").title, "Notification");

    DaemonNotification older = note(R"("acked":true,"timestamp":9,"message":"m","session_id":"s")");
    OrderedJson written = older.toJson();
    // The older keys acked, timestamp and message are gone from the output. Level, title and sound
    // were not in the input but are written with their defaults, so the reader of the output needs
    // no fallbacks.
    EXPECT_EQ(testing::keysOf(written),
              (std::vector<std::string>{"id", "session_id", "level", "title", "body", "created_at",
                                        "read", "sound"}));
    EXPECT_EQ(written["read"], true);
    EXPECT_EQ(written["created_at"], 9);
    EXPECT_EQ(written["body"], "m");
    testing::expectRoundTrip(older);
}

TEST(DaemonNotification, BlockingTests) {
    DaemonNotification perm{"perm:1", {}, NotificationLevel::info, "t", {}, 0, false, false};
    // The "perm:" id blocks even at level info. Reading the notification ends that, though the
    // prefix test itself looks at the id alone.
    EXPECT_TRUE(perm.isBlockingPrefix() && perm.isBlockingNow());
    perm.read = true;
    EXPECT_FALSE(perm.isBlockingNow());
    DaemonNotification plain{"note:1", {}, NotificationLevel::info, "t", {}, 0, false, false};
    EXPECT_FALSE(plain.isBlockingNow());
    plain.level = NotificationLevel::warn;
    // Without a blocking prefix it is the level that blocks, from warn here and not at info.
    EXPECT_TRUE(plain.isBlockingNow());
    for (const char* id : {"ask:x", "limit:x", "mention:x"})
        EXPECT_TRUE((DaemonNotification{id, {}, NotificationLevel::info, "", {}, 0, false, false})
                        .isBlockingPrefix());
    // Unlike level names, the prefixes are case-sensitive.
    EXPECT_FALSE(
        (DaemonNotification{"PERM:x", {}, NotificationLevel::info, "", {}, 0, false, false})
            .isBlockingPrefix());
}

TEST(DeviceSummary, DefaultsAndDerivedFields) {
    // With nothing but an id, the name falls back to the id and the local flag comes from the id
    // being exactly "local". Streaming is on by default while online is off.
    auto local = readRecord<DeviceSummary>(R"({"id":"local"})");
    ASSERT_TRUE(local);
    EXPECT_EQ(local->name, "local");
    EXPECT_TRUE(local->isLocal);
    EXPECT_TRUE(local->streamEnabled);
    EXPECT_FALSE(local->online || local->tunnelUrl || local->registeredDeviceID);
    EXPECT_EQ(local->runningSessions, 0);
    testing::expectRoundTrip(*local);

    auto remote = readRecord<DeviceSummary>(R"({"id":"box"})");
    ASSERT_TRUE(remote);
    EXPECT_EQ(remote->name, "box");
    EXPECT_FALSE(remote->isLocal);
    // The derived name is written out like one that was sent.
    EXPECT_EQ(remote->toJson()["name"], "box");

    struct Row {
        const char* json;
        std::function<bool(const DeviceSummary&)> holds;  // empty: refused
    };
    // A wrong type in the registered id, the short name or its source refuses the device.
    // Elsewhere it means the default: a numeric tunnel_url is absent, and one bad entry empties
    // the whole capabilities list. An explicit is_local of false overrules the id "local", and an
    // empty name is kept and not replaced by the id.
    const std::vector<Row> rows = {
        {R"({"id":"local","is_local":false})", [](auto& d) { return !d.isLocal; }},
        {R"({"id":"LOCAL"})", [](auto& d) { return !d.isLocal; }},
        {R"({"id":"x","is_local":"yes"})", [](auto& d) { return !d.isLocal; }},
        {R"({"id":"x","short_name":5})", nullptr},
        {R"({"id":"x","registered_device_id":[]})", nullptr},
        {R"({"id":"x","short_name_source":true})", nullptr},
        {R"({"id":"x","tunnel_url":5})", [](auto& d) { return !d.tunnelUrl; }},
        {R"({"id":"x","capabilities":["a",1]})", [](auto& d) { return d.capabilities.empty(); }},
        {R"({"id":"x","running_sessions":"2"})", [](auto& d) { return d.runningSessions == 0; }},
        {R"({"id":"x","stream_enabled":null,"online":null})",
         [](auto& d) { return d.streamEnabled && !d.online; }},
        {R"({"id":"x","name":""})", [](auto& d) { return d.name.empty(); }},
        {R"({"name":"x"})", nullptr},
    };
    for (const auto& row : rows) {
        auto read = readRecord<DeviceSummary>(row.json);
        // An empty function converts to false, so this one comparison checks acceptance as well as
        // refusal.
        EXPECT_EQ(read.has_value(), bool(row.holds)) << row.json;
        if (read && row.holds) {
            EXPECT_TRUE(row.holds(*read)) << row.json;
        }
    }

    // The name differs from the id and stream_enabled from its default of true, so neither can
    // come from a fallback here.
    auto full = readRecord<DeviceSummary>(
        R"({"id":"d","registered_device_id":"r","short_name":"s","short_name_source":"user",
            "name":"N","role":"server","platform":"linux","online":true,"is_local":false,
            "capabilities":["stream"],"running_sessions":2,"max_sessions":4,
            "tunnel_url":"https://t","tunnel_scope":"stream_steer","stream_enabled":false,"version":"1"})");
    ASSERT_TRUE(full);
    testing::expectRoundTrip(*full);
}

}  // namespace
}  // namespace quorlex
