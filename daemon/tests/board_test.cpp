// The board family and the conversation readers against a real quord: a local board round
// trip with a real shell session, channel paging, search, run figures, provider transcripts,
// the hosted and custom modes, chat and the pair handoff.
#include <sqlite3.h>
#include <sys/stat.h>
#include <utime.h>

#include <ctime>
#include <regex>
#include <set>

#include "daemon/limits.hpp"
#include "harness.hpp"
#include "sys/tests/test_paths.hpp"

namespace quord_test {

namespace {

// Opened in binary mode so the text has the file's exact bytes. A file that cannot be opened reads
// as an empty string, not as an error here, so a wrong name shows up later as a failed expectation
// on the content.
std::string fixture(const std::string& name) {
    std::ifstream in(quor_sys::testing::sourcePath("daemon/tests/fixtures/") + name,
                     std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Replaces the file unless `append` is set, and makes the parent folders first, so tests can lay
// out transcripts in folders that no program has made yet. Tests append to grow a transcript as a
// running agent would, and replace it to make it shorter.
void writeFile(const std::string& path, const std::string& text, bool append = false) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream out(path, std::ios::binary | (append ? std::ios::app : std::ios::trunc));
    out << text;
    // Closing flushes the text, so the file is complete before its mode is set and before the next
    // daemon call reads it.
    out.close();
    ::chmod(path.c_str(), 0600);
}

// Builds the project folder's name from the working directory: letters and digits stay, and every
// other byte, slashes included, becomes a dash. "/tmp/a_b/work" gives "-tmp-a-b-work". `cwd` must
// be spelled as the session was given it, or the transcript lands in a folder the session is not
// looked up in.
std::string claudeFolder(const std::string& home, const std::string& cwd) {
    std::string name = cwd;
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '-';
    return home + "/.claude/projects/" + name;
}

// The folder is chosen by the local calendar day of the session's start, in seconds. 1740821412 in
// UTC gives "2025/03/01". The test and the daemon have to agree on the time zone, or a session
// started near midnight is filed under another day.
std::string codexFolder(const std::string& home, std::int64_t startedAt) {
    std::time_t t = startedAt;
    std::tm tm{};
    ::localtime_r(&t, &tm);
    // The ten characters of "2025/03/01" and the terminating zero fit with room to spare.
    // strftime() writes no usable text when the buffer is too small.
    char day[16];
    std::strftime(day, sizeof day, "%Y/%m/%d", &tm);
    return home + "/.codex/sessions/" + day;
}

// Gives the refusal's code, and an empty string for a success. A reply that is not an object, or
// has no "ok" member, also gives an empty string, so a test that must know a call succeeded checks
// "ok" itself. A failed reply must carry an "error" object, as indexing a const value needs the
// key to be there.
std::string errorCode(const Json& reply) {
    if (!reply.is_object() || reply.value("ok", true)) return "";
    return reply["error"].value("code", "");
}

}  // namespace

// A daemon whose home folder is a temporary one, so provider transcripts and the board
// connector are ours to lay out.
class BoardDaemon : public LiveDaemon {
  protected:
    // The home folder and the provider variables are set before the base class's SetUp(), so a
    // daemon it starts inherits them. With either provider variable left over from the developer's
    // shell, transcripts would be looked for outside the temporary home.
    void SetUp() override {
        const char* old = std::getenv("HOME");
        // Copied into a string at once, because the pointer from getenv() may no longer be valid
        // after the setenv() that follows.
        oldHome = old ? old : "";
        ::setenv("HOME", home.path.c_str(), 1);
        ::unsetenv("CLAUDE_CONFIG_DIR");
        ::unsetenv("CODEX_HOME");
        LiveDaemon::SetUp();
    }
    // HOME belongs to the whole test process, so a later test would otherwise begin with this
    // test's temporary folder as its home.
    void TearDown() override { ::setenv("HOME", oldHome.c_str(), 1); }

    // Goes through daemon.ok(), so it is for tasks that must be accepted. Tests of refusals use
    // daemon.call() and read the error from the reply.
    Json createTask(const std::string& channel, const std::string& text,
                    const Json& labels = Json::object()) {
        return daemon.ok("board.tasks.create",
                         {{"channel", channel}, {"text", text}, {"labels", labels}});
    }
    // `target` is a task's id or a channel's name; with a channel the daemon picks a ready task
    // from it. The result holds both the claimed "task" and the "session" started for it.
    Json claim(const std::string& target, const std::string& cwd) {
        return daemon.ok("board.tasks.claim_and_route", {{"id_or_channel", target}, {"cwd", cwd}});
    }
    // Asks for the list anew at each call, since a task's state moves on with its session. A task
    // that is not listed gives a null value.
    Json task(const std::string& id) {
        const Json list = daemon.ok("board.tasks.list");
        for (const auto& t : list["tasks"])
            if (t["id"] == id) return t;
        return nullptr;
    }
    // Polls the session list until the session shows an end time or an exit code; either is
    // enough. False means that neither appeared before the wait ran out, which is also the result
    // for a session that is not listed.
    bool ended(const std::string& id) {
        return waitFor([&] {
            const Json list = daemon.ok("session.list");
            for (const auto& s : list["sessions"])
                if (s["id"] == id) return s.contains("ended_at") || s.contains("exit_code");
            return false;
        });
    }
    // The session's id and start time are written over `extra`, which is taken by value so the
    // caller's parameters stay as they were for the next page. The whole reply comes back, not
    // just its result, so callers can check a refusal too.
    Json history(const Json& session, Json extra = Json::object()) {
        extra["id"] = session["id"];
        extra["started_at"] = session["started_at"];
        return daemon.call("session.history", extra);
    }
    // An agent session in its own project folder.
    Json agent(const std::string& kind, const std::string& cwd) {
        fs::create_directories(cwd);
        return daemon.ok("session.spawn", {{"kind", kind}, {"cwd", cwd}});
    }

    std::string oldHome;
    TempDir home;
};

// A change set has no member for the board, so a long poll that saw the board change answers
// with the whole workspace.
TEST_F(BoardDaemon, ALongPollThatSawTheBoardChangeAnswersWhole) {
    // A wait of 0 ms makes the polls answer at once, so the test compares what two cursors hold
    // between them and does not depend on timing. This first reply serves to get a cursor.
    const Json first = daemon.ok("state.snapshot", {{"workspace_updates", true}, {"wait_ms", 0}});
    const std::string cursor = first["cursor"];
    const Json idle =
        daemon.ok("state.snapshot", {{"workspace_updates", true}, {"after", cursor}, {"wait_ms", 0}});
    EXPECT_EQ(idle["base"], cursor) << "nothing changed: an empty change set";
    const std::string taskId = createTask("projects/quor", "write the docs")["id"];
    // The same cursor as the idle poll used, so the new task is what tells the two replies apart:
    // the idle one was a change set on that base, this one has "full" and no "base".
    const Json woke =
        daemon.ok("state.snapshot", {{"workspace_updates", true}, {"after", cursor}, {"wait_ms", 0}});
    ASSERT_TRUE(woke.contains("full")) << woke.dump();
    EXPECT_FALSE(woke.contains("base"));
    EXPECT_NE(woke["cursor"], cursor);
    bool listed = false;
    // Looks through the whole list, so the test does not rest on where the board puts a new task.
    for (const auto& t : woke["full"]["board"]["tasks"]) listed = listed || t["id"] == taskId;
    EXPECT_TRUE(listed) << woke["full"]["board"].dump();
}

// Labels and needs are held to a count and a text's bytes, so one task can never make the
// workspace reply one the app refuses; a refused task leaves the board as it was.
TEST_F(BoardDaemon, ATasksLabelsAndNeedsAreBounded) {
    // Names are "l0", "l1" and so on, so each label has its own key: a repeated key would replace
    // the earlier value and the object would hold fewer than `count` labels.
    const auto labels = [](std::size_t count, std::size_t valueBytes) {
        Json out = Json::object();
        for (std::size_t i = 0; i < count; ++i) out["l" + std::to_string(i)] = std::string(valueBytes, 'v');
        return out;
    };
    // The number in front keeps the needs distinct and adds to their length: needs(65, 0) gives
    // "0" to "64", short texts that break the count's bound alone.
    const auto needs = [](std::size_t count, std::size_t bytes) {
        Json out = Json::array();
        for (std::size_t i = 0; i < count; ++i) out.push_back(std::to_string(i) + std::string(bytes, 'n'));
        return out;
    };
    struct Case {
        const char* name;
        Json labels;
        Json needs;
        const char* refusal;  // empty: accepted
    };
    // Each refused case breaks one bound and stays within the others, so the message shows which
    // check spoke. The accepted case has 64 labels and 64 needs, about 13,700 bytes together. In
    // the last case two values of 8200 bytes and two names of 2 make 16404, just past 16384.
    const Case cases[] = {
        {"at the bounds", labels(64, 200), needs(64, 10), ""},
        {"too many labels", labels(65, 1), Json::array(), "a task has at most 64 labels"},
        {"too many needs", Json::object(), needs(65, 0), "a task has at most 64 needs"},
        {"a long label name", Json{{std::string(257, 'k'), "v"}}, Json::array(),
         "label name is longer than 256 bytes"},
        {"a long need", Json::object(), Json::array({std::string(257, 'n')}), "need is longer than 256 bytes"},
        {"labels past a text's bytes", labels(2, 8200), Json::array(),
         "a task's labels and needs hold at most 16384 bytes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Counted before and after the call, since the accepted case leaves its task on the board
        // that the later cases run against.
        const std::size_t before = daemon.ok("board.tasks.list")["tasks"].size();
        const Json reply = daemon.call("board.tasks.create", {{"channel", "work"}, {"text", "do it"},
                                                              {"labels", c.labels}, {"needs", c.needs}});
        const std::size_t after = daemon.ok("board.tasks.list")["tasks"].size();
        // An empty refusal text marks the case that must be accepted.
        if (*c.refusal == 0) {
            EXPECT_EQ(errorCode(reply), "") << reply.dump().substr(0, 300);
            EXPECT_EQ(after, before + 1);
        } else {
            EXPECT_EQ(errorCode(reply), "invalid_params");
            EXPECT_EQ(reply["error"].value("message", ""), c.refusal);
            EXPECT_EQ(after, before);
        }
    }
}

// A board whose bounds on its tasks are small enough to reach with a few: every task, done
// ones too, is in each workspace reply.
class SmallBoard : public BoardDaemon {
  protected:
    // The base SetUp() runs as the callback of withLoweredBounds(), so the daemon comes up with a
    // bound of 4 tasks and 40000 bytes in place of the usual ones. Called outside of it, the
    // daemon would start with bounds these few tasks do not reach.
    void SetUp() override {
        withLoweredBounds({{quord::kBoardTasksEnv, 4}, {quord::kBoardTaskBytesEnv, 40000}}, [this] { BoardDaemon::SetUp(); });
    }
    // Returns the whole reply, refused or not. The channel is fixed at "work" because its 4 bytes
    // count in the sums below.
    Json create(const std::string& text, const Json& needs = Json::array()) {
        return daemon.call("board.tasks.create", {{"channel", "work"}, {"text", text}, {"needs", needs}});
    }
    // The board's tasks and threads in the workspace reply.
    std::pair<std::size_t, std::size_t> inWorkspace() {
        // Tasks and threads are counted together, as a refused task that left its thread behind
        // would show in the second number alone.
        const Json board = daemon.ok("state.snapshot")["board"];
        return {board["tasks"].size(), board["threads"].size()};
    }
};

// Fills the board in exact steps. Two tasks of 16000 bytes with their 4-byte channel take 32008 of
// 40000, which leaves 7992. The refused cases must leave that room untouched, or the later steps
// to the exact bound would fail.
TEST_F(SmallBoard, NewTasksStopAtTheBoardsBoundsAndLeaveNoThread) {
    daemon.ok("board.channels.subscribe", {{"channel", "work"}});
    for (int i = 0; i < 2; ++i) EXPECT_TRUE(create(std::string(16000, 'a')).value("ok", false));
    const std::string bytesRefusal =
        "invalid_params: the board's tasks hold at most 40000 bytes of texts, labels, needs and reasons";
    struct Case {
        const char* name;
        std::string text;
        Json needs;
    };
    // Each passes the bound: a long text, many empty needs that each cost a value, or texts
    // within it by their own size that take more in a reply once escaped.
    const Case cases[] = {
        {"a long text", std::string(8001, 'b'), Json::array()},
        {"many empty needs", "c", Json(std::vector<std::string>(50, ""))},
        {"quotes", "b" + std::string(4000, '"'), Json::array()},
        {"backslashes", "b" + std::string(4000, '\\'), Json::array()},
        {"control characters", "b" + std::string(1334, '\x02'), Json::array()},
        {"quoted needs", "c", Json(std::vector<std::string>(13, std::string(250, '"')))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(refusalOf(create(c.text, c.needs)), bytesRefusal);
        EXPECT_EQ(inWorkspace(), std::make_pair(std::size_t{2}, std::size_t{2}));
    }
    // Up to the bound exactly (each task's channel counts too), then the count's.
    EXPECT_TRUE(create(std::string(7983, 'd')).value("ok", false));
    // The text of 7983 bytes before it took 7987 with its channel and left 5, which is what "e"
    // and "work" need. The board now holds exactly 40000 bytes and exactly 4 tasks.
    const Json last = create("e");
    ASSERT_TRUE(last.value("ok", false)) << last.dump();
    // "f" would pass the byte bound as well; the refusal expected here is the one about the count.
    EXPECT_EQ(refusalOf(create("f")), "invalid_params: the board holds at most 4 tasks");
    EXPECT_EQ(inWorkspace(), std::make_pair(std::size_t{4}, std::size_t{4}));
    // The reason a task is blocked for stays in every reply with it: one past the bound is
    // refused and the task left as it was; one that adds nothing still blocks it.
    const std::string id = last["result"]["id"];
    // Nothing is left of the bytes, so even a reason of seven is refused, while the empty reason
    // two lines on still passes. The list of blocked tasks in between shows that the refused call
    // did not change the state first.
    EXPECT_EQ(refusalOf(daemon.call("board.tasks.block", {{"id", id}, {"reason", "waiting"}})), bytesRefusal);
    EXPECT_EQ(daemon.ok("board.tasks.list", {{"channel", "work"}, {"state", "blocked"}})["tasks"].size(), 0u);
    EXPECT_EQ(daemon.ok("board.tasks.block", {{"id", id}, {"reason", ""}})["state"], "blocked");
}

// Every subscription is in each workspace reply: their number is bounded, a channel already
// subscribed can still change, and a refused call changes nothing.
TEST_F(BoardDaemon, SubscriptionsStopAtTheirBound) {
    const std::string refusal = "invalid_params: the board subscribes at most " +
                                std::to_string(quord::kMaxBoardChannels) + " channels";
    std::vector<std::string> many;
    // The loop runs to the bound inclusive, so the list holds one name more than may be subscribed
    // and the connect below is refused as a whole.
    for (std::size_t i = 0; i <= quord::kMaxBoardChannels; ++i) many.push_back("c" + std::to_string(i));
    EXPECT_EQ(refusalOf(daemon.call("board.connect", {{"mode", "local"}, {"channels", many}})), refusal);
    // "general", the one a new board has, and more up to the bound.
    for (std::size_t i = 1; i < quord::kMaxBoardChannels; ++i) {
        const Json reply = daemon.call("board.channels.subscribe", {{"channel", many[i]}});
        ASSERT_TRUE(reply.value("ok", false)) << i << ": " << reply.dump();
    }
    EXPECT_EQ(refusalOf(daemon.call("board.channels.subscribe", {{"channel", "one more"}})), refusal);
    // The board is full, yet this channel is already in it: the call changes its project and takes
    // no new place. The count below is therefore still the bound.
    EXPECT_TRUE(daemon.call("board.channels.subscribe", {{"channel", many[1]}, {"project", "p"}}).value("ok", false));
    EXPECT_EQ(daemon.ok("state.snapshot")["board"]["subscribed_channels"].size(), quord::kMaxBoardChannels);
}

TEST_F(BoardDaemon, LocalBoardRoundTripRoutesAShellWithTheClaimReply) {
    Json status = daemon.ok("board.status");
    EXPECT_EQ(status["mode"], "local");
    EXPECT_EQ(status["connected"], true);
    // The board's own name for whoever acts on it. It must come back as the claimer of the task
    // and as the author of the claim's reply.
    const std::string actor = status["actor"];
    ASSERT_FALSE(actor.empty());

    // The project is given to the channel, not to the task; the session started by the claim must
    // show it.
    daemon.ok("board.channels.subscribe", {{"channel", "dev"}, {"project", "parser"}});
    // The "agent" label picks the kind of session that a claim starts, here a plain shell that
    // needs no provider.
    Json created = createTask("dev", "Fix the parser", {{"agent", "shell"}});
    const std::string id = created["id"];
    EXPECT_EQ(created["state"], "ready");
    EXPECT_EQ(daemon.ok("board.tasks.list", {{"channel", "dev"}, {"state", "ready"}})["tasks"].size(),
              1u);

    // Claimed from its channel: a new epoch, and a shell in the task's own workspace that
    // knows its task.
    Json routed = claim("dev", home.path);
    const Json& t = routed["task"];
    const Json& s = routed["session"];
    const std::string sid = s["id"];
    EXPECT_EQ(t["id"], id);
    EXPECT_EQ(t["state"], "running");
    EXPECT_EQ(t["claim_epoch"], 1);
    EXPECT_EQ(t["claimed_by"], actor);
    EXPECT_EQ(t["session_id"], sid);
    // The workspace name is the task's id followed by 32 hex digits.
    EXPECT_TRUE(std::regex_match(s["workspace"].get<std::string>(),
                                 std::regex("task-" + id + "-[0-9a-f]{32}")))
        << s["workspace"];
    EXPECT_EQ(s["project"], "parser");
    // The typed line shows the variable's name on the screen, not its value, so "task=" followed
    // by the id can come only from the shell having expanded it. That proves the variable reached
    // the session's environment.
    daemon.ok("session.steer", {{"id", sid}, {"prompt", "echo task=$QUOR_BOARD_TASK_ID"}});
    EXPECT_TRUE(screenShows(sid, "task=" + id));

    // The claim itself wrote the one reply: nobody has answered the thread yet.
    Json thread = daemon.ok("board.threads.read", {{"id", id}});
    EXPECT_EQ(thread["root"]["text"], "Fix the parser");
    ASSERT_EQ(thread["replies"].size(), 1u);
    EXPECT_EQ(thread["replies"][0]["author"], actor);
    EXPECT_EQ(thread["replies"][0]["text"],
              "Claimed (epoch 1) -> session `" + sid + "` (local board)");
    // The reply's time is sent as text and the session's start as a number, so the first is parsed
    // before the two are compared.
    EXPECT_GE(std::stoll(thread["replies"][0]["created_at"].get<std::string>()),
              s["started_at"].get<std::int64_t>());

    // A claimed task is not claimed twice.
    EXPECT_EQ(errorCode(daemon.call("board.tasks.claim_and_route",
                                    {{"id_or_channel", id}, {"cwd", home.path}})),
              "task_not_claimable");
    // The same situation asked for by channel has a code of its own: the task named by id exists
    // but cannot be claimed, while the channel has nothing ready to offer.
    EXPECT_EQ(errorCode(daemon.call("board.tasks.claim_and_route",
                                    {{"id_or_channel", "dev"}, {"cwd", home.path}})),
              "no_ready_task");

    daemon.ok("board.threads.reply", {{"id", id}, {"text", "looking"}});
    Json blocked = daemon.ok("board.tasks.block", {{"id", id}, {"reason", "needs a fixture"}});
    EXPECT_EQ(blocked["state"], "blocked");
    EXPECT_EQ(blocked["blocked_reason"], "needs a fixture");
    // A blocked task can be completed directly, and completing it takes the blocked reason away.
    Json done = daemon.ok("board.tasks.complete", {{"id", id}, {"result", "merged"}});
    EXPECT_EQ(done["state"], "done");
    EXPECT_FALSE(done.contains("blocked_reason"));
    thread = daemon.ok("board.threads.read", {{"id", id}});
    // The claim, "looking" and the result "merged" make three. The reason for blocking stays on
    // the task and adds no reply.
    ASSERT_EQ(thread["replies"].size(), 3u);
    EXPECT_EQ(thread["replies"][1]["text"], "looking");
    EXPECT_EQ(thread["replies"][2]["text"], "merged");

    // The board is part of the state snapshot callers poll.
    Json state = daemon.ok("state.snapshot");
    EXPECT_EQ(state["board"]["tasks"][0]["state"], "done");
    EXPECT_EQ(errorCode(daemon.call("board.tasks.block", {{"id", "t-none"}, {"reason", "x"}})),
              "not_found");
}

TEST_F(BoardDaemon, AClaimWhoseSessionCannotStartIsTakenBack) {
    // A folder that is not there is refused before anything is claimed.
    const std::string id = createTask("dev", "Use a missing agent", {{"agent", "shell"}})["id"];
    EXPECT_EQ(errorCode(daemon.call("board.tasks.claim_and_route",
                                    {{"id_or_channel", id}, {"cwd", "/no/such/folder"}})),
              "invalid_params");
    EXPECT_EQ(task(id)["state"], "ready");

    // A session that cannot start gives the claim back.
    const std::string other = createTask("dev", "An agent kind not known", {{"agent", "robot"}})["id"];
    EXPECT_EQ(errorCode(daemon.call("board.tasks.claim_and_route",
                                    {{"id_or_channel", other}, {"cwd", home.path}})),
              "invalid_params");
    Json back = task(other);
    EXPECT_EQ(back["state"], "ready");
    EXPECT_FALSE(back.contains("session_id"));
    // The epoch stays used: the next claim fences the failed one out.
    EXPECT_EQ(back["claim_epoch"], 1);
}

// Follows the "older" cursor from the newest page to the last. With 100 threads on a page, 1000
// threads make ten pages, and the first nine carry a cursor. The sets catch a thread that is
// repeated, one that is left out, and a cursor that comes twice.
TEST_F(BoardDaemon, PagingAThousandThreadsVisitsEachOnce) {
    std::set<std::string> made;
    for (int i = 0; i < 1000; ++i) made.insert(createTask("bulk", "item " + std::to_string(i))["id"]);
    // A thread of another channel, so that a page which ignored the channel would fail the
    // comparison with `made`.
    createTask("other", "not in bulk");

    std::set<std::string> seen;
    std::set<std::string> cursors;
    Json params{{"channel", "bulk"}};
    std::string previousNewest;
    // The limit of 20 pages ends the loop should a cursor lead back to an earlier page; ten are
    // enough.
    for (int pages = 0; pages < 20; ++pages) {
        Json page = daemon.ok("board.threads.list", params);
        // No limit is sent, so this is the size of a page by default.
        ASSERT_LE(page["threads"].size(), 100u);
        for (const auto& t : page["threads"]) {
            EXPECT_EQ(t["channel"], "bulk");
            EXPECT_TRUE(seen.insert(t["id"]).second) << "repeated " << t["id"];
        }
        // A page brings a task for each of its threads, so a client need not ask for them on their
        // own.
        EXPECT_EQ(page["tasks"].size(), page["threads"].size());
        if (!page.contains("older")) break;
        EXPECT_TRUE(cursors.insert(page["older"]).second);
        params["before"] = page["older"];
    }
    EXPECT_EQ(seen, made);
    EXPECT_EQ(cursors.size(), 9u);

    Json small = daemon.ok("board.threads.list", {{"channel", "bulk"}, {"limit", 7}});
    EXPECT_EQ(small["threads"].size(), 7u);
    // Newest first.
    EXPECT_EQ(small["threads"][0]["text"], "item 999");
    // An empty cursor is refused like a malformed one; it does not mean the first page. "12abc"
    // shows that a number followed by other text is not read as 12.
    for (const char* bad : {"", "x1", "-5", "12abc"})
        EXPECT_EQ(errorCode(daemon.call("board.threads.list", {{"channel", "bulk"}, {"before", bad}})),
                  "invalid_params")
            << bad;
}

TEST_F(BoardDaemon, SearchQuotesEveryWordAndBindsItsFilters) {
    // Keeps just the id, as the cases below name the tasks they expect by it.
    auto make = [&](const std::string& channel, const std::string& text, Json labels = Json::object()) {
        return createTask(channel, text, labels)["id"].get<std::string>();
    };
    const auto login = make("dev", "fix the login bug", {{"project", "web"}});
    // The words NEAR and OR in these titles are FTS5 operators when bare. The queries below must
    // find them as plain words.
    const auto crash = make("ops", "login page NEAR the crash");
    const auto quoted = make("dev", "a \"weird\" quoted title");
    const auto star = make("dev", "star* wildcard in text");
    const auto either = make("dev", "alpha OR beta together");
    make("dev", "alpha alone");
    // A "tag" label is a list split at commas: the spaces, the letter case and the empty last item
    // do not count, so "api" and "WEB" both find it. "tags" is read as well. "ap" finds nothing,
    // as a tag is compared whole.
    const auto tagged = make("dev", "login with tags", {{"tag", "API, Web ,"}, {"tags", "Backend"}});
    const auto nested = make("projects/quor", "login in a nested channel");
    // Gives the filter on the blocked state exactly one task to find.
    daemon.ok("board.tasks.block", {{"id", crash}, {"reason", "waiting"}});

    struct Case {
        Json params;
        std::vector<std::string> hits;  // in any order
    };
    // A query is cut at its spaces and each piece is searched as a quoted phrase, all of them
    // required. "NEAR(login crash)" thus asks for "near login" side by side, which no title has,
    // though one holds all three words. "alpha OR beta" needs the word "or" too, so "alpha alone"
    // is no hit. A query without a word to search, such as "*", finds nothing and is no error.
    const std::vector<Case> cases = {
        {{{"query", "login"}}, {login, crash, tagged, nested}},
        {{{"query", "login"}, {"channel", "ops"}}, {crash}},
        // A channel is compared whole, never word by word.
        {{{"query", "login"}, {"channel", "quor"}}, {}},
        {{{"query", "login"}, {"channel", "projects/quor"}}, {nested}},
        {{{"query", "login"}, {"tag", "api"}}, {tagged}},
        {{{"query", "login"}, {"tag", "WEB"}}, {tagged}},
        {{{"query", "login"}, {"tag", "backend"}, {"channel", "dev"}}, {tagged}},
        {{{"query", "login"}, {"tag", "ap"}}, {}},
        {{{"query", "login"}, {"tag", "api"}, {"kind", "thread"}}, {}},
        {{{"query", "login"}, {"kind", "task"}, {"channel", "dev"}}, {login, tagged}},
        {{{"query", "login"}, {"project", "web"}}, {login}},
        {{{"query", "web"}}, {login, tagged}},  // labels are searched too
        {{{"query", "login"}, {"state", "blocked"}}, {crash}},
        {{{"query", "login"}, {"id", login}}, {login}},
        {{{"query", "login"}, {"kind", "thread"}}, {}},
        {{{"query", "\"weird\""}}, {quoted}},
        {{{"query", "\""}}, {}},
        {{{"query", "star*"}}, {star}},
        {{{"query", "*"}}, {}},
        {{{"query", "NEAR"}}, {crash}},
        {{{"query", "NEAR(login crash)"}}, {}},
        {{{"query", "alpha OR beta"}}, {either}},
        {{{"query", "text:alpha"}}, {}},
        {{{"query", "login)"}}, {login, crash, tagged, nested}},
        {{{"query", "   "}}, {}},
        {{{"query", "alpha"}, {"channel", "dev' OR 1=1 --"}}, {}},
    };
    for (const auto& c : cases) {
        // Uses daemon.call() so that a query which broke the search syntax is reported with its
        // parameters.
        Json r = daemon.call("board.search", c.params);
        ASSERT_TRUE(r.value("ok", false)) << c.params << " " << r;
        const Json& result = r["result"];
        EXPECT_EQ(result["mode"], "lexical");
        EXPECT_EQ(result["semantic_state"], "ready");
        std::set<std::string> got;
        // Starts above any score to come, so the first hit passes and later ones must not rise.
        double previous = 1e300;
        for (const auto& h : result["hits"]) {
            got.insert(h["id"]);
            EXPECT_GT(h["score"].get<double>(), 0.0);
            EXPECT_LE(h["score"].get<double>(), previous) << "hits are best first";
            previous = h["score"];
        }
        // Compared as sets, because the order was checked through the scores and the lists in the
        // cases have none.
        EXPECT_EQ(got, std::set<std::string>(c.hits.begin(), c.hits.end())) << c.params;
    }
    // Two tasks hold "alpha", so one hit shows that the limit was applied.
    Json limited = daemon.ok("board.search", {{"query", "alpha"}, {"limit", 1}});
    EXPECT_EQ(limited["hits"].size(), 1u);
}

// The board ranks with FTS5's bm25 over its own index: the same texts in a table of the same
// shape score the same.
TEST_F(BoardDaemon, SearchScoresAreBm25) {
    // The texts differ from one another, which lets the scores below be kept by text. Their
    // lengths and the number of times "login" occurs vary, as bm25 weighs both.
    const std::vector<std::string> texts = {
        "login", "login login fails", "a much longer text about the login page and its form",
        "nothing here", "login form login page login", "crash in the parser"};
    for (const auto& t : texts) createTask("dev", t);
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
    // The table has the same three columns as the board's index. bm25 takes a row's length over
    // its columns, so a table of the text alone would give other scores.
    ASSERT_EQ(sqlite3_exec(db, "CREATE VIRTUAL TABLE f USING fts5(text, labels, channel)", nullptr,
                           nullptr, nullptr),
              SQLITE_OK);
    for (const auto& t : texts) {
        sqlite3_stmt* st = nullptr;
        // Labels and channel are the same in each row, so rows differ by their text alone. The
        // channel's token still counts in the row's length although its weight in the query is
        // 0.0, so it cannot be dropped.
        sqlite3_prepare_v2(db, "INSERT INTO f VALUES (?1, '', 'c646576')", -1, &st, nullptr);
        // SQLITE_TRANSIENT has SQLite take its own copy of the text, so the binding does not
        // depend on how long the string lives.
        sqlite3_bind_text(st, 1, t.c_str(), -1, SQLITE_TRANSIENT);
        EXPECT_EQ(sqlite3_step(st), SQLITE_DONE);
        sqlite3_finalize(st);
    }
    for (const char* query : {"login", "login page", "parser"}) {
        std::map<std::string, double> want;
        sqlite3_stmt* st = nullptr;
        // FTS5's bm25() gives better matches lower, negative numbers; the minus turns that into
        // the board's positive, higher-is-better score. The weights are those of text, labels and
        // channel in that order.
        sqlite3_prepare_v2(db,
                           "SELECT text, -bm25(f, 1.0, 0.5, 0.0) FROM f WHERE f MATCH ?1",
                           -1, &st, nullptr);
        sqlite3_bind_text(st, 1, query, -1, SQLITE_TRANSIENT);
        while (sqlite3_step(st) == SQLITE_ROW)
            want[reinterpret_cast<const char*>(sqlite3_column_text(st, 0))] = sqlite3_column_double(st, 1);
        sqlite3_finalize(st);
        const Json hits = daemon.ok("board.search", {{"query", query}})["hits"];
        // Checked first, so that a title the reference query did not find cannot go unseen.
        ASSERT_EQ(hits.size(), want.size()) << query;
        // The score has been through JSON text, hence a tolerance and not equality. A title
        // missing from `want` would read as 0.0 and fail against a real score.
        for (const auto& h : hits) EXPECT_NEAR(h["score"].get<double>(), want[h["title"]], 1e-9) << h;
    }
    sqlite3_close(db);
}

// Three tasks cover the three kinds of row: a run with a transcript to count, a run of a shell
// that has none, and a task with no run at all.
TEST_F(BoardDaemon, RunFiguresComeFromTheRecordedRuns) {
    const std::string project = home.path + "/work";
    fs::create_directories(project);
    const std::string counted = createTask("dev", "Counted run", {{"agent", "claude"}})["id"];
    const std::string uncounted = createTask("dev", "Shell run", {{"agent", "shell"}})["id"];
    createTask("dev", "Never claimed");

    Json agentRun = claim(counted, project)["session"];
    // Written once the session has started: a transcript last changed before its session began is
    // not taken for that session.
    writeFile(claudeFolder(home.path, project) + "/3f1c2a9e.jsonl", fixture("claude-session.jsonl"));
    Json shellRun = claim(uncounted, project)["session"];
    // Both runs have to be over before the figures are read, since the checks below need their end
    // times.
    for (const Json* s : {&agentRun, &shellRun}) {
        daemon.ok("session.stop", {{"id", (*s)["id"]}});
        ASSERT_TRUE(ended((*s)["id"]));
    }
    // The runs end with their sessions, before any board method is called.
    EXPECT_TRUE(waitFor([&] {
        const Json state = daemon.ok("state.snapshot");
        for (const auto& t : state["board"]["tasks"])
            if (t["state"] == "running") return false;
        return true;
    }));

    // The task that was never claimed has no run, so two runs are listed for three tasks. The
    // shell's run is listed without tokens and marked partial, not left out or shown as zero.
    Json usage = daemon.ok("board.usage");
    ASSERT_EQ(usage["runs"].size(), 2u);
    std::map<std::string, Json> runs;
    for (const auto& r : usage["runs"]) {
        EXPECT_FALSE(r.contains("task_id")) << "the task id is the run's id";
        runs[r["id"]] = r;
    }
    EXPECT_EQ(runs[counted]["tokens"], 5237);
    EXPECT_EQ(runs[counted]["partial"], false);
    EXPECT_FALSE(runs[uncounted].contains("tokens"));
    EXPECT_EQ(runs[uncounted]["partial"], true);
    for (auto& [task, r] : runs) {
        EXPECT_GE(r["started_at_ms"].get<std::int64_t>(), 1);
        EXPECT_GE(r["ended_at_ms"].get<std::int64_t>(), r["started_at_ms"].get<std::int64_t>());
    }
    // The shell's run has no usage to read, which also makes the answer as a whole incomplete.
    // Asked for the counted task alone, the number falls to 0.
    EXPECT_EQ(usage["unavailable_tasks"], 1);
    EXPECT_EQ(usage["complete"], false);
    // The id filter keeps the runs of that task only.
    const Json one = daemon.ok("board.usage", {{"id", counted}});
    ASSERT_EQ(one["runs"].size(), 1u);
    EXPECT_EQ(one["runs"][0]["id"], counted);
    EXPECT_EQ(one["unavailable_tasks"], 0);

    Json analytics = daemon.ok("board.analytics");
    // Unlike the runs, the analytics have a row for the task that was never claimed too.
    ASSERT_EQ(analytics["tasks"].size(), 3u);
    std::map<std::string, Json> rows;
    for (const auto& r : analytics["tasks"]) rows[r["id"]] = r;
    EXPECT_EQ(rows[counted]["tokens"], 5237);
    EXPECT_EQ(rows[counted]["usage_coverage"], "complete");
    EXPECT_EQ(rows[counted]["runtime_coverage"], "complete");
    EXPECT_EQ(rows[counted]["models"], Json::array({"claude-opus-4-1"}));
    EXPECT_EQ(rows[counted]["attempts"], 1);
    EXPECT_GE(rows[counted]["runtime_seconds"].get<std::int64_t>(), 0);
    EXPECT_EQ(rows[uncounted]["usage_coverage"], "partial");
    EXPECT_FALSE(rows.begin()->second.is_null());
    EXPECT_EQ(analytics["complete"], false);
    // Goes over whatever numbers the rows hold, so a figure added later is held to the same rule
    // without a change here.
    for (const auto& [id, r] : rows)
        for (const auto& [key, value] : r.items())
            if (value.is_number()) {
                EXPECT_GE(value.get<double>(), 0) << id << " " << key;
            }
    // A run that ended without a clean exit leaves its task failed, not running.
    for (const std::string& id : {counted, uncounted})
        EXPECT_TRUE(task(id)["state"] == "review" || task(id)["state"] == "failed") << task(id);

    // The samples are the two finished runs of the channel; the unclaimed task adds none.
    Json estimate = daemon.ok("board.estimate", {{"channel", "dev"}, {"text", "Another run"}});
    EXPECT_EQ(estimate["samples"], 2);
    EXPECT_TRUE(estimate.contains("estimate_seconds"));
}

TEST_F(BoardDaemon, ClaudeHistoryPagesImagesAndUsage) {
    const std::string project = home.path + "/claude-project";
    Json s = agent("claude", project);
    const std::string folder = claudeFolder(home.path, project);
    // Another session's file, written before this one began, is never read.
    writeFile(folder + "/old.jsonl", fixture("claude-session.jsonl"));
    // Sets the file's times to 2020, before the session began. Left at the present they would make
    // two candidates in the folder, and the history would be refused as ambiguous.
    utimbuf old{1600000000, 1600000000};
    ::utime((folder + "/old.jsonl").c_str(), &old);
    const std::string path = folder + "/3f1c2a9e.jsonl";
    writeFile(path, fixture("claude-session.jsonl"));

    Json page = history(s);
    ASSERT_TRUE(page.value("ok", false)) << page;
    Json r = page["result"];
    EXPECT_EQ(r["id"], s["id"]);
    EXPECT_EQ(r["started_at"], s["started_at"]);
    // The six messages fit in one page, so there is no cursor to an older one.
    EXPECT_FALSE(r.contains("before"));
    std::vector<std::pair<std::string, std::string>> got;
    for (const auto& m : r["messages"]) got.emplace_back(m["role"], m["text"]);
    const std::vector<std::pair<std::string, std::string>> want = {
        {"user", "Why does the parser drop the last field?"},
        {"assistant", "The loop stops one field early."},
        {"assistant", "`Read`"},
        {"assistant", "Fixed: the bound is now inclusive."},
        {"user", "Here is the screenshot"},
        {"assistant", "The chart shows one dot."},
    };
    EXPECT_EQ(got, want);
    // The message's time is cut to whole seconds while its turn keeps the milliseconds:
    // 1740821412250 is 09:30:12.250 of that day.
    EXPECT_EQ(r["messages"][0]["timestamp"], "2025-03-01T09:30:12Z");
    // The prompt carries its turn; the agent's messages carry none.
    EXPECT_EQ(r["messages"][0]["provider_turn"]["started_at_ms"], 1740821412250) << r["messages"][0];
    // Its tokens: the streamed reply counted once, and the reply after the tool's result.
    EXPECT_EQ(r["messages"][0]["provider_turn"]["tokens"], 120 + 52 + 30 + 25) << r["messages"][0];
    EXPECT_FALSE(r["messages"][1].contains("provider_turn"));
    EXPECT_EQ(r["oversized_records_skipped"], 0);

    // Pages of two chain back to the start, each message once.
    std::vector<std::string> paged;
    Json params{{"limit", 2}};
    // Six messages in pages of two take three rounds; the bound of ten ends the loop if the
    // cursors never run out.
    for (int i = 0; i < 10; ++i) {
        Json p = history(s, params)["result"];
        std::vector<std::string> texts;
        for (const auto& m : p["messages"]) texts.push_back(m["text"]);
        // Pages come from the newest to the oldest, but the messages within one run forward in
        // time. Each page therefore goes in front of those already read.
        paged.insert(paged.begin(), texts.begin(), texts.end());
        if (!p.contains("before")) break;
        params["before"] = p["before"];
    }
    // Stops the test on a wrong count, since the loop after it indexes both lists.
    ASSERT_EQ(paged.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) EXPECT_EQ(paged[i], want[i].second);

    // The image of the user message, by its id.
    const Json& withImage = r["messages"][4];
    ASSERT_EQ(withImage["images"].size(), 1u);
    Json image = history(s, {{"image", withImage["images"][0]["id"]}});
    ASSERT_TRUE(image.value("ok", false)) << image;
    EXPECT_EQ(image["result"]["id"], withImage["images"][0]["id"]);
    EXPECT_EQ(image["result"]["data"].get<std::string>().substr(0, 8), "iVBORw0K");
    for (const char* bad : {"12", "abc.0", "1.0", "999999.0"})
        EXPECT_NE(errorCode(history(s, {{"image", bad}})), "") << bad;

    Json usage = daemon.ok("session.usage", {{"id", s["id"]}, {"started_at", s["started_at"]}});
    EXPECT_EQ(usage["version"], 1);
    EXPECT_EQ(usage["coverage"], "complete");
    EXPECT_EQ(usage["conversation"]["id"], s["id"]);
    // The total is the sum of its parts: 1050 + 87 + 3800 + 300 = 5237.
    EXPECT_EQ(usage["tokens"],
              Json({{"total", 5237}, {"input", 1050}, {"output", 87}, {"cache_read_input", 3800},
                    {"cache_write_input", 300}}));
    ASSERT_EQ(usage["generations"].size(), 1u);
    EXPECT_EQ(usage["generations"][0]["provider"], "claude");

    // A record still being written, then an oversized one followed by a normal one.
    writeFile(path, "{\"type\":\"user\",\"message\":{\"role\":\"user\",\"content\":\"half", true);
    // The half record has no newline yet, so it is not read as a message and the page is the same
    // as before.
    Json torn = history(s)["result"];
    EXPECT_EQ(torn["messages"].size(), want.size());
    EXPECT_EQ(torn["messages"].back()["text"], "The chart shows one dot.");
    // Begins with the rest of the half record, which so becomes a whole message with the text
    // "half". The oversized record follows on a line of its own.
    std::string huge = "\"}}\n{\"type\":\"user\",\"message\":{\"role\":\"user\",\"content\":\"";
    // 8 MiB and 10 bytes of text, so the record is past the reader's limit whatever its other
    // fields take.
    huge += std::string((8u << 20) + 10, 'x');
    huge += "\"}}\n{\"type\":\"user\",\"message\":{\"role\":\"user\",\"content\":\"after the big one\"}}\n";
    writeFile(path, huge, true);
    Json big = history(s)["result"];
    EXPECT_EQ(big["messages"].back()["text"], "after the big one");
    // The skipped record is counted but leaves no message in its place: "half" stands directly
    // before the last one.
    EXPECT_EQ(big["oversized_records_skipped"], 1);
    EXPECT_EQ(big["messages"][big["messages"].size() - 2]["text"], "half");

    // Usage is counted on from where the last count stopped: what was appended, a later record
    // of the same reply in place of the earlier one, nothing of a record still being written;
    // a file cut shorter is counted again from its start.
    auto total = [&] {
        return daemon.ok("session.usage", {{"id", s["id"]}, {"started_at", s["started_at"]}})
            ["tokens"]["total"].get<std::int64_t>();
    };
    // One assistant record with 100 input tokens and the given output. The id tells whether it is
    // a new reply or a later record of an earlier one; without `end` the line stays open, like a
    // record still being written.
    auto reply = [](const std::string& id, int output, bool end = true) {
        return "{\"type\":\"assistant\",\"message\":{\"id\":\"" + id +
               "\",\"role\":\"assistant\",\"content\":[{\"type\":\"text\",\"text\":\"more\"}],"
               "\"usage\":{\"input_tokens\":100,\"output_tokens\":" + std::to_string(output) + "}}}" +
               (end ? "\n" : "");
    };
    // The records added since the first count are user messages without usage, so the total has
    // not moved.
    EXPECT_EQ(total(), 5237);
    writeFile(path, reply("msg_01D", 10), true);
    EXPECT_EQ(total(), 5237 + 110);
    // The same id as before: this record's 100 + 30 take the place of the earlier 100 + 10. Added
    // up they would give 240.
    writeFile(path, reply("msg_01D", 30), true);
    EXPECT_EQ(total(), 5237 + 130);
    // Left without its newline, so its 1100 tokens are not counted until the next write ends the
    // line.
    writeFile(path, reply("msg_01E", 1000, false), true);
    EXPECT_EQ(total(), 5237 + 130);
    writeFile(path, "\n", true);
    EXPECT_EQ(total(), 5237 + 130 + 1100);
    // Replaces the file by the much shorter original, so the position of the last count lies past
    // its end and none of the added replies may remain in the total.
    writeFile(path, fixture("claude-session.jsonl"));
    EXPECT_EQ(total(), 5237);

    // Another run of the session is refused.
    EXPECT_EQ(errorCode(daemon.call("session.history", {{"id", s["id"]}, {"started_at", 1}})),
              "session_changed");
}

// A transcript of a gigabyte is counted off the event loop, a step at a time: a reply gives
// what is counted so far, marked partial, and the daemon answers pings while the count reads
// on. A restarted daemon goes on from the position it stored rather than reading it again.
TEST_F(BoardDaemon, ALargeTranscriptIsCountedInStepsAndResumedAfterARestart) {
    const std::string project = home.path + "/big-project";
    Json s = agent("claude", project);
    const std::string path = claudeFolder(home.path, project) + "/big.jsonl";
    // Each record counts 100 tokens of input plus `output`: the head gives 110, the tail 120,
    // together the 230 expected at the end.
    auto reply = [](const std::string& id, int output) {
        return R"({"type":"assistant","message":{"id":")" + id +
               R"(","role":"assistant","usage":{"input_tokens":100,"output_tokens":)" +
               std::to_string(output) + "}}}\n";
    };
    writeFile(path, reply("msg_head", 10));
    ASSERT_EQ(::truncate(path.c_str(), 1 << 30), 0);  // a hole of zeros, one oversized record
    // The newline ends the record made of zeros, so that the tail is read as a record of its own
    // after it.
    writeFile(path, "\n" + reply("msg_tail", 20), true);
    const Json params{{"id", s["id"]}, {"started_at", s["started_at"]}};

    Json usage = daemon.ok("session.usage", params);
    EXPECT_EQ(usage["coverage"], "partial");
    EXPECT_EQ(usage["generations"][0]["coverage"], "partial");
    // The head's 110 is there from the first reply, while the tail behind the gigabyte is still to
    // come.
    EXPECT_EQ(usage["tokens"]["total"], 110);
    const std::string ping = R"({"id":"p","method":"daemon.ping","params":{}})" "\n";
    int pingsWhileCounting = 0;
    ASSERT_TRUE(waitFor(
        [&] {
            // Parsed without exceptions: a missing or broken answer becomes a value that is no
            // object, and the expectation below reports it as no answer in time.
            const Json pong = Json::parse(exchange(daemon.socket(), ping, 3000), nullptr, false);
            EXPECT_TRUE(pong.is_object() && pong.value("ok", false)) << "no answer within 3 s";
            usage = daemon.ok("session.usage", params);
            // The ping just before was sent while the count was still going on. Without at least
            // one of these the test would not have shown that the loop stays free.
            if (usage["coverage"] == "partial") ++pingsWhileCounting;
            return usage["coverage"] == "complete";
        },
        std::chrono::seconds(120)));
    EXPECT_GE(pingsWhileCounting, 1);
    EXPECT_EQ(usage["tokens"]["total"], 230);
    EXPECT_EQ(usage["generations"][0]["coverage"], "complete");

    // The store holds the count's position: the file's end.
    sqlite3* db = nullptr;
    // Opened read-only, since the daemon is running and this is its own store.
    ASSERT_EQ(sqlite3_open_v2((dir.path + "/quord.db").c_str(), &db, SQLITE_OPEN_READONLY, nullptr),
              SQLITE_OK);
    sqlite3_stmt* q = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT offset, size FROM usage_scans WHERE path = ?1", -1, &q,
                                 nullptr),
              SQLITE_OK);
    sqlite3_bind_text(q, 1, path.c_str(), -1, SQLITE_TRANSIENT);
    ASSERT_EQ(sqlite3_step(q), SQLITE_ROW);
    // The truncate is already part of the file's size, so the stored offset must equal the length
    // of head, hole and tail together.
    const auto size = static_cast<std::int64_t>(fs::file_size(path));
    EXPECT_EQ(sqlite3_column_int64(q, 0), size);
    EXPECT_EQ(sqlite3_column_int64(q, 1), size);
    // The statement is finalized first, as sqlite3_close() refuses a connection that still has one
    // open.
    sqlite3_finalize(q);
    sqlite3_close(db);

    // One step read again from the start would not reach the end of a gigabyte: a complete
    // first reply shows the stored position was used.
    daemon.kill(SIGTERM);
    // The home folder and the store are the same as before, so the new process finds both the
    // session and the stored position.
    ASSERT_TRUE(daemon.start());
    Json resumed = daemon.ok("session.usage", params);
    EXPECT_EQ(resumed["coverage"], "complete");
    EXPECT_EQ(resumed["tokens"]["total"], 230);
    // One more reply of 100 + 30 on top of the 230 gives 360, so the count goes on after the
    // restart without losing what came before.
    writeFile(path, reply("msg_more", 30), true);
    EXPECT_EQ(daemon.ok("session.usage", params)["tokens"]["total"], 360);
    // Cut shorter, it is counted again from its start.
    ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(reply("msg_head", 10).size())), 0);
    EXPECT_EQ(daemon.ok("session.usage", params)["tokens"]["total"], 110);
}

// After /clear Claude Code writes a new transcript and names it in its record of the process:
// the history follows it, a cursor of the old file is refused as moved, and a record an
// earlier process of the same pid left behind is not taken.
TEST_F(BoardDaemon, ClaudeHistoryFollowsTheNewTranscriptAfterClear) {
    // Takes the history through three states of the process's record: none, one that names the
    // first conversation, and one that names the next. The last step puts a record with a wrong
    // process start in place.
    const std::string project = home.path + "/clear-project";
    Json s = agent("claude", project);
    const std::string folder = claudeFolder(home.path, project);
    Json listed;
    // Waits for the session to be listed with its pid, because the record's file is named after
    // it. `listed` stays null until then.
    ASSERT_TRUE(waitFor([&] {
        const Json list = daemon.ok("session.list");
        for (const auto& l : list["sessions"])
            if (l["id"] == s["id"] && l.contains("pid")) listed = l;
        return !listed.is_null();
    }));
    const int pid = listed["pid"];
    auto texts = [](const Json& page) {
        std::vector<std::string> out;
        for (const auto& m : page["messages"]) out.push_back(m["text"]);
        return out;
    };
    // Writes the record for the session's process, in place of the one before. An empty `start`
    // leaves the process start out, which is accepted; a given one is compared with the real
    // process.
    auto name = [&](const std::string& conversation, const std::string& start) {
        Json record{{"pid", pid}, {"sessionId", conversation}, {"cwd", project}};
        if (!start.empty()) record["procStart"] = start;
        fs::create_directories(home.path + "/.claude/sessions");
        writeFile(home.path + "/.claude/sessions/" + std::to_string(pid) + ".json", record.dump());
    };
    const std::string before = "2d6ac84b-3a74-497d-9717-9e10fda8c41f";
    const std::string after = "76c7b837-7a27-4864-9070-f5fabf1dcd0c";
    writeFile(folder + "/" + before + ".jsonl", fixture("claude-before-clear.jsonl"));
    // A file of another conversation in the folder: without the record the two are ambiguous.
    writeFile(folder + "/another.jsonl", fixture("claude-session.jsonl"));
    EXPECT_EQ(errorCode(history(s)), "history_ambiguous");
    name(before, "");
    // Asks for two messages so that older ones remain and the reply carries a cursor into the
    // first file, which is used again after the clear.
    Json first = history(s, {{"limit", 2}})["result"];
    EXPECT_EQ(texts(first), (std::vector<std::string>{"and a second", "Done."}));
    ASSERT_TRUE(first.contains("before"));

    // /clear: a new file, named in the record.
    writeFile(folder + "/" + after + ".jsonl", fixture("claude-after-clear.jsonl"));
    name(after, "");
    Json cleared = history(s)["result"];
    const auto shown = texts(cleared);
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.front(), "/clear") << "the command reads as typed";
    EXPECT_EQ(shown[1], "after the clear");
    // Nothing of the first conversation may be mixed into the new one.
    for (const auto& text : shown) EXPECT_EQ(text.find("first question"), std::string::npos) << text;
    // A well-formed cursor of the earlier file has a code of its own, so a client can tell that
    // the conversation moved. "17" is no cursor and is refused as a bad parameter.
    EXPECT_EQ(errorCode(history(s, {{"before", first["before"]}})), "history_cursor_invalid");
    EXPECT_EQ(errorCode(history(s, {{"before", "17"}})), "invalid_params");

    // A record whose process start is not this process's names nobody's conversation now.
    name(before, "1");
    EXPECT_EQ(texts(history(s)["result"]), shown);
}

TEST_F(BoardDaemon, CodexHistoryAndUsage) {
    const std::string project = home.path + "/codex-project";
    Json s = agent("codex", project);
    std::string text = fixture("codex-rollout.jsonl");
    // The rollout names its working directory, so the fixture's mark is replaced by this test's
    // folder; 5 is the mark's length. A fixture without the mark makes replace() throw, as find()
    // then gives no position.
    text.replace(text.find("@CWD@"), 5, project);
    // The day's folder comes from the start time the daemon reported, not from the clock, so a
    // test that runs across midnight still writes where that session is looked up.
    writeFile(codexFolder(home.path, s["started_at"]) +
                  "/rollout-2025-03-01T09-30-00-0199a3b2-7c4d-7e10-8f21-3a4b5c6d7e8f.jsonl",
              text);

    Json page = history(s);
    ASSERT_TRUE(page.value("ok", false)) << page;
    const Json& messages = page["result"]["messages"];
    ASSERT_EQ(messages.size(), 3u) << messages;
    EXPECT_EQ(messages[0]["role"], "user");
    EXPECT_EQ(messages[0]["text"], "list the tests");
    EXPECT_EQ(messages[0]["images"].size(), 1u);
    EXPECT_EQ(messages[1]["text"], "`shell`");  // the tool call
    EXPECT_EQ(messages[2]["text"], "There is one test: a_test.c");
    // An image id goes back through the same method that listed it, as with the other provider.
    Json image = history(s, {{"image", messages[0]["images"][0]["id"]}});
    EXPECT_TRUE(image.value("ok", false)) << image;

    Json usage = daemon.ok("session.usage", {{"id", s["id"]}, {"started_at", s["started_at"]}});
    EXPECT_EQ(usage["tokens"]["total"], 4190);
    EXPECT_EQ(usage["tokens"]["input"], 1100);
    EXPECT_EQ(usage["tokens"]["cache_read_input"], 3000);
    EXPECT_EQ(usage["tokens"]["reasoning_output"], 30);
}

// Moves through the cases in order: no transcript at all, a link alone, then two regular files
// beside the link. The code changes from unavailable to ambiguous once there is more than one
// candidate.
TEST_F(BoardDaemon, TranscriptsThatCouldBeAnotherSessionsAreNotRead) {
    const std::string project = home.path + "/shared";
    Json s = agent("claude", project);
    const std::string folder = claudeFolder(home.path, project);
    EXPECT_EQ(errorCode(history(s)), "history_unavailable");
    // A link to a file elsewhere is not this session's file.
    writeFile(home.path + "/elsewhere.jsonl", fixture("claude-session.jsonl"));
    fs::create_directories(folder);
    // The target is a valid transcript and freshly written, so being a link is what keeps it out.
    fs::create_symlink(home.path + "/elsewhere.jsonl", folder + "/link.jsonl");
    EXPECT_EQ(errorCode(history(s)), "history_unavailable");
    // Two fresh files: either could be the other session's.
    writeFile(folder + "/a.jsonl", fixture("claude-session.jsonl"));
    writeFile(folder + "/b.jsonl", fixture("claude-session.jsonl"));
    EXPECT_EQ(errorCode(history(s)), "history_ambiguous");
    // Usage does not fail where the history does: it answers with its coverage as unavailable and
    // leaves the tokens out, so that no zero is taken for a count.
    Json usage = daemon.ok("session.usage", {{"id", s["id"]}, {"started_at", s["started_at"]}});
    EXPECT_EQ(usage["coverage"], "unavailable");
    EXPECT_FALSE(usage.contains("tokens"));
}

TEST_F(BoardDaemon, HostedAndCustomModes) {
    // Without the connector package the hosted board and its setup say so.
    for (const char* m : {"board.setup.teams", "board.setup.preview"})
        EXPECT_EQ(errorCode(daemon.call(m, {{"scope", "team"}})), "board_sdk_missing") << m;
    EXPECT_EQ(errorCode(daemon.call("board.connect", {{"mode", "vercel"}, {"scope", "team"}})),
              "board_sdk_missing");
    // An empty package folder is enough for the connector to count as present. The connect then
    // gets further and fails with the next code, since nothing in the folder can answer.
    fs::create_directories(home.path + "/.local/share/quor-radozu/board-sdk/node_modules/@vercel/board");
    EXPECT_EQ(errorCode(daemon.call("board.connect", {{"mode", "vercel"}, {"scope", "team"}})),
              "board_unreachable");

    // The connect form's address and token rules hold here too.
    struct Case {
        // An empty code means that the address is accepted.
        std::string url, token, code;
    };
    // Plain http with a token is refused for a remote host and accepted for the loopback address;
    // user names, queries and other schemes are refused. The last case is an accepted one on
    // purpose, as the status read afterwards must show its address.
    const std::vector<Case> cases = {
        {"http://board.example", "secret-1", "invalid_params"},
        {"https://user@board.example", "", "invalid_params"},
        {"https://board.example/?q=1", "", "invalid_params"},
        {"ftp://board.example", "", "invalid_params"},
        {"http://127.0.0.1:9000", "secret-2", ""},
        {"https://board.example/api", "secret-3", ""},
    };
    for (const auto& c : cases) {
        Json params{{"mode", "custom"}, {"board_url", c.url}};
        // Left out when empty, so those cases test the address without a token.
        if (!c.token.empty()) params["token"] = c.token;
        EXPECT_EQ(errorCode(daemon.call("board.connect", params)), c.code) << c.url;
    }
    Json status = daemon.ok("board.status");
    EXPECT_EQ(status["mode"], "custom");
    EXPECT_EQ(status["board_url"], "https://board.example/api");
    EXPECT_EQ(status["connected"], false);
    // The tokens in the cases share the word "secret", so one search covers them, refused ones
    // too. The status, the workspace reply and the log are each looked through.
    EXPECT_EQ(status.dump().find("secret"), std::string::npos);
    EXPECT_EQ(daemon.ok("state.snapshot").dump().find("secret"), std::string::npos);
    EXPECT_EQ(daemon.log().find("secret"), std::string::npos);
    // The parameters are those of several methods put together, so that a missing field is not
    // what refuses the call; the board that cannot be reached is.
    for (const char* m : {"board.tasks.create", "board.search", "board.sync_now", "board.usage"})
        EXPECT_EQ(errorCode(daemon.call(m, {{"channel", "dev"}, {"text", "x"}, {"query", "x"}})),
                  "board_unreachable")
            << m;

    // Going back to the local board replaces the subscriptions by the given list and drops the
    // custom board's address from the status.
    daemon.ok("board.connect", {{"mode", "local"}, {"channels", {"ops"}}});
    status = daemon.ok("board.status");
    EXPECT_EQ(status["mode"], "local");
    EXPECT_EQ(status["subscribed_channels"][0]["channel"], "ops");
    EXPECT_FALSE(status.contains("board_url"));
}

TEST_F(BoardDaemon, ChatAndPairHandoff) {
    EXPECT_EQ(daemon.ok("chat.capabilities")["version"], 1);
    Json left = daemon.ok("session.spawn", {{"kind", "shell"}, {"cwd", home.path}});
    Json right = daemon.ok("session.spawn", {{"kind", "shell"}, {"cwd", home.path}});
    // The path with its links resolved, as the temporary folder may itself lie behind one and the
    // session's folder is compared with it.
    const std::string folder = fs::canonical(home.path).string();
    Json chat{{"id", left["id"]}, {"started_at", left["started_at"]}, {"cwd", folder},
              {"after", UINT64_MAX}};
    Json polled = daemon.ok("chat.poll", chat);
    EXPECT_TRUE(polled.contains("model"));
    EXPECT_TRUE(polled["state"].is_string());
    // The id and start time are right and the folder is not. The answer is the same as for a
    // session that does not exist.
    Json elsewhere = chat;
    elsewhere["cwd"] = "/";
    EXPECT_EQ(errorCode(daemon.call("chat.poll", elsewhere)), "session_not_found");

    Json handoff = daemon.ok("session.pair_handoff",
                             {{"left_id", left["id"]}, {"right_id", right["id"]}, {"note", "your turn"}});
    EXPECT_EQ(handoff["queued_or_sent"], true);
    // The reply says "queued or sent" without telling which, so the note is looked for on the
    // right session's screen.
    EXPECT_TRUE(screenShows(right["id"], "your turn"));
    EXPECT_EQ(errorCode(daemon.call("session.pair_handoff",
                                    {{"left_id", left["id"]}, {"right_id", left["id"]}})),
              "invalid_params");

    // Takes the same id, start time and folder as the poll, and ends the session itself, not just
    // the chat.
    daemon.ok("chat.stop", chat);
    EXPECT_TRUE(ended(left["id"]));
}

TEST_F(BoardDaemon, EveryBoardAndHistoryMethodIsKnown) {
    for (const char* m :
         {"board.status", "board.sync_now", "board.connect", "board.channels.subscribe",
          "board.tasks.create", "board.tasks.list", "board.tasks.claim_and_route",
          "board.tasks.block", "board.tasks.complete", "board.threads.list", "board.threads.read",
          "board.threads.reply", "board.usage", "board.analytics", "board.search",
          "board.estimate", "board.worker.tick", "board.setup.preview", "board.setup.teams",
          "session.history", "session.usage", "session.pair_handoff", "chat.capabilities",
          "chat.poll", "chat.stop"}) {
        // Called without parameters, so many of these are refused. That does not matter here: the
        // test asks whether the name is known to the router, not whether the call works.
        Json r = daemon.call(m, Json::object());
        // Needed before the check below, because errorCode() gives an empty string for a reply
        // that is no object, which would pass as a known method.
        ASSERT_TRUE(r.is_object()) << m;
        EXPECT_NE(errorCode(r), "unknown_method") << m;
    }
}

TEST_F(BoardDaemon, WorkerTickClaimsTheNextReadyTask) {
    // The tick takes its tasks from channels subscribed with auto_claim, so the flag is set before
    // the first one. That first tick has no task to take and reports so without an error.
    daemon.ok("board.channels.subscribe", {{"channel", "auto"}, {"auto_claim", true}});
    Json idle = daemon.ok("board.worker.tick", {{"cwd", home.path}});
    EXPECT_EQ(idle["claimed"], false);
    const std::string id = createTask("auto", "Tick me", {{"agent", "shell"}})["id"];
    Json tick = daemon.ok("board.worker.tick", {{"cwd", home.path}});
    EXPECT_EQ(tick["claimed"], true);
    EXPECT_EQ(tick["task"]["id"], id);
    EXPECT_EQ(tick["task"]["session_id"], tick["session"]["id"]);
    // The one task is running by now, so a second tick must not claim it again or start another
    // session.
    EXPECT_EQ(daemon.ok("board.worker.tick", {{"cwd", home.path}})["claimed"], false);
}

}  // namespace quord_test
