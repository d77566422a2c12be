// The login item as a systemd user timer, against a stand-in `systemctl` that records its calls.
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "ScheduleTestSupport.hpp"
#include "schedules/LoginItem.hpp"
#include "sys/tests/test_paths.hpp"

namespace quorlex::schedules::testing {
namespace {

class LoginItemTest : public ::testing::Test {
  protected:
    void SetUp() override {
        client::testing::application();
        ::setenv("FAKE_SYSTEMCTL_DIR", root.path.c_str(), 1);
        places.unitFolder = root / "config/systemd/user";
        // The space in the folder name makes the quotes around ExecStart matter: unquoted, systemd
        // would split the path into two words.
        places.executable = "/opt/quor 1/bin/quor";
        places.controlSocket = "/home/u/.local/state/quor/quord/quord.sock";
        places.systemctl =
            quor_sys::testing::sourcePath("app/QuorlexKit/schedules/tests/fakes/systemctl");
    }
    // The environment belongs to the whole process, so the variable must not outlive the folder it
    // names.
    void TearDown() override { ::unsetenv("FAKE_SYSTEMCTL_DIR"); }
    // A file that cannot be opened reads as an empty string, so a check that something is gone has
    // to ask for existence instead.
    std::string read(const std::string& path) const {
        std::ifstream in(path);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    std::string calls() const { return read(root / "calls"); }

    TempDir root;
    LoginItemPlaces places;
};

TEST_F(LoginItemTest, TheUnitsRunOnePassOnThisSocketEveryFiveMinutes) {
    EXPECT_EQ(serviceUnitText(places),
              "[Unit]\nDescription=QUOR recurring work\n\n[Service]\nType=oneshot\n"
              "Environment=\"QUOR_CONTROL_SOCKET=/home/u/.local/state/quor/quord/quord.sock\"\n"
              "ExecStart=\"/opt/quor 1/bin/quor\" --run-schedules\n");
    EXPECT_EQ(timerUnitText(),
              "[Unit]\nDescription=QUOR recurring work\n\n[Timer]\nOnStartupSec=1min\n"
              "OnUnitActiveSec=5min\nAccuracySec=30s\nUnit=quor-schedules.service\n\n"
              "[Install]\nWantedBy=timers.target\n");
    // Quotes, backslashes and specifiers stay the path's own characters.
    places.executable = "/opt/a\"b\\c%d/quor";
    // Without the C++ escapes, the path /opt/a"b\c%d/quor must come out as /opt/a\"b\\c%%d/quor,
    // since systemd would expand a single %d.
    EXPECT_NE(serviceUnitText(places).find("ExecStart=\"/opt/a\\\"b\\\\c%%d/quor\" --run-schedules"),
              std::string::npos);
}

TEST_F(LoginItemTest, WritesTheUnitsAndEnablesTheTimerOnce) {
    EXPECT_EQ(registerLoginItem(places), LoginItemState::enabled);
    EXPECT_EQ(read(places.unitFolder + "/quor-schedules.service"), serviceUnitText(places));
    EXPECT_EQ(read(places.unitFolder + "/quor-schedules.timer"), timerUnitText());
    // The reload comes before the enable so that systemd knows the new files. The timer's state is
    // asked twice: once to decide whether to enable, once to confirm that it took.
    EXPECT_EQ(calls(),
              "--user is-system-running\n--user daemon-reload\n--user is-enabled quor-schedules.timer\n"
              "--user enable --now quor-schedules.timer\n--user is-enabled quor-schedules.timer\n");

    // Enabled and current: only asked.
    std::filesystem::remove(root / "calls");
    registerLoginItem(places);
    // No reload, because the files on disk already hold the expected text.
    EXPECT_EQ(calls(), "--user is-system-running\n--user is-enabled quor-schedules.timer\n");

    // A moved program rewrites the service and reloads, without enabling again.
    std::filesystem::remove(root / "calls");
    places.executable = "/usr/bin/quor";
    registerLoginItem(places);
    EXPECT_EQ(calls(), "--user is-system-running\n--user daemon-reload\n"
                       "--user is-enabled quor-schedules.timer\n");
    EXPECT_NE(read(places.unitFolder + "/quor-schedules.service").find("ExecStart=\"/usr/bin/quor\""),
              std::string::npos);
}

// A FIFO or an endless device where a unit stands is neither waited on nor read: the unit
// is written over it.
TEST_F(LoginItemTest, AUnitPathThatIsNoRegularFileIsReplacedWithoutReadingIt) {
    const std::string service = places.unitFolder + "/quor-schedules.service";
    for (const bool fifo : {true, false}) {
        SCOPED_TRACE(fifo ? "fifo" : "link to /dev/zero");
        std::filesystem::create_directories(places.unitFolder);
        std::filesystem::remove(service);
        // Opening a FIFO for reading blocks until a writer comes, and /dev/zero has no end, so
        // code that read either one would hang here.
        if (fifo)
            ASSERT_EQ(::mkfifo(service.c_str(), 0600), 0);
        else
            std::filesystem::create_symlink("/dev/zero", service);
        EXPECT_EQ(registerLoginItem(places), LoginItemState::enabled);
        // symlink_status does not follow links, so a link left in place would fail even if its
        // target were a regular file.
        EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(service)));
        EXPECT_EQ(read(service), serviceUnitText(places));
    }
}

TEST_F(LoginItemTest, ATimerThatWillNotEnableIsReported) {
    std::ofstream(root / "refuse").flush();
    try {
        registerLoginItem(places);
        // Without this, a call that returned normally would let the test pass.
        ADD_FAILURE() << "no error";
    } catch (const WorkScheduleError& error) {
        EXPECT_EQ(error.errorDescription(),
                  "Could not turn on background schedules. Check systemctl --user status "
                  "quor-schedules.timer, then try again.");
    }
}

TEST_F(LoginItemTest, WithoutAUserManagerTheUnitsWaitAndRemovingTakesThemAway) {
    for (const bool noProgram : {false, true}) {
        SCOPED_TRACE(noProgram ? "no systemctl" : "no bus");
        std::ofstream(root / "no-manager").flush();
        // Only the copy loses its systemctl; the folder and the expected unit text are still those
        // of places.
        LoginItemPlaces at = places;
        if (noProgram) at.systemctl = root / "no-such-systemctl";
        EXPECT_FALSE(hasUserManager(at));
        EXPECT_EQ(registerLoginItem(at), LoginItemState::noUserManager);
        EXPECT_EQ(read(places.unitFolder + "/quor-schedules.service"), serviceUnitText(places));
    }
    std::filesystem::remove(root / "no-manager");
    registerLoginItem(places);
    // Drops the calls of the registration, so that only those of the removal are compared.
    std::filesystem::remove(root / "calls");
    unregisterLoginItem(places);
    EXPECT_EQ(calls(), "--user is-system-running\n--user disable --now quor-schedules.timer\n"
                       "--user daemon-reload\n");
    EXPECT_FALSE(std::filesystem::exists(places.unitFolder + "/quor-schedules.timer"));
    EXPECT_FALSE(std::filesystem::exists(places.unitFolder + "/quor-schedules.service"));
    std::filesystem::remove(root / "calls");
    unregisterLoginItem(places);  // nothing there: nothing asked
    EXPECT_FALSE(std::filesystem::exists(root / "calls"));
}

}  // namespace
}  // namespace quorlex::schedules::testing
