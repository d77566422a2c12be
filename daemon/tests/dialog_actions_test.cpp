// Dialog answers, turn state and dialog notifications against the built quord and holder,
// with the test agent standing in for the agent program.
#include <gtest/gtest.h>

#include "harness.hpp"

namespace {

using namespace quord_test;
using namespace std::chrono_literals;

// The daemon's notifications of one session.
std::vector<Json> notificationsOf(DaemonProcess& daemon, const std::string& id) {
    std::vector<Json> mine;
    const Json list = daemon.ok("notification.list");
    for (const auto& n : list["notifications"])
        if (n.value("session_id", "") == id) mine.push_back(n);
    return mine;
}

TEST_F(AgentDaemon, ActionsChooseTheOptionTheyMeanInEveryLayout) {
    const std::string trust = "Do you trust the files in this folder?";
    const std::string proceed = "Do you want to proceed?";
    struct Case {
        const char* name;
        const char* action;
        std::string question;
        const char* options;  // "|" between options
        int selected;
        const char* flags;
        const char* keys;    // what the agent read
        const char* chosen;  // the agent's choice log
        bool applied;
    };
    const Case cases[] = {
        {"trust, no first, no digits", "trust_folder", trust, "No, exit|Yes, I trust this folder",
         0, "-", "\x1b[B\r", "chose 1\n", true},
        {"trust, yes first, no digits", "trust_folder", trust,
         "Yes, I trust this folder|No, exit", 0, "-", "\r", "chose 0\n", true},
        {"trust, no first, digits", "trust_folder", trust, "No, exit|Yes, I trust this folder", 0,
         "d", "2", "chose 1\n", true},
        {"approve, no first, no digits", "approve", proceed, "No|Yes", 0, "-", "\x1b[B\r",
         "chose 1\n", true},
        {"approve, highlight below the yes", "approve", proceed, "Yes|No", 1, "-", "\x1b[A\r",
         "chose 0\n", true},
        {"approve, digits", "approve", proceed, "Yes|No", 1, "d", "1", "chose 0\n", true},
        {"deny, yes first, no digits", "deny", proceed, "Yes|No", 0, "-", "\x1b[B\r", "chose 1\n",
         true},
        {"deny, digits", "deny", proceed, "Yes|Yes, and don't ask again|No", 0, "d", "3",
         "chose 2\n", true},
        // Another dialog shows once the highlight moves: nothing is confirmed on it.
        {"stale after a move", "trust_folder", trust, "No, exit|Yes, I trust this folder", 0, "s",
         "\x1b[B", "", false},
        // The agent keeps its dialog after Enter.
        {"dialog stays", "approve", proceed, "Yes|No", 0, "i", "\r", "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string keys = file("keys-" + std::to_string(count + 1));
        const std::string chosen = file("chosen-" + std::to_string(count + 1));
        const std::string id = start({"raw", "log " + keys,
                                      "menu " + chosen + " " + std::to_string(c.selected) + " " +
                                          c.flags + " " + c.question + "|" + c.options});
        const std::string state = std::string(c.action) == "trust_folder" ? "folder_trust_dialog"
                                                                          : "permission_prompt";
        Json shown = waitFor(id, "screen_state", state);
        ASSERT_EQ(shown["screen_state"], state);
        Json r = daemon.call("session.action_checked",
                             {{"id", id},
                              {"action", c.action},
                              {"expected_started_at", shown["started_at"]},
                              {"expected_screen_state", state},
                              {"expected_screen_epoch", shown["screen_epoch"]}});
        ASSERT_TRUE(r.value("ok", false)) << r.dump();
        EXPECT_EQ(r["result"]["applied"], c.applied);
        EXPECT_EQ(readFile(keys), c.keys);
        EXPECT_EQ(readFile(chosen), c.chosen);
    }
    // What the daemon saw when an answer was not applied is in its log.
    const std::string log = readFile(dir.path + "/state.log");
    EXPECT_NE(log.find("another screen showed while the highlight moved"), std::string::npos);
    EXPECT_NE(log.find("the dialog is still on screen after the answer"), std::string::npos);
}

TEST_F(AgentDaemon, AFastTurnEndsIdleAndHooksYieldToANewPrompt) {
    const std::string id =
        start({"raw", "print \\e[?2004h> ", "read-until 0d", "print \\e[2J\\e[Hone done\\r\\n\\r\\n> ",
               "read-until 0d", "print \\e[2J\\e[Htwo done\\r\\n\\r\\n> "});
    waitFor(id, "screen_state", "empty_input_box");
    // The turn is over before the daemon ever sees a busy screen.
    Json steered = daemon.ok("session.steer", {{"id", id}, {"prompt", "one"}});
    EXPECT_EQ(waitFor(id, "state", "idle")["state"], "idle");
    // The daemon has read the turn's last screen (a slow build reads it late): the hook comes
    // after it, as the program's own would.
    for (Json before = inspect(id);; ) {
        std::this_thread::sleep_for(300ms);
        const Json now = inspect(id);
        if (now["screen_epoch"] == before["screen_epoch"]) break;
        before = now;
    }

    exchange(daemon.eventSocket(),
             Json{{"kind", "hook"}, {"event", "PreToolUse"}, {"quor_session_id", id}}.dump() + "\n",
             200);
    EXPECT_EQ(waitFor(id, "state", "tool_running")["state"], "tool_running");
    // Nothing moved on screen since: the hook's word stands.
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(inspect(id)["state"], "tool_running");
    daemon.ok("session.steer", {{"id", id}, {"prompt", "two"}});
    EXPECT_EQ(waitFor(id, "state", "idle")["state"], "idle");
}

// The user's own keys at the idle prompt are a draft, not work: the agent stays idle until
// the prompt is sent, and an emptied prompt is the empty box again.
TEST_F(AgentDaemon, ADraftTypedAtTheIdlePromptLeavesTheAgentIdle) {
    const std::string id = start({"print \\e[?2004h> ", "read-until 0a",
                                  "print \\r\\nworking on it\\r\\n", "sleep 600000"});
    // Starting until it has settled at its prompt.
    EXPECT_EQ(waitFor(id, "screen_state", "empty_input_box")["state"], "starting");
    EXPECT_EQ(waitFor(id, "state", "idle")["screen_state"], "empty_input_box");
    daemon.ok("session.terminal_input", {{"id", id}, {"data", "write a poem"}});
    Json s = waitFor(id, "screen_state", "unrecognized");
    EXPECT_EQ(s["state"], "idle");
    EXPECT_EQ(s["has_terminal_draft"], true);

    daemon.ok("session.terminal_input", {{"id", id}, {"data", std::string(12, '\x7f')}});
    s = waitFor(id, "screen_state", "empty_input_box");
    EXPECT_EQ(s["has_terminal_draft"], false);

    // Enter sends it.
    daemon.ok("session.terminal_input", {{"id", id}, {"data", "go"}});
    waitFor(id, "screen_state", "unrecognized");
    daemon.ok("session.terminal_input", {{"id", id}, {"data", "\r"}});
    s = waitFor(id, "state", "thinking");
    EXPECT_EQ(s["state"], "thinking");
    EXPECT_EQ(s["has_terminal_draft"], false);
}

TEST_F(AgentDaemon, APermissionNotificationCarriesItsOwnScreen) {
    const std::string id =
        start({"raw", "print \\e[?2004hearlier screen\\r\\n\\r\\n> ", "read-until 0d",
               "menu " + file("chosen") +
                   " 0 d Bash command\\r\\n\\r\\n  printf stale-check\\r\\n\\r\\nDo you want to "
                   "proceed?|Yes|No"});
    waitFor(id, "screen_state", "empty_input_box");
    daemon.ok("session.steer", {{"id", id}, {"prompt", "go"}});
    waitFor(id, "screen_state", "permission_prompt");
    Json note;
    quord_test::waitFor([&] {
        const Json list = daemon.ok("notification.list");
        for (const auto& n : list["notifications"])
            if (n["id"].get<std::string>().rfind("perm:" + id, 0) == 0) note = n;
        return !note.is_null();
    });
    ASSERT_FALSE(note.is_null());
    const std::string body = note.value("body", "");
    EXPECT_NE(body.find("printf stale-check"), std::string::npos) << body;
    EXPECT_NE(body.find("Do you want to proceed?"), std::string::npos) << body;
    EXPECT_EQ(body.find("earlier screen"), std::string::npos) << body;
}

// One notification stands for a session's permission request: a later dialog takes its place
// with its own words, and each counts as read once answered.
TEST_F(AgentDaemon, OneNotificationPerRequestReadOnceAnswered) {
    const auto menu = [&](const std::string& command) {
        return "menu " + file("chosen") + " 0 d Bash command\\r\\n\\r\\n  " + command +
               "\\r\\n\\r\\nDo you want to proceed?|Yes|No";
    };
    const std::string id = start({"raw", "print \\e[?2004h> ", "read-until 0d",
                                  menu("printf first"), "read-until 0d", menu("printf second")});
    waitFor(id, "screen_state", "empty_input_box");
    daemon.ok("session.steer", {{"id", id}, {"prompt", "go"}});
    const auto notes = [&] { return notificationsOf(daemon, id); };
    const auto shown = [&](const std::string& words) {
        return quord_test::waitFor([&] {
            const auto mine = notes();
            return mine.size() == 1 && !mine[0].value("read", false) &&
                   mine[0].value("body", "").find(words) != std::string::npos;
        });
    };
    ASSERT_TRUE(shown("printf first")) << daemon.ok("notification.list").dump();
    EXPECT_EQ(notes()[0]["id"], "perm:" + id);
    EXPECT_EQ(notes()[0]["body"], "Do you want to proceed?\nBash command\nprintf first");
    daemon.ok("session.input", {{"id", id}, {"data", "\r"}});
    EXPECT_TRUE(quord_test::waitFor([&] {
        const auto mine = notes();
        return mine.size() == 1 && mine[0].value("read", false);
    })) << "answered, it counts as read";
    waitFor(id, "screen_state", "empty_input_box");
    daemon.ok("session.input", {{"id", id}, {"data", "\r"}});
    // The next dialog replaces the answered one: still one notification, unread again.
    ASSERT_TRUE(shown("printf second"));
    daemon.ok("session.input", {{"id", id}, {"data", "\r"}});
    EXPECT_TRUE(quord_test::waitFor([&] {
        const auto mine = notes();
        return mine.size() == 1 && mine[0].value("read", false);
    }));
}

// A notification the program writes is raised once, whichever read of the holder brings it:
// here the state that ends the watch's wait after the program's quiet start.
TEST_F(AgentDaemon, AProgramsNotificationIsRaisedOnce) {
    const std::string id = start({"raw", "print \\e[?2004h> ", "sleep 2000",
                                  "print \\e]9;hello-note\\a", "sleep 600000"});
    ASSERT_TRUE(quord_test::waitFor([&] { return !notificationsOf(daemon, id).empty(); }))
        << daemon.ok("notification.list").dump();
    std::this_thread::sleep_for(1s);
    const auto mine = notificationsOf(daemon, id);
    ASSERT_EQ(mine.size(), 1u) << daemon.ok("notification.list").dump();
    EXPECT_EQ(mine[0]["body"], "hello-note");
}

}  // namespace
