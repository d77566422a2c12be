// Imported terminals: the registration file beside the control socket (read only when it is
// safely ours), the tmux question of which pane a client shows (on fake tmux programs and the
// real one), and the foreground search through both on fake process facts.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>

#include "client/tests/TestSupport.hpp"
#include "terminal/TerminalImagePaste.hpp"
#include "terminal/TerminalImportRegistration.hpp"

namespace quorlex::terminal {
namespace {

namespace fs = std::filesystem;
using client::testing::TempDir;

// Exercises the path from a session to the agent running inside its terminal multiplexer: a JSON
// registration is read from disk, tmux is asked which pane the session's client shows, and the
// search compares both with process facts. The tests take the stages in that order, with the first
// two run against real files and scripts in a temporary folder. The last feeds the search a real
// registration file but replaces tmux and the process table with lambdas. The numbers written by
// the JSON builder are repeated in the session and process tables, so a change to one must be made
// in the others.
const std::string kSession = "term_0123456789ab";

// Both arguments are pasted in unescaped. `extra` lands after the multiplexer object and before
// the closing brace, so it must begin with a comma, as in `,"note":[1]`.
std::string registrationJson(const std::string& paneId = "%3", const std::string& extra = {}) {
    return "{\"session_id\":\"" + kSession +
           "\",\"started_at\":1000,\"holder_pid\":10,\"child_pid\":20,\"client_pid\":30,"
           "\"client_started_at\":1234,\"multiplexer\":{\"socket\":\"/tmp/tmux-1/default\",\"pane_id\":\"" +
           paneId + "\"}" + extra + "}";
}

void writeFile(const std::string& path, const std::string& text, fs::perms mode = fs::perms::owner_read | fs::perms::owner_write) {
    // The stream is a temporary, flushed and closed at the end of this statement, so the content
    // is complete before the mode is set.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
    // Replaces the mode outright, so the umask the file was created under has no influence on the
    // permission cases.
    fs::permissions(path, mode);
}

// A listening socket of our own at `path`.
struct UnixSocket {
    int fd = -1;
    explicit UnixSocket(const std::string& path) {
        fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // The path has to fit `sun_path` with its terminator, since snprintf cuts a longer one
        // short and bind would then create a different name.
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
        // Binding is what makes the socket file appear at `path`; closing the descriptor later
        // does not remove it.
        EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    }
    ~UnixSocket() { ::close(fd); }
};

TEST(ImportRegistration, ReadsOnlyAWellFormedFileThatIsSafelyOurs) {
    TempDir dir;
    const std::string path = dir / "r.json";
    struct Case {
        const char* name;
        std::string text;
        fs::perms mode;
        bool read;
    };
    const auto own = fs::perms::owner_read | fs::perms::owner_write;
    std::string padded = registrationJson();
    // Spaces after the opening brace keep the JSON valid while bringing it to 8,192 bytes: a
    // 200-byte text gets 7,992 of them. One more space in front then gives the 8,193-byte case, so
    // the two differ in size alone.
    padded.insert(1, 8192 - padded.size(), ' ');
    const std::vector<Case> cases = {
        {"well formed, other keys ignored", registrationJson("%3", ",\"note\":[1]"), own, true},
        {"exactly 8,192 bytes", padded, own, true},
        {"8,193 bytes", " " + padded, own, false},
        {"readable by the group", registrationJson(), own | fs::perms::group_read, false},
        {"a pid given as text",
         "{\"session_id\":\"x\",\"started_at\":1,\"holder_pid\":\"10\",\"child_pid\":20,\"client_pid\":30,"
         "\"client_started_at\":1,\"multiplexer\":{\"socket\":\"/s\",\"pane_id\":\"%1\"}}",
         own, false},
        {"a start with a fraction",
         "{\"session_id\":\"x\",\"started_at\":1.5,\"holder_pid\":10,\"child_pid\":20,\"client_pid\":30,"
         "\"client_started_at\":1,\"multiplexer\":{\"socket\":\"/s\",\"pane_id\":\"%1\"}}",
         own, false},
        {"no pane",
         "{\"session_id\":\"x\",\"started_at\":1,\"holder_pid\":10,\"child_pid\":20,\"client_pid\":30,"
         "\"client_started_at\":1,\"multiplexer\":{\"socket\":\"/s\"}}",
         own, false},
        {"not JSON", "{\"session_id\":", own, false},
    };
    for (const auto& c : cases) {
        fs::remove(path);
        writeFile(path, c.text, c.mode);
        EXPECT_EQ(readImportRegistration(path).has_value(), c.read) << c.name;
    }
    writeFile(path, registrationJson());
    const auto read = readImportRegistration(path);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->sessionId, kSession);
    EXPECT_EQ(read->clientStartedAt, 1234);
    EXPECT_EQ(read->multiplexer, (ImportRegistration::Pane{"/tmp/tmux-1/default", "%3"}));
    // A link to a good file, and a missing file, read as nothing.
    fs::create_symlink(path, dir / "link.json");
    // The link's target was read successfully just above, so only the link itself can be the
    // reason for the refusal.
    EXPECT_FALSE(readImportRegistration(dir / "link.json"));
    EXPECT_FALSE(readImportRegistration(dir / "missing.json"));
    // The socket's own file name is dropped and `imports/<id>.json` is put in its folder; neither
    // path has to exist for this.
    EXPECT_EQ(importRegistrationPath("/run/q/quord.sock", kSession), "/run/q/imports/" + kSession + ".json");
}

TEST(ImportRegistration, AsksTmuxWithItsArgumentsAndTakesOneShortAnswer) {
    TempDir dir;
    const std::string socket = dir / "tmux.sock";
    UnixSocket listening(socket);
    const std::string argsFile = dir / "args";
    // Writes an executable script into the temporary folder and returns its path, to be passed as
    // a candidate tmux program.
    auto fake = [&](const std::string& name, const std::string& body) {
        const std::string path = dir / name;
        // Its environment is empty: the shell's own search path is not exported.
        writeFile(path, "#!/bin/sh\nPATH=/usr/bin:/bin\n" + body + "\n", fs::perms::owner_all);
        return path;
    };
    const std::string answers = fake("answers", "for a in \"$@\"; do echo \"$a\"; done > " + argsFile +
                                                    "; env | wc -l >> " + argsFile + "; echo '  20 %3 30  '");
    // The first candidate does not exist, so the answer shows that the next one is tried. The
    // spaces echoed around it are gone from the result.
    EXPECT_EQ(tmuxClientLineUsing({dir / "missing", answers}, socket, 20), "20 %3 30");
    std::ifstream in(argsFile);
    std::vector<std::string> args;
    for (std::string line; std::getline(in, line);) args.push_back(line);
    // The arguments in their order, then the size of an environment the shell alone fills.
    ASSERT_EQ(args.size(), 9u);
    EXPECT_EQ(std::vector<std::string>(args.begin(), args.begin() + 8),
              (std::vector<std::string>{"-N", "-S", socket, "list-clients", "-f", "#{==:#{client_pid},20}",
                                        "-F", "#{client_pid} #{pane_id} #{pane_pid}"}));
    // Not zero, because a shell may export a few variables of its own, such as PWD.
    EXPECT_LE(std::stoi(args[8]), 3);

    // Several lines come back whole, joined by a newline. Refusing them is left to the search,
    // which has its own case for this very answer.
    EXPECT_EQ(tmuxClientLineUsing({fake("two", "echo '20 %3 30'; echo '21 %4 31'")}, socket, 20), "20 %3 30\n21 %4 31");
    const auto started = std::chrono::steady_clock::now();
    // The script would print a good line after five seconds, so an empty result within three shows
    // that the wait is cut off.
    EXPECT_FALSE(tmuxClientLineUsing({fake("slow", "sleep 5; echo '20 %3 30'")}, socket, 20));
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(3));
    // The line printed is a good one; the exit status alone makes it worthless.
    EXPECT_FALSE(tmuxClientLineUsing({fake("fails", "echo '20 %3 30'; exit 1")}, socket, 20));
    EXPECT_FALSE(tmuxClientLineUsing({fake("silent", "true")}, socket, 20));
    // 256 characters are refused and 255 accepted, which fixes the limit from both sides.
    EXPECT_FALSE(tmuxClientLineUsing({fake("long", "head -c 256 /dev/zero | tr '\\0' x")}, socket, 20));
    EXPECT_TRUE(tmuxClientLineUsing({fake("limit", "head -c 255 /dev/zero | tr '\\0' x")}, socket, 20));
    // Only a socket of our own, named by an absolute path.
    EXPECT_FALSE(tmuxClientLineUsing({answers}, argsFile, 20));
    EXPECT_FALSE(tmuxClientLineUsing({answers}, "tmux.sock", 20));
    EXPECT_FALSE(tmuxClientLineUsing({dir / "missing"}, socket, 20));
}

TEST(ImportRegistration, TheRealTmuxAnswersNothingForAClientItDoesNotHave) {
    if (!fs::exists("/usr/bin/tmux") && !fs::exists("/usr/local/bin/tmux")) GTEST_SKIP() << "no tmux";
    TempDir dir;
    const std::string socket = dir / "t.sock";
    const std::string tmux = fs::exists("/usr/bin/tmux") ? "/usr/bin/tmux" : "/usr/local/bin/tmux";
    // Started detached, so the server has a session but no client to list. The sleep keeps that
    // session alive during the question and ends it by itself if the kill below is not reached.
    ASSERT_EQ(std::system((tmux + " -S " + socket + " new-session -d 'sleep 30'").c_str()), 0);
    EXPECT_FALSE(tmuxClientLine(socket, 2));
    std::system((tmux + " -S " + socket + " kill-server").c_str());
}

// ---- The search through an imported terminal ---------------------------------------------

TEST(ImportRegistration, FindsTheRegisteredCodexInThePaneTheHoldersClientShows) {
    TempDir dir;
    const std::string socket = dir / "quord.sock";
    fs::create_directory(dir / "imports");
    const std::string registration = dir / ("imports/" + kSession + ".json");
    // These values agree with the registration: started at 1000, holder 10, and pid 20 as its
    // `child_pid`.
    SessionSnapshot session;
    session.id = kSession;
    session.kind = SessionKind::shell;
    session.startedAt = 1000;
    session.pid = 20;
    session.holderPid = 10;
    // One consistent setting that the search accepts; a case spoils part of it. Process 20 is the
    // tmux client run by holder 10, and process 30 is the codex in pane %3. The registration's
    // `client_pid` is that codex, 30, whereas the `client_pid` tmux prints is 20.
    struct World {
        std::map<pid_t, ProcessFacts> processes{{10, {"quor-holder", 1, 10, 10, 999}},
                                                {20, {"tmux: client", 10, 20, 20, 1000}},
                                                {30, {"codex", 2, 30, 30, 1234}}};
        std::optional<std::string> tmuxLine = "20 %3 30";
        std::string json = registrationJson();
        fs::perms mode = fs::perms::owner_read | fs::perms::owner_write;
        // Runs inside the fake tmux call, so process facts can change between lookups made before
        // the question and after it.
        std::function<void(World&)> whileTmuxRuns;
        std::string id = kSession;
    };
    struct Case {
        const char* name;
        std::function<void(World&)> change;
        bool found;
    };
    // Where two sources must agree, a case changes both to isolate one rule: the pane id without %
    // is `3` in the registration and in tmux's line, so only its form is wrong. In the last case
    // process 20 goes from start 1000 to 1001 during the tmux call, which a search that looked at
    // it only beforehand would miss.
    const std::vector<Case> cases = {
        {"registered and shown", [](World&) {}, true},
        {"a client named tmux", [](World& w) { w.processes[20].name = "tmux"; }, true},
        {"twenty hex digits", [](World& w) { w.id = "term_0123456789abcdef0123"; }, false},
        {"readable by the group", [](World& w) { w.mode |= fs::perms::group_read; }, false},
        {"another holder registered",
         [](World& w) { w.json.replace(w.json.find("\"holder_pid\":10"), 15, "\"holder_pid\":11"); }, false},
        {"the pane runs claude", [](World& w) { w.processes[30].name = "claude"; }, false},
        {"codex restarted", [](World& w) { w.processes[30].started = 1235; }, false},
        {"codex in the background", [](World& w) { w.processes[30].foreground = 31; }, false},
        {"a pane id without %", [](World& w) { w.json = registrationJson("3"); w.tmuxLine = "20 3 30"; }, false},
        {"tmux prints two lines", [](World& w) { w.tmuxLine = "20 %3 30\n21 %4 31"; }, false},
        {"another pane shown", [](World& w) { w.tmuxLine = "20 %4 30"; }, false},
        {"tmux gives nothing", [](World& w) { w.tmuxLine.reset(); }, false},
        {"the client is replaced meanwhile",
         [](World& w) { w.whileTmuxRuns = [](World& now) { now.processes[20].started = 1001; }; }, false},
    };
    for (const auto& c : cases) {
        World world;
        c.change(world);
        session.id = world.id;
        fs::remove(registration);
        writeFile(registration, world.json, world.mode);
        // Puts a registration under the longer id's name too, so that case is not refused merely
        // because its file is absent. The `session_id` inside still names `kSession`.
        if (world.id != kSession) fs::copy_file(registration, dir / ("imports/" + world.id + ".json"),
                                                fs::copy_options::overwrite_existing);
        // Reads the world at the moment of the call, so a change made by `whileTmuxRuns` is seen
        // by later lookups.
        auto facts = [&](pid_t pid) -> std::optional<ProcessFacts> {
            const auto it = world.processes.find(pid);
            if (it == world.processes.end()) return std::nullopt;
            return it->second;
        };
        auto tmux = [&](const std::string& at, pid_t client) -> std::optional<std::string> {
            // The socket must come from the registration, and the client must be the session's pid
            // 20 rather than the registered `client_pid` 30. Cases refused before tmux is asked
            // never reach these checks.
            EXPECT_EQ(at, "/tmp/tmux-1/default");
            EXPECT_EQ(client, 20);
            if (world.whileTmuxRuns) world.whileTmuxRuns(world);
            return world.tmuxLine;
        };
        EXPECT_EQ(hasForegroundAgent(session, socket, socket, facts, tmux), c.found) << c.name;
    }

    // A registration reached through a linked folder is not read.
    session.id = kSession;
    writeFile(registration, registrationJson());
    // The link points back at its own parent folder, so both routes lead to the same file with the
    // same mode.
    fs::create_directory_symlink(dir.path, dir / "linked");
    World world;
    // `at` throws for an unknown pid, so this search may look up only 10, 20 and 30.
    auto facts = [&](pid_t pid) -> std::optional<ProcessFacts> { return world.processes.at(pid); };
    auto tmux = [](const std::string&, pid_t) -> std::optional<std::string> { return "20 %3 30"; };
    // The direct route has to succeed first; otherwise the refusal through the link would prove
    // nothing.
    EXPECT_TRUE(hasForegroundAgent(session, socket, socket, facts, tmux));
    const std::string linked = dir / "linked/quord.sock";
    EXPECT_FALSE(hasForegroundAgent(session, linked, linked, facts, tmux));
}

}  // namespace
}  // namespace quorlex::terminal
