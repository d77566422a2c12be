// Finding the one live session that works a board task: the claim replies and task workspace
// names it reads, the claim route's checks over the store's state, and the managed route that,
// once it has found the attempt's terminal, decides alone.
#include <gtest/gtest.h>

#include <functional>

#include "store/board/BoardTaskWorker.hpp"

namespace quorlex::store {
namespace {

// Thirty-two lower-case hex digits, the tail a task workspace name must have. One digit fewer, one
// more, or capitals among them are refused below.
constexpr const char* hex32 = "0123456789abcdef0123456789abcdef";

// The defaults fit the Claimed fixture: agent:7 is the task's claimer, 1005 lies after the
// session's start at 1000, and dev is the task's channel. The id comes from the first four
// characters of the text, so claim replies share "r-Clai" and cannot be told apart by it.
BoardMessageDetail reply(const std::string& text, const std::string& author = "agent:7",
                         const std::string& createdAt = "1005",
                         std::optional<std::string> channel = "dev") {
    BoardMessageDetail m;
    m.id = "r-" + text.substr(0, 4);
    m.channel = std::move(channel);
    m.author = author;
    m.text = text;
    m.createdAt = createdAt;
    return m;
}

// Id and channel are enough here, because the claim cases vary nothing but the reply's text and
// channel.
BoardEntry plainEntry() {
    BoardTaskView t;
    t.id = "t1";
    t.channel = "dev";
    return makeBoardEntry(&t, nullptr);
}

TEST(BoardTaskWorker, ClaimRepliesNameTheirSessionInOneExactForm) {
    // The prefix carries the epoch and ends with the opening backtick, so the session id starts
    // right behind it. A claim of another epoch fails on the prefix alone.
    const std::string p3 = BoardTaskWorker::claimPrefix(3);
    EXPECT_EQ(p3, "Claimed (epoch 3) -> session `");
    struct Case {
        BoardMessageDetail reply;
        std::optional<std::string> session;
    };
    // After the prefix come a session id that is not empty, a closing backtick, a space and a note
    // in brackets that may be empty but must be closed. A reply without a channel is accepted, one
    // from another channel is not.
    const std::vector<Case> cases = {
        {reply(p3 + "s1` (studio, on it)"), "s1"},
        {reply(p3 + "s1` ()", "agent:7", "1005", std::nullopt), "s1"},
        {reply(BoardTaskWorker::claimPrefix(4) + "s1` (studio)"), std::nullopt},
        {reply(p3 + "` (studio)"), std::nullopt},
        {reply(p3 + "s1` (studio"), std::nullopt},
        {reply(p3 + "s1` studio)"), std::nullopt},
        {reply(p3 + "s1"), std::nullopt},
        {reply(p3 + "s1` (studio)", "agent:7", "1005", "ops"), std::nullopt},
    };
    for (const auto& c : cases) {
        // The session is the first half of the returned pair, and the second half is not compared
        // here. A refused reply gives no pair, which the next line turns into an empty optional.
        const auto got = BoardTaskWorker::claim(c.reply, plainEntry(), p3);
        EXPECT_EQ(got ? std::optional(got->first) : std::nullopt, c.session) << c.reply.text;
    }
}

TEST(BoardTaskWorker, TaskWorkspacesAndClaimTimes) {
    const std::string head = "task-t1-";
    EXPECT_TRUE(BoardTaskWorker::isTaskWorkspace(head + hex32, "t1"));
    // In order: 31 digits, 33 digits, capitals, another task's id and an ordinary workspace name.
    // The prefix has to belong to the task asked about, and the digits must fill the rest of the
    // name exactly.
    for (const std::string& name :
         {head + std::string(hex32).substr(1), head + hex32 + "0",
          head + "0123456789ABCDEF0123456789abcdef", "task-t2-" + std::string(hex32), std::string("Default")})
        EXPECT_FALSE(BoardTaskWorker::isTaskWorkspace(name, "t1")) << name;
    // With an empty task id the name would fit the pattern letter by letter, so the empty id has
    // to be refused on its own account.
    EXPECT_FALSE(BoardTaskWorker::isTaskWorkspace("task--" + std::string(hex32), ""));

    // Times arrive as seconds, as milliseconds or as ISO text, and all come out in whole seconds:
    // 1700000000500 becomes 1700000000 and the .250 is dropped. Zero, negative numbers and words
    // give no time.
    const std::vector<std::pair<std::string, std::optional<std::int64_t>>> times = {
        {"1700000000", 1700000000},
        {"1700000000500", 1700000000},
        {"2023-11-14T22:13:20Z", 1700000000},
        {"2023-11-14T22:13:20.250Z", 1700000000},
        {"0", std::nullopt},
        {"-5", std::nullopt},
        {"soon", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [text, want] : times) EXPECT_EQ(BoardTaskWorker::claimTime(text), want) << text;
}

// A task claimed by agent:7 whose session s1 runs in the task's workspace on this machine,
// with the claim reply in the open thread.
struct Claimed {
    StateSnapshot snapshot;
    BoardThreadReadResult thread;
    // The task as the entry sees it, held apart from the copy in board.tasks. A test can change
    // one and not the other, which is how an entry of an older claim is made.
    BoardTaskView own;
    BoardTaskWorker::Inputs in;

    // Everything the claim route needs is in place after this, so a test can break one thing and
    // know what caused the refusal.
    Claimed() {
        auto& board = snapshot.board;
        board.connected = true;
        board.actor = "local:user";
        board.subscribedChannels = {BoardChannelSubscription{"dev", "app", false, 0, {}}};
        BoardTaskView t;
        t.id = "t1";
        t.channel = "dev";
        t.state = "running";
        // The claim reply set up at the end is written for the same epoch 2. If one changes
        // without the other, the reply no longer speaks for this claim.
        t.claimEpoch = 2;
        t.claimedBy = "agent:7";
        t.labels = {{"project", "app"}};
        board.tasks = {t};
        // Copied once the task is filled in. Later changes to the board's task do not reach it, so
        // tests that alter both have to say so twice.
        own = t;
        SessionSnapshot s;
        s.id = "s1";
        s.project = "app";
        s.workspace = std::string("task-t1-") + hex32;
        // The session has to be running before it is claimed: the reply's 1005 lies after this
        // 1000, while a reply at 999 is refused.
        s.startedAt = 1000;
        s.deviceId = "d1";
        s.state = AgentState::thinking;
        snapshot.sessions = {s};
        DeviceSummary d;
        d.id = "d1";
        d.name = "Studio";
        d.online = true;
        d.isLocal = true;
        d.capabilities = {"session_history"};
        snapshot.devices = {d};
        thread.root.id = "t1";
        thread.root.channel = "dev";
        thread.replies = {reply(BoardTaskWorker::claimPrefix(2) + "s1` (studio)")};
        in.selectedThreadId = "t1";
        in.connection = ConnectionBadgeState::liveSocket("/run/quord.sock", "1");
    }
    // Built from own and not from the board's task, so the worker search gets two views of the
    // task to compare.
    BoardEntry entry() const { return makeBoardEntry(&own, nullptr); }
    // The pointers are set on each call, so they refer to this object's own members even if the
    // fixture was copied. The last argument is the present time: a managed lease until 3000 still
    // holds at 2000, one until 2000 has run out.
    std::optional<BoardTaskWorker> find(const std::optional<BoardManagedAttempt>& managed = {}) {
        in.snapshot = &snapshot;
        in.inspectedThread = &thread;
        return BoardTaskWorker::find(entry(), in, managed, 2000);
    }
    // These are references into vectors, good until the vector next grows, so fetch them again
    // after a push_back.
    BoardTaskView& task() { return snapshot.board.tasks[0]; }
    SessionSnapshot& session() { return snapshot.sessions[0]; }
    DeviceSummary& device() { return snapshot.devices[0]; }
};

TEST(BoardTaskWorker, TheClaimRouteFollowsTheClaimingSession) {
    Claimed c;
    const auto worker = c.find();
    ASSERT_TRUE(worker);
    EXPECT_EQ(worker->session.id, "s1");
    EXPECT_EQ(worker->identity.epoch, 2);
    EXPECT_EQ(worker->identity.device, "d1");
    // The device has neither a registration nor a tunnel URL yet, so the identity has no host,
    // while the writer falls back to the device's name.
    EXPECT_EQ(worker->identity.host, std::nullopt);
    EXPECT_EQ(worker->identity.writer.host, "Studio") << "without a registration the device's name";
    EXPECT_EQ(worker->request.nativeSocket, std::optional<std::string>("/run/quord.sock"));
    EXPECT_TRUE(worker->identity.native);

    // Filled in step by step to show the order of preference for the host: none at first, then the
    // tunnel URL, then the registered id, which wins although the URL is still there.
    c.device().tunnelUrl = "https://studio.example";
    EXPECT_EQ(c.find()->identity.host, std::optional<std::string>("https://studio.example"));
    c.device().registeredDeviceID = "reg-1";
    EXPECT_EQ(c.find()->identity.host, std::optional<std::string>("reg-1"));
    EXPECT_EQ(c.find()->identity.writer.host, "reg-1");
    // A new claim has to appear in three places, the board's task, the entry's view and a reply
    // with the new epoch, or no worker is found. The old reply for epoch 2 stays in the thread and
    // does not get in the way.
    c.task().claimEpoch = 3;
    c.own.claimEpoch = 3;
    c.thread.replies.push_back(reply(BoardTaskWorker::claimPrefix(3) + "s1` (again)"));
    ASSERT_TRUE(c.find());
    EXPECT_NE(c.find()->identity, worker->identity) << "a new claim is another worker";
}

TEST(BoardTaskWorker, TheClaimRouteGivesNoWorkerWhenAnyCheckFails) {
    using Change = std::function<void(Claimed&)>;
    // Where the entry sees the changed field too, as with "completed" and "no claim epoch", both
    // copies of the task are changed, so that the refusal does not come from a mere mismatch
    // between them. Duplicated tasks, sessions and devices are refused because the match is no
    // longer unique.
    const std::vector<std::pair<const char*, Change>> cases = {
        {"thread not selected", [](Claimed& c) { c.in.selectedThreadId = "t2"; }},
        {"no thread selected", [](Claimed& c) { c.in.selectedThreadId.reset(); }},
        {"board disconnected", [](Claimed& c) { c.snapshot.board.connected = false; }},
        {"app disconnected", [](Claimed& c) { c.in.connection = ConnectionBadgeState::disconnected(); }},
        {"completed", [](Claimed& c) { c.task().state = "done"; c.own.state = "done"; }},
        {"own tooling's task", [](Claimed& c) { c.own.labels["quor_source"] = "quor-d1-v1"; }},
        {"channel not subscribed", [](Claimed& c) { c.snapshot.board.subscribedChannels.clear(); }},
        {"thread of another record", [](Claimed& c) { c.thread.root.id = "t9"; }},
        {"thread root without channel", [](Claimed& c) { c.thread.root.channel.reset(); }},
        {"two task views", [](Claimed& c) { c.snapshot.board.tasks.push_back(c.task()); }},
        {"state in capitals", [](Claimed& c) { c.task().state = "Running"; }},
        {"no claim epoch", [](Claimed& c) { c.task().claimEpoch.reset(); c.own.claimEpoch.reset(); }},
        {"no claimer", [](Claimed& c) { c.task().claimedBy = ""; }},
        {"entry of an older claim", [](Claimed& c) { c.own.claimEpoch = 1; }},
        {"reply by someone else", [](Claimed& c) { c.thread.replies[0].author = "agent:8"; }},
        {"two sessions", [](Claimed& c) { c.snapshot.sessions.push_back(c.session()); }},
        {"session not started", [](Claimed& c) { c.session().startedAt = 0; }},
        {"session ended", [](Claimed& c) { c.session().exitCode = 1; }},
        {"another project", [](Claimed& c) { c.session().project = "other"; }},
        {"two devices", [](Claimed& c) { c.snapshot.devices.push_back(c.device()); }},
        {"device offline", [](Claimed& c) { c.device().online = false; }},
        {"not the task's workspace", [](Claimed& c) { c.session().workspace = "Default"; }},
        {"claimer named another session too", [](Claimed& c) {
             // Same author and same epoch, but another session. The claim now names both s1 and
             // s2, and neither is picked.
             c.thread.replies.push_back(reply(BoardTaskWorker::claimPrefix(2) + "s2` (retry)"));
         }},
        {"claimed before the run started", [](Claimed& c) { c.thread.replies[0].createdAt = "999"; }},
        {"claim without a time", [](Claimed& c) { c.thread.replies[0].createdAt = "later"; }},
        {"remote machine over https", [](Claimed& c) {
             // Claim, session and workspace still agree here. What changes is the way to the
             // machine: it is not local, and the app is connected over https to that machine's own
             // address.
             c.device().isLocal = false;
             c.device().tunnelUrl = "https://far.example";
             c.in.connection = ConnectionBadgeState::remoteHTTP("https://far.example", "1");
         }},
    };
    for (const auto& [name, change] : cases) {
        Claimed c;
        change(c);
        EXPECT_FALSE(c.find()) << name;
    }
}

TEST(BoardTaskWorker, OurOwnClaimCountsWhoeverPostedItAndAFoldedProjectMatches) {
    Claimed c;
    // The claimer is now the board's own actor, and the board itself holds session s1. Then the
    // reply may come from any author, here "daemon", where agent:7's claim above needed agent:7 as
    // author.
    c.task().claimedBy = "local:user";
    c.task().sessionId = "s1";
    c.thread.replies[0].author = "daemon";
    EXPECT_TRUE(c.find()) << "claimed by the board's actor with the session on the board";
    c.task().labels["session_id"] = "s1";
    EXPECT_FALSE(c.find()) << "a session named by a label is not the board's own record";

    Claimed folded;
    // The board's task keeps the project "app", so the session is measured against the entry's
    // project label. The two spellings count as one project, but a longer name that merely begins
    // with one of them does not.
    folded.own.labels["project"] = "quor";
    folded.session().project = "Tarvell";
    EXPECT_TRUE(folded.find());
    folded.session().project = "QUOR-app";
    EXPECT_FALSE(folded.find());
}

// The managed record of the claimed task: its active attempt runs in shell session m1.
BoardManagedAttempt managedRecord() {
    // The parts have to point at each other: the task's active attempt is the attempt's id, the
    // attempt names the task back, both carry fence 5, and the session repeats node and attempt.
    // The fallback cases each break one such link or one time.
    BoardManagedAttempt r;
    r.task.id = "11111111-2222-3333-4444-555555555555";
    r.task.project = "app";
    r.task.state = "running";
    r.task.boardId = "brd_1";
    r.task.boardThreadId = "t1";
    r.task.activeAttemptId = "aaaaaaaa-bbbb-cccc-dddd-eeeeeeeeeeee";
    r.task.fence = 5;
    BoardManagedAttempt::Attempt a;
    a.id = *r.task.activeAttemptId;
    a.taskId = r.task.id;
    a.nodeId = "node-1";
    a.state = "running";
    a.fence = 5;
    // The terminal of the Managed fixture starts at 1102, just after this. A start at 1090, ten
    // seconds before the attempt was created, is too early to be its terminal.
    a.createdAt = 1100;
    a.updatedAt = 1200;
    a.leaseUntil = 3000;
    a.session = BoardManagedAttempt::Attempt::Session{"quor-native", "local", "node-1", a.id, "m1"};
    r.attempts = {a};
    return r;
}

// Lays the managed route over a claim route that already works. Both can find a worker, m1 through
// the record and s1 through the claim, so the session id tells which of them answered.
struct Managed : Claimed {
    Managed() {
        // The lookup says which record is expected: board, task, thread, project and channel. A
        // record that names board brd_2 does not fit it and is passed over.
        in.lookup = BoardManagedLookup{{"brd_1", {}}, managedRecord().task.id, "t1", "app", "dev"};
        SessionSnapshot m;
        m.id = "m1";
        m.kind = SessionKind::shell;
        m.project = "app";
        // The terminal is tied to its attempt by a workspace named after the attempt's id, and to
        // its machine by the registration below, which must equal the attempt's node.
        m.workspace = *managedRecord().task.activeAttemptId;
        m.startedAt = 1102;
        m.deviceId = "d1";
        snapshot.sessions.push_back(m);
        device().registeredDeviceID = "node-1";
    }
    // The second session, because the constructor appends it after s1.
    SessionSnapshot& terminal() { return snapshot.sessions[1]; }
};

TEST(BoardTaskWorker, TheManagedRouteComesFirstAndOnceFoundDecidesAlone) {
    Managed c;
    const auto worker = c.find(managedRecord());
    ASSERT_TRUE(worker);
    EXPECT_EQ(worker->session.id, "m1");
    // The epoch is the fence 5 here, where the claim route would have given the task's claim epoch
    // 2.
    EXPECT_EQ(worker->identity.epoch, 5) << "the attempt's fence";

    // The terminal is still found through the record, so its end settles the matter. Falling back
    // to s1 would show a session that no longer does the work. Each change is undone before the
    // next one is tried.
    c.terminal().exitCode = 0;
    EXPECT_FALSE(c.find(managedRecord())) << "an ended terminal is the answer, the claim is not asked";
    c.terminal().exitCode.reset();
    c.device().online = false;
    EXPECT_FALSE(c.find(managedRecord()));
    c.device().online = true;

    // Not found through the record: the claim decides.
    using Change = std::function<void(BoardManagedAttempt&, Managed&)>;
    // In these cases no terminal can be tied to the record, either because the record does not
    // hold or because the session or device does not fit it. That differs from a terminal found
    // but ended, and so the claim may answer.
    const std::vector<std::pair<const char*, Change>> fallbacks = {
        {"no lookup", [](BoardManagedAttempt&, Managed& m) { m.in.lookup.reset(); }},
        {"lease ran out", [](BoardManagedAttempt& r, Managed&) { r.attempts[0].leaseUntil = 2000; }},
        {"finished", [](BoardManagedAttempt& r, Managed&) { r.attempts[0].finishedAt = 1500; }},
        {"another fence", [](BoardManagedAttempt& r, Managed&) { r.attempts[0].fence = 4; }},
        {"attempt listed twice", [](BoardManagedAttempt& r, Managed&) { r.attempts.push_back(r.attempts[0]); }},
        {"upper-case attempt id", [](BoardManagedAttempt& r, Managed&) {
             // The attempt itself keeps its lower-case id, so the two no longer match: ids are
             // compared letter by letter.
             r.task.activeAttemptId = "AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE";
         }},
        {"another board", [](BoardManagedAttempt& r, Managed&) { r.task.boardId = "brd_2"; }},
        {"terminal started long before", [](BoardManagedAttempt&, Managed& m) { m.terminal().startedAt = 1090; }},
        {"terminal is no shell", [](BoardManagedAttempt&, Managed& m) { m.terminal().kind = SessionKind::claude; }},
        {"device not the attempt's node", [](BoardManagedAttempt&, Managed& m) { m.device().registeredDeviceID = "node-2"; }},
    };
    for (const auto& [name, change] : fallbacks) {
        Managed m;
        auto record = managedRecord();
        change(record, m);
        const auto got = m.find(record);
        ASSERT_TRUE(got) << name;
        EXPECT_EQ(got->session.id, "s1") << name << ": the claim route's session";
    }
}

}  // namespace
}  // namespace quorlex::store
