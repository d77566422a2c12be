// The tests' temporary folder ends what was started under it before it goes: processes whose
// command line, environment or working folder names it, one that ignores SIGTERM included,
// and nothing that only names a folder with a longer name.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include "sys/tests/temp_folder.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using quor_sys::testing::TempFolder;
using quor_sys::testing::processesUnder;

// Runs `args` with one more environment entry, in `cwd` when given.
pid_t start(const std::vector<std::string>& args, const std::string& extraEnv = "",
            const std::string& cwd = "") {
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (char** e = environ; *e; ++e) envp.push_back(*e);
    if (!extraEnv.empty()) envp.push_back(const_cast<char*>(extraEnv.c_str()));
    envp.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (!cwd.empty() && ::chdir(cwd.c_str()) != 0) ::_exit(127);
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    return pid;
}

int endingSignal(pid_t pid) {
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid || !WIFSIGNALED(status)) return 0;
    return WTERMSIG(status);
}

TEST(TempFolder, EndsEveryProcessStartedUnderItBeforeItGoes) {
    struct Started {
        const char* how;
        pid_t pid;
        int signal;
    };
    std::vector<Started> inside;
    pid_t outside = -1;
    std::string path;
    {
        TempFolder folder("quor-sys-procs-");
        path = folder.str();
        std::ofstream(folder / "log") << "x\n";
        inside = {
            {"command line", start({"/usr/bin/tail", "-f", folder / "log"}), SIGTERM},
            {"environment", start({"/bin/sleep", "60"}, "QUOR_TEST_STATE=" + (folder / "state")), SIGTERM},
            {"working folder, SIGTERM ignored",
             start({"/bin/sh", "-c", "trap '' TERM; while :; do sleep 1; done"}, "", path), SIGKILL},
        };
        outside = start({"/bin/sleep", "60"}, "QUOR_TEST_STATE=" + path + "x/state");
        // Each is found once it has replaced its copy of this test.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (processesUnder(path).size() < inside.size() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_GE(processesUnder(path).size(), inside.size());
    }
    EXPECT_FALSE(fs::exists(path));
    for (const auto& s : inside) EXPECT_EQ(endingSignal(s.pid), s.signal) << s.how;
    EXPECT_EQ(::kill(outside, 0), 0) << "a folder with a longer name is another folder";
    ::kill(outside, SIGKILL);
    EXPECT_EQ(endingSignal(outside), SIGKILL);
}

TEST(TempFolder, ATextNamesTheFolderOrAPathInsideIt) {
    using quor_sys::testing::detail::names;
    using namespace std::string_view_literals;
    const struct {
        std::string_view text;
        bool named;
    } cases[] = {
        {"/tmp/qd-abc"sv, true},
        {"--socket\0/tmp/qd-abc/d.sock"sv, true},
        {"HOME=/tmp/qd-abc\0PATH=/bin"sv, true},
        {"/tmp/qd-abcd/d.sock"sv, false},
        {"/tmp/qd-ab"sv, false},
        {"/tmp/qd-abcd\0/tmp/qd-abc/x"sv, true},
    };
    for (const auto& c : cases) EXPECT_EQ(names(c.text, "/tmp/qd-abc"), c.named) << c.text;
}

}  // namespace
