// Start-up options of both callers and the environment overrides.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "daemon/options.hpp"

namespace {

using quord::parseOptions;

TEST(Options, ReadsBothCallerForms) {
    struct Case {
        std::vector<std::string> args;
        std::map<std::string, std::string> env;
        std::string state, socket, events;
    };
    const Case cases[] = {
        // The app: the socket alone; state and event socket beside it.
        {{"--socket", "/r/a/quord.sock"}, {}, "/r/a", "/r/a/quord.sock", "/r/a/events.sock"},
        // The command-line client: everything named, the socket in its state folder.
        {{"--state-dir", "/s", "--socket", "/s/q.sock", "--event-socket", "/e/ev.sock",
          "--config-dir", "/c", "--http-port", "8443"},
         {},
         "/s",
         "/s/q.sock",
         "/e/ev.sock"},
        // The environment names the socket when the command line does not.
        {{},
         {{"QUOR_CONTROL_SOCKET", "/env/x.sock"}, {"HOME", "/h"}},
         "/env",
         "/env/x.sock",
         "/env/events.sock"},
        // Otherwise the home default.
        {{},
         {{"HOME", "/h"}},
         "/h/.local/state/quor/quord",
         "/h/.local/state/quor/quord/quord.sock",
         "/h/.local/state/quor/quord/events.sock"},
        // The app may pass the words that start the command-line client's daemon.
        {{"--socket", "/r/q.sock", "daemon", "start"}, {}, "/r", "/r/q.sock", "/r/events.sock"},
    };
    for (const auto& c : cases) {
        auto out = parseOptions(c.args, c.env, "/opt/bin/quord");
        ASSERT_TRUE(out.options) << out.error;
        EXPECT_EQ(out.options->stateDir, c.state);
        EXPECT_EQ(out.options->socketPath, c.socket);
        EXPECT_EQ(out.options->eventSocketPath, c.events);
    }
    auto full = parseOptions(cases[1].args, {}, "/opt/bin/quord");
    EXPECT_EQ(full.options->configDir, "/c");
    EXPECT_EQ(full.options->httpPort, 8443);
}

// A socket outside the state folder would let a start from that socket alone begin a second,
// empty state: refused, however the socket was named.
TEST(Options, RefusesAStateFolderThatDoesNotHoldTheSocket) {
    const std::vector<std::pair<std::vector<std::string>, std::map<std::string, std::string>>> cases{
        {{"--state-dir", "/s", "--socket", "/elsewhere/quord.sock"}, {}},
        {{"--state-dir", "/s"}, {{"QUOR_CONTROL_SOCKET", "/elsewhere/quord.sock"}}},
        {{"--state-dir", "/s", "--socket", "/s/inner/quord.sock"}, {}},
    };
    for (const auto& [args, env] : cases) {
        auto out = parseOptions(args, env, "/opt/bin/quord");
        EXPECT_FALSE(out.options);
        EXPECT_NE(out.error.find("is not in the state folder /s"), std::string::npos) << out.error;
    }
}

TEST(Options, HolderFromEnvironmentElseBesideTheDaemon) {
    auto beside = parseOptions({"--socket", "/r/q.sock"}, {}, "/opt/bin/quord");
    EXPECT_EQ(beside.options->holderBinary, "/opt/bin/quor-holder");
    auto env = parseOptions({"--socket", "/r/q.sock"}, {{"QUOR_HOLDER_BIN", "/x/holder"}},
                            "/opt/bin/quord");
    EXPECT_EQ(env.options->holderBinary, "/x/holder");
}

// An install keeps the holder in libexec/quor/ beside bin/; a build tree keeps both in bin/.
TEST(Options, HolderBesideElseInLibexec) {
    namespace fs = std::filesystem;
    char pattern[] = "/tmp/qd-options-XXXXXX";
    ASSERT_TRUE(::mkdtemp(pattern));
    const fs::path root = pattern;
    const std::string self = (root / "bin/quord").string();
    auto place = [](const fs::path& p) {
        fs::create_directories(p.parent_path());
        std::ofstream(p) << "#!/bin/sh\n";
        fs::permissions(p, fs::perms::owner_all);
    };
    auto holder = [&] {
        return parseOptions({"--socket", "/r/q.sock"}, {}, self).options->holderBinary;
    };
    EXPECT_EQ(holder(), (root / "bin/quor-holder").string());
    place(root / "libexec/quor/quor-holder");
    EXPECT_EQ(holder(), (root / "libexec/quor/quor-holder").string());
    place(root / "bin/quor-holder");
    EXPECT_EQ(holder(), (root / "bin/quor-holder").string());
    fs::remove_all(root);
}

TEST(Options, RefusesBadArguments) {
    const std::vector<std::string> bad[] = {
        {"--socket"},
        {"--socket", ""},
        {"--http-port", "70000", "--socket", "/q"},
        {"--http-port", "12x", "--socket", "/q"},
        {"--pairing-token-lifetime", "0", "--socket", "/q"},
        {"--pairing-token-lifetime", "-5", "--socket", "/q"},
        {"--pairing-token-lifetime", "86401", "--socket", "/q"},
        {"--reset-wait", "0", "--socket", "/q"},
        {"--reset-wait", "1m", "--socket", "/q"},
        {"--tls-cert", "/c.pem", "--socket", "/q"},  // a certificate needs its key
        {"--verbose", "--socket", "/q"},
    };
    for (const auto& args : bad) {
        auto out = parseOptions(args, {{"HOME", "/h"}}, "/b/quord");
        EXPECT_FALSE(out.options) << args[0];
        EXPECT_FALSE(out.error.empty());
    }
}

}  // namespace
