// Two real daemons on loopback: pairing, the fleet across them, grants, token scopes and the
// endpoint's refusals.
#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>

#include "harness.hpp"

namespace quord_test {
namespace {

struct HttpResult {
    int status = 0;
    Json body;
};

// A port nobody listens on now; the daemon keeps it across its restarts.
int freePort() {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    ::close(fd);
    return ntohs(addr.sin_port);
}

int connectTo(int port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    timeval tv{20, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    return fd;
}

std::string readAll(int fd) {
    std::string reply;
    char buf[65536];
    for (;;) {
        ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0) break;
        reply.append(buf, static_cast<std::size_t>(n));
    }
    return reply;
}

HttpResult parseReply(const std::string& raw) {
    HttpResult r;
    if (raw.rfind("HTTP/1.1 ", 0) != 0) return r;
    r.status = std::stoi(raw.substr(9, 3));
    auto at = raw.find("\r\n\r\n");
    if (at != std::string::npos) r.body = Json::parse(raw.substr(at + 4), nullptr, false);
    return r;
}

// One request as written, the parsed reply back.
HttpResult rawHttp(int port, const std::string& request) {
    int fd = connectTo(port);
    if (fd < 0) return {};
    ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    auto r = parseReply(readAll(fd));
    ::close(fd);
    return r;
}

HttpResult post(int port, const std::string& token, const std::string& method,
                const Json& params = Json::object(), const std::string& extraHeaders = "") {
    std::string body = Json{{"id", "h-1"}, {"method", method}, {"params", params}}.dump();
    std::string req = "POST /v1/rpc HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n";
    if (!token.empty()) req += "Authorization: Bearer " + token + "\r\n";
    req += extraHeaders;
    req += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    return rawHttp(port, req);
}

Json localDevice(const DaemonProcess& d) {
    const Json devices = d.ok("devices.list")["devices"];
    for (const auto& dev : devices)
        if (dev["id"] == "local") return dev;
    return nullptr;
}

int portOf(const DaemonProcess& d) {
    std::string url = localDevice(d)["tunnel_url"];
    auto colon = url.rfind(':');
    return std::stoi(url.substr(colon + 1));
}

// The token inside a bootstrap command line: the last single-quoted word.
std::string tokenOf(const std::string& command) {
    auto end = command.rfind('\'');
    auto start = command.rfind('\'', end - 1);
    return command.substr(start + 1, end - start - 1);
}

std::string urlOf(const std::string& command) {
    auto at = command.find("--tunnel-url '") + 14;
    return command.substr(at, command.find('\'', at) - at);
}

// A (the steered, with a shell session) and B (the steering side), both on loopback.
class Fleet : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!holderBuilt()) GTEST_SKIP() << "quor-holder is not built";
        a.extraArgs = {"--http-port", std::to_string(freePort())};
        b.extraArgs = {"--http-port", std::to_string(freePort())};
        ASSERT_TRUE(a.start()) << a.log();
        ASSERT_TRUE(b.start()) << b.log();
    }

    // Pairs B with A; returns A's pairing token.
    std::string pair() {
        Json cmd = a.ok("devices.pair_command", {{"name", "b-box"}, {"role", "server"}});
        const std::string line = cmd["bootstrap_command"];
        const std::string token = tokenOf(line);
        EXPECT_EQ(cmd["token_preview"].get<std::string>().substr(0, 6), token.substr(0, 6));
        EXPECT_EQ(cmd["token_preview"].get<std::string>().find(token), std::string::npos);
        Json dev = b.ok("devices.add_remote", {{"name", "a-box"},
                                               {"role", "workstation"},
                                               {"platform", "linux"},
                                               {"tunnel_url", urlOf(line)},
                                               {"bearer_token", token}});
        peer = dev["id"];
        EXPECT_TRUE(dev["online"].get<bool>());
        return token;
    }

    Json sessionOfA(const Json& dir) {
        for (const auto& s : dir["sessions"])
            if (s["target"]["peer_id"] == peer) return s;
        return nullptr;
    }

    // The text A's shell shows, read through B.
    std::string screenThroughB(const Json& target) {
        Json page = b.ok("fleet.inspect", {{"target", target}});
        EXPECT_EQ(page["target"], target);
        std::string text;
        for (const auto& m : page["messages"]) text += m.value("text", "");
        return text;
    }

    TempDir dirA, dirB;
    DaemonProcess a{dirA.path};
    DaemonProcess b{dirB.path};
    std::string peer;
};

std::size_t count(const std::string& text, const std::string& word) {
    std::size_t n = 0;
    for (auto at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) ++n;
    return n;
}

TEST_F(Fleet, PairedDaemonListsInspectsAndSendsOnceWithReceiptsThatOutliveRestarts) {
    const std::string pairing = pair();
    // The token is kept only as a digest.
    std::ifstream db(dirA.path + "/quord.db", std::ios::binary);
    std::string stored((std::istreambuf_iterator<char>(db)), {});
    EXPECT_EQ(stored.find(pairing), std::string::npos);
    EXPECT_EQ(b.ok("devices.list").dump().find(pairing), std::string::npos);

    Json shell = a.ok("session.spawn", {{"kind", "shell"}, {"cwd", dirA.path}});
    Json dir;
    ASSERT_TRUE(waitFor([&] {
        dir = b.ok("fleet.list");
        return !sessionOfA(dir).is_null();
    })) << dir.dump();
    Json remote = sessionOfA(dir);
    EXPECT_EQ(remote["target"]["session_id"], shell["id"]);
    EXPECT_TRUE(remote["can_send"].get<bool>());
    int locals = 0;
    for (const auto& h : dir["hosts"]) locals += h["peer_id"] == "local";
    EXPECT_EQ(locals, 1);

    // The paired host's session joins B's workspace under its device.
    EXPECT_TRUE(waitFor([&] {
        const Json snapshot = b.ok("state.snapshot");
        for (const auto& s : snapshot["sessions"])
            if (s["id"] == shell["id"] && s["device_id"] == peer) return true;
        return false;
    }, std::chrono::seconds(15)));

    const Json target = remote["target"];
    const std::string id = "0b8f4a52-95a4-4c55-9d43-2f6f3d1f2a10";
    Json send{{"target", target}, {"message_id", id}, {"text", "echo fleet-$((6*7))"}};
    Json first = b.ok("fleet.send", send);
    EXPECT_EQ(first["message_id"], id);
    ASSERT_TRUE(waitFor([&] { return screenThroughB(target).find("fleet-42") != std::string::npos; }));
    EXPECT_EQ(b.ok("fleet.send", send)["status"], first["status"]);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_EQ(count(screenThroughB(target), "fleet-42"), 1u) << screenThroughB(target);

    Json ask{{"target", target}, {"message_id", id}};
    EXPECT_EQ(b.ok("fleet.receipt", ask)["status"], "delivered");
    a.kill(SIGTERM);
    ASSERT_TRUE(a.start()) << a.log();
    Json onA = target;
    onA["peer_id"] = "local";
    EXPECT_EQ(a.ok("fleet.receipt", {{"target", onA}, {"message_id", id}})["status"], "delivered");
    EXPECT_EQ(b.ok("fleet.receipt", ask)["status"], "delivered");
    b.kill(SIGTERM);
    ASSERT_TRUE(b.start()) << b.log();
    EXPECT_EQ(b.ok("fleet.receipt", ask)["status"], "delivered");
    Json unseen{{"target", target}, {"message_id", "5d1c1f0e-27b1-4d0b-9a55-1c3a0c4f9e77"}};
    EXPECT_EQ(b.ok("fleet.receipt", unseen)["status"], "unseen");
}

TEST_F(Fleet, SendRefusesMessagesThatAreNotPlainTextAndUnknownSessionsAreUnavailable) {
    Json shell = a.ok("session.spawn", {{"kind", "shell"}, {"cwd", dirA.path}});
    const std::string host = a.ok("fleet.list")["hosts"][0]["host_id"];
    Json target{{"host_id", host}, {"peer_id", "local"}, {"session_id", shell["id"]},
                {"started_at", shell["started_at"]}};
    const std::string id = "3c9d5a10-6a8e-4f57-8f0e-7d3b2a1c0e99";
    const std::pair<std::string, std::string> bad[] = {
        {id, "bell\a"},
        {id, "hidden\u200bspace"},
        {id, std::string(16385, 'x')},
        {"not-a-uuid", "hello"},
    };
    for (const auto& [messageId, text] : bad) {
        Json r = a.call("fleet.send", {{"target", target}, {"message_id", messageId}, {"text", text}});
        EXPECT_EQ(r["error"]["code"], "invalid_params") << text.substr(0, 20);
    }
    // Nothing was recorded for the refused message.
    EXPECT_EQ(a.ok("fleet.receipt", {{"target", target}, {"message_id", id}})["status"], "unseen");
    Json gone = target;
    gone["started_at"] = shell["started_at"].get<std::int64_t>() + 1;
    EXPECT_EQ(a.ok("fleet.send", {{"target", gone}, {"message_id", id}, {"text", "two\nlines"}})["status"],
              "unavailable");
}

TEST_F(Fleet, WithdrawnGrantRefusesTheNextRequest) {
    pair();
    Json shell = a.ok("session.spawn", {{"kind", "shell"}, {"cwd", dirA.path}});
    Json dir;
    ASSERT_TRUE(waitFor([&] {
        dir = b.ok("fleet.list");
        return !sessionOfA(dir).is_null();
    }));
    const Json target = sessionOfA(dir)["target"];
    Json incoming = a.ok("fleet.list")["incoming_peers"];
    ASSERT_EQ(incoming.size(), 1u);
    const std::string bHost = incoming[0]["host_id"];

    Json withdraw{{"host_id", bHost}, {"inspect", false}, {"send", false}, {"activity", false}};
    EXPECT_EQ(a.ok("fleet.trust_incoming", withdraw), withdraw);
    Json r = b.call("fleet.inspect", {{"target", target}});
    EXPECT_FALSE(r["ok"].get<bool>());
    EXPECT_EQ(r["error"]["code"], "forbidden");
    r = b.call("fleet.send", {{"target", target},
                              {"message_id", "9a7e0f64-0a43-4bd6-8e0b-8c7f8b0c1d21"},
                              {"text", "echo nope"}});
    EXPECT_EQ(r["error"]["code"], "forbidden");
    EXPECT_TRUE(sessionOfA(b.ok("fleet.list")).is_null());

    Json grant{{"host_id", bHost}, {"inspect", true}, {"send", false}, {"activity", true}};
    a.ok("fleet.trust_incoming", grant);
    EXPECT_TRUE(b.call("fleet.inspect", {{"target", target}})["ok"].get<bool>());
    EXPECT_EQ(b.call("fleet.send", {{"target", target},
                                    {"message_id", "9a7e0f64-0a43-4bd6-8e0b-8c7f8b0c1d21"},
                                    {"text", "echo nope"}})["error"]["code"],
              "forbidden");
}

TEST_F(Fleet, TokensAreCheckedPerScopeAndRefusalsChangeNothing) {
    const std::string pairing = pair();
    const int port = portOf(a);
    Json steer = a.ok("devices.tunnel_start", {{"scope", "stream_steer"}, {"port", 0}});
    EXPECT_EQ(steer["scope"], "stream_steer");
    const std::string token = steer["token"];
    Json admin = a.ok("devices.tunnel_start", {{"scope", "admin"}, {"rotate_token", true}});
    EXPECT_NE(admin["token"], token);
    // Rotating withdrew the stream_steer token.
    EXPECT_EQ(post(port, token, "session.list").status, 401);
    Json again = a.ok("devices.tunnel_start", {{"scope", "stream_steer"}});
    const std::string steerToken = again["token"];

    struct Case {
        std::string token, method;
        int status;
        std::string code;
    };
    const Case cases[] = {
        {"", "session.list", 401, "unauthorized"},
        {"not-a-token", "session.list", 401, "unauthorized"},
        {steerToken, "session.list", 200, ""},
        {steerToken, "session.spawn", 403, "insufficient_scope"},
        {steerToken, "devices.pair_command", 403, "insufficient_scope"},
        {steerToken, "daemon.shutdown", 403, "insufficient_scope"},
        {pairing, "session.list", 400, "invalid_request"},  // a peer names itself first
    };
    const std::size_t before = a.ok("session.list")["sessions"].size();
    for (const auto& c : cases) {
        Json params = c.method == "session.spawn"
                          ? Json{{"kind", "shell"}, {"cwd", dirA.path}}
                          : c.method == "devices.pair_command" ? Json{{"name", "x"}, {"role", "y"}}
                                                               : Json::object();
        auto r = post(port, c.token, c.method, params);
        EXPECT_EQ(r.status, c.status) << c.method << " " << r.body.dump();
        if (!c.code.empty()) {
            EXPECT_EQ(r.body["error"]["code"], c.code) << c.method;
        }
    }
    EXPECT_EQ(a.ok("session.list")["sessions"].size(), before);
    EXPECT_TRUE(a.call("daemon.ping")["ok"].get<bool>());
    // A peer's token with its host id is still refused everything but the fleet.
    auto peerCall = post(port, pairing, "session.list", Json::object(),
                         "X-Quor-Host-Id: " + b.ok("fleet.list")["hosts"][0]["host_id"].get<std::string>() + "\r\n");
    EXPECT_EQ(peerCall.status, 403);
    EXPECT_EQ(peerCall.body["error"]["code"], "insufficient_scope");
    // Tokens never travel in the address.
    auto query = rawHttp(port, "POST /v1/rpc?access_token=" + steerToken +
                                   " HTTP/1.1\r\nHost: x\r\nContent-Length: 2\r\n\r\n{}");
    EXPECT_EQ(query.status, 400);
}

TEST_F(Fleet, EndpointRefusesOversizedAndSlowRequests) {
    const int port = portOf(a);
    auto big = rawHttp(port, "POST /v1/rpc HTTP/1.1\r\nHost: x\r\nContent-Length: 5000000\r\n\r\n");
    EXPECT_EQ(big.status, 413);
    auto headers = rawHttp(port, "POST /v1/rpc HTTP/1.1\r\nX-Pad: " + std::string(20000, 'a') +
                                     "\r\n\r\n");
    EXPECT_EQ(headers.status, 431);
    // A client that stops halfway is answered 408 and cut off; others are still served.
    int slow = connectTo(port);
    ASSERT_GE(slow, 0);
    std::string part = "POST /v1/rpc HTTP/1.1\r\nHost: x\r\n";
    ::send(slow, part.data(), part.size(), MSG_NOSIGNAL);
    EXPECT_EQ(post(port, "", "daemon.ping").status, 401);
    auto cut = parseReply(readAll(slow));
    ::close(slow);
    EXPECT_EQ(cut.status, 408);
    EXPECT_EQ(cut.body["error"]["code"], "invalid_request");
}

TEST_F(Fleet, EveryDeviceAndFleetMethodIsKnown) {
    for (const char* m :
         {"devices.list", "devices.pair_command", "devices.add_remote", "devices.toggle_stream",
          "devices.set_short_name", "devices.tunnel_start", "devices.tunnel_stop",
          "devices.recipe", "devices.ssh_config", "device.activity", "fleet.list",
          "fleet.inspect", "fleet.send", "fleet.receipt", "fleet.trust", "fleet.trust_incoming",
          "fleet.activity"}) {
        // A bad scope keeps the tunnel from starting; the other empty requests change nothing.
        Json params = std::string(m) == "devices.tunnel_start" ? Json{{"scope", "bogus"}}
                                                                : Json::object();
        Json r = a.call(m, params);
        ASSERT_TRUE(r.is_object()) << m;
        if (!r["ok"].get<bool>()) {
            EXPECT_NE(r["error"]["code"], "unknown_method") << m;
        }
    }
    EXPECT_EQ(b.ok("devices.list")["devices"].size(), 1u);
}

TEST_F(Fleet, AddRemoteRefusesUnsafeAddressesAndWrongTokens) {
    const std::string url = urlOf(
        a.ok("devices.pair_command", {{"name", "b"}, {"role", "server"}})["bootstrap_command"]);
    struct Case {
        std::string url, token, code;
    };
    const Case cases[] = {
        {"http://example.com:8080", "abc", "invalid_params"},
        {"ftp://127.0.0.1/", "abc", "invalid_params"},
        {"http://user@127.0.0.1:1/", "abc", "invalid_params"},
        {url, "two words", "invalid_params"},
        {url, "wrong-token", "unauthorized"},
    };
    for (const auto& c : cases) {
        Json r = b.call("devices.add_remote", {{"name", "a"}, {"role", "r"}, {"platform", "linux"},
                                               {"tunnel_url", c.url}, {"bearer_token", c.token}});
        EXPECT_EQ(r["error"]["code"], c.code) << c.url << " " << r.dump();
        EXPECT_EQ(r.dump().find(c.token == "abc" ? "\"abc\"" : c.token), std::string::npos);
    }
    EXPECT_EQ(b.ok("devices.list")["devices"].size(), 1u);
}

TEST_F(Fleet, ShortNamesStreamsAndActivity) {
    pair();
    Json local = localDevice(a);
    EXPECT_EQ(local["short_name_source"], "automatic");
    // The app offers a continuation, routing exclusions and a conversation's usage only where
    // the device says it can.
    const auto capabilities = local["capabilities"].get<std::vector<std::string>>();
    for (const char* word :
         {"project_continuation", "automation_profile_exclusions", "profile_monitor_readings",
          "session_usage"})
        EXPECT_NE(std::find(capabilities.begin(), capabilities.end(), word), capabilities.end())
            << word;
    Json set = a.ok("devices.set_short_name", {{"id", "local"}, {"short_name", "AB12"},
                                               {"expected_registration", local["registered_device_id"]}});
    EXPECT_EQ(set["short_name"], "AB12");
    EXPECT_EQ(localDevice(a)["short_name"], "AB12");
    const std::pair<Json, std::string> refusals[] = {
        {{{"id", "local"}, {"short_name", "ab12"}}, "invalid_params"},
        {{{"id", "local"}, {"short_name", "ABCDE"}}, "invalid_params"},
        {{{"id", "local"}, {"short_name", "CD34"}, {"expected_registration", "other"}}, "device_changed"},
        {{{"id", peer}, {"short_name", "CD34"}}, "device_not_found"},
    };
    for (const auto& [params, code] : refusals)
        EXPECT_EQ(a.call("devices.set_short_name", params)["error"]["code"], code) << params.dump();
    EXPECT_EQ(localDevice(a)["short_name"], "AB12");

    const std::string cursor =
        b.ok("state.snapshot", {{"workspace_updates", true}, {"wait_ms", 0}})["cursor"];
    Json paused = b.ok("devices.toggle_stream", {{"id", peer}, {"enabled", false}});
    EXPECT_FALSE(paused["stream_enabled"].get<bool>());
    // A change set has no member for the devices: the long poll answers with the whole workspace.
    const Json woke =
        b.ok("state.snapshot", {{"workspace_updates", true}, {"after", cursor}, {"wait_ms", 0}});
    ASSERT_TRUE(woke.contains("full")) << woke.dump();
    for (const auto& dev : woke["full"]["devices"])
        if (dev["id"] == peer) {
            EXPECT_FALSE(dev["stream_enabled"].get<bool>());
        }
    const Json hosts = b.ok("fleet.list")["hosts"];
    for (const auto& h : hosts)
        if (h["peer_id"] == peer) {
            EXPECT_EQ(h["availability"], "paused");
        }

    Json page = a.ok("device.activity", {{"limit", 2}});
    ASSERT_EQ(page["events"].size(), 2u);
    EXPECT_EQ(page["device_id"], localDevice(a)["id"]);
    EXPECT_EQ(page["events"][0]["kind"], "short_name_set");
    Json older = a.ok("device.activity", {{"limit", 2}, {"before", page["next_before"]}});
    EXPECT_NE(older["events"][0]["id"], page["events"][0]["id"]);
    Json remote = b.ok("device.activity", {{"limit", 100}, {"device_id", peer}});
    EXPECT_EQ(remote["device_id"], peer);
    EXPECT_GE(remote["events"].size(), 3u);
}

TEST_F(Fleet, TunnelRunsTheConfiguredProgramAndStopsIt) {
    const std::string script = dirA.path + "/fake-tunnel";
    {
        std::ofstream out(script);
        out << "#!/bin/sh\ntouch \"$0.ran\"\necho \"starting for $1\"\n"
               "echo \"url https://fake-$1.example.net\"\nexec sleep 60\n";
    }
    fs::permissions(script, fs::perms::owner_all);
    {
        std::ofstream out(dirA.path + "/tunnel.json");
        out << Json{{"command", {script, "{port}"}}}.dump();
    }
    a.kill(SIGTERM);
    a.extraArgs.clear();
    ASSERT_TRUE(a.start()) << a.log();
    EXPECT_FALSE(localDevice(a).contains("tunnel_url"));
    const std::string port = std::to_string(freePort());
    // A file that others could have written names no program we run.
    fs::permissions(dirA.path + "/tunnel.json", fs::perms::group_write, fs::perm_options::add);
    Json refused =
        a.call("devices.tunnel_start", {{"scope", "stream_steer"}, {"port", std::stoi(port)}});
    EXPECT_EQ(refused["error"]["code"], "invalid_request") << refused;
    EXPECT_NE(refused["error"]["message"].get<std::string>().find("only you can write"),
              std::string::npos);
    EXPECT_FALSE(fs::exists(dirA.path + "/fake-tunnel.ran"));
    fs::permissions(dirA.path + "/tunnel.json", fs::perms::group_write, fs::perm_options::remove);
    Json t = a.ok("devices.tunnel_start", {{"scope", "stream_steer"}, {"port", std::stoi(port)}});
    EXPECT_EQ(t["listening_addr"], "127.0.0.1:" + port);
    EXPECT_EQ(localDevice(a)["tunnel_url"], "https://fake-" + port + ".example.net/v1/rpc");
    EXPECT_EQ(localDevice(a)["tunnel_scope"], "stream_steer");
    EXPECT_EQ(post(std::stoi(port), t["token"], "session.list").status, 200);
    EXPECT_TRUE(a.ok("devices.tunnel_stop")["stopped"].get<bool>());
    EXPECT_FALSE(localDevice(a).contains("tunnel_url"));
    EXPECT_FALSE(a.ok("devices.tunnel_stop")["stopped"].get<bool>());
}

// The output of a shell command line.
std::string run(const std::string& command) {
    return runCommand(command).second;
}

TEST(Endpoint, ServesTlsWithTheGivenCertificate) {
    if (!holderBuilt() || run("command -v openssl >/dev/null && command -v curl >/dev/null && echo yes") != "yes\n")
        GTEST_SKIP() << "openssl and curl are needed";
    TempDir dir;
    const std::string cert = dir.path + "/cert.pem", key = dir.path + "/key.pem";
    run("openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1 -addext "
        "subjectAltName=IP:127.0.0.1 -keyout " + key + " -out " + cert + " 2>/dev/null");
    ASSERT_TRUE(fs::exists(cert));
    const int port = freePort();
    DaemonProcess d(dir.path + "/state");
    d.extraArgs = {"--http-port", std::to_string(port), "--tls-cert", cert, "--tls-key", key};
    ASSERT_TRUE(d.start()) << d.log();
    const std::string url = "https://127.0.0.1:" + std::to_string(port) + "/v1/rpc";
    EXPECT_EQ(localDevice(d)["tunnel_url"], url);
    const std::string token = d.ok("devices.tunnel_start", {{"scope", "stream_steer"}})["token"];
    const std::string body = R"({"id":"t","method":"session.list","params":{}})";
    std::string out = run("curl -sS --cacert " + cert + " -H 'Authorization: Bearer " + token +
                          "' -H 'Content-Type: application/json' --data '" + body + "' " + url);
    Json reply = Json::parse(out, nullptr, false);
    EXPECT_TRUE(reply.is_object() && reply.value("ok", false)) << out;
    // Plain HTTP to the TLS port gets no answer.
    EXPECT_EQ(post(port, token, "session.list").status, 0);
}

}  // namespace
}  // namespace quord_test
