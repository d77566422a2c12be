// A due schedule goes out through the real programs: the built daemon on a temporary socket,
// a real holder running the test agent (a /bin/sh script), and a pass started the way the
// timer's service starts it, from the service unit's own command line and environment.
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include <QProcess>

#include "ScheduleTestSupport.hpp"
#include "client/DaemonProcessManager.hpp"
#include "schedules/LoginItem.hpp"
#include "schedules/WorkDestinations.hpp"
#include "sys/tests/test_paths.hpp"

namespace quorlex::schedules::testing {
namespace {

using client::testing::await;

// Polls the condition about every 50 ms until it holds or the limit passes. The limit is checked
// only between calls, so a slow condition can overrun it, and the final call after the loop still
// counts a change that came during the last pause.
template <class F>
bool waitUntil(F condition, std::chrono::seconds limit = std::chrono::seconds(20)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        if (condition()) return true;
        client::testing::spinFor(std::chrono::milliseconds(50));
    }
    return condition();
}

// The value of a unit line "Key=..." with systemd's quoting taken off.
std::string unitValue(const std::string& unit, const std::string& key) {
    // The leading newline ties the key to the start of a line, so text inside another line can't
    // match; a key on the very first line would not be found either. An absent key gives an empty
    // string. The value starts after the newline, the key and the equals sign: for ExecStart that
    // is 9 + 2 = 11 characters on.
    const auto at = unit.find("\n" + key + "=");
    if (at == std::string::npos) return {};
    const auto begin = at + key.size() + 2;
    // For a last line with no newline, find returns npos and substr cuts the huge length down to
    // the end of the text.
    const std::string line = unit.substr(begin, unit.find('\n', begin) - begin);
    std::string out;
    bool quoted = false;
    // Spaces outside quotes turn into newlines, so the caller can split arguments without breaking
    // a quoted path: "/a b/quor" --x becomes /a b/quor, newline, --x. A backslash takes the next
    // character with it, so an escaped quote never flips the quoted state, and %% shrinks to one
    // %.
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (line[i] == '"') quoted = !quoted;
        else if (line[i] == '\\' && i + 1 < line.size()) out += line[++i];
        else if (line[i] == '%' && i + 1 < line.size() && line[i + 1] == '%') out += line[++i];
        else if (line[i] == ' ' && !quoted) out += '\n';
        else out += line[i];
    }
    return out;
}

class TimerPass : public ::testing::Test {
  protected:
    // Daemon and pass share this environment. HOME and the XDG directories are moved under the
    // temporary root so neither works on the user's own files, and the fakes directory goes first
    // on PATH so its programs win over installed ones of the same name.
    void SetUp() override {
        client::testing::application();
        environment = client::processEnvironment();
        environment["HOME"] = root / "home";
        environment["SHELL"] = "/bin/sh";
        environment["PATH"] =
            quor_sys::testing::sourcePath("daemon/tests/fakes") + ":" + environment["PATH"];
        environment["QUOR_RADOZU_BIN"] = quor_sys::testing::builtProgram("quord");
        environment["QUOR_HOLDER_BIN"] = quor_sys::testing::builtProgram("quor-holder");
        environment["XDG_DATA_HOME"] = root / "data";
        environment["XDG_CONFIG_HOME"] = root / "config";
        std::filesystem::create_directories(root / "home");
        await(daemons.startLocalDaemon(socket, environment, root / "app"));
    }
    // Runs after a failed ASSERT too. Holders are killed by their own pids, apart from stopping
    // the daemon.
    void TearDown() override {
        for (pid_t pid : holders) ::kill(pid, SIGKILL);
        daemons.stopLaunchedDaemonIfOwned();
    }

    // Declaration order matters: socket is built from root, and radozu from socket.
    TempDir root;
    std::string socket = root / "state/quord.sock";
    client::Environment environment;
    client::DaemonProcessManager daemons;
    client::QuorRadozuClient radozu{client::UnixSocketTarget{socket}};
    std::vector<pid_t> holders;
};

TEST_F(TimerPass, TheServiceCommandLineDeliversADuePromptToTheAgent) {
    SessionSpawnParams params;
    params.kind = SessionKind::claude;
    params.cwd = root.path;
    const SessionSnapshot agent = await(radozu.spawnSession(params));
    // Recorded before the first ASSERT can end the test, so teardown still finds the holder.
    if (agent.holderPid) holders.push_back(static_cast<pid_t>(*agent.holderPid));
    std::vector<WorkDestination> choices;
    // Ready once it has settled at its prompt: a prompt sent then goes in at once.
    ASSERT_TRUE(waitUntil([&] {
        const auto directory = await(radozu.fleetList());
        choices = destinationChoices(socket, directory);
        return !choices.empty() && isReady(choices[0], directory) &&
               await(radozu.inspectSession(agent.id)).state == AgentState::idle;
    })) << "the agent never settled at an empty prompt";

    // Has to lie under the XDG_DATA_HOME given in SetUp, since the pass finds the ledger through
    // its environment.
    RecurringWorkLedger ledger{root / "data/QUOR/Recurring Work"};
    // Saved with its next run 60 seconds ahead; the update then takes off 120, which leaves it 60
    // seconds in the past.
    WorkSchedule s = schedule(socket, currentWorkDate() + 60);
    s.destination = choices[0];
    s.work = "scheduled hello";
    ledger.save(s, std::nullopt, currentWorkDate());
    // Due a minute ago, as a pass finds a schedule whose time came while nothing ran.
    ledger.update([](std::vector<WorkSchedule>& list) { list[0].next -= 120; });

    LoginItemPlaces places;
    places.executable = quor_sys::testing::builtProgram("quor");
    places.controlSocket = socket;
    const std::string unit = serviceUnitText(places);
    const QStringList command = QString::fromStdString(unitValue(unit, "ExecStart")).split('\n');
    const QString variable = QString::fromStdString(unitValue(unit, "Environment"));
    QProcessEnvironment passEnvironment;
    for (const auto& [key, value] : environment)
        passEnvironment.insert(QString::fromStdString(key), QString::fromStdString(value));
    // Splits at the first equals sign only: A=b=c gives the name A and the value b=c.
    passEnvironment.insert(variable.section('=', 0, 0), variable.section('=', 1));
    // Without display variables the pass has to work with no desktop session to connect to.
    passEnvironment.remove(QStringLiteral("DISPLAY"));
    passEnvironment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    QProcess pass;
    pass.setProcessEnvironment(passEnvironment);
    pass.start(command.front(), command.mid(1));
    // False if the program never started or ran past 60 seconds; the exit code would mean nothing
    // then, so the test stops here.
    ASSERT_TRUE(pass.waitForFinished(60000));
    EXPECT_EQ(pass.exitCode(), 0);
    EXPECT_TRUE(pass.readAllStandardOutput().isEmpty());

    // Read again from disk, because the pass changed the ledger from another process.
    const WorkSchedule after = ledger.load().at(0);
    ASSERT_EQ(after.history.size(), 1u);
    EXPECT_EQ(after.history[0].outcome, WorkDelivery::delivered);
    EXPECT_FALSE(after.status);
    EXPECT_GT(after.next, currentWorkDate());
    // Polled, since the pass may end before the agent has printed its answer on the screen.
    EXPECT_TRUE(waitUntil([&] {
        for (const auto& line : await(radozu.inspectSession(agent.id)).screenLines)
            if (line.find("got: scheduled hello") != std::string::npos) return true;
        return false;
    })) << "the agent never answered the prompt";
}

}  // namespace
}  // namespace quorlex::schedules::testing
