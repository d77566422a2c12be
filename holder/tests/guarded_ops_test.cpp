// Guarded writes and recovery operations against canned provider screens shown by the test
// agent in a real holder: each screen state and request against its reply.
#include <gtest/gtest.h>

#include "holder/tests/holder_harness.hpp"

using namespace holder_test;

namespace {

// The state the holder reads from these rows depends on the provider kind given to ScreenSession;
// with "claude" the tests expect "empty_input_box" here.
const std::vector<std::string> kClaudePrompt = {
    "Welcome back!", "\u256d\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u256e",
    "\u2502 >        \u2502",
    "\u2570\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u256f",
    "  ? for shortcuts                 12% context left"};
// The doubled backslashes keep \e as two characters in the script line. The agent's print command
// decodes them, so the dialog reaches the holder with real style sequences around its options.
const std::vector<std::string> kClaudeTrust = {
    "Do you trust the files in this folder?", "/home/user/project", "\\e[1m  1. Yes, proceed\\e[m",
    "  2. No, exit\\e[7m\\e[m", "   Enter to confirm \u00b7 Esc to exit"};
// The question is in capitals, yet the tests expect "permission_prompt" for this screen.
const std::vector<std::string> kClaudePermission = {
    "\u256d\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500"
    "\u2500\u256e",
    "\u2502 Bash command                                             \u2502",
    "\u2502   rm -rf build                                           \u2502",
    "\u2502 DO YOU WANT TO PROCEED?                                  \u2502",
    "\u2502 \u276f 1. Yes                                                 \u2502",
    "\u2502   2. Yes, and don't ask again for rm commands            \u2502",
    "\u2502   3. No, and tell Claude what to do differently (esc)   \u2502",
    "\u2570\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500"
    "\u2500\u256f"};
const std::vector<std::string> kClaudeLimit = {
    "Claude usage limit reached. Your limit will reset at 5pm.",
    "  1. Stop and wait for limit to reset", "  2. Switch to usage credits"};
// Shown by a "codex" agent this is an empty input box, while the same rows from a "shell" agent
// are expected to be "unrecognized" (see ReleaseImportedRefusal).
const std::vector<std::string> kCodexPrompt = {
    "\u2500 Worked for 1m 02s \u2500\u2500\u2500\u2500\u2500\u2500",
    "\u2022 Updated the parser.",
    "",
    "\u203a Ask Codex to do anything",
    "",
    "  gpt-6.2-astra high \u00b7 ~/work"};

// A holder whose agent shows `screen`, then logs every input byte.
struct ScreenSession {
    // Declared first so that it is destroyed last: the client goes before the run whose socket it
    // talks to.
    HolderRun run;
    fs::path log;
    // A pointer because the connection can be opened only once the constructor has started the
    // holder.
    std::unique_ptr<Client> client;
    // The snapshot taken at the end of the constructor. It isn't refreshed by later requests, so a
    // test that needs the current input generation calls inspect again.
    json snap;

    // Writes the agent's script, starts the holder and waits until it reports `want_state`. After
    // the last print the script is done, and the agent's closing loop reads and logs input until
    // the terminal closes. Gtest's fatal assertions can't be used in a constructor, so a failed
    // check here is reported and the test body still runs.
    ScreenSession(const std::string& kind, const std::vector<std::string>& screen,
                  const std::string& want_state, bool paste = true,
                  const std::function<void(json&)>& edit = nullptr) {
        log = run.dir() / "input.log";
        // Raw mode comes first so that the log holds exactly the bytes written: a CR stays a CR,
        // 0x04 arrives as a byte instead of ending the input, and no echo changes the screen.
        std::vector<std::string> script = {"raw", "log " + log.string()};
        // Turns on bracketed paste in the terminal, which the prompt tests rely on when they
        // expect ESC[200~ and ESC[201~ around the text.
        if (paste) script.push_back("print \\e[?2004h");
        std::string body;
        // Rows are joined with the four characters \r\n, not with real line ends, because a script
        // command must stay on one line. Rows "a" and "b" become a\r\nb, which print decodes. The
        // CR is needed since raw mode also stops the terminal from turning LF into CR LF.
        for (size_t i = 0; i < screen.size(); ++i) body += (i ? "\\r\\n" : "") + screen[i];
        script.push_back("print " + body);
        run.agent(script, kind);
        // The edit has to come before start, so that the holder is launched with the changed spec;
        // the headless case depends on this.
        if (edit) edit(run.spec());
        run.start();
        EXPECT_TRUE(run.ready()) << run.stderr_text();
        client = std::make_unique<Client>(run.socket_path());
        EXPECT_TRUE(eventually([&] {
            snap = inspect(*client)["snapshot"];
            return snap["dialog"]["state"] == want_state;
        })) << snap.dump();
        // Let the screen settle so its epoch stays put.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        // Taken again after the pause: the poll above may have matched while the screen was still
        // being drawn, and an epoch from then could be out of date.
        snap = inspect(*client)["snapshot"];
    }
    // Asks the holder to end and waits for it while the client and the run still exist, since
    // members are destroyed after this body.
    ~ScreenSession() {
        client->request({{"op", "shutdown_holder"}});
        run.wait_exit();
    }
    // The epoch of the stored snapshot. It stays usable after a write because the agent logs input
    // without drawing anything.
    uint64_t epoch() const { return snap["dialog"]["screen_epoch"]; }
    int pgid() const { return snap["foreground_pgid"]; }
    json req(json r) { return client->request(r); }
    // The agent flushes after each read, so this may see part of a write. Callers poll with
    // eventually before they compare.
    std::string input() const { return read_file(log); }
};

// Bytes travel as an array of numbers, so control characters need no string escapes: "hi" becomes
// [104,105]. Going through uint8_t keeps bytes above 0x7f from turning negative.
json bytes_of(const std::string& s) {
    return std::vector<uint8_t>(s.begin(), s.end());
}

// Tests compare the whole reply with this object, so an additional field in a refusal would fail
// them as well.
json refusal(const std::string& code, const std::string& message) {
    return {{"ok", false}, {"error_code", code}, {"error", message}};
}

// The modes expected of a terminal whose agent has set nothing but raw mode and bracketed paste.
// Alternate scroll is true in that state, despite the constant's name.
const json kModesOff = {{"alternate_screen", false},
                        {"alternate_scroll", true},
                        {"mouse_tracking", 0},
                        {"mouse_encoding", 0}};

}  // namespace

TEST(GuardedOps, WritesAtTheLimitMenu) {
    ScreenSession s("claude", kClaudeLimit, "limit_dialog");
    // The epoch is the right one, so it is the dialog alone that refuses this write.
    EXPECT_EQ(
        s.req({{"op", "write"}, {"bytes", bytes_of("hi")}, {"expected_screen_epoch", s.epoch()}}),
        refusal("limit_dialog_blocked", "Refused PTY write while limit dialog is on screen"));
    // Other keys, and an empty request, are refused even with the current epoch; the down arrow
    // further on is accepted.
    for (const std::string bad : {"\x1b[Z", "q", ""})
        EXPECT_EQ(s.req({{"op", "navigate_limit"},
                         {"bytes", bytes_of(bad)},
                         {"expected_screen_epoch", s.epoch()}}),
                  refusal("limit_dialog_blocked",
                          "Dismiss the provider\u2019s current limit menu before typing."));
    // The message names the caller's epoch first and the current one second. With a current epoch
    // of 4 the request says 5 and the text reads "from 5 to 4".
    EXPECT_EQ(s.req({{"op", "navigate_limit"},
                     {"bytes", bytes_of("\x1b[B")},
                     {"expected_screen_epoch", s.epoch() + 1}}),
              refusal("screen_epoch_changed", "screen epoch advanced from " +
                                                  std::to_string(s.epoch() + 1) + " to " +
                                                  std::to_string(s.epoch())));
    EXPECT_EQ(s.req({{"op", "navigate_limit"},
                     {"bytes", bytes_of("\x1b[B")},
                     {"expected_screen_epoch", s.epoch()}}),
              json({{"ok", true}, {"written", 3}}));
    ASSERT_TRUE(eventually([&] { return s.input() == "\x1b[B"; })) << s.input();
    // Only the write counts as an input: the epoch refusal comes before the write path.
    EXPECT_EQ(inspect(*s.client)["snapshot"]["input_generation"], 1);
}

TEST(GuardedOps, PromptWritesAtTheEmptyPrompt) {
    // The 18 bytes are 6 for ESC[200~, 5 for a, LF, b, LF, c, 6 for ESC[201~ and 1 for the
    // submitting CR. `written` thus counts what went to the terminal, not the 8 bytes of the
    // request.
    ScreenSession s("codex", kCodexPrompt, "empty_input_box");
    // CR LF and CR become LF, control characters go, the submitting CR follows the paste.
    EXPECT_EQ(
        s.req({{"op", "write"}, {"bytes", bytes_of("a\r\nb\rc\x1b\r")}, {"submit_prompt", true}}),
        json({{"ok", true}, {"written", 18}}));
    ASSERT_TRUE(eventually([&] { return s.input().size() == 18; }));
    EXPECT_EQ(s.input(), "\x1b[200~a\nb\nc\x1b[201~\r");
    // Relies on the current epoch not being 5. The expected text takes the current value from a
    // new inspect.
    EXPECT_EQ(
        s.req({{"op", "write"}, {"bytes", bytes_of("x")}, {"expected_screen_epoch", 5}})["error"],
        "screen epoch advanced from 5 to " +
            std::to_string(
                inspect(*s.client)["snapshot"]["dialog"]["screen_epoch"].get<uint64_t>()));
}

TEST(GuardedOps, PromptWritesAreRawForShellsAndRefusedInDialogs) {
    {
        // The agent has bracketed paste on here too, yet the shell gets the 3 bytes as they are,
        // without paste markers. The block ends this holder before the next one starts.
        ScreenSession s("shell", {"$ "}, "empty_input_box");
        EXPECT_EQ(s.req({{"op", "write"}, {"bytes", bytes_of("ls\r")}, {"submit_prompt", true}}),
                  json({{"ok", true}, {"written", 3}}));
        ASSERT_TRUE(eventually([&] { return s.input() == "ls\r"; })) << s.input();
    }
    ScreenSession s("claude", kClaudePermission, "permission_prompt");
    EXPECT_EQ(
        s.req({{"op", "write"}, {"bytes", bytes_of("1")}, {"submit_prompt", true}})["error_code"],
        "prompt_unavailable");
    // That nothing arrives can't be polled for, so the test gives a stray write 100 ms to show up.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(s.input(), "");
}

// An interactive write must name the foreground process group, the input generation and the
// terminal modes as they are now. A mismatch in one of them gets the same refusal.
TEST(GuardedOps, InteractiveWriteGuards) {
    ScreenSession s("claude", kClaudePrompt, "empty_input_box");
    auto iw = [&](int pgid, uint64_t gen, json modes) {
        return s.req({{"op", "interactive_write"},
                      {"bytes", bytes_of("k")},
                      {"foreground_pgid", pgid},
                      {"input_generation", gen},
                      {"terminal_modes", modes}});
    };
    const json changed = refusal("screen_epoch_changed", "The terminal input recipient changed");
    json mouse = kModesOff;
    mouse["mouse_tracking"] = 1000;
    // These four each have one wrong field. They must leave the generation at 0, or the first
    // accepted write below, which names 0, would fail.
    EXPECT_EQ(iw(0, 0, kModesOff), changed);
    EXPECT_EQ(iw(s.pgid(), 7, kModesOff), changed);
    EXPECT_EQ(iw(s.pgid(), 0, mouse), changed);
    EXPECT_EQ(iw(s.pgid() + 1, 0, kModesOff), changed);
    EXPECT_EQ(iw(s.pgid(), 0, kModesOff), json({{"ok", true}, {"written", 1}}));
    EXPECT_EQ(iw(s.pgid(), 0, kModesOff), changed) << "the generation moved on";
    EXPECT_EQ(iw(s.pgid(), 1, kModesOff), json({{"ok", true}, {"written", 1}}));
    // Two of the seven calls were accepted, so exactly two bytes may arrive.
    ASSERT_TRUE(eventually([&] { return s.input() == "kk"; }));

    // Group, generation and modes are all right this time, which leaves the permission dialog as
    // the reason for the refusal.
    ScreenSession d("claude", kClaudePermission, "permission_prompt");
    EXPECT_EQ(d.req({{"op", "interactive_write"},
                     {"bytes", bytes_of("1")},
                     {"foreground_pgid", d.pgid()},
                     {"input_generation", 0},
                     {"terminal_modes", kModesOff}}),
              changed);
}

// A sender that asks is told the generation its write left and names it in the next write;
// a refused write tells nothing.
TEST(GuardedOps, WritesAnswerTheGenerationTheyLeft) {
    ScreenSession s("claude", kClaudePrompt, "empty_input_box");
    auto iw = [&](uint64_t gen) {
        return s.req({{"op", "interactive_write"},
                      {"bytes", bytes_of("k")},
                      {"foreground_pgid", s.pgid()},
                      {"input_generation", gen},
                      {"terminal_modes", kModesOff},
                      {"answer_generation", true}});
    };
    // The generation goes 0 to 1 here, stays at 1 through the refusal, becomes 2 with the plain
    // write, which names no generation itself, and 3 with the last one. The log "kwk" shows the
    // same three writes.
    EXPECT_EQ(iw(0), json({{"ok", true}, {"written", 1}, {"input_generation", 1}}));
    EXPECT_EQ(iw(0), refusal("screen_epoch_changed", "The terminal input recipient changed"));
    EXPECT_EQ(s.req({{"op", "write"}, {"bytes", bytes_of("w")}, {"answer_generation", true}}),
              json({{"ok", true}, {"written", 1}, {"input_generation", 2}}));
    EXPECT_EQ(iw(2), json({{"ok", true}, {"written", 1}, {"input_generation", 3}}));
    EXPECT_EQ(inspect(*s.client)["snapshot"]["input_generation"], 3);
    ASSERT_TRUE(eventually([&] { return s.input() == "kwk"; })) << s.input();
}

TEST(GuardedOps, FleetPromptGuards) {
    ScreenSession s("claude", kClaudePrompt, "empty_input_box");
    json meta = s.snap["meta"];
    // Reads the generation anew for each call, so a stale generation is not what refuses the later
    // ones. After the accepted prompt it sends 1 and is still turned down.
    auto fleet = [&](const std::string& text, uint64_t epoch, std::string session = "") {
        return s.req(
            {{"op", "fleet_prompt"},
             {"session_id", session.empty() ? meta["session_id"].get<std::string>() : session},
             {"started_at", meta["started_at"]},
             {"input_generation", inspect(*s.client)["snapshot"]["input_generation"]},
             {"expected_screen_epoch", epoch},
             {"text", text}});
    };
    const json unavailable =
        refusal("prompt_unavailable", "The provider is not at the same empty prompt");
    EXPECT_EQ(fleet("hi", s.epoch(), "other"), unavailable);
    EXPECT_EQ(fleet("", s.epoch()), unavailable);
    // One byte over the longest accepted text; the 18500 bytes sent to `big` below go through.
    EXPECT_EQ(fleet(std::string(18501, 'a'), s.epoch()), unavailable);
    EXPECT_EQ(fleet("a\tb", s.epoch()), unavailable);
    // A CR is refused here, whereas a write with submit_prompt turns it into LF. LF itself is
    // allowed, as the two-line prompt below shows.
    EXPECT_EQ(fleet("a\rb", s.epoch()), unavailable);
    EXPECT_EQ(fleet("hi", s.epoch() + 3)["error_code"], "screen_epoch_changed");
    // 11 bytes of text plus 13 around it: two paste markers of 6 bytes and the final CR.
    EXPECT_EQ(fleet("line1\nline2", s.epoch()), json({{"ok", true}, {"written", 11 + 13}}));
    ASSERT_TRUE(eventually([&] { return s.input() == "\x1b[200~line1\nline2\x1b[201~\r"; }))
        << s.input();
    // Input already went to that screen.
    EXPECT_EQ(fleet("again", s.epoch()), unavailable);

    // Needs a holder of its own, because the first one has taken input and accepts no further
    // fleet prompt. The reply counts 18500 + 13 bytes.
    ScreenSession big("claude", kClaudePrompt, "empty_input_box");
    json bm = big.snap["meta"];
    EXPECT_EQ(big.req({{"op", "fleet_prompt"},
                       {"session_id", bm["session_id"]},
                       {"started_at", bm["started_at"]},
                       {"input_generation", 0},
                       {"expected_screen_epoch", big.epoch()},
                       {"text", std::string(18500, 'b')}}),
              json({{"ok", true}, {"written", 18513}}));

    // The request matches the session, generation and epoch, so the headless flag in the spec is
    // what makes it unavailable.
    ScreenSession headless("claude", kClaudePrompt, "empty_input_box", true,
                           [](json& spec) { spec["headless"] = true; });
    json hm = headless.snap["meta"];
    EXPECT_EQ(headless.req({{"op", "fleet_prompt"},
                            {"session_id", hm["session_id"]},
                            {"started_at", hm["started_at"]},
                            {"input_generation", 0},
                            {"expected_screen_epoch", headless.epoch()},
                            {"text", "x"}}),
              unavailable);
}

TEST(GuardedOps, ConfirmStartupTrust) {
    ScreenSession s("claude", kClaudeTrust, "folder_trust_dialog");
    // The key is sent as a character code: '2' goes out as the number 50.
    auto confirm = [&](int key, int pgid) {
        return s.req({{"op", "confirm_startup_trust"},
                      {"key", key},
                      {"foreground_pgid", pgid},
                      {"expected_screen_epoch", s.epoch()}});
    };
    const json changed = refusal("screen_epoch_changed", "The startup trust recipient changed");
    for (int key : {int('n'), 0, 0x1b}) EXPECT_EQ(confirm(key, s.pgid()), changed) << key;
    EXPECT_EQ(confirm('2', 1), changed);
    EXPECT_EQ(confirm('2', s.pgid() + 1), changed);
    EXPECT_EQ(confirm('2', s.pgid()), json({{"ok", true}, {"written", 1}}));
    EXPECT_TRUE(inspect(*s.client)["snapshot"]["startup_trust_only"]);
    // The agent doesn't react to the key, so the dialog is still on screen with the same epoch and
    // group. What has changed is that input was already sent.
    EXPECT_EQ(confirm('2', s.pgid()), changed) << "only as the first input";
    ASSERT_TRUE(eventually([&] { return s.input() == "2"; }));

    // Key and process group would be accepted at the trust dialog; here the screen is an ordinary
    // prompt. The char '1' becomes the JSON number 49.
    ScreenSession prompt("claude", kClaudePrompt, "empty_input_box");
    EXPECT_EQ(prompt.req({{"op", "confirm_startup_trust"},
                          {"key", '1'},
                          {"foreground_pgid", prompt.pgid()},
                          {"expected_screen_epoch", prompt.epoch()}}),
              changed);
}

TEST(GuardedOps, ContinueRefusalWritesOnce) {
    ScreenSession s("codex", kCodexPrompt, "empty_input_box");
    // An event is 64 hex digits, and capitals count. The two refused below are one digit short,
    // and 64 long with a "g" at the end.
    const std::string event(64, 'A');
    const std::string thread = "67e55044-10b1-426f-9247-bb680e5fe0c8";
    auto cont = [&](const std::string& ev, uint64_t epoch, uint64_t gen) {
        return s.req({{"op", "continue_refusal"},
                      {"thread", thread},
                      {"event", ev},
                      {"refused_at_ms", 9999999999999ULL},
                      {"expected_screen_epoch", epoch},
                      {"expected_input_generation", gen}});
    };
    const json unavailable =
        refusal("session_changed", "The original native Codex terminal is unavailable.");
    EXPECT_EQ(cont(std::string(63, 'a'), s.epoch(), 0), unavailable);
    EXPECT_EQ(cont(std::string(63, 'a') + "g", s.epoch(), 0), unavailable);
    // Nothing has been written yet, so the generation is 0 and a request that names 1 is out of
    // date.
    EXPECT_EQ(
        cont(event, s.epoch(), 1),
        refusal("screen_epoch_changed", "The original conversation or its composer has changed."));
    EXPECT_EQ(cont(event, s.epoch(), 0), json({{"ok", true}, {"written", 124}}));
    // The same event again gets the first reply again, although it still names generation 0. A
    // caller that lost the reply can therefore repeat the request without a second message being
    // typed.
    EXPECT_EQ(cont(event, s.epoch(), 0), json({{"ok", true}, {"written", 124}}));
    ASSERT_TRUE(eventually([&] { return s.input().size() == 124; }));
    // Waits for a late second write, which would bring the log to 248 bytes.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(s.input().size(), 124u) << "the repeat writes nothing";

    // A well-formed event at a current epoch and generation, but the provider isn't Codex.
    ScreenSession claude("claude", kClaudePrompt, "empty_input_box");
    EXPECT_EQ(claude.req({{"op", "continue_refusal"},
                          {"thread", thread},
                          {"event", event},
                          {"refused_at_ms", 1},
                          {"expected_screen_epoch", claude.epoch()},
                          {"expected_input_generation", 0}}),
              unavailable);
}

TEST(GuardedOps, ReleaseImportedRefusal) {
    ScreenSession s("shell", kCodexPrompt, "unrecognized");
    // Wall-clock milliseconds since the epoch, the form in which `refused_at_ms` is sent.
    uint64_t now = static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                             std::chrono::system_clock::now().time_since_epoch())
                                             .count());
    auto release = [&](uint64_t at) {
        return s.req({{"op", "release_imported_refusal"},
                      {"refused_at_ms", at},
                      {"expected_screen_epoch", s.epoch()},
                      {"expected_input_generation", 0}});
    };
    // A refusal dated a minute ahead of the clock is turned down, and the call that follows still
    // finds generation 0.
    EXPECT_EQ(
        release(now + 60000),
        refusal("screen_epoch_changed", "The original conversation or its composer has changed."));
    EXPECT_EQ(release(now), json({{"ok", true}}));
    EXPECT_EQ(inspect(*s.client)["snapshot"]["input_generation"], 1);
    // The release sends a single Ctrl-D. It is logged as a byte because the agent is in raw mode;
    // otherwise the terminal would treat it as end of input.
    ASSERT_TRUE(eventually([&] { return s.input() == "\x04"; }));
}

TEST(GuardedOps, ShutdownLimited) {
    {
        // An idle Claude prompt is not accepted as a quota screen, even when the caller sets
        // verified_idle_refusal. The same request at the Codex prompt below is.
        ScreenSession claude("claude", kClaudePrompt, "empty_input_box");
        EXPECT_EQ(claude.req({{"op", "shutdown_limited"},
                              {"expected_screen_epoch", claude.epoch()},
                              {"expected_input_generation", 0},
                              {"verified_idle_refusal", true}}),
                  refusal("screen_epoch_changed",
                          "The provider is no longer at the verified quota screen."));
    }
    ScreenSession s("codex", kCodexPrompt, "empty_input_box");
    EXPECT_EQ(s.req({{"op", "shutdown_limited"},
                     {"expected_screen_epoch", s.epoch()},
                     {"expected_input_generation", 0},
                     {"verified_idle_refusal", true}}),
              json({{"ok", true}}));
    // The ok reply comes before the holder has ended, so the test waits for exit status 0 and then
    // checks that the socket file is gone.
    EXPECT_EQ(s.run.wait_exit(8000), 0);
    EXPECT_FALSE(fs::exists(s.run.socket_path()));
}
