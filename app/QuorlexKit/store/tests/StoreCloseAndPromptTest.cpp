// Closing a session and answering its prompts against a scripted daemon: the close waits for
// confirmation and sends the identity the user saw only while that run and its host still
// stand; a prompt answer names the screen it answers, reads a copy without a revision again,
// and ends every refusal quietly or in the terminal feedback, never in a banner.
#include <gtest/gtest.h>

#include "StoreTestSupport.hpp"
#include "client/tests/DaemonStandIn.hpp"
#include "store/StoreBanners.hpp"
#include "store/agents/AgentsStore.hpp"

namespace quorlex::store {
namespace {

using namespace std::chrono_literals;
using namespace testing;
using Json = nlohmann::json;

// Drives the close and prompt paths of the agents store over a scripted socket and compares the
// exact request bodies, the feedback texts and the number of workspace reads. Small builders make
// the session and device JSON; the fixture keeps the served workspace in `state` and replaces it
// under a new cursor when a test moves the world on. A reply is scripted before the call that
// needs it, the call is awaited, and then the recorded requests are examined. Those records pile
// up through a test, even when the store is replaced, so several checks compare counts from before
// and after.
constexpr std::int64_t T0 = 1'700'000'000;

// The capabilities decide how a prompt without a revision is read again: with "terminal_frame" the
// store asks for a frame, without it for an inspection.
Json localDevice(Json capabilities = Json::array()) {
    return {{"id", "d-here"},  {"name", "Studio"},   {"is_local", true},
            {"online", true},  {"capabilities", std::move(capabilities)}};
}

// A paired computer. Its tunnel_url and registered_device_id come back in a close request as
// expected_endpoint and expected_registration, so changing either one here makes an earlier
// request stale.
Json farDevice() {
    return {{"id", "d-far"},
            {"name", "Far"},
            {"is_local", false},
            {"online", true},
            {"tunnel_url", "https://far.example"},
            {"tunnel_scope", "admin"},
            {"registered_device_id", "reg-far"}};
}

// A run waiting at a permission prompt, revision 7. `extra` is merged over these fields at the top
// level: {"exit_code", 0} with {"state", "idle"} adds the first and replaces "needs_input" by the
// second.
Json session(const std::string& id, const std::string& device = "d-here", Json extra = {}) {
    Json s = {{"id", id},          {"title", id},           {"device_id", device},
              {"device_label", device}, {"started_at", T0}, {"kind", "claude"},
              {"provider", "claude"}, {"profile_id", "p"},  {"state", "needs_input"},
              {"screen_state", "permission_prompt"}, {"screen_epoch", 7},
              {"screen_lines", Json::array({"Do you want to proceed?", "1. Yes", "2. No"})}};
    // The default `extra` is a null value, and update() throws for anything but an object, hence
    // the check.
    if (extra.is_object()) s.update(extra);
    return s;
}

// The message repeats the code, as in "refused: forbidden", so a test that expects one of the
// store's own sentences would notice the daemon's text being shown instead.
std::string refusal(const std::string& code) {
    return Json{{"ok", false}, {"error", {{"code", code}, {"message", "refused: " + code}}}}.dump();
}

class StoreCloseAndPrompt : public ScriptedStoreTest {
  protected:
    // Keeps the workspace in `state` so that tests can edit and serve it again. With the default
    // devices, index 0 is this computer and index 1 the far one; the change cases rely on that
    // order.
    void connectWith(Json sessions, Json devices = Json::array({localDevice(), farDevice()})) {
        state = {{"sessions", std::move(sessions)}, {"devices", std::move(devices)}};
        ScriptedStoreTest::connect(state);
        ASSERT_TRUE(store->connectionState().isLive()) << store->connectionIssue().value_or("");
    }
    // The next workspace reads answer `next`.
    void workspaceBecomes(Json next) {
        state = std::move(next);
        // Gives every served workspace its own cursor. The count starts at 1 and is raised first,
        // so the first call pads "2" with eleven zeros and ends in 000000000002.
        const std::string n = std::to_string(++cursor);
        answerWorkspace(state, "00000000-0000-4000-8000-" + std::string(12 - n.size(), '0') + n);
    }
    // The first record of `id` in the snapshot: the workspace lists only this computer's runs,
    // and a close is also asked for a paired computer's or an unlisted one.
    const SessionSnapshot* record(const std::string& id) const {
        // The pointer leads into the store's snapshot, so callers use it at once and do not hold
        // it across a refresh.
        for (const auto& s : store->snapshot().sessions)
            if (s.id == id) return &s;
        return nullptr;
    }
    // Takes the request out of the pending slot and empties the slot, leaving a value that can be
    // confirmed later, after the workspace has changed. The result is empty when the id has no
    // record or when closeSession() recorded nothing.
    std::optional<AgentsStore::SessionCloseRequest> ask(const std::string& id) {
        const auto* seen = record(id);
        if (!seen) return std::nullopt;
        store->agents().closeSession(*seen, "title of " + id);
        auto request = store->agents().pendingSessionClose();
        store->agents().setPendingSessionClose(std::nullopt);
        return request;
    }
    // A session without feedback gives "", so an empty expectation in the tables below means that
    // nothing is shown.
    std::string feedback(const std::string& id) const {
        const auto& all = store->banners().terminalFeedback();
        return all.contains(id) ? all.at(id).text : "";
    }
    // Connecting has already read the workspace, so tests compare this with an earlier count and
    // not with zero.
    std::size_t reads() const { return sent("state.snapshot").size(); }

    Json state;
    int cursor = 1;
};

TEST_F(StoreCloseAndPrompt, CloseAsksFirstThenSendsTheIdentityTheUserSawAndMovesTheSelection) {
    connectWith(Json::array({session("A"), session("B", "d-far"), session("C")}));
    store->setSelectedSessionId("A");
    // This records a request and nothing more; session.close goes out when the request is
    // confirmed.
    store->agents().closeSession(*store->session("A"), "build-fix");
    const auto request = store->agents().pendingSessionClose();
    ASSERT_TRUE(request);
    EXPECT_EQ(request->title, "build-fix");
    EXPECT_FALSE(request->device.empty());
    EXPECT_TRUE(sent("session.close").empty());

    daemon.answer("session.close", {{"stopped", true}});
    // Served before confirming, so that the workspace read after the close no longer contains A
    // and the selection has to move.
    workspaceBecomes({{"sessions", Json::array({session("B", "d-far"), session("C")})},
                      {"devices", state["devices"]}});
    // The pending slot is emptied first: confirmSessionClose() works from the request it is given
    // and does not need the slot.
    store->agents().setPendingSessionClose(std::nullopt);
    await(store->agents().confirmSessionClose(*request));
    ASSERT_EQ(sent("session.close").size(), 1u);
    // The run's device is "d-here", but this computer is sent as "local", and no endpoint or
    // registration goes with it.
    EXPECT_EQ(sent("session.close")[0],
              (Json{{"id", "A"}, {"device_id", "local"}, {"expected_started_at", T0}}));
    // B runs on the paired computer and is not listed: the selection moves on to C.
    EXPECT_EQ(store->selectedSessionId(), std::optional<std::string>("C"));

    // Another machine's run names its device, endpoint and registration.
    const auto far = ask("B");
    ASSERT_TRUE(far);
    await(store->agents().confirmSessionClose(*far));
    ASSERT_EQ(sent("session.close").size(), 2u);
    EXPECT_EQ(sent("session.close")[1], (Json{{"id", "B"},
                                              {"device_id", "d-far"},
                                              {"expected_started_at", T0},
                                              {"expected_endpoint", "https://far.example"},
                                              {"expected_registration", "reg-far"}}));
    EXPECT_EQ(banner(), "");
}

// Three reasons to refuse a close before asking the user: E has an exit code, and 0 counts as
// ended too; D appears twice in the workspace; N names a device that is not in the device list.
TEST_F(StoreCloseAndPrompt, ABlockedSessionRecordsNoRequest) {
    Json twice = session("D");
    connectWith(Json::array({session("E", "d-here", {{"exit_code", 0}, {"state", "idle"}}),
                             session("D"), twice, session("N", "d-none")}));
    for (const std::string id : {"E", "D", "N"}) {
        // Looked up through record(), which finds the first of two equal ids and also runs on an
        // unknown device.
        ASSERT_TRUE(record(id)) << id;
        store->agents().closeSession(*record(id), id);
        EXPECT_FALSE(store->agents().pendingSessionClose()) << id;
    }
    EXPECT_EQ(store->agents().sessionCloseBlocker(*record("E")), "This session has already ended.");
    EXPECT_EQ(store->agents().sessionCloseBlocker(*record("D")), "Session identity is ambiguous.");
    EXPECT_EQ(store->agents().sessionCloseBlocker(*record("N")),
              "Reconnect this device to close its session.");
}

// A request is checked against the workspace as it stands at confirmation. In the first case it
// carries start time 1'700'000'000 while the refreshed run says 1'700'000'005, so it is a
// different run under the same id and nothing may be sent.
TEST_F(StoreCloseAndPrompt, ConfirmingSendsNothingOnceTheRunOrItsHostChanged) {
    struct Case {
        const char* what;
        std::string id;
        // Edits the served JSON in place: sessions[0] is A, and devices[1] is the far computer
        // that B runs on.
        std::function<void(Json&)> change;
    };
    const Case cases[] = {
        {"restarted", "A", [](Json& s) { s["sessions"][0]["started_at"] = T0 + 5; }},
        {"another profile", "A", [](Json& s) { s["sessions"][0]["profile_id"] = "q"; }},
        {"ended", "A", [](Json& s) { s["sessions"][0]["exit_code"] = 1; }},
        {"gone", "A", [](Json& s) { s["sessions"].erase(0); }},
        {"other endpoint", "B",
         [](Json& s) { s["devices"][1]["tunnel_url"] = "https://elsewhere.example"; }},
        {"other registration", "B",
         [](Json& s) { s["devices"][1]["registered_device_id"] = "reg-new"; }},
    };
    connectWith(Json::array({session("A"), session("B", "d-far")}));
    // A copy, because workspaceBecomes() overwrites `state` on every round.
    const Json original = state;
    // The daemon would accept a close, so an empty record shows that the store itself held it
    // back.
    daemon.answer("session.close", {{"stopped", true}});
    for (const auto& c : cases) {
        // Each round first restores the intact workspace and reads it. Without that, the case
        // after "ended" or "gone" would start from a run that can no longer be asked about.
        workspaceBecomes(original);
        await(store->refreshSnapshot(true));
        const auto request = ask(c.id);
        ASSERT_TRUE(request) << c.what;
        Json changed = original;
        c.change(changed);
        // The change arrives between asking and confirming, which is the moment under test: the
        // request still holds the earlier identity.
        workspaceBecomes(changed);
        await(store->refreshSnapshot(true));
        await(store->agents().confirmSessionClose(*request));
        EXPECT_TRUE(sent("session.close").empty()) << c.what;
        // Dropping a stale request is not a failed close, so no failure is stored for its target
        // either.
        EXPECT_FALSE(store->agents().closeFailure(request->target)) << c.what;
    }
}

// A close that was not confirmed leaves a failure on the run, with a sentence chosen by the kind
// of reply. An ok reply with stopped false counts as unconfirmed, just as an error does.
TEST_F(StoreCloseAndPrompt, AnUnconfirmedOrRefusedCloseIsKeptUntilTheRunStops) {
    connectWith(Json::array({session("A")}));
    struct Case {
        std::string reply;
        std::string message;
    };
    // The sentences name the device as the request does, so the name is taken from a request and
    // not written out here.
    const auto device = ask("A")->device;
    const Case cases[] = {
        {R"({"ok":true,"result":{"stopped":false}})",
         "QUOR couldn\u2019t confirm the close on " + device +
             ". Check the device connection and try again."},
        {refusal("holder_error"), "QUOR couldn\u2019t confirm that this session ended on " + device + "."},
        {refusal("forbidden"), "Open QUOR on " + device + " to close this session."},
    };
    for (const auto& c : cases) {
        daemon.replyText("session.close", c.reply);
        // Asking again works while the previous failure is still stored, so a failure does not
        // block another try.
        const auto request = ask("A");
        await(store->agents().confirmSessionClose(*request));
        const auto* failure = store->agents().closeFailure(*store->session("A"));
        ASSERT_TRUE(failure) << c.reply;
        EXPECT_EQ(failure->message, c.message);
    }
    daemon.answer("session.close", {{"stopped", true}});
    await(store->agents().confirmSessionClose(*ask("A")));
    // The served workspace still lists A, so the lookup finds it; the missing failure comes from
    // the confirmed close and not from the run having gone.
    EXPECT_FALSE(store->agents().closeFailure(*store->session("A")));
    EXPECT_EQ(banner(), "");
}

// Accepted answers and refusals both go through session.action_checked. Refusals fall into three
// groups: the prompt has moved on, which is quiet; the daemon cannot check answers, which asks for
// an update; and other codes, which get their own sentence or, when unknown, the unconfirmed
// delivery text.
TEST_F(StoreCloseAndPrompt, APromptAnswerNamesTheScreenSeenAndEndsRefusalsAsTheTableSays) {
    connectWith(Json::array({session("P")}));
    // A copy by value, because the workspace is read again during the test while every answer must
    // still name the screen first seen.
    const SessionSnapshot seen = *store->session("P");
    daemon.answer("session.action_checked", {{"applied", false}, {"session", session("P")}});
    auto before = reads();
    // An ok reply counts as success even though it says applied false, and the workspace is read
    // again afterwards.
    EXPECT_TRUE(await(store->agents().performSessionAction(seen, SessionActionKind::approve)));
    EXPECT_EQ(sent("session.action_checked").back(),
              (Json{{"id", "P"},
                    {"action", "approve"},
                    {"expected_started_at", T0},
                    {"expected_screen_state", "permission_prompt"},
                    {"expected_screen_epoch", 7}}));
    EXPECT_GT(reads(), before);

    // Empty feedback: a quiet refresh and nothing shown.
    struct Case {
        std::string reply;
        std::string feedback;
    };
    const Case cases[] = {
        {refusal("action_prompt_changed"), ""},
        {refusal("permission_prompt_required"), ""},
        {refusal("folder_trust_dialog_required"), ""},
        {refusal("screen_epoch_changed"), ""},
        {refusal("unknown_method"), AgentsStore::updateForApprovalsText},
        {refusal("method_not_found"), AgentsStore::updateForApprovalsText},
        {refusal("prompt_revision_unavailable"), AgentsStore::updateForApprovalsText},
        {refusal("limit_dialog_blocked"), terminalInputRefusalSentence("limit_dialog_blocked")},
        {refusal("session_not_found"), terminalInputRefusalSentence("session_not_found")},
        {refusal("no_such_code"), unconfirmedDeliveryText},
    };
    for (const auto& c : cases) {
        // Cleared for each case, so a text left by the previous one cannot satisfy the comparison.
        store->banners().clearTerminalFeedback("P");
        daemon.replyText("session.action_checked", c.reply);
        before = reads();
        EXPECT_FALSE(await(store->agents().performSessionAction(seen, SessionActionKind::deny))) << c.reply;
        EXPECT_EQ(feedback("P"), c.feedback) << c.reply;
        // A fresh read is demanded for the quiet refusals alone; where a sentence is shown, the
        // number of reads is left open.
        if (c.feedback.empty()) {
            EXPECT_GT(reads(), before) << c.reply;
        }
    }
    EXPECT_EQ(banner(), "");
    EXPECT_FALSE(store->banners().terminalFeedback().empty());
}

TEST_F(StoreCloseAndPrompt, OnlyTheSeenPromptStillOnScreenIsAnswered) {
    connectWith(Json::array({session("P"), session("L", "d-here", {{"screen_state", "limit_dialog"}}),
                             session("X", "d-here", {{"exit_code", 0}})}));
    const SessionSnapshot seen = *store->session("P");
    SessionSnapshot older = seen;
    // The store holds revision 7, so an answer meant for revision 6 is refused before anything is
    // sent.
    older.screenEpoch = 6;
    EXPECT_FALSE(await(store->agents().performSessionAction(older, SessionActionKind::approve)));
    // The remaining refusals: a limit dialog is no permission prompt, X has ended, "gone" is an
    // unknown id, and trusting a folder does not fit the permission prompt on screen. None of them
    // sends a request or leaves feedback.
    EXPECT_FALSE(await(store->agents().performSessionAction(*store->session("L"), SessionActionKind::approve)));
    EXPECT_FALSE(await(store->agents().performSessionAction(*store->session("X"), SessionActionKind::ctrl_c)));
    EXPECT_FALSE(await(store->agents().performSessionAction("gone", SessionActionKind::ctrl_c)));
    EXPECT_FALSE(await(store->agents().performSessionAction(seen, SessionActionKind::trust_folder)));
    EXPECT_TRUE(sent("session.action_checked").empty());
    EXPECT_TRUE(sent("session.action").empty());
    EXPECT_TRUE(store->banners().terminalFeedback().empty());

    // An interrupt needs no revision and names only the run.
    daemon.answer("session.action", {{"applied", true}, {"session", session("L")}});
    // Goes through session.action and not the checked method, and it is allowed although L shows a
    // limit dialog.
    EXPECT_TRUE(await(store->agents().performSessionAction("L", SessionActionKind::ctrl_c)));
    EXPECT_EQ(sent("session.action").back(),
              (Json{{"id", "L"}, {"action", "ctrl_c"}, {"expected_started_at", T0}}));
    EXPECT_TRUE(sent("session.terminal_frame").empty());
    EXPECT_TRUE(sent("session.inspect").empty());
}

// Without a revision the answer cannot name its screen, so the store reads the run once more and
// compares. If the lines are the same, it answers with the revision just read; if they moved, it
// stops quietly; if there is still no revision or the read is refused, it asks for an update.
TEST_F(StoreCloseAndPrompt, ACopyWithoutARevisionIsReadAgainBeforeItIsAnswered) {
    Json bare = session("P");
    bare.erase("screen_epoch");
    struct Case {
        const char* what;
        bool frames;  // the router reads terminal frames
        std::string reply;
        std::string feedback;
        bool answered;
    };
    // Same lines as the bare copy but with revision 9, so the user's answer still fits. The next
    // value has the same revision and other lines, so it does not.
    const Json fresh = session("P", "d-here", {{"screen_epoch", 9}});
    const Json moved = session("P", "d-here", {{"screen_epoch", 9}, {"screen_lines", Json::array({"other"})}});
    const Case cases[] = {
        {"frame", true, Json{{"ok", true}, {"result", fresh}}.dump(), "", true},
        {"inspect", false, Json{{"ok", true}, {"result", fresh}}.dump(), "", true},
        {"lines moved", true, Json{{"ok", true}, {"result", moved}}.dump(), "", false},
        {"still no revision", false, Json{{"ok", true}, {"result", bare}}.dump(),
         AgentsStore::updateForApprovalsText, false},
        {"old router", true, refusal("unknown_method"), AgentsStore::updateForApprovalsText, false},
    };
    daemon.answer("session.action_checked", {{"applied", true}, {"session", fresh}});
    for (const auto& c : cases) {
        // The capability comes with the workspace, so every case opens a new store. The daemon and
        // its records stay, which is why the counts below are taken as differences.
        release(store);
        const Json devices = Json::array(
            {localDevice(c.frames ? Json::array({"terminal_frame"}) : Json::array())});
        connectWith(Json::array({bare}), devices);
        const std::string read = c.frames ? "session.terminal_frame" : "session.inspect";
        const std::string other = c.frames ? "session.inspect" : "session.terminal_frame";
        daemon.replyText(read, c.reply);
        const auto readsBefore = sent(read).size(), others = sent(other).size();
        const auto answers = sent("session.action_checked").size();
        const bool done = await(store->agents().performSessionAction(*store->session("P"),
                                                            SessionActionKind::approve));
        EXPECT_EQ(done, c.answered) << c.what;
        // Exactly one read by the expected method and none by the other, so a refused frame is not
        // followed by an inspection.
        ASSERT_EQ(sent(read).size(), readsBefore + 1) << c.what;
        EXPECT_EQ(sent(other).size(), others) << c.what;
        if (c.frames) {
            EXPECT_EQ(sent(read).back(), (Json{{"id", "P"},
                                               {"expected_started_at", T0},
                                               {"frame_updates", true}}));
        }
        EXPECT_EQ(sent("session.action_checked").size(), answers + (c.answered ? 1 : 0)) << c.what;
        if (c.answered) {
            // The revision is the 9 from the second read; the copy passed in had none.
            EXPECT_EQ(sent("session.action_checked").back()["expected_screen_epoch"], 9);
        }
        EXPECT_EQ(feedback("P"), c.feedback) << c.what;
    }
}

// In the preview the answers come from the sample snapshot, and the scripted daemon must receive
// no request at all.
TEST_F(StoreCloseAndPrompt, PreviewAnswersThroughTheSampleWorkspace) {
    openStore(
        [](StoreOptions& options) {
            options.autoConnectOnInit = true;
            options.initialConnection = WorkspaceConnection::preview();
            options.initialDemoSnapshot = StateSnapshot::fromJson(
                {{"sessions", Json::array({session("P"), session("L", "d-here",
                                                                 {{"screen_state", "limit_dialog"}})})},
                 {"devices", Json::array({localDevice()})},
                 {"daemon_version", "0.1.1"}});
        },
        false);
    // The calls below look sessions up by id, so the test waits until the sample workspace is in
    // place.
    ASSERT_TRUE(spinUntil([&] { return store->session("P") != nullptr; }));
    EXPECT_TRUE(await(store->agents().performSessionAction("P", SessionActionKind::approve)));
    // The sample refuses an interrupt at a limit dialog with the same sentence a daemon's
    // limit_dialog_blocked would give.
    EXPECT_FALSE(await(store->agents().performSessionAction("L", SessionActionKind::ctrl_c)));
    EXPECT_EQ(feedback("L"), terminalInputRefusalSentence("limit_dialog_blocked"));
    EXPECT_TRUE(daemon.requests().empty());
}

}  // namespace
}  // namespace quorlex::store
