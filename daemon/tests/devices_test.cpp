// Two real daemons on loopback: pairing, the fleet across them, grants, token scopes and the
// endpoint's refusals.
#include <arpa/inet.h>
#include <netinet/in.h>

#include <poll.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cctype>

#include "daemon/access.hpp"
#include "daemon/limits.hpp"
#include "harness.hpp"
#include "protocol/text.hpp"
#include "sys/tests/test_paths.hpp"

namespace quord_test {
namespace {

struct HttpResult {
    int status = 0;
    Json body;
};

// From the loopback address `from` when given.
int connectTo(int port, const char* from = nullptr) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (from) {
        sockaddr_in local{};
        local.sin_family = AF_INET;
        ::inet_pton(AF_INET, from, &local.sin_addr);
        if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
            ::close(fd);
            return -1;
        }
    }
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

// The error code of a reply, or "" for any other answer (a success, a number, no JSON), so a
// check on it fails with the reply printed instead of throwing.
std::string errorCodeOf(const Json& body) {
    if (!body.is_object()) return "";
    auto error = body.find("error");
    if (error == body.end() || !error->is_object()) return "";
    auto code = error->find("code");
    return code != error->end() && code->is_string() ? code->get<std::string>() : "";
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
        ASSERT_TRUE(startOnAFreePort(a)) << a.log();
        ASSERT_TRUE(startOnAFreePort(b)) << b.log();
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

    // A pairing grants nothing by itself: A's user lets B in once B has connected.
    void grantB(bool inspect = true, bool send = true, bool activity = true) {
        Json incoming = a.ok("fleet.list")["incoming_peers"];
        ASSERT_EQ(incoming.size(), 1u) << incoming.dump();
        bHost = incoming[0]["host_id"];
        a.ok("fleet.trust_incoming",
             {{"host_id", bHost}, {"inspect", inspect}, {"send", send}, {"activity", activity}});
    }

    Json sessionOfA(const Json& dir, const std::string& id = "") {
        for (const auto& s : dir["sessions"])
            if (s["target"]["peer_id"] == peer && (id.empty() || s["target"]["session_id"] == id))
                return s;
        return nullptr;
    }

    // B's fleet list once it shows A's session `id` in the screen state given (any when empty).
    Json listedByB(const std::string& id, const std::string& screen = "") {
        Json dir;
        waitFor([&] {
            dir = b.ok("fleet.list");
            const Json s = sessionOfA(dir, id);
            return !s.is_null() && (screen.empty() || s["screen_state"] == screen);
        }, std::chrono::seconds(15));
        return dir;
    }

    // Once A's agent `id` reads as idle: it has settled at its prompt, which then takes a
    // prompt at once.
    void settledOnA(const std::string& id) {
        ASSERT_TRUE(waitFor(
            [&] {
                const Json list = a.ok("session.list");
                for (const auto& s : list["sessions"])
                    if (s["id"] == id) return s["state"] == "idle";
                return false;
            },
            std::chrono::seconds(15)));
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
    std::string bHost;
};

// Waits until the session's screen on `d` shows `text`.
bool screenShows(const DaemonProcess& d, const std::string& id, const std::string& text) {
    return waitFor([&] {
        const Json i = d.ok("session.inspect", {{"id", id}});
        for (const auto& l : i["screen_lines"])
            if (l.get<std::string>().find(text) != std::string::npos) return true;
        return false;
    });
}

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

    grantB();
    Json agent = a.ok("session.spawn", {{"kind", "claude"}, {"cwd", dirA.path}});
    Json dir = listedByB(agent["id"], "empty_input_box");
    settledOnA(agent["id"]);
    // B reads the agent's state as A does.
    EXPECT_TRUE(waitFor([&] { return sessionOfA(b.ok("fleet.list"), agent["id"])["state"] == "idle"; },
                        std::chrono::seconds(15)));
    Json remote = sessionOfA(dir);
    ASSERT_FALSE(remote.is_null()) << dir.dump();
    EXPECT_EQ(remote["target"]["session_id"], agent["id"]);
    EXPECT_TRUE(remote["can_send"].get<bool>());
    int locals = 0;
    for (const auto& h : dir["hosts"]) locals += h["peer_id"] == "local";
    EXPECT_EQ(locals, 1);

    // The paired host's session joins B's workspace under its device.
    EXPECT_TRUE(waitFor([&] {
        const Json snapshot = b.ok("state.snapshot");
        for (const auto& s : snapshot["sessions"])
            if (s["id"] == agent["id"] && s["device_id"] == peer) return true;
        return false;
    }, std::chrono::seconds(15)));

    const Json target = remote["target"];
    const std::string id = "0b8f4a52-95a4-4c55-9d43-2f6f3d1f2a10";
    Json send{{"target", target}, {"message_id", id}, {"text", "fleet hello"}};
    Json first = b.ok("fleet.send", send);
    EXPECT_EQ(first["message_id"], id);
    EXPECT_EQ(first["status"], "delivered");
    ASSERT_TRUE(waitFor([&] { return screenThroughB(target).find("got: fleet hello") != std::string::npos; }));
    EXPECT_EQ(b.ok("fleet.send", send)["status"], first["status"]);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_EQ(count(screenThroughB(target), "got: fleet hello"), 1u) << screenThroughB(target);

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
    grantB();
    Json agent = a.ok("session.spawn", {{"kind", "claude"}, {"cwd", dirA.path}});
    Json dir = listedByB(agent["id"]);
    ASSERT_FALSE(sessionOfA(dir).is_null()) << dir.dump();
    const Json target = sessionOfA(dir)["target"];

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

// A shell streamed from A is watched on B by its id: B reads A's screen through the fleet, under
// the grant A gives B, and a withdrawn grant is A's refusal, not an unknown session.
TEST_F(Fleet, AStreamedShellShowsItsRoutersScreenWhenInspected) {
    pair();
    grantB();
    Json shell = a.ok("session.spawn", {{"kind", "shell"}, {"cwd", dirA.path}});
    const std::string id = shell["id"];
    a.ok("session.input", {{"id", id}, {"data", "echo streamed-$((40+2))\r"}});
    ASSERT_TRUE(screenShows(a, id, "streamed-42")) << a.log();
    ASSERT_TRUE(waitFor([&] {
        const Json snapshot = b.ok("state.snapshot");
        for (const auto& s : snapshot["sessions"])
            if (s["id"] == id && s["device_id"] == peer) return true;
        return false;
    }, std::chrono::seconds(15))) << b.log();
    Json seen;
    EXPECT_TRUE(waitFor([&] {
        seen = b.ok("session.inspect", {{"id", id}});
        for (const auto& l : seen["screen_lines"])
            if (l.get<std::string>().find("streamed-42") != std::string::npos) return true;
        return false;
    })) << seen.dump();
    EXPECT_EQ(seen["device_id"], peer);
    EXPECT_EQ(seen["started_at"], shell["started_at"]);
    EXPECT_EQ(b.ok("session.inspect", {{"id", id}, {"device_id", peer}})["id"], id);

    a.ok("fleet.trust_incoming", {{"host_id", bHost}, {"inspect", false}, {"send", true}, {"activity", false}});
    const Json refused = b.call("session.inspect", {{"id", id}});
    EXPECT_EQ(refused["error"]["code"], "forbidden") << refused.dump();
    // Another run of that id is not the one streamed.
    const Json other = b.call("session.inspect", {{"id", id}, {"expected_started_at", 1}});
    EXPECT_EQ(other["error"]["code"], "session_not_found") << other.dump();
}

// Every way a caller without the admin scope could put input into a session: sent over the
// endpoint with a stream_steer token, they must never reach a shell.
std::vector<std::pair<std::string, Json>> inputCalls(const Json& session, const std::string& host,
                                                     const std::string& text) {
    const std::string id = session["id"];
    const Json local{{"host_id", host}, {"peer_id", "local"}, {"session_id", id},
                     {"started_at", session["started_at"]}};
    return {
        {"session.steer", {{"id", id}, {"prompt", text}, {"mode", "now"}}},
        {"session.input", {{"id", id}, {"data", text + "\r"}}},
        {"session.terminal_input", {{"id", id}, {"data", text + "\r"}}},
        {"queue.add", {{"id", id}, {"prompt", text}}},
        {"queue.remove", {{"id", id}, {"prompt_id", "p"}}},
        {"queue.move", {{"id", id}, {"prompt_id", "p"}, {"index", 0}}},
        {"queue.clear", {{"id", id}}},
        {"queue.flush", {{"id", id}}},
        {"fleet.send",
         {{"target", local}, {"message_id", "6f1d2c3b-4a59-4e6f-8a7b-9c0d1e2f3a4b"}, {"text", text}}},
        {"session.action_checked",
         {{"id", id}, {"action", "approve"}, {"expected_started_at", session["started_at"]},
          {"expected_screen_state", "empty_input_box"}, {"expected_screen_epoch", 0}}},
        // Last: on the agent it ends the program.
        {"session.action", {{"id", id}, {"action", "ctrl_c"}}},
    };
}

TEST_F(Fleet, ShellSessionsTakeNoInputFromAPeerOrAStreamSteerToken) {
    pair();
    grantB();
    Json shell = a.ok("session.spawn", {{"kind", "shell"}, {"cwd", dirA.path}});
    Json agent = a.ok("session.spawn", {{"kind", "claude"}, {"cwd", dirA.path}});
    const std::string host = a.ok("fleet.list")["hosts"][0]["host_id"];
    Json dir = listedByB(agent["id"], "empty_input_box");
    settledOnA(agent["id"]);
    const Json remoteShell = sessionOfA(dir, shell["id"]);
    const Json remoteAgent = sessionOfA(dir, agent["id"]);
    ASSERT_FALSE(remoteShell.is_null()) << dir.dump();
    ASSERT_FALSE(remoteAgent.is_null()) << dir.dump();
    EXPECT_FALSE(remoteShell["can_send"].get<bool>());
    EXPECT_TRUE(remoteAgent["can_send"].get<bool>());

    // Each command would leave a file behind if a shell ran it.
    const std::string touched = dirA.path + "/typed-in";
    const std::string command = "touch " + touched;
    Json r = b.call("fleet.send", {{"target", remoteShell["target"]},
                                   {"message_id", "1e2d3c4b-5a69-4788-9a0b-1c2d3e4f5a6b"},
                                   {"text", command}});
    EXPECT_EQ(r["error"]["code"], "insufficient_scope") << r.dump();
    r = b.ok("fleet.send", {{"target", remoteAgent["target"]},
                            {"message_id", "2f3e4d5c-6b7a-4899-8a1b-2c3d4e5f6a7b"},
                            {"text", "from the peer"}});
    EXPECT_EQ(r["status"], "delivered");

    const int port = portOf(a);
    const std::string steer = a.ok("devices.tunnel_start", {{"scope", "stream_steer"}})["token"];
    for (const auto& [method, params] : inputCalls(shell, host, command)) {
        auto refused = post(port, steer, method, params);
        EXPECT_EQ(refused.status, 403) << method << " " << refused.body.dump();
        EXPECT_EQ(refused.body["error"]["code"], "insufficient_scope") << method;
        EXPECT_NE(refused.body["error"]["message"].get<std::string>().find("shell"),
                  std::string::npos) << method;
    }
    // Starting a session, a companion shell or an agent, is outside the scope altogether.
    for (const Json& spawn : {Json{{"kind", "shell"}, {"cwd", dirA.path}},
                              Json{{"kind", "shell"}, {"cwd", dirA.path},
                                   {"workspace", "quor-companion/" + agent["id"].get<std::string>()}},
                              Json{{"kind", "claude"}, {"cwd", dirA.path}}})
        EXPECT_EQ(post(port, steer, "session.spawn", spawn).status, 403) << spawn.dump();
    // An agent is still theirs to steer.
    for (const auto& [method, params] : inputCalls(agent, host, "steered")) {
        auto passed = post(port, steer, method, params);
        EXPECT_EQ(passed.status, 200) << method << " " << passed.body.dump();
        EXPECT_NE(passed.body.value("error", Json::object()).value("code", ""), "insufficient_scope")
            << method;
        // Seen before the table's last call ends the program.
        if (method == "session.steer") {
            EXPECT_TRUE(screenShows(a, agent["id"], "got: steered"));
        }
    }

    // The owner's socket and an admin token do reach the shell; commands run in order, so once
    // theirs has run, none of the refused ones ran before it.
    a.ok("session.steer", {{"id", shell["id"]}, {"prompt", "echo owner-$((6*7))"}, {"mode", "now"}});
    EXPECT_TRUE(screenShows(a, shell["id"], "owner-42"));
    const std::string admin =
        a.ok("devices.tunnel_start", {{"scope", "admin"}, {"rotate_token", true}})["token"];
    auto byAdmin = post(port, admin, "session.steer",
                        {{"id", shell["id"]}, {"prompt", "echo admin-$((2+2))"}, {"mode", "now"}});
    EXPECT_EQ(byAdmin.status, 200) << byAdmin.body.dump();
    EXPECT_TRUE(byAdmin.body.value("ok", false)) << byAdmin.body.dump();
    EXPECT_TRUE(screenShows(a, shell["id"], "admin-4"));
    EXPECT_FALSE(fs::exists(touched));
}

// The owner is given the program's output verbatim (a view replays it); a stream_steer token
// is given it with its secrets redacted, whole, never as a continuation that could split one.
TEST_F(Fleet, TerminalTailsReachNarrowerTokensRedacted) {
    Json shell = a.ok("session.spawn", {{"kind", "shell"}, {"cwd", dirA.path}});
    const std::string id = shell["id"];
    auto ownerFrame = [&](const Json& params) { return a.ok("session.terminal_frame", params); };
    Json before;
    ASSERT_TRUE(waitFor([&] {
        before = ownerFrame({{"id", id}});
        return !before["pty_tail"].get<std::string>().empty();
    }));
    const Json cursor = before["frame_range"]["cursor"];
    ASSERT_TRUE(cursor["verbatim"].get<bool>());
    // Typed apart, so that only the output holds the secrets.
    const std::string key = "sk-proj-abcdefghijklmnop", bearer = "Bearer qrstuvwxyz012345";
    a.ok("session.steer", {{"id", id}, {"prompt", "echo sk-pro''j-abcdefghijklmnop Bear''er qrstuvwxyz012345"},
                           {"mode", "now"}});
    std::string tail, settled;
    ASSERT_TRUE(waitFor([&] {
        const std::string now = ownerFrame({{"id", id}})["pty_tail"];
        settled = tail == now && now.find(key + " " + bearer) != std::string::npos ? now : "";
        tail = now;
        return !settled.empty();
    })) << tail;
    const Json continued = ownerFrame({{"id", id}, {"after", cursor}});
    EXPECT_TRUE(continued["frame_range"].contains("after"));
    EXPECT_NE(continued["pty_tail"].get<std::string>().find(key), std::string::npos);
    EXPECT_NE(a.ok("session.inspect", {{"id", id}})["pty_tail"].get<std::string>().find(bearer),
              std::string::npos);

    const int port = portOf(a);
    const std::string steer = a.ok("devices.tunnel_start", {{"scope", "stream_steer"}})["token"];
    const std::string redacted = quor_protocol::redact_secrets(settled);
    ASSERT_NE(redacted, settled);
    for (const Json& params : {Json{{"id", id}}, Json{{"id", id}, {"after", cursor}}}) {
        SCOPED_TRACE(params.dump());
        const auto frame = post(port, steer, "session.terminal_frame", params);
        ASSERT_EQ(frame.status, 200) << frame.body.dump();
        const Json& r = frame.body["result"];
        EXPECT_EQ(r["pty_tail"], redacted);
        EXPECT_NE(r["pty_tail"].get<std::string>().find("[REDACTED]"), std::string::npos);
        EXPECT_FALSE(r["frame_range"].contains("after"));
        EXPECT_FALSE(r["frame_range"].contains("grids"));
        EXPECT_FALSE(r["frame_range"]["cursor"]["verbatim"].get<bool>());
    }
    const auto inspected = post(port, steer, "session.inspect", {{"id", id}});
    EXPECT_EQ(inspected.body["result"]["pty_tail"], redacted) << inspected.body.dump();

    // An admin token is the owner's: verbatim, as on the socket.
    const std::string admin =
        a.ok("devices.tunnel_start", {{"scope", "admin"}, {"rotate_token", true}})["token"];
    const auto owned = post(port, admin, "session.terminal_frame", {{"id", id}});
    EXPECT_EQ(owned.body["result"]["pty_tail"], settled) << owned.body.dump();
    EXPECT_TRUE(owned.body["result"]["frame_range"]["cursor"]["verbatim"].get<bool>());
}

// Everything of a frame that carries the program's output reaches a narrower token redacted:
// the tail and the state after it (whose pending wrap rewrites a character it wrote).
TEST(NarrowedFrames, TheTailAndTheStateAfterItAreRedacted) {
    const std::string key = "sk-proj-abcdefghijklmnop";
    for (const char* method : {"session.terminal_frame", "session.inspect"}) {
        SCOPED_TRACE(method);
        quord::OrderedJson result = {{"pty_tail", "echo " + key},
                                     {"tail_state", "\x1b[24;80H" + key},
                                     {"frame_range", {{"cursor", {{"verbatim", true}}}}}};
        quord::narrowReply(method, result);
        EXPECT_EQ(result["pty_tail"], quor_protocol::redact_secrets("echo " + key));
        EXPECT_EQ(result["tail_state"], quor_protocol::redact_secrets("\x1b[24;80H" + key));
        EXPECT_EQ(result["tail_state"].get<std::string>().find(key), std::string::npos);
        EXPECT_FALSE(result["frame_range"]["cursor"]["verbatim"].get<bool>());
    }
    // Also where the tail itself holds no secret.
    quord::OrderedJson clean = {{"pty_tail", "plain"}, {"tail_state", "\x1b[m" + key}};
    quord::narrowReply("session.terminal_frame", clean);
    EXPECT_EQ(clean["pty_tail"], "plain");
    EXPECT_EQ(clean["tail_state"].get<std::string>().find(key), std::string::npos);
}

// A paired router or a stream_steer token naming this computer's shell by any spelling of
// the peer id: refused wherever the target resolves, and the shell runs nothing.
TEST_F(Fleet, NoSpellingOfThePeerIdReachesAShell) {
    const std::string pairing = pair();
    grantB();
    Json shell = a.ok("session.spawn", {{"kind", "shell"}, {"cwd", dirA.path}});
    const std::string host = a.ok("fleet.list")["hosts"][0]["host_id"];
    const std::string fromB = "X-Quor-Host-Id: " + bHost + "\r\n";
    const int port = portOf(a);
    const std::string steer = a.ok("devices.tunnel_start", {{"scope", "stream_steer"}})["token"];
    const std::string touched = dirA.path + "/typed-in";
    struct Case {
        const char* peerId;
        const char* byPeer;   // the code a paired router is refused with
        const char* byToken;  // the code a stream_steer token is refused with
    };
    const Case cases[] = {
        {"local", "insufficient_scope", "insufficient_scope"},
        {"LOCAL", "device_not_found", "device_not_found"},
        {"x", "device_not_found", "device_not_found"},
        {"", "device_not_found", "device_not_found"},
        {" local", "device_not_found", "device_not_found"},
    };
    int n = 0;
    for (const Case& c : cases) {
        const Json target{{"host_id", host}, {"peer_id", c.peerId}, {"session_id", shell["id"]},
                          {"started_at", shell["started_at"]}};
        auto send = [&] {
            return Json{{"target", target},
                        {"message_id", "0a1b2c3d-4e5f-4a6b-8c7d-8e9f0a1b2c" + std::to_string(10 + n++)},
                        {"text", "touch " + touched}};
        };
        const auto byPeer = post(port, pairing, "fleet.send", send(), fromB);
        EXPECT_EQ(errorCodeOf(byPeer.body), c.byPeer) << "'" << c.peerId << "' " << byPeer.body.dump();
        const auto byToken = post(port, steer, "fleet.send", send());
        EXPECT_EQ(errorCodeOf(byToken.body), c.byToken) << "'" << c.peerId << "' " << byToken.body.dump();
    }
    // The shell's own computer still types into it; had a refused message run, its file
    // would be there by the time this one has.
    a.ok("session.steer", {{"id", shell["id"]}, {"prompt", "echo owner-$((6*7))"}, {"mode", "now"}});
    EXPECT_TRUE(screenShows(a, shell["id"], "owner-42"));
    EXPECT_FALSE(fs::exists(touched));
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

// The issued token listed with the preview `preview`, or null.
Json issuedWithPreview(const DaemonProcess& d, const std::string& preview) {
    const Json tokens = d.ok("devices.tokens")["tokens"];
    for (const auto& t : tokens)
        if (t.value("preview", "") == preview) return t;
    return nullptr;
}

std::string previewOf(const std::string& token) {
    return token.substr(0, 6) + "\xE2\x80\xA6" + token.substr(token.size() - 4);
}

// The command line against a daemon: its exit code and what it printed.
std::pair<int, std::string> radozu(const DaemonProcess& d, const std::string& words) {
    const std::string line = quor_sys::testing::builtProgram("quor-radozu") + " --socket '" +
                             d.socket() + "' " + words + " 2>&1";
    std::string out;
    FILE* f = ::popen(line.c_str(), "r");
    char buf[4096];
    while (f && std::fgets(buf, sizeof buf, f)) out += buf;
    const int status = f ? ::pclose(f) : -1;
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

TEST_F(Fleet, UnusedPairingTokensExpireAndUnpairingRevokesTheToken) {
    a.kill(SIGTERM);
    // Its port was free for other tests while it was down; nothing here has paired with it yet.
    ASSERT_TRUE(startOnAFreePort(a, {"--pairing-token-lifetime", "4"})) << a.log();
    const std::string unused = tokenOf(
        a.ok("devices.pair_command", {{"name", "later"}, {"role", "server"}})["bootstrap_command"]);
    const std::string pairing = pair();
    const int port = portOf(a);
    const std::string fromB =
        "X-Quor-Host-Id: " + b.ok("fleet.list")["hosts"][0]["host_id"].get<std::string>() + "\r\n";

    // Listed without their secrets: an unused one with its end, a used one with its router.
    const std::string listing = a.ok("devices.tokens").dump();
    EXPECT_EQ(listing.find(unused), std::string::npos);
    EXPECT_EQ(listing.find(pairing), std::string::npos);
    const Json waiting = issuedWithPreview(a, previewOf(unused));
    ASSERT_FALSE(waiting.is_null()) << listing;
    EXPECT_FALSE(waiting["used"].get<bool>());
    EXPECT_EQ(waiting["expires_at"], waiting["created_at"].get<std::int64_t>() + 4);
    const Json paired = issuedWithPreview(a, previewOf(pairing));
    ASSERT_FALSE(paired.is_null()) << listing;
    EXPECT_TRUE(paired["used"].get<bool>());
    EXPECT_FALSE(paired.contains("expires_at"));
    EXPECT_EQ(paired["scope"], "peer");

    // Nobody presented the unused one in time: it is gone and refused like any unknown token.
    ASSERT_TRUE(waitFor([&] { return issuedWithPreview(a, previewOf(unused)).is_null(); },
                        std::chrono::seconds(15)));
    EXPECT_EQ(post(port, unused, "fleet.list", Json::object(), fromB).status, 401);
    EXPECT_EQ(post(port, pairing, "fleet.list", Json::object(), fromB).status, 200);

    // Unpairing from the command line takes the token and the router's grants with it.
    grantB();
    auto [listed, text] = radozu(a, "--json devices tokens");
    ASSERT_EQ(listed, 0) << text;
    EXPECT_EQ(text.find(pairing), std::string::npos);
    EXPECT_EQ(Json::parse(text)["tokens"][0]["id"], paired["id"]);
    auto [revoked, said] = radozu(a, "--json devices revoke-token " + paired["id"].get<std::string>());
    EXPECT_EQ(revoked, 0) << said;
    EXPECT_EQ(post(port, pairing, "fleet.list", Json::object(), fromB).status, 401);
    EXPECT_TRUE(a.ok("fleet.list")["incoming_peers"].empty());
    EXPECT_TRUE(a.ok("devices.tokens")["tokens"].empty());
    EXPECT_EQ(a.call("fleet.trust_incoming", {{"host_id", bHost}, {"inspect", true}, {"send", true}})
                  ["error"]["code"],
              "device_not_found");
    EXPECT_NE(radozu(a, "devices revoke-token " + paired["id"].get<std::string>()).first, 0);

    // Paired again, the router starts with nothing granted.
    pair();
    const Json incoming = a.ok("fleet.list")["incoming_peers"];
    ASSERT_EQ(incoming.size(), 1u);
    EXPECT_FALSE(incoming[0].contains("incoming_grant")) << incoming.dump();
    EXPECT_TRUE(sessionOfA(b.ok("fleet.list")).is_null());
}

TEST_F(Fleet, StoppingTheTunnelWithdrawsThePairingsMadeThroughIt) {
    // Paired through the configured endpoint: the tunnel's end leaves it be.
    const std::string kept = pair();
    const std::string fromB =
        "X-Quor-Host-Id: " + b.ok("fleet.list")["hosts"][0]["host_id"].get<std::string>() + "\r\n";
    a.ok("devices.tunnel_start", {{"scope", "stream_steer"}});
    a.ok("devices.tunnel_stop");
    EXPECT_EQ(post(portOf(a), kept, "fleet.list", Json::object(), fromB).status, 200);

    // Paired through the tunnel's own listener: withdrawn with it.
    a.kill(SIGTERM);
    a.extraArgs.clear();
    ASSERT_TRUE(a.start()) << a.log();
    const int port = freePort();
    a.ok("devices.tunnel_start", {{"scope", "stream_steer"}, {"port", port}});
    const std::string throughTunnel = pair();
    EXPECT_EQ(post(port, throughTunnel, "fleet.list", Json::object(), fromB).status, 200);
    EXPECT_TRUE(a.ok("devices.tunnel_stop")["stopped"].get<bool>());
    const std::string steer =
        a.ok("devices.tunnel_start", {{"scope", "stream_steer"}, {"port", port}})["token"];
    EXPECT_EQ(post(port, throughTunnel, "fleet.list", Json::object(), fromB).status, 401);
    EXPECT_EQ(post(port, kept, "fleet.list", Json::object(), fromB).status, 200);
    EXPECT_FALSE(issuedWithPreview(a, previewOf(steer))["used"].get<bool>());
    EXPECT_EQ(post(port, steer, "daemon.ping").status, 200);
    const Json tokens = a.ok("devices.tokens")["tokens"];
    ASSERT_EQ(tokens.size(), 2u) << tokens.dump();
    for (const auto& t : tokens) {
        EXPECT_NE(t["preview"], previewOf(throughTunnel));
        EXPECT_TRUE(t["used"].get<bool>()) << t.dump();
        EXPECT_TRUE(t["first_used_at"].is_number()) << t.dump();
    }
}

// A record the store holds for a token, written as `record` under `id`, while A is stopped.
void plantTokenRecord(const std::string& db, const std::string& id, const std::string& record) {
    sqlite3* handle = nullptr;
    ASSERT_EQ(sqlite3_open(db.c_str(), &handle), SQLITE_OK);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(handle, "INSERT INTO device_records (kind, id, record) VALUES ('token', ?1, ?2)",
                       -1, &insert, nullptr);
    sqlite3_bind_text(insert, 1, id.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(insert, 2, record.c_str(), -1, SQLITE_TRANSIENT);
    EXPECT_EQ(sqlite3_step(insert), SQLITE_DONE);
    sqlite3_finalize(insert);
    sqlite3_close(handle);
}

TEST_F(Fleet, AMalformedTokenRecordIsSkippedAndLoggedOnceWithoutItsSecret) {
    const int port = portOf(a);
    const std::string steer = a.ok("devices.tunnel_start", {{"scope", "stream_steer"}})["token"];
    a.kill(SIGTERM);
    const std::string secret = "zz" + std::string(62, '7');
    plantTokenRecord(dirA.path + "/quord.db", secret,
                     Json{{"digest", secret}, {"scope", "admin"}, {"name", "planted"}}.dump());
    ASSERT_TRUE(a.start()) << a.log();
    double slowestMs = 0;
    for (int i = 0; i < 3; ++i) {
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(post(port, steer, "session.list").status, 200);
        slowestMs = std::max(slowestMs, std::chrono::duration<double, std::milli>(
                                            std::chrono::steady_clock::now() - start).count());
        EXPECT_EQ(post(port, "not-a-token", "session.list").status, 401);
    }
    std::printf("beside a malformed token record: slowest token request %.1f ms\n", slowestMs);
    const std::string log = a.log();
    EXPECT_EQ(count(log, "a token record cannot be read"), 1u) << log;
    EXPECT_EQ(log.find(std::string(62, '7')), std::string::npos) << log;
}

// A FIFO or a link to a device where the daemon reads its token file or the user's ssh
// configuration is not read: the daemon answers at once and goes on.
TEST_F(Fleet, AFifoOrADeviceWhereTheDaemonReadsAFileIsNeverRead) {
    // Bounded, so that reading a device cannot take the machine's memory.
    const struct rlimit room {4ul << 30, 4ul << 30};
    if (!kSanitized) {
        ASSERT_EQ(::prlimit(a.pid(), RLIMIT_AS, &room, nullptr), 0);
    }
    const int port = portOf(a);
    a.ok("devices.tunnel_start", {{"scope", "stream_steer"}});
    const std::string tokenFile = dirA.path + "/bridge.token";
    const std::string sshConfig = dirA.path + "/ssh-config";
    for (bool fifo : {true, false}) {
        SCOPED_TRACE(fifo ? "a FIFO" : "a link to /dev/zero");
        for (const std::string& path : {tokenFile, sshConfig}) {
            fs::remove(path);
            if (fifo)
                ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
            else
                fs::create_symlink("/dev/zero", path);
        }
        auto start = std::chrono::steady_clock::now();
        const Json again = a.call("devices.tunnel_start", {{"scope", "stream_steer"}});
        const double tokenMs =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        ASSERT_TRUE(again.is_object() && again.value("ok", false)) << again.dump();
        // A new token, in a regular file written over what stood there.
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(tokenFile)));
        EXPECT_EQ(post(port, again["result"]["token"], "session.list").status, 200);
        start = std::chrono::steady_clock::now();
        const Json written = a.call("devices.ssh_config", {{"host", "box"}, {"hostname", "box.example.net"},
                                                          {"user", "me"}, {"write", true},
                                                          {"ssh_config_path", sshConfig}});
        EXPECT_EQ(written["error"]["code"], "invalid_request") << written.dump();
        std::printf("%s: token file replaced in %.1f ms, ssh configuration refused in %.1f ms; "
                    "quord peak %.0f MiB\n",
                    fifo ? "a FIFO" : "a link to /dev/zero", tokenMs,
                    std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count(),
                    peakMiB(a.pid()));
    }
    auto sshCall = [&](const std::string& host) {
        return a.call("devices.ssh_config", {{"host", host}, {"hostname", "box.example.net"}, {"user", "me"},
                                             {"write", true}, {"ssh_config_path", sshConfig}});
    };
    // A configuration that links to the user's copy is read and appended to through the link.
    const std::string copy = dirA.path + "/ssh-config-copy";
    std::ofstream(copy) << "Host old\n";
    fs::remove(sshConfig);
    fs::create_symlink(copy, sshConfig);
    const Json linked = sshCall("box");
    ASSERT_TRUE(linked.value("ok", false)) << linked.dump();
    EXPECT_TRUE(fs::is_symlink(sshConfig));
    EXPECT_NE(readFile(copy).find("Host old\n\nHost box\n"), std::string::npos) << readFile(copy);
    // A FIFO put in place between the read and the append is refused, never waited on.
    fs::remove(sshConfig);
    std::atomic<bool> swapping{true};
    std::thread swapper([&] {
        const std::string fifo = sshConfig + ".fifo", plain = sshConfig + ".plain";
        // Each stands a moment, so that a slow daemon (a sanitized build under load) still
        // meets both.
        while (swapping) {
            ::mkfifo(fifo.c_str(), 0600);
            ::rename(fifo.c_str(), sshConfig.c_str());
            std::this_thread::sleep_for(std::chrono::microseconds(200));
            std::ofstream(plain) << "Host old\n";
            ::rename(plain.c_str(), sshConfig.c_str());
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });
    int appended = 0, refused = 0;
    // 300 calls at least, and on until both outcomes came (within a bound).
    const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (int i = 0; i < 300 || ((!appended || !refused) && std::chrono::steady_clock::now() < bound);
         ++i) {
        const Json r = sshCall("race" + std::to_string(i));
        if (!r.is_object()) {
            ADD_FAILURE() << "no answer to call " << i;
            break;
        }
        if (r.value("ok", false))
            ++appended;
        else if (r["error"]["code"] == "invalid_request")
            ++refused;
        else
            ADD_FAILURE() << r.dump();
    }
    swapping = false;
    swapper.join();
    EXPECT_GT(appended, 0);
    EXPECT_GT(refused, 0);
    EXPECT_TRUE(a.call("daemon.ping")["ok"].get<bool>());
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
    grantB();
    Json local = localDevice(a);
    EXPECT_EQ(local["short_name_source"], "automatic");
    // A device nobody named is known by its own name: "a-box" reads ABOX; a short own name
    // is filled up to four, the same on every listing.
    const Json listed = b.ok("devices.list");
    for (const auto& dev : listed["devices"])
        if (dev["id"] == peer) {
            EXPECT_EQ(dev["short_name"], "ABOX");
            EXPECT_EQ(dev["short_name_source"], "automatic");
        }
    std::string letters;
    for (unsigned char c : local["name"].get<std::string>())
        if (c < 0x80 && std::isalnum(c)) letters += static_cast<char>(std::toupper(c));
    const std::string shortName = local["short_name"];
    ASSERT_EQ(shortName.size(), 4u);
    EXPECT_EQ(shortName.substr(0, std::min<std::size_t>(letters.size(), 3)), letters.substr(0, 3));
    EXPECT_EQ(localDevice(a)["short_name"], shortName);
    // The app polls terminal frames, offers a continuation, routing exclusions and a
    // conversation's usage only where the device says it can.
    const auto capabilities = local["capabilities"].get<std::vector<std::string>>();
    for (const char* word :
         {"terminal_frame", "manual_terminal_input", "project_continuation",
          "automation_profile_exclusions", "profile_monitor_readings", "session_usage"})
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

// A paired router that answers every request as its mode says: a 2 MB reply of nested
// arrays, 15 MB of unclosed brackets, a reply that never ends (sent slowly, so the daemon's
// time-out ends it), a directory whose texts are 64 KiB long, or volume: 50,000 sessions in
// its directory and a 15 MB conversation page.
class HostilePeer {
  public:
    // fat: many sessions with titles of control characters; controlPage: one session whose
    // page is all control characters.
    enum class Mode { deep, huge, endless, longTexts, volume, fat, controlPage };
    static constexpr std::size_t kVolumeSessions = 50000;
    static constexpr const char* kHostId = "5d0c3a5e-6b0f-4b7e-9a55-0c1f4a2b3c4d";

    explicit HostilePeer(Mode mode, std::string hostId = kHostId)
        : mode_(mode), hostId_(std::move(hostId)) {
        // Made once, so that each answer is only sent: a slow peer would be a different test.
        if (mode == Mode::volume) {
            volumeDirectory_ = volumeDirectory(kVolumeSessions, "t");
            volumePage_ = volumePage();
        } else if (mode == Mode::fat) {
            volumeDirectory_ = volumeDirectory(300, std::string(512, '\x01'));
        } else if (mode == Mode::controlPage) {
            volumeDirectory_ = volumeDirectory(1, "t");
            volumePage_ = controlPage();
        }
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        ::listen(listener_, 16);
        socklen_t len = sizeof addr;
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
        thread_ = std::thread([this] { serve(); });
    }
    ~HostilePeer() {
        stop_ = true;
        thread_.join();
        ::close(listener_);
    }

    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/v1/rpc"; }
    static std::string longTitle() { return "a" + repeat("\xc3\xa9", 32 << 10); }

    std::size_t directoryBytes() const { return volumeDirectory_.size(); }
    std::size_t pageBytes() const { return volumePage_.size(); }

    std::atomic<int> requests{0};
    std::atomic<bool> streaming{false};

  private:
    static std::string repeat(const std::string& piece, std::size_t times) {
        std::string out;
        out.reserve(piece.size() * times);
        for (std::size_t i = 0; i < times; ++i) out += piece;
        return out;
    }

    std::string body(const std::string& request) const {
        switch (mode_) {
            case Mode::deep:
                return R"({"ok":true,"result":)" + std::string(1 << 20, '[') +
                       std::string(1 << 20, ']') + "}";
            case Mode::huge:
                return std::string(15u << 20, '[');
            case Mode::endless:
                return {};
            case Mode::longTexts:
                break;
            case Mode::volume:
            case Mode::fat:
            case Mode::controlPage:
                return request.find("fleet.inspect") != std::string::npos ? volumePage_
                                                                          : volumeDirectory_;
        }
        const Json target{{"host_id", hostId_}, {"peer_id", "local"}, {"session_id", "s-1"},
                          {"started_at", 1}};
        Json session{{"target", target}, {"title", longTitle()}, {"kind", "shell"},
                     {"device_label", std::string(64 << 10, 'd')}, {"state", "idle"},
                     {"screen_state", "unrecognized"}, {"can_inspect", true},
                     {"can_send", false}};
        Json host{{"host_id", hostId_}, {"peer_id", "local"},
                  {"device_label", std::string(64 << 10, 'L')}, {"availability", "online"},
                  {"capabilities", Json::array()}};
        return Json{{"ok", true},
                    {"result", {{"hosts", Json::array({host})}, {"sessions", Json::array({session})}}}}
            .dump();
    }

    std::string volumeDirectory(std::size_t count, const std::string& title) const {
        Json sessions = Json::array();
        for (std::size_t i = 0; i < count; ++i)
            sessions.push_back({{"target", {{"host_id", hostId_}, {"peer_id", "local"},
                                            {"session_id", "s" + std::to_string(i)}, {"started_at", 1}}},
                                {"title", title}, {"kind", "claude"}, {"device_label", "v"},
                                {"state", "idle"}, {"screen_state", "empty_input_box"},
                                {"can_inspect", true}, {"can_send", true}});
        Json host{{"host_id", hostId_}, {"peer_id", "local"}, {"device_label", "v"},
                  {"availability", "online"}, {"capabilities", {"inspect", "send"}}};
        return Json{{"ok", true}, {"result", {{"hosts", {host}}, {"sessions", sessions}}}}.dump();
    }

    // 110 messages of 100 KB and one of 3 MiB: more messages than a page holds, and more
    // bytes, within what one reply may carry.
    static std::string volumePage() {
        Json messages = Json::array();
        for (int i = 0; i < 110; ++i)
            messages.push_back({{"id", "m" + std::to_string(i)}, {"role", "assistant"},
                                {"text", std::string(100000, 'x')}, {"at", 1}});
        messages.push_back({{"id", "last"}, {"role", "assistant"}, {"text", std::string(3 << 20, 'y')}});
        const Json target{{"host_id", kHostId}, {"peer_id", "local"}, {"session_id", "s0"},
                          {"started_at", 1}};
        return Json{{"ok", true},
                    {"result", {{"target", target}, {"history_state", "history"}, {"messages", messages}}}}
            .dump();
    }

    // Eight messages of 200,000 control characters and a newest one of a million: 2.6 MB of
    // text, which the peer's reply carries as 16 MB of \u0001 escapes.
    static std::string controlPage() {
        Json messages = Json::array();
        for (int i = 0; i < 8; ++i)
            messages.push_back({{"id", "m" + std::to_string(i)}, {"role", "assistant"},
                                {"text", std::string(200000, '\x01')}});
        messages.push_back(
            {{"id", "last"}, {"role", "assistant"}, {"text", std::string(1000000, '\x02')}});
        const Json target{{"host_id", kHostId}, {"peer_id", "local"}, {"session_id", "s0"},
                          {"started_at", 1}};
        return Json{{"ok", true},
                    {"result", {{"target", target}, {"history_state", "history"}, {"messages", messages}}}}
            .dump();
    }

    void serve() {
        while (!stop_) {
            pollfd p{listener_, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0) continue;
            int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) continue;
            const std::string request = readRequest(fd);
            ++requests;
            const std::string head = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n\r\n";
            bool open = send(fd, head);
            if (mode_ != Mode::endless) {
                send(fd, body(request));
            } else {
                const std::string chunk(64 << 10, ' ');
                while (open && !stop_) {
                    streaming = true;
                    open = send(fd, chunk);
                    // Paced, so the daemon's time-out ends it before its size cap does.
                    std::this_thread::sleep_for(std::chrono::milliseconds(20));
                }
                streaming = false;
            }
            ::close(fd);
        }
    }

    static std::string readRequest(int fd) {
        std::string in;
        char buf[4096];
        timeval tv{5, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        std::size_t need = std::string::npos;
        while (in.size() < need) {
            ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            if (n <= 0) return in;
            in.append(buf, static_cast<std::size_t>(n));
            auto end = in.find("\r\n\r\n");
            auto length = in.find("Content-Length: ");
            if (end != std::string::npos && length != std::string::npos)
                need = end + 4 + std::stoul(in.substr(length + 16));
        }
        return in;
    }

    static bool send(int fd, const std::string& bytes) {
        std::size_t at = 0;
        while (at < bytes.size()) {
            ssize_t n = ::send(fd, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
            if (n <= 0) return false;
            at += static_cast<std::size_t>(n);
        }
        return true;
    }

    Mode mode_;
    std::string hostId_;
    std::string volumeDirectory_, volumePage_;
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

Json hostOf(const Json& dir, const std::string& peer) {
    for (const auto& h : dir["hosts"])
        if (h["peer_id"] == peer) return h;
    return nullptr;
}

TEST_F(Fleet, AHostilePeerIsMarkedOfflineAndNeverStopsTheDaemon) {
    using Mode = HostilePeer::Mode;
    for (Mode mode : {Mode::deep, Mode::huge, Mode::endless}) {
        SCOPED_TRACE(static_cast<int>(mode));
        HostilePeer hostile(mode);
        Json added;
        std::thread adding([&] {
            added = b.call("devices.add_remote", {{"name", "hostile"}, {"role", "server"},
                                                  {"platform", "linux"},
                                                  {"tunnel_url", hostile.url()},
                                                  {"bearer_token", "tok"}});
        });
        ASSERT_TRUE(waitFor([&] { return hostile.requests > 0; }));
        if (mode == Mode::endless) {
            // The daemon answers while the reply is still coming.
            ASSERT_TRUE(waitFor([&] { return hostile.streaming.load(); }));
            EXPECT_TRUE(b.call("daemon.ping")["ok"].get<bool>());
            EXPECT_TRUE(hostile.streaming.load());
        }
        adding.join();
        ASSERT_TRUE(added.is_object() && added["ok"].get<bool>()) << added.dump();
        const std::string id = added["result"]["id"];
        EXPECT_FALSE(added["result"]["online"].get<bool>());
        EXPECT_EQ(hostOf(b.ok("fleet.list"), id)["availability"], "offline");
        EXPECT_TRUE(b.call("daemon.ping")["ok"].get<bool>());
    }
    // The stored remote is asked again after a restart, by the daemon's own poll.
    HostilePeer deep(Mode::deep);
    Json added = b.ok("devices.add_remote", {{"name", "deep"}, {"role", "server"},
                                            {"platform", "linux"}, {"tunnel_url", deep.url()},
                                            {"bearer_token", "tok"}});
    b.kill(SIGTERM);
    const int before = deep.requests;
    ASSERT_TRUE(b.start()) << b.log();
    ASSERT_TRUE(waitFor([&] { return deep.requests > before; }));
    EXPECT_EQ(hostOf(b.ok("fleet.list"), added["id"])["availability"], "offline");
    EXPECT_TRUE(b.call("daemon.ping")["ok"].get<bool>());
}

TEST_F(Fleet, APeersTextsAreCutToTheLocalBounds) {
    HostilePeer peer(HostilePeer::Mode::longTexts);
    Json added = b.ok("devices.add_remote", {{"name", "long"}, {"role", "server"},
                                            {"platform", "linux"}, {"tunnel_url", peer.url()},
                                            {"bearer_token", "tok"}});
    EXPECT_TRUE(added["online"].get<bool>());
    const Json dir = b.ok("fleet.list");
    // Compared by size first, so a failure does not print a megabyte.
    auto cutTo = [](const Json& text, const std::string& whole, std::size_t size) {
        const std::string got = text.get<std::string>();
        return got.size() == size && whole.compare(0, size, got) == 0;
    };
    // The pairing goes by the name it was given here, never by the label the peer sends.
    EXPECT_EQ(hostOf(dir, added["id"])["device_label"], "long");
    Json session;
    for (const auto& s : dir["sessions"])
        if (s["target"]["peer_id"] == added["id"]) session = s;
    ASSERT_TRUE(session.is_object()) << dir.dump().substr(0, 2000);
    // 512 bytes would end inside a character: the cut keeps whole ones.
    EXPECT_TRUE(cutTo(session["title"], HostilePeer::longTitle(), 511));
    EXPECT_EQ(session["device_label"], "long");
}

// A paired router's volume is held to this router's own: its sessions in the directory and in
// every workspace snapshot, and its conversation page, which then reads as an excerpt.
TEST_F(Fleet, APeersVolumeIsHeldToTheLocalSizes) {
    HostilePeer peer(HostilePeer::Mode::volume);
    Json added = b.ok("devices.add_remote", {{"name", "many"}, {"role", "server"},
                                            {"platform", "linux"}, {"tunnel_url", peer.url()},
                                            {"bearer_token", "tok"}});
    const std::string id = added["id"];
    auto ofPeer = [&](const Json& sessions, const char* device) {
        return std::count_if(sessions.begin(), sessions.end(), [&](const Json& s) {
            return device ? s["device_id"] == id : s["target"]["peer_id"] == id;
        });
    };
    auto msSince = [](std::chrono::steady_clock::time_point t) {
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t).count();
    };
    // The first read of the peer's 50,000 sessions may take long on a loaded, sanitized build.
    auto start = std::chrono::steady_clock::now();
    const Json dir = b.ok("fleet.list", Json::object(), 120000);
    const double listMs = msSince(start);
    // As many as this router would list of its own.
    const auto local = static_cast<std::ptrdiff_t>(quord::kMaxLocalSessions);
    EXPECT_EQ(ofPeer(dir["sessions"], nullptr), local);
    start = std::chrono::steady_clock::now();
    const Json snapshot = b.ok("state.snapshot", Json::object(), 120000);
    const double snapshotMs = msSince(start);
    std::printf("peer directory %zu bytes: fleet.list %.0f ms; state.snapshot %zu bytes in %.0f ms\n",
                peer.directoryBytes(), listMs, snapshot.dump().size(), snapshotMs);
    EXPECT_EQ(ofPeer(snapshot["sessions"], "device"), local);
    EXPECT_LT(snapshot.dump().size(), 1u << 20);
    // Its card still tells how many it reported.
    for (const auto& d : snapshot["devices"]) {
        if (d["id"] == id) {
            EXPECT_EQ(d["running_sessions"], HostilePeer::kVolumeSessions);
        }
    }

    Json target;
    for (const auto& s : dir["sessions"])
        if (s["target"]["peer_id"] == id) target = s["target"];
    ASSERT_FALSE(target.is_null()) << dir.dump().substr(0, 1000);
    // The peer's page is 15 MB: its read and cut take long on a loaded, sanitized build too.
    start = std::chrono::steady_clock::now();
    const Json page = b.ok("fleet.inspect", {{"target", target}}, 120000);
    std::printf("peer page %zu bytes: fleet.inspect %zu bytes in %.0f ms; quord peak %.0f MiB\n",
                peer.pageBytes(), page.dump().size(), msSince(start), peakMiB(b.pid()));
    EXPECT_EQ(page["history_state"], "excerpt");
    EXPECT_LE(page["messages"].size(), 40u);
    EXPECT_LE(page.dump().size(), 5u << 20);
    ASSERT_FALSE(page["messages"].empty());
    // The newest messages are the ones kept; the last one cut to a mebibyte.
    EXPECT_EQ(page["messages"].back()["id"], "last");
    EXPECT_EQ(page["messages"].back()["text"].get<std::string>().size(), 1u << 20);
    EXPECT_TRUE(b.call("daemon.ping")["ok"].get<bool>());
}

// A page of control characters is held to the page budget as the reply carries it, six bytes
// for each, and its newest message is cut rather than left out.
TEST_F(Fleet, APeersPageOfControlCharactersIsHeldOnTheWire) {
    HostilePeer peer(HostilePeer::Mode::controlPage);
    const std::string id = b.ok("devices.add_remote", {{"name", "controls"}, {"role", "server"},
                                                       {"platform", "linux"}, {"tunnel_url", peer.url()},
                                                       {"bearer_token", "tok"}})["id"];
    const Json dir = b.ok("fleet.list", Json::object(), 120000);
    Json target;
    for (const auto& s : dir["sessions"])
        if (s["target"]["peer_id"] == id) target = s["target"];
    ASSERT_FALSE(target.is_null()) << dir.dump().substr(0, 1000);
    const Json page = b.ok("fleet.inspect", {{"target", target}}, 120000);
    std::size_t text = 0;
    for (const auto& m : page["messages"]) text += quord::wireBytes(m["text"].get<std::string>());
    std::printf("peer page %zu bytes: fleet.inspect %zu bytes, %zu of its texts\n", peer.pageBytes(),
                page.dump().size(), text);
    EXPECT_EQ(page["history_state"], "excerpt");
    EXPECT_LE(text, quord::kMaxPeerPageBytes);
    EXPECT_LE(page.dump().size(), quord::kMaxPeerPageBytes + (64u << 10));
    ASSERT_FALSE(page["messages"].empty());
    const Json& newest = page["messages"].back();
    EXPECT_EQ(newest["id"], "last");
    const std::size_t newestWire = quord::wireBytes(newest["text"].get<std::string>());
    EXPECT_LE(newestWire, quord::kMaxPageMessageBytes);
    EXPECT_GT(newestWire, quord::kMaxPageMessageBytes - 6);
}

// Idle connections and a flood of requests without a token, on loopback, while a caller with
// a token is served every time.
// A router granted "send" queues for a busy agent within its share of the queue budget only;
// the owner's own prompts still find room, also after a restart.
class FleetWithSmallQueues : public Fleet {
  protected:
    // Four prompts of 10,000 bytes, and the short one the agent is given first.
    static constexpr std::size_t kBound = 40100;
    void SetUp() override {
        withLoweredBounds({{quord::kQueuedPromptBytesEnv, kBound}}, [this] { Fleet::SetUp(); });
    }
};

TEST_F(FleetWithSmallQueues, ARouterNeverFillsTheOwnersQueueBudget) {
    pair();
    grantB();
    const std::string id = a.ok("session.spawn", {{"kind", "claude"}, {"cwd", dirA.path}})["id"];
    listedByB(id, "empty_input_box");
    settledOnA(id);
    a.ok("session.steer", {{"id", id}, {"prompt", "hit the limit"}});
    const Json target = sessionOfA(listedByB(id, "limit_dialog"), id)["target"];
    ASSERT_FALSE(target.is_null());

    const std::string text(10000, 'm');
    auto sendFromB = [&](int n) {
        const std::string messageId = "6a1f0c2e-3b4d-4e5f-8a6b-7c8d9e0f1a" + std::to_string(10 + n);
        return b.ok("fleet.send", {{"target", target}, {"message_id", messageId}, {"text", text}})
            ["status"].get<std::string>();
    };
    // Half of the bound is the routers' to fill.
    const std::vector<std::string> statuses{sendFromB(0), sendFromB(1), sendFromB(2), sendFromB(3)};
    EXPECT_EQ(statuses, (std::vector<std::string>{"queued", "queued", "unavailable", "unavailable"}));
    EXPECT_NE(a.log().find("bytes of prompts from paired routers"), std::string::npos) << a.log();

    // The rest is the owner's, and what was queued keeps its origin over a restart.
    a.ok("queue.add", {{"id", id}, {"prompt", text}});
    a.kill(SIGTERM);
    const bool restarted = withLoweredBounds({{quord::kQueuedPromptBytesEnv, kBound}}, [&] { return a.start(); });
    ASSERT_TRUE(restarted) << a.log();
    EXPECT_EQ(sendFromB(4), "unavailable");
    a.ok("queue.add", {{"id", id}, {"prompt", text}});
    EXPECT_EQ(a.ok("queue.list", {{"id", id}})["queued_prompts"].size(), 4u);

    // Once the owner takes the routers' prompts off the queue, a router may queue again.
    a.ok("queue.clear", {{"id", id}});
    EXPECT_EQ(sendFromB(5), "queued");
}

TEST_F(Fleet, CallersWithATokenKeepTheirShareOfTheEndpoint) {
    const int port = portOf(a);
    const std::string token =
        a.ok("devices.tunnel_start", {{"scope", "stream_steer"}, {"port", 0}})["token"];
    std::vector<int> idle;
    for (int i = 0; i < 80; ++i) idle.push_back(connectTo(port));
    std::atomic<bool> flooding{true};
    std::atomic<int> tooMany{0};
    std::thread flood([&] {
        for (int i = 0; i < 400; ++i)
            if (post(port, "", "session.list").status == 429) ++tooMany;
        flooding = false;
    });
    // The caller with a token is served during the flood, within its own allowance (a burst
    // of 200).
    int sent = 0, served = 0;
    while ((flooding && sent < 150) || sent < 20) {
        ++sent;
        if (post(port, token, "session.list").status == 200) ++served;
    }
    flood.join();
    EXPECT_EQ(served, sent);
    EXPECT_GT(tooMany.load(), 0);
    // Idle connections are closed unanswered.
    for (int fd : idle) {
        if (fd < 0) continue;
        EXPECT_EQ(readAll(fd), "");
        ::close(fd);
    }
    EXPECT_TRUE(a.call("daemon.ping")["ok"].get<bool>());
}

// Connections that each send `opening` and then nothing (or, given `trickle`, `bytesEach` more
// bytes at every such interval), reopened as soon as the endpoint closes them, until the holder
// goes.
class ConnectionHolders {
  public:
    ConnectionHolders(int port, std::string opening, int count,
                      std::chrono::milliseconds trickle = std::chrono::milliseconds(0),
                      std::size_t bytesEach = 1)
        : fds_(count) {
        const std::string piece(bytesEach, 'a');
        for (int i = 0; i < count; ++i) {
            fds_[i] = -1;
            threads_.emplace_back([this, port, opening, trickle, piece, i] {
                while (!stop_) {
                    int fd = connectTo(port);
                    if (fd < 0) {
                        std::this_thread::sleep_for(std::chrono::milliseconds(5));
                        continue;
                    }
                    fds_[i] = fd;
                    ::send(fd, opening.data(), opening.size(), MSG_NOSIGNAL);
                    if (trickle.count() > 0) {
                        // Until the endpoint answers or closes it.
                        pollfd p{fd, POLLIN, 0};
                        while (!stop_ && ::poll(&p, 1, static_cast<int>(trickle.count())) == 0)
                            ::send(fd, piece.data(), piece.size(), MSG_NOSIGNAL);
                    }
                    readAll(fd);  // until the endpoint closes it
                    fds_[i] = -1;
                    ::close(fd);
                    ++opened;
                }
            });
        }
    }
    ~ConnectionHolders() {
        stop_ = true;
        for (auto& fd : fds_)
            if (int open = fd.load(); open >= 0) ::shutdown(open, SHUT_RDWR);
        for (auto& t : threads_) t.join();
    }
    std::atomic<int> opened{0};

  private:
    std::atomic<bool> stop_{false};
    std::vector<std::atomic<int>> fds_;
    std::vector<std::thread> threads_;
};

// The head of a request with `token` whose body never comes.
std::string headWithoutBody(const std::string& token, const std::string& hostId) {
    return "POST /v1/rpc HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " + token +
           "\r\nX-Quor-Host-Id: " + hostId + "\r\nContent-Length: 100\r\n\r\n";
}

// Eighty connections hold tokens without grants (a paired router nobody let in, and a pairing
// token never presented) and send no body; the owner's requests are answered all along.
TEST_F(Fleet, TheOwnerIsServedWhileTokensWithoutGrantsHoldConnections) {
    const int port = portOf(a);
    const std::string owner =
        a.ok("devices.tunnel_start", {{"scope", "stream_steer"}, {"port", 0}})["token"];
    auto pairing = [&] {
        return tokenOf(a.ok("devices.pair_command", {{"name", "x"}, {"role", "y"}})["bootstrap_command"]);
    };
    const std::string bound = pairing(), unused = pairing();
    const std::string host = "8c2d1f3e-4b5a-4c6d-9e7f-0a1b2c3d4e5f";
    // Presented once: bound to its router, which is granted nothing.
    ASSERT_EQ(post(port, bound, "fleet.list", Json::object(), "X-Quor-Host-Id: " + host + "\r\n").status,
              200);
    ConnectionHolders grantless(port, headWithoutBody(bound, host), 40);
    ConnectionHolders notPresented(port, headWithoutBody(unused, host), 40);
    ASSERT_TRUE(waitFor([&] { return grantless.opened > 40 && notPresented.opened > 40; }));

    std::vector<double> ms;
    int served = 0;
    for (int i = 0; i < 100; ++i) {
        const auto start = std::chrono::steady_clock::now();
        served += post(port, owner, "session.list").status == 200;
        ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(ms.begin(), ms.end());
    const double p99 = ms[98];
    std::printf("owner requests answered: %d of 100, p99 %.1f ms, holders reopened %d times\n",
                served, p99, grantless.opened + notPresented.opened);
    EXPECT_EQ(served, 100);
    EXPECT_LT(p99, 1000.0);
}

// A whole session.list request with `token`.
std::string slowRequest(const std::string& token) {
    const std::string body = Json{{"id", "h-1"}, {"method", "session.list"}, {"params", Json::object()}}.dump();
    return "POST /v1/rpc HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " + token +
           "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// Sends `request` in 30 pieces, one every 50 ms (about 1.5 s in all); the reply's status.
int postSlowly(int port, const std::string& request, const char* from = nullptr) {
    const int fd = connectTo(port, from);
    if (fd < 0) return 0;
    const std::size_t piece = request.size() / 30 + 1;
    for (std::size_t at = 0; at < request.size(); at += piece) {
        ::send(fd, request.data() + at, std::min(piece, request.size() - at), MSG_NOSIGNAL);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    const int status = parseReply(readAll(fd)).status;
    ::close(fd);
    return status;
}

// More connections than the endpoint keeps waiting send one byte of a head and then nothing,
// opened again as soon as they are cut. An owner request whose head and body come slowly but
// steadily, longer than it takes those to cycle through the waiting list, is answered.
TEST_F(Fleet, AConnectionStillSendingIsNeverPushedOut) {
    const int port = portOf(a);
    const std::string token =
        a.ok("devices.tunnel_start", {{"scope", "stream_steer"}, {"port", 0}})["token"];
    // A few more than it keeps, so that the owner's connection is soon taken from the listen
    // queue and then has to outlast their cycling.
    ConnectionHolders stalled(port, "P", 160);
    ASSERT_TRUE(waitFor([&] { return stalled.opened > 160; }, std::chrono::seconds(20)));
    const std::string request = slowRequest(token);
    constexpr int kRequests = 3;
    int served = 0;
    for (int n = 0; n < kRequests; ++n) served += postSlowly(port, request) == 200;
    std::printf("slowly sent owner requests answered: %d of %d, holders reopened %d times\n", served,
                kRequests, stalled.opened.load());
    EXPECT_EQ(served, kRequests);
}

// Beside connections from another address, each sending a head that never ends faster than
// the owner's request comes, the owner's request is answered: they outrank only each other.
TEST_F(Fleet, ManyConnectionsFromOneAddressCannotOutrankAnothersRequest) {
    const int port = portOf(a);
    const std::string token =
        a.ok("devices.tunnel_start", {{"scope", "stream_steer"}, {"port", 0}})["token"];
    // 300 bytes a second each, the owner's about 170.
    ConnectionHolders trickling(port, "POST /v1/rpc HTTP/1.1\r\nX-Pad: ", 160,
                                std::chrono::milliseconds(100), 30);
    ASSERT_TRUE(waitFor([&] { return trickling.opened > 160; }, std::chrono::seconds(20)));
    const std::string request = slowRequest(token);
    constexpr int kRequests = 3;
    int served = 0;
    for (int n = 0; n < kRequests; ++n) served += postSlowly(port, request, "127.0.0.2") == 200;
    std::printf("slowly sent owner requests from another address answered: %d of %d, holders "
                "reopened %d times\n",
                served, kRequests, trickling.opened.load());
    EXPECT_EQ(served, kRequests);
}

// Pairing tokens never let in keep their connections idle (heads sent, bodies never): one
// more such token is still served, whether one token holds or two, since each holds only its
// own share.
TEST_F(Fleet, ATokenWithoutGrantsCannotLockTheOthersOut) {
    const int port = portOf(a);
    auto pairing = [&] {
        return tokenOf(a.ok("devices.pair_command", {{"name", "x"}, {"role", "y"}})["bootstrap_command"]);
    };
    auto host = [](int n) { return "3f1e2d4c-5b6a-4789-8a9b-0c1d2e3f4a" + std::to_string(10 + n); };
    int hosts = 0;
    for (int holding : {1, 2}) {
        std::vector<std::unique_ptr<ConnectionHolders>> holders;
        for (int i = 0; i < holding; ++i)
            holders.push_back(std::make_unique<ConnectionHolders>(
                port, headWithoutBody(pairing(), host(hosts++)), 20));
        ASSERT_TRUE(waitFor([&] {
            return std::all_of(holders.begin(), holders.end(), [](const auto& h) { return h->opened > 20; });
        }));
        // Within the other token's own allowance (a burst of 10).
        const std::string other = pairing();
        const std::string otherHost = "X-Quor-Host-Id: " + host(hosts++) + "\r\n";
        std::vector<int> statuses;
        for (int i = 0; i < 8; ++i)
            statuses.push_back(post(port, other, "fleet.list", Json::object(), otherHost).status);
        std::printf("with %d token(s) holding, the other answered %d of 8 (%s)\n", holding,
                    static_cast<int>(std::count(statuses.begin(), statuses.end(), 200)),
                    Json(statuses).dump().c_str());
        EXPECT_EQ(statuses, std::vector<int>(8, 200)) << holding << " token(s) holding";
    }
}

// One request with `token`, answered only if the reply comes within the patience: a second, or
// three under the sanitizers, which slow the daemon as a whole.
int postWithinASecond(int port, const std::string& token) {
    const std::string body = Json{{"id", "h-1"}, {"method", "session.list"}, {"params", Json::object()}}.dump();
    const std::string request = "POST /v1/rpc HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " +
                                token + "\r\nContent-Length: " + std::to_string(body.size()) +
                                "\r\n\r\n" + body;
    const int fd = connectTo(port);
    if (fd < 0) return 0;
    timeval patience{kSanitized ? 3 : 1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
    ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    const int status = parseReply(readAll(fd)).status;
    ::close(fd);
    return status;
}

// How many of the owner's requests, one after another, are answered within a second while
// `holders` keep at it; the slowest is printed.
constexpr int kOwnerRequests = 20;
int ownerRequestsServedBeside(const ConnectionHolders& holders, int port, const std::string& token,
                              const char* what) {
    int served = 0;
    double slowest = 0;
    for (int i = 0; i < kOwnerRequests; ++i) {
        const auto start = std::chrono::steady_clock::now();
        served += postWithinASecond(port, token) == 200;
        slowest = std::max(slowest, std::chrono::duration<double, std::milli>(
                                        std::chrono::steady_clock::now() - start).count());
    }
    std::printf("owner requests answered within a second beside %s: %d of %d, slowest %.0f ms, "
                "holders reopened %d times\n",
                what, served, kOwnerRequests, slowest, holders.opened.load());
    return served;
}

// More connections than the endpoint keeps waiting send a head that never ends, a byte every
// 100 ms, so none is ever quiet for long, and are opened again as soon as they are cut: the
// owner's requests are answered all the same.
TEST_F(Fleet, TricklingConnectionsLeaveTheOwnerServed) {
    const int port = portOf(a);
    const std::string token =
        a.ok("devices.tunnel_start", {{"scope", "stream_steer"}, {"port", 0}})["token"];
    ConnectionHolders trickling(port, "POST /v1/rpc HTTP/1.1\r\nX-Pad: ", 160,
                                std::chrono::milliseconds(100));
    ASSERT_TRUE(waitFor([&] { return trickling.opened > 160; }, std::chrono::seconds(20)));
    EXPECT_EQ(ownerRequestsServedBeside(trickling, port, token, "trickling ones"), kOwnerRequests);
}

// The same, but each sends faster than any fixed floor a request could be held to, 9 bytes
// every 100 ms: only the owner's requests, sent whole, make more progress, and they are
// answered all the same.
TEST_F(Fleet, ConnectionsTricklingFasterThanAnyFloorLeaveTheOwnerServed) {
    const int port = portOf(a);
    const std::string token =
        a.ok("devices.tunnel_start", {{"scope", "stream_steer"}, {"port", 0}})["token"];
    ConnectionHolders trickling(port, "POST /v1/rpc HTTP/1.1\r\nX-Pad: ", 160,
                                std::chrono::milliseconds(100), 9);
    ASSERT_TRUE(waitFor([&] { return trickling.opened > 160; }, std::chrono::seconds(20)));
    EXPECT_EQ(ownerRequestsServedBeside(trickling, port, token, "ones trickling 90 B/s"),
              kOwnerRequests);
}

// Two routers with grants: one keeps every connection it can idle (heads sent, bodies never),
// and the other is still served, since each holds only its own share.
TEST_F(Fleet, ARouterCannotHoldTheOtherRoutersConnections) {
    const int port = portOf(a);
    std::vector<std::pair<std::string, std::string>> routers;  // token, host id
    for (int n = 0; n < 2; ++n) {
        const std::string token =
            tokenOf(a.ok("devices.pair_command", {{"name", "r"}, {"role", "server"}})["bootstrap_command"]);
        const std::string host = "5a4b3c2d-1e0f-4a9b-8c7d-6e5f4a3b2c1" + std::to_string(n);
        ASSERT_EQ(post(port, token, "fleet.list", Json::object(), "X-Quor-Host-Id: " + host + "\r\n").status,
                  200);
        a.ok("fleet.trust_incoming",
             {{"host_id", host}, {"inspect", true}, {"send", true}, {"activity", true}});
        routers.emplace_back(token, host);
    }
    ConnectionHolders holding(port, headWithoutBody(routers[0].first, routers[0].second), 24);
    // Held once its own further requests find no room (its allowance refills meanwhile).
    const std::string holderHost = "X-Quor-Host-Id: " + routers[0].second + "\r\n";
    ASSERT_TRUE(waitFor([&] {
        return post(port, routers[0].first, "fleet.list", Json::object(), holderHost).status == 503;
    }));
    const std::string otherHost = "X-Quor-Host-Id: " + routers[1].second + "\r\n";
    std::vector<int> statuses;
    for (int i = 0; i < 8; ++i)
        statuses.push_back(post(port, routers[1].first, "fleet.list", Json::object(), otherHost).status);
    std::printf("with one router holding, the other answered %d of 8 (%s)\n",
                static_cast<int>(std::count(statuses.begin(), statuses.end(), 200)),
                Json(statuses).dump().c_str());
    EXPECT_EQ(statuses, std::vector<int>(8, 200));
}

// A daemon serving TLS with a certificate made for the test, and a stream_steer token for it.
class TlsEndpoint : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!holderBuilt() ||
            run("command -v openssl >/dev/null && command -v curl >/dev/null && echo yes") != "yes\n")
            GTEST_SKIP() << "openssl and curl are needed";
        run("openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1 -addext "
            "subjectAltName=IP:127.0.0.1 -keyout " + key + " -out " + cert + " 2>/dev/null");
        ASSERT_TRUE(fs::exists(cert));
        d.extraArgs = {"--http-port", std::to_string(port), "--tls-cert", cert, "--tls-key", key};
        ASSERT_TRUE(d.start()) << d.log();
        token = d.ok("devices.tunnel_start", {{"scope", "stream_steer"}})["token"];
    }

    std::string url() const { return "https://127.0.0.1:" + std::to_string(port) + "/v1/rpc"; }
    // One session.list through curl, the reply as it parsed.
    Json listSessions() const {
        const std::string body = R"({"id":"t","method":"session.list","params":{}})";
        return Json::parse(run("curl -sS --max-time 10 --cacert " + cert + " -H 'Authorization: Bearer " +
                               token + "' -H 'Content-Type: application/json' --data '" + body +
                               "' " + url()),
                           nullptr, false);
    }

    TempDir dir;
    const std::string cert = dir.path + "/cert.pem", key = dir.path + "/key.pem";
    const int port = freePort();
    DaemonProcess d{dir.path + "/state"};
    std::string token;
};

TEST_F(TlsEndpoint, ServesTlsWithTheGivenCertificate) {
    EXPECT_EQ(localDevice(d)["tunnel_url"], url());
    const Json reply = listSessions();
    EXPECT_TRUE(reply.is_object() && reply.value("ok", false)) << reply.dump();
    // Plain HTTP to the TLS port gets no answer.
    EXPECT_EQ(post(port, token, "session.list").status, 0);
}

// More connections than the endpoint keeps waiting stop halfway through their TLS handshake,
// and are opened again as soon as they are cut: the owner is served all the same.
TEST_F(TlsEndpoint, StalledHandshakesLeaveTheOwnerServed) {
    // A TLS record header that promises a ClientHello which never follows.
    ConnectionHolders stalled(port, std::string("\x16\x03\x01\x02\x00", 5), 400);
    ASSERT_TRUE(waitFor([&] { return stalled.opened > 400; }, std::chrono::seconds(20)));
    int served = 0;
    double slowest = 0;
    // Enough requests that one pushed out mid-handshake shows up on every run.
    constexpr int kRequests = 60;
    for (int i = 0; i < kRequests; ++i) {
        const auto start = std::chrono::steady_clock::now();
        const Json reply = listSessions();
        served += reply.is_object() && reply.value("ok", false);
        slowest = std::max(slowest, std::chrono::duration<double, std::milli>(
                                        std::chrono::steady_clock::now() - start).count());
    }
    std::printf("owner requests over TLS answered: %d of %d, slowest %.0f ms\n", served, kRequests,
                slowest);
    EXPECT_EQ(served, kRequests);
}


// Pairing past the bound on paired computers is refused and stores nothing; pairing an
// address again is no new computer, and a store holding more than a lowered bound loads whole.
TEST(PairedComputers, PairingStopsAtTheBoundAndKeepsWhatIsStored) {
    TempDir dir;
    DaemonProcess d(dir.path);
    const bool started = withLoweredBounds({{quord::kRemoteDevicesEnv, 2}}, [&] { return d.start(); });
    ASSERT_TRUE(started);
    // Nothing listens on these loopback ports: each pairing is stored as not reachable yet.
    const auto pairWith = [&](int port) {
        return d.call("devices.add_remote", {{"name", "box" + std::to_string(port)}, {"role", "server"},
                                             {"platform", "linux"},
                                             {"tunnel_url", "http://127.0.0.1:" + std::to_string(port)},
                                             {"bearer_token", "t" + std::to_string(port)}});
    };
    const auto remotes = [&] { return d.ok("devices.list")["devices"].size() - 1; };
    for (int port : {1, 2, 1}) {
        const Json r = pairWith(port);
        EXPECT_TRUE(r.value("ok", false)) << port << ": " << r.dump();
    }
    EXPECT_EQ(refusalOf(pairWith(3)), "invalid_params: this computer pairs with at most 2 others");
    EXPECT_EQ(remotes(), 2u);

    d.kill(SIGTERM);
    const bool restarted = withLoweredBounds({{quord::kRemoteDevicesEnv, 1}}, [&] { return d.start(); });
    ASSERT_TRUE(restarted);
    EXPECT_EQ(remotes(), 2u);
    EXPECT_EQ(refusalOf(pairWith(3)), "invalid_params: this computer pairs with at most 1 others");
}

// A router whose listings hold little of paired computers' sessions: a peer's 200 sessions
// pass it, and those past it stay listed on the peer.
class FleetWithSmallRemoteBudget : public Fleet {
  protected:
    static constexpr std::size_t kBound = 50000;
    void SetUp() override {
        withLoweredBounds({{quord::kRemoteSessionBytesEnv, kBound}}, [this] { Fleet::SetUp(); });
    }
};

TEST_F(FleetWithSmallRemoteBudget, StreamedSessionsPastTheBudgetAreLeftOutOfTheWorkspace) {
    HostilePeer peer(HostilePeer::Mode::volume);
    Json added = b.ok("devices.add_remote", {{"name", "many"}, {"role", "server"},
                                            {"platform", "linux"}, {"tunnel_url", peer.url()},
                                            {"bearer_token", "tok"}});
    const std::string id = added["id"];
    const Json dir = b.ok("fleet.list", Json::object(), 120000);
    std::size_t listed = 0, listedWire = 0, firstListed = 0;
    for (const auto& s : dir["sessions"]) {
        if (s["target"]["peer_id"] != id) continue;
        if (listed == 0)
            firstListed = std::stoul(s["target"]["session_id"].get<std::string>().substr(1));
        ++listed;
        listedWire += s.dump().size() + 1;
    }
    std::printf("streamed sessions in fleet.list: %zu, %zu bytes of %zu\n", listed, listedWire, kBound);
    EXPECT_GT(listed, 0u);
    EXPECT_LT(listed, quord::kMaxPeerSessions);
    EXPECT_LE(listedWire, kBound);
    EXPECT_EQ(firstListed, 0u);
    for (const Json& params : {Json::object(), Json{{"workspace_updates", true}, {"wait_ms", 0}}}) {
        const Json snapshot = b.ok("state.snapshot", params, 120000);
        const Json& sessions = snapshot.contains("full") ? snapshot["full"]["sessions"] : snapshot["sessions"];
        std::size_t kept = 0, wire = 0, first = 0;
        for (const auto& s : sessions) {
            if (s["device_id"] != id) continue;
            if (kept == 0) first = std::stoul(s["id"].get<std::string>().substr(1));
            ++kept;
            wire += s.dump().size() + 1;
        }
        std::printf("streamed sessions in the workspace: %zu of %zu, %zu bytes of %zu\n", kept,
                    quord::kMaxPeerSessions, wire, kBound);
        EXPECT_GT(kept, 0u) << params.dump();
        EXPECT_LT(kept, quord::kMaxPeerSessions) << params.dump();
        EXPECT_LE(wire, kBound) << params.dump();
        // The first ones come in, in the peer's order.
        EXPECT_EQ(first, 0u) << params.dump();
    }
}

// The budget is shared between the paired computers: one with many large sessions, paired
// first, leaves room for all of a small one's.
TEST_F(FleetWithSmallRemoteBudget, OneComputersLargeSessionsLeaveTheOthersListed) {
    HostilePeer fat(HostilePeer::Mode::fat, "0b6f1c2d-3e4f-4a5b-8c6d-7e8f9a0b1c2d");
    HostilePeer small(HostilePeer::Mode::longTexts);
    std::string ids[2];
    for (auto [i, url] : {std::pair{0, fat.url()}, std::pair{1, small.url()}})
        ids[i] = b.ok("devices.add_remote", {{"name", "peer" + std::to_string(i)}, {"role", "server"},
                                             {"platform", "linux"}, {"tunnel_url", url},
                                             {"bearer_token", "tok"}})["id"];
    const Json dir = b.ok("fleet.list", Json::object(), 120000);
    const Json snapshot = b.ok("state.snapshot", Json::object(), 120000);
    for (const auto& [sessions, key] : {std::pair{&dir["sessions"], "fleet.list"},
                                        std::pair{&snapshot["sessions"], "state.snapshot"}}) {
        std::size_t count[2] = {0, 0}, wire = 0;
        for (const auto& s : *sessions) {
            const Json& device = s.contains("target") ? s["target"]["peer_id"] : s["device_id"];
            for (int i : {0, 1})
                if (device == ids[i]) {
                    ++count[i];
                    wire += s.dump().size() + 1;
                }
        }
        std::printf("%s: %zu of the large computer's sessions, %zu of the small one's, %zu bytes of %zu\n",
                    key, count[0], count[1], wire, kBound);
        EXPECT_EQ(count[1], 1u) << key;
        EXPECT_GT(count[0], 0u) << key;
        EXPECT_LT(count[0], quord::kMaxPeerSessions) << key;
        EXPECT_LE(wire, kBound) << key;
    }
}

}  // namespace
}  // namespace quord_test
