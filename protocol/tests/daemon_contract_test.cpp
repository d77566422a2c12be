// The daemon contract's facts that callers compute: time-outs per method and transport, the
// socket paths and the start arguments.
#include <gtest/gtest.h>

#include "protocol/daemon_contract.hpp"

using namespace quor_protocol;

namespace {

TEST(DaemonContract, TimeoutsPerMethod) {
    using quor_protocol::Transport;
    using std::chrono::seconds;
    struct Case {
        const char* method;
        seconds socket, https, cli;
    };
    const Case cases[] = {
        {"board.threads.list", seconds(120), seconds(120), seconds(120)},
        {"board.setup.teams", seconds(120), seconds(120), seconds(120)},
        {"state.snapshot", seconds(12), seconds(12), seconds(15)},
        {"session.spawn", seconds(60), seconds(60), seconds(60)},
        {"session.switch", seconds(60), seconds(60), seconds(60)},
        {"session.project_continue", seconds(60), seconds(60), seconds(60)},
        {"session.history", seconds(15), seconds(15), seconds(15)},
        {"session.usage", seconds(30), seconds(30), seconds(15)},
        {"radozu.profiles.probe", seconds(35), seconds(35), seconds(15)},
        {"daemon.ping", seconds(5), seconds(12), seconds(15)},
        {"boardx.status", seconds(5), seconds(12), seconds(15)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.method);
        EXPECT_EQ(app_timeout(c.method, Transport::unix_socket), c.socket);
        EXPECT_EQ(app_timeout(c.method, Transport::https), c.https);
        EXPECT_EQ(cli_timeout(c.method), c.cli);
    }
    EXPECT_TRUE(reads_error_body_of_http_failure("board.connect"));
    EXPECT_TRUE(reads_error_body_of_http_failure("board.setup.preview"));
    EXPECT_FALSE(reads_error_body_of_http_failure("board.status"));
}

TEST(DaemonContract, ADaemonServesTheStateFolderItsSocketIsIn) {
    EXPECT_EQ(state_folder_of_socket("/r/a/quord.sock"), "/r/a");
    EXPECT_EQ(state_folder_of_socket("quord.sock"), ".");
    struct Case {
        const char* state;
        const char* socket;
        bool refused;
    };
    const Case cases[] = {
        {"/r/a", "/r/a/quord.sock", false},
        {"/r/a/", "/r/a/quord.sock", false},
        {"/r/a", "/r/a/../a/quord.sock", false},
        {"/r/a", "/r/b/quord.sock", true},
        {"/r/a", "/r/a/sub/quord.sock", true},
        {"/r", "/r/a/quord.sock", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.state) + " " + c.socket);
        const auto refusal = socket_outside_state_folder(c.state, c.socket);
        EXPECT_EQ(refusal.has_value(), c.refused);
        if (refusal) {
            EXPECT_NE(refusal->find(c.socket), std::string::npos) << *refusal;
            EXPECT_NE(refusal->find(state_folder_of_socket(c.socket)), std::string::npos) << *refusal;
        }
    }
}

TEST(DaemonContract, SocketsAndStartArguments) {
    EXPECT_EQ(control_socket_path(std::nullopt, "/home/u"),
              "/home/u/.local/state/quor/quord/quord.sock");
    EXPECT_EQ(control_socket_path(std::string_view(""), "/home/u/"),
              "/home/u/.local/state/quor/quord/quord.sock");
    EXPECT_EQ(control_socket_path(std::string_view("/tmp/x.sock"), "/home/u"), "/tmp/x.sock");
    EXPECT_EQ(event_socket_path("/tmp/d/quord.sock"), "/tmp/d/events.sock");

    EXPECT_TRUE(socket_path_fits(std::string(103, 'a')));
    EXPECT_FALSE(socket_path_fits(std::string(104, 'a')));

    using V = std::vector<std::string>;
    // The app names the socket's own folder as the state, so a start through the command-line
    // client lands on the same state as one through the daemon.
    EXPECT_EQ(app_start_arguments("/r/q.sock", false), (V{"--state-dir", "/r", "--socket", "/r/q.sock"}));
    EXPECT_EQ(app_start_arguments("/r/q.sock", true),
              (V{"--state-dir", "/r", "--socket", "/r/q.sock", "daemon", "start"}));
    EXPECT_EQ(cli_start_arguments("/st", "/s", "/e", std::nullopt, std::nullopt),
              (V{"--state-dir", "/st", "--socket", "/s", "--event-socket", "/e"}));
    EXPECT_EQ(cli_start_arguments("/st", "/s", "/e", std::string_view("/c"), 8443),
              (V{"--state-dir", "/st", "--socket", "/s", "--event-socket", "/e", "--config-dir",
                 "/c", "--http-port", "8443"}));
}

}  // namespace
