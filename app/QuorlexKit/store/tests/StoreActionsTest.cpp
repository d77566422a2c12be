// The store's actions against a scripted daemon: what each sends, what it shows, and what it
// keeps quiet about.
#include <gtest/gtest.h>

#include "StoreTestSupport.hpp"
#include "client/tests/DaemonStandIn.hpp"
#include "store/StoreBanners.hpp"
#include "store/StoreNotifications.hpp"
#include "store/agents/AgentsStore.hpp"
#include "store/board/BoardStore.hpp"
#include "store/devices/DevicesStore.hpp"
#include "store/router/RouterStore.hpp"

namespace quorlex::store {
namespace {

using namespace std::chrono_literals;
using namespace testing;
using Json = nlohmann::json;

// Runs store actions against the scripted daemon. A test scripts the replies, connects, awaits the
// action, then compares the requests the daemon recorded and the text in banner and status.
// Replies can be changed between actions, and `sent` keeps growing through a test, which is why
// many checks compare with a count taken just before.
class StoreActions : public ScriptedStoreTest {
  protected:
    // A store on the scripted socket, live with `state` as its workspace.
    void connect(Json state = Json::object()) {
        // `state` becomes the workspace the store reads on connecting. The drafts folder is put
        // under the test's own root, so drafts stay with the test.
        ScriptedStoreTest::connect(std::move(state), [&](StoreOptions& options) {
            options.draftDirectory = root / "drafts";
        });
        // A failed ASSERT leaves this helper but not the test that called it, so the connection
        // issue printed here is the one to read first when later checks fail as well.
        ASSERT_TRUE(store->connectionState().isLive()) << store->connectionIssue().value_or("");
    }
};

// The whole reply envelope of a refused request, meant for replyText after dump(); `answer` is
// given just the result of a request that succeeded. The code and message come back in the banner
// as "[code] message".
Json refusal(const std::string& code, const std::string& message) {
    return Json{{"ok", false}, {"error", {{"code", code}, {"message", message}}}};
}

TEST_F(StoreActions, ResizeSendsOnlyGridsBigEnoughAndNeverComplains) {
    connect();
    // The one resize that does go out is refused, so the empty banner at the end shows that a
    // failed resize stays quiet, not merely that nothing failed.
    daemon.replyText("session.resize", refusal("session_not_found", "gone").dump());
    struct Case {
        std::int64_t cols, rows;
        bool sent;
    };
    // Each refused grid misses one limit while its other side is ample: 10 columns are too few and
    // 11 enough, 4 rows too few and 5 enough. 11x5 is the smallest grid that passes on both.
    for (const Case c : {Case{10, 40, false}, Case{80, 4, false}, Case{11, 5, true}}) {
        const auto before = sent("session.resize").size();
        await(store->resizeTerminal("s1", c.cols, c.rows));
        const auto requests = sent("session.resize");
        ASSERT_EQ(requests.size(), before + (c.sent ? 1 : 0)) << c.cols << "x" << c.rows;
        if (c.sent) {
            // The numbers can be fixed because a single row of the table is sent.
            EXPECT_EQ(requests.back(), (Json{{"id", "s1"}, {"cols", 11}, {"rows", 5}}));
        }
    }
    EXPECT_EQ(banner(), "");
    EXPECT_TRUE(store->banners().terminalFeedback().empty());
}

TEST_F(StoreActions, QueueFlushShowsWhyItWasHeld) {
    connect();
    struct Case {
        Json reply;
        std::string status;
    };
    // A delivered queue says nothing. A held one shows the daemon's held_reason if there is one,
    // else the general sentence.
    const Case cases[] = {
        {{{"delivered", true}}, ""},
        {{{"delivered", false}}, "Queue held until prompt is idle"},
        {{{"delivered", false}, {"held_reason", "Waiting for the permission prompt"}},
         "Waiting for the permission prompt"},
    };
    for (const auto& c : cases) {
        await(store->refreshSnapshot(true));
        // Replaces the last row's message with an empty one that runs out after 1 ms, then waits
        // for the status to be blank. Without this, text left over from one row could pass for the
        // result of the next.
        store->banners().postStatus("", 1ms);
        spinUntil([&] { return status().empty(); }, 1s);
        daemon.answer("queue.flush", c.reply);
        await(store->agents().flushQueue("s1"));
        EXPECT_EQ(status(), c.status) << c.reply.dump();
        EXPECT_EQ(sent("queue.flush").back(), (Json{{"id", "s1"}}));
    }
    // A held queue is news for the status line, not an error.
    EXPECT_EQ(banner(), "");
}

TEST_F(StoreActions, QueueAndNotificationActionsSendTheirKeysAndReadTheWorkspaceAgain) {
    connect();
    daemon.answer("queue.move", {{"queued_prompts", Json::array()}});
    daemon.answer("queue.remove", {{"queued_prompts", Json::array()}});
    daemon.answer("queue.clear", {{"cleared", 2}});
    daemon.answer("notification.ack", {{"acked", 1}});
    daemon.answer("notification.clear", {{"cleared", 3}});
    // Counted after connecting, since reading the workspace on connect may already have asked for
    // snapshots.
    const auto reads = sent("state.snapshot").size();
    await(store->agents().moveQueuedPrompt("s1", "p2", 0));
    await(store->agents().removeQueuedPrompt("s1", "p3"));
    await(store->agents().clearQueue("s1"));
    // Arguments left as nullopt must be absent from the request, not sent as null: this call
    // becomes {"all": true} and the next one {"id": "n1"}.
    await(store->notifications().ackNotification(std::nullopt, std::nullopt, true));
    await(store->notifications().ackNotification(std::string("n1"), std::nullopt, std::nullopt));
    await(store->notifications().clearNotifications(true));
    EXPECT_EQ(sent("queue.move").at(0), (Json{{"id", "s1"}, {"prompt_id", "p2"}, {"index", 0}}));
    EXPECT_EQ(sent("queue.remove").at(0), (Json{{"id", "s1"}, {"prompt_id", "p3"}}));
    EXPECT_EQ(sent("queue.clear").at(0), (Json{{"id", "s1"}}));
    EXPECT_EQ(sent("notification.ack").at(0), (Json{{"all", true}}));
    EXPECT_EQ(sent("notification.ack").at(1), (Json{{"id", "n1"}}));
    EXPECT_EQ(sent("notification.clear").at(0), (Json{{"all", true}}));
    // Six actions, six further reads. The count is exact, so an action that skips its read or
    // reads twice fails, and each read has to be requested before its action's await returns.
    EXPECT_EQ(sent("state.snapshot").size(), reads + 6);
    EXPECT_EQ(banner(), "");

    // A refusal reaches the banner in the client's sentence and reads nothing more.
    daemon.replyText("queue.clear", refusal("session_not_found", "no such session").dump());
    await(store->agents().clearQueue("gone"));
    EXPECT_EQ(banner(), "[session_not_found] no such session");
    EXPECT_EQ(sent("state.snapshot").size(), reads + 6);
}

TEST_F(StoreActions, SplitHandOffNamesTheLeftByProjectAndTheRightByTitle) {
    Json left = {{"id", "L"}, {"project", "atlas"}, {"title", "Left title"}};
    Json right = {{"id", "R"}, {"project", "other"}, {"title", "Reviewer"}};
    connect({{"sessions", Json::array({left, right})}});
    daemon.answer("session.pair_handoff", {{"queued_or_sent", true}});

    // No pair: nothing at all.
    await(store->agents().handoffSplitPair(std::nullopt, std::nullopt));
    // With "L" selected there is a left side but still no right one, so the hand-off has to stay
    // silent here too.
    store->setSelectedSessionId("L");
    ASSERT_TRUE(store->selectedSession());
    await(store->agents().handoffSplitPair(std::nullopt, std::nullopt));
    EXPECT_TRUE(sent("session.pair_handoff").empty());

    // The left session is taken from the selection; the caller passes just the right one.
    await(store->agents().handoffSplitPair(*store->session("R"), std::nullopt));
    ASSERT_EQ(sent("session.pair_handoff").size(), 1u) << banner();
    EXPECT_EQ(sent("session.pair_handoff").at(0), (Json{{"left_id", "L"}, {"right_id", "R"}}));
    // Both sessions carry a project and a title that differ, so mixing up the two naming rules
    // would show: the left reads "atlas", not "Left title", and the right "Reviewer", not "other".
    EXPECT_EQ(status(), "Handed off context from atlas to Reviewer");
}

TEST_F(StoreActions, AManualProfileCheckLeavesOneMessagePerOutcome) {
    // The capability is what makes a usage reading possible here. In the next test no device
    // offers it, and there the same action ends in a sign-in message.
    const Json devices = Json::array(
        {{{"id", "host"}, {"name", "host"}, {"is_local", true},
          {"capabilities", Json::array({"profile_capacity_probe"})}}});
    // The two profiles differ in provider and in preserved_in_place, and the rows below expect
    // different wording for each.
    const Json profiles = Json::array({
        {{"provider", "claude"}, {"id", "kept"}, {"label", "kept"}, {"preserved_in_place", true}},
        {{"provider", "codex"}, {"id", "plain"}, {"label", "plain"}},
    });
    connect({{"profiles", profiles}, {"devices", devices}});
    // The store tells this refusal from others by its text, not by its code: with "busy" under the
    // same code, "kept" gets the other sentence. The wording must stay equal to what the store
    // looks for.
    const std::string passive =
        "Claude has no passive usage measurement for this profile. Its last observation is "
        "retained.";
    struct Case {
        std::string id;
        Json reply;
        std::string message;
    };
    // For "kept", the passive sentence gives one message and any other refusal listed here the
    // second. "plain" gets the general message even for the passive sentence.
    const Case cases[] = {
        {"kept", refusal("profile_probe_failed", passive),
         "Claude hasn\u2019t supplied a new usage reading."},
        {"kept", refusal("profile_probe_failed", "busy"),
         "Couldn\u2019t verify current usage for this account."},
        {"kept", refusal("timeout", "slow"),
         "Couldn\u2019t verify current usage for this account."},
        {"plain", refusal("profile_probe_failed", passive), "Couldn\u2019t check this profile."},
        {"plain", refusal("holder_error", "x"), "Couldn\u2019t check this profile."},
    };
    for (const auto& c : cases) {
        daemon.replyText("radozu.profiles.probe", c.reply.dump());
        const std::string provider = c.id == "kept" ? "claude" : "codex";
        await(store->router().probeProfile(provider, c.id));
        // Messages are kept under "provider:id", such as "claude:kept". Rows for one profile reuse
        // its key, so each result has to replace the one before it.
        EXPECT_EQ(store->router().profileCheckMessages().at(provider + ":" + c.id), c.message)
            << c.reply.dump();
        // The running mark has to go after a refusal as well; a profile left in this set would
        // look as if its check never ended.
        EXPECT_TRUE(store->router().checkingProfiles().empty());
    }
    // All five refusals stay with their profile and none reaches the banner.
    EXPECT_EQ(banner(), "");

    // An automatic check of a profile nothing can measure sends nothing.
    const auto probes = sent("radozu.profiles.probe").size();
    await(store->router().checkProfile("codex", "plain", true));
    EXPECT_EQ(sent("radozu.profiles.probe").size(), probes);
}

TEST_F(StoreActions, PressingCheckTwiceSendsOneProbe) {
    connect({{"profiles",
              Json::array({{{"provider", "claude"}, {"id", "p"}, {"label", "p"}}})}});
    daemon.answer("radozu.profiles.probe", {{"provider", "claude"}, {"id", "p"}, {"label", "p"}});
    // Holds the first probe open long enough for the second press to arrive while it runs.
    daemon.delay("radozu.profiles.probe", 300ms);
    auto first = store->router().probeProfile("claude", "p");
    // Nothing has been awaited yet, so the mark must be set before probeProfile first gives up
    // control. That is what lets the second press notice the first.
    EXPECT_TRUE(store->router().checkingProfiles().contains("claude:p"));
    // Finishes without a request of its own; the single probe counted below is the first one's.
    await(store->router().probeProfile("claude", "p"));
    await(std::move(first));
    EXPECT_EQ(sent("radozu.profiles.probe").size(), 1u);
    EXPECT_TRUE(store->router().checkingProfiles().empty());
    // Nothing here can measure the profile: the check only looked at its sign-in.
    EXPECT_EQ(store->router().profileCheckMessages().at("claude:p"), "CLI sign-in checked.");
}

TEST_F(StoreActions, ProfileSignInAndRedeemShowTheRoutersWords) {
    connect();
    daemon.answer("radozu.profiles.login",
                  {{"launched", false}, {"chrome_profile_dir", "/x"}, {"message", "Open it"}});
    const auto login = await(store->router().loginProfile("claude", "p", true));
    ASSERT_TRUE(login);
    // The fallback is false, so a request without the key fails this check just as one that
    // carries false would.
    EXPECT_EQ(sent("radozu.profiles.login").at(0).value("open_browser", false), true);
    EXPECT_EQ(status(), "Open it");
    // "redeemed": false is an answer, not a refusal, so its message belongs in the status line and
    // the banner stays empty.
    daemon.answer("radozu.profiles.redeem_reset", {{"redeemed", false}, {"message", "None left"}});
    await(store->router().redeemReset("codex", "p"));
    EXPECT_EQ(status(), "None left");
    EXPECT_EQ(banner(), "");
}

TEST_F(StoreActions, TheTunnelIsShownUntilTheDaemonSaysItStopped) {
    // The device entry already lists a tunnel with a limited scope. It is there to show that such
    // an entry does not narrow the rights of a local connection.
    connect({{"devices", Json::array({{{"id", "host"},
                                       {"name", "host"},
                                       {"is_local", true},
                                       {"tunnel_url", "https://t.example"},
                                       {"tunnel_scope", "stream_steer"}}})}});
    // The local socket has every right, whatever the entries say.
    EXPECT_TRUE(store->devices().hasAdminScope());
    EXPECT_FALSE(store->devices().isStreamSteerScope());

    daemon.answer("devices.tunnel_start",
                  {{"listening_addr", "127.0.0.1:9"}, {"token", "secret"}, {"scope", "stream_steer"}});
    await(store->devices().startLocalScopedTunnel(false));
    // The entry's tunnel_url names no port, and the request carries port 0. The next test has no
    // tunnel_url, and there the key is missing altogether.
    EXPECT_EQ(sent("devices.tunnel_start").at(0),
              (Json{{"scope", "stream_steer"}, {"rotate_token", false}, {"port", 0}}));
    ASSERT_TRUE(store->devices().activeLocalTunnel());
    // The reply holds the tunnel's token. Neither line of text on screen may repeat it.
    EXPECT_EQ(banner().find("secret"), std::string::npos);
    EXPECT_EQ(status().find("secret"), std::string::npos);

    // The request succeeds but reports that the tunnel still runs, so the store must keep showing
    // it. Dropping it on any successful reply would hide an open tunnel.
    daemon.answer("devices.tunnel_stop", {{"stopped", false}});
    await(store->devices().stopLocalScopedTunnel());
    EXPECT_TRUE(store->devices().activeLocalTunnel());
    EXPECT_EQ(banner(), "The tunnel did not stop. Try again.");

    daemon.answer("devices.tunnel_stop", {{"stopped", true}});
    await(store->devices().stopLocalScopedTunnel());
    EXPECT_FALSE(store->devices().activeLocalTunnel());
}

TEST_F(StoreActions, ATunnelWithoutAnAddressLeavesThePortToTheDaemon) {
    connect({{"devices", Json::array({{{"id", "host"}, {"name", "host"}, {"is_local", true}}})}});
    daemon.answer("devices.tunnel_start",
                  {{"listening_addr", "127.0.0.1:9"}, {"token", "t"}, {"scope", "stream_steer"}});
    await(store->devices().startLocalScopedTunnel(true));
    // The whole object is compared, so a port key with any value, even 0, would fail here.
    EXPECT_EQ(sent("devices.tunnel_start").at(0),
              (Json{{"scope", "stream_steer"}, {"rotate_token", true}}));
    daemon.answer("devices.pair_command",
                  {{"bootstrap_command", "quor-radozu pair abc"}, {"token_preview", "ab\u2026"}});
    await(store->devices().generatePairCommand("laptop", "worker"));
    ASSERT_TRUE(store->devices().lastPairBootstrap());
    EXPECT_EQ(store->devices().lastPairBootstrap()->bootstrapCommand, "quor-radozu pair abc");
}

TEST_F(StoreActions, AHostedBoardNeedsARecentDaemon) {
    struct Case {
        std::string version;
        bool sent;
    };
    // 0.1.0 and an empty version are refused and 0.1.1 is accepted. Two parts are enough, as in
    // "0.2", and a suffix as in "0.1.1-dev" does not push the version below the limit.
    for (const Case& c : {Case{"0.1.0", false}, Case{"", false}, Case{"0.1.1", true},
                         Case{"0.1.10", true}, Case{"0.2", true}, Case{"0.1.1-dev", true}}) {
        daemon.answer("board.connect", {{"connected", true}});
        // The version comes with the workspace state, so each row needs its own connection; the
        // store is released at the end of the row to make room for the next.
        connect({{"daemon_version", c.version}});
        const auto before = sent("board.connect").size();
        BoardConnectParams params;
        params.mode = "vercel";
        const bool connected = await(store->boardSection().connectBoard(params));
        EXPECT_EQ(connected, c.sent) << c.version;
        EXPECT_EQ(sent("board.connect").size(), before + (c.sent ? 1 : 0)) << c.version;
        // One check for both directions: the banner must open with this sentence when the request
        // was held back and must not when it went out.
        EXPECT_EQ(banner().starts_with("Hosted Vercel Boards require"), !c.sent) << c.version;
        release(store);
    }
}

TEST_F(StoreActions, BoardActionsRunOneAtATime) {
    connect();
    daemon.answer("board.sync_now", {{"connected", true}});
    // Keeps the refresh running while the reply below is tried.
    daemon.delay("board.sync_now", 300ms);
    daemon.answer("board.threads.reply", {{"posted", true}});
    auto syncing = store->boardSection().syncBoardNow();
    EXPECT_EQ(store->boardSection().boardActivity(), std::optional<std::string>("Refreshing Board\u2026"));
    // A second action while one runs is refused quietly.
    EXPECT_FALSE(await(store->boardSection().replyToThread("t1", "hello")));
    await(std::move(syncing));
    EXPECT_FALSE(store->boardSection().boardActivity());
    // Looked at again after the refresh has ended: the refused reply was dropped, not queued to go
    // out later.
    EXPECT_TRUE(sent("board.threads.reply").empty());

    // Blank replies send nothing; others go out trimmed.
    EXPECT_FALSE(await(store->boardSection().replyToThread("t1", " \n\t ")));
    EXPECT_TRUE(sent("board.threads.reply").empty());
    EXPECT_TRUE(await(store->boardSection().replyToThread("t1", "  looks good \n")));
    EXPECT_EQ(sent("board.threads.reply").at(0), (Json{{"id", "t1"}, {"text", "looks good"}}));

    // A request that succeeds is not yet a posted comment; "posted" decides both the returned
    // value and the banner.
    daemon.answer("board.threads.reply", {{"posted", false}});
    EXPECT_FALSE(await(store->boardSection().replyToThread("t1", "again")));
    EXPECT_EQ(banner(), "The Board did not confirm that it posted your comment.");

    // Typed in the board section, the reply is held back with a word, never dropped silently.
    store->setSelectedSection(AppSection::board);
    const auto replies = sent("board.threads.reply").size();
    EXPECT_FALSE(await(store->boardSection().replyToThread("t1", "from the archive")));
    EXPECT_EQ(sent("board.threads.reply").size(), replies);
    EXPECT_EQ(banner(), "Leave the Board Archive to change the board.");
}

TEST_F(StoreActions, ADisconnectedWorkspaceRefusesWithTheReconnectSentence) {
    // Built by hand because connect() insists on a live connection, and this test needs a store
    // without one.
    StoreOptions options = scriptedOptions(root / "nobody.sock", root, settings.get());
    store = std::make_unique<QuorAppStore>(std::move(options));
    await(store->agents().clearQueue("s1"));
    EXPECT_EQ(banner(), "Unable to connect to quord: Reconnect to the workspace and try again.");
    // The full rights of the local socket depend on being connected; without a connection there
    // are none.
    EXPECT_FALSE(store->devices().hasAdminScope());
    EXPECT_FALSE(await(store->boardSection().replyToThread("t1", "hello")));
    EXPECT_EQ(banner(), "Unable to connect to quord: Reconnect to the workspace and try again.");
    // A refused action must not leave its activity set, since a running activity makes the store
    // turn down the next board action.
    EXPECT_FALSE(store->boardSection().boardActivity());
}

// A reply typed into a mention's notification goes to its thread, and the notice is
// acknowledged once the board posted it.
TEST_F(StoreActions, AReplyFromAMentionNotificationPostsAndThenAcknowledges) {
    connect({{"notifications", Json::array({{{"id", "mention:t1"}, {"read", false}}})}});
    daemon.answer("board.threads.reply", {{"posted", true}});
    daemon.answer("notification.ack", {{"acked", 1}});
    using Kind = NotificationUserResponse::Kind;
    // Gives the caller nothing to await, so the test waits for the effects instead. The thread id
    // is the part after "mention:", here "t1", and the text is trimmed like a reply typed in the
    // app.
    store->notifications().handleResponse({Kind::reply, "mention:t1", std::nullopt, " on it \n"});
    // The acknowledgement is the last step, so once it has arrived the reply must be on record too
    // and can be read without another wait.
    ASSERT_TRUE(spinUntil([&] { return !sent("notification.ack").empty(); }));
    EXPECT_EQ(sent("board.threads.reply").at(0), (Json{{"id", "t1"}, {"text", "on it"}}));
    EXPECT_EQ(sent("notification.ack").at(0).value("id", ""), "mention:t1");

    // Not posted: nothing is acknowledged.
    daemon.answer("board.threads.reply", {{"posted", false}});
    store->notifications().handleResponse({Kind::reply, "mention:t1", std::nullopt, "again"});
    // The banner marks the end of the failed reply. Checking the count of acknowledgements earlier
    // would prove little, as the work might still be under way.
    ASSERT_TRUE(spinUntil(
        [&] { return banner() == "The Board did not confirm that it posted your comment."; }));
    EXPECT_EQ(sent("notification.ack").size(), 1u);
}

}  // namespace
}  // namespace quorlex::store
