// The typed methods: the method name and parameters each one sends, what it returns, the
// guarded session action, and the workspace long poll with its single full-state retry.
#include <gtest/gtest.h>

#include "DaemonStandIn.hpp"
#include "client/QuorRadozuClient.hpp"
#include "model/tests/FleetTestDirectory.hpp"

namespace quorlex::client {
namespace {

using namespace std::chrono_literals;
using testing::await;
using testing::DaemonStandIn;
using testing::TempDir;

using TypedMethods = testing::StandInTest;

// Table test: each row scripts a daemon result, makes one typed call and states the exact
// parameters expected. An optional passed as nullopt must leave its key out altogether, not send
// null, because the whole parameter object is compared.
TEST_F(TypedMethods, SendTheirMethodAndParameters) {
    const Json session = {{"id", "s1"}};
    const Json board = Json::object();
    const Json task = {{"id", "t1"}};
    // The extra brace level makes queued_prompts a list that holds one prompt object.
    const Json prompts = {{"queued_prompts", {{{"id", "p1"}, {"text", "x"}, {"queued_at", 1}}}}};
    // One call: the method name it must send, the result the daemon gives back, the call itself
    // with any checks on its return value, and the expected parameters as JSON text.
    struct Case {
        const char* method;
        Json result;
        std::function<void(const QuorRadozuClient&)> call;
        const char* params;
    };
    const Case cases[] = {
        {"session.list",
         {{"sessions", {session}}},
         [](const auto& c) { EXPECT_EQ(await(c.listSessions(std::nullopt)).at(0).id, "s1"); },
         "{}"},
        {"session.switch",
         {{"session", session}},
         [](const auto& c) {
             // The three absent options must not appear in the parameters, which hold the id
             // alone.
             EXPECT_EQ(await(c.switchSession("s1", std::nullopt, std::nullopt, std::nullopt)).id,
                       "s1");
         },
         R"({"id":"s1"})"},
        {"session.steer",
         {{"delivered", true}, {"queued", false}, {"session", session}},
         [](const auto& c) { await(c.steerSession("s1", "go", SteerMode::auto_)); },
         R"({"id":"s1","prompt":"go","mode":"auto"})"},
        {"session.action",
         {{"applied", true}, {"session", session}},
         [](const auto& c) { await(c.sessionAction("s1", SessionActionKind::deny)); },
         R"({"id":"s1","action":"deny"})"},
        {"queue.remove", prompts,
         [](const auto& c) { EXPECT_EQ(await(c.removeQueuedPrompt("s1", "p1")).at(0).id, "p1"); },
         R"({"id":"s1","prompt_id":"p1"})"},
        {"queue.move", prompts,
         [](const auto& c) { EXPECT_EQ(await(c.moveQueuedPrompt("s1", "p1", 0)).size(), 1u); },
         R"({"id":"s1","prompt_id":"p1","index":0})"},
        {"notification.list",
         {{"notifications", Json::array()}},
         [](const auto& c) { EXPECT_TRUE(await(c.listNotifications(std::nullopt)).empty()); },
         "{}"},
        {"notification.ack",
         {{"acked", 0}},
         [](const auto& c) { await(c.ackNotification(std::nullopt, std::nullopt, std::nullopt)); },
         "{}"},
        {"notification.ack",
         {{"acked", 2}},
         [](const auto& c) {
             // The counterpart of the row above: a given true is sent as "all", and the count in
             // the reply comes back to the caller.
             EXPECT_EQ(await(c.ackNotification(std::nullopt, std::nullopt, true)).acked, 2);
         },
         R"({"all":true})"},
        {"radozu.profiles.login",
         {{"launched", true}, {"chrome_profile_dir", "d"}, {"message", "m"}},
         [](const auto& c) { await(c.loginProfile("claude", "p1", false, false)); },
         R"({"provider":"claude","id":"p1","personal":false,"open_browser":false})"},
        {"radozu.profiles.list",
         {{"profiles", Json::array()}},
         [](const auto& c) { await(c.listProfiles()); },
         "{}"},
        {"devices.tunnel_start",
         {{"listening_addr", "a"}, {"token", "t"}, {"scope", "s"}},
         [](const auto& c) { await(c.startTunnel("stream_steer", true)); },
         R"({"scope":"stream_steer","rotate_token":true})"},
        {"devices.tunnel_start",
         {{"listening_addr", "a"}, {"token", "t"}, {"scope", "s"}},
         [](const auto& c) { await(c.startTunnel(DeviceTunnelStartParams("s", false, 0))); },
         R"({"scope":"s","rotate_token":false,"port":0})"},
        {"board.tasks.claim_and_route",
         {{"task", task}, {"session", session}},
         [](const auto& c) {
             // Here false is a value and is sent as "ready":false, while the two nullopt arguments
             // add no key.
             await(c.claimAndRouteTask("dev", false, std::nullopt, std::nullopt));
         },
         R"({"id_or_channel":"dev","ready":false})"},
        {"board.threads.read",
         {{"root", {{"id", "m1"}}}, {"replies", Json::array()}},
         [](const auto& c) { await(c.readThread("th1")); },
         R"({"id":"th1"})"},
        {"board.status", board, [](const auto& c) { await(c.boardStatus()); }, "{}"},
        {"board.sync_now", board, [](const auto& c) { await(c.syncBoardNow()); }, "{}"},
        {"board.tasks.complete", task,
         [](const auto& c) { await(c.completeBoardTask("t1", std::nullopt)); }, R"({"id":"t1"})"},
    };
    for (const auto& c : cases) {
        // The parameters are part of the trace because notification.ack and devices.tunnel_start
        // each have two rows, which the method name alone would not tell apart.
        SCOPED_TRACE(std::string(c.method) + " " + c.params);
        // The answer has to be in place before the call, which waits for its reply.
        daemon.answer(c.method, c.result);
        c.call(client);
        EXPECT_EQ(daemon.lastMethod(), c.method);
        // Compared as parsed JSON, so the spacing of the expected text does not matter, but an
        // extra or missing key fails the row.
        EXPECT_EQ(daemon.lastParams(), Json::parse(c.params));
    }
}

// Follows one snapshot through three calls: ctrl_c goes out as a plain action with the start time,
// approve without a screen epoch is refused, and approve with an epoch goes out as the checked
// action carrying the screen state and epoch.
TEST_F(TypedMethods, GuardedActionNamesTheScreenItAnswers) {
    // Both methods are scripted, so the test sees which one the client chose and does not stumble
    // over a missing answer.
    daemon.answer("session.action", {{"applied", true}, {"session", {{"id", "s1"}}}});
    daemon.answer("session.action_checked", {{"applied", true}, {"session", {{"id", "s1"}}}});
    SessionSnapshot seen;
    seen.id = "s1";
    seen.startedAt = 50;
    // The snapshot shows a prompt but has no screenEpoch yet, which is what the refusal below
    // depends on.
    seen.screenState = ScreenState::permission_prompt;

    await(client.sessionAction(seen, SessionActionKind::ctrl_c));
    EXPECT_EQ(daemon.lastMethod(), "session.action");
    EXPECT_EQ(daemon.lastParams(),
              Json::parse(R"({"id":"s1","action":"ctrl_c","expected_started_at":50})"));

    // Approving answers a particular prompt, and without an epoch the client cannot say which one,
    // so the call fails.
    const auto refused =
        testing::failureOf<QuorRPCError>(client.sessionAction(seen, SessionActionKind::approve));
    EXPECT_EQ(refused,
              QuorRPCError::daemonError("prompt_revision_unavailable",
                                        "The router did not supply a revision for this request."));
    // Still one request, the ctrl_c: the refusal came from the client itself and nothing was sent
    // for it.
    EXPECT_EQ(daemon.requests().size(), 1u);

    // The largest unsigned 64-bit value, 2^64 - 1. It survives to the wire only if it is carried
    // as an unsigned integer; a signed type cannot hold it and a double would round it.
    seen.screenEpoch = 18446744073709551615ull;
    await(client.sessionAction(seen, SessionActionKind::approve));
    EXPECT_EQ(daemon.lastMethod(), "session.action_checked");
    EXPECT_EQ(daemon.lastParams(),
              Json::parse(R"({"id":"s1","action":"approve","expected_started_at":50,
                  "expected_screen_state":"permission_prompt","expected_screen_epoch":18446744073709551615})"));
}

// Goes through the fleet methods in turn, checking both directions: the parameters against JSON
// built from the same records, and the reply against the record it was made from.
TEST_F(TypedMethods, FleetCallsSendTheirRecordsAndReadStrictReplies) {
    const auto target = quorlex::testing::deskTarget();
    const Json wireTarget = target.toJson();
    daemon.answer("fleet.list", quorlex::testing::deskDirectory().toJson());
    EXPECT_EQ(await(client.fleetList()).sessions.at(0).target, target);
    // A call without arguments still sends an empty object as its parameters.
    EXPECT_EQ(daemon.lastParams(), Json::object());

    daemon.answer("fleet.inspect",
                  {{"target", wireTarget}, {"history_state", "history"}, {"messages", Json::array()}});
    // With no cursor to page back from, "before" is left out; the call after it passes "c-2" and
    // the key appears.
    await(client.fleetInspect(target, std::nullopt));
    EXPECT_EQ(daemon.lastParams(), Json({{"target", wireTarget}}));
    await(client.fleetInspect(target, "c-2"));
    EXPECT_EQ(daemon.lastParams(), Json({{"target", wireTarget}, {"before", "c-2"}}));

    daemon.answer("fleet.send", {{"message_id", "m"}, {"status", "delivered"}});
    // The caller supplies the message id, and fleetReceipt below asks about the message under the
    // same id.
    EXPECT_EQ(await(client.fleetSend(target, "m", "hi")).status, "delivered");
    EXPECT_EQ(daemon.lastParams(),
              Json({{"target", wireTarget}, {"message_id", "m"}, {"text", "hi"}}));
    daemon.answer("fleet.receipt", {{"message_id", "m"}, {"status", "unseen"}});
    // "unseen" is an ordinary status and is returned as such, not raised as a failure.
    EXPECT_EQ(await(client.fleetReceipt(target, "m")).status, "unseen");
    EXPECT_EQ(daemon.lastParams(), Json({{"target", wireTarget}, {"message_id", "m"}}));

    const NativeFleetTrust trust{"peer-desk", quorlex::testing::deskHost, true, false, std::nullopt};
    daemon.answer("fleet.trust", trust.toJson());
    EXPECT_EQ(await(client.fleetTrust(trust)), trust);
    // The trust record's last field is nullopt, so its key must be missing rather than null.
    EXPECT_FALSE(daemon.lastParams().contains("activity"));
    const NativeFleetIncomingTrust incoming{quorlex::testing::deskHost, false, true, false};
    daemon.answer("fleet.trust_incoming", incoming.toJson());
    EXPECT_EQ(await(client.fleetTrustIncoming(incoming)), incoming);
    // An explicit false, by contrast, is sent; if the key were missing, this comparison would
    // fail.
    EXPECT_EQ(daemon.lastParams()["activity"], false);

    // A null result is a valid reply here and comes back as an empty value, not as a decoding
    // failure.
    daemon.answer("fleet.activity", nullptr);
    EXPECT_FALSE(await(client.fleetActivity({"peer-desk", quorlex::testing::deskHost, {}})));

    // A receipt without its status is no receipt at all.
    daemon.answer("fleet.send", {{"message_id", "m"}});
    const auto broken = testing::failureOf<QuorRPCError>(client.fleetSend(target, "m", "hi"));
    EXPECT_EQ(broken.kind(), QuorRPCError::Kind::decodingFailed);
    // An older router's refusal keeps its code, so the caller can tell "unsupported".
    daemon.replyText("fleet.list",
                     R"({"ok":false,"error":{"code":"unknown_method","message":"no such method"}})");
    const auto old = testing::failureOf<QuorRPCError>(client.fleetList());
    EXPECT_EQ(old.kind(), QuorRPCError::Kind::daemonError);
    EXPECT_EQ(old.code(), "unknown_method");
}

// Adds a baseline to poll from. first() itself makes one request, so the request counts in these
// tests start at one.
class LongPoll : public TypedMethods {
  protected:
    // The text of a returned cursor is compared with these constants exactly, the upper-case last
    // letter included.
    static constexpr const char* cursorA = "00000000-0000-4000-8000-00000000000A";
    static constexpr const char* cursorB = "00000000-0000-4000-8000-00000000000B";

    // Polls with no earlier version and gets the full state at cursorA. The result is shared
    // because later polls take it as the baseline that a change set must build on.
    std::shared_ptr<const WorkspaceVersion> first() {
        daemon.answer("state.snapshot", {{"cursor", cursorA}, {"full", {{"daemon_version", "1"}}}});
        return std::make_shared<const WorkspaceVersion>(
            await(client.workspaceUpdate(nullptr, true, false, std::nullopt)));
    }
};

TEST_F(LongPoll, AFirstPollAsksWithoutACursor) {
    const auto version = first();
    EXPECT_EQ(version->cursor->text(), cursorA);
    // The poll waits 1800 ms when the second argument is true and 0 when it is false, as the later
    // call shows. No board channel was given, so that key is absent.
    EXPECT_EQ(daemon.lastParams(), Json::parse(R"({"workspace_updates":true,
        "workspace_terminal_tails":false,"wait_ms":1800,"board_visible":false})"));

    // Without a cursor an unreadable reply is the caller's failure; nothing is asked again.
    daemon.answer("state.snapshot", {{"cursor", "not-a-uuid"}});
    EXPECT_EQ(testing::failureOf<QuorRPCError>(client.workspaceUpdate(nullptr, false, true, "dev"))
                  .kind(),
              QuorRPCError::Kind::decodingFailed);
    // One request from first() and one from the failed poll, so no retry followed.
    EXPECT_EQ(daemon.requests().size(), 2u);
    EXPECT_EQ(daemon.lastParams()["board_channel"], "dev");
    EXPECT_EQ(daemon.lastParams()["wait_ms"], 0);
}

TEST_F(LongPoll, AnUnusableIncrementalReplyAsksOnceInFull) {
    const auto version = first();
    // The change set names another baseline: one more request, in full and without waiting.
    daemon.answer("state.snapshot",
                  {{"cursor", cursorB}, {"base", cursorB}, {"changes", Json::object()}});
    // Queued behind the answer above, so it serves the second request of the same call.
    daemon.thenAnswer("state.snapshot", {{"cursor", cursorB}, {"full", {{"daemon_version", "2"}}}});
    const auto next = await(client.workspaceUpdate(version, true, true, std::nullopt));
    const auto requests = daemon.requests();
    // Asserted rather than expected, because the lines below index into the list.
    ASSERT_EQ(requests.size(), 3u);
    // The first attempt names the baseline held, cursorA, while the reply claims cursorB as its
    // base and so cannot be applied.
    EXPECT_EQ(requests[1]["params"]["after"], cursorA);
    EXPECT_EQ(requests[1]["params"]["wait_ms"], 1800);
    EXPECT_FALSE(requests[2]["params"].contains("after"));
    EXPECT_EQ(requests[2]["params"]["wait_ms"], 0);
    // The version returned is built from the second reply alone: daemon version "2", not the "1"
    // of the baseline.
    EXPECT_EQ(next.snapshot.daemonVersion, "2");
    EXPECT_EQ(next.cursor->text(), cursorB);
}

// The single retry is meant for replies that cannot be used. A refusal by the daemon and a
// cancellation both end the call after one request.
TEST_F(LongPoll, OtherFailuresAndCancellationAreNotRetried) {
    const auto version = first();
    daemon.replyText("state.snapshot",
                     R"({"ok":false,"error":{"code":"forbidden","message":"no"}})");
    EXPECT_EQ(testing::failureOf<QuorRPCError>(
                  client.workspaceUpdate(version, true, false, std::nullopt)),
              QuorRPCError::daemonError("forbidden", "no"));
    // The request made by first() and the refused one.
    EXPECT_EQ(daemon.requests().size(), 2u);

    // Cancelled as the reply arrives (the token is cancelled before the bytes are sent, so the
    // test cannot race the client): however far that reply got, the method ends with the
    // cancellation and asks nothing more.
    daemon.answer("state.snapshot",
                  {{"cursor", cursorB}, {"base", cursorB}, {"changes", Json::object()}});
    CancellationSource source;
    daemon.beforeReply([&] { source.cancel(); });
    EXPECT_THROW(await(client.workspaceUpdate(version, false, false, std::nullopt, source.token())),
                 Cancelled);
    // Lets the event loop run on for a moment, so that a stray retry would have time to reach the
    // daemon. The reply above is the same unusable one that causes a retry in the previous test.
    testing::spinFor(100ms);
    // One more than before: the cancelled poll sent its own request and no second one.
    EXPECT_EQ(daemon.requests().size(), 3u);
}

}  // namespace
}  // namespace quorlex::client
