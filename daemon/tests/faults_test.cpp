// quord under faults, pressure and hostile input, with the real programs: descriptors run
// out, a holder pauses across a restart or dies with prompts queued, queues fill, the disk
// fills, the store is damaged, requests nest deep, and sessions end and close.
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include <algorithm>
#include <functional>
#include <iostream>
#include <limits>
#include <map>
#include <thread>

#include <gtest/gtest.h>

#include "daemon/limits.hpp"
#include "daemon/session.hpp"
#include "harness.hpp"

namespace {

using namespace quord_test;
using namespace std::chrono_literals;

bool ended(const Json& s) {
    return s.contains("ended_at");
}

bool listsNotification(DaemonProcess& daemon, const std::string& id) {
    const Json notes = daemon.ok("notification.list")["notifications"];
    return std::any_of(notes.begin(), notes.end(), [&](const Json& n) { return n["id"] == id; });
}

TEST(Faults, RunningOutOfDescriptorsEndsNoSessionAndNeverSpins) {
    if (!holderBuilt()) GTEST_SKIP() << "quor-holder is not built";
    TempDir dir;
    DaemonProcess daemon(dir.path);
    ASSERT_TRUE(daemon.start());
    std::vector<std::string> ids;
    for (int i = 0; i < 3; ++i)
        ids.push_back(daemon.ok("session.spawn", {{"kind", "shell"}, {"cwd", dir.path}})["id"]);
    // Room for a few callers only, set once quord runs (as prlimit would).
    std::this_thread::sleep_for(500ms);
    const rlim_t room = openDescriptors(daemon.pid()) + 8;
    const struct rlimit low {room, room};
    ASSERT_EQ(::prlimit(daemon.pid(), RLIMIT_NOFILE, &low, nullptr), 0);

    // More idle clients than quord has descriptors for.
    std::vector<int> idle;
    for (int i = 0; i < 100; ++i)
        if (int fd = openIdle(daemon.socket()); fd >= 0) idle.push_back(fd);
    const long before = quor_sys::cpu_ticks(daemon.pid());
    std::this_thread::sleep_for(3s);
    const long used = quor_sys::cpu_ticks(daemon.pid()) - before;
    for (int fd : idle) ::close(fd);

    // Three seconds at the limit cost well under a core (a spinning accept loop takes all).
    EXPECT_LT(used, 1 * ::sysconf(_SC_CLK_TCK)) << "ticks used: " << used;
    EXPECT_NE(daemon.log().find("shedding connections"), std::string::npos) << daemon.log();
    Json list;
    ASSERT_TRUE(waitFor([&] {
        Json r = daemon.call("session.list");
        if (!r.is_object() || !r.value("ok", false)) return false;
        list = r["result"]["sessions"];
        return true;
    })) << daemon.log();
    ASSERT_EQ(list.size(), 3u);
    for (const auto& s : list) EXPECT_FALSE(ended(s)) << s.dump();
    EXPECT_TRUE(
        daemon.ok("session.steer", {{"id", ids[0]}, {"prompt", "echo ok"}})["delivered"].get<bool>());
}

TEST_F(LiveDaemon, AHolderPausedAcrossARestartIsUnreachableNotEnded) {
    Json s = spawn({{"kind", "shell"}, {"cwd", dir.path}});
    const std::string id = s["id"];
    const pid_t holderPid = s["holder_pid"];
    daemon.kill(SIGKILL);
    ASSERT_EQ(::kill(holderPid, SIGSTOP), 0);
    ASSERT_TRUE(daemon.start());
    // Longer than a holder is given to answer.
    EXPECT_TRUE(waitFor([&] { return session(id)["state"] == "unknown"; }, 10s));
    EXPECT_FALSE(ended(session(id)));
    EXPECT_EQ(daemon.call("session.steer", {{"id", id}, {"prompt", "x"}})["error"]["code"],
              "holder_unavailable");

    ::kill(holderPid, SIGCONT);
    EXPECT_TRUE(waitFor([&] { return session(id)["state"] == "idle"; }, 40s));
    EXPECT_TRUE(daemon.ok("session.steer", {{"id", id}, {"prompt", "echo back-$((40+2))"}})
                    ["delivered"].get<bool>());
    frameWith(id, "back-42");
    EXPECT_FALSE(ended(session(id)));
}

TEST_F(LiveDaemon, DeepNestingAndRepeatedMembersAreRefusedOnBothSockets) {
    const std::string deep = std::string(60000, '{') + R"("a":1)" + std::string(60000, '}');
    std::string deepParams = R"({"a":)" + std::string(60000, '[') + std::string(60000, ']') + "}";
    const std::string lines[] = {
        R"({"id":"d","method":"daemon.ping","params":)" + deepParams + "}",
        R"({"id":"d","method":"notification.post","params":{"title":"a","title":"b"}})",
        R"({"id":"d","method":"daemon.ping","method":"daemon.shutdown"})"};
    for (const std::string& line : lines) {
        Json r = Json::parse(exchange(daemon.socket(), line + "\n"), nullptr, false);
        ASSERT_TRUE(r.is_object()) << line.substr(0, 60);
        EXPECT_EQ(r["error"]["code"], "invalid_request") << line.substr(0, 60);
    }
    Json s = spawn({{"kind", "claude"}, {"cwd", dir.path}});
    const std::string id = s["id"];
    waitScreen(id, "empty_input_box");
    exchange(daemon.eventSocket(),
             R"({"kind":"hook","event":"PreToolUse","quor_session_id":")" + id +
                 R"(","payload":)" + deep + "}\n" +
                 R"({"kind":"hook","event":"PreToolUse","event":"Stop","quor_session_id":")" + id +
                 "\"}\n",
             500);
    EXPECT_EQ(daemon.ok("daemon.ping")["version"], "0.1.1");
    EXPECT_NE(session(id)["state"], "tool_running");
    EXPECT_TRUE(daemon.ok("notification.list")["notifications"].empty());
}

TEST_F(LiveDaemon, TextsBeyondTheirBoundsAreRefusedAndLargeInputGoesInPieces) {
    EXPECT_EQ(daemon.call("notification.post", {{"title", std::string(7 << 20, 't')}})["error"]
                                                                                         ["code"],
              "invalid_params");
    Json s = spawn({{"kind", "shell"}, {"cwd", dir.path}});
    const std::string id = s["id"];
    Json r = daemon.call("session.meta.update", {{"id", id}, {"title", std::string(600, 'x')}});
    EXPECT_EQ(r["error"]["code"], "invalid_params");
    EXPECT_EQ(r["error"]["message"], "title is longer than 512 bytes");
    EXPECT_NE(session(id)["title"], std::string(600, 'x'));

    // A reader that takes everything: four pieces' worth arrives in pieces and counts in full.
    daemon.ok("session.input",
              {{"id", id}, {"data", "stty raw -echo; echo reader-$((1+1)); cat >/dev/null\r"}});
    ASSERT_TRUE(screenShows(id, "reader-2"));
    const std::string big(4 * quord::kInputChunkBytes, 'y');
    EXPECT_EQ(daemon.ok("session.input", {{"id", id}, {"data", big}})["written"], big.size());

    // A program that never reads: what the terminal did not take is told as uncertain.
    const std::string stalled = spawn({{"kind", "shell"}, {"cwd", dir.path}})["id"];
    daemon.ok("session.input",
              {{"id", stalled}, {"data", "stty raw -echo; echo stalled-$((1+1)); sleep 60\r"}});
    ASSERT_TRUE(screenShows(stalled, "stalled-2"));
    Json r2 = daemon.call("session.input", {{"id", stalled}, {"data", big}});
    EXPECT_EQ(r2["error"]["code"], "write_uncertain") << r2.dump();
}

// A quord whose bound on all queued prompt text is small enough to reach with a few prompts.
class SmallQueueBound : public LiveDaemon {
  protected:
    static constexpr std::size_t kBound = 100000;
    void SetUp() override {
        withLoweredBounds({{quord::kQueuedPromptBytesEnv, kBound}}, [this] { LiveDaemon::SetUp(); });
    }
};

TEST_F(SmallQueueBound, QueuedPromptsOfAllSessionsStayUnderTheirBound) {
    // Two agents held at their usage-limit menus keep what is queued for them.
    std::vector<std::string> ids;
    for (int i = 0; i < 2; ++i) {
        const std::string id = spawn({{"kind", "claude"}, {"cwd", dir.path}})["id"];
        waitScreen(id, "empty_input_box");
        daemon.ok("session.steer", {{"id", id}, {"prompt", "hit the limit"}});
        waitScreen(id, "limit_dialog");
        ids.push_back(id);
    }
    const std::string prompt(18000, 'p');
    for (int i = 0; i < 3; ++i) daemon.ok("queue.add", {{"id", ids[0]}, {"prompt", prompt}});
    for (int i = 0; i < 2; ++i) daemon.ok("queue.add", {{"id", ids[1]}, {"prompt", prompt}});

    const std::string refused =
        "the queues of all sessions hold at most " + std::to_string(kBound) + " bytes of prompts";
    // 10,000 bytes are left, but quotes, backslashes and line breaks take two in a reply.
    for (const auto& [method, params] : std::vector<std::pair<std::string, Json>>{
             {"queue.add", {{"id", ids[1]}, {"prompt", prompt}}},
             {"queue.add", {{"id", ids[1]}, {"prompt", "q" + std::string(5000, '"')}}},
             {"queue.add", {{"id", ids[1]}, {"prompt", "q" + std::string(5000, '\\')}}},
             {"queue.add", {{"id", ids[1]}, {"prompt", "q" + std::string(5000, '\n')}}},
             {"session.steer", {{"id", ids[0]}, {"prompt", prompt}, {"mode", "queue"}}},
             {"session.steer", {{"id", ids[0]}, {"prompt", prompt}, {"mode", "interrupt"}}},
             {"session.spawn", {{"kind", "claude"}, {"cwd", dir.path}, {"prompt", prompt}}}}) {
        Json r = daemon.call(method, params);
        EXPECT_EQ(r["error"]["code"], "invalid_params") << method << ": " << r.dump(-1).substr(0, 300);
        EXPECT_EQ(r["error"]["message"], refused) << method;
    }
    EXPECT_EQ(daemon.ok("session.list")["sessions"].size(), 2u);

    auto queuedBytes = [&] {
        std::size_t n = 0;
        const Json state = daemon.ok("state.snapshot");
        for (const auto& s : state["sessions"])
            for (const auto& q : s["queued_prompts"]) n += q["text"].get<std::string>().size();
        return n;
    };
    EXPECT_EQ(queuedBytes(), 5 * prompt.size());
    EXPECT_EQ(daemon.ok("queue.list", {{"id", ids[0]}})["queued_prompts"].size(), 3u);
    EXPECT_EQ(daemon.ok("queue.list", {{"id", ids[1]}})["queued_prompts"].size(), 2u);

    // Emptying one queue makes room in the other.
    daemon.ok("queue.clear", {{"id", ids[0]}});
    daemon.ok("queue.add", {{"id", ids[1]}, {"prompt", prompt}});
    EXPECT_EQ(queuedBytes(), 3 * prompt.size());
}

// Each session's last prompt stays in every reply, so one given at once counts as a queued one.
class SmallGivenPromptBound : public LiveDaemon {
  protected:
    static constexpr std::size_t kBound = 8000;
    void SetUp() override {
        withLoweredBounds({{quord::kQueuedPromptBytesEnv, kBound}}, [this] { LiveDaemon::SetUp(); });
    }
};

TEST_F(SmallGivenPromptBound, PromptsGivenAtOnceCountWithTheQueuedOnes) {
    const std::string prompt = ": " + std::string(2998, 'p');
    std::vector<std::string> ids;
    for (int i = 0; i < 3; ++i) ids.push_back(spawnShellAtPrompt(dir.path)["id"]);
    for (int i = 0; i < 2; ++i)
        EXPECT_TRUE(daemon.ok("session.steer", {{"id", ids[i]}, {"prompt", prompt}})["delivered"]);
    EXPECT_EQ(refusalOf(daemon.call("session.steer", {{"id", ids[2]}, {"prompt", prompt}})),
              "invalid_params: the queues of all sessions hold at most " + std::to_string(kBound) +
                  " bytes of prompts");
    const Json third = session(ids[2]);
    EXPECT_FALSE(third.contains("active_prompt") && !third["active_prompt"].is_null());
    EXPECT_TRUE(third.value("queued_prompts", Json::array()).empty());
    std::size_t given = 0;
    const Json state = daemon.ok("state.snapshot");
    for (const auto& s : state["sessions"])
        if (s.contains("active_prompt") && s["active_prompt"].is_string())
            given += quord::wireBytes(s["active_prompt"].get<std::string>());
    EXPECT_EQ(given, 2 * prompt.size());
    // A small one still fits.
    EXPECT_TRUE(daemon.ok("session.steer", {{"id", ids[2]}, {"prompt", "true"}})["delivered"]);
}

// An interrupting prompt is always queued: one without room is refused before the agent is
// interrupted for it.
class SmallQueueAgent : public AgentDaemon {
  protected:
    void SetUp() override {
        withLoweredBounds({{quord::kQueuedPromptBytesEnv, 40000}}, [this] { AgentDaemon::SetUp(); });
    }
};

TEST_F(SmallQueueAgent, AnInterruptWithoutRoomNeverReachesTheAgent) {
    const std::string id = start({"raw", "print working", "read-until 03", "touch " + file("interrupted"),
                                  "sleep 60000"});
    const std::string prompt(18000, 'p');
    for (int i = 0; i < 2; ++i) daemon.ok("queue.add", {{"id", id}, {"prompt", prompt}});
    const Json r = daemon.call("session.steer", {{"id", id}, {"prompt", prompt}, {"mode", "interrupt"}});
    EXPECT_EQ(r["error"]["message"], "the queues of all sessions hold at most 40000 bytes of prompts")
        << r.dump(-1).substr(0, 300);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_FALSE(fs::exists(file("interrupted")));
    // A small prompt still has room and does interrupt.
    daemon.ok("session.steer", {{"id", id}, {"prompt", "stop"}, {"mode", "interrupt"}});
    EXPECT_TRUE(quord_test::waitFor([&] { return fs::exists(file("interrupted")); }));
    EXPECT_EQ(daemon.ok("queue.list", {{"id", id}})["queued_prompts"].size(), 3u);
}

// A quord that holds few local sessions: each one, ended ones too, is in every workspace reply.
class SmallSessionBound : public LiveDaemon {
  protected:
    void SetUp() override {
        withLoweredBounds({{quord::kLocalSessionsEnv, 3}}, [this] { LiveDaemon::SetUp(); });
    }
    std::size_t holderFolders() const {
        return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir.path + "/holders"),
                                                      fs::directory_iterator()));
    }
};

TEST_F(SmallSessionBound, SpawnsStopAtTheBoundUntilASessionIsClosed) {
    const Json shell{{"kind", "shell"}, {"cwd", dir.path}};
    std::vector<std::string> ids;
    for (int i = 0; i < 3; ++i) ids.push_back(spawn(shell)["id"]);
    const auto refusedSpawn = [&](std::size_t bound) {
        EXPECT_EQ(refusalOf(daemon.call("session.spawn", shell)),
                  "invalid_params: this computer holds at most " + std::to_string(bound) +
                      " sessions; close ended ones to start more");
        EXPECT_EQ(daemon.ok("session.list")["sessions"].size(), 3u);
        EXPECT_EQ(holderFolders(), 3u);
    };
    refusedSpawn(3);
    daemon.ok("session.steer", {{"id", ids[0]}, {"prompt", "exit 0"}});
    ASSERT_TRUE(waitFor([&] { return ended(session(ids[0])); }));
    refusedSpawn(3);
    daemon.ok("session.close", {{"id", ids[0]}});
    ids[0] = spawn(shell)["id"];

    // Sessions stored past a lowered bound all come back; only new ones are refused.
    daemon.kill(SIGTERM);
    const bool restarted = withLoweredBounds({{quord::kLocalSessionsEnv, 2}}, [&] { return daemon.start(); });
    ASSERT_TRUE(restarted);
    for (const auto& id : ids) EXPECT_FALSE(session(id).is_null()) << id;
    refusedSpawn(2);
}

// A quord whose local sessions' own texts have a budget a few sessions reach.
class SmallSessionTextBudget : public LiveDaemon {
  protected:
    static constexpr std::size_t kBound = 12000;
    void SetUp() override {
        withLoweredBounds({{quord::kLocalSessionBytesEnv, kBound}}, [this] { LiveDaemon::SetUp(); });
    }
    // What the listed sessions' own texts take of the budget.
    std::size_t listedCost(const Json& sessions) const {
        std::size_t total = 0;
        for (const auto& s : sessions)
            total += quord::localSessionWireBytes(quorlex::SessionSnapshot::fromJson(s));
        return total;
    }
    // The sessions as a caller sees their own texts, for comparing before and after a refusal.
    Json ownTexts() {
        Json out = Json::object();
        const Json list = daemon.ok("session.list");
        for (const auto& s : list["sessions"])
            out[s["id"].get<std::string>()] = {s["title"], s["cwd"], s.value("status_pills", Json::array())};
        return out;
    }
};

TEST_F(SmallSessionTextBudget, SpawnsAndChangesPastTheBudgetAreRefusedAndLoseNothing) {
    const std::string refused = "invalid_params: the sessions of this computer hold at most " +
                                std::to_string(kBound) + " bytes of titles, folders and labels";
    // A folder named in control characters, six bytes each in a reply.
    const std::string folder = dir.path + "/" + std::string(200, '\x01');
    fs::create_directory(folder);
    const Json shell{{"kind", "shell"}, {"cwd", folder}};
    std::vector<std::string> ids;
    Json r;
    while (ids.size() < 20) {
        r = daemon.call("session.spawn", shell);
        if (!r.contains("result")) break;
        ids.push_back(r["result"]["id"]);
    }
    ASSERT_GE(ids.size(), 2u);
    ASSERT_LT(ids.size(), 20u);
    EXPECT_EQ(refusalOf(r), refused);
    const Json before = ownTexts();
    EXPECT_EQ(before.size(), ids.size());
    EXPECT_EQ(static_cast<std::size_t>(std::distance(fs::directory_iterator(dir.path + "/holders"),
                                                     fs::directory_iterator())),
              ids.size());
    for (const auto& id : ids) EXPECT_EQ(before[id][1], folder) << id;
    EXPECT_LE(listedCost(daemon.ok("session.list")["sessions"]), kBound);

    // Each change that grows a session is refused at the bound, and the session stays as it was.
    const Json title{{"id", ids[0]}, {"title", std::string(512, '\x02')}};
    auto pill = [&](int i) {
        return Json{{"id", ids[1]}, {"status_pill", {{"key", "k" + std::to_string(i)}, {"text", std::string(200, '\x03')}, {"tone", "info"}}}};
    };
    int pills = 0;
    for (; pills < 20; ++pills) {
        r = daemon.call("session.meta.update", pill(pills));
        if (!r.contains("result")) break;
    }
    ASSERT_LT(pills, 20);
    EXPECT_EQ(refusalOf(r), refused);
    const Json filled = ownTexts();
    EXPECT_EQ(filled[ids[1]][2].size(), static_cast<std::size_t>(pills));
    for (const Json& grows : {title, pill(pills)}) {
        EXPECT_EQ(refusalOf(daemon.call("session.meta.update", grows)), refused) << grows.dump();
        EXPECT_EQ(ownTexts(), filled);
    }
    EXPECT_LE(listedCost(daemon.ok("session.list")["sessions"]), kBound);

    // What shrinks or keeps a session's size passes at the bound; a closed session makes room.
    daemon.ok("session.meta.update", {{"id", ids[0]}, {"title", "short"}});
    daemon.ok("session.meta.update",
              {{"id", ids[1]}, {"status_pill", {{"key", "k0"}, {"text", "done"}, {"tone", "info"}}}});
    daemon.ok("session.close", {{"id", ids.back()}});
    daemon.ok("session.meta.update", title);
    EXPECT_EQ(session(ids[0])["title"], std::string(512, '\x02'));
    EXPECT_LE(listedCost(daemon.ok("session.list")["sessions"]), kBound);
}

TEST_F(LiveDaemon, AHolderKilledWithPromptsQueuedEndsAsLostAndKeepsThem) {
    Json s = spawn({{"kind", "claude"}, {"cwd", dir.path}});
    const std::string id = s["id"];
    waitScreen(id, "empty_input_box");
    daemon.ok("session.steer", {{"id", id}, {"prompt", "hit the limit"}});
    waitScreen(id, "limit_dialog");
    EXPECT_TRUE(
        daemon.ok("session.steer", {{"id", id}, {"prompt", "still waiting"}})["queued"].get<bool>());

    ::kill(s["holder_pid"].get<pid_t>(), SIGKILL);
    ASSERT_TRUE(waitFor([&] { return ended(session(id)); }));
    for (int restart = 0; restart < 2; ++restart) {
        Json lost = session(id);
        EXPECT_EQ(lost["state"], "failed");
        EXPECT_FALSE(lost.contains("exit_code"));
        EXPECT_EQ(lost.value("holder_lost", false), true);
        EXPECT_FALSE(lost.contains("exit_signal"));
        ASSERT_EQ(lost["queued_prompts"].size(), 1u);
        EXPECT_EQ(lost["queued_prompts"][0]["text"], "still waiting");
        bool told = false;
        const Json notes = daemon.ok("notification.list")["notifications"];
        for (const auto& n : notes)
            told = told || (n["id"] == "lost:" + id && n["level"] == "warn");
        EXPECT_TRUE(told);
        daemon.kill(SIGKILL);
        ASSERT_TRUE(daemon.start());
    }
    EXPECT_NE(daemon.log().find("session " + id + " lost its holder"), std::string::npos);
}

TEST_F(LiveDaemon, AnAgentEndedBySignalRecordsTheSignal) {
    const std::string id = spawn({{"kind", "shell"}, {"cwd", dir.path}})["id"];
    daemon.ok("session.steer", {{"id", id}, {"prompt", "kill -9 $$"}});
    ASSERT_TRUE(waitFor([&] { return ended(session(id)); }));
    for (int restart = 0; restart < 2; ++restart) {
        Json s = session(id);
        EXPECT_EQ(s["exit_code"], 1);
        EXPECT_EQ(s["exit_signal"], 9);
        EXPECT_FALSE(s.contains("holder_lost"));
        EXPECT_EQ(s["state"], "failed");
        daemon.kill(SIGKILL);
        ASSERT_TRUE(daemon.start());
    }
}

// A stop the user asked for ends the session done; an agent killed by a signal nobody asked
// for ends it failed.
TEST_F(LiveDaemon, AStopAskedForEndsDoneAnUnaskedKillFails) {
    const std::string stopped = spawn({{"kind", "claude"}, {"cwd", dir.path}})["id"];
    const Json killed = spawn({{"kind", "claude"}, {"cwd", dir.path}});
    const std::string killedId = killed["id"];
    waitScreen(stopped, "empty_input_box");
    waitScreen(killedId, "empty_input_box");
    EXPECT_TRUE(daemon.ok("session.stop", {{"id", stopped}})["stopped"].get<bool>());
    ASSERT_TRUE(killed["pid"].is_number());
    ::kill(killed["pid"].get<pid_t>(), SIGTERM);
    const std::vector<std::pair<std::string, std::string>> ends{{stopped, "done"},
                                                                {killedId, "failed"}};
    for (const auto& end : ends) {
        const std::string& id = end.first;
        ASSERT_TRUE(waitFor([&] { return ended(session(id)); }, std::chrono::seconds(20))) << id;
        EXPECT_EQ(session(id)["state"], end.second) << session(id).dump();
    }
    // What the user asked for outlives the daemon.
    daemon.kill(SIGKILL);
    ASSERT_TRUE(daemon.start());
    EXPECT_EQ(session(stopped)["state"], "done");
}

TEST_F(LiveDaemon, AnEndedSessionsHolderExitsAndClosingRemovesItsFolder) {
    Json s = spawn({{"kind", "shell"}, {"cwd", dir.path}, {"prompt", "echo spawned-$((1+1))"}});
    const std::string id = s["id"];
    const pid_t holderPid = s["holder_pid"];
    // The spawn prompt goes in as a steer would, and nothing waits behind it.
    frameWith(id, "spawned-2");
    EXPECT_TRUE(session(id)["queued_prompts"].empty());

    daemon.ok("session.steer", {{"id", id}, {"prompt", "exit 3"}});
    ASSERT_TRUE(waitFor([&] { return ended(session(id)); }));
    EXPECT_EQ(session(id)["exit_code"], 3);
    EXPECT_EQ(session(id)["state"], "failed");
    EXPECT_TRUE(waitFor([&] { return ::kill(holderPid, 0) != 0; }));

    const std::string folder = dir.path + "/holders/" + id;
    EXPECT_TRUE(fs::exists(folder));
    daemon.ok("session.close", {{"id", id}, {"device_id", "local"}});
    EXPECT_FALSE(fs::exists(folder));
}

// One SQL statement on the stopped daemon's store.
void onStore(const std::string& state, const std::string& sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((state + "/quord.db").c_str(), &db), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    sqlite3_close(db);
}

// A stored record naming another folder as the session's holder folder (a project): closing
// removes only the folder the daemon made, inside its own holders folder.
TEST_F(LiveDaemon, ClosingRemovesOnlyTheHolderFolderTheDaemonMade) {
    const std::string project = dir.path + "/project";
    fs::create_directories(project);
    std::ofstream(project + "/work.txt") << "keep";
    const std::string id = spawn({{"kind", "shell"}, {"cwd", dir.path}})["id"];
    daemon.kill(SIGTERM);
    onStore(dir.path, "UPDATE sessions SET record = json_set(record, '$.holder_dir', '" + project +
                          "') WHERE id = '" + id + "'");
    ASSERT_TRUE(daemon.start());
    daemon.ok("session.close", {{"id", id}});
    EXPECT_TRUE(fs::exists(project + "/work.txt"));
    EXPECT_FALSE(fs::exists(dir.path + "/holders/" + id));
    EXPECT_NE(daemon.log().find("only " + dir.path + "/holders/" + id + " is removed"),
              std::string::npos) << daemon.log();
}

// The holders folder replaced by a link to another folder: closing follows no link there.
TEST_F(LiveDaemon, ClosingFollowsNoLinkStandingForTheHoldersFolder) {
    const std::string id = spawn({{"kind", "shell"}, {"cwd", dir.path}})["id"];
    daemon.kill(SIGTERM);
    const std::string elsewhere = dir.path + "/elsewhere";
    fs::rename(dir.path + "/holders", elsewhere);
    fs::create_symlink(elsewhere, dir.path + "/holders");
    ASSERT_TRUE(daemon.start());
    daemon.ok("session.close", {{"id", id}});
    EXPECT_TRUE(fs::is_directory(elsewhere + "/" + id));
    EXPECT_NE(daemon.log().find("closed session " + id + ", keeping"), std::string::npos) << daemon.log();
}

// ---- Storage ------------------------------------------------------------------------------

// A small tmpfs to fill; skipped where mounting is not permitted.
struct SmallDisk {
    explicit SmallDisk(const std::string& at) : path(at) {
        fs::create_directories(path);
        mounted = ::mount("tmpfs", path.c_str(), "tmpfs", 0, "size=4m,mode=0700") == 0;
    }
    ~SmallDisk() {
        if (mounted) ::umount2(path.c_str(), MNT_DETACH);
    }
    // Writes until the disk is full.
    void fill() {
        int fd = ::open((path + "/filler").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        std::string block(65536, 'f');
        while (::write(fd, block.data(), block.size()) > 0) {
        }
        ::close(fd);
    }
    void free() { fs::remove(path + "/filler"); }
    std::string path;
    bool mounted = false;
};

TEST(Storage, AFullDiskIsReportedAsSuchAndChangesNothing) {
    if (!holderBuilt()) GTEST_SKIP() << "quor-holder is not built";
    TempDir dir;
    SmallDisk disk(dir.path + "/disk");
    if (!disk.mounted) GTEST_SKIP() << "mounting a tmpfs is not permitted here";
    const std::string state = disk.path + "/state";
    DaemonProcess daemon(state);
    ASSERT_TRUE(daemon.start());
    Json s = daemon.ok("session.spawn", {{"kind", "claude"}, {"cwd", dir.path}});
    const std::string id = s["id"];
    daemon.ok("session.steer", {{"id", id}, {"prompt", "hit the limit"}});
    waitFor([&] { return daemon.ok("session.inspect", {{"id", id}})["screen_state"] == "limit_dialog"; });
    disk.fill();

    // Writes go on until the store has no room; the first refusal names the cause, and
    // what was refused is nowhere.
    std::size_t queued = daemon.ok("queue.list", {{"id", id}})["queued_prompts"].size();
    Json refusal;
    for (int i = 0; i < 200 && refusal.is_null(); ++i) {
        Json r = daemon.call("queue.add", {{"id", id}, {"prompt", std::string(18000, 'q')}});
        if (r.value("ok", false))
            ++queued;
        else
            refusal = r["error"];
    }
    ASSERT_FALSE(refusal.is_null()) << "the full disk took every write";
    EXPECT_EQ(refusal["code"], "storage_full") << refusal.dump();
    EXPECT_EQ(daemon.ok("queue.list", {{"id", id}})["queued_prompts"].size(), queued);
    Json note = daemon.call("notification.post",
                            {{"id", "refused"}, {"title", "t"}, {"body", std::string(16000, 'b')}});
    EXPECT_EQ(note["error"]["code"], "storage_full");
    EXPECT_FALSE(listsNotification(daemon, "refused"));
    Json spawned = daemon.call("session.spawn", {{"kind", "shell"}, {"cwd", dir.path}});
    EXPECT_FALSE(spawned.value("ok", true));
    std::size_t folders = 0;
    for (const auto& e : fs::directory_iterator(state + "/holders")) folders += e.is_directory();
    EXPECT_EQ(folders, 1u) << "a failed spawn left its folder";

    disk.free();
    EXPECT_EQ(daemon.ok("queue.add", {{"id", id}, {"prompt", "after"}})["queued_prompts"].size(),
              queued + 1);
    daemon.kill(SIGKILL);
    ASSERT_TRUE(daemon.start());
    EXPECT_EQ(daemon.ok("queue.list", {{"id", id}})["queued_prompts"].size(), queued + 1);
    EXPECT_FALSE(listsNotification(daemon, "refused"));
}

TEST(Storage, AnEmptyOrMalformedStoreStopsQuordByName) {
    for (const std::string& content : {std::string(), std::string(5000, 'z')}) {
        TempDir dir;
        DaemonProcess first(dir.path);
        ASSERT_TRUE(first.start());
        first.ok("notification.post", {{"title", "keep me"}});
        first.kill(SIGTERM);
        {
            std::ofstream(dir.path + "/quord.db", std::ios::trunc) << content;
            fs::remove(dir.path + "/quord.db-wal");
        }
        DaemonProcess again(dir.path);
        EXPECT_EQ(again.runToExit(), 1);
        EXPECT_NE(again.log().find("the store " + dir.path + "/quord.db"), std::string::npos)
            << again.log();
        EXPECT_EQ(fs::file_size(dir.path + "/quord.db"), content.size());
    }
    // A FIFO in its place is named too, and never waited on.
    TempDir dir;
    ASSERT_EQ(::mkfifo((dir.path + "/quord.db").c_str(), 0600), 0);
    DaemonProcess fifo(dir.path);
    EXPECT_EQ(fifo.runToExit(), 1);
    EXPECT_NE(fifo.log().find("database " + dir.path + "/quord.db is not a regular file"),
              std::string::npos) << fifo.log();
}

// A store left by a quord that posted the notification `id` and stopped.
void storeWithNotification(const std::string& state, const std::string& id) {
    DaemonProcess first(state);
    ASSERT_TRUE(first.start());
    first.ok("notification.post", {{"id", id}, {"title", id}});
    first.kill(SIGTERM);
}

// A store a newer quord wrote (a later store version) is refused by name and left as it is;
// back at a version this quord reads, it loads whole.
TEST(Storage, ANewerStoreIsRefusedAndLeftUntouched) {
    TempDir dir;
    storeWithNotification(dir.path, "kept");
    onStore(dir.path, "PRAGMA user_version = 7");
    auto bytes = [&] {
        std::ifstream in(dir.path + "/quord.db", std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    const std::string before = bytes();
    DaemonProcess newer(dir.path);
    const auto start = std::chrono::steady_clock::now();
    const int status = newer.runToExit();
    std::printf("a newer store: quord's exit status %d after %.0f ms\n", status,
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    EXPECT_EQ(status, 1);
    EXPECT_NE(newer.log().find("was written by a newer quord (store version 7; this quord reads "
                               "version 1 and earlier)"),
              std::string::npos) << newer.log();
    EXPECT_TRUE(bytes() == before) << "the newer store was changed";

    onStore(dir.path, "PRAGMA user_version = 1");
    DaemonProcess again(dir.path);
    ASSERT_TRUE(again.start()) << again.log();
    EXPECT_TRUE(listsNotification(again, "kept"));
}

TEST(Storage, AnUnreadableRecordIsSetAsideAndTheRestLoads) {
    TempDir dir;
    storeWithNotification(dir.path, "fine");
    onStore(dir.path,
            "INSERT INTO sessions (id, record) VALUES ('broken', '{not json');"
            "INSERT INTO notifications (id, record) VALUES ('odd', '[1]');");

    DaemonProcess again(dir.path);
    ASSERT_TRUE(again.start());
    EXPECT_TRUE(again.ok("session.list")["sessions"].empty());
    auto notes = again.ok("notification.list")["notifications"];
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0]["id"], "fine");
    EXPECT_NE(again.log().find("session record broken"), std::string::npos) << again.log();
    EXPECT_NE(again.log().find("notification odd"), std::string::npos) << again.log();
    again.kill(SIGTERM);

    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((dir.path + "/quord.db").c_str(), &db), SQLITE_OK);
    int kept = 0;
    sqlite3_exec(
        db, "SELECT count(*) FROM set_aside",
        [](void* out, int, char** values, char**) {
            *static_cast<int*>(out) = std::atoi(values[0]);
            return 0;
        },
        &kept, nullptr);
    sqlite3_close(db);
    EXPECT_EQ(kept, 2);
}

// ---- Folders ------------------------------------------------------------------------------

TEST(Folders, StateFoldersAreMadePrivateAndSharedOnesLeftAsTheyAre) {
    TempDir dir;
    {
        // Missing folders are made 0700, the store 0600.
        const std::string state = dir.path + "/a/b/state";
        DaemonProcess daemon(state);
        ASSERT_TRUE(daemon.start());
        for (const std::string& f : {dir.path + "/a", dir.path + "/a/b", state})
            EXPECT_EQ(fs::status(f).permissions() & fs::perms::all, fs::perms::owner_all) << f;
        for (const std::string& f : {state + "/quord.db", state + "/quord.db-wal"})
            EXPECT_EQ(fs::status(f).permissions() & fs::perms::all,
                      fs::perms::owner_read | fs::perms::owner_write)
                << f;
    }
    // An existing state folder of ours is narrowed as the command line narrows it; a sticky
    // one (such as /tmp) is the system's shared folder and is used as it is.
    struct Case {
        mode_t mode;
        uid_t owner;  // 0: ours
        int exit;
        const char* refusal;
        mode_t after;
    };
    const Case cases[] = {{01777, 0, -1, "", 01777},
                          {0777, 0, -1, "", 0700},
                          {0755, 0, -1, "", 0700},
                          {0755, 54321, 1, "owned by another user", 0755}};
    for (const Case& c : cases) {
        if (c.owner != 0 && ::geteuid() != 0) continue;  // only root can give a folder away
        const std::string shared =
            dir.path + "/shared-" + std::to_string(c.mode) + "-" + std::to_string(c.owner);
        fs::create_directory(shared);
        ::chmod(shared.c_str(), c.mode);
        if (c.owner != 0) {
            ASSERT_EQ(::chown(shared.c_str(), c.owner, c.owner), 0);
        }
        DaemonProcess daemon(shared);
        if (c.exit < 0) {
            EXPECT_TRUE(daemon.start()) << std::oct << c.mode;
        } else {
            EXPECT_EQ(daemon.runToExit(), c.exit) << std::oct << c.mode;
            EXPECT_NE(daemon.log().find(c.refusal), std::string::npos) << daemon.log();
        }
        struct stat st {};
        ::stat(shared.c_str(), &st);
        EXPECT_EQ(st.st_mode & 07777, c.after) << std::oct << c.mode;
    }
}

std::size_t screenBytes(const Json& sessions) {
    std::size_t total = 0;
    for (const auto& s : sessions)
        for (const auto& line : s["screen_lines"]) total += quord::wireBytes(line.get<std::string>());
    return total;
}

TEST(ListedScreens, ScreensOverAnEvenShareGiveUpTheirTopLines) {
    struct Case {
        std::vector<std::size_t> lineBytes;  // the sessions' screens, one line of this size each row
        std::size_t rows;
        std::size_t budget;
        std::vector<std::size_t> keptRows;
        char fill = 'x';
    };
    const Case cases[] = {
        {{100, 100}, 10, 2100, {10, 10}},       // within the budget: untouched
        {{10, 1000, 1000}, 10, 2200, {10, 1, 1}},  // the small screen whole, the rest share
        {{10, 100, 1000}, 10, 3000, {10, 10, 1}},
        {{1000}, 10, 999, {0}},                  // no line fits its share
        {{20000}, 3, 1u << 20, {3}},              // each line cut to what the app shows
        // Counted as the reply carries them: each quote or backslash takes two bytes.
        {{100, 100}, 10, 2100, {5, 5}, '"'},
        {{100, 100}, 10, 2100, {5, 5}, '\\'},
    };
    for (const Case& c : cases) {
        std::vector<quorlex::SessionSnapshot> list(c.lineBytes.size());
        for (std::size_t i = 0; i < list.size(); ++i)
            for (std::size_t r = 0; r < c.rows; ++r)
                list[i].screenLines.push_back(std::to_string(r) + std::string(c.lineBytes[i], c.fill));
        quord::boundListedScreens(list, c.budget);
        std::size_t total = 0;
        for (std::size_t i = 0; i < list.size(); ++i) {
            const auto& lines = list[i].screenLines;
            ASSERT_EQ(lines.size(), c.keptRows[i]) << c.budget << " session " << i;
            // The bottom rows are the ones kept.
            if (!lines.empty()) {
                EXPECT_EQ(lines.back().substr(0, 1), std::to_string(c.rows - 1));
            }
            for (const auto& line : lines) {
                EXPECT_LE(line.size(), quord::kMaxListedLineBytes);
                total += quord::wireBytes(line);
            }
        }
        EXPECT_LE(total, c.budget);
    }
}

// A quord whose lists carry little screen text: a few screens of long lines pass it.
class SmallScreenBudget : public LiveDaemon {
  protected:
    static constexpr std::size_t budget = 60000;
    void SetUp() override {
        withLoweredBounds({{quord::kListedScreenBytesEnv, budget}}, [this] { LiveDaemon::SetUp(); });
    }
};

TEST_F(SmallScreenBudget, ListsKeepEachScreensBottomLinesWithinTheBudget) {
    // Rows of 399 cells, most of them with ten combining marks: over 8 KiB each.
    const std::string rows =
        "m=$(printf 'e\\314\\201\\314\\201\\314\\201\\314\\201\\314\\201\\314\\201\\314\\201"
        "\\314\\201\\314\\201\\314\\201'); r=; j=0; while [ $j -lt 395 ]; do r=$r$m; j=$((j+1)); "
        "done; i=10; while [ $i -lt 39 ]; do printf 'R%d %s\\n' $i \"$r\"; i=$((i+1)); done; "
        "printf 'R39 %s' \"$r\"; read x";
    std::vector<std::string> ids;
    for (int i = 0; i < 3; ++i) {
        ids.push_back(spawn({{"kind", "shell"}, {"cwd", dir.path}})["id"]);
        daemon.ok("session.resize", {{"id", ids.back()}, {"cols", 400}, {"rows", 30}});
        daemon.ok("session.steer", {{"id", ids.back()}, {"prompt", rows}});
    }
    // The last row is whole once it is as long as the one above it: a pty hands a
    // row of 8 KiB over in pieces, and a screen read between them holds a part.
    const auto lastRowWhole = [](const Json& lines) {
        if (lines.size() < 2) return false;
        const std::string last = lines.back().get<std::string>();
        return last.rfind("R39 ", 0) == 0 &&
               last.size() == lines[lines.size() - 2].get<std::string>().size();
    };
    std::map<std::string, std::vector<std::string>> whole;
    for (const auto& id : ids) {
        ASSERT_TRUE(waitFor([&] {
            const Json i = daemon.ok("session.inspect", {{"id", id}});
            const auto& lines = i["screen_lines"];
            if (lines.size() != 30 || !lastRowWhole(lines)) return false;
            whole[id] = lines.get<std::vector<std::string>>();
            return true;
        })) << id;
        // One session's reply stays whole.
        for (const auto& line : whole[id]) EXPECT_GT(line.size(), quord::kMaxListedLineBytes);
    }
    // The daemon's own copy of each screen has caught up with the holder's.
    ASSERT_TRUE(waitFor([&] {
        for (const auto& id : ids) {
            const Json s = session(id);
            if (!lastRowWhole(s["screen_lines"])) return false;
        }
        return true;
    }));

    const Json lists[] = {daemon.ok("session.list")["sessions"],
                          daemon.ok("state.snapshot")["sessions"]};
    for (const Json& sessions : lists) {
        ASSERT_EQ(sessions.size(), 3u);
        EXPECT_LE(screenBytes(sessions), budget);
        for (const auto& s : sessions) {
            const auto& full = whole[s["id"]];
            const auto listed = s["screen_lines"].get<std::vector<std::string>>();
            ASSERT_FALSE(listed.empty());
            ASSERT_LE(listed.size(), full.size());
            // The bottom rows, each the start of the whole one, cut where a character starts.
            const std::size_t skipped = full.size() - listed.size();
            for (std::size_t i = 0; i < listed.size(); ++i) {
                EXPECT_LE(listed[i].size(), quord::kMaxListedLineBytes);
                ASSERT_EQ(full[skipped + i].rfind(listed[i], 0), 0u) << i;
                EXPECT_NE(static_cast<unsigned char>(full[skipped + i][listed[i].size()]) & 0xC0,
                          0x80u);
            }
        }
    }
}

}  // namespace

// A quord whose four budgets of what every workspace reply carries are all small.
class SmallReplyBudgets : public LiveDaemon {
  protected:
    static constexpr std::size_t kQueue = 100000, kScreens = 60000, kTasks = 40000, kSessions = 30000;
    void SetUp() override {
        withLoweredBounds({{quord::kQueuedPromptBytesEnv, kQueue},
                           {quord::kListedScreenBytesEnv, kScreens},
                           {quord::kBoardTaskBytesEnv, kTasks},
                           {quord::kLocalSessionBytesEnv, kSessions}},
                          [this] { LiveDaemon::SetUp(); });
    }
};

TEST_F(SmallReplyBudgets, AWorkspaceReplyFilledWithEscapesStaysWithinTheirSum) {
    const std::string id = spawn({{"kind", "claude"}, {"cwd", dir.path}})["id"];
    waitScreen(id, "empty_input_box");
    daemon.ok("session.steer", {{"id", id}, {"prompt", "hit the limit"}});
    waitScreen(id, "limit_dialog");
    // Each text is refused once the reply would take its budget: what fits is all escapes.
    auto fill = [](const std::function<bool()>& add) {
        int n = 0;
        while (n < 100 && add()) ++n;
    };
    fill([&] {
        return daemon.call("queue.add", {{"id", id}, {"prompt", "q" + std::string(4000, '"')}})
            .contains("result");
    });
    daemon.ok("board.channels.subscribe", {{"channel", "work"}});
    fill([&] {
        return daemon.call("board.tasks.create", {{"channel", "work"}, {"text", "t" + std::string(4000, '\\')}})
            .contains("result");
    });
    // Screens full of quotes, far more of them than the budget.
    std::vector<std::string> shells;
    for (int i = 0; i < 3; ++i) {
        const std::string shell = shells.emplace_back(spawn({{"kind", "shell"}, {"cwd", dir.path}})["id"]);
        daemon.ok("session.resize", {{"id", shell}, {"cols", 400}, {"rows", 60}});
        daemon.ok("session.steer",
                  {{"id", shell},
                   {"prompt", "i=0; while [ $i -lt 59 ]; do printf '%0399d\\n' 0 | tr 0 '\"\\\\'; "
                              "i=$((i+1)); done; read x"}});
    }
    // The sessions' own texts in control characters: titles and pills until they are refused.
    const std::vector<std::string> all = {id, shells[0], shells[1], shells[2]};
    int n = 0;
    fill([&] {
        const std::string& target = all[static_cast<std::size_t>(n) % all.size()];
        const Json change = n < 4 ? Json{{"id", target}, {"title", std::string(512, '\x01')}}
                                  : Json{{"id", target},
                                         {"status_pill",
                                          {{"key", std::string(250, '\x02') + std::to_string(n)},
                                           {"text", std::string(256, '\x03')},
                                           {"tone", std::string(256, '\x04')}}}};
        ++n;
        return daemon.call("session.meta.update", change).contains("result");
    });
    // Every screen done, in the daemon's own copy too.
    ASSERT_TRUE(waitFor([&] {
        const Json listed = daemon.ok("state.snapshot");
        for (const auto& s : listed["sessions"]) {
            if (s["kind"] != "shell") continue;
            const auto& lines = s["screen_lines"];
            if (lines.empty() || lines.back().get<std::string>() != std::string(399, '"')) return false;
        }
        for (const auto& shell : shells) {
            const Json i = daemon.ok("session.inspect", {{"id", shell}});
            if (std::count(i["screen_lines"].begin(), i["screen_lines"].end(), std::string(399, '"')) < 59)
                return false;
        }
        return true;
    }));

    const Json state = daemon.ok("state.snapshot");
    std::size_t queued = 0;
    for (const auto& s : state["sessions"])
        for (const auto& q : s["queued_prompts"]) queued += quord::wireBytes(q["text"].get<std::string>());
    EXPECT_GT(queued, kQueue - 10000);
    EXPECT_LE(queued, kQueue);
    std::size_t tasks = 0;
    for (const auto& t : state["board"]["tasks"]) tasks += quord::wireBytes(t["text"].get<std::string>());
    EXPECT_GT(tasks, kTasks - 10000);
    EXPECT_LE(tasks, kTasks);
    EXPECT_LE(screenBytes(state["sessions"]), kScreens);
    std::size_t own = 0;
    for (const auto& s : state["sessions"])
        own += quord::localSessionWireBytes(quorlex::SessionSnapshot::fromJson(s));
    EXPECT_GT(own, kSessions - 10000);
    EXPECT_LE(own, kSessions);
    // Besides the four budgets the reply holds the board's threads, which carry the task
    // texts again, and the keys of the queued prompts and tasks.
    const std::size_t room = kTasks + 32 * 1024;
    const std::size_t budgets = kQueue + kScreens + kTasks + kSessions;
    const std::size_t wire = state.dump().size();
    std::cout << "workspace reply: " << wire << " bytes, budgets " << budgets << "\n";
    EXPECT_LE(wire, budgets + room);
}

// A local session as a listing carries it, every text it may hold filled with `fill` to its
// bound, every pill taken, its numbers at their widest.
quorlex::SessionSnapshot localSession(char fill) {
    constexpr auto widest = std::numeric_limits<std::int64_t>::min();
    const std::string name(quord::kMaxNameBytes, fill), path(quord::kMaxPathBytes, fill);
    quorlex::SessionSnapshot s;
    s.id = "s0123456789ab";
    s.title = std::string(quord::kMaxTitleBytes, fill);
    s.project = s.workspace = s.profileId = s.model = name;
    s.cwd = path;
    s.kind = quorlex::SessionKind::codex;
    s.provider = "codex";
    s.configuredEffort = "medium";
    s.state = quorlex::AgentState::needs_permission;
    s.screenState = quorlex::ScreenState::folder_trust_dialog;
    s.hasTerminalDraft = true;
    s.screenEpoch = std::numeric_limits<std::uint64_t>::max();
    s.terminalForegroundPGID = s.pid = s.holderPid = s.lastOutputAt = s.endedAt = s.exitCode =
        s.exitSignal = widest;
    s.startedAt = widest;
    s.holderLost = true;
    s.rateLimit = quorlex::RateLimitStatus{
        "The provider waits for its usage limit to reset; input is held until then.", widest, {}};
    for (std::size_t i = 0; i < quord::kMaxStatusPills; ++i) s.statusPills.push_back({name, name, name});
    s.progress = quorlex::SessionProgress{-1.0 / 3.0, name};
    s.pr = quorlex::PullRequestBadge{name, path, name};
    s.projectContinuation = quorlex::ProjectContinuation{name, name, widest, name, widest, name, widest, name, name};
    s.continuedFromSessionId = s.pairedSessionId = name;
    s.activePrompt = std::string(18000, fill == '\x01' ? '\n' : fill);
    s.terminalModes = quorlex::SessionTerminalModes{true, 1006, 1006, true, true};
    return s;
}

TEST(LocalSessions, EachSessionsCostHoldsWhatItAddsToAReply) {
    quorlex::SessionSnapshot bare;
    bare.id = "s0123456789ab";
    const std::pair<const char*, quorlex::SessionSnapshot> cases[] = {
        {"plain", localSession('x')},
        {"control characters", localSession('\x01')},
        {"quotes", localSession('"')},
        {"no texts", bare},
    };
    for (const auto& [name, s] : cases) {
        const std::size_t added = s.toJson().dump().size() + 1;
        EXPECT_LE(added, quord::sessionWireBytes(s, quord::kLocalSessionEntryBytes)) << name;
    }
    const std::size_t worst = quord::sessionWireBytes(localSession('\x01'), quord::kLocalSessionEntryBytes);
    std::cout << "local session cost: " << worst << " bytes at worst, "
              << quord::sessionWireBytes(bare, quord::kLocalSessionEntryBytes) << " bare\n";
}

// A streamed session with every text it carries filled with `fill`, its numbers at their widest.
quorlex::SessionSnapshot streamedSession(std::size_t i, char fill) {
    quorlex::SessionSnapshot s;
    s.id = "remote-" + std::to_string(i);
    s.title = std::string(quord::kMaxTitleBytes, fill);
    s.project = std::string(quord::kMaxPathBytes, fill);
    s.kind = quorlex::SessionKind::codex;
    s.provider = std::string(quord::kMaxNameBytes, fill);
    s.model = std::string(quord::kMaxNameBytes, fill);
    s.deviceId = "device-" + std::to_string(i % 16);
    s.deviceLabel = std::string(quord::kMaxNameBytes, fill);
    s.state = quorlex::AgentState::needs_permission;
    s.screenState = quorlex::ScreenState::folder_trust_dialog;
    s.startedAt = std::numeric_limits<std::int64_t>::min();
    s.lastOutputAt = std::numeric_limits<std::int64_t>::min();
    s.pendingQuestionCount = std::numeric_limits<std::uint32_t>::max();
    return s;
}

TEST(RemoteSessions, StreamedSessionsPastTheBudgetAreLeftOutInTheOrderTheyCome) {
    const std::size_t plain = quord::remoteSessionWireBytes(streamedSession(0, 'x'));
    const std::size_t escaped = quord::remoteSessionWireBytes(streamedSession(0, '\x01'));
    const std::size_t quoted = quord::remoteSessionWireBytes(streamedSession(0, '"'));
    struct Case {
        const char* name;
        char fill;
        std::size_t sessions;
        std::size_t budget;
        std::size_t kept;
    };
    const Case cases[] = {
        {"plain, within", 'x', 10, 10 * plain + 1, 10},
        {"plain, exactly at", 'x', 10, 10 * plain, 10},
        {"plain, one byte past", 'x', 10, 10 * plain - 1, 9},
        // The same texts escaped six-fold: a control character's \u0001 is counted.
        {"escaped, budget of the plain ones", '\x01', 10, 10 * plain, 10 * plain / escaped},
        {"escaped, exactly at", '\x01', 10, 4 * escaped, 4},
        {"quotes, budget of the plain ones", '"', 10, 10 * plain, 10 * plain / quoted},
        {"none fits", 'x', 3, plain - 1, 0},
    };
    for (const Case& c : cases) {
        std::vector<quorlex::SessionSnapshot> remote;
        for (std::size_t i = 0; i < c.sessions; ++i) remote.push_back(streamedSession(i, c.fill));
        quord::boundRemoteSessions(remote, c.budget);
        ASSERT_EQ(remote.size(), c.kept) << c.name;
        std::size_t wire = 0;
        for (std::size_t i = 0; i < remote.size(); ++i) {
            EXPECT_EQ(remote[i].id, "remote-" + std::to_string(i)) << c.name;
            // Each session's cost holds what it adds to the reply, keys and all.
            const std::size_t added = remote[i].toJson().dump().size() + 1;
            EXPECT_LE(added, quord::remoteSessionWireBytes(remote[i])) << c.name;
            wire += added;
        }
        EXPECT_LE(wire, c.budget) << c.name;
    }
    std::cout << "streamed session cost: " << plain << " plain, " << escaped << " escaped, entry "
              << streamedSession(0, 'x').toJson().dump().size() -
                     (plain - quord::kRemoteSessionEntryBytes)
              << " of " << quord::kRemoteSessionEntryBytes << " bytes\n";
}

// The paired computers share the budget: each an even part, what one leaves to the others, and
// each computer's sessions kept in their order.
TEST(RemoteSessions, TheBudgetIsSharedEvenlyBetweenComputers) {
    struct Case {
        const char* name;
        std::vector<std::vector<std::size_t>> costs;
        std::size_t budget;
        std::vector<std::size_t> kept;
    };
    const Case cases[] = {
        {"one computer, first ones", {{10, 10, 10}}, 25, {2}},
        {"a small one whole, a large one cut", {{100, 100, 100, 100, 100}, {10}}, 210, {2, 1}},
        {"two large ones, even parts", {{30, 30, 30, 30}, {30, 30, 30, 30}}, 130, {2, 2}},
        {"what two leave goes to the third", {{50, 50, 50}, {20}, {40, 40}}, 180, {1, 1, 2}},
        {"what the parts leave, in the order they come", {{60}, {60}}, 100, {1, 0}},
        {"a computer without sessions", {{}, {10, 10}}, 15, {0, 1}},
        {"within the budget, all", {{10}, {20, 20}}, 50, {1, 2}},
        {"no budget", {{1}, {1}}, 0, {0, 0}},
    };
    for (const Case& c : cases) {
        const auto kept = quord::sharedRemoteBudget(c.costs, c.budget);
        EXPECT_EQ(kept, c.kept) << c.name;
        std::size_t used = 0;
        for (std::size_t i = 0; i < kept.size(); ++i)
            for (std::size_t k = 0; k < kept[i]; ++k) used += c.costs[i][k];
        EXPECT_LE(used, c.budget) << c.name;
    }

    // The listing: a computer of large sessions that comes first leaves a small one whole.
    std::vector<quorlex::SessionSnapshot> remote;
    for (std::size_t i = 0; i < 40; ++i) {
        remote.push_back(streamedSession(i, '\x01'));
        remote.back().deviceId = "large";
    }
    for (std::size_t i = 40; i < 43; ++i) {
        remote.push_back(streamedSession(i, 'x'));
        remote.back().deviceId = "small";
    }
    const std::size_t budget = 10 * quord::remoteSessionWireBytes(streamedSession(0, '\x01'));
    quord::boundRemoteSessions(remote, budget);
    std::size_t large = 0, small = 0, wire = 0;
    for (const auto& s : remote) {
        // Each computer's sessions stay in their order: the large one's first ones.
        if (s.deviceId == "large") {
            EXPECT_EQ(s.id, "remote-" + std::to_string(large));
        }
        ++(s.deviceId == "large" ? large : small);
        wire += quord::remoteSessionWireBytes(s);
    }
    EXPECT_EQ(small, 3u);
    EXPECT_GT(large, 0u);
    EXPECT_LT(large, 10u);
    EXPECT_LE(wire, budget);
}

// A quord whose budget on the kept notifications' bytes is reached with a few notes.
class SmallNotificationBudget : public LiveDaemon {
  protected:
    static constexpr std::size_t kBudget = 200000;
    void SetUp() override {
        withLoweredBounds({{quord::kNotificationBytesEnv, kBudget}}, [this] { LiveDaemon::SetUp(); });
    }
    std::vector<std::string> keptIds(const Json& notes) {
        std::vector<std::string> ids;
        for (const auto& n : notes) ids.push_back(n["id"]);
        return ids;
    }
    // What the notifications take in a reply, a comma each.
    static std::size_t wire(const Json& notes) {
        std::size_t n = 0;
        for (const auto& note : notes) n += note.dump().size() + 1;
        return n;
    }
};

TEST_F(SmallNotificationBudget, KeptNotificationsStayWithinTheirBytesOnTheWire) {
    // 4,000 control characters take 24,000 bytes in a reply: eight such notes fit the budget,
    // though fifty would by their own length.
    const std::string body(4000, '\x01');
    auto post = [&](int i) {
        const std::string id = (i < 10 ? "n0" : "n") + std::to_string(i);
        daemon.ok("notification.post", {{"id", id}, {"title", "t"}, {"body", body}});
    };
    for (int i = 0; i <= 5; ++i) post(i);
    daemon.ok("notification.ack", {{"id", "n04"}});
    for (int i = 6; i <= 8; ++i) post(i);
    // The read one went first, though older unread ones stood before it.
    const std::vector<std::string> afterRead{"n00", "n01", "n02", "n03", "n05", "n06", "n07", "n08"};
    EXPECT_EQ(keptIds(daemon.ok("notification.list")["notifications"]), afterRead);
    // Then the oldest; the newest is always kept.
    for (int i = 9; i <= 19; ++i) post(i);
    const std::vector<std::string> newest{"n12", "n13", "n14", "n15", "n16", "n17", "n18", "n19"};
    for (const Json& notes : {daemon.ok("notification.list")["notifications"],
                              daemon.ok("state.snapshot")["notifications"]}) {
        EXPECT_EQ(keptIds(notes), newest);
        EXPECT_LE(wire(notes), kBudget);
        EXPECT_GT(wire(notes), kBudget * 3 / 4);
    }

    // Those dropped left the store too: a quord with the full budget reads the same eight.
    daemon.kill(SIGTERM);
    ASSERT_TRUE(daemon.start()) << daemon.log();
    EXPECT_EQ(keptIds(daemon.ok("notification.list")["notifications"]), newest);
    // A lower budget brings what the store holds within it on start.
    daemon.kill(SIGTERM);
    ASSERT_TRUE(withLoweredBounds({{quord::kNotificationBytesEnv, kBudget / 2}}, [&] { return daemon.start(); }))
        << daemon.log();
    const Json notes = daemon.ok("notification.list")["notifications"];
    EXPECT_EQ(keptIds(notes), (std::vector<std::string>{"n16", "n17", "n18", "n19"}));
    EXPECT_LE(wire(notes), kBudget / 2);
}
