// The real quor-holder on /bin/sh and on the test agent, spoken to over its socket.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "holder/tests/holder_harness.hpp"

using namespace holder_test;

namespace {

// The text travels as an array of byte values, "x" as [120], so control characters need no
// escaping.
json write_bytes(Client& c, const std::string& text) {
    return c.request({{"op", "write"}, {"bytes", std::vector<uint8_t>(text.begin(), text.end())}});
}

}  // namespace

// Follows one shell from launch to shutdown: file modes, the first snapshot, then full and
// continued render frames, which depend on the cursor taken on the way.
TEST(HolderProcess, ShellAnswersInspectWriteAndRenderContinuation) {
    HolderRun h;
    h.start();
    ASSERT_TRUE(h.ready()) << h.stderr_text();
    EXPECT_FALSE(fs::exists(h.spec_path())) << "the launch spec is deleted once read";
    struct stat st {};
    ASSERT_EQ(::stat(h.socket_path().c_str(), &st), 0);
    // The mask drops the file type bits that st_mode carries beside the permissions.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(fs::path(h.socket_path()).parent_path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u) << "the socket's folder is created private";

    Client c(h.socket_path());
    json r = inspect(c);
    ASSERT_TRUE(r["ok"]);
    const json& snap = r["snapshot"];
    EXPECT_TRUE(snap["running"]);
    EXPECT_EQ(snap["meta"]["session_id"], "sess-1");
    EXPECT_EQ(snap["meta"]["kind"], "shell");
    EXPECT_FALSE(snap["meta"].contains("paired_session_id"));
    EXPECT_TRUE(snap["meta"]["child_pid"].is_number());
    // A shell waiting at its prompt leads its own process group, and that group holds the
    // terminal's foreground, so both numbers agree.
    EXPECT_EQ(snap["meta"]["child_pid"], snap["foreground_pgid"]);
    EXPECT_EQ(h.metadata()["child_pid"], snap["meta"]["child_pid"]);

    // The terminal echoes the typed text with the sum unsolved, so "one42" can only come from the
    // shell having run the command. The bytes written are 5 for "echo ", 3 for "one", 9 for the
    // sum and 1 for the return: 18.
    json w = write_bytes(c, "echo one$((40+2))\r");
    EXPECT_EQ(w, json({{"ok", true}, {"written", 18}}));
    ASSERT_TRUE(
        eventually([&] { return screen_text(inspect(c)).find("one42") != std::string::npos; }));

    json full = c.request({{"op", "render"}});
    const json& range = full["snapshot"]["render"];
    // A render without "after" gives a full frame, and "retained" then equals the length of the
    // tail sent with it.
    EXPECT_FALSE(range.contains("after"));
    EXPECT_EQ(range["retained"], full["snapshot"]["pty_tail"].get<std::string>().size());
    json cursor = range["cursor"];
    EXPECT_TRUE(cursor["verbatim"]);

    // Nothing new: the same cursor back, no lines and no tail.
    json same = c.request({{"op", "render"}, {"after", cursor}});
    EXPECT_EQ(same["snapshot"]["render"], json({{"cursor", cursor}, {"after", cursor}}));
    EXPECT_EQ(same["snapshot"]["pty_tail"], "");
    EXPECT_TRUE(same["snapshot"]["screen_lines"].empty());

    write_bytes(c, "echo two$((50+5))\r");
    json next;
    ASSERT_TRUE(eventually([&] {
        // `cursor` is not moved forward between tries, so each reply covers everything since the
        // same point and the last one holds the command's whole output, not just its newest part.
        next = c.request({{"op", "render"}, {"after", cursor}});
        return next["snapshot"]["pty_tail"].get<std::string>().find("two55") != std::string::npos;
    }));
    EXPECT_EQ(next["snapshot"]["render"]["after"], cursor);
    EXPECT_EQ(next["snapshot"]["pty_tail"].get<std::string>().find("one42"), std::string::npos)
        << "a continued frame carries only the new bytes";
    // Offsets count output bytes: a cursor at 100 followed by a tail of 40 bytes must come back as
    // 140. A client can join such frames without a gap or an overlap.
    EXPECT_EQ(next["snapshot"]["render"]["cursor"]["offset"].get<uint64_t>() -
                  cursor["offset"].get<uint64_t>(),
              next["snapshot"]["pty_tail"].get<std::string>().size());
    // A cursor of another run is forgotten: full frame.
    json other = cursor;
    // The offset stays one that was valid a moment ago, so the full frame that follows is owed to
    // the changed instance alone.
    other["instance"] = "00000000-0000-4000-8000-000000000000";
    EXPECT_FALSE(
        c.request({{"op", "render"}, {"after", other}})["snapshot"]["render"].contains("after"));

    // The reply arrives before the holder exits. Afterwards the socket is gone, but the metadata
    // file stays and tells when the session ended.
    EXPECT_EQ(c.request({{"op", "shutdown_holder"}}), json({{"ok", true}}));
    EXPECT_EQ(h.wait_exit(), 0);
    EXPECT_FALSE(fs::exists(h.socket_path()));
    EXPECT_FALSE(h.metadata()["ended_at"].is_null());
}

// A render of the frame its caller holds, just after input, waits for the output that
// follows the input: here a command that answers a key 30 ms late, with nothing echoed.
TEST(HolderProcess, ARenderJustAfterInputWaitsForTheOutputThatFollows) {
    HolderRun h;
    h.start();
    ASSERT_TRUE(h.ready()) << h.stderr_text();
    Client c(h.socket_path());
    // "quiet9" is printed after stty has run, so seeing it proves that echo is off before the test
    // goes on.
    write_bytes(c, "stty -echo; echo quiet$((4+5))\r");
    ASSERT_TRUE(
        eventually([&] { return screen_text(inspect(c)).find("quiet9") != std::string::npos; }));
    // The shell now waits in `read`; the return sent further down lets it continue, and "late42"
    // follows about 30 ms later.
    write_bytes(c, "read x; sleep 0.03; echo late$((6*7))\r");
    json cursor = c.request({{"op", "render"}})["snapshot"]["render"]["cursor"];
    // Waits until two renders in a row give the same cursor, so that no earlier output is still on
    // its way. The exchange stores the new cursor and compares the old one: moving from A to B
    // fails this try, and the next one starts from B.
    ASSERT_TRUE(eventually([&] {
        json same = c.request({{"op", "render"}, {"after", cursor}})["snapshot"]["render"];
        return std::exchange(cursor, same["cursor"]) == same["cursor"];
    }));

    write_bytes(c, "\r");
    // Asked once, without polling: a second try would find "late42" anyway and hide a holder that
    // answered the first with an empty frame.
    json next = c.request({{"op", "render"}, {"after", cursor}});
    EXPECT_NE(next["snapshot"]["pty_tail"].get<std::string>().find("late42"), std::string::npos)
        << next.dump();
    EXPECT_EQ(next["snapshot"]["render"]["after"], cursor);
}

// Short reads and long ones take two ways into the screen; the output keeps its order.
TEST(HolderProcess, ShortAndLongOutputKeepTheirOrder) {
    HolderRun h;
    h.start();
    ASSERT_TRUE(h.ready()) << h.stderr_text();
    Client c(h.socket_path());
    // Prints 200 short lines, with 6000 x after those numbered 0, 50, 100 and 150. That is about
    // 25 kB, and a single tail has to hold all of it.
    write_bytes(c, "stty -echo; i=0; while [ $i -lt 200 ]; do echo s$i; "
                   "[ $((i % 50)) = 0 ] && head -c 6000 /dev/zero | tr '\\0' x; i=$((i+1)); "
                   "done; echo end$((3+4))\r");
    std::string tail;
    ASSERT_TRUE(eventually([&] {
        // Rendered without a cursor, so the tail begins with the oldest output kept rather than
        // with what is new.
        tail = c.request({{"op", "render"}})["snapshot"]["pty_tail"].get<std::string>();
        return tail.find("end7") != std::string::npos;
    })) << tail.substr(tail.size() > 400 ? tail.size() - 400 : 0);
    std::size_t at = 0;
    for (int i = 0; i < 200; ++i) {
        // The terminal turns the newline of echo into "\r\n". The run of x has no newline, so the
        // next short line follows it directly.
        std::string line = "s" + std::to_string(i) + "\r\n";
        if (i % 50 == 0) line += std::string(6000, 'x');
        // The prompt and the typed command come before s0, so its place is searched for. From s1
        // on each line must begin exactly where the last one ended: s0 takes 4 + 6000 bytes, so s1
        // is due 6004 bytes after it. A lost, doubled or swapped piece breaks this.
        const std::size_t found = tail.find(line, at);
        ASSERT_NE(found, std::string::npos) << "s" << i;
        if (i > 0) {
            ASSERT_EQ(found, at) << "after s" << i - 1;
        }
        at = found + line.size();
    }
    EXPECT_EQ(tail.compare(at, 4, "end7"), 0);
}

// An interactive shell ignores SIGTERM, so an exit code shows that stopping went beyond that
// signal.
TEST(HolderProcess, StopEndsAShellThatIgnoresSigterm) {
    HolderRun h;
    h.start();
    ASSERT_TRUE(h.ready()) << h.stderr_text();
    Client c(h.socket_path());
    EXPECT_EQ(c.request({{"op", "stop"}}), json({{"ok", true}}));
    // Sent straight after the stop, without waiting for the shell to be collected: the session
    // counts as exited from the request on.
    json after = write_bytes(c, "x");
    EXPECT_EQ(after["error_code"], "session_exited");
    EXPECT_EQ(after["error"], "session has already exited");
    EXPECT_FALSE(inspect(c)["snapshot"]["running"]);
    // The stop request records an end time at once; collection follows within the grace.
    EXPECT_FALSE(h.metadata()["ended_at"].is_null());
    ASSERT_TRUE(eventually([&] { return h.metadata()["exit_code"].is_number(); }, 6000));
    // A second stop, on a session that has already ended, is answered like the first.
    EXPECT_EQ(c.request({{"op", "stop"}}), json({{"ok", true}}));
    EXPECT_EQ(c.request({{"op", "shutdown_holder"}}), json({{"ok", true}}));
    EXPECT_EQ(h.wait_exit(), 0);
}

// Here no stop comes first, so the shutdown itself has to end the shell, collect it and record its
// exit code before the holder leaves.
TEST(HolderProcess, ShutdownEndsARunningShellWithinTheGrace) {
    HolderRun h;
    h.start();
    ASSERT_TRUE(h.ready()) << h.stderr_text();
    Client c(h.socket_path());
    auto begin = std::chrono::steady_clock::now();
    EXPECT_EQ(c.request({{"op", "shutdown_holder"}}), json({{"ok", true}}));
    // The wait is longer than the 6 seconds checked next, so a slow shutdown still gives its exit
    // code and fails on the time alone.
    EXPECT_EQ(h.wait_exit(8000), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(6));
    EXPECT_FALSE(fs::exists(h.socket_path()));
    EXPECT_TRUE(h.metadata()["exit_code"].is_number());
}

TEST(HolderProcess, AgentExitCodesAreRecordedAndTheHolderKeepsServing) {
    struct Case {
        std::string last;
        int code;
        json signal;  // the ending signal, beside the code; absent for an exit
    };
    // An agent ended by a signal is recorded with code 1 and the signal beside it: "die 9" gives 1
    // and 9, not the 137 that wait_exit() would make of it. The nullptr entries become JSON null.
    for (const Case& c : {Case{"exit 0", 0, nullptr}, Case{"exit 3", 3, nullptr},
                          Case{"die 9", 1, 9}, Case{"die 15", 1, 15}}) {
        // A new run for each case has its own folder, so the exit code of the case before cannot
        // be read by mistake.
        HolderRun h;
        h.agent({c.last});
        h.start();
        // The agent may have exited before the first ping; the holder has to answer all the same.
        ASSERT_TRUE(h.ready()) << h.stderr_text();
        ASSERT_TRUE(eventually([&] { return h.metadata()["exit_code"].is_number(); })) << c.last;
        EXPECT_EQ(h.metadata()["exit_code"], c.code) << c.last;
        // An absent member is read as null here, which is what the two plain exits expect.
        EXPECT_EQ(h.metadata().value("exit_signal", json()), c.signal) << c.last;
        EXPECT_FALSE(h.metadata()["ended_at"].is_null());
        Client client(h.socket_path());
        json snap = inspect(client)["snapshot"];
        EXPECT_FALSE(snap["running"]);
        // With no child left the member is missing altogether, not null or zero.
        EXPECT_FALSE(snap.contains("foreground_pgid"));
        EXPECT_TRUE(snap["owned_child_shutdown"]);
        EXPECT_EQ(write_bytes(client, "x")["error_code"], "session_exited");
        EXPECT_EQ(client.request({{"op", "shutdown_holder"}}), json({{"ok", true}}));
        EXPECT_EQ(h.wait_exit(), 0);
        EXPECT_FALSE(fs::exists(h.socket_path()));
    }
}

// The helper leads a session of its own, so a signal to the agent's process group would not reach
// it, and closing the terminal would not either.
TEST(HolderProcess, AHelperInItsOwnSessionEndsWithTheAgent) {
    HolderRun h;
    const fs::path pid_file = h.dir() / "helper.pid";
    // The agent stays in read-until while the helper is looked at; the "q" written later lets it
    // go on to its exit.
    h.agent({"raw", "detach " + pid_file.string(), "read-until 71", "exit 0"});
    h.start();
    ASSERT_TRUE(h.ready()) << h.stderr_text();
    ASSERT_TRUE(eventually([&] { return fs::exists(pid_file); }));
    const pid_t helper = std::stoi(read_file(pid_file));
    // Signal 0 sends nothing and just asks whether the process exists. Without this check, a
    // helper that had died early would pass for one ended with the agent.
    ASSERT_EQ(::kill(helper, 0), 0);
    EXPECT_EQ(::getsid(helper), helper);  // out of the agent's session and group
    Client c(h.socket_path());
    EXPECT_TRUE(write_bytes(c, "q")["ok"]);
    ASSERT_TRUE(eventually([&] { return h.metadata()["exit_code"].is_number(); }));
    // Ended and reaped while the holder still runs.
    EXPECT_TRUE(eventually([&] { return ::kill(helper, 0) != 0 && errno == ESRCH; }));
    // The holder still answers, so the helper was not merely cleaned up after the holder's own
    // end.
    EXPECT_TRUE(c.request({{"op", "ping"}}).value("ok", false));
}

// The orphan has lost its parent but the agent lives on, so waiting for the agent's exit before
// collecting other processes would leave a zombie here.
TEST(HolderProcess, AnOrphanOfTheAgentIsReapedWhileTheAgentRuns) {
    HolderRun h;
    const fs::path pid_file = h.dir() / "orphan.pid";
    h.agent({"raw", "orphan " + pid_file.string(), "read-until 71", "exit 0"});
    h.start();
    ASSERT_TRUE(h.ready()) << h.stderr_text();
    ASSERT_TRUE(eventually([&] { return fs::exists(pid_file); }));
    const pid_t orphan = std::stoi(read_file(pid_file));
    // A zombie still answers kill(pid, 0); only a reaped process is gone.
    EXPECT_TRUE(eventually([&] { return ::kill(orphan, 0) != 0 && errno == ESRCH; }));
    Client c(h.socket_path());
    // Collecting the orphan must not be taken for the end of the agent.
    EXPECT_TRUE(inspect(c)["snapshot"]["running"]);
    EXPECT_TRUE(write_bytes(c, "q")["ok"]);
    // The code recorded is the agent's own, from "exit 0", although another process was collected
    // before it.
    ASSERT_TRUE(eventually([&] { return h.metadata()["exit_code"] == 0; }));
}

TEST(HolderProcess, StartUpFailuresReportTheirMessagesAndStatus) {
    struct Case {
        std::string name;
        std::vector<std::string> args;  // empty: --spec <spec file>
        std::string spec_text;          // empty: the default spec
        std::function<void(json&)> edit;
        std::string stderr_prefix;
        bool spec_left;
    };
    // The last member tells whether the spec file survives. It does when the arguments are wrong
    // or the spec cannot be read or parsed; once the spec has been accepted it is deleted, even if
    // the launch then fails. So "{nope" leaves the file, and a program that does not exist does
    // not.
    const std::vector<Case> cases = {
        {"no spec path", {"--spec"}, "", nullptr, "Usage: quor-holder --spec <spec.json>\n", true},
        {"joined form", {"--spec=x"}, "", nullptr, "Usage: quor-holder --spec <spec.json>\n", true},
        {"unreadable",
         {"--spec", "/nonexistent/spec.json"},
         "",
         nullptr,
         "quor-holder failed reading spec /nonexistent/spec.json: ",
         true},
        {"folder",
         {"--spec", "/"},
         "",
         nullptr,
         "quor-holder failed reading spec /: Is a directory\n",
         true},
        {"not utf-8",
         {},
         "{\"title\":\"\xff\"}",
         nullptr,
         "quor-holder failed reading spec ",
         true},
        {"not json",
         {},
         "{nope",
         nullptr,
         "quor-holder invalid spec JSON: key must be a string",
         true},
        {"missing member",
         {},
         "{}",
         nullptr,
         "quor-holder invalid spec JSON: missing field `session_id` at line 1 column",
         true},
        {"empty program",
         {},
         "",
         [](json& s) {
             // An empty program name counts as an empty argv, though another entry follows it.
             s["argv"] = {"", "x"};
         },
         "quor-holder exited with error: holder argv must not be empty\n",
         false},
        {"missing program",
         {},
         "",
         [](json& s) { s["argv"] = {"/nonexistent/agent"}; },
         "quor-holder exited with error: failed spawning command '/nonexistent/agent' in PTY: ",
         false},
    };
    for (const auto& c : cases) {
        HolderRun h;
        // The edit has to come before start(), which writes the spec to disk. Cases with nullptr
        // keep the defaults.
        if (c.edit) c.edit(h.spec());
        h.start(c.args, c.spec_text);
        // Waiting for the exit first also makes sure that the error text is complete when it is
        // read.
        EXPECT_EQ(h.wait_exit(), 1) << c.name;
        // rfind with position 0 matches at the start alone, so this is a prefix test. What follows
        // the prefix, such as the system's wording of an error, is left open.
        EXPECT_EQ(h.stderr_text().rfind(c.stderr_prefix, 0), 0u)
            << c.name << ": " << h.stderr_text();
        EXPECT_EQ(fs::exists(h.spec_path()), c.spec_left) << c.name;
    }
}

TEST(HolderProcess, LastSpecPairWins) {
    HolderRun h;
    // The first pair names a file that does not exist, so reaching ready() proves that the second
    // was used. The lone "--spec" at the end is passed over here, while on its own it brings the
    // usage message.
    h.start({"--spec", "/nonexistent/first.json", "--spec", h.spec_path().string(), "--spec"});
    ASSERT_TRUE(h.ready()) << h.stderr_text();
    Client c(h.socket_path());
    c.request({{"op", "shutdown_holder"}});
    EXPECT_EQ(h.wait_exit(), 0);
}

// The agent writes what it finds at its start into a report, and the test compares that with the
// spec and with the environment the holder was given.
TEST(HolderProcess, AgentEnvironmentSignalsAndTerminal) {
    HolderRun h;
    fs::path report = h.dir() / "report.txt";
    h.spec()["cwd"] = (h.dir() / "missing").string();
    // Three ways a variable can go: TERM and QUOR_SESSION_ID are replaced by the holder's values,
    // COLORTERM and QUOR_BOARD_TASK_ID pass unchanged, and CMUX_TAB_ID is dropped.
    h.spec()["env"] = {{"TERM", "dumb"},
                       {"COLORTERM", "24bit"},
                       {"QUOR_SESSION_ID", "x"},
                       {"CMUX_TAB_ID", "t"},
                       {"QUOR_BOARD_TASK_ID", "b"}};
    h.spec()["cols"] = 500;
    h.spec()["rows"] = 2;
    h.agent({"report " + report.string(), "print ready\\r\\n"});
    ::setenv("NO_COLOR", "1", 1);
    ::setenv("CMUX_PANE_ID", "p", 1);
    ::setenv("LOCAL_EFFICIENCY_LEASE", "secret", 1);
    ::setenv("HOME", h.dir().c_str(), 1);
    // The holder gets a copy of the environment at this moment, so the variables must be set
    // before it and can be taken back right after.
    h.start();
    ::unsetenv("NO_COLOR");
    ::unsetenv("CMUX_PANE_ID");
    ::unsetenv("LOCAL_EFFICIENCY_LEASE");
    ASSERT_TRUE(h.ready()) << h.stderr_text();
    ASSERT_TRUE(eventually([&] { return fs::exists(report); }));
    std::string text = read_file(report);
    for (const char* want :
         {"env TERM=xterm-256color\n", "env COLORTERM=24bit\n", "env QUOR_SESSION_ID=sess-1\n",
          "env QUOR_BOARD_TASK_ID=b\n", "sigpipe default\n"})
        EXPECT_NE(text.find(want), std::string::npos) << want << "\n" << text;
    // "CMUX_" stands for two sources at once: the tab variable from the spec and the pane variable
    // inherited from this program.
    for (const char* unwanted : {"NO_COLOR", "CMUX_", "LOCAL_EFFICIENCY_LEASE"})
        EXPECT_EQ(text.find(unwanted), std::string::npos) << unwanted;
    // The folder asked for does not exist, and the agent is expected in h.dir(), which is both
    // HOME here and the parent of the missing folder.
    EXPECT_NE(text.find("cwd " + h.dir().string() + "\n"), std::string::npos) << text;
    Client c(h.socket_path());
    // The agent writes its report before it prints; the screen settles once "ready" shows.
    ASSERT_TRUE(eventually([&] { return screen_text(inspect(c)).find("ready") != std::string::npos; }));
    json snap = inspect(c)["snapshot"];
    // The agent leads its own session: its pid is its process group.
    std::string pid = std::to_string(snap["meta"]["child_pid"].get<int>());
    EXPECT_NE(text.find("pgid " + pid + "\n"), std::string::npos) << text;
    // The snapshot keeps the folder that was asked for, not the one the agent ended up in.
    EXPECT_EQ(snap["meta"]["cwd"], (h.dir() / "missing").string());
    // 500 x 2 clamps to 400 x 4: resizing to that size changes nothing.
    uint64_t epoch = snap["dialog"]["screen_epoch"];
    EXPECT_EQ(c.request({{"op", "resize"}, {"cols", 400}, {"rows", 4}}), json({{"ok", true}}));
    EXPECT_EQ(inspect(c)["snapshot"]["dialog"]["screen_epoch"], epoch);
    // A real change this time. The geometry of 1 below, after two resize requests, shows that the
    // one to the same size was not counted.
    EXPECT_EQ(c.request({{"op", "resize"}, {"cols", 5}, {"rows", 2}}), json({{"ok", true}}));
    json resized = c.request({{"op", "render"}});
    EXPECT_EQ(resized["snapshot"]["render"]["cursor"]["geometry"], 1);
    EXPECT_GT(resized["snapshot"]["dialog"]["screen_epoch"].get<uint64_t>(), epoch);
    c.request({{"op", "shutdown_holder"}});
    EXPECT_EQ(h.wait_exit(), 0);
}

// The agent prints colour queries and logs the bytes it then reads, so the log shows what the
// holder typed back into the terminal.
TEST(HolderProcess, ColourQueriesAreAnsweredAndNotificationsCollected) {
    HolderRun h;
    fs::path log = h.dir() / "input.log";
    fs::path done = h.dir() / "done";
    // Raw mode comes first: otherwise the terminal would hold the answers back until a line end,
    // and echo them into the output. The first query ends in \a and the second in \e\\, the two
    // ways to close such a sequence.
    std::vector<std::string> script = {"raw",
                                       "log " + log.string(),
                                       "print \\e]10;?\\a\\e]11;?\\e\\\\",
                                       "print \\e]9;hello\\a\\e]777;notify;Title;Body;more\\a",
                                       "print \\e]1",  // a query split across two writes
                                       "sleep 50",
                                       "print 0;?\\a",
                                       "read-count 75",
                                       "touch " + done.string()};
    // Inserting before the last two steps keeps n0 to n32 in order and ahead of the read. The read
    // waits for 75 bytes: three answers of 25, each made of 5 for the opening, 4 for "rgb:", 14
    // for the colour and 2 for the end.
    for (int i = 0; i < 33; ++i)
        script.insert(script.end() - 2, "print \\e]9;n" + std::to_string(i) + "\\a");
    h.agent(script, "claude");
    h.start();
    ASSERT_TRUE(h.ready()) << h.stderr_text();
    // The agent makes this file after reading its 75 bytes, so the log is complete once it exists.
    ASSERT_TRUE(eventually([&] { return fs::exists(done); })) << read_file(log);
    const std::string fg = "\x1b]10;rgb:e6e6/e6e6/e6e6\x1b\\";
    const std::string bg = "\x1b]11;rgb:1616/1717/1818\x1b\\";
    // The third answer belongs to the query split across two writes. Both closing forms are
    // answered with the same ending, in the order asked.
    EXPECT_EQ(read_file(log), fg + bg + fg);
    Client c(h.socket_path());
    json first = inspect(c)["snapshot"]["notifications"];
    // 35 notifications were printed and the first 32 are kept: "hello", the titled one, then n0 to
    // n29. The three after that are not in the list.
    ASSERT_EQ(first.size(), 32u);
    EXPECT_EQ(first[0], "hello");
    // The first semicolon after the title ends it; later ones belong to the body.
    EXPECT_EQ(first[1], "Title: Body;more");
    EXPECT_EQ(first[31], "n29");
    // An inspect hands the collected notifications over, so the next one starts with none.
    EXPECT_TRUE(inspect(c)["snapshot"]["notifications"].empty());
    c.request({{"op", "shutdown_holder"}});
    EXPECT_EQ(h.wait_exit(), 0);
}

TEST(HolderProcess, LargePasteNeitherStallsRequestsNorOutput) {
    HolderRun h;
    fs::path log = h.dir() / "input.log";
    // The agent reads nothing for a while, so the paste cannot all fit the terminal.
    h.agent({"raw", "log " + log.string(), "sleep 1500", "print reading\\r\\n",
             "read-count 262144", "print got-all\\r\\n"},
            "claude");
    h.start();
    ASSERT_TRUE(h.ready()) << h.stderr_text();
    Client c(h.socket_path());
    // Many times what the terminal buffers, small enough that the sanitizer build reads its
    // 1 MB request line quickly on a loaded machine.
    std::vector<uint8_t> paste(1 << 18, 'a');
    // Sent without request(), whose wait for the reply is fixed at 5 seconds; the one below allows
    // 20.
    c.send_raw(json({{"op", "write"}, {"bytes", paste}}).dump() + "\n");
    // Reading the long line takes a while; then the terminal has taken all of it, or the
    // reply says how much and the rest follows.
    json big = json::parse(c.read_line(20000).value_or("null"));
    if (big["ok"] == true) {
        EXPECT_EQ(big["written"], paste.size()) << big.dump();
    } else {
        EXPECT_EQ(big["error_code"], "write_uncertain") << big.dump();
    }
    // Most of the paste may still be waiting for the agent at this point, and another request must
    // be answered within a second regardless.
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_TRUE(inspect(c)["ok"]);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(1));
    ASSERT_TRUE(eventually(
        [&] { return screen_text(inspect(c)).find("got-all") != std::string::npos; }, 20000));
    // The size matches to the byte, so the part written after the reply was neither lost nor sent
    // twice.
    EXPECT_EQ(fs::file_size(log), paste.size());
    c.request({{"op", "shutdown_holder"}});
    EXPECT_EQ(h.wait_exit(), 0);
}

TEST(HolderProcess, ConnectionLineProtocol) {
    HolderRun h;
    h.start();
    ASSERT_TRUE(h.ready()) << h.stderr_text();
    {
        Client c(h.socket_path());
        // Five pieces that earn four replies: the line of blanks gets none, the unknown op gets an
        // error, a "\r" before the newline is accepted, and the array form of ping is answered
        // like the object form. The last piece has no newline yet.
        c.send_raw("{\"op\":\"ping\"}\n   \n{\"op\":\"nope\"}\r\n[\"ping\"]\r\n{\"op\":\"ping\"}");
        EXPECT_EQ(c.read_line(), R"({"ok":true})");
        auto bad = json::parse(c.read_line().value_or("null"));
        EXPECT_EQ(bad["ok"], false);
        EXPECT_EQ(bad["error_code"], "invalid_request");
        EXPECT_EQ(bad.size(), 3u);
        EXPECT_EQ(c.read_line(), R"({"ok":true})");
        // Closing the sending half is what ends the last line; until then the holder has to expect
        // more of it.
        c.shutdown_send();
        EXPECT_EQ(c.read_line(), R"({"ok":true})") << "the last line without newline is answered";
        EXPECT_EQ(c.read_line(), std::nullopt);
    }
    {
        Client c(h.socket_path());
        // The valid ping behind the bad line gets no answer either, since the connection closes at
        // the bad one.
        c.send_raw("{\"op\":\"ping\",\"x\":\"\xff\"}\n{\"op\":\"ping\"}\n");
        EXPECT_EQ(c.read_line(), std::nullopt) << "a line that is not UTF-8 closes the connection";
    }
    {
        Client c(h.socket_path());
        // 17 MiB without a newline: the refusal has to come from the length so far, because the
        // end of the line never arrives.
        std::string huge = "{\"op\":\"ping\",\"pad\":\"" + std::string(17 * 1024 * 1024, 'x');
        c.send_raw(huge);
        auto reply = c.read_line(10000);
        ASSERT_TRUE(reply);
        EXPECT_EQ(json::parse(*reply)["error"], "request line too long");
    }
    // A new connection is still served, so neither of the bad clients has harmed the holder.
    Client c(h.socket_path());
    c.request({{"op", "shutdown_holder"}});
    EXPECT_EQ(h.wait_exit(), 0);
}

// Replies the socket cannot take at once (many large ones asked for in a row, while the peer
// reads nothing) still reach it whole and in their order.
TEST(HolderProcess, RepliesLargerThanTheSocketTakesArriveWholeAndInOrder) {
    HolderRun h;
    h.start();
    ASSERT_TRUE(h.ready()) << h.stderr_text();
    Client c(h.socket_path());
    // The x's fill the output kept by the holder, which makes each inspect reply carry more than
    // 60000 bytes.
    write_bytes(c, "stty -echo; head -c 60000 /dev/zero | tr '\\0' x; echo; echo fill$((4+3))ed\r");
    ASSERT_TRUE(eventually([&] {
        return c.request({{"op", "inspect"}})["snapshot"]["pty_tail"].get<std::string>().find(
                   "fill7ed") != std::string::npos;
    }));
    constexpr int kAsked = 24;  // about 1.5 MiB of replies
    std::string asked;
    // Even places ask for the large reply and odd ones for the small, so two replies in the wrong
    // order differ in shape and are noticed.
    for (int i = 0; i < kAsked; ++i) asked += i % 2 ? "{\"op\":\"ping\"}\n" : "{\"op\":\"inspect\"}\n";
    c.send_raw(asked);
    // Nothing is read during this pause, so the replies pile up until the socket takes no more.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    for (int i = 0; i < kAsked; ++i) {
        SCOPED_TRACE(i);
        auto line = c.read_line();
        ASSERT_TRUE(line);
        if (i % 2) {
            EXPECT_EQ(*line, R"({"ok":true})");
            continue;
        }
        // A torn or mixed line does not throw here; it gives a value that is not an object, and
        // the next check fails with the number of the reply.
        auto reply = json::parse(*line, nullptr, false);
        ASSERT_TRUE(reply.is_object());
        EXPECT_GT(reply["snapshot"]["pty_tail"].get<std::string>().size(), 60000u);
    }
    // The connection still works, and the plain answer also shows that no surplus reply was left
    // waiting ahead of it.
    EXPECT_EQ(c.request({{"op", "ping"}}), json({{"ok", true}}));
}

// First an ordinary file lies at the socket path and must survive; then a real socket left by a
// killed holder must be taken over.
TEST(HolderProcess, OnlyAStaleSocketIsReplaced) {
    {
        HolderRun h;
        // The holder has not run yet, so the test makes the folder itself before it can put a file
        // there.
        fs::create_directories(fs::path(h.socket_path()).parent_path());
        std::ofstream(h.socket_path()) << "keep me";
        h.start();
        EXPECT_EQ(h.wait_exit(), 1);
        EXPECT_EQ(
            h.stderr_text().rfind("quor-holder exited with error: failed binding holder socket " +
                                      h.socket_path() + ": ",
                                  0),
            0u)
            << h.stderr_text();
        EXPECT_EQ(read_file(h.socket_path()), "keep me");
    }
    {
        HolderRun first;
        first.start();
        ASSERT_TRUE(first.ready());
        HolderRun second;
        // The two runs share the socket path alone. Folder, spec and metadata stay separate, so
        // the pids recorded by each can be told apart.
        second.spec()["socket_path"] = first.socket_path();
        ::kill(std::stoi(std::to_string(first.metadata()["holder_pid"].get<int>())), SIGKILL);
        // Collects the killed holder, so it is really gone before the second one starts and the
        // destructor does not signal its number again.
        first.wait_exit();
        ASSERT_TRUE(fs::exists(first.socket_path())) << "a killed holder leaves its socket";
        second.start();
        ASSERT_TRUE(second.ready()) << second.stderr_text();
        Client c(second.socket_path());
        // The pid in the reply matches the second run's own metadata, so it is the new process
        // that answers on the old path.
        EXPECT_EQ(inspect(c)["snapshot"]["meta"]["holder_pid"], second.metadata()["holder_pid"]);
        c.request({{"op", "shutdown_holder"}});
        EXPECT_EQ(second.wait_exit(), 0);
    }
}

TEST(HolderProcess, ManagedProfileIsReadStrictlyAndGatesBeforeTheSocket) {
    {
        HolderRun h;
        // With a single member given, parsing fails, and as with other invalid specs the file
        // stays.
        h.spec()["legacy_work_profile"] = {{"provider", "claude"}};
        h.start();
        EXPECT_EQ(h.wait_exit(), 1);
        // The prefix ends at the opening quote of the name, so the test does not fix which missing
        // member is reported first.
        EXPECT_EQ(h.stderr_text().rfind("quor-holder invalid spec JSON: missing field `", 0), 0u)
            << h.stderr_text();
        EXPECT_TRUE(fs::exists(h.spec_path()));
    }
    HolderRun h;
    fs::path work = h.dir() / "profile" / "work";
    // Of the three folders named in the profile, the test creates the work one alone.
    fs::create_directories(work);
    h.spec()["legacy_work_profile"] = {
        {"id", "p1"},
        {"provider", "Codex"},
        {"label", "Work"},
        {"email", "a@example.com"},
        {"personal_dir", (h.dir() / "profile" / "personal").string()},
        {"work_dir", work.string()},
        {"chrome_profile_dir", (h.dir() / "profile" / "chrome").string()}};
    h.start();
    EXPECT_EQ(h.wait_exit(), 1);
    EXPECT_EQ(h.stderr_text().rfind("quor-holder exited with error: ", 0), 0u) << h.stderr_text();
    // This spec was complete and had been accepted, so it is deleted although the launch is
    // refused, unlike the one above.
    EXPECT_FALSE(fs::exists(h.spec_path()));
    EXPECT_FALSE(fs::exists(h.socket_path())) << "the gate runs before the socket is bound";
    // No metadata is written either, so a refused launch leaves no record that looks like a
    // session.
    EXPECT_FALSE(fs::exists(h.metadata_path()));
}
