// The account badges of a device's sessions: which sessions count where, the original account
// of a migrated conversation, the order and the tooltips; when the folders may be asked at all.
#include <gtest/gtest.h>

#include "devices/DeviceSessionAccounts.hpp"
#include "model/SessionActivity.hpp"

namespace quorlex::devices {
namespace {

const std::string home = "/home/u";
// Built from the value above, which must stay first: within one source file such globals are
// initialised in the order they are written.
const std::string socket = home + "/.local/state/quor/quord/quord.sock";

ProfileSummary profile(std::string provider, std::string id, std::string label, std::string personal = {}) {
    ProfileSummary p;
    p.provider = std::move(provider);
    p.id = std::move(id);
    p.label = std::move(label);
    p.personalDir = std::move(personal);
    // Reads p.id and not the parameter, which has already been moved from.
    p.workDir = "/w/" + p.id;
    return p;
}

SessionSnapshot agent(SessionKind kind, std::string provider, std::string profileId, std::string device = "local") {
    SessionSnapshot s;
    // Must run before profileId is moved away two lines below. Sessions of one profile therefore
    // share an id, and the two-sessions case shows that they are still counted separately.
    s.id = "agent-" + profileId;
    s.kind = kind;
    s.provider = std::move(provider);
    s.profileId = std::move(profileId);
    s.deviceId = std::move(device);
    return s;
}

// A shell running an agent whose footer names `model`; none leaves the model untold.
SessionSnapshot shell(std::string id, std::optional<std::string> model, std::string device = "local") {
    SessionSnapshot s;
    s.id = std::move(id);
    s.kind = SessionKind::shell;
    s.deviceId = std::move(device);
    // Imitates the screen of a running agent. With a model a footer such as "  gpt-5-codex · high"
    // follows, and the provider is read from it.
    s.screenLines = {"\u2022 Done with the change.", "", "\u203A "};
    if (model) s.screenLines.push_back("  " + *model + " \u00b7 high");
    return s;
}

// Replaces the whole screen, footer included, so the shell no longer looks as if an agent ran in
// it. The session is taken by value, so the caller's copy is unchanged.
SessionSnapshot atPrompt(SessionSnapshot s) {
    s.screenLines = {"me@box ~/src %"};
    return s;
}

// A writer names provider and profile directly; the table below expects it to count before the
// footer and before the original folder.
SessionSnapshot written(SessionSnapshot s, std::string provider, std::string profileId) {
    SessionWriter w;
    w.provider = std::move(provider);
    w.profileId = std::move(profileId);
    s.currentWriter = w;
    return s;
}

// The profiles contain the awkward cases on purpose: "Beta" and "Twin" share the folder /p/b, so
// that folder cannot settle on one account, and "Cleo" has no personal folder. The second device
// is the paired one.
struct Fleet {
    std::vector<DeviceSummary> devices;
    std::vector<ProfileSummary> profiles;
    Fleet() {
        DeviceSummary here;
        here.id = "local";
        here.isLocal = true;
        DeviceSummary desk;
        desk.id = "desk";
        devices = {here, desk};
        profiles = {profile("codex", "a", "Alpha", "/p/a"), profile("codex", "b", "Beta", "/p/b"),
                    profile("codex", "twin", "Twin", "/p/b"), profile("claude", "c", "Cleo")};
    }
};

// Each badge as its tooltip, the identity's name standing for its label.
std::vector<std::string> badges(const std::vector<SessionSnapshot>& sessions,
                                const std::map<std::string, std::string>& originals) {
    const Fleet f;
    std::vector<std::string> out;
    for (const auto& a : deviceSessionAccounts(sessions, f.devices, f.profiles, originals))
        out.push_back(a.helpText(a.identity ? a.identity->name : ""));
    return out;
}

TEST(DeviceSessionAccounts, SessionsCountOnTheirAccountsAndMigratedConversationsOnTheirOriginalOne) {
    // The table depends on these readings of the screen. If one changed, the rows would fail for
    // another reason than the one they name, so the test stops here first.
    ASSERT_EQ(store::sessionAgentProvider(shell("s", "gpt-5-codex")), "codex");
    ASSERT_EQ(store::sessionAgentProvider(shell("s", "claude-opus-4")), "claude");
    ASSERT_FALSE(store::sessionAgentProvider(shell("s", std::nullopt)));
    ASSERT_EQ(SessionActivity(atPrompt(shell("s", std::nullopt))).phase, SessionActivity::Phase::shell);
    const auto alpha = agent(SessionKind::codex, "codex", "a");
    struct Case {
        const char* what;
        std::vector<SessionSnapshot> sessions;
        // Session id to the folder the conversation came from.
        std::map<std::string, std::string> originals;
        std::vector<std::string> expected;
    };
    // A shell whose folder leads to exactly one profile counts as a migrated conversation, not as
    // an open session: Alpha's own session plus s1 gives "1 open session" and one conversation.
    // The folder is not used when it is relative, shared by two profiles, of another provider than
    // the footer names, or on a paired device; then an agent known from its footer is "Account
    // unconfirmed". With no model either, no badge appears. On a paired device "default" and an
    // empty profile id fall together, giving 2, while "work" is shown as reported.
    const Case cases[] = {
        {"two sessions of one account", {alpha, alpha}, {}, {"Alpha\n2 open sessions"}},
        {"a Claude session reported as Codex", {agent(SessionKind::claude, "codex", "c")}, {}, {}},
        {"a shell at its prompt", {atPrompt(shell("s1", std::nullopt))}, {{"s1", "/p/a"}}, {}},
        {"a shell agent of unknown account", {shell("s1", "gpt-5-codex")}, {},
         {"Codex \u00b7 Account unconfirmed\n1 open session"}},
        {"a shell agent with neither model nor folder", {shell("s1", std::nullopt)}, {}, {}},
        {"a migrated conversation beside its account's session", {alpha, shell("s1", "gpt-5-codex")},
         {{"s1", "/p/a"}}, {"Alpha\n1 open session\nOriginal account for 1 migrated conversation"}},
        {"two migrated conversations, model untold", {shell("s1", std::nullopt), shell("s2", std::nullopt)},
         {{"s1", "/p/a"}, {"s2", "/p/a"}}, {"Alpha\nOriginal account for 2 migrated conversations"}},
        {"a folder that is not absolute", {shell("s1", "gpt-5-codex"), shell("s2", std::nullopt)},
         {{"s1", "p/a"}, {"s2", "p/a"}}, {"Codex \u00b7 Account unconfirmed\n1 open session"}},
        {"a folder of two profiles", {shell("s1", "gpt-5-codex")}, {{"s1", "/p/b"}},
         {"Codex \u00b7 Account unconfirmed\n1 open session"}},
        {"a Claude agent in the shell", {shell("s1", "claude-opus-4")}, {{"s1", "/p/a"}},
         {"Claude Code \u00b7 Account unconfirmed\n1 open session"}},
        {"a shell with a writer", {written(shell("s1", std::nullopt), "codex", "b")}, {{"s1", "/p/a"}},
         {"Beta\n1 open session"}},
        {"a writer of no listed profile", {written(shell("s1", "gpt-5-codex"), "codex", "zz")}, {{"s1", "/p/a"}},
         {"Codex \u00b7 Account unconfirmed\n1 open session"}},
        {"a paired device's shell", {shell("s1", "gpt-5-codex", "desk")}, {{"s1", "/p/a"}},
         {"Codex \u00b7 Account unconfirmed\n1 open session"}},
        {"a session of an unlisted device", {agent(SessionKind::codex, "codex", "a", "gone")}, {}, {}},
        {"paired profile ids", {agent(SessionKind::codex, "codex", "default", "desk"),
                                agent(SessionKind::codex, "codex", "", "desk"),
                                agent(SessionKind::codex, "codex", "work", "desk")},
         {},
         {"Codex \u00b7 Account unconfirmed\n2 open sessions",
          "Codex \u00b7 work\n1 open session\nProfile ID reported by this paired device"}},
        {"providers, then names", {agent(SessionKind::codex, "codex", "b"), alpha, agent(SessionKind::claude, "claude", "c"),
                                   shell("s1", "gpt-5-codex")},
         {},
         {"Cleo\n1 open session", "Codex \u00b7 Account unconfirmed\n1 open session", "Alpha\n1 open session",
          "Beta\n1 open session"}},
    };
    for (const auto& c : cases) EXPECT_EQ(badges(c.sessions, c.originals), c.expected) << c.what;
}

// Starts from a readout that does give a lookup, then spoils one condition at a time, and finally
// checks what makes two lookups differ.
TEST(DeviceSessionAccounts, FoldersAreAskedOnlyForThisComputersShellsOnTheDefaultSocket) {
    DeviceCardReadout readout;
    readout.device.id = "local";
    readout.device.isLocal = true;
    readout.status = FleetDeviceStatus::online;
    auto later = shell("s9", std::nullopt);
    later.startedAt = 9;
    // The later shell comes first and an agent stands between the shells. The lookup must leave
    // out the agent and return s1 before s9, so its order does not depend on the order of the
    // list.
    readout.sessions = {later, agent(SessionKind::codex, "codex", "a"), shell("s1", std::nullopt)};
    // Only the address matters: it stands for the connected client.
    const int client = 0;
    const auto live = store::ConnectionBadgeState::liveSocket(socket, "1");
    const auto lookup = deviceSessionLookup(readout, live, &client, 3, home);
    ASSERT_TRUE(lookup);
    ASSERT_EQ(lookup->keys.size(), 2u);
    EXPECT_EQ(lookup->keys[0].holder, "s1");
    EXPECT_EQ(lookup->keys[1].holder, "s9");
    EXPECT_EQ(lookup->keys[1].startedAt, 9);

    struct Case {
        const char* what;
        std::function<void(DeviceCardReadout&, store::ConnectionBadgeState&)> change;
    };
    // The socket is compared as plain text with the default path under home, so a tilde or a
    // trailing slash is enough to refuse. The "no shell" row removes the first and last sessions,
    // which leaves just the codex agent.
    const Case none[] = {
        {"a paired device", [](auto& r, auto&) { r.device.isLocal = false; }},
        {"unreachable", [](auto& r, auto&) { r.status = FleetDeviceStatus::unreachable; }},
        {"paused", [](auto& r, auto&) { r.status = FleetDeviceStatus::paused; }},
        {"no shell", [](auto& r, auto&) { r.sessions.erase(r.sessions.begin()); r.sessions.pop_back(); }},
        {"another socket", [](auto&, auto& c) { c.where = "/tmp/q.sock"; }},
        {"the path with a tilde", [](auto&, auto& c) { c.where = "~/.local/state/quor/quord/quord.sock"; }},
        {"a trailing slash", [](auto&, auto& c) { c.where += "/"; }},
        {"remote", [](auto&, auto& c) { c = store::ConnectionBadgeState::remoteHTTP(socket, "1"); }},
    };
    for (const auto& c : none) {
        // Fresh copies for each row, so one change does not carry over into the next.
        auto r = readout;
        auto connection = live;
        c.change(r, connection);
        EXPECT_FALSE(deviceSessionLookup(r, connection, &client, 3, home)) << c.what;
    }

    // Holds the same value as the first client, so the lookups can differ only by address.
    const int other = 0;
    EXPECT_NE(*deviceSessionLookup(readout, live, &other, 3, home), *lookup) << "another client";
    EXPECT_NE(*deviceSessionLookup(readout, live, &client, 4, home), *lookup) << "a reconnection";
    auto restarted = readout;
    // Entry 0 is s9, whose start goes from 9 to 10. An answer for the earlier run must not be
    // taken for this one.
    restarted.sessions[0].startedAt = 10;
    EXPECT_NE(*deviceSessionLookup(restarted, live, &client, 3, home), *lookup) << "a shell run again";
    EXPECT_EQ(*deviceSessionLookup(readout, live, &client, 3, home), *lookup);
}

}  // namespace
}  // namespace quorlex::devices
