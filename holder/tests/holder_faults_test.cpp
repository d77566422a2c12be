// The real quor-holder under faults and pressure: an agent that never reads, too few
// descriptors, idle and hostile clients, processes left in the agent's session, and the
// waiting operation.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <regex>
#include <thread>

#include "holder/request_handler.hpp"
#include "holder/tests/holder_harness.hpp"

using namespace holder_test;

namespace {

json write_bytes(Client& c, const std::string& text, int timeout_ms = 10000) {
    c.send_raw(
        json({{"op", "write"}, {"bytes", std::vector<uint8_t>(text.begin(), text.end())}}).dump() +
        "\n");
    return json::parse(c.read_line(timeout_ms).value_or("null"));
}

uint64_t input_generation(Client& c) {
    return c.request({{"op", "inspect_input"}})["snapshot"]["input_generation"];
}

bool process_gone(pid_t pid) {
    if (::kill(pid, 0) != 0) return errno == ESRCH;
    // A zombie still answers kill(0): read its state.
    std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
    size_t close = stat.rfind(')');
    return close == std::string::npos || stat.substr(close + 2, 1) == "Z";
}

long cpu_ticks(pid_t pid) {
    std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
    std::istringstream in(stat.substr(stat.rfind(')') + 2));
    std::string field;
    long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && in >> field; ++i) {
        if (i == 14) utime = std::stol(field);
        if (i == 15) stime = std::stol(field);
    }
    return utime + stime;
}

size_t open_descriptors(pid_t pid) {
    size_t n = 0;
    for ([[maybe_unused]] const auto& e :
         fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd"))
        ++n;
    return n;
}

// Sets an environment variable for the holders started while it lives.
struct ScopedEnv {
    std::string name;
    ScopedEnv(std::string n, const std::string& value) : name(std::move(n)) {
        ::setenv(name.c_str(), value.c_str(), 1);
    }
    ~ScopedEnv() { ::unsetenv(name.c_str()); }
};

}  // namespace

TEST(HolderFaults, StalledAgentWritesAreUncertainAndStopReportsWhatItDropped) {
    HolderRun h;
    h.agent({"raw", "sleep 600000"});  // never reads its input
    h.start();
    ASSERT_TRUE(h.ready()) << h.stderr_text();
    Client a(h.socket_path());
    Client b(h.socket_path());

    json big = write_bytes(a, std::string(200000, 'a'));
    ASSERT_EQ(big["ok"], false) << big.dump();
    EXPECT_EQ(big["error_code"], "write_uncertain");
    std::smatch m;
    std::string message = big["error"];
    ASSERT_TRUE(std::regex_match(
        message, m,
        std::regex("The terminal took ([0-9]+) of 200000 bytes; the rest is still queued")))
        << message;
    const uint64_t taken = std::stoull(m[1]);
    EXPECT_LT(taken, 200000u);
    EXPECT_EQ(b.request({{"op", "ping"}}), json({{"ok", true}})) << "the wait holds no lock";

    // A second write queues behind the first; stopped while it waits, it is told so itself.
    a.send_raw(json({{"op", "write"}, {"bytes", {'x'}}}).dump() + "\n");
    ASSERT_TRUE(eventually([&] { return input_generation(b) == 2; }));
    EXPECT_EQ(b.request({{"op", "stop"}}), json({{"ok", true}, {"dropped", 200000 - taken + 1}}));
    EXPECT_EQ(
        json::parse(a.read_line().value_or("null")),
        json({{"ok", false}, {"error_code", "writer_closed"}, {"error", "PTY writer is closed"}}));
    EXPECT_EQ(write_bytes(a, "y")["error_code"], "session_exited");
    EXPECT_EQ(b.request({{"op", "stop"}}), json({{"ok", true}})) << "nothing left to drop";
    EXPECT_EQ(b.request({{"op", "shutdown_holder"}}), json({{"ok", true}}));
    EXPECT_EQ(h.wait_exit(), 0);
}

TEST(HolderFaults, AcceptSurvivesRunningOutOfDescriptors) {
    HolderRun h;
    h.start();
    ASSERT_TRUE(h.ready()) << h.stderr_text();
    // Room for a few connections only.
    const rlim_t limit = open_descriptors(h.pid()) + 6;
    const struct rlimit low { limit, limit };
    ASSERT_EQ(::prlimit(h.pid(), RLIMIT_NOFILE, &low, nullptr), 0);

    std::vector<std::unique_ptr<Client>> idle;
    for (int i = 0; i < 40; ++i) idle.push_back(std::make_unique<Client>(h.socket_path()));
    ASSERT_TRUE(eventually([&] {
        return h.stderr_text().find("accepting a connection failed: Too many open files") !=
               std::string::npos;
    })) << h.stderr_text();
    const long before = cpu_ticks(h.pid());
    std::this_thread::sleep_for(std::chrono::seconds(2));
    const long ticks = cpu_ticks(h.pid()) - before;
    EXPECT_LT(ticks, ::sysconf(_SC_CLK_TCK)) << "the accept loop must not spin at the limit";

    idle.clear();
    ASSERT_TRUE(eventually(
        [&] {
            Client c(h.socket_path());
            return c.connected() && c.request({{"op", "ping"}}) == json({{"ok", true}});
        },
        10000))
        << "the holder answers again once descriptors are free";
    const std::string err = h.stderr_text();
    EXPECT_EQ(err.find("accepting a connection failed"), err.rfind("accepting a connection failed"))
        << "said once: " << err;
    Client c(h.socket_path());
    c.request({{"op", "shutdown_holder"}});
    EXPECT_EQ(h.wait_exit(), 0);
}

TEST(HolderFaults, IdleConnectionsAreClosedAndBusyOnesKept) {
    ScopedEnv idle_ms("QUOR_HOLDER_IDLE_MS", "1000");
    HolderRun h;
    h.start();
    ASSERT_TRUE(h.ready()) << h.stderr_text();
    Client silent(h.socket_path());
    Client busy(h.socket_path());
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(busy.request({{"op", "ping"}}), json({{"ok", true}})) << i;
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    EXPECT_EQ(silent.read_line(5000), std::nullopt);
    silent.send_raw("{\"op\":\"ping\"}\n");
    EXPECT_EQ(silent.read_line(1000), std::nullopt) << "the idle connection was closed";
    busy.request({{"op", "shutdown_holder"}});
    EXPECT_EQ(h.wait_exit(), 0);
}

TEST(HolderFaults, DeepRequestLinesAreRefusedWithoutHarm) {
    HolderRun h;
    h.start();
    ASSERT_TRUE(h.ready()) << h.stderr_text();
    Client c(h.socket_path());
    const std::string deep(60000, '[');
    for (const std::string& line :
         {"{\"op\":\"ping\",\"x\":" + deep + "}", deep, "[\"render\"," + deep + "]"}) {
        c.send_raw(line + "\n");
        json reply = json::parse(c.read_line().value_or("null"));
        EXPECT_EQ(reply["error_code"], "invalid_request") << reply.dump();
        EXPECT_EQ(reply["error"].get<std::string>().rfind("recursion limit exceeded", 0), 0u)
            << reply.dump();
    }
    EXPECT_EQ(c.request({{"op", "ping"}}), json({{"ok", true}}));
    c.request({{"op", "shutdown_holder"}});
    EXPECT_EQ(h.wait_exit(), 0);
}

TEST(HolderFaults, EndedSessionLeavesNoProcessBehind) {
    // A background job in its own group that ignores SIGTERM and SIGHUP, then the end.
    for (const std::string end : {"stop", "exit"}) {
        HolderRun h;
        h.start();
        ASSERT_TRUE(h.ready()) << h.stderr_text();
        Client c(h.socket_path());
        fs::path pidfile = h.dir() / "job.pid";
        write_bytes(c, "sh -c 'trap \"\" TERM HUP; echo $$ > " + pidfile.string() + ".tmp; mv " +
                           pidfile.string() + ".tmp " + pidfile.string() +
                           "; exec sleep 1000' &\r");
        ASSERT_TRUE(eventually([&] { return fs::exists(pidfile); })) << screen_text(inspect(c));
        const pid_t job = std::stoi(read_file(pidfile));
        ASSERT_FALSE(process_gone(job));
        if (end == "stop")
            EXPECT_EQ(c.request({{"op", "stop"}}), json({{"ok", true}}));
        else
            write_bytes(c, "exit\r");
        EXPECT_TRUE(eventually([&] { return process_gone(job); }, 8000)) << end;
        ASSERT_TRUE(eventually([&] { return h.metadata()["exit_code"].is_number(); }, 8000));
        EXPECT_TRUE(eventually([&] { return !inspect(c)["snapshot"]["running"]; }));
        EXPECT_EQ(c.request({{"op", "shutdown_holder"}}), json({{"ok", true}}));
        EXPECT_EQ(h.wait_exit(), 0);
        if (!process_gone(job)) ::kill(job, SIGKILL);
    }
}

// A holder of a shell at its prompt, with two connections: one that waits, one that acts.
class HolderWaits : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(ready_) << h.stderr_text();
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    HolderRun h;

  private:
    bool ready_ = (h.start(), h.ready());

  protected:
    Client waiter{h.socket_path()};
    Client other{h.socket_path()};
};

// A wait that names the frame its caller holds is answered with the next frame: the one held
// when nothing came within the bound, else the output after it.
TEST_F(HolderWaits, WaitChangeWithAFrameAnswersWithTheNextFrame) {
    const json held = waiter.request({{"op", "render"}})["snapshot"]["render"]["cursor"];
    const auto wait = [&](int timeout, const json& offset) {
        return json({{"op", "wait_change"},
                     {"after_offset", offset},
                     {"timeout_ms", timeout},
                     {"render_after", held}});
    };
    const json quiet = waiter.request(wait(200, held["offset"]));
    ASSERT_EQ(quiet["ok"], true) << quiet.dump();
    EXPECT_FALSE(quiet.contains("change"));
    EXPECT_EQ(quiet["snapshot"]["render"]["cursor"], held);
    EXPECT_EQ(quiet["snapshot"]["render"]["after"], held);
    EXPECT_EQ(quiet["snapshot"]["pty_tail"], "");

    waiter.send_raw(wait(20000, held["offset"]).dump() + "\n");
    EXPECT_EQ(write_bytes(other, "echo next-$((6*7))\r")["written"], 19);
    json next;
    // The output may come in more than one piece; each reply continues from the frame held.
    for (int i = 0; i < 50; ++i) {
        next = json::parse(waiter.read_line(20000).value_or("null"));
        ASSERT_EQ(next["snapshot"]["render"]["after"], held) << next.dump();
        if (next["snapshot"]["pty_tail"].get<std::string>().find("next-42") != std::string::npos)
            break;
        waiter.send_raw(wait(20000, next["snapshot"]["render"]["cursor"]["offset"]).dump() + "\n");
    }
    EXPECT_NE(next["snapshot"]["render"]["cursor"]["offset"], held["offset"]);
    EXPECT_NE(next["snapshot"]["pty_tail"].get<std::string>().find("next-42"), std::string::npos)
        << next.dump();
    other.request({{"op", "shutdown_holder"}});
    EXPECT_EQ(h.wait_exit(), 0);
}

// A frame wait right after input holds for the echo as a render of the frame would, however
// short its own bound: the echo then comes in this reply, not in the view's next read.
TEST(HolderFaults, AFrameWaitAfterInputHoldsForTheEcho) {
    HolderRun h;
    h.agent({"raw", "print ready", "read-until 78", "sleep 40", "print y", "sleep 600000"});
    h.start();
    ASSERT_TRUE(h.ready()) << h.stderr_text();
    Client c(h.socket_path());
    json held;
    ASSERT_TRUE(eventually([&] {
        held = c.request({{"op", "render"}})["snapshot"];
        return held["pty_tail"] == "ready";
    })) << held.dump();
    const json cursor = held["render"]["cursor"];
    const auto sent = std::chrono::steady_clock::now();
    ASSERT_EQ(write_bytes(c, "x")["written"], 1);
    const json next = c.request({{"op", "wait_change"},
                                 {"after_offset", cursor["offset"]},
                                 {"timeout_ms", 1},
                                 {"render_after", cursor}});
    // On a loaded machine the echo may come after the echo wait: the wait lasted that long.
    if (next["snapshot"]["pty_tail"] != "y") {
        EXPECT_GE(std::chrono::steady_clock::now() - sent, quor_holder::kEchoWait) << next.dump();
        EXPECT_EQ(next["snapshot"]["render"]["cursor"], cursor) << next.dump();
    }
    EXPECT_EQ(next["snapshot"]["render"]["after"], cursor) << next.dump();
    c.request({{"op", "shutdown_holder"}});
    EXPECT_EQ(h.wait_exit(), 0);
}

// A wait from a frame holds while that frame stands and ends once it does not. Output that
// ends inside a character leaves a frame that stops before it: the wait holds until more
// comes, not answering the same frame again at once. A resize ends it with no output.
TEST_F(HolderWaits, AFrameWaitHoldsUntilItsFrameNoLongerStands) {
    EXPECT_EQ(write_bytes(other, "printf 'half\\342\\202'; sleep 30\r")["written"], 32);
    json held;
    ASSERT_TRUE(eventually([&] {
        held = waiter.request({{"op", "render"}})["snapshot"];
        return held["pty_tail"].get<std::string>().ends_with("half");
    })) << held.dump();
    const json cursor = held["render"]["cursor"];
    const auto wait = [&](int timeout, const json& from) {
        return json({{"op", "wait_change"},
                     {"after_offset", from["offset"]},
                     {"timeout_ms", timeout},
                     {"render_after", from}});
    };
    using Clock = std::chrono::steady_clock;
    auto begin = Clock::now();
    const json quiet = waiter.request(wait(300, cursor));
    EXPECT_GE(Clock::now() - begin, std::chrono::milliseconds(290)) << quiet.dump();
    EXPECT_EQ(quiet["snapshot"]["render"]["cursor"], cursor) << quiet.dump();
    EXPECT_EQ(quiet["snapshot"]["pty_tail"], "");

    // The character's last byte, echoed by the terminal, ends the wait with the character.
    waiter.send_raw(wait(20000, cursor).dump() + "\n");
    EXPECT_EQ(write_bytes(other, "\xac")["written"], 1);
    const json next = json::parse(waiter.read_line(20000).value_or("null"));
    EXPECT_EQ(next["snapshot"]["render"]["after"], cursor) << next.dump();
    EXPECT_EQ(next["snapshot"]["pty_tail"], "\u20ac") << next.dump();

    const json grown = next["snapshot"]["render"]["cursor"];
    waiter.send_raw(wait(20000, grown).dump() + "\n");
    begin = Clock::now();
    EXPECT_EQ(other.request({{"op", "resize"}, {"cols", 100}, {"rows", 30}})["ok"], true);
    const auto line = waiter.read_line(20000);
    ASSERT_TRUE(line);
    EXPECT_LT(Clock::now() - begin, std::chrono::seconds(5)) << "at the resize, not the bound";
    const json resized = json::parse(*line)["snapshot"];
    EXPECT_NE(resized["render"]["cursor"]["geometry"], grown["geometry"]) << resized.dump();
    EXPECT_EQ(resized["render"]["after"], grown) << resized.dump();
    EXPECT_EQ(resized["pty_tail"], "") << resized.dump();
    other.request({{"op", "shutdown_holder"}});
    EXPECT_EQ(h.wait_exit(), 0);
}

// A wait that names the program in front its caller saw ends at once when another one is in
// front, though no output came: the caller's last look and its wait are one exchange.
TEST_F(HolderWaits, WaitChangeEndsForAnotherProgramInFront) {
    const auto in_front = [&] {
        return other.request({{"op", "inspect_input"}})["snapshot"].value("foreground_pgid", 0);
    };
    const int shell = in_front();
    ASSERT_GT(shell, 1);
    const auto wait = [&](int timeout, int pgid) {
        json mark = waiter.request({{"op", "wait_change"}, {"timeout_ms", 0}})["change"];
        return waiter.request({{"op", "wait_change"},
                               {"after_offset", mark["output_offset"]},
                               {"after_epoch", mark["screen_epoch"]},
                               {"timeout_ms", timeout},
                               {"with_state", true},
                               {"after_foreground_pgid", pgid}});
    };
    using Clock = std::chrono::steady_clock;
    auto begin = Clock::now();
    json same = wait(300, shell);
    EXPECT_GE(Clock::now() - begin, std::chrono::milliseconds(290));
    EXPECT_EQ(same["change"]["changed"], false) << same.dump();
    EXPECT_EQ(same["change"]["foreground_pgid"], shell) << same.dump();
    EXPECT_FALSE(same.contains("snapshot"));

    EXPECT_EQ(write_bytes(other, "sleep 30\r")["written"], 9);
    int sleeper = shell;
    for (int i = 0; i < 200 && sleeper == shell; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        sleeper = in_front();
    }
    ASSERT_NE(sleeper, shell) << "the shell put the command in front";
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    begin = Clock::now();
    json moved = wait(20000, shell);
    EXPECT_LT(Clock::now() - begin, std::chrono::seconds(5)) << "at once, not at the time-out";
    EXPECT_EQ(moved["change"]["changed"], true) << moved.dump();
    EXPECT_EQ(moved["change"]["foreground_pgid"], sleeper) << moved.dump();
    EXPECT_EQ(moved["snapshot"]["foreground_pgid"], sleeper) << moved.dump();
    // Without the field the reply is as before: no program in front named.
    json plain = waiter.request({{"op", "wait_change"}, {"timeout_ms", 0}});
    EXPECT_FALSE(plain["change"].contains("foreground_pgid")) << plain.dump();

    EXPECT_EQ(other.request({{"op", "stop"}}), json({{"ok", true}}));
    other.request({{"op", "shutdown_holder"}});
    EXPECT_EQ(h.wait_exit(), 0);
}

// A wait that lets its change settle answers that long after the output that ended it, with
// the state then: the command the output came from has put the next one in front, and the one
// reply says so. The echo of input is told at once, as the view that typed follows it; a
// change already there settles as well; the agent's end is told at once.
TEST_F(HolderWaits, SettledWaitCarriesWhatFollowedItsOutput) {
    const auto in_front = [&] {
        return other.request({{"op", "inspect_input"}})["snapshot"].value("foreground_pgid", 0);
    };
    const int shell = in_front();
    ASSERT_GT(shell, 1);
    const auto mark = [&] {
        return waiter.request({{"op", "wait_change"}, {"timeout_ms", 0}})["change"];
    };
    const auto settled = [&](const json& at, int pgid, int settle_ms) {
        return json({{"op", "wait_change"},
                     {"after_offset", at["output_offset"]},
                     {"after_epoch", at["screen_epoch"]},
                     {"timeout_ms", 20000},
                     {"with_state", true},
                     {"after_foreground_pgid", pgid},
                     {"settle_ms", settle_ms}})
                   .dump() +
               "\n";
    };
    using Clock = std::chrono::steady_clock;
    json at = mark();
    waiter.send_raw(settled(at, shell, 400));
    auto begin = Clock::now();
    EXPECT_EQ(write_bytes(other, "sleep 0.6; /bin/echo printed; sleep 30\r")["written"], 39);
    json reply = json::parse(waiter.read_line(20000).value_or("null"));
    EXPECT_LT(Clock::now() - begin, std::chrono::milliseconds(350)) << "the echo at once";
    EXPECT_EQ(reply["change"]["changed"], true) << reply.dump();

    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const int first = in_front();
    ASSERT_NE(first, shell) << "the first sleep in front";
    at = mark();
    waiter.send_raw(settled(at, first, 400));
    begin = Clock::now();
    reply = json::parse(waiter.read_line(20000).value_or("null"));
    EXPECT_GE(Clock::now() - begin, std::chrono::milliseconds(390)) << reply.dump();
    EXPECT_LT(Clock::now() - begin, std::chrono::seconds(10)) << reply.dump();
    const int after = reply["change"].value("foreground_pgid", 0);
    EXPECT_NE(after, first) << reply.dump();
    EXPECT_NE(after, shell) << reply.dump();
    EXPECT_EQ(reply["snapshot"]["foreground_pgid"], after) << reply.dump();
    EXPECT_EQ(in_front(), after) << "the sleep the echo's command started, not the echo";
    EXPECT_NE(reply["snapshot"]["screen_lines"].dump().find("printed"), std::string::npos)
        << reply.dump();

    // The stale mark is a change when the wait begins: it settles too (at most a second).
    begin = Clock::now();
    waiter.send_raw(settled(at, shell, 60000));
    reply = json::parse(waiter.read_line(20000).value_or("null"));
    EXPECT_GE(Clock::now() - begin, std::chrono::milliseconds(900)) << reply.dump();
    EXPECT_LT(Clock::now() - begin, std::chrono::seconds(10)) << reply.dump();
    EXPECT_EQ(reply["change"]["changed"], true) << reply.dump();

    // The end comes at once, whatever the settle.
    waiter.send_raw(settled(at, shell, 60000));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    begin = Clock::now();
    EXPECT_EQ(other.request({{"op", "stop"}}), json({{"ok", true}}));
    reply = json::parse(waiter.read_line(20000).value_or("null"));
    EXPECT_LT(Clock::now() - begin, std::chrono::milliseconds(800)) << reply.dump();
    EXPECT_EQ(reply["change"]["running"], false) << reply.dump();
    other.request({{"op", "shutdown_holder"}});
    EXPECT_EQ(h.wait_exit(), 0);
}

TEST_F(HolderWaits, WaitChangeWakesOnOutputAndTimesOut) {
    json now = waiter.request({{"op", "wait_change"}, {"timeout_ms", 0}});
    ASSERT_EQ(now["ok"], true) << now.dump();
    const json change = now["change"];
    EXPECT_EQ(change["running"], true);
    EXPECT_EQ(change["changed"], false);
    const uint64_t offset = change["output_offset"];
    const uint64_t epoch = change["screen_epoch"];

    using Clock = std::chrono::steady_clock;
    auto begin = Clock::now();
    json quiet = waiter.request({{"op", "wait_change"},
                                 {"after_offset", offset},
                                 {"after_epoch", epoch},
                                 {"timeout_ms", 400},
                                 {"with_state", true}});
    EXPECT_GE(Clock::now() - begin, std::chrono::milliseconds(390));
    EXPECT_EQ(quiet, json({{"ok", true},
                           {"change",
                            {{"output_offset", offset},
                             {"screen_epoch", epoch},
                             {"running", true},
                             {"changed", false}}}}));

    waiter.send_raw(
        json({{"op", "wait_change"},
              {"after_offset", offset},
              {"timeout_ms", 20000},
              {"with_state", true}})
                .dump() +
        "\n");
    EXPECT_EQ(other.request({{"op", "ping"}}), json({{"ok", true}})) << "others go on meanwhile";
    begin = Clock::now();
    EXPECT_EQ(write_bytes(other, "echo woken\r")["written"], 11);
    json woke = json::parse(waiter.read_line(20000).value_or("null"));
    EXPECT_LT(Clock::now() - begin, std::chrono::seconds(10))
        << "woken by output, not the time-out";
    EXPECT_EQ(woke["change"]["changed"], true) << woke.dump();
    EXPECT_GT(woke["change"]["output_offset"].get<uint64_t>(), offset);
    // The change brings the state it was read with, lines included, but no tail.
    const json& carried = woke["snapshot"];
    EXPECT_GT(carried["input_generation"].get<uint64_t>(), 0u) << woke.dump();
    EXPECT_FALSE(carried["screen_lines"].empty()) << woke.dump();
    EXPECT_EQ(carried.value("pty_tail", std::string()), "") << woke.dump();

    EXPECT_EQ(other.request({{"op", "stop"}}), json({{"ok", true}}));
    json ended = waiter.request(
        {{"op", "wait_change"}, {"after_offset", UINT64_MAX}, {"timeout_ms", 20000}});
    EXPECT_EQ(ended["change"]["running"], false);
    EXPECT_EQ(ended["change"]["changed"], true);
    other.request({{"op", "shutdown_holder"}});
    EXPECT_EQ(h.wait_exit(), 0);
}

// A write the terminal does not take holds its own connection only: meanwhile the output that
// comes is answered to the waits held on other connections, the frame wait and the plain one,
// and each of those connections is answered again at once.
TEST(HolderFaults, WaitsAreAnsweredWhileAWriteWaitsForTheTerminal) {
    HolderRun h;
    h.agent({"raw", "sleep 1000", "print tick\\r\\n", "sleep 600000"});  // never reads its input
    h.start();
    ASSERT_TRUE(h.ready()) << h.stderr_text();
    Client writer(h.socket_path());
    Client frames(h.socket_path());
    Client watch(h.socket_path());
    const json held = frames.request({{"op", "render"}})["snapshot"]["render"]["cursor"];
    ASSERT_EQ(held["offset"], 0) << "the agent printed before the waits were held";

    writer.send_raw(json({{"op", "write"}, {"bytes", std::vector<uint8_t>(200000, 'a')}}).dump() +
                    "\n");
    ASSERT_TRUE(eventually([&] { return input_generation(frames) == 1; }));
    frames.send_raw(json({{"op", "wait_change"},
                          {"after_offset", 0},
                          {"timeout_ms", 20000},
                          {"render_after", held}})
                        .dump() +
                    "\n");
    watch.send_raw(
        json({{"op", "wait_change"}, {"after_offset", 0}, {"timeout_ms", 20000}}).dump() + "\n");

    json frame = json::parse(frames.read_line(20000).value_or("null"));
    EXPECT_EQ(frame["snapshot"]["render"]["after"], held) << frame.dump();
    EXPECT_EQ(frame["snapshot"]["pty_tail"], "tick\r\n") << frame.dump();
    json change = json::parse(watch.read_line(20000).value_or("null"));
    EXPECT_EQ(change["change"]["changed"], true) << change.dump();
    EXPECT_EQ(writer.read_line(0), std::nullopt) << "the write still waits for the terminal";
    EXPECT_EQ(frames.request({{"op", "ping"}}), json({{"ok", true}}));
    EXPECT_EQ(watch.request({{"op", "ping"}}), json({{"ok", true}}));

    EXPECT_EQ(json::parse(writer.read_line(20000).value_or("null"))["error_code"],
              "write_uncertain");
    writer.request({{"op", "shutdown_holder"}});
    EXPECT_EQ(h.wait_exit(), 0);
}

namespace {

bool shows(const json& reply, const std::string& line) {
    const json& lines = reply["snapshot"]["screen_lines"];
    return lines.is_array() && std::find(lines.begin(), lines.end(), line) != lines.end();
}

// A wait that stays held, from the marks of `mark` (a change) with the program in front.
json repeating_wait(const json& mark, int timeout_ms, std::optional<int> settle_ms, int front) {
    json w = {{"op", "wait_change"},         {"after_offset", mark["output_offset"]},
              {"after_epoch", mark["screen_epoch"]}, {"timeout_ms", timeout_ms},
              {"with_state", true},          {"after_foreground_pgid", front},
              {"repeat", true}};
    if (settle_ms) w["settle_ms"] = *settle_ms;
    return w;
}

// Every reply of a held wait up to the first that shows `line`: each a whole reply whose
// marks never go back. Empty when `line` did not come.
std::vector<json> replies_until(Client& c, const std::string& line, int timeout_ms) {
    std::vector<json> got;
    uint64_t offset = 0;
    while (auto text = c.read_line(timeout_ms)) {
        json reply = json::parse(*text);
        EXPECT_EQ(reply["change"]["repeating"], true) << *text;
        EXPECT_GE(reply["change"]["output_offset"].get<uint64_t>(), offset);
        offset = reply["change"]["output_offset"];
        got.push_back(reply);
        if (shows(reply, line)) return got;
    }
    return {};
}

}  // namespace

// A wait that repeats answers each change on its connection without being asked again, from
// the marks of its last reply; anything its peer sends ends it.
TEST_F(HolderWaits, AWaitThatRepeatsAnswersEachChangeUnaskedUntilThePeerSends) {
    const json mark = waiter.request({{"op", "wait_change"}, {"timeout_ms", 0}})["change"];
    const int front =
        other.request({{"op", "inspect_input"}})["snapshot"].value("foreground_pgid", 0);
    waiter.send_raw(repeating_wait(mark, 20000, 15, front).dump() + "\n");
    for (int i = 1; i <= 3; ++i) {
        write_bytes(other, "echo line-$((11*" + std::to_string(i) + "))\r");
        const auto got = replies_until(waiter, "line-" + std::to_string(11 * i), 10000);
        ASSERT_FALSE(got.empty()) << i;
        for (const json& reply : got) EXPECT_EQ(reply["change"]["changed"], true);
    }
    while (waiter.read_line(500)) {  // the prompt after the last line
    }
    EXPECT_EQ(waiter.request({{"op", "ping"}}), json({{"ok", true}}));
    write_bytes(other, "echo after\r");
    EXPECT_EQ(waiter.read_line(500), std::nullopt) << "the ping ended the wait";

    // Its bound renews with each reply; the agent's end is its last.
    const json now = waiter.request({{"op", "wait_change"}, {"timeout_ms", 0}})["change"];
    waiter.send_raw(repeating_wait(now, 300, std::nullopt, front).dump() + "\n");
    for (int i = 0; i < 2; ++i) {
        const auto begin = std::chrono::steady_clock::now();
        json quiet = json::parse(waiter.read_line(5000).value_or("null"));
        EXPECT_GE(std::chrono::steady_clock::now() - begin, std::chrono::milliseconds(250));
        EXPECT_EQ(quiet["change"]["changed"], false) << quiet.dump();
        EXPECT_EQ(quiet["change"]["repeating"], true) << quiet.dump();
    }
    EXPECT_EQ(other.request({{"op", "stop"}}), json({{"ok", true}}));
    json last = json::parse(waiter.read_line(5000).value_or("null"));
    EXPECT_EQ(last["change"]["running"], false) << last.dump();
    EXPECT_FALSE(last["change"].contains("repeating")) << last.dump();
    EXPECT_EQ(waiter.read_line(300), std::nullopt);
    other.request({{"op", "shutdown_holder"}});
    EXPECT_EQ(h.wait_exit(), 0);
}

// A peer that does not read its held wait's replies holds up nobody: once the socket is full
// no reply is made, the others are served, and the reading peer gets whole replies in order,
// up to the state as it stands.
TEST_F(HolderWaits, AWaitThatRepeatsWaitsForAPeerThatDoesNotRead) {
    const json mark = waiter.request({{"op", "wait_change"}, {"timeout_ms", 0}})["change"];
    const int front =
        other.request({{"op", "inspect_input"}})["snapshot"].value("foreground_pgid", 0);
    waiter.send_raw(repeating_wait(mark, 20000, std::nullopt, front).dump() + "\n");
    write_bytes(other, "seq 1 300000; echo done-$((6*7))\r");
    ASSERT_TRUE(eventually(
        [&] { return shows(other.request({{"op", "inspect"}}), "done-42"); }, 30000));
    EXPECT_EQ(other.request({{"op", "ping"}}), json({{"ok", true}}));
    const auto got = replies_until(waiter, "done-42", 10000);
    EXPECT_GT(got.size(), 1u);
    other.request({{"op", "shutdown_holder"}});
    EXPECT_EQ(h.wait_exit(), 0);
}

// Only the reply to the request itself is sure to be read: a reply made unasked leaves the
// program's notifications in the holder and is the wait's last, and the next wait for the
// state is answered with them at once.
TEST_F(HolderWaits, AWaitThatRepeatsLeavesNotificationsForAReplyThatIsRead) {
    const json mark = waiter.request({{"op", "wait_change"}, {"timeout_ms", 0}})["change"];
    const int front =
        other.request({{"op", "inspect_input"}})["snapshot"].value("foreground_pgid", 0);
    waiter.send_raw(repeating_wait(mark, 20000, 15, front).dump() + "\n");
    write_bytes(other, "echo first-$((6*7))\r");
    ASSERT_FALSE(replies_until(waiter, "first-42", 10000).empty());
    write_bytes(other, "printf '\\033]9;ding-%s\\007' $((6*7))\r");
    json last;
    for (int i = 0; i < 50; ++i) {
        last = json::parse(waiter.read_line(10000).value_or("null"));
        ASSERT_TRUE(last["change"].is_object()) << last.dump();
        EXPECT_TRUE(last["snapshot"]["notifications"].empty()) << last.dump();
        if (!last["change"].contains("repeating")) break;
    }
    EXPECT_EQ(last["change"]["running"], true) << last.dump();
    EXPECT_EQ(waiter.read_line(300), std::nullopt) << "the wait ended";

    const auto begin = std::chrono::steady_clock::now();
    waiter.send_raw(repeating_wait(last["change"], 20000, 15, front).dump() + "\n");
    json told = json::parse(waiter.read_line(5000).value_or("null"));
    EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(2));
    EXPECT_EQ(told["snapshot"]["notifications"], json::array({"ding-42"})) << told.dump();
    EXPECT_EQ(told["change"]["repeating"], true) << told.dump();
    other.request({{"op", "shutdown_holder"}});
    EXPECT_EQ(h.wait_exit(), 0);
}

// A wait asked to repeat with a request already behind it, or with a bound too short to wait
// on, is answered once.
TEST_F(HolderWaits, AWaitThatCannotGoOnIsAnsweredOnce) {
    const json mark = waiter.request({{"op", "wait_change"}, {"timeout_ms", 0}})["change"];
    const int front =
        other.request({{"op", "inspect_input"}})["snapshot"].value("foreground_pgid", 0);
    waiter.send_raw(repeating_wait(mark, 300, std::nullopt, front).dump() + "\n" +
                    json({{"op", "ping"}}).dump() + "\n");
    json once = json::parse(waiter.read_line(5000).value_or("null"));
    EXPECT_EQ(once["change"]["changed"], false) << once.dump();
    EXPECT_FALSE(once["change"].contains("repeating")) << once.dump();
    EXPECT_EQ(json::parse(waiter.read_line(5000).value_or("null")), json({{"ok", true}}));

    json quick = waiter.request(repeating_wait(mark, 0, std::nullopt, front));
    EXPECT_FALSE(quick["change"].contains("repeating")) << quick.dump();
    EXPECT_EQ(waiter.read_line(300), std::nullopt);
    other.request({{"op", "shutdown_holder"}});
    EXPECT_EQ(h.wait_exit(), 0);
}
