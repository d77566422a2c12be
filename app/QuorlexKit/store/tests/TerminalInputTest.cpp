// The terminal input queue against a scripted daemon: the guards at enqueue, coalescing,
// the outcomes of a write (delivered, mouse reports refused, keys refused, partial, other
// refusals), unsent drafts across refusals, the run a queue belongs to, the image-paste
// check and the direct send.
#include <atomic>
#include <thread>
#include <gtest/gtest.h>

#include "StoreTestSupport.hpp"
#include "client/TaskHelpers.hpp"
#include "store/StoreBanners.hpp"
#include "store/StoreDrafts.hpp"
#include "store/terminal/TerminalInputStore.hpp"
#include "term/MouseEncoder.hpp"

namespace quorlex::store {
namespace {

using namespace std::chrono_literals;
using namespace testing;
using Json = nlohmann::json;

constexpr std::int64_t started = 1000;
const char* const mouse = "\x1b[<0;3;4M\x1b[<0;3;4m";

Json agent(std::int64_t pid = 10) {
    return {{"id", "S"},          {"device_id", "host"},    {"started_at", started},
            {"kind", "codex"},    {"provider", "codex"},    {"profile_id", "work"},
            {"state", "running"}, {"pid", pid},             {"holder_pid", 20}};
}

Json typingDevice() {
    return {{"id", "host"},
            {"is_local", true},
            {"online", true},
            {"capabilities", {"manual_terminal_input"}}};
}

std::string refusal(const std::string& code) {
    return Json{{"ok", false}, {"error", {{"code", code}, {"message", "no"}}}}.dump();
}

class TerminalInput : public ScriptedStoreTest {
  protected:
    void SetUp() override {
        ScriptedStoreTest::SetUp();
        daemon.answer("session.input", {{"written", 1}});
    }
    // Every typed write is taken whole (a refusal set later does not apply then).
    void takeTypedKeys() {
        daemon.respond("session.terminal_input", [](const Json& p) {
            return Json{{"written", p["data"].get<std::string>().size()}};
        });
    }
    void open(Json sessions = Json::array({agent()}),
              Json devices = Json::array({typingDevice()})) {
        connect({{"sessions", std::move(sessions)}, {"devices", std::move(devices)}});
        ASSERT_EQ(store->connectionState().kind, ConnectionBadgeState::Kind::liveSocket);
    }
    // Reads a changed workspace in.
    void reread(Json sessions, Json devices = Json::array({typingDevice()})) {
        answerWorkspace({{"sessions", std::move(sessions)}, {"devices", std::move(devices)}},
                        "00000000-0000-4000-8000-00000000000" + std::to_string(++reads));
        await(store->refreshSnapshot(true));
    }
    bool typed(const std::string& text, std::function<void()> refresh = {},
               ImagePasteCheck check = {}) {
        return store->terminalInput().enqueueTerminalInput("S", text, store->client(), started, screen,
                                           std::move(refresh), std::move(check));
    }
    bool plain(const std::string& text, std::function<void()> refresh = {}) {
        return store->terminalInput().enqueueTerminalInput("S", text, store->client(), std::nullopt,
                                           std::nullopt, std::move(refresh));
    }
    bool drained() {
        return spinUntil([&] { return !store->terminalInput().hasTerminalInputInFlight(); });
    }
    std::vector<std::string> written(const std::string& method = "session.terminal_input") {
        std::vector<std::string> out;
        for (const auto& p : sent(method)) out.push_back(p["data"]);
        return out;
    }
    std::string feedback() const {
        const auto& map = store->banners().terminalFeedback();
        return map.contains("S") ? map.at("S").text : "";
    }
    std::string draft() const {
        const auto& map = store->drafts().unsentTerminalDrafts();
        return map.contains("S") ? map.at("S").text : "";
    }

    TerminalInputScreen screen{ScreenState::empty_input_box, 7, 300, false};
    int reads = 1;
};

TEST_F(TerminalInput, OperatorInputNeedsTheOneLocalDeviceThatTakesTypedKeys) {
    struct Case {
        const char* name;
        Json devices;
        bool accepted;
    };
    Json noCapability = typingDevice();
    noCapability["capabilities"] = Json::array();
    Json remote = typingDevice();
    remote["is_local"] = false;
    const Case cases[] = {
        {"no device", Json::array(), false},
        {"device without typed input", Json::array({noCapability}), false},
        {"device of another machine", Json::array({remote}), false},
        {"two devices with the id", Json::array({typingDevice(), typingDevice()}), false},
        {"the typing device", Json::array({typingDevice()}), true},
    };
    takeTypedKeys();
    open();
    for (const Case& c : cases) {
        reread(Json::array({agent()}), c.devices);
        EXPECT_EQ(typed("a"), c.accepted) << c.name;
        // Plain input does not depend on the device.
        EXPECT_TRUE(plain("b")) << c.name;
        ASSERT_TRUE(drained()) << c.name;
    }
    EXPECT_EQ(written(), std::vector<std::string>{"a"});
    EXPECT_EQ(feedback(), "");
}

TEST_F(TerminalInput, PrintableKeysAtOneScreenMergeWhileAWriteIsInFlight) {
    takeTypedKeys();
    open();
    daemon.delay("session.terminal_input", 300ms);
    ASSERT_TRUE(typed("x"));
    ASSERT_TRUE(spinUntil([&] { return written().size() == 1; }));
    // Waiting behind "x": "a" and "b" merge; Return stands alone and "c" does not join it;
    // keys of another screen and a refresh callback keep packets of their own.
    for (const char* key : {"a", "b", "\r", "c", "d"}) ASSERT_TRUE(typed(key));
    screen.epoch = 8;
    ASSERT_TRUE(typed("e"));
    ASSERT_TRUE(typed("f", [] {}));
    ASSERT_TRUE(drained());
    EXPECT_EQ(written(), (std::vector<std::string>{"x", "ab", "\r", "cd", "e", "f"}));
}

TEST_F(TerminalInput, ATypedKeyLeavesFromInsideItsEventAndPlainInputAfterIt) {
    takeTypedKeys();
    open();
    // No turn of the event loop between the enqueue and the daemon's read of the key.
    ASSERT_TRUE(typed("k"));
    const auto until = std::chrono::steady_clock::now() + 5s;
    while (written().empty() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(5ms);
    EXPECT_EQ(written(), std::vector<std::string>{"k"});
    ASSERT_TRUE(drained());
    // Plain input still waits for the caller to return first.
    ASSERT_TRUE(plain("p"));
    std::this_thread::sleep_for(100ms);
    EXPECT_TRUE(written("session.input").empty());
    ASSERT_TRUE(drained());
    EXPECT_EQ(written("session.input"), std::vector<std::string>{"p"});
}

TEST_F(TerminalInput, MouseReportsRefusedForAChangedScreenSayNothingAndTheQueueGoesOn) {
    ASSERT_TRUE(term::isMouseReports(mouse));
    open();
    daemon.replyText("session.terminal_input", refusal("screen_epoch_changed"));
    daemon.delay("session.terminal_input", 200ms);
    int refreshed = 0;
    ASSERT_TRUE(typed(mouse, [&] { ++refreshed; }));
    ASSERT_TRUE(plain("q"));
    ASSERT_TRUE(drained());
    EXPECT_EQ(written("session.input"), std::vector<std::string>{"q"});
    EXPECT_EQ(feedback(), "");
    EXPECT_EQ(refreshed, 1);
}

TEST_F(TerminalInput, KeysRefusedTwiceForAChangedScreenMakeOneDraft) {
    open();
    daemon.replyText("session.terminal_input", refusal("screen_epoch_changed"));
    daemon.delay("session.terminal_input", 200ms);
    // The first refusal waits for "c" to be queued behind it, however slow the machine.
    std::atomic<bool> queuedBehind{false};
    daemon.beforeReply([&] {
        const auto until = std::chrono::steady_clock::now() + 10s;
        while (!queuedBehind && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(1ms);
    });
    int refreshed = 0;
    ASSERT_TRUE(typed("ab", [&] { ++refreshed; }));
    ASSERT_TRUE(spinUntil([&] { return written().size() == 1; }));
    // Waiting behind the refused keys: given to the draft, never sent. Keys typed as the
    // terminal view types them, with its frame refresh, are what a draft is made of.
    ASSERT_TRUE(typed("c", [] {}));
    queuedBehind = true;
    ASSERT_TRUE(drained());
    EXPECT_EQ(written().size(), 1u);
    EXPECT_EQ(feedback(), inputRefusedText);
    EXPECT_EQ(draft(), "abc");
    EXPECT_EQ(store->drafts().unsentTerminalDrafts().at("S").foregroundPGID, 300);
    EXPECT_EQ(refreshed, 1);

    // Typed after that sentence and refused again: the earlier keys stay in front.
    ASSERT_TRUE(typed("de", [] {}));
    ASSERT_TRUE(drained());
    EXPECT_EQ(draft(), "abcde");
    // A Return among the refused keys may have acted already: no draft at all.
    ASSERT_TRUE(typed("f\rg", [] {}));
    ASSERT_TRUE(drained());
    EXPECT_EQ(draft(), "");

    // Another sentence, or the sentence going, takes the draft with it.
    store->banners().postTerminalFeedback("S", "Something else.");
    EXPECT_EQ(draft(), "");
    ASSERT_TRUE(typed("h", [] {}));
    ASSERT_TRUE(drained());
    EXPECT_EQ(draft(), "h");
    store->banners().clearTerminalFeedback("S");
    EXPECT_EQ(draft(), "");
}

// The draft rule of a refusal, packet by packet: only plain text typed at the agent's empty
// input box for this run and foreground program, at most 8192 bytes, becomes a draft.
TEST(UnsentTerminalDraft, OnlyPlainTextTypedAtTheEmptyPromptIsKeptByTable) {
    TerminalAttachOwner owner;
    owner.id = "S";
    owner.kind = SessionKind::codex;
    owner.startedAt = 100;
    const auto packet = [&](std::string bytes) {
        TerminalPacket p;
        p.bytes = std::move(bytes);
        p.operatorSessionStart = 100;
        p.screen = TerminalInputScreen{ScreenState::empty_input_box, 1, 300, false};
        p.refreshFrame = [] {};
        p.coalesces = true;
        return p;
    };
    TerminalPacket pointer = packet("\x1b[<0;1;1M");
    pointer.isPointer = true;
    TerminalPacket atDialog = packet("y");
    atDialog.screen->state = ScreenState::permission_prompt;
    TerminalPacket otherRun = packet("x");
    otherRun.operatorSessionStart = 99;
    TerminalPacket otherProgram = packet("x");
    otherProgram.screen->foregroundPGID = 301;
    TerminalPacket noRefresh = packet("x");
    noRefresh.refreshFrame = nullptr;
    const UnsentTerminalDraft earlier{owner, 300, "ab"};
    const struct {
        const char* name;
        std::vector<TerminalPacket> packets;
        std::optional<UnsentTerminalDraft> previous;
        std::optional<std::string> text;
    } cases[] = {
        {"typed text", {packet("fix "), packet("it")}, std::nullopt, "fix it"},
        {"after the earlier draft", {packet("c")}, earlier, "abc"},
        {"pointer packets skipped", {pointer, packet("c")}, std::nullopt, "c"},
        {"exactly 8192 bytes", {packet(std::string(8190, 'a'))}, earlier, std::string("ab") + std::string(8190, 'a')},
        {"one byte more", {packet(std::string(8191, 'a'))}, earlier, std::nullopt},
        {"a Return among them", {packet("ls"), packet("\r")}, std::nullopt, std::nullopt},
        {"a format character", {packet("a\u200bb")}, std::nullopt, std::nullopt},
        {"typed at a dialog", {packet("a"), atDialog}, std::nullopt, std::nullopt},
        {"for another run", {otherRun}, std::nullopt, std::nullopt},
        {"for another program", {packet("a"), otherProgram}, std::nullopt, std::nullopt},
        {"without a frame refresh", {noRefresh}, std::nullopt, std::nullopt},
        {"nothing typed", {}, earlier, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto draft = makeUnsentTerminalDraft(c.packets, owner, c.previous);
        EXPECT_EQ(draft ? std::optional(draft->text) : std::nullopt, c.text) << c.name;
    }
    // Another foreground program drops the earlier text; a shell never gets a draft.
    TerminalPacket moved = packet("c");
    moved.screen->foregroundPGID = 301;
    EXPECT_EQ(makeUnsentTerminalDraft({moved}, owner, earlier)->text, "c");
    TerminalAttachOwner shell = owner;
    shell.kind = SessionKind::shell;
    EXPECT_FALSE(makeUnsentTerminalDraft({packet("ls")}, shell, std::nullopt));
}

TEST_F(TerminalInput, AShellKeepsNoDraft) {
    Json shell = agent();
    shell["kind"] = "shell";
    open(Json::array({shell}));
    daemon.replyText("session.terminal_input", refusal("screen_epoch_changed"));
    ASSERT_TRUE(typed("ls"));
    ASSERT_TRUE(drained());
    EXPECT_EQ(feedback(), inputRefusedText);
    EXPECT_EQ(draft(), "");
}

// After a partial write or another failure some keys may have arrived: the sentence says so
// and no draft offers them again.
TEST_F(TerminalInput, OtherOutcomesEndTheQueueWithTheirSentenceAndKeepNoDraft) {
    struct Case {
        const char* name;
        std::string reply;
        std::string sentence;
        // The keys surely not written: the refused ones, then "z" that waited behind them.
        std::string unsent;
    };
    const Case cases[] = {
        // Three of four UTF-8 bytes: "é" is two.
        {"partial write", Json{{"ok", true}, {"result", {{"written", 3}}}}.dump(),
         partialInputText, "bz"},
        {"partial write inside a character", Json{{"ok", true}, {"result", {{"written", 1}}}}.dump(),
         partialInputText, "\xc3\xa9" "abz"},
        {"session gone", refusal("session_not_found"),
         "This session has closed. Select another session to continue.", "\xc3\xa9" "abz"},
        {"limit dialog", refusal("limit_dialog_blocked"),
         "This provider dialog controls usage or charges. Try Escape to leave it, or open a "
         "companion shell.",
         "\xc3\xa9" "abz"},
        {"unknown code", refusal("bad_thing"), unconfirmedDeliveryText, "\xc3\xa9" "abz"},
        // Any of the refused keys may have arrived: only those behind them surely did not.
        {"write uncertain", refusal("write_uncertain"),
         "QUOR couldn\u2019t confirm which keys arrived. Check the terminal before typing again.",
         "z"},
        {"undecodable reply", "{\"ok\":true,\"result\":[]}", unconfirmedDeliveryText, "z"},
    };
    open();
    daemon.delay("session.terminal_input", 200ms);
    for (const Case& c : cases) {
        store->banners().clearTerminalFeedback("S");
        daemon.replyText("session.terminal_input", c.reply);
        const auto before = written().size();
        ASSERT_TRUE(typed("\xc3\xa9" "ab")) << c.name;
        ASSERT_TRUE(spinUntil([&] { return written().size() == before + 1; })) << c.name;
        ASSERT_TRUE(typed("z")) << c.name;
        ASSERT_TRUE(drained()) << c.name;
        EXPECT_EQ(written().size(), before + 1) << c.name;
        EXPECT_EQ(feedback(), c.sentence) << c.name;
        EXPECT_EQ(draft(), "") << c.name << " (" << c.unsent << " not sent)";
    }
}

TEST_F(TerminalInput, DeliveryClearsOnlyASentenceOlderThanTheKeys) {
    takeTypedKeys();
    open();
    // Plain input with a refresh callback clears an older sentence too.
    store->banners().postTerminalFeedback("S", "Old news.");
    int refreshed = 0;
    ASSERT_TRUE(plain("a", [&] { ++refreshed; }));
    ASSERT_TRUE(drained());
    EXPECT_EQ(feedback(), "");
    EXPECT_EQ(refreshed, 1);
    // Plain input without one leaves it.
    store->banners().postTerminalFeedback("S", "Old news.");
    ASSERT_TRUE(plain("b"));
    ASSERT_TRUE(drained());
    EXPECT_EQ(feedback(), "Old news.");

    // A sentence posted while typed keys wait stays when they arrive.
    store->banners().clearTerminalFeedback("S");
    daemon.delay("session.terminal_input", 200ms);
    const auto waits = client::testing::samplesOf(diagnostics::InteractionMetric::inputDrainStartWait);
    ASSERT_TRUE(typed("c"));
    store->banners().postTerminalFeedback("S", "Posted meanwhile.");
    ASSERT_TRUE(drained());
    EXPECT_EQ(written(), std::vector<std::string>{"c"});
    EXPECT_EQ(feedback(), "Posted meanwhile.");
    EXPECT_EQ(client::testing::samplesOf(diagnostics::InteractionMetric::inputDrainStartWait),
              waits + 1);
}

TEST_F(TerminalInput, AQueueWritesOnlyToTheRunItWasFilledFor) {
    open();
    daemon.delay("session.input", 400ms);
    ASSERT_TRUE(plain("a"));
    ASSERT_TRUE(plain("b"));
    ASSERT_TRUE(spinUntil([&] { return written("session.input").size() == 1; }));
    // The same session and start, another process: "b" was meant for the run before.
    reread(Json::array({agent(11)}));
    ASSERT_TRUE(plain("c"));
    ASSERT_TRUE(drained());
    EXPECT_EQ(written("session.input"), (std::vector<std::string>{"a", "c"}));
    EXPECT_EQ(feedback(), "");
}

TEST_F(TerminalInput, AnImagePasteIsCheckedJustBeforeItIsSent) {
    takeTypedKeys();
    open();
    int checks = 0;
    const auto check = [&](std::optional<std::string> answer) -> ImagePasteCheck {
        return [&checks, answer] {
            ++checks;
            return client::readyTask(answer);
        };
    };
    ASSERT_TRUE(typed("\x16", {}, check("The clipboard changed.")));
    ASSERT_TRUE(typed("x"));
    ASSERT_TRUE(drained());
    EXPECT_TRUE(written().empty());
    EXPECT_EQ(feedback(), "The clipboard changed.");
    EXPECT_EQ(draft(), "") << "only keys refused for a changed screen become a draft";

    ASSERT_TRUE(typed("\x16", {}, check(std::nullopt)));
    ASSERT_TRUE(drained());
    EXPECT_EQ(written(), std::vector<std::string>{"\x16"});
    EXPECT_EQ(checks, 2);
}

TEST_F(TerminalInput, TheDirectSendWritesAtOnceAndSaysWhatWentWrong) {
    struct Case {
        const char* name;
        std::string reply;
        std::string text;
        bool sent;
        std::string sentence;
    };
    const std::string wrote3 = Json{{"ok", true}, {"result", {{"written", 3}}}}.dump();
    const Case cases[] = {
        {"all written", wrote3, "abc", true, ""},
        {"three of four bytes", wrote3, "\xc3\xa9" "ab", false, partialInputText},
        {"screen changed", refusal("screen_epoch_changed"), "abc", false, inputRefusedText},
        {"mouse reports", refusal("screen_epoch_changed"), mouse, false, ""},
        {"session changed", refusal("session_changed"), "abc", false,
         "The session changed. Check the current terminal before typing again."},
    };
    open();
    for (const Case& c : cases) {
        store->banners().clearTerminalFeedback("S");
        daemon.replyText("session.input", c.reply);
        EXPECT_EQ(await(store->terminalInput().sendTerminalInput("S", c.text)), c.sent) << c.name;
        EXPECT_EQ(feedback(), c.sentence) << c.name;
        EXPECT_EQ(written("session.input").back(), c.text) << c.name;
    }
    EXPECT_FALSE(store->terminalInput().hasTerminalInputInFlight());
    EXPECT_EQ(draft(), "");
}

TEST_F(TerminalInput, InPreviewOnlyPlainInputOfThisConnectionReachesTheDemo) {
    const auto other = QuorAppStore::makeClient(WorkspaceConnection::local(), socket, nullptr);
    openStore([](StoreOptions& options) {
        options.initialConnection = WorkspaceConnection::preview();
        options.initialDemoSnapshot = StateSnapshot::fromJson(
            {{"daemon_version", "0.1.1"}, {"sessions", {agent()}}, {"devices", {typingDevice()}}});
    });
    ASSERT_EQ(store->connectionState().kind, ConnectionBadgeState::Kind::offlineDemo);
    EXPECT_FALSE(store->terminalInput().enqueueTerminalInput("S", "x", other));
    // Typed keys need the local socket.
    EXPECT_FALSE(typed("x"));
    ASSERT_TRUE(plain("hi"));
    ASSERT_TRUE(drained());
    ASSERT_TRUE(store->session("S"));
    EXPECT_NE(store->session("S")->ptyTail.find("hi"), std::string::npos);
    EXPECT_EQ(feedback(), "");
    EXPECT_TRUE(daemon.requests().empty());
}

}  // namespace
}  // namespace quorlex::store
