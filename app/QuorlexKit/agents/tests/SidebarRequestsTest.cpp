// The "Needs you" list: which sessions make a request and of what kind, which notice stands
// for it, the newest-first order, the device it can be answered through, the archive, and the
// paired agents that count.
#include <gtest/gtest.h>

#include "AgentsTestSupport.hpp"
#include "agents/SidebarRequests.hpp"

namespace quorlex::agents {
namespace {

using namespace testing;
using Kind = store::ConnectionBadgeState::Kind;

// Plain snapshots are turned into requests and the outcome is compared with expected kinds,
// notices, order and counts, with no daemon or event loop involved. Small builders make the
// devices, notices and sessions, and Fixture gathers them as the input of makeSessionRequests. Its
// result is then checked directly or passed on to sidebarSessionRequests, which leaves out what is
// archived. Paired agents take a separate path: they are NativeFleetSession values, judged one at
// a time and then counted together. Each test builds its own data, so the tests can run in any
// order.
DeviceSummary device(std::string id, bool local = true, bool online = true) {
    DeviceSummary d;
    d.id = std::move(id);
    d.isLocal = local;
    d.online = online;
    return d;
}

// The id prefix, the session and the time are what the matching depends on. The fixed title
// "daemon" differs from titles such as "Permission requested", which a request gets when no notice
// matches it.
DaemonNotification notice(std::string id, std::string session, std::int64_t at) {
    DaemonNotification n;
    n.id = std::move(id);
    n.sessionId = std::move(session);
    n.createdAt = at;
    n.title = "daemon";
    return n;
}

// The defaults, one local online device and a live socket, let a waiting agent make a request, so
// a test changes only the condition it is about.
struct Fixture {
    std::vector<SessionSnapshot> sessions;
    std::vector<DaemonNotification> attention;
    std::vector<DeviceSummary> devices{device("local")};
    Kind connection = Kind::liveSocket;

    // Attention and devices go in by address, so each call works on the fixture as it stands at
    // that moment.
    std::vector<SidebarSessionRequest> build() const {
        return makeSessionRequests(pointers(sessions), {connection, &attention, &devices, {}, {}});
    }
    // Joins the notice ids in request order, so one string comparison checks both which requests
    // exist and how they are sorted. No requests give an empty string.
    std::string ids() const {
        std::string out;
        for (const auto& r : build()) out += (out.empty() ? "" : " ") + r.notice.id;
        return out;
    }
};

// The default screen is one that asks nothing by itself, which leaves the state to decide the kind
// unless a test passes another screen.
SessionSnapshot waiting(std::string id, AgentState state,
                        ScreenState screen = ScreenState::unrecognized) {
    auto s = session(std::move(id), "alpha");
    s.state = state;
    s.screenState = screen;
    return s;
}

TEST(SidebarRequests, KindOfEachSession) {
    struct Case {
        const char* name;
        SessionSnapshot s;
        std::optional<AgentRequestKind> kind;
    };
    // Idle on purpose: the question count alone has to produce the reply request.
    auto questions = waiting("q", AgentState::idle);
    questions.pendingQuestionCount = 2;
    auto plainShell = waiting("sh", AgentState::needs_input);
    plainShell.kind = SessionKind::shell;
    // Copied from the plain shell, so the writer is the only difference between the case without a
    // request and the one with a reply.
    auto agentShell = plainShell;
    agentShell.currentWriter = SessionWriter{"claude", "default", std::nullopt};
    // The same state and screen give a folder trust request in the "t" case; the end time alone
    // takes it away.
    auto endedTrust = waiting("et", AgentState::idle, ScreenState::folder_trust_dialog);
    endedTrust.endedAt = 200;
    auto followUps = waiting("fu", AgentState::idle);
    followUps.screenLines = {"x", "Queued follow-up inputs: 1"};
    const std::vector<Case> cases = {
        {"permission state", waiting("p", AgentState::needs_permission), AgentRequestKind::permission},
        {"permission screen", waiting("ps", AgentState::thinking, ScreenState::permission_prompt),
         AgentRequestKind::permission},
        {"folder trust", waiting("t", AgentState::idle, ScreenState::folder_trust_dialog),
         AgentRequestKind::folderTrust},
        {"reset ready", waiting("r", AgentState::idle, ScreenState::reset_ready_prompt),
         AgentRequestKind::resume},
        {"needs input", waiting("i", AgentState::needs_input), AgentRequestKind::reply},
        {"questions", questions, AgentRequestKind::reply},
        {"working", waiting("w", AgentState::thinking), std::nullopt},
        {"shell without agent", plainShell, std::nullopt},
        {"shell with agent", agentShell, AgentRequestKind::reply},
        {"ended trust dialog", endedTrust, std::nullopt},
        // Follow-ups on screen without a question count ask nothing answerable.
        {"follow-ups only", followUps, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(requestKind(c.s), c.kind) << c.name;
}

TEST(SidebarRequests, NoticeMatchesTheRunAndTheKind) {
    Fixture f;
    f.sessions = {waiting("p", AgentState::needs_permission),
                  waiting("t", AgentState::idle, ScreenState::folder_trust_dialog)};
    // The permission notice is from an earlier run (before startedAt 100); the trust dialog's
    // notice uses "ask:", so the "perm:" one must not match it.
    f.attention = {notice("perm:p", "p", 50), notice("perm:t", "t", 150), notice("ask:t", "t", 160)};
    const auto requests = f.build();
    ASSERT_EQ(requests.size(), 2u);
    // Newest first puts t, dated 160 by its notice, ahead of p, whose request is dated 0.
    EXPECT_EQ(requests[0].notice.id, "ask:t");
    // The notice at 50 is refused, yet the session still waits, so the request stands on a notice
    // made from the session itself, with its own id, title, level and a zero date.
    EXPECT_EQ(requests[1].notice.id, "session-attention/p/Needs permission");
    EXPECT_EQ(requests[1].notice.title, "Permission requested");
    EXPECT_EQ(requests[1].notice.createdAt, 0);
    EXPECT_EQ(requests[1].notice.level, NotificationLevel::urgent);
    EXPECT_EQ(requests[1].anchorID, "p");
}

TEST(SidebarRequests, NewestFirstThenByIdAndQuestionBodies) {
    Fixture f;
    auto one = waiting("a", AgentState::needs_input);
    one.pendingQuestionCount = 1;
    auto many = waiting("b", AgentState::needs_input);
    many.pendingQuestionCount = 3;
    auto dated = waiting("c", AgentState::needs_input);
    f.sessions = {one, many, dated};
    f.attention = {notice("ask:c", "c", 500)};
    // c leads with its date of 500. Neither a nor b has a notice, so they tie on date and the
    // higher id comes first: b before a, the reverse of the input order.
    EXPECT_EQ(f.ids(), "ask:c session-attention/b/question session-attention/a/question");
    const auto requests = f.build();
    // Index 1 is b with three questions and index 2 is a with one, which covers both the plural
    // and the singular form.
    EXPECT_EQ(requests[1].notice.body, "3 questions");
    EXPECT_EQ(requests[2].notice.body, "1 question");
    EXPECT_EQ(requests[1].notice.title, "Reply requested");
}

TEST(SidebarRequests, OnlyThroughTheDaemonsOwnMachine) {
    struct Case {
        const char* name;
        std::vector<DeviceSummary> devices;
        Kind connection;
        SessionKind kind;
        std::optional<std::string> scope;
        bool request;
    };
    // A request needs exactly one matching device that is local and online: none, or the same id
    // twice, gives nothing. Over remote HTTP an agent passes without a scope, while a shell passes
    // with "admin" but not with "steer".
    const std::vector<Case> cases = {
        {"local online", {device("local")}, Kind::liveSocket, SessionKind::claude, {}, true},
        {"paired machine", {device("local", false)}, Kind::liveSocket, SessionKind::claude, {}, false},
        {"offline", {device("local", true, false)}, Kind::liveSocket, SessionKind::claude, {}, false},
        {"listed twice", {device("local"), device("local")}, Kind::liveSocket, SessionKind::claude, {}, false},
        {"no device", {}, Kind::liveSocket, SessionKind::claude, {}, false},
        {"remote agent", {device("local")}, Kind::remoteHTTP, SessionKind::claude, {}, true},
        {"remote shell", {device("local")}, Kind::remoteHTTP, SessionKind::shell, "steer", false},
        {"remote shell admin", {device("local")}, Kind::remoteHTTP, SessionKind::shell, "admin", true},
        {"disconnected", {device("local")}, Kind::disconnected, SessionKind::claude, {}, false},
    };
    for (const auto& c : cases) {
        Fixture f;
        f.devices = c.devices;
        // The scope goes on every device of the case; an empty one leaves the field unset.
        for (auto& d : f.devices) d.tunnelScope = c.scope;
        f.connection = c.connection;
        auto s = waiting("s", AgentState::needs_permission);
        s.kind = c.kind;
        // Without a writer a shell counts as having no agent, as in KindOfEachSession. Setting one
        // here leaves the connection and the scope to decide the shell cases.
        s.currentWriter = SessionWriter{"claude", "default", std::nullopt};
        f.sessions = {s};
        EXPECT_EQ(f.build().size(), c.request ? 1u : 0u) << c.name;
    }
}

TEST(SidebarRequests, ArchiveLeavesRequestsOutOfTheSidebar) {
    Fixture f;
    f.sessions = {waiting("a", AgentState::needs_input), waiting("b", AgentState::needs_input)};
    // Only b moves to beta; a keeps the project alpha from the session helper, so each can be
    // archived by its project separately.
    f.sessions[1].project = "beta";
    const auto requests = f.build();
    ASSERT_EQ(requests.size(), 2u);
    AgentSidebarLayout layout;
    EXPECT_EQ(sidebarSessionRequests(requests, layout, {}, {}).size(), 2u);
    // The third argument archives single sessions by id, the fourth whole containers by a key such
    // as "project/beta".
    EXPECT_EQ(sidebarSessionRequests(requests, layout, {"a"}, {}).size(), 1u);
    EXPECT_EQ(sidebarSessionRequests(requests, layout, {}, {"project/beta"}).size(), 1u);
    // A session moved into a folder goes with that folder.
    layout.destinations["a"] = "group/x";
    const auto left = sidebarSessionRequests(requests, layout, {}, {"group/x", "project/beta"});
    EXPECT_TRUE(left.empty());
    // The destination replaces the project: a now belongs to group/x, so archiving alpha no longer
    // removes it, and b is in beta, so both requests remain.
    EXPECT_EQ(sidebarSessionRequests(requests, layout, {}, {"project/alpha"}).size(), 2u);
}

TEST(SidebarRequests, PairedAgentsThatWaitOnTheUser) {
    struct Case {
        AgentState state;
        ScreenState screen;
        std::optional<std::uint32_t> questions;
        std::optional<std::string> notice;
    };
    const std::vector<Case> cases = {
        {AgentState::idle, ScreenState::folder_trust_dialog, {}, "Review folder trust on Desk"},
        {AgentState::thinking, ScreenState::permission_prompt, {}, "Review permission on Desk"},
        {AgentState::idle, ScreenState::unrecognized, 1, "1 question on Desk"},
        {AgentState::idle, ScreenState::unrecognized, 4, "4 questions on Desk"},
        {AgentState::needs_input, ScreenState::unrecognized, {}, "Reply requested on Desk"},
        // The limit dialog hides even pending questions.
        {AgentState::needs_input, ScreenState::limit_dialog, 2, std::nullopt},
        {AgentState::done, ScreenState::permission_prompt, {}, std::nullopt},
        {AgentState::idle, ScreenState::unrecognized, 0, std::nullopt},
    };
    // Collects every case, including those without a notice, so that the total is checked on a
    // mixed list.
    std::vector<NativeFleetSession> all;
    int expected = 0;
    for (const auto& c : cases) {
        NativeFleetSession s;
        s.kind = "claude";
        s.deviceLabel = "Desk";
        s.state = c.state;
        s.screenState = c.screen;
        s.pendingQuestionCount = c.questions;
        EXPECT_EQ(pairedRequestNotice(s), c.notice) << s.toJson().dump();
        // Counts sessions, not questions: the case with four questions adds one. Five of the eight
        // cases have a notice, so the total is 5.
        expected += c.notice ? 1 : 0;
        all.push_back(s);
    }
    EXPECT_EQ(pairedRequestCount(all), expected);
}

}  // namespace
}  // namespace quorlex::agents
