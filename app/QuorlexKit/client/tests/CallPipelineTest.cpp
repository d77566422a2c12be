// The call pipeline through a client and a scripted daemon: the per-method tables, request
// numbering, reply envelopes to results or errors, cancellation by method, the timed call's
// metric samples and round-trip lines, and the workspace reply measurements.
#include <gtest/gtest.h>

#include <fstream>

#include "DaemonStandIn.hpp"
#include "client/CallPolicy.hpp"
#include "client/QuorRadozuClient.hpp"

namespace quorlex::client {
namespace {

using namespace std::chrono_literals;
using diagnostics::InteractionMetric;
using diagnostics::WorkspaceDiagnostics;
using testing::await;
using testing::DaemonStandIn;
using testing::samplesOf;
using testing::TempDir;

// The tests on a method name are independent of each other, so each row pins all of them together.
// A change to one method's timeout, socket policy, metric or logged name shows up as a failure in
// that row alone.
TEST(CallPolicy, MethodNamesDecideEverySetting) {
    using W = WorkPriority;
    using S = SocketSend;
    // One method name with the value expected from each lookup. An empty metric means that calls
    // of this method record no sample of their own, and the operation is the name that goes into
    // the diagnostics.
    struct Row {
        const char* method;
        std::int32_t socketMs;
        double httpsSeconds;
        SocketPolicy socket;
        bool errorBody;
        std::optional<InteractionMetric> metric;
        const char* operation;
    };
    // The default-constructed policy, which the rows reuse wherever a method has no special socket
    // handling. Changing the defaults of SocketPolicy therefore moves both sides of those
    // comparisons together.
    const SocketPolicy plain{};
    const Row rows[] = {
        {"daemon.ping", 5000, 12, plain, false, {}, "daemon.ping"},
        {"state.snapshot",
         12000,
         12,
         {S::cancellableLine, W::utility},
         false,
         {},
         "state.snapshot"},
        {"session.list", 5000, 12, plain, false, {}, "session.list"},
        {"session.terminal_frame",
         5000,
         12,
         {S::cancellableLine, W::userInteractive, std::nullopt, false},
         false,
         InteractionMetric::terminalFrameRead,
         "session.terminal_frame"},
        {"session.terminal_input",
         5000,
         12,
         {S::interactiveLine, W::userInteractive, std::nullopt, false, true},
         false,
         InteractionMetric::terminalWrite,
         "session.terminal_input"},
        {"session.resize",
         5000,
         12,
         {S::interactiveLine, W::userInteractive},
         false,
         {},
         "session.resize"},
        {"session.input", 5000, 12, plain, false, InteractionMetric::terminalWrite,
         "session.input"},
        {"session.spawn", 60000, 60, plain, false, {}, "session.spawn"},
        {"session.switch", 60000, 60, plain, false, {}, "session.switch"},
        {"session.project_continue", 60000, 60, plain, false, {}, "session.project_continue"},
        {"session.pair_handoff", 5000, 12, plain, false, {}, "session.pair_handoff"},
        {"session.history",
         15000,
         15,
         {S::cancellableLine, W::utility, 5242880},
         false,
         InteractionMetric::historyRead,
         "other_rpc"},
        {"session.usage",
         30000,
         30,
         {S::cancellableLine, W::userInitiated},
         false,
         {},
         "other_rpc"},
        {"session.close", 5000, 12, plain, false, {}, "other_rpc"},
        {"queue.flush", 5000, 12, plain, false, {}, "queue.flush"},
        {"notification.ack", 5000, 12, plain, false, {}, "notification.ack"},
        {"radozu.profiles.probe", 35000, 35, plain, false, {}, "radozu.profiles.probe"},
        {"radozu.profiles.add", 5000, 12, plain, false, {}, "radozu.profiles.add"},
        {"radozu.profiles.claude_reset_status", 5000, 12, plain, false, {}, "other_rpc"},
        {"radozu.automation.set", 5000, 12, plain, false, {}, "other_rpc"},
        {"devices.list", 5000, 12, plain, false, {}, "devices.list"},
        {"devices.set_short_name", 5000, 12, plain, false, {}, "other_rpc"},
        {"device.activity", 5000, 12, plain, false, {}, "device.activity"},
        {"fleet.list", 5000, 12, plain, false, {}, "other_rpc"},
        {"fleet.inspect", 5000, 12, plain, false, {}, "other_rpc"},
        {"fleet.activity", 5000, 12, plain, false, {}, "other_rpc"},
        {"fleet.send", 5000, 12, plain, false, {}, "other_rpc"},
        {"fleet.receipt", 5000, 12, plain, false, {}, "other_rpc"},
        {"fleet.trust", 5000, 12, plain, false, {}, "other_rpc"},
        {"fleet.trust_incoming", 5000, 12, plain, false, {}, "other_rpc"},
        {"board.status", 120000, 120, plain, false, {}, "board.status"},
        {"board.connect", 120000, 120, plain, true, {}, "board.connect"},
        {"board.threads.reply", 120000, 120, plain, false, {}, "board.threads.reply"},
        {"board.threads.read",
         120000,
         120,
         {S::cancellableLine, W::userInitiated},
         false,
         InteractionMetric::boardRead,
         "board.threads.read"},
        {"board.threads.list",
         120000,
         120,
         {S::cancellableLine, W::userInitiated},
         false,
         InteractionMetric::boardRead,
         "board.threads.list"},
        {"board.search",
         120000,
         120,
         {S::cancellableLine, W::userInitiated},
         false,
         InteractionMetric::boardRead,
         "other_rpc"},
        {"board.usage",
         120000,
         120,
         {S::cancellableLine, W::userInitiated},
         false,
         InteractionMetric::boardRead,
         "board.usage"},
        {"board.setup.preview",
         120000,
         120,
         {S::cancellableLine, W::userInitiated},
         true,
         {},
         "other_rpc"},
        {"board.setup.teams",
         120000,
         120,
         {S::cancellableLine, W::userInitiated},
         true,
         {},
         "other_rpc"},
        {"board.estimate",
         120000,
         120,
         {S::cancellableLine, W::userInitiated},
         false,
         {},
         "other_rpc"},
        // Names compare exactly.
        {"Session.Input", 5000, 12, plain, false, {}, "other_rpc"},
        {"session.input ", 5000, 12, plain, false, {}, "other_rpc"},
    };
    // The trace adds the method name to a failure, since all rows share the same expectations.
    // EXPECT rather than ASSERT lets the remaining rows run after a mismatch.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.method);
        EXPECT_EQ(socketTimeoutMs(row.method), row.socketMs);
        EXPECT_EQ(httpsTimeoutSeconds(row.method), row.httpsSeconds);
        EXPECT_EQ(socketPolicy(row.method), row.socket);
        EXPECT_EQ(readsHttpErrorBody(row.method), row.errorBody);
        EXPECT_EQ(callMetric(row.method), row.metric);
        EXPECT_EQ(WorkspaceDiagnostics::operationFor(row.method), row.operation);
    }
}

using CallPipeline = testing::StandInTest;

TEST_F(CallPipeline, RepliesBecomeResultsOrErrors) {
    // The two optionals select one of three checks: resultOk set means the call succeeds with that
    // flag, error set means it fails with exactly that error, and both empty means any decoding
    // failure whose reason names the method.
    struct Case {
        const char* name;
        std::string reply;
        std::optional<bool> resultOk;  // the record's own flag on success
        std::optional<QuorRPCError> error;
    };
    using E = QuorRPCError;
    // Two flags called ok occur here: the outer one belongs to the envelope, the inner one to the
    // resize record. In the first case the envelope succeeds while the record says false, so the
    // caller gets a result and no exception.
    const Case cases[] = {
        {"a record saying nothing happened is no failure",
         R"({"id":"x","ok":true,"result":{"ok":false}})",
         false,
         {}},
        {"no ok and no error counts as success", R"({"result":{"ok":true}})", true, {}},
        {"ok with a result ignores an error",
         R"({"ok":true,"result":{"ok":true},"error":{"code":"x"}})",
         true,
         {}},
        {"another id is accepted", R"({"id":"other","ok":"yes","result":{"ok":true}})", true, {}},
        {"refusal without payload",
         R"({"ok":false})",
         {},
         E::daemonError("rpc_error", "Unknown daemon error")},
        {"refusal as bare text",
         R"({"ok":false,"error":"boom"})",
         {},
         E::daemonError("rpc_error", "boom")},
        {"refusal as empty object",
         R"({"ok":false,"error":{}})",
         {},
         E::daemonError("rpc_error", "Daemon RPC failed")},
        {"error without ok",
         R"({"error":{"code":"not_found","message":"gone"}})",
         {},
         E::daemonError("not_found", "gone")},
        {"success without result",
         R"({"ok":true})",
         {},
         E::decodingFailed("session.resize: result: required value is missing")},
        {"null result", R"({"ok":true,"result":null})", {}, std::nullopt},
        {"an array", R"([1,2])", {}, std::nullopt},
        {"not JSON",
         R"(ok)",
         {},
         E::decodingFailed("session.resize: the reply is not one valid JSON value")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Setting a reply replaces the whole queue for the method, so no case can receive the
        // reply of the one before it.
        daemon.replyText("session.resize", c.reply);
        // The task is move-only and is awaited once, in whichever branch the case selects.
        auto task = client.sessionResize("s1", 80, 24);
        if (c.resultOk) {
            EXPECT_EQ(await(std::move(task)).ok, *c.resultOk);
            continue;
        }
        // Reached only by cases without resultOk, which must throw. The exact comparison covers
        // the kind, code and message together.
        const auto error = testing::failureOf<QuorRPCError>(std::move(task));
        if (c.error) {
            EXPECT_EQ(error, *c.error) << error.errorDescription();
        } else {
            // The text after the prefix is left open for a wrongly shaped result. Searching with
            // rfind from position 0 matches only at the start, so a method name later in the
            // reason would not pass.
            EXPECT_EQ(error.kind(), QuorRPCError::Kind::decodingFailed);
            EXPECT_EQ(error.reason().rfind("session.resize: ", 0), 0u) << error.reason();
        }
    }
}

// The code of the refusal selects the sentence shown to the user; the daemon's own message, here
// "raw", must not appear in it.
TEST_F(CallPipeline, TheChangedScreenRefusalHasItsOwnSentence) {
    daemon.replyText("session.action_checked",
                     R"({"ok":false,"error":{"code":"screen_epoch_changed","message":"raw"}})");
    SessionSnapshot session;
    session.id = "s1";
    session.screenEpoch = 3;
    const auto error =
        testing::failureOf<QuorRPCError>(client.sessionAction(session, SessionActionKind::approve));
    EXPECT_EQ(error.errorDescription(),
              "The terminal changed before this action was applied. Review the current prompt "
              "and try again.");
}

// The number is taken before the request is written out, so a failed encoding leaves a gap: the
// three calls use req-1, req-2 and req-3, but the daemon sees only the first and the last.
TEST_F(CallPipeline, RequestsAreNumberedFromOneAndAFailedEncodingUsesItsNumber) {
    daemon.answer("session.input", {{"written", 1}});
    // Awaiting each call before the next keeps the recorded order the same as the calling order,
    // which the indexes below depend on.
    await(client.sessionInput("s1", "a"));
    // A text that is not UTF-8 cannot be written; nothing is sent, the number is used.
    EXPECT_THROW(await(client.sessionInput("s1", "\xff")), nlohmann::json::type_error);
    await(client.sessionInput("s1", "b"));
    const auto requests = daemon.requests();
    // ASSERT stops the test here, because the lines below index into the list and would read past
    // its end if a request were absent.
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0]["id"], "req-1");
    EXPECT_EQ(requests[1]["id"], "req-3");
    // Compares the entire object, so an additional key in the envelope or the parameters fails as
    // well.
    EXPECT_EQ(
        requests[1],
        Json::parse(R"({"id":"req-3","method":"session.input","params":{"id":"s1","data":"b"}})"));

    // A copy of the client shares its counter.
    const QuorRadozuClient copy = client;
    // The original has used three numbers, so the copy continues with req-4. A counter per copy
    // would repeat ids already sent.
    await(copy.sessionInput("s1", "c"));
    EXPECT_EQ(daemon.requests().back()["id"], "req-4");
}

// All three methods are delayed by 400 ms, which leaves time for a cancellation to arrive while
// the reply is pending. Only the frame read may end early; the other two must still deliver their
// result.
TEST_F(CallPipeline, OnlyCancellableMethodsStopForACancellation) {
    daemon.answer("session.terminal_frame", {{"id", "s1"}});
    daemon.answer("session.terminal_input", {{"written", 1}});
    daemon.answer("session.resize", {{"ok", true}});
    for (const char* method :
         {"session.terminal_frame", "session.terminal_input", "session.resize"})
        daemon.delay(method, 400ms);

    // This source is cancelled before any call starts and is used again at the end, for the calls
    // that must ignore it.
    CancellationSource source;
    source.cancel();
    EXPECT_THROW(await(client.call<SessionSnapshot>("session.terminal_frame",
                                                    TerminalFrameTarget{"s1", 7}, source.token())),
                 Cancelled);
    // Counted after the call that was cancelled from the start, so the later comparison does not
    // depend on whether that call reached the daemon.
    const auto sent = daemon.requests().size();

    CancellationSource later;
    // The timer fires from the Qt event loop, so the cancellation arrives while the call is being
    // awaited, about 100 ms into the 400 ms delay.
    QTimer::singleShot(100, [&] { later.cancel(); });
    const auto start = std::chrono::steady_clock::now();
    EXPECT_THROW(await(client.call<SessionSnapshot>("session.terminal_frame",
                                                    TerminalFrameTarget{"s1", 7}, later.token())),
                 Cancelled);
    // The limit lies below the 400 ms reply delay, so a call that waited for its reply and threw
    // afterwards would fail here.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 380ms);
    // Exactly one more request shows that the call was already sent when it was cancelled, and
    // that it was not sent a second time.
    EXPECT_EQ(daemon.requests().size(), sent + 1);

    // Keystrokes and resizes run to their reply even for a cancelled caller.
    EXPECT_EQ(await(client.call<SessionInputResult>("session.terminal_input",
                                                    TerminalInput{"s1", 7, "x"}, source.token()))
                  .written,
              1);
    // Takes the token that is already cancelled; a true flag can only come from the daemon's
    // reply, so the call ran to its end.
    EXPECT_TRUE(await(client.sessionResize("s1", 80, 24, source.token())).ok);
}

// The pid tells which daemon answered. A QCoro task starts running when it is created, so the
// first ping is already under way when the target changes and must return 1, while the next one
// returns 2.
TEST_F(CallPipeline, ACallKeepsTheTargetItStartedWith) {
    DaemonStandIn other(dir / "other.sock");
    daemon.answer("daemon.ping", {{"pid", 1}});
    other.answer("daemon.ping", {{"pid", 2}});
    // Keeps the first reply back, so the target changes while that call is still in progress.
    daemon.delay("daemon.ping", 200ms);
    auto waiting = client.ping();
    client.setTarget(UnixSocketTarget{dir / "other.sock"});
    EXPECT_EQ(await(std::move(waiting)).pid, 1);
    EXPECT_EQ(await(client.ping()).pid, 2);
}

// Adds a second client that writes diagnostics. Both clients talk to the same scripted daemon, so
// a test chooses between logged and unlogged calls by the client it uses.
class TimedCall : public CallPipeline {
  protected:
    // The drain has to come before the file is opened, as the lines are read only once. A file
    // that does not exist gives an empty list, and a line that is not JSON throws.
    std::vector<Json> lines() {
        diagnostics->drain();
        std::vector<Json> out;
        std::ifstream in(logs / "workspace.jsonl");
        for (std::string line; std::getline(in, line);) out.push_back(Json::parse(line));
        return out;
    }

    // The order of these members matters: the diagnostics take the directory's path and the client
    // takes the diagnostics, so each is built after what it uses, and destruction runs the other
    // way round.
    TempDir logs;
    std::shared_ptr<WorkspaceDiagnostics> diagnostics =
        std::make_shared<WorkspaceDiagnostics>(logs.path);
    QuorRadozuClient logged{UnixSocketTarget{dir / "d.sock"}, diagnostics};
};

// Covers both records of a call at once: the metric sample, which depends on the method and on
// success, and the log line, which is written for failures too.
TEST_F(TimedCall, SamplesSuccessfulReadsAndLogsEveryRoundTrip) {
    daemon.answer("session.list", {{"sessions", Json::array()}});
    daemon.answer("session.history", {{"id", "i1"}, {"data", "AAAA"}});
    daemon.answer("session.input", {{"written", 5}});
    daemon.answer("session.terminal_input", {{"written", 5}});
    daemon.answer("board.threads.read", {{"root", {{"id", "m"}}}, {"replies", Json::array()}});

    // The metrics are shared by the whole process, so samples from other tests are already in
    // them. Only the difference from these starting counts is checked.
    const auto history = samplesOf(InteractionMetric::historyRead);
    const auto writes = samplesOf(InteractionMetric::terminalWrite);
    const auto frames = samplesOf(InteractionMetric::terminalFrameRead);
    const auto boards = samplesOf(InteractionMetric::boardRead);

    await(logged.listSessions(std::nullopt));
    await(logged.call<HistoryImage>("session.history", HistoryImageParams{"s1", 7, "i1"}));
    // "héllo" is five characters and six bytes.
    EXPECT_EQ(await(logged.sessionInput("s1", "h\xc3\xa9llo")).written, 5);
    await(logged.call<SessionInputResult>("session.terminal_input",
                                          TerminalInput{"s1", 7, "h\xc3\xa9llo"}));
    await(logged.readThread("t1"));
    // A frame read that fails is logged and records no sample.
    const QuorRadozuClient missing(UnixSocketTarget{dir / "none.sock"}, diagnostics);
    EXPECT_THROW(await(missing.call<SessionSnapshot>("session.terminal_frame",
                                                     TerminalFrameTarget{"s1", 7})),
                 QuorRPCError);

    EXPECT_EQ(samplesOf(InteractionMetric::historyRead), history + 1);
    // Two writes, one through each input method. The first is logged as a short write and still
    // counts, because the call itself succeeded.
    EXPECT_EQ(samplesOf(InteractionMetric::terminalWrite), writes + 2);
    EXPECT_EQ(samplesOf(InteractionMetric::boardRead), boards + 1);
    EXPECT_EQ(samplesOf(InteractionMetric::terminalFrameRead), frames);

    const auto written = lines();
    // One line for each of the six calls above, including the failed one; the loop below relies on
    // this size to stay within the expected table.
    ASSERT_EQ(written.size(), 6u);
    // In calling order. The same reply of 5 is a short write for session.input, whose text has six
    // bytes, but is ok for session.terminal_input. The history read appears under the collective
    // name other_rpc.
    const std::pair<const char*, const char*> expected[] = {
        {"session.list", "ok"},           {"other_rpc", "ok"},
        {"session.input", "short_write"}, {"session.terminal_input", "ok"},
        {"board.threads.read", "ok"},     {"session.terminal_frame", "socket_missing"},
    };
    for (std::size_t i = 0; i < written.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(written[i]["operation"], expected[i].first);
        EXPECT_EQ(written[i]["outcome"], expected[i].second);
        EXPECT_EQ(written[i]["transport"], "socket");
        EXPECT_TRUE(written[i]["duration_ms"].is_number_integer());
        // None of these lines may stand for several round trips; each is written out on its own.
        EXPECT_FALSE(written[i].contains("suppressed_similar"));
    }
}

// Uses the fixture's plain client, so the sample must not depend on diagnostics being present.
TEST_F(TimedCall, ClientsWithoutDiagnosticsSampleButLogNothing) {
    daemon.answer("session.input", {{"written", 1}});
    const auto writes = samplesOf(InteractionMetric::terminalWrite);
    await(client.sessionInput("s1", "a"));
    EXPECT_EQ(samplesOf(InteractionMetric::terminalWrite), writes + 1);
    // The fixture has created its diagnostics object by now, so this also shows that the log file
    // does not appear before something is logged.
    EXPECT_FALSE(std::filesystem::exists(logs / "workspace.jsonl"));
}

// Each call fails at a different stage: refused by the daemon, unreadable reply, request that
// cannot be written, and cancellation. The outcome has to tell these apart without repeating the
// daemon's message.
TEST_F(TimedCall, FailuresAreLoggedWithTheirOutcomeWord) {
    daemon.replyText("radozu.profiles.probe",
                     R"({"ok":false,"error":{"code":"profile_probe_failed","message":"m"}})");
    // This code, with its capitals, is logged as daemon_error, whereas profile_probe_failed above
    // passes into the log unchanged.
    daemon.replyText("queue.clear", R"({"ok":false,"error":{"code":"Not_Found","message":"m"}})");
    // Success is claimed but the result is absent, so the failure arises while reading the reply
    // and is logged as invalid_response.
    daemon.replyText("queue.flush", R"({"ok":true})");
    EXPECT_THROW(await(logged.probeProfile("claude", "p1")), QuorRPCError);
    EXPECT_THROW(await(logged.clearQueue("s1")), QuorRPCError);
    EXPECT_THROW(await(logged.flushQueue("s1")), QuorRPCError);
    // The byte 0xfe never occurs in UTF-8, so the JSON library throws while the request is
    // written. The attempt still gets its own line.
    EXPECT_THROW(await(logged.sessionInput("s1", "\xfe")), nlohmann::json::type_error);
    CancellationSource cancelled;
    cancelled.cancel();
    EXPECT_THROW(await(logged.snapshot(cancelled.token())), Cancelled);
    const auto written = lines();
    // Five failing calls give five lines, in calling order; the indexes below rely on it.
    ASSERT_EQ(written.size(), 5u);
    EXPECT_EQ(written[0]["operation"], "radozu.profiles.probe");
    EXPECT_EQ(written[0]["outcome"], "profile_probe_failed");
    EXPECT_EQ(written[1]["outcome"], "daemon_error");
    EXPECT_EQ(written[2]["outcome"], "invalid_response");
    EXPECT_EQ(written[3]["outcome"], "encoding_error");
    EXPECT_EQ(written[4]["operation"], "state.snapshot");
    EXPECT_EQ(written[4]["outcome"], "cancelled");
    // Both refusals carry the message "m". Searching with the quotes finds it as a complete JSON
    // string, so the letter inside other words does not count.
    for (const auto& line : written) EXPECT_EQ(line.dump().find("\"m\""), std::string::npos);
}

// Each readable reply adds one decode sample and one size sample, and the shape of the reply
// decides which size metric receives it.
TEST_F(CallPipeline, WorkspaceRepliesAreMeasuredBySize) {
    const std::string cursor = "2C9E1A10-0000-4000-8000-000000000001";
    const std::string base = "2C9E1A10-0000-4000-8000-000000000002";
    const Json snapshot = {{"daemon_version", "1.0"}};
    // The size field names the metric that must grow; the others are not checked for the case.
    struct Case {
        const char* name;
        Json result;
        InteractionMetric size;
    };
    // Empty changes, or changes with only empty rows, count as an acknowledgement. An empty
    // session list counts as a patch, because its presence replaces the held list with an empty
    // one.
    const Case cases[] = {
        {"bare snapshot", snapshot, InteractionMetric::workspaceFullBytes},
        {"cursor and full",
         {{"cursor", cursor}, {"full", snapshot}},
         InteractionMetric::workspaceFullBytes},
        {"empty changes",
         {{"cursor", cursor}, {"base", base}, {"changes", Json::object()}},
         InteractionMetric::workspaceAckBytes},
        {"only empty rows",
         {{"cursor", cursor}, {"base", base}, {"changes", {{"rows", Json::array()}}}},
         InteractionMetric::workspaceAckBytes},
        {"an empty session list",
         {{"cursor", cursor}, {"base", base}, {"changes", {{"sessions", Json::array()}}}},
         InteractionMetric::workspacePatchBytes},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        daemon.answer("state.snapshot", c.result);
        // Both starting counts are read again for every case, as the cases share metrics: two of
        // them add to the full size and two to the acknowledgement size.
        const auto decodes = samplesOf(InteractionMetric::workspaceDecode);
        const auto sized = samplesOf(c.size);
        (void)await(client.call<WorkspaceUpdate>("state.snapshot", WorkspaceRequest{}));
        EXPECT_EQ(samplesOf(InteractionMetric::workspaceDecode), decodes + 1);
        EXPECT_EQ(samplesOf(c.size), sized + 1);
    }
    // The full read always counts as a full reply; refusals and unreadable replies not at all.
    daemon.answer("state.snapshot", snapshot);
    const auto full = samplesOf(InteractionMetric::workspaceFullBytes);
    // Asks for the plain StateSnapshot type, not a WorkspaceUpdate, and must still be measured as
    // a full reply.
    await(client.snapshot());
    EXPECT_EQ(samplesOf(InteractionMetric::workspaceFullBytes), full + 1);
    const auto decodes = samplesOf(InteractionMetric::workspaceDecode);
    daemon.replyText("state.snapshot", R"({"ok":false})");
    EXPECT_THROW(await(client.snapshot()), QuorRPCError);
    // The envelope is valid this time but the empty result cannot be read as a snapshot, so the
    // failure comes from decoding and not from a refusal.
    daemon.answer("state.snapshot", Json::object());
    EXPECT_THROW(await(client.snapshot()), QuorRPCError);
    // One starting count serves both failures: neither the refusal nor the unreadable result may
    // add a decode sample.
    EXPECT_EQ(samplesOf(InteractionMetric::workspaceDecode), decodes);
}

}  // namespace
}  // namespace quorlex::client
