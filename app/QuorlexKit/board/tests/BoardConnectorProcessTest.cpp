// The connector's install and sign-in run as a real child of /usr/bin/env, with a fake npm and
// vercel that record their arguments, folder and environment: the pinned packages without
// their install scripts, the environment less the redirecting variables, the exit status as
// the outcome, and a run ended from outside.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "board/BoardConnectorProcess.hpp"
#include "store/tests/StoreTestSupport.hpp"
#include "sys/tests/test_paths.hpp"

namespace quorlex::board {
namespace {

namespace fs = std::filesystem;
using Step = BoardConnectorProcess::Step;
using client::testing::TempDir;
using store::testing::spinUntil;

// Each test works in its own temporary folder, which holds a home, a tools folder and the record
// file. launchFor() turns a step and the base environment into a launch, and run() starts it and
// hands back a result that completes or throws BoardConnectorError when awaited. The fake tool
// takes its pause and exit status from the scenario file, so scenario() comes before a run, and
// recorded() reads back what the child saw.
class BoardConnector : public ::testing::Test {
  protected:
    void SetUp() override {
        client::testing::application();
        fs::create_directories(tools);
        // One fake serves under both names. copy_file carries the permissions over too, so an
        // executable source gives executable tools.
        for (const char* name : {"npm", "vercel"})
            fs::copy_file(
                quor_sys::testing::sourcePath("app/QuorlexKit/board/tests/fakes/connector-tool"),
                tools + "/" + name);
        // The tools folder leads PATH so that the fakes win over an installed npm or vercel.
        // Variables meant to be removed have to be set here, as an unset one would be missing from
        // the child whatever launchFor() did.
        base = {{"HOME", home},          {"PATH", tools + ":/usr/bin:/bin"}, {"CONNECTOR_RECORD", record},
                {"NODE_OPTIONS", "--x"}, {"VERCEL_TOKEN", "secret"},         {"CI", "1"},
                {"LANG", "C.UTF-8"}};
    }
    // The temporary stream closes at the end of the statement, so the file is complete before any
    // child can read it.
    void scenario(int pause, int status) { std::ofstream(record + ".scenario") << pause << ' ' << status << '\n'; }
    // The recorded lines with `prefix`, the prefix taken off.
    std::vector<std::string> recorded(const std::string& prefix) const {
        std::ifstream in(record);
        std::vector<std::string> out;
        for (std::string line; std::getline(in, line);)
            if (line.starts_with(prefix)) out.push_back(line.substr(prefix.size()));
        return out;
    }
    BoardConnectorProcess::Launch launch(Step step) const {
        // The socket is only a path handed on as QUOR_CONTROL_SOCKET; nothing has to listen on it.
        return BoardConnectorProcess::launchFor(step, home, base, "/run/quord.sock", root / "app");
    }
    // Lays out a node_modules folder with a program, its .bin link and a manifest. The copy and
    // the link both fail if their target exists, so an earlier layout must be removed before a
    // second call.
    void installPinnedProgram(const std::string& version) const {
        const fs::path folder = fs::path(home) / BoardConnectorProcess::folderUnderHome / "node_modules";
        fs::create_directories(folder / ".bin");
        fs::create_directories(folder / "vercel");
        fs::copy_file(
            quor_sys::testing::sourcePath("app/QuorlexKit/board/tests/fakes/connector-tool"),
            folder / "vercel/cli");
        // A relative link resolves from the folder it lies in, here .bin, hence the step up.
        fs::create_symlink("../vercel/cli", folder / ".bin/vercel");
        std::ofstream(folder / "vercel/package.json") << R"({"name":"vercel","version":")" << version << "\"}";
    }

    // Members are built in this order: root must precede the paths made from it, and process,
    // declared last, is destroyed before the folder.
    TempDir root;
    std::string home = root / "home", tools = root / "tools", record = root / "record";
    client::Environment base;
    BoardConnectorProcess process;
};

TEST_F(BoardConnector, InstallRunsNpmForThePinnedPackagesWithoutTheirScripts) {
    scenario(0, 0);
    client::testing::await(process.run(Step::install, launch(Step::install)));
    EXPECT_EQ(recorded("arg="),
              (std::vector<std::string>{"install", "--prefix", home + "/.local/share/quor-radozu/board-sdk",
                                        "--ignore-scripts", "--no-audit", "--no-fund", "--save-exact",
                                        "@vercel/board@0.53.0", "vercel@59.23.0"}));
    // The child runs in the root folder, so the install location rests on --prefix alone.
    EXPECT_EQ(recorded("cwd="), std::vector<std::string>{"/"});
    const auto env = recorded("env=");
    const auto has = [&](const std::string& entry) { return std::find(env.begin(), env.end(), entry) != env.end(); };
    EXPECT_TRUE(has("VERCEL_TELEMETRY_DISABLED=1"));
    EXPECT_TRUE(has("QUOR_CONTROL_SOCKET=/run/quord.sock"));
    EXPECT_TRUE(has("LANG=C.UTF-8"));
    for (const auto& e : env) {
        // The equals sign keeps a removed name from matching a longer variable that merely begins
        // with it.
        for (const auto& removed : BoardConnectorProcess::removedVariables())
            EXPECT_FALSE(e.starts_with(removed + "=")) << e;
    }
    EXPECT_FALSE(process.active());

    // Any text the user sees comes from the step, not from the status: 3 does not appear in the
    // message.
    scenario(0, 3);
    try {
        client::testing::await(process.run(Step::install, launch(Step::install)));
        ADD_FAILURE() << "a failed npm run succeeded";
    } catch (const BoardConnectorError& e) {
        EXPECT_EQ(std::string(e.what()), "Connector installation failed. Check Node.js 22.18+ and npm, then try again.");
    }
}

// The program in the connector folder is used only when its manifest names the pinned version,
// 59.23.0. Otherwise the bare name is left for env to find on PATH.
TEST_F(BoardConnector, SignInPrefersThePinnedConnectorProgramElseTheSearchPath) {
    scenario(0, 0);
    EXPECT_EQ(launch(Step::signIn).arguments, (std::vector<std::string>{"vercel", "login"}));
    client::testing::await(process.run(Step::signIn, launch(Step::signIn)));
    EXPECT_EQ(recorded("program="), std::vector<std::string>{tools + "/vercel"});
    EXPECT_EQ(recorded("arg="), std::vector<std::string>{"login"});

    // A program of another version in the connector folder was not installed by the setup.
    installPinnedProgram("60.0.0");
    EXPECT_EQ(launch(Step::signIn).arguments.front(), "vercel");
    fs::remove_all(fs::path(home) / ".local");
    installPinnedProgram("59.23.0");
    const std::string pinned = home + "/.local/share/quor-radozu/board-sdk/node_modules/.bin/vercel";
    EXPECT_EQ(launch(Step::signIn).arguments, (std::vector<std::string>{pinned, "login"}));
    client::testing::await(process.run(Step::signIn, launch(Step::signIn)));
    // One entry after two runs: the record describes the latest run only.
    EXPECT_EQ(recorded("program="), std::vector<std::string>{pinned});

    // A manifest that is a FIFO is not waited on: the program does not count as pinned.
    const fs::path manifest = fs::path(home) / BoardConnectorProcess::folderUnderHome / "node_modules/vercel/package.json";
    fs::remove(manifest);
    // Opening a FIFO for reading normally blocks until a writer appears, and none ever does here,
    // so a plain open of the manifest would hang this call.
    ASSERT_EQ(::mkfifo(manifest.c_str(), 0600), 0);
    EXPECT_EQ(launch(Step::signIn).arguments.front(), "vercel");
}

TEST_F(BoardConnector, ARunEndedFromOutsideOrNeverStartedFails) {
    scenario(30, 0);
    auto running = process.run(Step::signIn, launch(Step::signIn));
    // Waiting for Running, not just for a process object, makes sure that stop() ends a child that
    // really started.
    ASSERT_TRUE(spinUntil([&] { return process.active() && process.active()->state() == QProcess::Running; }));
    process.stop();
    try {
        // The pause of 30 outlasts the wait above, so the failure comes from stop() and not from
        // the tool's own exit, which would have been status 0.
        client::testing::await(std::move(running));
        ADD_FAILURE() << "a stopped run succeeded";
    } catch (const BoardConnectorError& e) {
        EXPECT_EQ(std::string(e.what()), BoardConnectorProcess::failureText(Step::signIn).toStdString());
    }
    EXPECT_FALSE(process.active());

    auto missing = launch(Step::install);
    missing.program = root / "no-such-launcher";
    try {
        client::testing::await(process.run(Step::install, missing));
        ADD_FAILURE() << "a launcher that is not there started";
    } catch (const BoardConnectorError& e) {
        // A launcher that cannot start gets its own message, because the step's usual text would
        // point the user at the wrong cause.
        EXPECT_NE(std::string(e.what()), BoardConnectorProcess::failureText(Step::install).toStdString());
        EXPECT_FALSE(std::string(e.what()).empty());
    }
}

}  // namespace
}  // namespace quorlex::board
