// The POSIX layer against the real system: spawned children, private folders and files,
// and private listeners.
#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "sys/fd.hpp"
#include "sys/listener.hpp"
#include "sys/private_files.hpp"
#include "sys/spawn.hpp"

namespace {

namespace fs = std::filesystem;
using namespace quor_sys;

class SysTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string tmpl = (fs::temp_directory_path() / "quor-sys-XXXXXX").string();
        // mkdtemp writes the final name into `tmpl` itself, so `dir` is taken from it only after
        // success.
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        dir = tmpl;
    }
    // remove_all deletes links as links, so what the tests' links point to outside the folder is
    // not touched.
    void TearDown() override { fs::remove_all(dir); }

    std::string path(const std::string& name) const { return (dir / name).string(); }
    // Uses lstat, so for a link it gives the mode of the link and not of its target.
    static mode_t mode_of(const std::string& p) {
        struct stat st {};
        ::lstat(p.c_str(), &st);
        return st.st_mode & 0777;
    }
    static std::string read_text(const std::string& p) {
        std::ifstream in(p);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // Runs `script` under /bin/sh with its output in a file; gives exit code and output.
    std::pair<int, std::string> run_sh(const std::string& script, SpawnOptions o = {}) {
        // Program, arguments and descriptor 1 are overwritten; group, folder, environment and the
        // other descriptors stay as the caller set them.
        o.program = "/bin/sh";
        o.args = {"-c", script};
        // A file needs no reader while the child runs, so long output cannot block the script.
        o.stdio[1] = Stdio::file(path("out"), O_WRONLY | O_CREAT | O_TRUNC);
        Spawned s = spawn_process(o);
        EXPECT_TRUE(s) << s.error;
        // The script must have ended before the file is read, or the output could be incomplete.
        auto status = wait_status(s.pid);
        EXPECT_TRUE(status && WIFEXITED(*status));
        return {status ? WEXITSTATUS(*status) : -1, read_text(path("out"))};
    }

    fs::path dir;
};

TEST_F(SysTest, ChildGetsDefaultSignalsNoStrayDescriptorsAndItsOwnSession) {
    ::signal(SIGPIPE, SIG_IGN);
    int stray = ::open("/dev/null", O_RDONLY);  // not close-on-exec on purpose
    // A number below 3 would be one of the standard descriptors, which the child is meant to keep.
    ASSERT_GE(stray, 3);
    SpawnOptions o;
    o.group = SpawnOptions::Group::new_session;
    o.cwd = dir.string();
    // Prints four lines: ignored signals, session id, shell pid and folder. If the stray
    // descriptor survived, "stray" would be an extra second line, get read as the session id and
    // fail the comparison with the pid.
    auto [code, out] = run_sh(
        "grep SigIgn /proc/self/status | tr -d '\\t'; test -e /proc/self/fd/" +
            std::to_string(stray) + " && echo stray; ps -o sid= -p $$ | tr -d ' '; echo $$; pwd",
        o);
    ::close(stray);
    ::signal(SIGPIPE, SIG_DFL);
    EXPECT_EQ(code, 0);
    std::istringstream lines(out);
    std::string ignored, sid, pid, cwd;
    std::getline(lines, ignored);
    std::getline(lines, sid);
    std::getline(lines, pid);
    std::getline(lines, cwd);
    // The C library keeps its own real-time signals; every classic signal is default.
    ASSERT_EQ(ignored.rfind("SigIgn:", 0), 0u) << ignored;
    // The mask keeps bits 0 to 30, which are signals 1 to 31. SIGPIPE is signal 13, so an
    // inherited ignore would show as 0x1000.
    EXPECT_EQ(std::stoull(ignored.substr(7), nullptr, 16) & 0x7FFFFFFFull, 0u) << ignored;
    // A session leader's session id is its own pid.
    EXPECT_EQ(sid, pid) << out;
    // Compared in canonical form, because the temporary folder may itself be reached through a
    // link.
    EXPECT_EQ(fs::canonical(cwd), fs::canonical(dir));
}

TEST_F(SysTest, SpawnReportsTheStartErrorAndPassesTheGivenEnvironment) {
    SpawnOptions missing;
    missing.program = path("absent");
    // The failed exec is reported by the start itself, so there is no child to wait for.
    EXPECT_EQ(spawn_process(missing).error, ENOENT);

    SpawnOptions o;
    o.env = std::vector<std::string>{"ONLY=this"};
    // The filtered names are variables the shell sets on its own; whatever else is left must come
    // from `env`.
    auto [code, out] = run_sh("env | grep -v '^PWD=' | grep -v '^SHLVL=' | grep -v '^_='", o);
    EXPECT_EQ(out, "ONLY=this\n");

    SpawnOptions searched;
    searched.program = "true";
    searched.search_path = true;
    Spawned s = spawn_process(searched);
    ASSERT_TRUE(s);
    auto status = wait_status(s.pid);
    ASSERT_TRUE(status);
    EXPECT_EQ(WEXITSTATUS(*status), 0);
}

TEST_F(SysTest, PrivateDirCreatesMissingFoldersAndNarrowsAsAsked) {
    // None of the three levels exists yet, so the walk goes up to the test folder and creates a,
    // a/b and a/b/c in that order.
    const std::string chain = path("a/b/c");
    ASSERT_FALSE(make_private_dir(chain));
    for (const char* level : {"a", "a/b", "a/b/c"}) EXPECT_EQ(mode_of(path(level)), 0700u) << level;

    struct Case {
        PrivateDirOptions::Narrow narrow;
        mode_t before, after;
    } cases[] = {
        {PrivateDirOptions::Narrow::never, 0755, 0755},
        {PrivateDirOptions::Narrow::when_shared, 0755, 0700},
        {PrivateDirOptions::Narrow::when_shared, 0500, 0500},
        {PrivateDirOptions::Narrow::unless_private, 0500, 0700},
    };
    // Each case sets its starting mode first, since the one before may have changed it. Mode 0500
    // appears twice because the two rules differ there: it shares nothing, yet it is not exactly
    // 0700.
    for (const auto& c : cases) {
        ::chmod(chain.c_str(), c.before);
        PrivateDirOptions o;
        o.narrow = c.narrow;
        EXPECT_FALSE(make_private_dir(chain, o));
        EXPECT_EQ(mode_of(chain), c.after) << std::oct << c.before;
    }
    ::chmod(chain.c_str(), 0700);

    fs::create_directory_symlink(chain, path("link"));
    // The default wants a real folder, so the link is refused at the first look, with code 0
    // because no system call failed.
    auto err = make_private_dir(path("link"));
    ASSERT_TRUE(err);
    EXPECT_EQ(err->step, DirError::Step::inspect);
    EXPECT_EQ(err->code, 0);
    PrivateDirOptions lenient;
    lenient.existing = PrivateDirOptions::Existing::any_folder;
    EXPECT_FALSE(make_private_dir(path("link"), lenient)) << "a linked folder may be allowed";

    std::ofstream(path("file")) << "x";
    // The lstat below a plain file gives ENOTDIR rather than ENOENT, so the walk stops at the full
    // path and nothing is created.
    err = make_private_dir(path("file/sub"));
    ASSERT_TRUE(err);
    EXPECT_EQ(err->step, DirError::Step::inspect);
    EXPECT_EQ(err->code, ENOTDIR);
    EXPECT_EQ(err->path, path("file/sub"));
    // any_folder skips the type check during the walk, so the plain file is caught only at the
    // final stat.
    err = make_private_dir(path("file"), lenient);
    ASSERT_TRUE(err);
    EXPECT_EQ(err->step, DirError::Step::verify);
    EXPECT_EQ(err->code, ENOTDIR);
    // With unchecked, a path that exists is accepted whatever it is; here nothing is missing and
    // nothing is made.
    lenient.existing = PrivateDirOptions::Existing::unchecked;
    EXPECT_FALSE(make_private_dir(path("file"), lenient));
}

TEST_F(SysTest, PrivateFileIsWrittenWhole0600AndNeverThroughALink) {
    const std::string target = path("record.json");
    ASSERT_FALSE(write_private_file(target, "one", "00"));
    // The second write covers replacing an existing file, and also the path without fdatasync.
    ASSERT_FALSE(write_private_file(target, "two", "01", {.sync = false}));
    EXPECT_EQ(read_text(target), "two");
    EXPECT_EQ(mode_of(target), 0600u);
    EXPECT_EQ(temporary_sibling(target, "ab"), path("record.tmp.ab"));
    // The only dot is the first character, so the whole name is kept as the stem.
    EXPECT_EQ(temporary_sibling(path(".hidden"), "ab"), path(".hidden.tmp.ab"));

    fs::create_symlink(target, path("link.json"));
    auto err = write_private_file(path("link.json"), "x", "02");
    ASSERT_TRUE(err);
    EXPECT_EQ(err->step, FileError::Step::link);
    // The link's target must be unchanged as well, not only the link refused.
    EXPECT_EQ(read_text(target), "two");

    // The new content is written in full to the sibling first; only the hard link onto the taken
    // name fails.
    err = write_private_file(target, "three", "03", {.replace = false});
    ASSERT_TRUE(err);
    EXPECT_EQ(err->step, FileError::Step::publish);
    EXPECT_EQ(err->code, EEXIST);
    EXPECT_EQ(read_text(target), "two");
    ASSERT_FALSE(write_private_file(path("fresh"), "new", "04", {.replace = false}));
    EXPECT_EQ(read_text(path("fresh")), "new");
    // Covers both ways a sibling must disappear: after the failed publish, and after the
    // successful one by link, which leaves a second name to remove.
    for (const auto& entry : fs::directory_iterator(dir))
        EXPECT_EQ(entry.path().string().find(".tmp."), std::string::npos) << entry.path();
}

TEST_F(SysTest, PrivateReadRefusesWhatOthersCouldTouch) {
    const std::string good = path("good");
    std::ofstream(good) << "secret";
    ::chmod(good.c_str(), 0600);
    std::string out;
    EXPECT_FALSE(read_private_file(good, out));
    EXPECT_EQ(out, "secret");

    std::ofstream(path("shared")) << "x";
    ::chmod(path("shared").c_str(), 0644);
    ::mkfifo(path("fifo").c_str(), 0600);
    fs::create_symlink(good, path("link"));
    struct Case {
        std::string name;
        ReadError::Step step;
        int code;
    } cases[] = {
        {"absent", ReadError::Step::open, ENOENT},
        {"link", ReadError::Step::open, ELOOP},
        {"shared", ReadError::Step::unsafe, 0},
        {"fifo", ReadError::Step::unsafe, 0},
    };
    // The FIFO has no writer, so a blocking open would hang the test here. "shared" fails because
    // 0644 & 077 is 044.
    for (const auto& c : cases) {
        auto err = read_private_file(path(c.name), out);
        ASSERT_TRUE(err) << c.name;
        EXPECT_EQ(err->step, c.step) << c.name;
        EXPECT_EQ(err->code, c.code) << c.name;
    }
    auto err = read_private_file(good, out, {.max_bytes = 3});
    ASSERT_TRUE(err);
    // The six bytes exceed the limit of three already at fstat, so the step is unsafe; grown is
    // kept for a file that gets longer during the read.
    EXPECT_EQ(err->step, ReadError::Step::unsafe);
}

// A file the user keeps: reached through a link and read whatever its mode, but only when
// what the link leads to is a regular file within the bound.
TEST_F(SysTest, AUsersFileIsReadThroughALinkButOnlyAsARegularFile) {
    std::ofstream(path("settings")) << "mine";
    ::chmod(path("settings").c_str(), 0664);
    fs::create_symlink(path("settings"), path("to-settings"));
    // Reading this device never reaches an end, so it has to be refused by type before any read.
    fs::create_symlink("/dev/zero", path("to-zero"));
    ::mkfifo(path("fifo").c_str(), 0600);
    fs::create_symlink(path("fifo"), path("to-fifo"));
    // The owner check keeps its default of true; only the link and mode rules are relaxed.
    const PrivateReadOptions users{.max_bytes = 1024, .follow_link = true, .any_mode = true};
    std::string out;
    EXPECT_FALSE(read_private_file(path("to-settings"), out, users));
    EXPECT_EQ(out, "mine");
    // Shows that following links does not loosen the type check: a FIFO is refused both directly
    // and through a link.
    for (const char* name : {"to-zero", "to-fifo", "fifo"}) {
        auto err = read_private_file(path(name), out, users);
        ASSERT_TRUE(err) << name;
        EXPECT_EQ(err->step, ReadError::Step::unsafe) << name;
    }
}

// Only a real folder of ours, named by one component, inside the resolved parent goes; a link
// standing at the name is kept, and so is what it points at.
TEST_F(SysTest, RemovingAnOwnFolderNeverReachesOutsideIt) {
    fs::create_directories(path("holders/s1/inner"));
    fs::create_directories(path("project"));
    std::ofstream(path("project/work")) << "keep";
    // Lies inside the folder to be removed, so a removal that followed links would delete
    // project/work.
    fs::create_symlink(path("project"), path("holders/s1/inner/link"));
    fs::create_symlink(path("project"), path("holders/s2"));
    EXPECT_EQ(remove_own_folder(path("holders"), "s1"), 0);
    EXPECT_FALSE(fs::exists(path("holders/s1")));
    struct Case {
        const char* name;
        int code;
    } cases[] = {{"s2", ENOTDIR}, {"..", EINVAL}, {"../project", EINVAL}, {"", EINVAL}, {"none", ENOENT}};
    // The names with ".." and the empty one are turned down before the file system is touched;
    // "s2" gets as far as lstat, which sees a link and not a folder.
    for (const auto& c : cases) EXPECT_EQ(remove_own_folder(path("holders"), c.name), c.code) << c.name;
    EXPECT_TRUE(fs::exists(path("project/work")));
    EXPECT_TRUE(fs::is_symlink(path("holders/s2")));

    // A link standing for the parent is not followed: the folder of that name where it points stays.
    fs::create_directories(path("elsewhere/s3"));
    std::ofstream(path("elsewhere/s3/work")) << "keep";
    fs::create_symlink(path("elsewhere"), path("linked"));
    // O_NOFOLLOW together with O_DIRECTORY makes the open of the linked parent fail with ENOTDIR.
    EXPECT_EQ(remove_own_folder(path("linked"), "s3"), ENOTDIR);
    EXPECT_TRUE(fs::exists(path("elsewhere/s3/work")));
    // Links above the parent are followed as the path they are.
    fs::create_directories(path("above/holders/s4"));
    fs::create_symlink(path("above"), path("to-above"));
    // O_NOFOLLOW concerns only the last component, so "to-above" is followed; the resolved path
    // then leads to the same device and inode as the opened folder.
    EXPECT_EQ(remove_own_folder(path("to-above/holders"), "s4"), 0);
    EXPECT_FALSE(fs::exists(path("above/holders/s4")));
}

TEST_F(SysTest, ListenerIsPrivateReplacesOnlyAStaleSocketAndChecksThePeer) {
    const std::string sock = path("s");
    {
        // Lives only to the end of this block. Closing it leaves the socket file behind, which is
        // the stale socket needed further down.
        Listening first = listen_private_socket(sock);
        ASSERT_FALSE(first.error);
        EXPECT_EQ(mode_of(sock), 0600u);
        ListenOptions strict;
        strict.refuse_live = true;
        // The probe connects to `first`, so this start is refused before anything is unlinked and
        // `first` goes on working.
        Listening again = listen_private_socket(sock, strict);
        ASSERT_TRUE(again.error);
        EXPECT_EQ(again.error->step, ListenError::Step::live);

        Fd client(::socket(AF_UNIX, SOCK_STREAM, 0));
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        // The zeroed address supplies the final NUL.
        std::memcpy(addr.sun_path, sock.c_str(), sock.size());
        ASSERT_EQ(::connect(client.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        // The probe of the refused start connected earlier, so this accept may return that
        // connection instead of the client's; both come from this process, so the uid check holds
        // for either.
        Fd served(::accept4(first.fd.get(), nullptr, nullptr, SOCK_CLOEXEC));
        ASSERT_TRUE(served.valid());
        EXPECT_TRUE(peer_is_same_user(served.get()));
    }
    Listening stale = listen_private_socket(sock, {.refuse_live = true});
    EXPECT_FALSE(stale.error) << "a socket nobody listens on is replaced";

    std::ofstream(path("plain")) << "keep";
    Listening refused = listen_private_socket(path("plain"));
    ASSERT_TRUE(refused.error);
    EXPECT_EQ(refused.error->step, ListenError::Step::not_socket);
    EXPECT_EQ(read_text(path("plain")), "keep");

    // The name alone, at 120 characters, is over the 108 limit, whatever the length of the folder.
    EXPECT_EQ(listen_private_socket(path(std::string(120, 'x'))).error->step,
              ListenError::Step::path);
}

}  // namespace

namespace {

TEST_F(SysTest, SessionSignalsReachEveryMemberAndSpareShedsOneConnection) {
    SpawnOptions o;
    o.program = "/bin/sh";
    // The shell and its two sleeps make three members; `wait` keeps the shell alive as leader.
    o.args = {"-c", "sleep 100 & sleep 100 & wait"};
    o.group = SpawnOptions::Group::new_session;
    Spawned s = spawn_process(o);
    ASSERT_TRUE(s);
    // The sleeps start some time after the spawn returns, so this polls for up to about two
    // seconds, 200 times 10 ms.
    for (int i = 0; i < 200 && session_members(s.pid).size() < 3; ++i) ::usleep(10000);
    EXPECT_EQ(session_members(s.pid).size(), 3u);
    // The count is taken before the signals go out, so it is three even though all members are
    // killed.
    EXPECT_EQ(signal_session(s.pid, SIGKILL), 3u);
    // Reaps the shell, our only direct child here; the sleeps are not ours to wait for, so their
    // end is polled for below.
    ASSERT_TRUE(wait_status(s.pid));
    for (int i = 0; i < 200 && !session_members(s.pid).empty(); ++i) ::usleep(10000);
    EXPECT_TRUE(session_members(s.pid).empty()) << "the sleeps went with their leader";
    // Returns before any signal is sent, so the call is harmless even when the tests run as root.
    EXPECT_EQ(signal_session(1, SIGKILL), 0u) << "never init";

    Listening l = listen_private_socket(path("s"));
    ASSERT_FALSE(l.error);
    Fd client(::socket(AF_UNIX, SOCK_STREAM, 0));
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path("s").c_str(), path("s").size());
    // connect succeeds once the connection is queued; nobody has to accept it first.
    ASSERT_EQ(::connect(client.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    SpareDescriptor spare;
    EXPECT_TRUE(spare.shed(l.fd.get()));
    char c = 0;
    // A read of 0 is end of file, which shows that shed accepted the connection and closed it.
    EXPECT_EQ(::read(client.get(), &c, 1), 0) << "the waiting connection was closed";
    // The listener is non-blocking, so with an empty queue accept4 fails at once instead of
    // waiting. The call also shows that the spare can be used again.
    EXPECT_FALSE(spare.shed(l.fd.get())) << "nothing more was waiting";
    EXPECT_TRUE(is_descriptor_exhaustion(EMFILE));
    // This error concerns a single connection, not a shortage, so a loop need not back off for it.
    EXPECT_FALSE(is_descriptor_exhaustion(ECONNABORTED));
}

}  // namespace
