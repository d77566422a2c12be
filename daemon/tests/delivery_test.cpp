// Queued prompts against the built quord and holder, with the test agent standing in for the
// agent program: they go only into an empty prompt that has settled, whatever a dialog's text
// says and however long a wait lasts.
#include <ctime>

#include <gtest/gtest.h>

#include "harness.hpp"
#include "sys/tests/test_paths.hpp"

namespace {

using namespace quord_test;
using namespace std::chrono_literals;

// Waits of the agents that name no reset time hold the user's keys for two seconds here, so a
// test sees several of them pass where the default minute would see one.
class Delivery : public AgentDaemon {
  protected:
    Delivery() { daemon.extraArgs = {"--reset-wait", "2"}; }

    // The agent's lines up to its first prompt, and the prompt that makes it show `screen`.
    std::vector<std::string> after(const std::string& keys, const std::string& screen) {
        return {"raw",
                "print \\e[?2004h> ",
                "read-until 0d",
                "log " + keys,
                "print \\e[2J\\e[H" + screen,
                "read-count 1",
                "print \\e[2J\\e[Hleft it\\r\\n\\r\\n> ",
                "read-until 0d",
                "print \\r\\ngot the prompt\\r\\n\\r\\n> ",
                "sleep 600000"};
    }
    // A started session that has settled at its prompt and been given one.
    std::string startedOn(const std::vector<std::string>& script) {
        const std::string id = start(script);
        waitFor(id, "state", "idle");
        daemon.ok("session.steer", {{"id", id}, {"prompt", "go"}});
        return id;
    }
    bool screenHas(const Json& s, const std::string& text) {
        return s["screen_lines"].dump().find(text) != std::string::npos;
    }
};

// What was typed into an agent, without the terminal's answers to its colour queries.
std::string typedInto(const std::string& keys) {
    std::string text = readFile(keys);
    for (std::size_t at; (at = text.find("\x1b]")) != std::string::npos;) {
        const std::size_t end = text.find("\x1b\\", at);
        text.erase(at, end == std::string::npos ? std::string::npos : end + 2 - at);
    }
    return text;
}

std::int64_t nowSecs() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// A local clock time as the agents print it ("9:05am"), and the second it names.
std::pair<std::string, std::int64_t> clockTime(std::int64_t at) {
    const std::time_t t = static_cast<std::time_t>(at);
    std::tm tm{};
    ::localtime_r(&t, &tm);
    tm.tm_sec = 0;
    const int hour = tm.tm_hour % 12 == 0 ? 12 : tm.tm_hour % 12;
    char text[16];
    std::snprintf(text, sizeof text, "%d:%02d%s", hour, tm.tm_min, tm.tm_hour < 12 ? "am" : "pm");
    return {text, static_cast<std::int64_t>(std::mktime(&tm))};
}

// A permission dialog whose folder, command or file holds the words of Claude's wait reads as
// the permission prompt, one the rules do not name among them, and nothing is typed into it
// through several of the waits that end in a look at the screen.
TEST_F(Delivery, APermissionDialogHoldingTheWaitsWordsIsNeverTypedInto) {
    const std::string wait = "continuing automatically at noon";
    const std::string proceed = "Do you want to proceed?";
    const std::string browser = "Do you want to allow the browser to open this page?";
    const std::string kinds[][3] = {
        {"folder", proceed, "Yes, and always allow access to " + wait + "/ from this project"},
        {"command", proceed, "Yes, and don't ask again for `echo " + wait + "` commands"},
        {"file", proceed, "Yes, allow all edits in " + wait + "/notes.txt during this session"},
        {"page", browser, "Yes, and don't ask again for pages in /work/" + wait},
    };
    struct Run {
        std::string keys, id, question;
    };
    std::vector<Run> runs;
    for (const auto& [kind, question, option] : kinds) {
        const std::string keys = file("keys-" + kind);
        const std::string dialog = "Bash command\\r\\n\\r\\n  ls\\r\\n\\r\\n" + question +
                                   "\\r\\n"
                                   "\u276F 1. Yes\\r\\n  2. " +
                                   option +
                                   "\\r\\n  3. No\\r\\n\\r\\n"
                                   "Esc to cancel \u00B7 Tab to amend\\r\\n";
        runs.push_back({keys, start(after(keys, dialog)), question});
    }
    // Started together, they settle at their prompts together.
    for (const auto& r : runs) {
        waitFor(r.id, "state", "idle");
        daemon.ok("session.steer", {{"id", r.id}, {"prompt", "go"}});
    }
    for (const auto& r : runs) {
        Json s;
        EXPECT_TRUE(quord_test::waitFor([&] {
            s = inspect(r.id);
            return screenHas(s, r.question) && s["screen_state"] == "permission_prompt";
        })) << r.question << " " << s.dump();
        const Json steer = daemon.ok("session.steer", {{"id", r.id}, {"prompt", "do not type me"}});
        EXPECT_TRUE(steer["queued"].get<bool>()) << steer.dump();
    }
    // Longer than three of the waits: a time-out is only a reason to look at the screen again.
    std::this_thread::sleep_for(7s);
    for (const auto& r : runs) {
        const Json s = inspect(r.id);
        EXPECT_EQ(readFile(r.keys), "") << r.question;
        EXPECT_EQ(s["queued_prompts"].size(), 1u);
        EXPECT_TRUE(screenHas(s, r.question));
        EXPECT_EQ(s["screen_state"], "permission_prompt") << s.dump();
        EXPECT_FALSE(s.contains("rate_limit")) << s.dump();
    }
}

// A limit screen that names its reset time: the session's reset time is the screen's, and a
// held prompt goes in only once the screen has left it, whether or not that time has passed.
TEST_F(Delivery, APromptHeldAtALimitScreenGoesInOnceTheScreenLeavesIt) {
    struct Case {
        const char* name;
        std::int64_t shift;  // the reset time the screen shows, from now
        bool menu;           // Claude's usage-limit menu, else its wait
        bool keysHeld;       // the user's typed keys are held meanwhile
    };
    const Case cases[] = {{"wait to come", 180, false, true},
                          {"wait passed", -180, false, false},
                          {"menu", 180, true, false}};
    struct Run {
        const Case* c;
        std::string keys, id;
        std::int64_t resetAt;
    };
    std::vector<Run> runs;
    for (const auto& c : cases) {
        const auto [text, at] = clockTime(nowSecs() + c.shift);
        const std::string keys = file(std::string("keys-") + c.name);
        const std::string wait =
            "\u276F go\\r\\n  \u23BF  You've hit your 5-hour limit \u00B7 resets " + text +
            "\\r\\n\\r\\n\u2237 Usage limit reached \u00B7 set to continue automatically at " +
            text +
            "\\r\\n\\r\\n\u2500\u2500\u2500\u2500\\r\\n\u276F \\r\\n\u2500\u2500\u2500\u2500\\r\\n"
            "  \u26A0 Usage limit reached \u00B7 limit resets " +
            text +
            "\\r\\n"
            "    Continuing automatically at " +
            text + " \u00B7 esc to cancel\\r\\n";
        const std::string menu =
            "\u276F go\\r\\n  \u23BF  You've hit your 5-hour limit \u00B7 resets " + text +
            "\\r\\n\\r\\n  What do you want to do?\\r\\n\\r\\n  \u276F 1. Stop and wait for limit "
            "to "
            "reset\\r\\n    2. Wait here, then continue automatically at " +
            text +
            "\\r\\n    3. Upgrade your plan\\r\\n\\r\\n  enter to confirm \u00B7 esc to "
            "cancel\\r\\n";
        runs.push_back({&c, keys, startedOn(after(keys, c.menu ? menu : wait)), at});
    }
    for (auto& r : runs) {
        SCOPED_TRACE(r.c->name);
        const std::string state = r.c->menu ? "limit_dialog" : "client_reset_wait";
        ASSERT_EQ(waitFor(r.id, "screen_state", state)["screen_state"], state);
        // Sooner than a wait that named no time would end.
        const bool shown = r.c->shift > 0;
        ASSERT_TRUE(quord_test::waitFor(
            [&] {
                const Json now = inspect(r.id);
                if (!shown) return !now.contains("rate_limit");
                return now.contains("rate_limit") && now["rate_limit"]["reset_at"] == r.resetAt;
            },
            1500ms))
            << inspect(r.id).dump();
        EXPECT_EQ(inspect(r.id)["state"] == "rate_limited", shown);
        const Json steer = daemon.ok("session.steer", {{"id", r.id}, {"prompt", "after the wait"}});
        EXPECT_EQ(steer["held_reason"], "Held behind usage-limit screen guard");
    }
    std::this_thread::sleep_for(3s);
    for (auto& r : runs) {
        SCOPED_TRACE(r.c->name);
        EXPECT_EQ(readFile(r.keys), "");
        EXPECT_EQ(inspect(r.id)["queued_prompts"].size(), 1u);
        // The user leaves the screen with Esc: as typed input when it takes it, else by the
        // raw path.
        const Json typed = daemon.call("session.terminal_input", {{"id", r.id}, {"data", "\x1b"}});
        if (r.c->keysHeld) {
            EXPECT_EQ(typed["error"]["code"], "client_reset_wait");
            daemon.ok("session.input", {{"id", r.id}, {"data", "\x1b"}});
        } else {
            EXPECT_FALSE(typed.contains("error")) << typed.dump();
        }
    }
    for (auto& r : runs) {
        SCOPED_TRACE(r.c->name);
        ASSERT_TRUE(
            quord_test::waitFor([&] { return screenHas(inspect(r.id), "got the prompt"); }));
        EXPECT_EQ(readFile(r.keys), "\x1b\x1b[200~after the wait\x1b[201~\r");
        EXPECT_TRUE(inspect(r.id)["queued_prompts"].empty());
    }
}

// A starting program that draws an idle-looking prompt before it asks whether to trust the
// folder: the prompt it was spawned with waits, through the question, for the user's answer
// and for the prompt after it to settle. Meanwhile the session reads as starting.
TEST_F(Delivery, AStartingAgentIsNotTypedIntoBeforeItSettles) {
    const std::string keys = file("keys"), chosen = file("chosen");
    const std::string id =
        start({"raw", "log " + keys, "print \\e[?2004h> ", "sleep 2500",
               "menu " + chosen +
                   " 0 - Do you trust the files in this folder?|Yes, I trust this "
                   "folder|No, exit",
               "read-until 0d", "print \\r\\ngot the prompt\\r\\n\\r\\n> ", "sleep 600000"},
              {{"prompt", "first task"}});
    Json s = waitFor(id, "screen_state", "empty_input_box");
    EXPECT_EQ(s["state"], "starting");
    EXPECT_EQ(s["queued_prompts"].size(), 1u);
    s = waitFor(id, "screen_state", "folder_trust_dialog");
    ASSERT_EQ(s["screen_state"], "folder_trust_dialog");
    EXPECT_EQ(readFile(keys), "");
    std::this_thread::sleep_for(1s);
    EXPECT_EQ(readFile(keys), "");

    s = inspect(id);
    const Json answer =
        daemon.call("session.action_checked", {{"id", id},
                                               {"action", "trust_folder"},
                                               {"expected_started_at", s["started_at"]},
                                               {"expected_screen_state", "folder_trust_dialog"},
                                               {"expected_screen_epoch", s["screen_epoch"]}});
    ASSERT_TRUE(answer.value("ok", false)) << answer.dump();
    EXPECT_EQ(readFile(chosen), "chose 0\n");
    // The program has not run long enough to count as past its start-up questions.
    waitFor(id, "screen_state", "empty_input_box");
    std::this_thread::sleep_for(2s);
    s = inspect(id);
    EXPECT_EQ(s["state"], "starting");
    EXPECT_EQ(readFile(keys), "\r");
    ASSERT_TRUE(quord_test::waitFor([&] { return screenHas(inspect(id), "got the prompt"); }));
    EXPECT_EQ(readFile(keys), "\r\x1b[200~first task\x1b[201~\r");
    EXPECT_TRUE(inspect(id)["queued_prompts"].empty());
}

// Codex's own start, replayed from its recordings: the composer of its first seconds, the
// folder question, a moment of the ready composer, the start-up animation over it, the ready
// composer. The prompt it was spawned with goes in only after the animation: what was typed
// by the animation's end is read then, and what follows goes to a log of its own.
TEST_F(Delivery, CodexsStartIsNotTypedIntoBeforeItsAnimationEnds) {
    const std::string recorded = quor_sys::testing::sourcePath("vt/tests/fixtures/recorded/codex-0.177.3/codex-120x40-");
    const auto replay = [&](const char* screen) { return "replay " + recorded + screen + ".rec"; };
    const std::string keys = file("keys"), later = file("later"), animated = file("animated");
    std::vector<std::string> script{"raw",
                                    "log " + keys,
                                    replay("startup_composer"),
                                    "sleep 4500",
                                    replay("folder_trust"),
                                    "read-until 0d",
                                    replay("idle"),
                                    "sleep 250"};
    for (int frame = 0; frame < 12; ++frame) {
        script.push_back(replay(frame % 2 ? "startup_animation_14s" : "startup_animation_1s"));
        script.push_back("sleep 170");
    }
    script.insert(script.end(), {"drain", "log " + later, "touch " + animated, replay("idle"),
                                 "read-until 0d",
                                 "print \\r\\ngot the prompt\\r\\n", "sleep 600000"});
    const std::string id = start(script, {{"kind", "codex"}, {"prompt", "first task"}});

    bool answered = false, held = true;
    const bool ended = quord_test::waitFor(
        [&] {
            if (fs::exists(animated)) return true;
            const Json s = inspect(id);
            // A state read that may have come after the animation's end tells nothing of it.
            if (fs::exists(animated)) return true;
            held = held && s["queued_prompts"].size() == 1;
            if (!answered && s["screen_state"] == "folder_trust_dialog") {
                // The user answers in the terminal.
                daemon.ok("session.input", {{"id", id}, {"data", "\r"}});
                answered = true;
            }
            return false;
        },
        20s);
    ASSERT_TRUE(ended) << "the animation ended";
    EXPECT_TRUE(answered);
    EXPECT_TRUE(held);
    ASSERT_TRUE(quord_test::waitFor([&] { return screenHas(inspect(id), "got the prompt"); }));
    EXPECT_EQ(typedInto(keys), "\r");
    EXPECT_EQ(typedInto(later), "\x1b[200~first task\x1b[201~\r");
}

// A shell program that prints a permission dialog and reads its answer from the terminal,
// with the shell itself in front: the queued command waits; only the user's answer goes in.
TEST_F(LiveDaemon, AShellPrintingADialogGetsNoAnswerFromTheQueue) {
    Json s = spawn({{"kind", "shell"}, {"cwd", dir.path}});
    const std::string id = s["id"];
    ASSERT_TRUE(waitFor([&] { return session(id)["state"] == "idle"; }));
    daemon.ok("session.steer",
              {{"id", id},
               {"prompt",
                "printf 'Do you want to proceed?\\n\\342\\235\\257 1. Yes\\n  2. No\\n'; "
                "read answer; printf '\\033[2J\\033[H'; echo answered-$answer"}});
    Json shown = waitScreen(id, "permission_prompt");
    ASSERT_EQ(shown["screen_state"], "permission_prompt");
    const Json steer = daemon.ok("session.steer", {{"id", id}, {"prompt", "echo queued-$((6*7))"}});
    EXPECT_TRUE(steer["queued"].get<bool>());
    EXPECT_EQ(steer["held_reason"], "Waiting for the shell's prompt");
    std::this_thread::sleep_for(1s);
    EXPECT_EQ(daemon.ok("session.inspect", {{"id", id}})["screen_state"], "permission_prompt");

    daemon.ok("session.input", {{"id", id}, {"data", "mine\r"}});
    EXPECT_TRUE(screenShows(id, "answered-mine"));
    EXPECT_TRUE(screenShows(id, "queued-42"));
}

}  // namespace
