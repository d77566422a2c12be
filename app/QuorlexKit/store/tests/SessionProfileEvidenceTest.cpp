// How a session's account is known: its own account, else for a shell on this computer the
// original conversation's profile folder or the chosen browser account; the folder cache's
// minute and its bound.
#include <gtest/gtest.h>

#include "store/router/SessionProfileEvidence.hpp"

namespace quorlex::store {
namespace {

using Source = SessionProfileEvidence::Source;
// Both values feed localHistorySource: `socket` must be the default daemon path as derived from
// `home`. If the two drift apart, the fixture's session loses its history source and the first
// assertion below fails.
const std::string home = "/home/u";
const std::string socket = home + "/.local/state/quor/quord/quord.sock";

// Builds a Codex profile whose label follows from its id. An empty `work` becomes "/w/" plus the
// id, so codex("a", "/p/a") gets "/w/a" and profiles share a folder when a test asks for it, not
// by accident.
ProfileSummary codex(const std::string& id, std::string personal, std::string work = {}) {
    ProfileSummary p;
    p.provider = "codex";
    p.id = id;
    p.label = "Label " + id;
    p.personalDir = std::move(personal);
    p.workDir = work.empty() ? "/w/" + id : std::move(work);
    return p;
}

// A state in which the shell does have a history source: one local device, the shell "s1" on it,
// started at 100, and three profiles. Tests address the profiles by index (1 is Codex "b", 2 is
// Claude "c"), so keep their order.
struct Fixture {
    std::vector<DeviceSummary> devices;
    std::vector<ProfileSummary> profiles;
    SessionSnapshot shell;
    Fixture() {
        DeviceSummary here;
        here.id = "local";
        here.isLocal = true;
        devices = {here};
        profiles = {codex("a", "/p/a"), codex("b", "/p/b")};
        ProfileSummary claude;
        claude.provider = "claude";
        claude.id = "c";
        claude.label = "Claude C";
        profiles.push_back(claude);
        shell.id = "s1";
        shell.kind = SessionKind::shell;
        shell.deviceId = "local";
        shell.startedAt = 100;
    }
    // Worked out afresh on each call, so a change a test makes to `shell` or `devices` shows in
    // the next result.
    std::optional<LocalHistorySource> source() const {
        return localHistorySource(shell, ConnectionBadgeState::liveSocket(socket, "1"), devices, this, 3, home);
    }
    // Holds pointers to this fixture's own vectors, so the fixture has to outlive the inputs. The
    // source goes in as the present one; lookup, agent provider and browser choice start empty for
    // each test to fill.
    EvidenceInputs inputs() const { return {&devices, &profiles, source(), std::nullopt, std::nullopt, std::nullopt}; }
};

TEST(SessionProfileEvidence, OnlyAWriterlessShellOfThisComputersDefaultDaemonHasAHistorySource) {
    Fixture f;
    // The untouched fixture has to pass first: otherwise the refusals below could all come from a
    // broken set-up and not from the one thing each row changes.
    ASSERT_TRUE(f.source());
    EXPECT_EQ(f.source()->session.id, "s1");
    struct Case {
        const char* what;
        std::function<void(Fixture&, ConnectionBadgeState&)> change;
    };
    // Each row breaks one condition and leaves the others met, so a row that fails names the rule
    // that was lost.
    const Case none[] = {
        {"an agent", [](Fixture& x, ConnectionBadgeState&) { x.shell.kind = SessionKind::codex; }},
        {"a writer",
         [](Fixture& x, ConnectionBadgeState&) {
             SessionWriter writer;
             writer.provider = "codex";
             x.shell.currentWriter = writer;
         }},
        {"another socket", [](Fixture&, ConnectionBadgeState& c) { c.where = "/tmp/q.sock"; }},
        {"remote", [](Fixture&, ConnectionBadgeState& c) { c = ConnectionBadgeState::remoteHTTP("https://h", "1"); }},
        {"a paired device", [](Fixture& x, ConnectionBadgeState&) { x.devices[0].isLocal = false; }},
        {"a device listed twice", [](Fixture& x, ConnectionBadgeState&) { x.devices.push_back(x.devices[0]); }},
    };
    for (const auto& c : none) {
        // A fresh fixture for each row keeps one row's change, such as the duplicated device, out
        // of the next.
        Fixture x;
        auto connection = ConnectionBadgeState::liveSocket(socket, "1");
        c.change(x, connection);
        EXPECT_FALSE(localHistorySource(x.shell, connection, x.devices, &x, 3, home)) << c.what;
    }
}

TEST(SessionProfileEvidence, TheFirstRuleThatKnowsTheAccountDecides) {
    Fixture f;
    auto in = f.inputs();
    EXPECT_FALSE(sessionProfileEvidence(f.shell, in)) << "a lookup still running tells nothing";

    // The lookup carries the source it was made for, and counts while that equals the present one.
    // "/p/a" is the personal folder of profile "a", hence "Label a".
    in.lookup = HistoryLookup{*f.source(), "/p/a"};
    auto evidence = sessionProfileEvidence(f.shell, in);
    ASSERT_TRUE(evidence);
    EXPECT_EQ(evidence->source, Source::original);
    EXPECT_EQ(evidence->identity.name, "Label a");

    in.agentProvider = "claude";
    in.browserChoice = f.profiles[2];
    evidence = sessionProfileEvidence(f.shell, in);
    ASSERT_TRUE(evidence) << "a Claude model rules the Codex folder out; the browser's account is next";
    EXPECT_EQ(evidence->source, Source::browser);
    EXPECT_EQ(evidence->identity.name, "Claude C");

    // The folder now belongs to no profile and the browser choice is still set, so this shows that
    // the choice alone does not decide.
    in.agentProvider.reset();
    in.lookup->folder = "/p/none";
    EXPECT_FALSE(sessionProfileEvidence(f.shell, in)) << "the browser's account needs a known provider";

    // A lookup made for another run, or kept after the source went away, is not current.
    in.agentProvider = "claude";
    // The present source started at 100, the lookup's at 99. The same provider and browser choice
    // gave an answer above, so a lookup for another run is treated like one still running, not
    // like a folder that matched nobody.
    in.lookup->source.session.startedAt = 99;
    EXPECT_FALSE(sessionProfileEvidence(f.shell, in));
    // Here the lookup itself is well formed, but there is no present source for it to match; it
    // blocks the browser's account until it is dropped too.
    in.present.reset();
    in.lookup = HistoryLookup{*f.source(), "/p/a"};
    EXPECT_FALSE(sessionProfileEvidence(f.shell, in));
    in.lookup.reset();
    EXPECT_EQ(sessionProfileEvidence(f.shell, in)->source, Source::browser)
        << "no source and no lookup: only the browser's account can tell";

    // An agent on a listed profile is the current session's, whatever the lookup.
    SessionSnapshot agent = f.shell;
    agent.kind = SessionKind::codex;
    agent.provider = "codex";
    agent.profileId = "b";
    in.lookup = HistoryLookup{*f.source(), "/p/a"};
    // The lookup points at "a" while the agent names "b", and "b" is expected. The identity is
    // worked out over the whole profile list, so the expected value is built from that list as
    // well.
    EXPECT_EQ(sessionProfileEvidence(agent, in), (SessionProfileEvidence{ProfileIdentities::of(f.profiles).identity(f.profiles[1]), Source::current}));
    agent.profileId = "missing";
    EXPECT_FALSE(sessionProfileEvidence(agent, in)) << "an agent's account is never inferred";
}

TEST(OriginalConversationProfiles, OneCodexProfileOwnsAnAbsoluteFolder) {
    const std::vector<ProfileSummary> profiles{codex("a", "/p/a"), codex("b", "/p/b", "/p/bw")};
    // The result points into the vector that was passed in, so these checks compare addresses and
    // the vector must outlive the result.
    EXPECT_EQ(OriginalConversationProfiles::profileForFolder("/p/b", profiles), &profiles[1]);
    EXPECT_EQ(OriginalConversationProfiles::profileForFolder("/p/bw", profiles), &profiles[1]) << "b's work folder";
    EXPECT_EQ(OriginalConversationProfiles::profileForFolder("/p/b/", profiles), nullptr) << "exactly the folder";
    // "/p/a" now has two claimants, "a" by its personal folder and "b" by its work folder. An
    // ambiguous folder has no owner; the first match is not taken.
    const std::vector<ProfileSummary> twice{codex("a", "/p/a"), codex("b", "/p/b", "/p/a")};
    EXPECT_EQ(OriginalConversationProfiles::profileForFolder("/p/a", twice), nullptr)
        << "personal of one and work of the other";
    // The same folder without its leading slash: relative and empty paths are turned down.
    EXPECT_EQ(OriginalConversationProfiles::profileForFolder("p/a", profiles), nullptr);
    EXPECT_EQ(OriginalConversationProfiles::profileForFolder("", profiles), nullptr);
    // Made with the Codex helper so that its personal folder does match "/p/c"; the provider is
    // then the one reason for the null result.
    ProfileSummary claude = codex("c", "/p/c");
    claude.provider = "claude";
    EXPECT_EQ(OriginalConversationProfiles::profileForFolder("/p/c", {claude}), nullptr);
}

TEST(OriginalConversationProfiles, AFolderIsReadOnceAMinuteAndTheOldestCheckGoesAtTheBound) {
    using namespace std::chrono;
    // The cache reads this variable through the lambda below, so the test moves time by hand and
    // never sleeps.
    steady_clock::time_point now{};
    std::vector<std::string> resolved;
    OriginalConversationProfiles cache(
        [&](const OriginalConversationProfiles::Key& key) -> std::optional<std::string> {
            // Recorded on each call of the resolver, so the size of `resolved` counts the lookups
            // the cache could not answer itself.
            resolved.push_back(key.holder);
            if (key.holder == "none") return std::nullopt;
            return "/p/" + key.holder;
        },
        [&] { return now; });
    const OriginalConversationProfiles::Key first{"local", "h0", 1};
    EXPECT_EQ(cache.folder(first), "/p/h0");
    EXPECT_EQ(cache.folder({"local", "none", 1}), std::nullopt);
    now += seconds(59);
    EXPECT_EQ(cache.folder(first), "/p/h0");
    EXPECT_EQ(cache.folder({"local", "none", 1}), std::nullopt) << "a negative answer is kept too";
    EXPECT_EQ(resolved.size(), 2u);
    // Exactly 60 seconds after the first check: the entry is read again, so an age below a minute
    // is fresh and a minute is not. This also renews the check time of "h0", which leaves "none"
    // as the oldest.
    now += seconds(1);
    cache.folder(first);
    EXPECT_EQ(resolved.size(), 3u) << "sixty seconds is stale";

    // "none" was checked longest ago of the 128; a 129th key evicts only it.
    for (int i = 1; i < 127; ++i) {
        // The step gives each key its own check time, so which one is oldest is never a tie. The
        // loop adds h1 to h126, and with "h0" and "none" that makes 128; the 126 ms it takes leave
        // "h0" fresh.
        now += milliseconds(1);
        cache.folder({"local", "h" + std::to_string(i), 1});
    }
    ASSERT_EQ(cache.size(), 128u);
    cache.folder(first);
    EXPECT_EQ(cache.size(), 128u) << "a cached key never evicts";
    cache.folder({"local", "new", 1});
    EXPECT_EQ(cache.size(), 128u);
    const auto before = resolved.size();
    // "h1" is among the oldest entries left, so finding it cached shows that the insertion did not
    // clear a whole batch.
    cache.folder({"local", "h1", 1});
    EXPECT_EQ(resolved.size(), before) << "h1 is still cached";
    cache.folder({"local", "none", 1});
    EXPECT_EQ(resolved.size(), before + 1) << "none was the one evicted";
}

}  // namespace
}  // namespace quorlex::store
