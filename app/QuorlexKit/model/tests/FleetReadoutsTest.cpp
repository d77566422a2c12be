// Reading the fleet directory: which remote sessions are shown and in which order, which
// router serves a target, when a prompt may be sent, and a session's agent name and phase.
#include <gtest/gtest.h>

#include <functional>

#include "FleetTestDirectory.hpp"
#include "model/FleetReadouts.hpp"

namespace quorlex {
namespace {

using namespace testing;

TEST(FleetReadouts, AgentNamesAndPhases) {
    // The kind is compared exactly, so "Claude" finds nothing. For a shell the provider decides,
    // and there several spellings lead to one agent: "Anthropic" and "claude-code" both give
    // "Claude Code". An unknown provider gives no name at all.
    const std::tuple<const char*, std::optional<std::string>, std::optional<std::string>> names[] = {
        {"claude", std::nullopt, "Claude Code"}, {"codex", std::nullopt, "Codex"},
        {"shell", "Anthropic", "Claude Code"},   {"shell", "claude-code", "Claude Code"},
        {"shell", "OpenAI", "Codex"},            {"shell", std::nullopt, std::nullopt},
        {"shell", "gemini", std::nullopt},       {"Claude", std::nullopt, std::nullopt},
    };
    for (const auto& [kind, provider, expected] : names) {
        NativeFleetSession s = deskSession();
        s.kind = kind;
        s.provider = provider;
        EXPECT_EQ(pairedAgentName(s), expected) << kind;
    }
    using P = SessionActivity::Phase;
    // The screen matters for idle, which is ready at an empty input box and otherwise just open.
    // An unknown state stays open even at an empty box, so the screen alone never makes an agent
    // ready. The remaining states determine the phase in these rows.
    const std::tuple<AgentState, ScreenState, P> phases[] = {
        {AgentState::idle, ScreenState::empty_input_box, P::ready},
        {AgentState::idle, ScreenState::unrecognized, P::open},
        {AgentState::thinking, ScreenState::unrecognized, P::working},
        {AgentState::tool_running, ScreenState::unrecognized, P::tool},
        {AgentState::needs_permission, ScreenState::permission_prompt, P::permission},
        {AgentState::rate_limited, ScreenState::limit_dialog, P::limit},
        {AgentState::unknown, ScreenState::empty_input_box, P::open},
    };
    for (const auto& [state, screen, expected] : phases) {
        NativeFleetSession s = deskSession();
        s.state = state;
        s.screenState = screen;
        EXPECT_EQ(pairedPhase(s), expected);
    }
}

// The sidebar's filters on a paired agent: its own phase rule (ready only at an empty prompt),
// questions under "Needs input", and the search text with the agent, state and questions.
TEST(FleetReadouts, StatusFilterAndSearch) {
    NativeFleetSession s = deskSession();
    // An empty filter lets every session through.
    EXPECT_TRUE(pairedMatchesStatus(s, ""));
    EXPECT_TRUE(pairedMatchesStatus(s, "Ready"));
    s.screenState = ScreenState::unrecognized;
    EXPECT_FALSE(pairedMatchesStatus(s, "Ready")) << "idle away from the prompt is open";
    EXPECT_TRUE(pairedMatchesStatus(s, SessionActivity::title(SessionActivity::Phase::open)));
    s.state = AgentState::thinking;
    s.pendingQuestionCount = 2;
    // Questions are an additional match and do not replace the phase: with two pending, the
    // thinking agent is found under "Needs input" and also under "Working".
    EXPECT_TRUE(pairedMatchesStatus(s, "Needs input"));
    EXPECT_TRUE(pairedMatchesStatus(s, "Working"));
    // The agent comes before the model, so a query may run from one into the other.
    EXPECT_EQ(pairedSearchText(s), "Fix the parser Desk quor Claude Code claude-opus-4 " +
                                       std::string(displayName(AgentState::thinking)) + " 2 questions");
    // With these gone and a shell without a provider, four parts of the text are missing. Each
    // takes its separating space with it, so no double spaces are left to defeat a search.
    s.project.reset();
    s.model.reset();
    s.pendingQuestionCount.reset();
    s.kind = "shell";
    EXPECT_EQ(pairedSearchText(s), "Fix the parser Desk " + std::string(displayName(AgentState::thinking)));
}

TEST(FleetReadouts, WhichSessionsAreShownAndSendable) {
    // The three flags are the expected answers of sessionFor, canSendTo and canInspect for the
    // same target.
    struct Case {
        const char* name;
        std::function<void(NativeFleetDirectory&)> change;
        bool visible, sendable, readable;
    };
    // The changes reach into fixed places of the test directory: its session at 0, the local
    // router at host 0 and the desk router at host 1.
    const auto session = [](NativeFleetDirectory& d) -> NativeFleetSession& { return d.sessions[0]; };
    const auto desk = [](NativeFleetDirectory& d) -> NativeFleetHost& { return d.hosts[1]; };
    // Either capability is enough to show a session, and each permits just its own action. Trouble
    // with the local router stops sending but leaves the session visible and readable. A target or
    // peer listed twice hides the session, because there is no telling which entry is meant.
    const Case cases[] = {
        {"as it is", [](NativeFleetDirectory&) {}, true, true, true},
        {"busy agent", [&](auto& d) { session(d).screenState = ScreenState::unrecognized; }, true, false, true},
        {"agent refuses prompts", [&](auto& d) { session(d).canSend = false; }, true, false, true},
        {"read only router", [&](auto& d) { desk(d).capabilities = {"inspect"}; }, true, false, true},
        {"send only router", [&](auto& d) { desk(d).capabilities = {"send"}; }, true, true, false},
        {"neither granted", [&](auto& d) { desk(d).capabilities = {}; }, false, false, false},
        {"router offline", [&](auto& d) { desk(d).availability = "offline"; }, false, false, false},
        {"label differs", [&](auto& d) { session(d).deviceLabel = "Laptop"; }, false, false, false},
        {"label composed another way",
         [&](auto& d) {
             // One label has a single precomposed letter, the other an e followed by a combining
             // accent. The bytes differ but the texts are canonically equal, so the session still
             // belongs to its router.
             desk(d).deviceLabel = "Caf\u00e9";
             session(d).deviceLabel = "Cafe\u0301";
         },
         true, true, true},
        {"ended", [&](auto& d) { session(d).state = AgentState::done; }, false, false, false},
        {"plain shell", [&](auto& d) { session(d).kind = "shell"; }, false, false, false},
        {"unknown kind", [&](auto& d) { session(d).kind = "Shell"; }, false, false, false},
        {"agent in a shell",
         [&](auto& d) {
             session(d).kind = "shell";
             // The provider makes a shell count as an agent, which is enough to show and read it
             // but not to send to it.
             session(d).provider = "claude";
         },
         true, false, true},
        {"same target twice", [&](auto& d) { d.sessions.push_back(d.sessions[0]); }, false, false, false},
        {"peer listed twice", [&](auto& d) { d.hosts.push_back(d.hosts[1]); }, false, false, false},
        {"two local routers", [&](auto& d) { d.hosts.push_back(d.hosts[0]); }, true, false, true},
        {"local router offline", [&](auto& d) { d.hosts[0].availability = "paused"; }, true, false, true},
        {"local id not a UUID", [&](auto& d) { d.hosts[0].hostID = "me"; }, true, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NativeFleetDirectory d = deskDirectory();
        c.change(d);
        EXPECT_EQ(fleet::sessionFor(d, deskTarget()).has_value(), c.visible);
        EXPECT_EQ(fleet::canSendTo(d, deskTarget()), c.sendable);
        EXPECT_EQ(fleet::canInspect(d, deskTarget()), c.readable);
    }
    NativeFleetDirectory d = deskDirectory();
    EXPECT_FALSE(fleet::hostFor(d, deskTarget("sess-1", 0)));
    // The desk's host id combined with the "local" peer fits no router, so a matching host id
    // alone does not find one.
    EXPECT_FALSE(fleet::hostFor(d, {deskHost, "local", "sess-1", 100}));
    EXPECT_EQ(fleet::localHostID(d), std::string(localHost));
}

TEST(FleetReadouts, MostRecentFirstThenByLabelTitleAndId) {
    NativeFleetDirectory d = deskDirectory();
    d.sessions.clear();
    const auto add = [&](const char* id, const char* title, std::optional<std::int64_t> output) {
        NativeFleetSession s = deskSession(id, title);
        // When there is no output time, the start time takes its place in the ordering.
        s.lastOutputAt = output;
        d.sessions.push_back(s);
    };
    add("a", "Old", 50);      // older than its start: its output time counts
    add("b", "Zeta", 300);
    add("c", "Alpha", 300);
    add("d", "Quiet", std::nullopt);  // started at 100
    add("e", "Alpha", 300);
    // The same title typed decomposed and precomposed: equal, so the ids decide.
    add("g", "Cafe\u0301", 400);
    add("f", "Caf\u00e9", 400);
    std::vector<std::string> order;
    for (const auto& s : fleet::visibleSessions(d)) order.push_back(s.target.sessionID);
    // f and g share 400 and an equal title, so the id puts f first although g was added earlier.
    // At 300 "Alpha" comes before "Zeta", and c before e. Then d counts with its start of 100,
    // ahead of a with its output at 50.
    EXPECT_EQ(order, (std::vector<std::string>{"f", "g", "c", "e", "b", "d", "a"}));
    EXPECT_EQ(canonicalText("Cafe\u0301"), "Caf\u00e9");
    EXPECT_EQ(canonicalText("plain"), "plain");
}

// A grant is checked against the peer and the installation it names. For incoming peers the
// question is also whether it gives more than the present grant, since widening needs stronger
// evidence than keeping or narrowing.
TEST(FleetReadouts, WhichGrantDecisionsMayBeApplied) {
    NativeFleetHost host = deskDirectory().hosts[1];
    host.observedHostID = deskHost;
    host.localGrant = NativeFleetGrant{deskHost, true, true, std::nullopt};
    const auto trust = [](std::string peer, std::string id, bool inspect, bool send,
                          std::optional<bool> activity) {
        return NativeFleetTrust{std::move(peer), std::move(id), inspect, send, activity};
    };
    // The accepted decision first; each of the next four changes the peer, the id or the
    // installation and is refused.
    EXPECT_TRUE(fleet::accepts(host, trust("peer-desk", deskHost, true, false, std::nullopt)));
    EXPECT_FALSE(fleet::accepts(host, trust("local", deskHost, true, false, std::nullopt)));
    EXPECT_FALSE(fleet::accepts(host, trust("peer-other", deskHost, true, false, std::nullopt)));
    EXPECT_FALSE(fleet::accepts(host, trust("peer-desk", "not-a-uuid", true, false, std::nullopt)));
    EXPECT_FALSE(fleet::accepts(host, trust("peer-desk", localHost, false, false, true)))
        << "a grant goes only to the installation seen on the connection";
    // Taking everything back is addressed to the installation the grant names.
    host.observedHostID.reset();
    // With nothing observed on the connection, the id in the stored grant suffices, because
    // inspect, send and activity are all being withdrawn.
    EXPECT_TRUE(fleet::accepts(host, trust("peer-desk", deskHost, false, false, false)));
    // Once the grant names no installation either, even a withdrawal has nobody to go to.
    host.localGrant->hostID.reset();
    EXPECT_FALSE(fleet::accepts(host, trust("peer-desk", deskHost, false, false, std::nullopt)));

    NativeFleetIncomingPeer peer;
    peer.hostID = deskHost;
    // The peer starts out merely configured, never observed, and holding the right to inspect and
    // nothing else.
    peer.inboundEvidence = "configured";
    peer.incomingGrant = NativeFleetGrant{deskHost, true, false, false};
    const auto incoming = [](bool inspect, bool send, std::optional<bool> activity) {
        return NativeFleetIncomingTrust{deskHost, inspect, send, activity};
    };
    EXPECT_TRUE(fleet::accepts(peer, incoming(true, false, std::nullopt))) << "keeping is fine";
    EXPECT_TRUE(fleet::accepts(peer, incoming(false, false, false))) << "narrowing is fine";
    EXPECT_FALSE(fleet::accepts(peer, incoming(true, true, false))) << "unverified cannot widen";
    // Activity counts as a widening just as send does.
    EXPECT_FALSE(fleet::accepts(peer, incoming(true, false, true)));
    peer.inboundEvidence = "verified";
    // Verified evidence does not suffice without a time of observation; once observedAt is set,
    // the same decision passes.
    EXPECT_FALSE(fleet::accepts(peer, incoming(true, true, true))) << "never observed";
    peer.observedAt = 5;
    EXPECT_TRUE(fleet::accepts(peer, incoming(true, true, true)));

    auto d = deskDirectory();
    NativeFleetIncomingPeer twin = peer;
    NativeFleetIncomingPeer self = peer;
    self.hostID = localHost;
    NativeFleetIncomingPeer other = peer;
    other.hostID = "33333333-3333-4333-8333-333333333333";
    EXPECT_TRUE(fleet::uniqueIncomingPeers(d).empty()) << "no list counts as empty";
    // peer and twin have the same host id, so both are dropped and not merged into one. self has
    // the local router's id and is dropped as well, which leaves other.
    d.incomingPeers = {peer, twin, self, other};
    const auto unique = fleet::uniqueIncomingPeers(d);
    ASSERT_EQ(unique.size(), 1u);
    EXPECT_EQ(unique[0].hostID, other.hostID);
}

}  // namespace
}  // namespace quorlex
