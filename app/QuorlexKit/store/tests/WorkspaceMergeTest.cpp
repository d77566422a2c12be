// What the store makes of a merged version: a change set laid over locally edited sessions
// and devices, and the connection badge texts.
#include <gtest/gtest.h>

#include "store/WorkspaceConnection.hpp"
#include "store/WorkspaceRebase.hpp"

namespace quorlex::store {
namespace {

// The fields left out keep their defaults, so a test tells the rows apart by id, start time and
// title.
SessionSnapshot session(std::string id, std::int64_t startedAt, std::string title) {
    SessionSnapshot s;
    s.id = std::move(id);
    s.startedAt = startedAt;
    s.title = std::move(title);
    return s;
}

TEST(WorkspaceRebase, KeepsLocalListsTheChangeSetDidNotReplace) {
    // The local titles differ from the daemon's, so the titles in the result show which side each
    // row came from.
    StateSnapshot local = emptyWorkspaceState();
    local.sessions = {session("a", 1, "local a"), session("b", 1, "local b")};
    local.devices.resize(1);
    local.devices[0].id = "local-device";

    client::WorkspaceVersion version;
    version.snapshot = emptyWorkspaceState();
    version.snapshot.sessions = {session("a", 1, "daemon a")};
    version.snapshot.daemonVersion = "2.0";

    struct Case {
        const char* name;
        std::optional<WorkspaceUpdate::Changes> changes;
        std::vector<std::string> titles;
        std::size_t devices;
    };
    WorkspaceUpdate::Changes rows;
    // Index 0 is local "a", yet the row there carries the id "b": the result must keep "local a"
    // and put "row b" in the second place. "z" matches no local session and is dropped, not
    // appended.
    rows.rows = {{0, session("b", 1, "row b")}, {1, session("z", 9, "no match")}};
    WorkspaceUpdate::Changes wholesale;
    wholesale.sessions = version.snapshot.sessions;
    // An empty list that is present replaces the local one, so the device count falls from 1 to 0.
    // A list left unset, as in the empty change set, keeps the local device.
    wholesale.devices = std::vector<DeviceSummary>{};
    const Case cases[] = {
        {"complete snapshot", std::nullopt, {"daemon a"}, 0},
        {"empty change set", WorkspaceUpdate::Changes{}, {"local a", "local b"}, 1},
        {"rows by identity, not index", rows, {"local a", "row b"}, 1},
        {"whole lists replaced", wholesale, {"daemon a"}, 0},
    };
    for (const auto& c : cases) {
        version.changes = c.changes;
        const StateSnapshot result = rebasedSnapshot(version, local);
        std::vector<std::string> titles;
        for (const auto& s : result.sessions) titles.push_back(s.title);
        EXPECT_EQ(titles, c.titles) << c.name;
        EXPECT_EQ(result.devices.size(), c.devices) << c.name;
        // The daemon version comes from the merged version in all four cases, even where the lists
        // stay local.
        EXPECT_EQ(result.daemonVersion, "2.0") << c.name;
    }
}

TEST(ConnectionBadgeState, ShortLabels) {
    // A socket shows the last part of its path and the version. A remote address shows its host
    // without port, path or version, and text that has no host is shown as it is.
    const std::pair<ConnectionBadgeState, const char*> cases[] = {
        {ConnectionBadgeState::liveSocket("/run/x/quord.sock", "1.2"), "quord.sock \u00b7 v1.2"},
        {ConnectionBadgeState::remoteHTTP("https://box.example:8443/rpc", "1.2"),
         "HTTPS \u00b7 box.example"},
        {ConnectionBadgeState::remoteHTTP("not a url", "1.2"), "HTTPS \u00b7 not a url"},
        {ConnectionBadgeState::offlineDemo(), "Preview Mode"},
        {ConnectionBadgeState::disconnected(), "Disconnected"},
    };
    for (const auto& [state, label] : cases) EXPECT_EQ(state.shortLabel(), label);
    // These two checks pick rows by position, 0 for the live socket and 3 for the demo, so a row
    // inserted above them shifts what they test.
    EXPECT_TRUE(cases[0].first.isLive());
    EXPECT_FALSE(cases[3].first.isLive());
}

TEST(WorkspaceConnection, PreferencesScopes) {
    const auto local = preferencesScope(WorkspaceConnection::local(), "/tmp/a/quord.sock");
    ASSERT_TRUE(local);
    EXPECT_TRUE(local->starts_with("AgentSidebar."));
    // The part after the prefix is 64 characters long although the path has just 17, so it is not
    // the path itself.
    EXPECT_EQ(local->size(), std::string("AgentSidebar.").size() + 64);
    // Two spellings of one path must share a scope, so the "." step has to be resolved before the
    // scope is derived.
    EXPECT_EQ(local, preferencesScope(WorkspaceConnection::local(), "/tmp/a/./quord.sock"));
    // The same text as a remote address gives another scope, so the kind of connection counts as
    // well as the text.
    EXPECT_NE(local, preferencesScope(WorkspaceConnection::remote("/tmp/a/quord.sock", ""), ""));
    EXPECT_FALSE(preferencesScope(WorkspaceConnection::preview(), "/tmp/a/quord.sock"));
}

}  // namespace
}  // namespace quorlex::store
