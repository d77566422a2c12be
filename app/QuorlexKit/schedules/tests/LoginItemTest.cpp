// The login item as a systemd user timer, against a stand-in `systemctl` that records its calls.
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "ScheduleTestSupport.hpp"
#include "schedules/LoginItem.hpp"

namespace quorlex::schedules::testing {
namespace {

class LoginItemTest : public ::testing::Test {
  protected:
    void SetUp() override {
        client::testing::application();
        ::setenv("FAKE_SYSTEMCTL_DIR", root.path.c_str(), 1);
        places.unitFolder = root / "config/systemd/user";
        places.executable = "/opt/quor 1/bin/quor";
        places.controlSocket = "/home/u/.local/state/quor/quord/quord.sock";
        places.systemctl = std::string(QUOR_TEST_SOURCE_DIR) + "/fakes/systemctl";
    }
    void TearDown() override { ::unsetenv("FAKE_SYSTEMCTL_DIR"); }
    std::string read(const std::string& path) const {
        std::ifstream in(path);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    std::string calls() const { return read(root / "calls"); }

    TempDir root;
    LoginItemPlaces places;
};

TEST_F(LoginItemTest, WritesTheUnitsAndEnablesTheTimerOnce) {
    registerLoginItem(places);
    const std::string service = read(places.unitFolder + "/quor-schedules.service");
    EXPECT_NE(service.find("ExecStart=\"/opt/quor 1/bin/quor\" --run-schedules\n"),
              std::string::npos);
    EXPECT_NE(service.find("Environment=\"QUOR_CONTROL_SOCKET=" + places.controlSocket + "\""),
              std::string::npos);
    EXPECT_NE(read(places.unitFolder + "/quor-schedules.timer").find("Unit=quor-schedules.service"),
              std::string::npos);
    EXPECT_EQ(calls(),
              "--user daemon-reload\n--user is-enabled quor-schedules.timer\n"
              "--user enable --now quor-schedules.timer\n--user is-enabled quor-schedules.timer\n");

    // Enabled and current: only asked.
    std::filesystem::remove(root / "calls");
    registerLoginItem(places);
    EXPECT_EQ(calls(), "--user is-enabled quor-schedules.timer\n");

    // A moved program rewrites the service and reloads, without enabling again.
    std::filesystem::remove(root / "calls");
    places.executable = "/usr/bin/quor";
    registerLoginItem(places);
    EXPECT_EQ(calls(), "--user daemon-reload\n--user is-enabled quor-schedules.timer\n");
    EXPECT_NE(read(places.unitFolder + "/quor-schedules.service").find("ExecStart=\"/usr/bin/quor\""),
              std::string::npos);
}

TEST_F(LoginItemTest, ATimerThatWillNotEnableIsReported) {
    std::ofstream(root / "refuse").flush();
    try {
        registerLoginItem(places);
        ADD_FAILURE() << "no error";
    } catch (const WorkScheduleError& error) {
        EXPECT_EQ(error.errorDescription(),
                  "Could not turn on background schedules. Check systemctl --user status "
                  "quor-schedules.timer, then try again.");
    }
    places.systemctl = root / "no-such-systemctl";
    EXPECT_THROW(registerLoginItem(places), WorkScheduleError);
}

}  // namespace
}  // namespace quorlex::schedules::testing
