// The local daemon process manager with a fake daemon: where the program is found, how it is
// started (arguments, environment, its own session, a private socket folder), the ping wait
// and its exit tolerance, one launch per socket, and stopping only what it started.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <fstream>

#include "DaemonStandIn.hpp"
#include "client/DaemonDiscovery.hpp"
#include "client/DaemonProcessManager.hpp"
#include "sys/tests/test_paths.hpp"

namespace quorlex::client {
namespace {

using namespace std::chrono_literals;
using testing::await;
using testing::TempDir;

// The Discovery tests only copy this program to see which path is chosen; the ProcessManager tests
// run it in place through QUOR_RADOZU_BIN.
const std::string fakeDaemon =
    quor_sys::testing::sourcePath("app/QuorlexKit/client/tests/fakes/quord");

void makeDirs(const std::string& path) {
    std::filesystem::create_directories(path);
}
// Only the file name tells a daemon from the command line client here, as the content is the same.
// The mode is set explicitly, so the copy is executable whatever the source's mode, and a repeated
// install overwrites the earlier one.
void install(const std::string& at) {
    makeDirs(std::filesystem::path(at).parent_path());
    std::filesystem::copy_file(fakeDaemon, at, std::filesystem::copy_options::overwrite_existing);
    std::filesystem::permissions(at, std::filesystem::perms::owner_all);
}
void writeFile(const std::string& path, const std::string& text) {
    makeDirs(std::filesystem::path(path).parent_path());
    // The stream is a temporary, so the file is closed and its text written out before a daemon
    // started on the next line can read it.
    std::ofstream(path) << text;
}
// The fake daemon leaves one JSON line per start in its state folder, so the size of this list is
// the number of launches. A folder without the file gives an empty list.
std::vector<Json> launches(const std::string& folder) {
    std::vector<Json> out;
    std::ifstream in(folder + "/launches.jsonl");
    for (std::string line; std::getline(in, line);) out.push_back(Json::parse(line));
    return out;
}

class Discovery : public ::testing::Test {
  protected:
    TempDir root;
    std::string home = root / "home";
    std::string app = root / "prefix/bin";
    Environment environment{{"HOME", home}, {"PATH", "/usr/bin:/bin"}};
};

TEST_F(Discovery, SearchesTheOverrideThenTheAppsFoldersThenTheUsers) {
    // The override is trimmed and its tilde replaced by HOME, so " ~/bin/q \n" heads the list as
    // home + "/bin/q". None of these files needs to exist for the list to be built.
    const auto candidates =
        daemonCandidates(Environment{{"HOME", home}, {"QUOR_RADOZU_BIN", " ~/bin/q \n"}}, app);
    // The order is the preference: within each folder quord comes before quor-router, and the
    // libexec folder is found as a sibling of the app's own bin folder.
    const std::vector<std::string> expected{
        home + "/bin/q",
        app + "/quord",
        app + "/quor-router",
        root / "prefix/libexec/quor/quord",
        root / "prefix/libexec/quor/quor-router",
        home + "/.local/bin/quord",
        home + "/.local/bin/quor-router",
        "/usr/local/bin/quord",
        "/usr/local/bin/quor-router",
        "/usr/bin/quord",
        "/usr/bin/quor-router",
    };
    EXPECT_EQ(candidates, expected);

    struct Case {
        const char* name;
        std::vector<std::string> installed;
        std::optional<std::string> override;
        DiscoveredDaemonBinary found;
    };
    // The flag in the expected result is true when the file found is quor-router, which
    // launchArguments then starts with a subcommand.
    const Case cases[] = {
        {"beside the app",
         {app + "/quord", home + "/.local/bin/quord"},
         std::nullopt,
         {app + "/quord", false}},
        {"the client beside the app",
         {app + "/quor-router"},
         std::nullopt,
         {app + "/quor-router", true}},
        {"the helpers folder",
         {root / "prefix/libexec/quor/quord"},
         std::nullopt,
         {root / "prefix/libexec/quor/quord", false}},
        {"the user's programs",
         {home + "/.local/bin/quord"},
         std::nullopt,
         {home + "/.local/bin/quord", false}},
        {"the override first",
         {app + "/quord", root / "mine/quord"},
         root / "mine/quord",
         {root / "mine/quord", false}},
        {"an override naming the client",
         {root / "mine/quor-router"},
         root / "mine/quor-router",
         {root / "mine/quor-router", true}},
        {"an unusable override is passed over",
         {app + "/quord"},
         root / "mine/missing",
         {app + "/quord", false}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case needs empty folders. The first one installs quord beside the app, and if it
        // stayed, it would win over the quor-router of the second case.
        std::filesystem::remove_all(root / "prefix");
        std::filesystem::remove_all(home);
        std::filesystem::remove_all(root / "mine");
        for (const auto& path : c.installed) install(path);
        Environment env = environment;
        if (c.override) env["QUOR_RADOZU_BIN"] = *c.override;
        EXPECT_EQ(discoverBinary(env, app), c.found);
    }
    // A file that is not executable is no candidate.
    writeFile(root / "mine/plain", "");
    Environment env = environment;
    env["QUOR_RADOZU_BIN"] = root / "mine/plain";
    // The quord found here is the one the last case of the loop installed, so that case has to
    // stay last or keep installing it.
    EXPECT_EQ(discoverBinary(env, app)->path, app + "/quord");
}

TEST_F(Discovery, TheCommandLineClientIsLookedForApart) {
    install(home + "/.local/bin/quor-router");
    // The user's folder is not enough for this search, although the search for a daemon does look
    // there.
    EXPECT_EQ(discoverQuorRadozuCLIBinary(environment, app), std::nullopt);
    install(root / "mine/quor-router");
    install(root / "mine/quord");
    Environment env = environment;
    env["QUOR_RADOZU_BIN"] = root / "mine/quord";
    // The override counts only if it names the client itself; a quor-router lying beside the named
    // quord is not picked up.
    EXPECT_EQ(discoverQuorRadozuCLIBinary(env, app), std::nullopt);
    env["QUOR_RADOZU_BIN"] = root / "mine/quor-router";
    EXPECT_EQ(discoverQuorRadozuCLIBinary(env, app), root / "mine/quor-router");
    install(root / "prefix/libexec/quor/quor-router");
    // The copy in the helpers folder now wins although the override is still set, the reverse of
    // the order used for the daemon.
    EXPECT_EQ(discoverQuorRadozuCLIBinary(env, app), root / "prefix/libexec/quor/quor-router");
}

TEST_F(Discovery, LaunchEnvironmentExtendsPath) {
    // The socket's folder is its state, whichever program starts the daemon.
    EXPECT_EQ(launchArguments({"/x/quord", false}, "/s/q.sock"),
              (std::vector<std::string>{"--state-dir", "/s", "--socket", "/s/q.sock"}));
    // The client takes the same options, but they must stand before its "daemon start" subcommand.
    EXPECT_EQ(launchArguments({"/x/quor-router", true}, "/s/q.sock"),
              (std::vector<std::string>{"--state-dir", "/s", "--socket", "/s/q.sock", "daemon", "start"}));

    const std::string extras = home + "/.local/bin:" + home + "/.bun/bin:/usr/local/bin";
    // Missing folders are appended and those already present are not. An unset PATH starts from
    // the four system folders, an empty entry is dropped, and a duplicate such as the second /bin
    // stays. Entries are compared as text, so "/usr/local/bin/" does not count as
    // "/usr/local/bin", which is added again.
    const std::pair<std::optional<std::string>, std::string> paths[] = {
        {std::nullopt, "/usr/bin:/bin:/usr/sbin:/sbin:" + extras},
        {"/usr/local/bin::/bin:/bin",
         "/usr/local/bin:/bin:/bin:" + home + "/.local/bin:" + home + "/.bun/bin"},
        {"/usr/local/bin/", "/usr/local/bin/:" + extras},
    };
    for (const auto& [path, expected] : paths) {
        // The three variables show the three treatments: HOME feeds the added folders, an
        // inherited socket address is replaced by the new one, and an unrelated variable passes
        // through unchanged.
        Environment base{{"HOME", home}, {"QUOR_CONTROL_SOCKET", "/old"}, {"KEEP", "1"}};
        if (path) base["PATH"] = *path;
        const Environment launched = daemonLaunchEnvironment(base, "/s/q.sock", app);
        EXPECT_EQ(launched.at("PATH"), expected);
        EXPECT_EQ(launched.at("QUOR_CONTROL_SOCKET"), "/s/q.sock");
        EXPECT_EQ(launched.at("KEEP"), "1");
        EXPECT_FALSE(launched.count("QUOR_HOLDER_BIN"));
    }
    // The holder's variable appears only once the file exists; the loop above ran without it and
    // expected no such entry.
    install(root / "prefix/libexec/quor/quor-holder");
    EXPECT_EQ(daemonLaunchEnvironment(environment, "/s", app).at("QUOR_HOLDER_BIN"),
              root / "prefix/libexec/quor/quor-holder");
}

class ProcessManager : public ::testing::Test {
  protected:
    ProcessManager() { testing::application(); }
    // This runs before the members are destroyed, and also after a failed ASSERT, so a launched
    // daemon is told to stop while its folder still exists.
    ~ProcessManager() override { manager.stopLaunchedDaemonIfOwned(); }

    QCoro::Task<std::int32_t> start(const std::string& socket, CancellationToken cancel = {}) {
        return manager.startLocalDaemon(socket, environment, app, std::move(cancel));
    }

    TempDir root;
    std::string app = root / "app";
    std::string sockets = root / "run";
    std::string socket = sockets + "/quord.sock";
    // Nothing is installed in the app folder, so the override is what leads the manager to the
    // fake daemon.
    Environment environment{
        {"HOME", root / "home"}, {"PATH", "/usr/bin:/bin"}, {"QUOR_RADOZU_BIN", fakeDaemon}};
    DaemonProcessManager manager;
};

TEST_F(ProcessManager, StartsAMissingDaemonDetachedAndWaitsForIt) {
    // Neither "new" nor "deeper" exists yet, so the start has to create both folders before the
    // daemon can bind its socket.
    const std::string nested = root / "new/deeper/quord.sock";
    const std::int32_t pid = await(start(nested));
    ASSERT_TRUE(manager.launchedProcess());
    EXPECT_EQ(pid, manager.launchedProcess()->pid());
    const auto started = launches(root / "new/deeper");
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(started[0]["argv"], Json::array({"--state-dir", root / "new/deeper", "--socket", nested}));
    // Its own session, so a terminal's hang-up never reaches it.
    EXPECT_EQ(started[0]["sid"], pid);
    EXPECT_EQ(started[0]["env"]["QUOR_CONTROL_SOCKET"], nested);
    // A result of 0 from rfind with position 0 means that the text begins with this prefix: the
    // caller's folders stay in front and the additions follow.
    EXPECT_EQ(started[0]["env"]["PATH"].get<std::string>().rfind("/usr/bin:/bin:", 0), 0u);
    struct stat st {};
    ASSERT_EQ(::stat((root / "new").c_str(), &st), 0);
    // The check is on the outer of the two new folders, so a private mode on the innermost one
    // alone would not pass. The mask removes the file type bits from the mode.
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    // Answering now, it is not started again.
    EXPECT_EQ(await(start(nested)), pid);
    EXPECT_EQ(launches(root / "new/deeper").size(), 1u);
}

TEST_F(ProcessManager, LaunchesOnlyWhenNobodyAnswers) {
    makeDirs(sockets);
    {
        SCOPED_TRACE("a daemon that answers is left alone");
        testing::DaemonStandIn running(socket);
        running.answer("daemon.ping", {{"pid", 4242}});
        EXPECT_EQ(await(start(socket)), 4242);
        EXPECT_FALSE(manager.launchedProcess());
        manager.stopLaunchedDaemonIfOwned();
    }
    {
        SCOPED_TRACE("a daemon that refuses is reported, not replaced");
        testing::DaemonStandIn refusing(socket);
        // Even an error reply proves that a daemon holds the socket, so the start must pass the
        // error on and launch nothing.
        refusing.replyText("daemon.ping",
                           R"({"ok":false,"error":{"code":"forbidden","message":"no"}})");
        EXPECT_EQ(testing::failureOf<QuorRPCError>(start(socket)),
                  QuorRPCError::daemonError("forbidden", "no"));
        EXPECT_FALSE(manager.launchedProcess());
    }
    {
        SCOPED_TRACE("a stale socket file is replaced");
        testing::bindStaleSocket(socket);
        EXPECT_GT(await(start(socket)), 0);
        // A count of one also confirms that the two blocks above, which used the same folder,
        // launched nothing.
        EXPECT_EQ(launches(sockets).size(), 1u);
    }
}

TEST_F(ProcessManager, ToleratesAQuickExitButNotAFailingOne) {
    writeFile(sockets + "/exit", "1");
    const auto start1 = std::chrono::steady_clock::now();
    EXPECT_EQ(testing::failureOf<QuorRPCError>(start(socket)),
              QuorRPCError::connectionFailed("The local helper exited with status 1."));
    // Thirteen observations of the exit, 120 ms apart.
    EXPECT_GE(std::chrono::steady_clock::now() - start1, 12 * 120ms);

    // Status 0 is not taken as a failure, so the manager goes on waiting for an answer, and with
    // nobody listening the wait ends in the time-out.
    writeFile(sockets + "/exit", "0");
    EXPECT_EQ(testing::failureOf<QuorRPCError>(start(socket)),
              QuorRPCError::timeout("starting the local daemon"));
    EXPECT_EQ(launches(sockets).size(), 2u);
}

TEST_F(ProcessManager, OneLaunchPerSocketAndOnlyOursIsStopped) {
    // The delay keeps the first start waiting while the next two calls are made; with a quick
    // daemon they would find it already answering.
    writeFile(sockets + "/delay", "0.5");
    auto first = start(socket);
    auto second = start(socket);
    // Another socket is refused while a launch is under way, and the message names the socket
    // being started, not the one asked for here.
    const auto refused = testing::failureOf<QuorRPCError>(start(root / "other/quord.sock"));
    EXPECT_EQ(refused, QuorRPCError::connectionFailed("A local helper is already starting at " +
                                                      socket + "."));
    const auto pid = await(std::move(first));
    // The second caller joined the first one's launch, so it gets the same pid and the folder
    // records a single start.
    EXPECT_EQ(await(std::move(second)), pid);
    EXPECT_EQ(launches(sockets).size(), 1u);

    // Stopping clears launchedProcess(), so this handle is taken first; without it the exit could
    // not be observed below.
    const auto process = manager.launchedProcess();
    manager.stopLaunchedDaemonIfOwned();
    EXPECT_FALSE(manager.launchedProcess());
    // The process may need a moment to end after the stop, so this looks up to 200 times, 10 ms
    // apart, about two seconds in all.
    for (int i = 0; i < 200 && process->isRunning(); ++i) std::this_thread::sleep_for(10ms);
    EXPECT_FALSE(process->isRunning());
    // 128 plus the signal number is the shell's way to report an end by signal; with SIGTERM as 15
    // that is 143.
    EXPECT_EQ(process->exitStatus(), 128 + SIGTERM);

    // After the stop another socket may be started.
    EXPECT_GT(await(start(root / "other/quord.sock")), 0);
}

TEST_F(ProcessManager, ACancelledWaitLeavesTheLaunchedProcess) {
    // The delay is far longer than the 300 ms before the cancellation, so the cancellation arrives
    // while the start is still waiting for its first answer.
    writeFile(sockets + "/delay", "5");
    CancellationSource source;
    QTimer::singleShot(300, [&] { source.cancel(); });
    EXPECT_THROW(await(start(socket, source.token())), Cancelled);
    // Cancelling ends the wait but not the ownership: the manager still holds the process, so the
    // fixture's destructor can stop it.
    ASSERT_TRUE(manager.launchedProcess());
    EXPECT_TRUE(manager.launchedProcess()->isRunning());
}

}  // namespace
}  // namespace quorlex::client
