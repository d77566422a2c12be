// The store's profile recovery loop on a clock the test moves (against a scripted daemon and
// in preview), and manual usage checks against the real quord with a stand-in provider program.
#include <gtest/gtest.h>

#include <signal.h>

#include <atomic>
#include <filesystem>
#include <fstream>

#include "StoreTestSupport.hpp"
#include "client/tests/DaemonStandIn.hpp"
#include "store/StoreBanners.hpp"
#include "store/router/RouterStore.hpp"
#include "sys/tests/test_paths.hpp"

namespace quorlex::store {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace testing;
using Json = nlohmann::json;

constexpr std::int64_t T = 2'000'000'000;

// Moves the loop's wall clock and waits until a whole pass has seen the new time.
struct LoopClock {
    std::atomic<std::int64_t> now{T};
    std::atomic<int> reads{0};

    std::function<std::int64_t()> wall() {
        return [this] {
            ++reads;
            return now.load();
        };
    }
    // A pass reads the clock at most twice (its start and a check's start).
    bool advanceTo(std::int64_t t) {
        now = t;
        const int seen = reads;
        return spinUntil([&] { return reads >= seen + 3; }, 10s);
    }
};

class ProfileRecoveryLoop : public ScriptedStoreTest {
  protected:
    std::size_t probes() const { return sent("radozu.profiles.probe").size(); }

    LoopClock clock;
};

const Json codexProfile = {{"provider", "codex"}, {"id", "c"},         {"label", "Work"},
                           {"email", "me@example.com"}, {"signed_in", true}};

TEST_F(ProfileRecoveryLoop, OnTheLocalSocketProbesADueProfileOnlyAfterItsWait) {
    const Json state = {
        {"daemon_version", "0.1.1"},
        {"devices", {{{"id", "host"}, {"is_local", true},
                      {"capabilities", {"native_codex_capacity_probe"}}}}},
        {"profiles", {codexProfile}}};
    answerWorkspace(state);
    // The long poll of the background sync waits a little, as a real daemon would.
    daemon.delay("state.snapshot", 200ms);
    daemon.answer("radozu.profiles.probe", codexProfile);
    openStore({}, false);
    store->router().setProfileRecoveryPace(clock.wall(), 10ms);
    store->startBackgroundSync();
    ASSERT_TRUE(store->router().hasProfileRecovery());
    ASSERT_TRUE(spinUntil([&] { return store->connectionState().isLive(); }));
    // A live pass at T lists the profile for the first time.
    ASSERT_TRUE(clock.advanceTo(T));
    ASSERT_TRUE(clock.advanceTo(T + 60));
    ASSERT_EQ(store->router().profileMeters().size(), 1u);
    EXPECT_EQ(store->router().profileMeters()[0].id, "codex:c");
    EXPECT_EQ(store->router().profileMeters()[0].capacity.percentText(), "\u2014");
    EXPECT_EQ(probes(), 0u);
    // Due 120 s after the first live pass, which listed it.
    const std::int64_t due = T + 120;
    ASSERT_TRUE(clock.advanceTo(due - 1));
    EXPECT_EQ(probes(), 0u);
    clock.now = due;
    ASSERT_TRUE(spinUntil([&] { return probes() == 1; }, 10s));
    EXPECT_EQ(sent("radozu.profiles.probe").at(0),
              (Json{{"provider", "codex"}, {"id", "c"}}));
    // Then not again before its retry interval; automatic checks leave no message.
    ASSERT_TRUE(clock.advanceTo(due + 299));
    EXPECT_EQ(probes(), 1u);
    ASSERT_TRUE(clock.advanceTo(due + 300));
    ASSERT_TRUE(spinUntil([&] { return probes() == 2; }, 10s));
    EXPECT_TRUE(store->router().profileCheckMessages().empty());

    store->stopBackgroundSync();
    EXPECT_FALSE(store->router().hasProfileRecovery());
}

TEST_F(ProfileRecoveryLoop, InPreviewRecomputesTheMetersAndProbesNothing) {
    Json profile = codexProfile;
    profile["usage_observation"] = {{"source", "codex_local_personal"},
                                    {"observed_at", T},
                                    {"window_5h", {{"used_percent", 40}}}};
    openStore(
        [&](StoreOptions& options) {
            options.initialConnection = WorkspaceConnection::preview();
            options.initialDemoSnapshot = StateSnapshot::fromJson(
                {{"daemon_version", "0.1.1"},
                 {"devices", {{{"id", "host"}, {"is_local", true},
                               {"capabilities", {"native_codex_capacity_probe"}}}}},
                 {"profiles", {profile}}});
        },
        false);
    store->router().setProfileRecoveryPace(clock.wall(), 10ms);
    store->startBackgroundSync();
    ASSERT_TRUE(clock.advanceTo(T + 60));
    ASSERT_EQ(store->router().profileMeters().size(), 1u);
    EXPECT_EQ(store->router().profileMeters()[0].capacity.remaining, 60.0);
    // The reading grows stale with no new workspace: the next pass notices.
    ASSERT_TRUE(clock.advanceTo(T + 1201));
    EXPECT_FALSE(store->router().profileMeters()[0].capacity.remaining);
    ASSERT_TRUE(clock.advanceTo(T + 1201 + 3600));
    EXPECT_TRUE(daemon.requests().empty());
}

// A stand-in for the provider's command-line program answers the daemon's sign-in check.
class ProfileCheckLive : public ::testing::Test {
  protected:
    void SetUp() override {
        client::testing::application();
        settings = privateSettings(root);
        environment = liveDaemonEnvironment(root);
        environment["PATH"] =
            quor_sys::testing::sourcePath("providers/tests/fakes") + ":" + environment["PATH"];
    }
    void TearDown() override {
        if (store) store->processManager().stopLaunchedDaemonIfOwned();
        release(store);
    }

    TempDir root;
    std::unique_ptr<QSettings> settings;
    client::Environment environment;
    std::unique_ptr<QuorAppStore> store;
};

TEST_F(ProfileCheckLive, AManualCheckSaysWhatTheRouterCouldMeasure) {
    store = liveDaemonStore(root, settings.get(), environment);
    ASSERT_TRUE(spinUntil([&] { return store->connectionState().isLive(); }))
        << store->connectionIssue().value_or("");
    const auto added = await(store->router().addProfile("claude", "main", "Main", std::nullopt));
    ASSERT_TRUE(added) << store->banners().errorBannerMessage().value_or("");
    ASSERT_TRUE(spinUntil([&] { return !store->snapshot().profiles.empty(); }));
    const auto message = [&] {
        const auto& messages = store->router().profileCheckMessages();
        const auto found = messages.find("claude:main");
        return found == messages.end() ? std::string("(none)") : found->second;
    };

    // The program prints nothing a sign-in check can read: the router refuses.
    await(store->router().probeProfile("claude", "main"));
    EXPECT_EQ(message(), "Couldn\u2019t check this profile.");
    // The refused check left a monitor record, so the profile counts as measurable once the
    // workspace shows it.
    ASSERT_TRUE(spinUntil([&] { return store->snapshot().profiles.at(0).localMonitor.has_value(); }));
    await(store->router().probeProfile("claude", "main"));
    EXPECT_EQ(message(),
              "Couldn\u2019t verify current usage for this account.");

    // Signed out: the router's monitor asks the user to check the sign-in.
    const fs::path answer = fs::path(store->snapshot().profiles.at(0).personalDir) / "stdout";
    std::ofstream(answer) << R"({"loggedIn": false})";
    await(store->router().probeProfile("claude", "main"));
    EXPECT_EQ(message(),
              "Check the signed-in account for this profile on the monitoring device. QUOR "
              "retries after the login matches.");

    // Signed in, but the program reports no usage.
    std::ofstream(answer) << R"({"loggedIn": true, "authMethod": "claude.ai", )"
                          << R"("apiProvider": "firstParty"})";
    await(store->router().probeProfile("claude", "main"));
    EXPECT_EQ(message(),
              "No newer provider reading. Usage unverified.");
    EXPECT_TRUE(store->router().checkingProfiles().empty());
    EXPECT_FALSE(store->banners().errorBannerMessage());
}

}  // namespace
}  // namespace quorlex::store
