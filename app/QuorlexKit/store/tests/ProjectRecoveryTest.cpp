// Usage-limit recovery: which session a handoff applies to, the retry status each reply leaves,
// one request per target at a time, outcomes of an earlier connection dropped; and a codex
// test agent at its limit continued on another account by the real quord.
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <stdexcept>

#include "LimitedAgent.hpp"
#include "StoreTestSupport.hpp"
#include "store/StoreBanners.hpp"
#include "store/agents/AgentsStore.hpp"
#include "sys/tests/test_paths.hpp"

namespace quorlex::store {
namespace {

using namespace std::chrono_literals;
using namespace testing;
using Json = nlohmann::json;

constexpr std::int64_t T0 = 1'700'000'000;
constexpr const char* method = "session.project_continue";

Json device(std::string id, Json capabilities, bool local) {
    return {{"id", std::move(id)},
            {"is_local", local},
            {"online", true},
            {"capabilities", std::move(capabilities)}};
}

// A session held by its usage limit on this machine's router.
Json limited(std::string id, std::string kind, Json extra = Json::object()) {
    Json s = {{"id", std::move(id)},      {"device_id", "local"},         {"started_at", T0},
              {"kind", std::move(kind)},  {"profile_id", "x"},            {"state", "rate_limited"},
              {"screen_state", "limit_dialog"}};
    s.update(extra);
    return s;
}

Json record(std::string source, std::string previous, std::int64_t previousAt,
            std::string phase) {
    return {{"operation_id", "op"},       {"source_id", std::move(source)},
            {"source_started_at", T0},    {"previous_id", std::move(previous)},
            {"previous_started_at", previousAt}, {"target_id", ""},
            {"device_id", "local"},       {"phase", std::move(phase)}};
}

Json writer(const char* provider) { return {{"provider", provider}, {"profile_id", "x"}}; }

// The reply of a handoff that continued `id` begun at `startedAt`.
Json confirmed(const std::string& id, std::int64_t startedAt) {
    Json r = record(id, id, startedAt, "ready");
    r["target_id"] = id + "-next";
    r["target_started_at"] = startedAt + 10;
    return r;
}

std::string refusal(const std::string& code, const std::string& message) {
    return Json{{"ok", false}, {"error", {{"code", code}, {"message", message}}}}.dump();
}

class ProjectRecovery : public ScriptedStoreTest {
  protected:
    void connectWith(Json sessions) {
        connect({{"devices", Json::array({device("local", {"project_continuation"}, true),
                                          device("bare", Json::array(), false)})},
                 {"sessions", std::move(sessions)}});
    }
    // The run as the snapshot has it, a paired computer's too (the workspace lists only ours).
    const SessionSnapshot& seen(const std::string& id) {
        const auto& all = store->snapshot().sessions;
        const auto it = std::find_if(all.begin(), all.end(), [&](const auto& s) { return s.id == id; });
        if (it == all.end()) throw std::runtime_error("no session " + id);
        return *it;
    }
    std::optional<std::string> targetOf(const SessionSnapshot& s) {
        const auto target = store->agents().projectContinuationTarget(s);
        return target ? std::optional(target->id) : std::nullopt;
    }
    std::optional<ProjectRetryStatus> retryOf(const std::string& id) {
        const auto found = store->agents().projectRetries().find(BrowserSessionIdentity::of(seen(id)));
        return found == store->agents().projectRetries().end() ? std::nullopt
                                                      : std::optional(found->second);
    }
};

TEST_F(ProjectRecovery, OnlyALimitedCodexRunOrAShellItDrivesHasATarget) {
    Json ended = limited("ended", "codex", {{"ended_at", T0 + 5}});
    Json notStarted = limited("unstarted", "codex");
    notStarted["started_at"] = 0;
    connectWith(Json::array({
        limited("codex", "codex"),
        limited("claude", "claude"),
        limited("codex-shell", "shell", {{"current_writer", writer("codex")}}),
        limited("claude-shell", "shell", {{"current_writer", writer("claude")}}),
        limited("companion", "shell", {{"workspace", "quor-companion/api"}}),
        limited("working", "codex", {{"state", "running"}, {"screen_state", "empty_input_box"}}),
        limited("waiting-reset", "codex", {{"state", "running"}, {"screen_state", "client_reset_wait"}}),
        ended,
        notStarted,
        limited("no-capability", "codex", {{"device_id", "bare"}}),
        limited("peer", "codex", {{"device_id", "elsewhere"}}),
        // A handoff under way belongs to the generation it started from.
        limited("source", "codex",
                {{"state", "running"},
                 {"screen_state", "empty_input_box"},
                 {"project_continuation", record("source", "previous", T0 + 1, "staging")}}),
        limited("previous", "codex", {{"started_at", T0 + 1}}),
        limited("foreign-staging", "codex",
                {{"project_continuation", record("someone", "codex", T0, "staging")}}),
        // A record in no confirmed chain holds the session back.
        limited("unconfirmed", "codex",
                {{"project_continuation", record("gone", "gone", T0, "ready")}}),
    }));
    const struct {
        const char* id;
        std::optional<std::string> target;
    } cases[] = {
        {"codex", "codex"},         {"claude", {}},          {"codex-shell", "codex-shell"},
        {"claude-shell", {}},       {"companion", {}},       {"working", {}},
        {"waiting-reset", "waiting-reset"},                  {"ended", {}},
        {"unstarted", {}},          {"no-capability", {}},   {"peer", {}},
        {"source", "previous"},     {"foreign-staging", {}}, {"unconfirmed", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(targetOf(seen(c.id)), c.target) << c.id;

    // A view's copy of an earlier run is stale.
    SessionSnapshot stale = seen("codex");
    stale.startedAt += 1;
    EXPECT_FALSE(targetOf(stale));
    // No handoff is offered away from the local socket, and a press there sends nothing.
    const SessionSnapshot codex = seen("codex");
    await(store->switchToDemoMode());
    EXPECT_FALSE(store->agents().projectContinuationTarget(codex));
    await(store->agents().continueProject(codex));
    EXPECT_TRUE(sent(method).empty());
    EXPECT_TRUE(store->agents().projectRetries().empty());
}

TEST_F(ProjectRecovery, EachReplyLeavesItsStatusAndAConfirmedOneClearsIt) {
    connectWith(Json::array({limited("codex", "codex")}));
    Json otherRun = confirmed("codex", T0);
    otherRun["previous_started_at"] = T0 + 1;
    Json otherDevice = confirmed("codex", T0);
    otherDevice["device_id"] = "elsewhere";
    const struct {
        const char* name;
        std::string reply;
        std::optional<std::string> status;
    } cases[] = {
        {"refused", refusal("no_capacity", "the router knows no other codex account"),
         "the router knows no other codex account"},
        {"another run", Json{{"ok", true}, {"result", otherRun}}.dump(),
         AgentsStore::handoffUnconfirmedText},
        {"another device", Json{{"ok", true}, {"result", otherDevice}}.dump(),
         AgentsStore::handoffUnconfirmedText},
        {"undecodable", Json{{"ok", true}, {"result", {{"phase", "ready"}}}}.dump(),
         AgentsStore::handoffUnconfirmedText},
        {"not json", "{", AgentsStore::handoffUnconfirmedText},
        // A waiting status never stops a retry, and success leaves no entry.
        {"confirmed", Json{{"ok", true}, {"result", confirmed("codex", T0)}}.dump(), {}},
    };
    std::size_t calls = 0;
    for (const auto& c : cases) {
        daemon.replyText(method, c.reply);
        const auto reads = sent("state.snapshot").size();
        await(store->agents().continueProject(seen("codex")));
        ASSERT_EQ(sent(method).size(), ++calls) << c.name;
        EXPECT_EQ(sent(method).back(), (Json{{"id", "codex"}, {"expected_started_at", T0}}));
        EXPECT_GT(sent("state.snapshot").size(), reads) << c.name << ": a fresh snapshot is read";
        EXPECT_EQ(ProjectRetryStatus::current(seen("codex"), *store), c.status) << c.name;
        EXPECT_EQ(retryOf("codex").has_value(), c.status.has_value()) << c.name;
    }
}

TEST_F(ProjectRecovery, ASecondPressWhileCheckingSendsNothing) {
    connectWith(Json::array({limited("codex-shell", "shell", {{"current_writer", writer("codex")}}),
                             limited("claude", "claude")}));
    daemon.answer(method, confirmed("codex-shell", T0));
    daemon.delay(method, 400ms);
    auto first = store->agents().continueProject(seen("codex-shell"));
    ASSERT_TRUE(retryOf("codex-shell"));
    EXPECT_TRUE(retryOf("codex-shell")->isChecking());
    // Checking shows no sentence.
    EXPECT_FALSE(ProjectRetryStatus::current(seen("codex-shell"), *store));
    await(store->agents().continueProject(seen("codex-shell")));
    // A session without a target starts nothing and sets no status.
    await(store->agents().continueProject(seen("claude")));
    await(std::move(first));
    EXPECT_EQ(sent(method).size(), 1u);
    EXPECT_TRUE(store->agents().projectRetries().empty());
}

TEST_F(ProjectRecovery, AnOutcomeForAnEarlierConnectionIsDropped) {
    connectWith(Json::array({limited("codex", "codex")}));
    daemon.replyText(method, refusal("no_capacity", "the router knows no other codex account"));
    daemon.delay(method, 400ms);
    const SessionSnapshot codex = seen("codex");
    auto continuing = store->agents().continueProject(codex);
    ASSERT_FALSE(store->agents().projectRetries().empty());
    // The connection changes while the request runs: the table is emptied and stays so.
    await(store->switchToDemoMode());
    EXPECT_TRUE(store->agents().projectRetries().empty());
    await(std::move(continuing));
    EXPECT_EQ(sent(method).size(), 1u);
    EXPECT_TRUE(store->agents().projectRetries().empty());
}

// The codex agent stand-in, held by its usage limit on a real quord, with one account or two.
class ProjectRecoveryLive : public ::testing::Test {
  protected:
    void SetUp() override {
        client::testing::application();
        settings = privateSettings(root);
        auto environment = liveDaemonEnvironment(root);
        environment["PATH"] = quor_sys::testing::sourcePath("daemon/tests/fakes") + ":" +
                              quor_sys::testing::sourcePath("providers/tests/fakes") + ":" +
                              environment["PATH"];
        store = liveDaemonStore(root, settings.get(), std::move(environment));
    }
    void TearDown() override {
        if (store) {
            for (const auto& s : store->snapshot().sessions)
                if (s.holderPid) ::kill(static_cast<pid_t>(*s.holderPid), SIGKILL);
            store->processManager().stopLaunchedDaemonIfOwned();
        }
        release(store);
    }

    const SessionSnapshot* session(const std::string& id) const { return store->session(id); }

    TempDir root;
    std::unique_ptr<QSettings> settings;
    std::unique_ptr<QuorAppStore> store;
};

TEST_F(ProjectRecoveryLive, ALimitedAgentContinuesOnceAnotherAccountIsThere) {
    ASSERT_TRUE(spinUntil([&] { return store->connectionState().isLive(); }))
        << store->connectionIssue().value_or("");
    ASSERT_TRUE(signInCodex(*store, "x")) << store->banners().errorBannerMessage().value_or("");
    const auto limitedId = limitedCodexAgent(*store, root.path, "x");
    ASSERT_TRUE(limitedId) << store->banners().errorBannerMessage().value_or("");
    const std::string id = *limitedId;
    const std::int64_t startedAt = session(id)->startedAt;
    ASSERT_EQ(store->agents().projectContinuationTarget(*session(id))->id, id);

    // With no other account the daemon refuses, and its own sentence is the status.
    await(store->agents().continueProject(*session(id)));
    const auto refused = ProjectRetryStatus::current(*session(id), *store);
    ASSERT_TRUE(refused);
    EXPECT_TRUE(refused->starts_with("no signed-in codex account")) << *refused;

    ASSERT_TRUE(signInCodex(*store, "y"));
    await(store->agents().continueProject(*session(id)));
    EXPECT_TRUE(store->agents().projectRetries().empty());
    // The fresh snapshot already shows the new run on the other account.
    const auto& sessions = store->snapshot().sessions;
    const auto head = std::find_if(sessions.begin(), sessions.end(), [&](const SessionSnapshot& s) {
        return s.id != id && s.profileId == "y";
    });
    ASSERT_NE(head, sessions.end());
    ASSERT_TRUE(head->projectContinuation);
    EXPECT_EQ(head->projectContinuation->previous_id, id);
    EXPECT_EQ(head->projectContinuation->previous_started_at, startedAt);
}

}  // namespace
}  // namespace quorlex::store
