// The built quord on temporary state folders, with the built holder running /bin/sh and
// the test agent: start-up rules, bad input, sessions, frames, long poll, queue,
// notifications, guarded actions and restart.
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <tuple>
#include <utility>

#include <gtest/gtest.h>

#include "harness.hpp"
#include "model/SessionSnapshot.hpp"
#include "model/WorkspaceUpdate.hpp"
#include "sys/tests/test_paths.hpp"

namespace {

using namespace quord_test;
using namespace std::chrono_literals;

TEST(Startup, PrivateFolderSocketModesAndOneInstance) {
    TempDir dir;
    const std::string state = dir.path + "/state";
    DaemonProcess first(state);
    ASSERT_TRUE(first.start());
    struct stat st {};
    ASSERT_EQ(::stat(state.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_EQ(::stat(first.socket().c_str(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(first.eventSocket().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // A second daemon on the same folder is refused and says why on its standard error; the
    // first keeps answering.
    DaemonProcess second(state);
    EXPECT_EQ(second.runToExit(), 1);
    EXPECT_NE(second.log().find("quord: another quord already serves " + state), std::string::npos)
        << second.log();
    EXPECT_TRUE(first.ok("daemon.ping").contains("pid"));
    EXPECT_EQ(first.ok("daemon.ping")["socket_path"], first.socket());
}

TEST(Startup, ReplacesAStaleSocketButNoOtherFile) {
    TempDir dir;
    {
        // A socket left behind by a crash.
        int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::string path = dir.path + "/quord.sock";
        std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
        ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        ::close(fd);
    }
    DaemonProcess daemon(dir.path);
    EXPECT_TRUE(daemon.start());
    // A live socket is not stale, and no daemon of another state folder may name it.
    {
        pid_t pid = ::fork();
        if (pid == 0) {
            std::string bin = quordBinary(), sock = daemon.socket(), state = dir.path + "/other";
            int null = ::open("/dev/null", O_WRONLY);
            ::dup2(null, 2);
            ::execl(bin.c_str(), bin.c_str(), "--state-dir", state.c_str(), "--socket",
                    sock.c_str(), "--event-socket", (state + "/events.sock").c_str(),
                    static_cast<char*>(nullptr));
            ::_exit(127);
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
        EXPECT_EQ(WEXITSTATUS(status), 2);
        EXPECT_FALSE(std::filesystem::exists(dir.path + "/other/quord.lock"));
    }
    EXPECT_TRUE(daemon.ok("daemon.ping").contains("pid"));
    daemon.kill(SIGTERM);

    TempDir other;
    const std::string precious = other.path + "/quord.sock";
    { std::ofstream(precious) << "keep me"; }
    DaemonProcess refused(other.path);
    EXPECT_EQ(refused.runToExit(), 1);
    std::ifstream in(precious);
    std::string content;
    std::getline(in, content);
    EXPECT_EQ(content, "keep me");
}

// The daemon keeps its lines in a private log in the state folder.
TEST(Startup, KeepsItsLinesInAPrivateLog) {
    TempDir dir;
    const std::string state = dir.path + "/state";
    DaemonProcess daemon(state);
    ASSERT_TRUE(daemon.start()) << daemon.log();
    struct stat st {};
    ASSERT_EQ(::stat((state + "/quord.log").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    std::ifstream in(state + "/quord.log");
    const std::string log(std::istreambuf_iterator<char>(in), {});
    EXPECT_NE(log.find("quord: listening on " + daemon.socket()), std::string::npos) << log;
}

TEST(Startup, HelpListsEveryOption) {
    auto [status, help] = runCommand(quordBinary() + " --help");
    EXPECT_EQ(status, 0);
    for (const char* option : {"--socket", "--state-dir", "--event-socket", "--config-dir",
                               "--http-port", "--tls-cert", "--tls-key", "--reset-wait"})
        EXPECT_NE(help.find(option), std::string::npos) << option;
}

// The command line starts the daemon with its standard error thrown away: a refused start
// is told by the daemon's own last lines.
TEST(Startup, ARefusedStartShowsTheDaemonsLastLinesThroughTheCommandLine) {
    const std::string cli = quor_sys::testing::builtProgram("quor-radozu");
    ASSERT_EQ(::access(cli.c_str(), X_OK), 0) << cli;
    TempDir dir;
    const std::string state = dir.path + "/state";
    ASSERT_EQ(::mkdir(state.c_str(), 0700), 0);
    std::ofstream(state + "/quord.db").close();  // empty: no store to open
    auto [status, out] = runCommand("QUOR_STATE_DIR='" + state + "' QUORD_BIN='" + quordBinary() +
                                  "' QUOR_HOLDER_BIN='" + holderBinary() + "' " + cli +
                                  " daemon start 2>&1");
    EXPECT_NE(status, 0);
    EXPECT_NE(out.find("timed out waiting for quord socket " + state + "/quord.sock"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("the last lines of " + state + "/quord.log:"), std::string::npos) << out;
    EXPECT_NE(out.find("quord: the store " + state + "/quord.db is empty"), std::string::npos)
        << out;
}

TEST(Startup, ShutdownRepliesThenStops) {
    TempDir dir;
    DaemonProcess daemon(dir.path);
    ASSERT_TRUE(daemon.start());
    Json r = daemon.call("daemon.shutdown");
    EXPECT_TRUE(r.value("ok", false));
    EXPECT_EQ(r["id"], "t-1");
    EXPECT_TRUE(waitFor(
        [&] { return ::kill(daemon.pid(), 0) != 0 || daemon.call("daemon.ping").is_null(); }));
}

TEST(Spawn, AHolderThatFailsToLaunchGivesItsMessageAndLeavesNoSession) {
    TempDir dir;
    DaemonProcess daemon(dir.path, fakesDir() + "/failing-holder");
    ASSERT_TRUE(daemon.start());
    Json r = daemon.call("session.spawn", {{"kind", "shell"}, {"cwd", dir.path}});
    EXPECT_EQ(r["error"]["code"], "holder_error");
    EXPECT_EQ(r["error"]["message"], "Work profile is unavailable or awaiting qualification");
    EXPECT_TRUE(daemon.ok("session.list")["sessions"].empty());
}

TEST(BadInput, GetsTheErrorEnvelopeAndChangesNothing) {
    TempDir dir;
    DaemonProcess daemon(dir.path);
    ASSERT_TRUE(daemon.start());
    struct Case {
        std::string line;
        std::string code;
    };
    const Case cases[] = {
        {"this is not json", "invalid_request"},
        {"[1,2,3]", "invalid_request"},
        {R"({"id":5,"method":"daemon.ping","params":{}})", "invalid_request"},
        {R"({"id":"a","params":{}})", "invalid_request"},
        {R"({"id":"a","method":"board.no_such_method","params":{}})", "unknown_method"},
        {R"({"id":"a","method":"session.inspect","params":[]})", "invalid_params"},
        {R"({"id":"a","method":"session.inspect","params":{"id":5}})", "invalid_params"},
        {R"({"id":"a","method":"session.inspect","params":{"id":"nope"}})", "session_not_found"},
        {R"({"id":"a","method":"notification.post","params":{"body":"no title"}})",
         "invalid_params"},
        {R"({"id":"a","method":"notification.ack","params":{"all":"yes"}})", "invalid_params"},
        {R"({"id":"a","method":"state.snapshot","params":{"workspace_updates":true,"wait_ms":"5"}})",
         "invalid_params"},
        {R"({"id":"a","method":"session.spawn","params":{"kind":"bash"}})", "invalid_params"},
        {R"({"id":"a","method":"session.spawn","params":{"kind":"shell","cwd":"/no/such/folder"}})",
         "invalid_params"},
        {R"({"id":"a","method":"session.spawn","params":{"kind":"shell","model_tier":"Opus"}})",
         "invalid_params"},
    };
    for (const auto& c : cases) {
        std::string reply = exchange(daemon.socket(), c.line + "\n");
        Json r = Json::parse(reply, nullptr, false);
        ASSERT_TRUE(r.is_object()) << c.line << " -> " << reply;
        EXPECT_FALSE(r["ok"].get<bool>()) << c.line;
        EXPECT_TRUE(r["id"].is_string()) << c.line;
        EXPECT_EQ(r["error"]["code"], c.code) << c.line;
        EXPECT_TRUE(r["error"]["message"].is_string()) << c.line;
    }
    EXPECT_TRUE(daemon.ok("session.list")["sessions"].empty());
    EXPECT_TRUE(daemon.ok("notification.list")["notifications"].empty());
    EXPECT_EQ(daemon.ok("daemon.ping")["version"], "0.1.1");
}

TEST(Notifications, SelectionRules) {
    TempDir dir;
    DaemonProcess daemon(dir.path);
    ASSERT_TRUE(daemon.start());
    // The level is read leniently: unknown words and non-text give info, never a refusal.
    const std::pair<Json, const char*> levels[] = {
        {"URGENT", "urgent"}, {"warning", "info"}, {3, "info"}, {nullptr, "info"}};
    for (const auto& [given, expected] : levels) {
        Json r = daemon.ok("notification.post", {{"title", "level"}, {"level", given}});
        EXPECT_EQ(r["level"], expected) << given;
    }
    daemon.ok("notification.clear", {{"all", true}});
    Json posted = daemon.ok("notification.post", {{"title", "only a title"}});
    EXPECT_EQ(posted["title"], "only a title");
    EXPECT_EQ(posted["level"], "info");
    EXPECT_FALSE(posted["read"].get<bool>());
    daemon.ok("notification.post",
              {{"id", "a"}, {"session_id", "s1"}, {"level", "WARN"}, {"title", "t"}});
    daemon.ok("notification.post", {{"id", "b"}, {"session_id", "s1"}, {"title", "t"}});
    daemon.ok("notification.post", {{"id", "c"}, {"session_id", "s2"}, {"title", "t"}});

    EXPECT_EQ(daemon.ok("notification.ack", Json::object())["acked"], 0);
    // Selectors are alternatives: id a, or session s1 (a and b): two become read.
    EXPECT_EQ(daemon.ok("notification.ack", {{"id", "a"}, {"session_id", "s1"}})["acked"], 2);
    EXPECT_EQ(daemon.ok("notification.ack", {{"session_id", "s1"}})["acked"], 0);
    EXPECT_EQ(daemon.ok("notification.list", {{"unread_only", true}})["notifications"].size(), 2u);
    EXPECT_EQ(daemon.ok("notification.list")["notifications"][1]["level"], "warn");
    // Without all, only read ones go.
    EXPECT_EQ(daemon.ok("notification.clear", Json::object())["cleared"], 2);
    EXPECT_EQ(daemon.ok("notification.list")["notifications"].size(), 2u);
    EXPECT_EQ(daemon.ok("notification.clear", {{"all", true}})["cleared"], 2);
    EXPECT_TRUE(daemon.ok("notification.list")["notifications"].empty());
}

TEST(LongPoll, WaitsForAChangeOrTheWaitTime) {
    TempDir dir;
    DaemonProcess daemon(dir.path);
    ASSERT_TRUE(daemon.start());
    Json plain = daemon.ok("state.snapshot");
    EXPECT_EQ(plain["daemon_version"], "0.1.1");
    EXPECT_FALSE(plain.contains("cursor"));

    Json first = daemon.ok("state.snapshot", {{"workspace_updates", true}, {"wait_ms", 0}});
    ASSERT_TRUE(first["cursor"].is_string());
    EXPECT_NO_THROW(quorlex::WorkspaceUpdate::fromJson(plain));
    EXPECT_TRUE(quorlex::WorkspaceUpdate::fromJson(first).full.has_value());
    ASSERT_TRUE(first["full"].is_object());
    const std::string cursor = first["cursor"];

    // No change: held until the wait ends, then an empty change set on the same base.
    auto t0 = std::chrono::steady_clock::now();
    Json idle = daemon.ok("state.snapshot",
                          {{"workspace_updates", true}, {"after", cursor}, {"wait_ms", 400}});
    EXPECT_GE(std::chrono::steady_clock::now() - t0, 350ms);
    EXPECT_EQ(idle["base"], cursor);
    EXPECT_EQ(idle["changes"], Json::object());

    // A change during the wait ends it early and carries only what changed.
    std::thread poster([&] {
        std::this_thread::sleep_for(200ms);
        daemon.ok("notification.post", {{"id", "n1"}, {"title", "changed"}});
    });
    t0 = std::chrono::steady_clock::now();
    Json woke = daemon.ok("state.snapshot",
                          {{"workspace_updates", true}, {"after", cursor}, {"wait_ms", 30000}});
    auto waited = std::chrono::steady_clock::now() - t0;
    poster.join();
    EXPECT_LT(waited, 20s);
    EXPECT_EQ(woke["base"], cursor);
    EXPECT_NE(woke["cursor"], cursor);
    ASSERT_EQ(woke["changes"]["notifications"].size(), 1u);
    EXPECT_TRUE(quorlex::WorkspaceUpdate::fromJson(woke).changes.has_value());
    EXPECT_FALSE(woke["changes"].contains("sessions"));

    // A cursor the daemon does not know gets a complete snapshot.
    Json unknown = daemon.ok("state.snapshot", {{"workspace_updates", true},
                                                {"after", "00000000-0000-4000-8000-000000000000"}});
    EXPECT_TRUE(unknown.contains("full"));
    EXPECT_FALSE(unknown.contains("base"));
}

TEST_F(LiveDaemon, ShellEchoThroughAllThreeFrameShapes) {
    Json s = spawnShellAtPrompt(dir.path);
    const std::string id = s["id"];
    EXPECT_EQ(s["kind"], "shell");
    EXPECT_TRUE(s.contains("holder_pid"));

    Json steer = daemon.ok("session.steer", {{"id", id}, {"prompt", "echo hello-$((40+2))"}});
    EXPECT_TRUE(steer["delivered"].get<bool>());
    EXPECT_FALSE(steer["queued"].get<bool>());

    // Full frame: no `after`, the whole tail, `retained` its length in bytes.
    Json full = frameWith(id, "hello-42");
    ASSERT_TRUE(full.contains("frame_range"));
    EXPECT_FALSE(full["frame_range"].contains("after"));
    EXPECT_EQ(full["frame_range"]["retained"], full["pty_tail"].get<std::string>().size());
    EXPECT_FALSE(full["screen_lines"].empty());
    // The app reads the frame, its strict fields included.
    auto read = quorlex::SessionSnapshot::fromJson(full);
    EXPECT_TRUE(read.frameRange.has_value());
    EXPECT_TRUE(read.screenEpoch.has_value());

    // Unchanged frame once the output has settled.
    Json cursor = full["frame_range"]["cursor"];
    Json unchanged;
    ASSERT_TRUE(waitFor([&] {
        unchanged = daemon.ok("session.terminal_frame", {{"id", id}, {"after", cursor}});
        if (unchanged["frame_range"]["cursor"] == cursor) return true;
        cursor = unchanged["frame_range"]["cursor"];
        return false;
    }));
    EXPECT_EQ(unchanged["frame_range"]["after"], cursor);
    EXPECT_FALSE(unchanged["frame_range"].contains("retained"));
    EXPECT_EQ(unchanged["pty_tail"], "");
    EXPECT_TRUE(unchanged["screen_lines"].empty());

    // Append frame: typed input's output arrives as only the new bytes after the cursor.
    Json typed = daemon.ok(
        "session.terminal_input",
        {{"id", id}, {"expected_started_at", s["started_at"]}, {"data", "echo typed-$((6*7))\r"}});
    EXPECT_EQ(typed["written"], 20);
    Json append = frameWith(id, "typed-42", cursor);
    EXPECT_EQ(append["frame_range"]["after"], cursor);
    EXPECT_EQ(append["pty_tail"].get<std::string>().find("hello-42"), std::string::npos);
    EXPECT_EQ(append["terminal_modes"]["cursor_visible"], true);

    // The program hides its cursor: the frame says so, and typing still reaches the program.
    daemon.ok("session.terminal_input", {{"id", id},
                                         {"expected_started_at", s["started_at"]},
                                         {"data", "printf '\\033[?25l'; echo hid-$((2*3))\r"}});
    Json hidden = frameWith(id, "hid-6");
    EXPECT_EQ(hidden["terminal_modes"]["cursor_visible"], false);
    Json after = daemon.ok(
        "session.terminal_input",
        {{"id", id}, {"expected_started_at", s["started_at"]}, {"data", "echo still-$((3*3))\r"}});
    EXPECT_EQ(after["written"], 20);
    frameWith(id, "still-9");

    // A caller that saw another run of the session is refused.
    Json stale = daemon.call("session.terminal_input",
                             {{"id", id}, {"expected_started_at", 1}, {"data", "x"}});
    EXPECT_EQ(stale["error"]["code"], "session_changed");
}

// A viewer polling frames as fast as output comes sees each move before the holder watch: the
// lines the daemon lists still end up those of the last frame it relayed, and they follow the
// screen on when nobody fetches frames.
TEST_F(LiveDaemon, ListedScreenLinesFollowTheFramesRelayed) {
    Json s = spawn({{"kind", "shell"}, {"cwd", dir.path}});
    const std::string id = s["id"];
    const auto shows = [](const Json& lines, const std::string& text) {
        for (const auto& l : lines)
            if (l.get<std::string>().find(text) != std::string::npos) return true;
        return false;
    };
    const auto listed = [&] { return session(id)["screen_lines"]; };
    Json cursor = frameWith(id, "")["frame_range"]["cursor"];
    daemon.ok("session.terminal_input", {{"id", id}, {"data", "seq 1 300\r"}});
    Json lines;
    ASSERT_TRUE(waitFor([&] {
        const Json frame = daemon.ok("session.terminal_frame", {{"id", id}, {"after", cursor}});
        cursor = frame["frame_range"]["cursor"];
        if (frame["frame_range"].contains("retained")) lines = frame["screen_lines"];
        return shows(lines, "300") && listed() == lines;
    })) << "listed " << listed().dump() << "\nframe " << lines.dump();

    daemon.ok("session.terminal_input", {{"id", id}, {"data", "echo after-$((1+1))\r"}});
    EXPECT_TRUE(waitFor([&] { return shows(listed(), "after-2"); })) << listed().dump();
}

// A terminal that keeps printing has its listed lines read while it prints, and its last
// screen read once it stops, with no frame read to bring them.
TEST_F(LiveDaemon, ListedScreenLinesFollowATerminalThatKeepsPrinting) {
    Json s = spawn({{"kind", "shell"}, {"cwd", dir.path}});
    const std::string id = s["id"];
    daemon.ok("session.terminal_input",
              {{"id", id}, {"data", "for i in $(seq 1 60); do echo tick$i; sleep 0.02; done; "
                                    "echo fin$((2+3))\r"}});
    std::vector<Json> seen;
    const auto done = [](const Json& lines) {
        for (const auto& l : lines)
            if (l.get<std::string>().starts_with("fin5")) return true;
        return false;
    };
    ASSERT_TRUE(waitFor([&] {
        Json lines = session(id)["screen_lines"];
        if (seen.empty() || seen.back() != lines) seen.push_back(lines);
        return done(lines);
    })) << seen.back().dump();
    // The prompt, at least one screen while it printed, and the last.
    EXPECT_GE(seen.size(), 3u);
}

// A read whose cursor is current is held until the terminal has something new: each reply
// carries output, none comes back unchanged while a command sleeps before printing. With
// nothing new it answers unchanged once its wait has passed.
TEST_F(LiveDaemon, ACurrentFrameReadWaitsForTheNextOutput) {
    Json s = spawn({{"kind", "shell"}, {"cwd", dir.path}});
    const std::string id = s["id"];
    Json cursor = settledCursor(id);
    ASSERT_FALSE(cursor.is_null());

    auto t0 = std::chrono::steady_clock::now();
    const Json quiet =
        daemon.ok("session.terminal_frame", {{"id", id}, {"after", cursor}, {"wait_ms", 300}});
    const auto quietFor = std::chrono::steady_clock::now() - t0;
    EXPECT_EQ(quiet["frame_range"]["cursor"], cursor);
    EXPECT_EQ(quiet["pty_tail"], "");
    EXPECT_GE(quietFor, 250ms);
    EXPECT_LT(quietFor, 10s);

    daemon.ok("session.input", {{"id", id}, {"data", "sleep 1; echo late-$((6*7))\r"}});
    cursor = frameWith(id, "late-$((6*7))", cursor)["frame_range"]["cursor"];
    constexpr int waitMs = 20000;
    t0 = std::chrono::steady_clock::now();
    bool printed = false;
    for (int replies = 0; !printed && replies < 20; ++replies) {
        const Json f = daemon.ok("session.terminal_frame",
                                 {{"id", id}, {"after", cursor}, {"wait_ms", waitMs}});
        ASSERT_NE(f["frame_range"]["cursor"], cursor) << "answered with nothing new";
        ASSERT_FALSE(f["pty_tail"].get<std::string>().empty());
        printed = f["pty_tail"].get<std::string>().find("late-42") != std::string::npos;
        cursor = f["frame_range"]["cursor"];
    }
    EXPECT_TRUE(printed);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(waitMs));
}

// The frame read a view makes right behind its typed input shows the echo, from the cursor it
// holds. One made much later still shows all that came since, and one from an older cursor
// gets its own frame from there.
TEST_F(LiveDaemon, AFrameReadBehindTypedInputShowsItsEchoAndAllThatFollowed) {
    Json s = spawnShellAtPrompt(dir.path);
    const std::string id = s["id"];
    Json cursor = settledCursor(id);
    ASSERT_FALSE(cursor.is_null());
    const Json first = cursor;
    // A read that holds long enough for the echo on a loaded machine.
    const auto read = [&](const Json& from) {
        return daemon.ok("session.terminal_frame", {{"id", id}, {"after", from}, {"wait_ms", 3000}});
    };
    const auto type = [&](const std::string& keys) {
        daemon.ok("session.terminal_input", {{"id", id}, {"data", keys}});
    };
    const auto tail = [](const Json& f) { return f["pty_tail"].get<std::string>(); };

    type("e");
    Json f = read(cursor);
    EXPECT_EQ(f["frame_range"]["after"], cursor);
    EXPECT_TRUE(tail(f).ends_with("e")) << tail(f);
    cursor = f["frame_range"]["cursor"];

    type("cho x; sleep 0.3; echo late-$((6*7))\r");
    ASSERT_TRUE(screenShows(id, "late-42"));
    f = read(cursor);
    EXPECT_EQ(f["frame_range"]["after"], cursor);
    EXPECT_TRUE(tail(f).starts_with("cho x; sleep 0.3")) << tail(f);
    EXPECT_NE(tail(f).find("late-42"), std::string::npos) << tail(f);
    cursor = f["frame_range"]["cursor"];

    type("echo again-$((2*3))");
    f = read(first);
    EXPECT_EQ(f["frame_range"]["after"], first);
    EXPECT_TRUE(tail(f).starts_with("echo x; sleep 0.3")) << tail(f);
    daemon.ok("session.terminal_input", {{"id", id}, {"data", "\r"}});
    EXPECT_NE(tail(frameWith(id, "again-6", cursor)).find("again-6"), std::string::npos);
}

// A notification the program writes just after a typed key is raised once, whether the view
// asks for the next frame at once or a while later: whichever read of the holder brings it.
TEST_F(LiveDaemon, ANotificationWrittenBehindATypedKeyIsRaisedOnce) {
    for (const auto pause : {0ms, 300ms}) {
        SCOPED_TRACE(pause.count());
        Json s = spawnShellAtPrompt(dir.path);
        const std::string id = s["id"];
        daemon.ok("session.terminal_input",
                  {{"id", id},
                   {"data", "stty -echo -icanon; head -c1 >/dev/null; sleep 0.05; "
                            "printf '\\033]9;ding-%d\\007' 42; sleep 30\r"}});
        Json cursor = settledCursor(id);
        ASSERT_FALSE(cursor.is_null());
        daemon.ok("session.terminal_input", {{"id", id}, {"data", "x"}});
        std::this_thread::sleep_for(pause);
        daemon.ok("session.terminal_frame", {{"id", id}, {"after", cursor}});
        const auto raised = [&] {
            const Json listed = daemon.ok("notification.list");
            return std::count_if(listed["notifications"].begin(), listed["notifications"].end(),
                                 [&](const Json& n) {
                                     return n.value("session_id", "") == id &&
                                            n.value("body", "") == "ding-42";
                                 });
        };
        EXPECT_TRUE(waitFor([&] { return raised() > 0; }, 3s))
            << daemon.ok("notification.list").dump();
        std::this_thread::sleep_for(300ms);
        EXPECT_EQ(raised(), 1);
        daemon.ok("session.terminal_input", {{"id", id}, {"data", "\x03"}});
    }
}

// A read from a cursor of before a resize gets the frame of the new size at once, even while
// nothing prints: it does not wait for output first.
TEST_F(LiveDaemon, AFrameReadFromBeforeAResizeIsAnsweredAtOnce) {
    Json s = spawnShellAtPrompt(dir.path);
    const std::string id = s["id"];
    daemon.ok("session.terminal_input", {{"id", id}, {"data", "sleep 30\r"}});
    Json cursor = settledCursor(id);
    ASSERT_FALSE(cursor.is_null());
    daemon.ok("session.resize", {{"id", id}, {"cols", 100}, {"rows", 30}});
    const auto t0 = std::chrono::steady_clock::now();
    const Json f = daemon.ok("session.terminal_frame",
                             {{"id", id}, {"after", cursor}, {"wait_ms", 5000}});
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 2s);
    EXPECT_NE(f["frame_range"]["cursor"]["geometry"], cursor["geometry"]);
    daemon.ok("session.terminal_input", {{"id", id}, {"data", "\x03"}});
}

TEST_F(LiveDaemon, TypedInputIsHeldToTheScreenItsSenderSaw) {
    Json s = spawn({{"kind", "shell"}, {"cwd", dir.path}});
    const std::string id = s["id"];
    daemon.ok("session.terminal_input", {{"id", id}, {"data", "echo ready-$((1+1))\r"}});
    ASSERT_TRUE(screenShows(id, "ready-2"));
    auto epochNow = [&] {
        return daemon.ok("session.inspect", {{"id", id}})["screen_epoch"].get<std::uint64_t>();
    };

    // Keys typed one by one, each naming the screen of the frame fetched before the last
    // key: as a view does whose frames trail the echo of its own typing. All arrive, in order.
    // The line ends in "$" and "%" on the way, which reads as a fresh prompt: the state a key
    // names flips with the echo of the one before.
    const std::string line = "echo 'fast-$5 abcdefghij % klmnopqrstuvwxyz' | tr a-z A-Z\r";
    const Json first = daemon.ok("session.terminal_frame", {{"id", id}});
    std::uint64_t behind = first["screen_epoch"], seen = behind;
    std::string behindState = first["screen_state"], seenState = behindState;
    for (char key : line) {
        Json typed = daemon.call("session.terminal_input", {{"id", id},
                                                            {"expected_started_at", s["started_at"]},
                                                            {"expected_screen_state", behindState},
                                                            {"expected_screen_epoch", behind},
                                                            {"data", std::string(1, key)}});
        ASSERT_FALSE(typed.contains("error")) << typed.dump() << " at " << key;
        const Json frame = daemon.ok("session.terminal_frame", {{"id", id}});
        behind = std::exchange(seen, frame["screen_epoch"].get<std::uint64_t>());
        behindState = std::exchange(seenState, frame["screen_state"].get<std::string>());
    }
    ASSERT_TRUE(screenShows(id, "FAST-$5 ABCDEFGHIJ % KLMNOPQRSTUVWXYZ"));
    // A dialog the sender saw is not the prompt now on show.
    Json dialog = daemon.call("session.terminal_input", {{"id", id},
                                                         {"expected_screen_state", "permission_prompt"},
                                                         {"data", "echo dialog\r"}});
    EXPECT_EQ(dialog["error"]["code"], "screen_epoch_changed");

    // A screen the sender has had time to see and has not: refused, and nothing is typed.
    const std::uint64_t old = epochNow();
    daemon.ok("session.terminal_input", {{"id", id}, {"data", "echo moved-$((2+3))\r"}});
    ASSERT_TRUE(screenShows(id, "moved-5"));
    std::this_thread::sleep_for(2s);
    Json stale = daemon.call("session.terminal_input", {{"id", id},
                                                        {"expected_screen_epoch", old},
                                                        {"data", "echo stale-$((2+2))\r"}});
    EXPECT_EQ(stale["error"]["code"], "screen_epoch_changed");
    EXPECT_EQ(stale["error"]["message"].get<std::string>().rfind(
                  "screen epoch advanced from " + std::to_string(old) + " to ", 0),
              0u)
        << stale.dump();
    // Nor is a screen the daemon has not shown.
    Json ahead = daemon.call("session.terminal_input", {{"id", id},
                                                        {"expected_screen_epoch", epochNow() + 5},
                                                        {"data", "echo ahead\r"}});
    EXPECT_EQ(ahead["error"]["code"], "screen_epoch_changed");
    daemon.ok("session.terminal_input",
              {{"id", id}, {"expected_screen_epoch", epochNow()}, {"data", "echo fresh-$((3+3))\r"}});
    ASSERT_TRUE(screenShows(id, "fresh-6"));
    const Json shown = daemon.ok("session.inspect", {{"id", id}});
    for (const auto& l : shown["screen_lines"]) {
        EXPECT_EQ(l.get<std::string>().find("stale"), std::string::npos) << l;
        EXPECT_EQ(l.get<std::string>().find("ahead"), std::string::npos) << l;
        EXPECT_EQ(l.get<std::string>().find("dialog"), std::string::npos) << l;
    }

    // Input of several pieces: the later ones are not held against the echo of the first.
    std::string input = "cat >/dev/null\r";
    while (input.size() < 70000) input += std::string(99, 'x') + "\r";
    input += "\x04" "echo long-$((4+4))\r";
    Json whole = daemon.ok("session.terminal_input",
                           {{"id", id}, {"expected_screen_epoch", epochNow()}, {"data", input}});
    EXPECT_EQ(whole["written"], input.size());
    EXPECT_TRUE(screenShows(id, "long-8"));
}

// Keys and frame reads keep a connection to the holder; one the holder has dropped as idle is
// not used again, so what is typed and read after a pause goes as before it.
TEST_F(LiveDaemon, KeysTypedAfterTheHolderDroppedItsConnectionsArrive) {
    EXPECT_TRUE(daemon.call("daemon.shutdown").value("ok", false));
    daemon.kill(0);
    ::setenv("QUOR_HOLDER_IDLE_MS", "300", 1);
    const bool started = daemon.start();
    ::unsetenv("QUOR_HOLDER_IDLE_MS");
    ASSERT_TRUE(started);
    Json s = spawn({{"kind", "shell"}, {"cwd", dir.path}});
    const std::string id = s["id"];
    Json cursor = frameWith(id, "$")["frame_range"]["cursor"];
    for (const std::string part : {"echo ", "after-", "pause-", "$((2+3))"}) {
        for (char key : part) {
            Json typed = daemon.call("session.terminal_input",
                                     {{"id", id}, {"data", std::string(1, key)}});
            ASSERT_FALSE(typed.contains("error")) << typed.dump() << " at " << key;
        }
        const Json f = daemon.ok("session.terminal_frame",
                                 {{"id", id}, {"after", cursor}, {"wait_ms", 200}});
        cursor = f["frame_range"]["cursor"];
        std::this_thread::sleep_for(700ms);
    }
    daemon.ok("session.terminal_input", {{"id", id}, {"data", "\r"}});
    EXPECT_TRUE(screenShows(id, "after-pause-5"));
}

TEST_F(LiveDaemon, KeysTypedWhileCommandsComeAndGoAreAllWritten) {
    Json s = spawn({{"kind", "shell"}, {"cwd", dir.path}});
    const std::string id = s["id"];
    daemon.ok("session.terminal_input", {{"id", id}, {"data", "echo ready-$((1+1))\r"}});
    ASSERT_TRUE(screenShows(id, "ready-2"));
    // Short commands take and give back the terminal's foreground many times a second, each
    // just after its output; keys typed ahead meanwhile wait in the terminal for the shell.
    daemon.ok("session.terminal_input",
              {{"id", id},
               {"data", "i=0; while [ $i -lt 60 ]; do sleep 0.05; echo tick; i=$((i+1)); done\r"}});
    ASSERT_TRUE(screenShows(id, "tick"));
    const std::string ahead = "echo ahead-abcdefghijklmnopqrstuvwxyz | tr a-z A-Z\r";
    for (char key : ahead) {
        Json typed = daemon.call("session.terminal_input",
                                 {{"id", id}, {"data", std::string(1, key)}});
        ASSERT_FALSE(typed.contains("error")) << typed.dump() << " at " << key;
        std::this_thread::sleep_for(5ms);
    }
    EXPECT_TRUE(screenShows(id, "AHEAD-ABCDEFGHIJKLMNOPQRSTUVWXYZ"));
}

// Typed keys leave the session's watch alone: what they make the terminal print still reaches
// the workspace without a frame read or an inspect, both while the watch polls and once it waits
// in the holder for the next change.
TEST_F(LiveDaemon, TheWorkspaceFollowsTypedKeysWithoutFrameReads) {
    Json s = spawn({{"kind", "shell"}, {"cwd", dir.path}});
    const std::string id = s["id"];
    daemon.ok("session.terminal_input", {{"id", id}, {"data", "echo ready-$((1+1))\r"}});
    ASSERT_TRUE(screenShows(id, "ready-2"));
    auto workspaceShows = [&](const std::string& text) {
        return waitFor([&] {
            const Json state = daemon.ok("state.snapshot");
            for (const auto& session : state["sessions"]) {
                if (session["id"] != id) continue;
                for (const auto& l : session.value("screen_lines", Json::array()))
                    if (l.get<std::string>().find(text) != std::string::npos) return true;
            }
            return false;
        });
    };
    for (const auto& [line, shown, idle] :
         {std::tuple{"echo typed-$((3*3))\r", "typed-9", 0ms},
          std::tuple{"echo later-$((4*4))\r", "later-16", 2500ms}}) {
        // A watch left idle this long has grown its pause to the longest and waits in the holder.
        std::this_thread::sleep_for(idle);
        for (char key : std::string(line)) {
            Json typed = daemon.call("session.terminal_input",
                                     {{"id", id}, {"data", std::string(1, key)}});
            ASSERT_FALSE(typed.contains("error")) << typed.dump() << " at " << key;
        }
        EXPECT_TRUE(workspaceShows(shown)) << shown;
    }
}

// Typing into a view that reads frames: each echo comes in its frame, while the long polls hear
// of the moving screen a few times a second rather than once a key, and in the end of the last
// echo's screen.
TEST_F(LiveDaemon, TypingReachesTheLongPollsAtTheirPaceNotOnceAKey) {
    Json s = spawn({{"kind", "shell"}, {"cwd", dir.path}});
    const std::string id = s["id"];
    daemon.ok("session.terminal_input", {{"id", id}, {"data", "echo ready-$((1+1))\r"}});
    ASSERT_TRUE(screenShows(id, "ready-2"));
    std::string cursor = daemon.ok("state.snapshot", {{"workspace_updates", true}})["cursor"];
    // The session's screen epoch as the long polls told it; read alone after the join.
    Json told;
    auto longPoll = [&] {
        const Json u = daemon.ok(
            "state.snapshot", {{"workspace_updates", true}, {"after", cursor}, {"wait_ms", 300}});
        const bool moved = u["cursor"] != cursor;
        cursor = u["cursor"];
        if (u.contains("changes") && u["changes"].contains("rows"))
            for (const auto& row : u["changes"]["rows"])
                if (row["session"]["id"] == id) told = row["session"]["screen_epoch"];
        return moved;
    };
    std::atomic<bool> typing{true};
    std::atomic<int> answers{0};
    std::thread poll([&] {
        while (typing)
            if (longPoll() && typing) ++answers;
    });
    Json frame = daemon.ok("session.terminal_frame", {{"id", id}});
    const auto started = std::chrono::steady_clock::now();
    const std::string keys = "echo abcdefghijklmnopqrstuvwxyz0123456789";
    for (char key : keys) {
        Json typed =
            daemon.call("session.terminal_input", {{"id", id}, {"data", std::string(1, key)}});
        ASSERT_FALSE(typed.contains("error")) << typed.dump() << " at " << key;
        const Json before = frame["frame_range"]["cursor"];
        ASSERT_TRUE(waitFor([&] {
            frame = daemon.ok("session.terminal_frame",
                              {{"id", id}, {"frame_updates", true}, {"after", before}});
            return frame["frame_range"]["cursor"] != before;
        })) << "no echo of " << key;
    }
    const auto typedFor = std::chrono::steady_clock::now() - started;
    typing = false;
    poll.join();
    const auto bound = static_cast<int>(typedFor / 150ms) + 3;
    EXPECT_LE(answers.load(), bound) << keys.size() << " keys in " << typedFor / 1ms << " ms";
    // The long poll carries the last echo's screen soon after.
    const Json lastEpoch = frame["screen_epoch"];
    EXPECT_TRUE(waitFor(
        [&] {
            if (told != lastEpoch) longPoll();
            return told == lastEpoch;
        },
        3s))
        << told << " against " << lastEpoch;
}

// Keys that name the screen of a program a Ctrl+D of theirs ended reach the shell; keys that
// name a program that ended on its own are refused.
TEST_F(LiveDaemon, KeysTypedBehindTheirOwnCtrlDFollowItAndNoOthers) {
    Json s = spawn({{"kind", "shell"}, {"cwd", dir.path}});
    const std::string id = s["id"];
    daemon.ok("session.terminal_input", {{"id", id}, {"data", "echo ready-$((1+1))\r"}});
    ASSERT_TRUE(screenShows(id, "ready-2"));
    const auto shell = daemon.ok("session.inspect", {{"id", id}})["terminal_foreground_pgid"];
    // What a view shows once `program` is in front, and keys typed on that screen.
    const auto inFront = [&](const std::string& program) {
        daemon.ok("session.terminal_input", {{"id", id}, {"data", program + "\r"}});
        Json frame;
        EXPECT_TRUE(waitFor([&] {
            frame = daemon.ok("session.terminal_frame", {{"id", id}});
            return frame["terminal_foreground_pgid"] != shell;
        }));
        return frame;
    };
    const auto typeOn = [&](const Json& frame, const std::string& keys) {
        return daemon.call("session.terminal_input",
                           {{"id", id},
                            {"expected_started_at", s["started_at"]},
                            {"expected_screen_state", frame["screen_state"]},
                            {"expected_screen_epoch", frame["screen_epoch"]},
                            {"expected_foreground_pgid", frame["terminal_foreground_pgid"]},
                            {"data", keys}});
    };
    const Json cat = inFront("cat");
    ASSERT_FALSE(typeOn(cat, "\x04").contains("error"));
    ASSERT_TRUE(waitFor([&] {
        return daemon.ok("session.inspect", {{"id", id}})["terminal_foreground_pgid"] == shell;
    }));
    for (char key : std::string("echo after-$((2+2))\r"))
        ASSERT_FALSE(typeOn(cat, std::string(1, key)).contains("error")) << key;
    EXPECT_TRUE(screenShows(id, "after-4"));

    const Json sleeper = inFront("sleep 0.3");
    ASSERT_TRUE(waitFor([&] {
        return daemon.ok("session.inspect", {{"id", id}})["terminal_foreground_pgid"] == shell;
    }));
    EXPECT_EQ(typeOn(sleeper, "x")["error"]["code"], "screen_epoch_changed");
}

TEST_F(LiveDaemon, QueuedPromptWaitsForTheEmptyPromptAndTheUsageLimit) {
    Json s = spawn({{"kind", "claude"}, {"cwd", dir.path}, {"prompt", "first task"}});
    const std::string id = s["id"];
    // The spawn prompt waits in the queue until the agent shows its empty prompt.
    ASSERT_TRUE(waitFor([&] {
        Json i = daemon.ok("session.inspect", {{"id", id}});
        for (const auto& l : i["screen_lines"])
            if (l.get<std::string>().find("got: first task") != std::string::npos)
                return i["queued_prompts"].empty();
        return false;
    }));
    EXPECT_EQ(session(id)["active_prompt"], "first task");

    // Behind a usage-limit menu a prompt is held, with its reason.
    daemon.ok("session.steer", {{"id", id}, {"prompt", "hit the limit"}, {"mode", "now"}});
    waitScreen(id, "limit_dialog");
    Json held = daemon.ok("session.steer", {{"id", id}, {"prompt", "after the menu"}});
    EXPECT_FALSE(held["delivered"].get<bool>());
    EXPECT_TRUE(held["queued"].get<bool>());
    EXPECT_EQ(held["held_reason"], "Held behind usage-limit screen guard");
    Json flush = daemon.ok("queue.flush", {{"id", id}});
    EXPECT_FALSE(flush["delivered"].get<bool>());
    EXPECT_EQ(flush["held_reason"], "Held behind usage-limit screen guard");
    EXPECT_EQ(session(id)["rate_limit"]["reason"].is_string(), true);
    ASSERT_EQ(daemon.ok("queue.list", {{"id", id}})["queued_prompts"].size(), 1u);

    // Leaving the menu brings back the empty prompt, and the held prompt goes in.
    // Ordinary typing is refused there; ESC goes through to the menu.
    EXPECT_EQ(daemon.call("session.terminal_input", {{"id", id}, {"data", "q"}})["error"]["code"],
              "limit_dialog_blocked");
    daemon.ok("session.terminal_input", {{"id", id}, {"data", "\x1b"}});
    ASSERT_TRUE(waitFor([&] {
        Json i = daemon.ok("session.inspect", {{"id", id}});
        for (const auto& l : i["screen_lines"])
            if (l.get<std::string>().find("got: after the menu") != std::string::npos) return true;
        return false;
    }));
    EXPECT_TRUE(daemon.ok("queue.list", {{"id", id}})["queued_prompts"].empty());
}

// An API key's per-minute limit leaves its error above an idle prompt and names no reset: the
// program waits at its prompt, so a prompt queued behind it goes in instead of waiting for good.
TEST_F(LiveDaemon, ARateLimitErrorAboveThePromptHoldsNothingForGood) {
    Json s = spawn({{"kind", "claude"}, {"cwd", dir.path}});
    const std::string id = s["id"];
    ASSERT_TRUE(waitFor([&] { return session(id)["state"] == "idle"; }));
    daemon.ok("session.steer", {{"id", id}, {"prompt", "ratecap"}, {"mode", "now"}});
    ASSERT_TRUE(screenShows(id, "limit for your organization"));
    waitScreen(id, "empty_input_box");
    EXPECT_NE(session(id)["state"], "rate_limited");

    daemon.ok("session.steer", {{"id", id}, {"prompt", "after the error"}});
    EXPECT_TRUE(screenShows(id, "got: after the error"));
    EXPECT_TRUE(waitFor([&] { return session(id)["queued_prompts"].empty(); }));
}

TEST_F(LiveDaemon, InterruptReachesAUsageLimitMenu) {
    Json s = spawn({{"kind", "claude"}, {"cwd", dir.path}});
    const std::string id = s["id"];
    waitScreen(id, "empty_input_box");
    daemon.ok("session.steer", {{"id", id}, {"prompt", "hit the limit"}, {"mode", "now"}});
    waitScreen(id, "limit_dialog");
    // Ctrl-C goes to the menu through its guarded path; the prompt waits for the next empty
    // prompt instead of carrying a refusal of the holder.
    Json r = daemon.ok("session.steer", {{"id", id}, {"prompt", "next"}, {"mode", "interrupt"}});
    EXPECT_FALSE(r["delivered"].get<bool>());
    EXPECT_TRUE(r["queued"].get<bool>());
    EXPECT_EQ(r["held_reason"], "Waiting for the agent's empty prompt");
}

TEST_F(LiveDaemon, QueueEditing) {
    Json s = spawn({{"kind", "claude"}, {"cwd", dir.path}});
    const std::string id = s["id"];
    waitScreen(id, "empty_input_box");
    // Held behind the usage-limit menu, the queue stays put while it is edited.
    daemon.ok("session.steer", {{"id", id}, {"prompt", "hit the limit"}});
    waitScreen(id, "limit_dialog");
    std::vector<std::string> ids;
    for (const char* text : {"a", "b", "c"})
        ids.push_back(
            daemon.ok("queue.add", {{"id", id}, {"prompt", text}})["queued_prompts"].back()["id"]);
    auto texts = [](const Json& q) {
        std::string out;
        for (const auto& p : q["queued_prompts"]) out += p["text"].get<std::string>();
        return out;
    };
    EXPECT_EQ(texts(daemon.ok("queue.move", {{"id", id}, {"prompt_id", ids[2]}, {"index", 0}})),
              "cab");
    EXPECT_EQ(texts(daemon.ok("queue.remove", {{"id", id}, {"prompt_id", ids[0]}})), "cb");
    EXPECT_EQ(daemon.call("queue.move",
                          {{"id", id}, {"prompt_id", ids[1]}, {"index", "0"}})["error"]["code"],
              "invalid_params");
    EXPECT_EQ(daemon.call("queue.move",
                          {{"id", id}, {"prompt_id", ids[1]}, {"index", 2}})["error"]["code"],
              "invalid_params");
    EXPECT_EQ(daemon.call("queue.remove", {{"id", id}, {"prompt_id", "missing"}})["error"]["code"],
              "prompt_not_found");
    EXPECT_EQ(texts(daemon.ok("queue.list", {{"id", id}})), "cb");
    // The queue is durable.
    daemon.kill(SIGKILL);
    ASSERT_TRUE(daemon.start());
    EXPECT_EQ(texts(daemon.ok("queue.list", {{"id", id}})), "cb");
    EXPECT_EQ(daemon.ok("queue.clear", {{"id", id}})["cleared"], 2);
    Json empty = daemon.ok("queue.flush", {{"id", id}});
    EXPECT_FALSE(empty["delivered"].get<bool>());
    EXPECT_EQ(empty["held_reason"], "Queue is empty");
}

TEST_F(LiveDaemon, PermissionScreenNotifiesAndGuardsTheAnswer) {
    Json s = spawn({{"kind", "claude"}, {"cwd", dir.path}});
    const std::string id = s["id"];
    waitScreen(id, "empty_input_box");
    daemon.ok("session.steer", {{"id", id}, {"prompt", "needs permission"}});
    Json shown = waitScreen(id, "permission_prompt");
    ASSERT_EQ(shown["screen_state"], "permission_prompt");
    EXPECT_EQ(shown["state"], "needs_permission");

    bool notified = false;
    waitFor([&] {
        Json list = daemon.ok("notification.list");
        for (const auto& n : list["notifications"])
            if (n["id"].get<std::string>().rfind("perm:" + id, 0) == 0 && n["session_id"] == id)
                notified = true;
        return notified;
    });
    EXPECT_TRUE(notified);

    const std::uint64_t epoch = shown["screen_epoch"];
    Json params{{"id", id},
                {"action", "approve"},
                {"expected_started_at", shown["started_at"]},
                {"expected_screen_state", "permission_prompt"},
                {"expected_screen_epoch", epoch + 1000}};
    EXPECT_EQ(daemon.call("session.action_checked", params)["error"]["code"],
              "screen_epoch_changed");
    params["expected_screen_state"] = "folder_trust_dialog";
    params["expected_screen_epoch"] = epoch;
    EXPECT_EQ(daemon.call("session.action_checked", params)["error"]["code"],
              "action_prompt_changed");
    params.erase("expected_screen_state");
    EXPECT_EQ(daemon.call("session.action_checked", params)["error"]["code"], "invalid_params");
    params["expected_screen_state"] = "permission_prompt";
    params["action"] = "trust_folder";
    EXPECT_EQ(daemon.call("session.action_checked", params)["error"]["code"],
              "folder_trust_dialog_required");

    params["action"] = "approve";
    Json applied = daemon.ok("session.action_checked", params);
    EXPECT_TRUE(applied["applied"].get<bool>());
    daemon.ok("session.input", {{"id", id}, {"data", "\r"}});
    waitScreen(id, "empty_input_box");
    // The dialog has gone, so its notification counts as read.
    EXPECT_TRUE(waitFor([&] {
        return daemon.ok("notification.list", {{"unread_only", true}})["notifications"].empty();
    }));
}

TEST_F(LiveDaemon, RestartReattachesLiveHoldersAndEndsLostOnes) {
    Json s = spawn({{"kind", "shell"}, {"cwd", dir.path}});
    const std::string id = s["id"];
    const pid_t holderPid = s["holder_pid"];

    // A clean shutdown leaves the holder running.
    EXPECT_TRUE(daemon.call("daemon.shutdown").value("ok", false));
    daemon.kill(0);
    EXPECT_EQ(::kill(holderPid, 0), 0);
    ASSERT_TRUE(daemon.start());
    // A crash too.
    daemon.kill(SIGKILL);
    ASSERT_TRUE(daemon.start());

    Json again = session(id);
    ASSERT_FALSE(again.is_null());
    EXPECT_NO_THROW(quorlex::WorkspaceUpdate::fromJson(daemon.ok("state.snapshot")));
    EXPECT_FALSE(again.contains("ended_at"));
    EXPECT_EQ(again["started_at"], s["started_at"]);
    daemon.ok("session.terminal_input", {{"id", id}, {"data", "echo back-$((40+2))\r"}});
    frameWith(id, "back-42");

    // A holder killed under the daemon shows as ended.
    ::kill(holderPid, SIGKILL);
    EXPECT_TRUE(waitFor([&] { return session(id).contains("ended_at"); }));
    EXPECT_NE(session(id)["state"], "idle");
    EXPECT_EQ(daemon.call("session.steer", {{"id", id}, {"prompt", "x"}})["error"]["code"],
              "session_not_found");

    // And stays ended across another restart; closing removes it.
    daemon.kill(SIGKILL);
    ASSERT_TRUE(daemon.start());
    EXPECT_TRUE(session(id).contains("ended_at"));
    EXPECT_TRUE(
        daemon.ok("session.close", {{"id", id}, {"device_id", "local"}})["stopped"].get<bool>());
    EXPECT_TRUE(session(id).is_null());
}

TEST_F(LiveDaemon, HookAndStatusLineEventsReachTheSession) {
    Json s = spawn({{"kind", "claude"}, {"cwd", dir.path}});
    const std::string id = s["id"];
    waitScreen(id, "empty_input_box");
    // One connection carrying several lines, the last without its line feed; junk is skipped.
    std::string lines = "not json\n" +
                        Json{{"kind", "hook"},
                             {"event", "UserPromptSubmit"},
                             {"quor_session_id", id},
                             {"cwd", dir.path},
                             {"payload", Json::object()}}
                            .dump() +
                        "\n" +
                        Json{{"kind", "claude_statusline"},
                             {"quor_session_id", id},
                             {"profile_id", "work"},
                             {"model", "claude-sonnet-5-5"},
                             {"window_5h", {{"used_percent", 12.5}, {"reset_at", nullptr}}},
                             {"window_7d", nullptr}}
                            .dump() +
                        "\n" +
                        Json{{"kind", "hook"},
                             {"event", "PreToolUse"},
                             {"quor_session_id", id},
                             {"cwd", dir.path},
                             {"payload", Json::object()}}
                            .dump();
    exchange(daemon.eventSocket(), lines, 500);
    EXPECT_TRUE(waitFor([&] { return session(id)["state"] == "tool_running"; }));
    EXPECT_EQ(session(id)["model"], "claude-sonnet-5-5");
    // Events for unknown sessions change nothing.
    exchange(daemon.eventSocket(),
             Json{{"kind", "hook"}, {"event", "Stop"}, {"quor_session_id", "nope"}}.dump() + "\n",
             200);
    EXPECT_EQ(session(id)["state"], "tool_running");
}

}  // namespace
