// The built `quor` as a process: the windowless modes with their outputs and exit statuses,
// and the app itself, which quits through its coordinator on SIGTERM.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QProcess>
#include <QSettings>
#include <QTest>
#include <QThread>
#include <QProcessEnvironment>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>
#include <vector>

#include "agents/AgentSidebar.hpp"
#include "model/RpcEnvelope.hpp"
#include "client/tests/TestSupport.hpp"
#include "shell/LaunchOptions.hpp"
#include "shell/StoreShellModel.hpp"
#include "shell/WorkspaceScene.hpp"
#include "shell/WorkspaceWindow.hpp"
#include "store/SessionWorkspaceRestoration.hpp"
#include "store/tests/StoreTestSupport.hpp"
#include "sys/tests/test_paths.hpp"

namespace {

struct ProcessRun {
    int status = -1;
    QString out;
    QString err;
};

ProcessRun runQuor(const QStringList& arguments) {
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    process.setProcessEnvironment(environment);
    process.start(QString::fromStdString(quor_sys::testing::builtProgram("quor")), arguments);
    EXPECT_TRUE(process.waitForFinished(60'000));
    return {process.exitCode(), QString::fromUtf8(process.readAllStandardOutput()),
            QString::fromUtf8(process.readAllStandardError())};
}

// True once the process catches SIGTERM (its handler is in place), read from procfs, so a slow
// start under load is waited for instead of being killed.
bool catchesTermination(qint64 pid) {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly)) return false;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (!line.startsWith("SigCgt:")) continue;
        bool ok = false;
        const qulonglong caught = line.mid(7).trimmed().toULongLong(&ok, 16);
        return ok && (caught & (1ULL << (15 - 1))) != 0;
    }
    return false;
}

TEST(ProcessModes, UsageReaderDirectForm) {
    const ProcessRun preflight = runQuor({QStringLiteral("--usage-reader"), QStringLiteral("preflight")});
    EXPECT_EQ(preflight.status, 0);
    EXPECT_TRUE(preflight.err.isEmpty());
    ASSERT_TRUE(preflight.out.endsWith(QLatin1Char('\n')));
    EXPECT_TRUE(preflight.out.startsWith(QStringLiteral(R"({"accessibility":false,"chrome":)")));
    EXPECT_TRUE(preflight.out.trimmed().endsWith(QStringLiteral(R"("protocolVersion":1})")));

    const QString usage = QStringLiteral("Use quor --usage-reader preflight to check setup.\n");
    const QString refused = QStringLiteral("The monitor needs its own permission to read or control a browser.\n");
    struct Case {
        QStringList arguments;
        int status;
        QString err;
    };
    const std::vector<Case> cases{
        {{QStringLiteral("--usage-reader")}, 2, usage},
        {{QStringLiteral("--usage-reader"), QStringLiteral("preflight"), QStringLiteral("x")}, 2, usage},
        {{QStringLiteral("--usage-reader"), QStringLiteral("open")}, 2, usage},
        {{QStringLiteral("--usage-reader"), QStringLiteral("click")}, 7, refused},
    };
    for (const Case& c : cases) {
        const ProcessRun run = runQuor(c.arguments);
        EXPECT_EQ(run.status, c.status) << c.arguments.join(' ').toStdString();
        EXPECT_EQ(run.err, c.err);
        EXPECT_TRUE(run.out.isEmpty());
    }
}

TEST(ProcessModes, MalformedReplyCommandLinesExitTwoSilently) {
    const QString id(32, QLatin1Char('a'));
    const std::vector<QStringList> cases = {
        QStringList{QStringLiteral("--usage-reader-reply")},
        QStringList{QStringLiteral("--usage-reader-reply"), QStringLiteral("abc"), QStringLiteral("1"), QStringLiteral("--"), QStringLiteral("preflight")},
        QStringList{QStringLiteral("--usage-reader-reply"), id, QStringLiteral("soon"), QStringLiteral("--"), QStringLiteral("preflight")},
        QStringList{QStringLiteral("--usage-reader-reply"), id, QStringLiteral("1"), QStringLiteral("preflight")},
        QStringList{QStringLiteral("--usage-reader-reply"), id, QStringLiteral("1"), QStringLiteral("--")},
        // Well formed, but no such request folder.
        QStringList{QStringLiteral("--usage-reader-reply"), id, QString::number(QDateTime::currentMSecsSinceEpoch() + 20'000),
         QStringLiteral("--"), QStringLiteral("preflight")},
    };
    for (const QStringList& arguments : cases) {
        const ProcessRun run = runQuor(arguments);
        EXPECT_EQ(run.status, 2) << arguments.join(' ').toStdString();
        EXPECT_TRUE(run.out.isEmpty() && run.err.isEmpty());
    }
}

// The environment of a schedules pass in a home of its own under `root`, with no daemon and no
// display.
QProcessEnvironment passEnvironment(const QString& root) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), root + QStringLiteral("/home"));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), root + QStringLiteral("/config"));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), root + QStringLiteral("/data"));
    environment.insert(QStringLiteral("QUOR_CONTROL_SOCKET"), root + QStringLiteral("/none.sock"));
    environment.remove(QStringLiteral("DISPLAY"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    return environment;
}

TEST(ProcessModes, RunSchedulesAloneExitsAfterItsPass) {
    // A home of its own: the pass reads (and makes) the schedules folder there, and says
    // nothing on an empty or a damaged schedules file.
    const QString root = QDir::tempPath() + QStringLiteral("/quor-pass-%1").arg(QCoreApplication::applicationPid());
    QDir(root).removeRecursively();
    const QProcessEnvironment environment = passEnvironment(root);
    const QString folder = root + QStringLiteral("/data/QUOR/Recurring Work");
    const auto pass = [&] {
        QProcess process;
        process.setProcessEnvironment(environment);
        process.start(QString::fromStdString(quor_sys::testing::builtProgram("quor")),
                      {QStringLiteral("--run-schedules")});
        EXPECT_TRUE(process.waitForFinished(60'000));
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(process.exitCode(), 0);
        EXPECT_TRUE(process.readAllStandardOutput().isEmpty());
        EXPECT_TRUE(process.readAllStandardError().isEmpty());
    };
    pass();
    EXPECT_TRUE(QFileInfo(folder + QStringLiteral("/lock")).exists());
    {
        QFile damaged(folder + QStringLiteral("/agent-schedules-v2.json"));
        ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
        damaged.write("[{");
    }
    pass();
    QDir(root).removeRecursively();
    EXPECT_EQ(runQuor({QStringLiteral("--version")}).out.left(5), QStringLiteral("quor "));
}

#if defined(__SANITIZE_ADDRESS__)
constexpr bool sanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool sanitized = true;
#else
constexpr bool sanitized = false;
#endif
#else
constexpr bool sanitized = false;
#endif

// Started with its memory bounded (where no sanitizer needs the room), so that a fault that
// reads without end cannot take the machine's.
void boundMemory(QProcess& process) {
    if (sanitized) return;
    process.setChildProcessModifier([] {
        const struct rlimit room {4ul << 30, 4ul << 30};
        ::setrlimit(RLIMIT_AS, &room);
    });
}

// A FIFO or a link to a device where the schedules file belongs: the pass refuses to read it,
// ends at once and leaves the lock free for the next one.
TEST(ProcessModes, RunSchedulesReadsOnlyARegularSchedulesFile) {
    const QString root = QDir::tempPath() + QStringLiteral("/quor-special-%1").arg(QCoreApplication::applicationPid());
    QDir(root).removeRecursively();
    const QProcessEnvironment environment = passEnvironment(root);
    const QString folder = root + QStringLiteral("/data/QUOR/Recurring Work");
    ASSERT_TRUE(QDir().mkpath(folder));
    const std::string file = (folder + QStringLiteral("/agent-schedules-v2.json")).toStdString();
    for (const bool fifo : {true, false}) {
        SCOPED_TRACE(fifo ? "a FIFO" : "a link to /dev/zero");
        ::unlink(file.c_str());
        if (fifo)
            ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
        else
            ASSERT_EQ(::symlink("/dev/zero", file.c_str()), 0);
        for (int pass = 0; pass < 2; ++pass) {
            QProcess process;
            process.setProcessEnvironment(environment);
            boundMemory(process);
            const auto started = std::chrono::steady_clock::now();
            process.start(QString::fromStdString(quor_sys::testing::builtProgram("quor")), {QStringLiteral("--run-schedules")});
            const bool ended = process.waitForFinished(30'000);
            std::printf("schedules file as %s, pass %d: %s in %.0f ms\n", fifo ? "a FIFO" : "a link to /dev/zero",
                        pass + 1, ended ? "refused, the pass ended" : "still read, killed",
                        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count());
            EXPECT_TRUE(ended) << "the pass still reads the schedules file";
            if (!ended) {
                process.kill();
                process.waitForFinished();
                continue;
            }
            EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
            EXPECT_EQ(process.exitCode(), 0);
        }
    }
    QDir(root).removeRecursively();
}

// A remote daemon over plain HTTP that answers every other method as a daemon that does not
// know it. By default every workspace read gets one session whose title is 20 MB, at once.
// A settling daemon answers as a live one does: the first read gets its workspace whole with
// a cursor, once `open` is set; later reads are held a second and then say nothing changed.
class HugeTitlesDaemon {
  public:
    static nlohmann::json hugeTitle() {
        nlohmann::json session{{"id", "s-huge"}, {"title", std::string(20u << 20, 't')},
                               {"kind", "claude"}, {"state", "idle"}, {"started_at", 1}};
        return nlohmann::json{{"daemon_version", "0.1.1"}, {"sessions", {session}},
                              {"devices", {quorlex::store::testing::localDeviceJson()}}};
    }

    // One session with a huge turn summary, thousands of turns and queued prompts, and a
    // long output tail.
    static nlohmann::json hugeSession() {
        nlohmann::json turns = nlohmann::json::array();
        for (int i = 0; i < 5'000; ++i)
            turns.push_back({{"seq", i}, {"role", i % 2 ? "assistant" : "user"}, {"summary", "turn " + std::to_string(i)}});
        turns.push_back({{"seq", 5'000}, {"role", "assistant"}, {"summary", std::string(20u << 20, 'w') + " end"}});
        nlohmann::json queued = nlohmann::json::array();
        for (int i = 0; i < 5'000; ++i)
            queued.push_back({{"id", "q-" + std::to_string(i)}, {"text", std::string(2'000, ' ') + "prompt " + std::to_string(i)}});
        nlohmann::json session{{"id", "s-huge"}, {"title", "huge"}, {"kind", "claude"}, {"state", "idle"},
                               {"started_at", 1}, {"turns", turns}, {"queued_prompts", queued},
                               {"pty_tail", std::string(8u << 20, 'p')}};
        return nlohmann::json{{"daemon_version", "0.1.1"}, {"sessions", {session}},
                              {"devices", {quorlex::store::testing::localDeviceJson()}}};
    }

    // One session carrying, beside its fields, the costliest tree the reply reader still
    // takes: one object of as many 36-byte keys as its value budget lets in.
    static nlohmann::json costliestAcceptedTree() {
        using namespace quorlex;
        constexpr std::size_t keyBytes = 36;
        const std::size_t keys =
            maxReplyValues * replyValueBytes / (replyValueBytes + keyBytes + replyTextBlockBytes) - 1'000;
        nlohmann::json tree = nlohmann::json::object();
        char key[keyBytes + 1];
        for (std::size_t i = 0; i < keys; ++i) {
            std::snprintf(key, sizeof key, "%036zu", i);
            tree[key] = "";
        }
        nlohmann::json session{{"id", "s-tree"}, {"title", "tree"}, {"kind", "claude"}, {"state", "idle"},
                               {"started_at", 1}, {"extra", std::move(tree)}};
        return nlohmann::json{{"daemon_version", "0.1.1"}, {"sessions", {session}},
                              {"devices", {quorlex::store::testing::localDeviceJson()}}};
    }

    explicit HugeTitlesDaemon(const nlohmann::json& workspace = hugeTitle(), bool settles = false)
        : open(!settles), settles_(settles) {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(listener_, 16);
        socklen_t length = sizeof address;
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        snapshot_ = settles ? R"({"cursor":")" + std::string(cursor) + R"(","full":)" + workspace.dump() + "}"
                            : workspace.dump();
        thread_ = std::thread([this] { serve(); });
    }
    ~HugeTitlesDaemon() {
        stop_ = true;
        thread_.join();
        for (std::thread& held : held_) held.join();
        ::close(listener_);
    }
    QString url() const { return QStringLiteral("http://127.0.0.1:%1").arg(port_); }

    std::atomic<int> snapshots{0};
    std::atomic<bool> open;

    using Clock = std::chrono::steady_clock;
    // When each workspace read came and when its reply went, in order of coming; `after` for
    // the reads of changes since a cursor, which a settling app keeps asking.
    struct Read {
        bool after = false;
        Clock::time_point came;
        std::optional<Clock::time_point> answered;
    };
    std::vector<Read> reads() const {
        std::lock_guard lock(readsMutex_);
        return reads_;
    }
    // Every method asked, in order of coming.
    std::vector<std::string> methods() const {
        std::lock_guard lock(readsMutex_);
        return methods_;
    }

  private:
    static constexpr const char* cursor = "00000000-0000-4000-8000-0000000000c1";

    void serve() {
        while (!stop_) {
            pollfd ready{listener_, POLLIN, 0};
            if (::poll(&ready, 1, 50) <= 0) continue;
            const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) continue;
            if (settles_)
                held_.emplace_back([this, fd] { answer(fd); });
            else
                answer(fd);
        }
    }

    void answer(int fd) {
        const auto request = nlohmann::json::parse(readBody(fd), nullptr, false);
        const std::string method = request.is_object() ? request.value("method", "") : "";
        const std::string id = request.is_object() ? request.value("id", "") : "";
        const bool after = request.is_object() && request.contains("params") &&
                           request["params"].is_object() && request["params"].contains("after");
        std::size_t read = 0;
        {
            std::lock_guard lock(readsMutex_);
            methods_.push_back(method);
            if (method == "state.snapshot") {
                read = reads_.size();
                reads_.push_back({after, Clock::now(), std::nullopt});
            }
        }
        std::string body;
        if (method == "daemon.ping") {
            body = nlohmann::json{{"id", id}, {"ok", true}, {"result", {{"version", "0.1.1"}, {"pid", 1}}}}.dump();
        } else if (method == "state.snapshot" && settles_ && after) {
            for (int waited = 0; waited < 1000 && !stop_; waited += 10) std::this_thread::sleep_for(std::chrono::milliseconds(10));
            body = nlohmann::json{{"id", id}, {"ok", true},
                                  {"result", {{"cursor", cursor}, {"base", cursor}, {"changes", nlohmann::json::object()}}}}.dump();
        } else if (method == "state.snapshot") {
            while (!open && !stop_) std::this_thread::sleep_for(std::chrono::milliseconds(10));
            body = R"({"id":")" + id + R"(","ok":true,"result":)" + snapshot_ + "}";
            ++snapshots;
        } else {
            body = nlohmann::json{{"id", id}, {"ok", false},
                                  {"error", {{"code", "unknown_method"}, {"message", "unknown"}}}}.dump();
        }
        const std::string reply = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
                                  std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
        for (std::size_t at = 0; at < reply.size();) {
            const ssize_t n = ::send(fd, reply.data() + at, reply.size() - at, MSG_NOSIGNAL);
            if (n <= 0) break;
            at += static_cast<std::size_t>(n);
        }
        if (method == "state.snapshot") {
            std::lock_guard lock(readsMutex_);
            reads_[read].answered = Clock::now();
        }
        ::close(fd);
    }

    static std::string readBody(int fd) {
        std::string in;
        char buffer[4096];
        timeval wait{5, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
        for (std::size_t need = std::string::npos; in.size() < need;) {
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0) break;
            in.append(buffer, static_cast<std::size_t>(n));
            const auto end = in.find("\r\n\r\n");
            const auto length = in.find("ontent-Length: ");
            if (end != std::string::npos && length != std::string::npos)
                need = end + 4 + std::stoul(in.substr(length + 15));
        }
        const auto end = in.find("\r\n\r\n");
        return end == std::string::npos ? std::string() : in.substr(end + 4);
    }

    int listener_ = -1;
    int port_ = 0;
    bool settles_ = false;
    std::string snapshot_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
    std::vector<std::thread> held_;
    mutable std::mutex readsMutex_;
    std::vector<Read> reads_;
    std::vector<std::string> methods_;
};

long peakMemoryKiB(qint64 pid) {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:")) return line.mid(6).trimmed().split(' ').value(0).toLong();
    return -1;
}

// The built app in a home of its own, on a remote daemon, its memory bounded as a user's is.
class RealApp {
  public:
    // `terminalMode`, when given, is saved for this workspace first, as a user's choice is.
    RealApp(const QString& url, const QString& tag, const std::optional<std::string>& terminalMode = std::nullopt)
        : root_(QDir::tempPath() + QStringLiteral("/quor-%1-%2").arg(tag).arg(QCoreApplication::applicationPid())) {
        QDir(root_).removeRecursively();
        EXPECT_TRUE(QDir().mkpath(root_ + QStringLiteral("/home")));
        const QString tokenFile = root_ + QStringLiteral("/token");
        {
            QFile token(tokenFile);
            EXPECT_TRUE(token.open(QIODevice::WriteOnly));
            token.write("tok\n");
        }
        QFile::setPermissions(tokenFile, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"})
            environment.insert(QString::fromLatin1(name), root_ + QLatin1Char('/') + QString::fromLatin1(name).toLower());
        process.setProcessEnvironment(environment);
        const QStringList arguments{QStringLiteral("--quord-url"), url, QStringLiteral("--quord-token-file"), tokenFile};
        if (terminalMode) savePresentation(arguments, *terminalMode);
        boundMemory(process);
        process.start(QString::fromStdString(quor_sys::testing::builtProgram("quor")), arguments);
        EXPECT_TRUE(process.waitForStarted());
    }
    ~RealApp() {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished();
        }
        QDir(root_).removeRecursively();
    }

    // Sends SIGTERM and waits up to 10 s; the seconds it took, or none (then it is killed).
    std::optional<double> terminate() {
        const auto asked = std::chrono::steady_clock::now();
        process.terminate();
        const bool ended = process.waitForFinished(10'000);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - asked).count();
        if (ended) return seconds;
        process.kill();
        process.waitForFinished();
        return std::nullopt;
    }

    // Checks what every run of the app must show once terminated: a prompt, clean exit and
    // a peak under the bound.
    void expectEndedCleanly(const std::optional<double>& ended, long peakKiB) {
        EXPECT_TRUE(ended) << "SIGTERM was not taken within 10 s";
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
        // A sanitizer's own bookkeeping would dwarf the figure.
        if (!sanitized) {
            EXPECT_LT(peakKiB, 600L << 10) << "peak memory in KiB";
        }
    }

    QProcess process;

  private:
    // Writes the presentation the app reads for the workspace these arguments open, through the
    // app's own option reading and settings writer, into the settings file of the app's home.
    void savePresentation(const QStringList& arguments, const std::string& terminalMode) {
        std::vector<std::string> words{"quor"};
        for (const QString& argument : arguments) words.push_back(argument.toStdString());
        const auto options = quorlex::shell::readAppOptions(words, {});
        // QSettings() in the app: organization domain "local.quor", application "Quor".
        QSettings settings(root_ + QStringLiteral("/xdg_config_home/local.quor/Quor.conf"), QSettings::NativeFormat);
        quorlex::store::SessionWorkspaceRestoration restoration(
            quorlex::shell::workspaceConnection(options.connection), {}, &settings, std::nullopt);
        auto presentation = restoration.presentation();
        presentation.terminalMode = terminalMode;
        restoration.setPresentation(std::move(presentation));
        EXPECT_TRUE(restoration.flush());
        settings.sync();
        EXPECT_EQ(settings.status(), QSettings::NoError);
    }

    QString root_;
};

// The process's user and system time so far, in seconds, read from procfs.
double processorSeconds(qint64 pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) return 0;
    const QByteArray line = stat.readAll();
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13) return 0;
    return static_cast<double>(fields[11].toLongLong() + fields[12].toLongLong()) /
           static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// Workspace replies just under the cap, read again and again, neither hold the window nor
// its termination: SIGTERM ends the app promptly and cleanly, and the titles never grow it.
TEST(ProcessModes, ARemoteDaemonsHugeTitlesNeverHoldTheWindowOrItsTermination) {
    std::vector<std::pair<const char*, nlohmann::json>> cases = {
        {"a 20 MB title", HugeTitlesDaemon::hugeTitle()},
        {"a session of huge turns and queued prompts", HugeTitlesDaemon::hugeSession()},
    };
    // A sanitized parse of a million keys takes longer than a read is waited for; the shipped
    // tree reads it, with its peak checked.
    if (!sanitized) cases.emplace_back("the costliest tree the reader takes", HugeTitlesDaemon::costliestAcceptedTree());
    for (const auto& [name, workspace] : cases) {
    SCOPED_TRACE(name);
    // Each is read whole, not refused before its parse.
    const std::string reply = R"({"id":"1","ok":true,"result":)" + workspace.dump() + "}";
    EXPECT_NO_THROW(quorlex::checkReplyBudget("state.snapshot", reply));
    HugeTitlesDaemon remote(workspace);
    RealApp app(remote.url(), QStringLiteral("huge"));
    QProcess& process = app.process;
    const QDateTime until = QDateTime::currentDateTime().addSecs(60);
    while (!(remote.snapshots >= 3 && catchesTermination(process.processId())) &&
           process.state() == QProcess::Running && QDateTime::currentDateTime() < until)
        QThread::msleep(20);
    ASSERT_GE(remote.snapshots.load(), 3) << "the app read the workspace fewer than three times";
    // Read once more, so that one is being handled when the signal comes.
    const int seen = remote.snapshots;
    while (remote.snapshots == seen && QDateTime::currentDateTime() < until) QThread::msleep(5);
    const long peak = peakMemoryKiB(process.processId());
    const auto ended = app.terminate();
    std::printf("%s: ended %.2f s after SIGTERM; peak memory %ld MiB over %d workspace reads\n", name,
                ended.value_or(-1), peak / 1024, remote.snapshots.load());
    app.expectEndedCleanly(ended, peak);
    }
}

// The real app on a remote workspace just under the cap, watched from outside: how soon it asks
// what changed once the workspace came, how long a reply of changes waits for the next ask (its
// main loop carries that on), and how much of a core it uses once settled, as figures printed.
// Only liveness is checked: the workspace taken within a minute, SIGTERM within 10 s.
TEST(ProcessModes, TheRealAppOnAHugeWorkspaceKeepsAskingAndRests) {
    nlohmann::json many = nlohmann::json::array();
    for (int i = 0; i < 50'000; ++i)
        many.push_back({{"id", "s-" + std::to_string(i)}, {"title", "session " + std::to_string(i)},
                        {"kind", "claude"}, {"state", "idle"}, {"started_at", 1 + i}});
    // Words, so that the labels wrap as a real summary does.
    const auto prose = [](std::size_t characters, int seed) {
        std::string text;
        while (text.size() < characters) text += "word" + std::to_string(seed) + ' ';
        return text;
    };
    nlohmann::json turns = nlohmann::json::array();
    for (int i = 0; i < 200; ++i)
        turns.push_back({{"seq", i}, {"role", i % 2 ? "assistant" : "user"},
                         {"summary", prose(4'000, i)}, {"detail", prose(4'000, i + 1)}});
    // As many pills as the bound on values lets through, on many sessions.
    nlohmann::json pilled = nlohmann::json::array();
    for (int i = 0; i < 300; ++i) {
        nlohmann::json pills = nlohmann::json::array();
        for (int p = 0; p < 1'000; ++p)
            pills.push_back({{"key", "k" + std::to_string(p)}, {"text", "checks " + std::to_string(p)}, {"tone", "neutral"}});
        pilled.push_back({{"id", "s-" + std::to_string(i)}, {"title", "session " + std::to_string(i)}, {"kind", "claude"},
                          {"state", "idle"}, {"started_at", 1 + i}, {"status_pills", pills}});
    }
    const auto workspaceOf = [](nlohmann::json sessions) {
        return nlohmann::json{{"daemon_version", "0.1.1"}, {"sessions", std::move(sessions)},
                              {"devices", {quorlex::store::testing::localDeviceJson()}}};
    };
    struct Case {
        const char* name;
        nlohmann::json workspace;
        // The presentation saved for the workspace; none for a fresh home's.
        std::optional<std::string> terminalMode;
    };
    const Case cases[] = {
        {"a 20 MB title", HugeTitlesDaemon::hugeTitle(), std::nullopt},
        {"50,000 sessions", workspaceOf(many), std::nullopt},
        {"a session of huge turns and queued prompts", HugeTitlesDaemon::hugeSession(), std::nullopt},
        // Turn cards are the stream presentation's.
        {"200 turns of long summaries and details",
         workspaceOf({{{"id", "s-long"}, {"title", "long"}, {"kind", "claude"}, {"state", "idle"},
                       {"started_at", 1}, {"turns", turns}}}),
         "stream"},
        {"300,000 status pills", workspaceOf(pilled), std::nullopt},
    };
    using Clock = HugeTitlesDaemon::Clock;
    const auto waitUntil = [](QProcess& process, const std::function<bool()>& done) {
        const auto until = Clock::now() + std::chrono::seconds(60);
        while (!done() && process.state() == QProcess::Running && Clock::now() < until) QThread::msleep(10);
        return done();
    };
    for (const auto& [name, workspace, terminalMode] : cases) {
        SCOPED_TRACE(name);
        HugeTitlesDaemon remote(workspace, true);
        RealApp app(remote.url(), QStringLiteral("pace"), terminalMode);
        const qint64 pid = app.process.processId();
        const auto asks = [&remote] {
            const auto reads = remote.reads();
            return static_cast<std::size_t>(std::count_if(reads.begin(), reads.end(), [](const auto& r) { return r.after; }));
        };
        // Started, its handler in place, and its first read waiting for the workspace.
        ASSERT_TRUE(waitUntil(app.process, [&] { return !remote.reads().empty() && catchesTermination(pid); }));
        remote.open = true;
        const bool shown = waitUntil(app.process, [&] { return asks() >= 1; });
        // A few replies of changes (each held a second), then a rest measured.
        (void)waitUntil(app.process, [&] { return asks() >= 3; });
        const double before = processorSeconds(pid);
        QThread::msleep(3000);
        const double busy = (processorSeconds(pid) - before) / 3.0;
        const auto reads = remote.reads();
        double toAsk = -1;
        double longest = 0;
        for (std::size_t i = 1; i < reads.size(); ++i) {
            if (!reads[i].after || !reads[i - 1].answered) continue;
            const double gap = std::chrono::duration<double, std::milli>(reads[i].came - *reads[i - 1].answered).count();
            if (reads[i - 1].after)
                longest = std::max(longest, gap);
            else if (toAsk < 0)
                toAsk = gap;
        }
        const long peak = peakMemoryKiB(pid);
        const auto ended = app.terminate();
        std::printf("%s: asked for changes %.0f ms after the workspace came; a reply of changes waited "
                    "at most %.0f ms for the next ask (%zu asks); %.0f%% of a core once settled; "
                    "peak %ld MiB; ended %.2f s after SIGTERM\n",
                    name, toAsk, longest, asks(), busy * 100, peak / 1024, ended.value_or(-1));
        // The terminal of the split view reads the selected session's screen; the stream
        // view shows its turns instead, so the saved choice is seen from here.
        const auto methods = remote.methods();
        const bool inspected = std::find(methods.begin(), methods.end(), "session.inspect") != methods.end();
        EXPECT_EQ(inspected, !terminalMode) << "the selected session's screen was read in the stream view, or never";
        EXPECT_TRUE(shown) << "the app never asked what changed since the workspace";
        app.expectEndedCleanly(ended, peak);
    }
}

// The window on one session of thousands of turns and queued prompts: cards only near the
// view, and the menu counts the whole queue.
TEST(ProcessModes, AHugeSessionsWindowBuildsCardsNearTheViewAndCountsTheWholeQueue) {
    HugeTitlesDaemon remote(HugeTitlesDaemon::hugeSession(), true);
    quorlex::client::testing::TempDir root;
    quorlex::store::StoreOptions options = quorlex::store::testing::scriptedOptions(root / "none.sock", root, nullptr);
    options.autoConnectOnInit = true;
    options.initialConnection = quorlex::store::WorkspaceConnection::remote(remote.url().toStdString(), "tok");
    options.notificationCoordinator = std::make_shared<quorlex::store::NotificationCoordinator>(
        std::make_shared<quorlex::store::InMemoryNotificationSink>());
    auto store = std::make_unique<quorlex::store::QuorAppStore>(std::move(options));
    {
        quorlex::shell::StoreShellModel model(*store);
        quorlex::shell::QuitCoordinator quit{[] {}};
        quorlex::shell::WorkspaceScene scene(model, quit, std::nullopt,
                                             [&model](quorlex::AppSection section, QWidget* parent) {
                                                 return model.sectionContent(section, parent);
                                             });
        quorlex::shell::WorkspaceWindow* window = scene.openMainWindow();
        remote.open = true;
        ASSERT_TRUE(QTest::qWaitFor([&] { return !store->snapshot().sessions.empty(); }, 60'000));
        store->setSelectedSessionId(store->snapshot().sessions[0].id);
        (void)QTest::qWaitFor([&] { return !window->findChildren<QLabel*>(QStringLiteral("turnSummary")).empty(); },
                              10'000);
        const auto turnCards = window->findChildren<QLabel*>(QStringLiteral("turnSummary")).size();
        QString queuedMenu;
        if (auto* sidebar = window->findChild<quorlex::agents::AgentSidebar*>()) {
            if (auto row = sidebar->model().rowOfSession(store->snapshot().sessions[0].id)) {
                auto menu = sidebar->makeMenu(*row);
                for (QAction* a : menu->actions())
                    if (a->menu() && a->text().startsWith(QStringLiteral("Queued prompts"))) {
                        const auto items = a->menu()->actions();
                        queuedMenu = a->text() + QStringLiteral(", ") + QString::number(items.size()) +
                                     QStringLiteral(": ") + items.value(items.size() - 3)->text();
                    }
            }
        }
        // Cards only near the view, not one for each of the 200 turns kept; the first prompts
        // in the menu, then how many more.
        EXPECT_GT(turnCards, 0);
        EXPECT_LT(turnCards, 50);
        // The menu counts the whole queue, not the part of it that was read.
        EXPECT_EQ(queuedMenu.toStdString(), "Queued prompts (5,000), 30: 4,975 more queued");
    }
    quorlex::store::testing::release(store);
}

// No display, or one that cannot be reached: one line on standard error and a plain failure,
// never Qt's abort.
TEST(ProcessModes, WithoutADisplayTheAppSaysSoInOneLine) {
    struct Case {
        const char* display;
        const char* line;
    };
    const Case cases[] = {
        {nullptr,
         "quor: no display to open a window on (DISPLAY and WAYLAND_DISPLAY are not set)\n"},
        {":4093", "quor: could not open a window on the display \":4093\"\n"},
    };
    for (const Case& c : cases) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
            environment.remove(QString::fromLatin1(name));
        if (c.display)
            environment.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(c.display));
        QProcess process;
        process.setProcessEnvironment(environment);
        process.start(QString::fromStdString(quor_sys::testing::builtProgram("quor")),
                      {QStringLiteral("--demo")});
        ASSERT_TRUE(process.waitForFinished(60'000));
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit) << c.line;
        EXPECT_EQ(process.exitCode(), 1) << c.line;
        EXPECT_EQ(QString::fromUtf8(process.readAllStandardError()), QString::fromUtf8(c.line));
        EXPECT_TRUE(process.readAllStandardOutput().isEmpty());
    }
}

TEST(ProcessModes, DemoAppRunsUntilTerminatedAndQuitsCleanly) {
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    process.setProcessEnvironment(environment);
    // "--run-schedules" with another argument starts the app, not the runner.
    process.start(QString::fromStdString(quor_sys::testing::builtProgram("quor")),
                  {QStringLiteral("--run-schedules"), QStringLiteral("--demo")});
    ASSERT_TRUE(process.waitForStarted());
    const QDateTime until = QDateTime::currentDateTime().addSecs(60);
    while (!catchesTermination(process.processId()) && QDateTime::currentDateTime() < until &&
           process.state() == QProcess::Running)
        QThread::msleep(20);
    EXPECT_FALSE(process.waitForFinished(1000));
    process.terminate();
    ASSERT_TRUE(process.waitForFinished(30'000));
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
}

// A request the daemon never answers does not hold up the end: SIGTERM while a read is in
// flight ends the app at once and cleanly, without waiting for the reply no one would use.
TEST(ProcessModes, TerminationWithAReadInFlightEndsCleanly) {
    quorlex::client::testing::TempDir dir;
    const QString root = QString::fromStdString(dir.path);
    std::atomic<int> held{0};
    quorlex::client::testing::ScriptedServer daemon(
        dir / "d.sock", [&held](quorlex::client::testing::Connection& c, const std::string& line) {
            const auto request = nlohmann::json::parse(line, nullptr, false);
            if (request.is_object() && request.value("method", "") == "daemon.ping") {
                c.send(R"({"ok":true,"result":{"pid":4242}})" "\n");
                return;
            }
            held += 1;
            c.waitForClose(std::chrono::minutes(2));
            held -= 1;
        });
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"})
        environment.insert(QString::fromLatin1(name), root + QLatin1Char('/') + QString::fromLatin1(name).toLower());
    environment.insert(QStringLiteral("QUOR_CONTROL_SOCKET"), QString::fromStdString(dir / "d.sock"));
    process.setProcessEnvironment(environment);
    process.start(QString::fromStdString(quor_sys::testing::builtProgram("quor")), QStringList{});
    ASSERT_TRUE(process.waitForStarted());
    const QDateTime until = QDateTime::currentDateTime().addSecs(60);
    while (!(held > 0 && catchesTermination(process.processId())) &&
           process.state() == QProcess::Running && QDateTime::currentDateTime() < until)
        QThread::msleep(20);
    ASSERT_GT(held.load(), 0) << "the app sent no request beyond the ping";
    process.terminate();
    ASSERT_TRUE(process.waitForFinished(30'000));
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    const QStringList crashes = QDir(root + QStringLiteral("/xdg_state_home/QUOR"))
                                    .entryList({QStringLiteral("QuorApp_*.crash")});
    EXPECT_TRUE(crashes.isEmpty()) << crashes.join(' ').toStdString();
}

TEST(ProcessModes, TheAppLogsItsDaemonRoundTrips) {
    // A home of its own, a socket path nobody listens on (a plain file, so the app calls rather
    // than waits for one to appear) and a daemon that cannot start: the calls fail, and each
    // failure is a line of the round-trip log under the state folder.
    const QString root = QDir::tempPath() + QStringLiteral("/quor-roundtrips-%1").arg(QCoreApplication::applicationPid());
    QDir(root).removeRecursively();
    ASSERT_TRUE(QDir().mkpath(root + QStringLiteral("/home")));
    const QString fakeDaemon = root + QStringLiteral("/quord");
    {
        QFile script(fakeDaemon);
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        script.write("#!/bin/sh\nexit 1\n");
    }
    QFile::setPermissions(fakeDaemon, QFileDevice::ReadOwner | QFileDevice::ExeOwner | QFileDevice::WriteOwner);
    QFile(root + QStringLiteral("/nobody.sock")).open(QIODevice::WriteOnly);
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("HOME"), root + QStringLiteral("/home"));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), root + QStringLiteral("/config"));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), root + QStringLiteral("/data"));
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), root + QStringLiteral("/cache"));
    environment.insert(QStringLiteral("XDG_STATE_HOME"), root + QStringLiteral("/state"));
    environment.insert(QStringLiteral("QUOR_CONTROL_SOCKET"), root + QStringLiteral("/nobody.sock"));
    environment.insert(QStringLiteral("QUOR_RADOZU_BIN"), fakeDaemon);
    process.setProcessEnvironment(environment);
    process.start(QString::fromStdString(quor_sys::testing::builtProgram("quor")), QStringList{});
    ASSERT_TRUE(process.waitForStarted());
    const QString log = root + QStringLiteral("/state/QUOR/workspace.jsonl");
    const QDateTime until = QDateTime::currentDateTime().addSecs(60);
    while (!QFile::exists(log) && QDateTime::currentDateTime() < until && process.state() == QProcess::Running)
        QThread::msleep(50);
    while (!catchesTermination(process.processId()) && process.state() == QProcess::Running &&
           QDateTime::currentDateTime() < until)
        QThread::msleep(20);
    process.terminate();
    ASSERT_TRUE(process.waitForFinished(30'000));
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    QFile file(log);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << "no round-trip log";
    const QByteArray first = file.readLine();
    const auto line = nlohmann::json::parse(first.toStdString(), nullptr, false);
    ASSERT_TRUE(line.is_object()) << first.toStdString();
    EXPECT_TRUE(line.contains("operation")) << first.toStdString();
    QDir(root).removeRecursively();
}

}  // namespace
