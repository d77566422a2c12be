// The account router's methods: profiles, probes, policy and enrolment; and moving a session
// to another account (switch, and continuing a limited project in a new session).
#include <algorithm>
#include <set>

#include "daemon/clock.hpp"
#include "daemon/conversation.hpp"
#include "daemon/devices.hpp"
#include "daemon/log.hpp"
#include "daemon/methods/methods.hpp"
#include "daemon/router.hpp"
#include "daemon/spawn.hpp"
#include "daemon/supervisor.hpp"
#include "model/ProjectContinuation.hpp"
#include "model/RadozuMethods.hpp"
#include "model/SessionMethods.hpp"
#include "protocol/holder_request.hpp"

namespace quord {

namespace {

using quorlex::ProfileSummary;
using quorlex::SessionKind;
namespace hop = quor_protocol::holder_op;

int liveSessionsOn(const Supervisor& d, const ProfileSummary& p) {
    return static_cast<int>(std::count_if(d.sessions.begin(), d.sessions.end(), [&](const auto& s) {
        return !s->ended() && s->view.profileId == p.id && s->view.provider == p.provider;
    }));
}

ProfileSummary current(const Supervisor& d, const ProfileSummary& p) {
    for (auto& x : routerProfiles(d))
        if (x.uniqueKey() == p.uniqueKey()) return x;
    return p;
}

OrderedJson policyReply(const Router& r) {
    OrderedJson out = r.policy().toJson();
    out["project_continuation"] = r.projectContinuation();
    return out;
}

// ---- Profiles ------------------------------------------------------------------------------

asio::awaitable<OrderedJson> profilesList(Supervisor& d, const Json&) {
    quorlex::RadozuProfilesListResult r;
    r.profiles = routerProfiles(d);
    co_return r.toJson();
}

asio::awaitable<OrderedJson> profilesAdd(Supervisor& d, const Json& params) {
    const auto p = readParams<quorlex::RadozuProfileAddParams>(params);
    const auto& added = d.router.add(p.provider, p.id, p.label, p.email);
    logLine("added " + added.uniqueKey() + " profile");
    co_return current(d, added).toJson();
}

// The provider programs sign in interactively; the daemon has no terminal of its own to run
// them in, so it tells the caller the command instead of starting it.
asio::awaitable<OrderedJson> profilesLogin(Supervisor& d, const Json& params) {
    const auto p = readParams<quorlex::RadozuProfileLoginParams>(params);
    const auto& profile = d.router.profile(p.provider, p.id);
    const bool personal = p.personal.value_or(true);
    quorlex::RadozuProfileLoginResult r;
    r.launched = false;
    r.chromeProfileDir = profile.chromeProfileDir;
    auto command = profile.signInCommand(personal);
    r.message = command ? "Run this in a terminal to sign in: " + *command
                        : "This profile cannot be signed in from here.";
    co_return r.toJson();
}

asio::awaitable<OrderedJson> profilesProbe(Supervisor& d, const Json& params) {
    const auto p = readParams<quorlex::RadozuProfileTargetParams>(params);
    auto probed = co_await d.router.probe(d.io, p.provider, p.id);
    co_return current(d, probed).toJson();
}

// No provider program here offers a reset to redeem; the answer says so.
asio::awaitable<OrderedJson> profilesRedeemReset(Supervisor& d, const Json& params) {
    const auto p = readParams<quorlex::RadozuProfileTargetParams>(params);
    const auto& profile = d.router.profile(p.provider, p.id);
    quorlex::RadozuRedeemResetResult r;
    r.redeemed = false;
    r.message = profile.earnedResetAvailable
                    ? "Redeeming an earned reset is not available on this device."
                    : "No earned reset is available for this account.";
    co_return r.toJson();
}

// Claude free resets are claimed by a browser observer, which this device does not run.
asio::awaitable<OrderedJson> claudeResetStatus(Supervisor&, const Json&) {
    co_return quorlex::RadozuClaudeResetStatusResult{quorlex::ClaudeResetStatus{"disabled", {}}}
        .toJson();
}

// ---- Policy --------------------------------------------------------------------------------

asio::awaitable<OrderedJson> policyGet(Supervisor& d, const Json&) {
    co_return policyReply(d.router);
}

asio::awaitable<OrderedJson> policyUpdate(Supervisor& d, const Json& params) {
    d.router.updatePolicy(params);
    co_return policyReply(d.router);
}

asio::awaitable<OrderedJson> automationGet(Supervisor& d, const Json&) {
    co_return d.router.automation().toJson();
}

asio::awaitable<OrderedJson> automationSet(Supervisor& d, const Json& params) {
    co_return d.router.setAutomation(params).toJson();
}

// ---- Moving a session to another account --------------------------------------------------

// Starts a session like `s` (folder, project, workspace, kind) on `profileId`, with `args`
// after the program's own words.
asio::awaitable<std::shared_ptr<Session>> respawn(Supervisor& d, const Session& s,
                                                  const std::string& profileId,
                                                  const std::optional<quorlex::ModelTier>& tier,
                                                  const std::optional<quorlex::EffortLevel>& effort,
                                                  std::vector<std::string> args = {}) {
    OrderedJson p = OrderedJson::object();
    p["kind"] = std::string(quorlex::rawValue(s.view.kind));
    p["cwd"] = s.view.cwd;
    p["project"] = s.view.project;
    p["workspace"] = s.view.workspace;
    p["profile_id"] = profileId;
    if (tier) p["model_tier"] = std::string(quorlex::rawValue(*tier));
    if (effort) p["effort"] = std::string(quorlex::rawValue(*effort));
    SpawnExtras extras;
    extras.args = std::move(args);
    auto next = co_await spawnSession(d, Json(p), std::move(extras));
    // The new session carries the conversation on: its usage and lineage go back through `s`.
    auto view = next->view;
    view.continuedFromSessionId = s.id();
    d.saveView(*next, std::move(view));
    d.touch();
    co_return next;
}

// The account a session moves to: the named one (which must be free of a limit), else the
// routed one other than its own.
ProfileSummary targetAccount(Supervisor& d, const Session& s,
                             const std::optional<std::string>& named) {
    if (named) {
        const auto& p = d.router.profile(s.view.provider, *named);
        d.router.checkNotHeld(p);
        return p;
    }
    auto routed = accountForSession(d, s.view.kind, std::nullopt, s.view.profileId);
    if (!routed)
        throw RpcError(error_code::no_capacity, "the router knows no other " + s.view.provider + " account");
    return *routed;
}

asio::awaitable<OrderedJson> sessionSwitch(Supervisor& d, const Json& params) {
    const auto p = readParams<quorlex::SessionSwitchParams>(params);
    auto s = d.find(params);
    if (s->ended()) throw RpcError(error_code::session_not_found, "session " + s->id() + " has ended");
    if (s->isShell()) throw RpcError(error_code::invalid_params, "a shell session has no account to switch");
    std::string profileId = s->view.profileId;
    if (p.targetProfileId && *p.targetProfileId != s->view.profileId)
        profileId = targetAccount(d, *s, p.targetProfileId).id;
    // The work goes on in the new session, with the conversation where there is one to resume.
    auto next = co_await respawn(d, *s, profileId, p.targetModelTier, p.effort,
                                 resumeConversation(d, *s, accountHome(d, *s, profileId)));
    // The old run ends as asked for: it handed its work over, it did not fail.
    s->stopRequested = true;
    try {
        co_await d.holder(s, hop::Stop{});
    } catch (const RpcError& e) {
        s->stopRequested = false;
        logLine("session " + s->id() + " was not stopped after its switch: " + e.what());
    }
    d.persist(*s);
    d.poke(*s);
    d.devices->handoffStarted("account_switch", s, next);
    logLine("switched session " + s->id() + " to " + next->id() + " on profile " + profileId);
    co_return quorlex::SessionSwitchResult{snapshot(*next, true)}.toJson();
}

struct ContinueParams {
    std::optional<std::string> profileId;
    static ContinueParams fromJson(const Json& v) {
        const quorlex::ObjectReader in(v);
        in.required<std::int64_t>("expected_started_at");
        return {in.optional<std::string>("profile_id")};
    }
};

bool atUsageLimit(const Session& s) {
    return !s.ended() && (s.screen() == quorlex::ScreenState::limit_dialog ||
                          s.screen() == quorlex::ScreenState::client_reset_wait ||
                          s.agentState() == quorlex::AgentState::rate_limited);
}

void setContinuation(Supervisor& d, Session& s, std::optional<quorlex::ProjectContinuation> c) {
    auto next = s.view;
    next.projectContinuation = std::move(c);
    d.saveView(s, std::move(next));
}

asio::awaitable<OrderedJson> sessionProjectContinue(Supervisor& d, const Json& params) {
    const auto p = readParams<ContinueParams>(params);
    auto s = d.find(params);
    if (s->ended()) throw RpcError(error_code::session_not_found, "session " + s->id() + " has ended");
    if (!d.router.projectContinuation())
        throw RpcError(error_code::invalid_params, "project continuation is switched off in the policy");
    if (s->view.kind == SessionKind::claude)
        throw RpcError(error_code::invalid_params,
                       "a Claude session continues through its own usage-limit menu");
    if (s->isShell())
        throw RpcError(error_code::invalid_params, "a shell session has no account to continue on");
    if (!atUsageLimit(*s))
        throw RpcError(error_code::invalid_params, "session " + s->id() + " is not at its usage limit");
    if (s->view.projectContinuation && s->view.projectContinuation->phase == "staging")
        throw RpcError(error_code::switch_wait, "a continuation of session " + s->id() + " is under way");
    const ProfileSummary account = targetAccount(d, *s, p.profileId);

    // The chain's first session: this one, or the source of the chain it heads.
    std::shared_ptr<Session> source = s;
    const auto& own = s->view.projectContinuation;
    if (own && own->phase == "ready" && own->target_id == s->id())
        for (auto& other : d.sessions)
            if (other->id() == own->source_id && other->view.startedAt == own->source_started_at)
                source = other;
    quorlex::ProjectContinuation record;
    record.operation_id = newUuid();
    record.source_id = source->id();
    record.source_started_at = source->view.startedAt;
    record.previous_id = s->id();
    record.previous_started_at = s->view.startedAt;
    record.device_id = s->view.deviceId;
    record.phase = "staging";
    const auto before = source->view.projectContinuation;
    setContinuation(d, *source, record);
    d.touch();

    std::shared_ptr<Session> head;
    try {
        // The conversation goes on where it stopped, on the next account.
        auto resume = resumeConversation(d, *s, accountHome(d, *s, account.id));
        if (resume.empty()) logLine("session " + s->id() + ": no conversation to resume; the next one starts afresh");
        head = co_await respawn(d, *s, account.id, std::nullopt, std::nullopt, std::move(resume));
    } catch (...) {
        try {
            setContinuation(d, *source, before);
        } catch (const RpcError& e) {
            logLine(e.what());
        }
        d.touch();
        throw;
    }
    record.target_id = head->id();
    record.target_started_at = head->view.startedAt;
    record.phase = "ready";
    setContinuation(d, *head, record);
    setContinuation(d, *source, record);
    d.touch();
    d.devices->handoffStarted("automation", s, head);
    logLine("continued session " + s->id() + " as " + head->id() + " on profile " + account.id);
    co_return record.toJson();
}

const MethodEntry kMethods[] = {
    {method::radozu_profiles_list, profilesList},
    {method::radozu_profiles_add, profilesAdd},
    {method::radozu_profiles_login, profilesLogin},
    {method::radozu_profiles_probe, profilesProbe},
    {method::radozu_profiles_redeem_reset, profilesRedeemReset},
    {method::radozu_profiles_claude_reset_status, claudeResetStatus},
    {method::radozu_policy_get, policyGet},
    {method::radozu_policy_update, policyUpdate},
    {method::radozu_automation_get, automationGet},
    {method::radozu_automation_set, automationSet},
    {method::session_switch, sessionSwitch},
    {method::session_project_continue, sessionProjectContinue},
};

}  // namespace

std::vector<ProfileSummary> routerProfiles(const Supervisor& d) {
    return d.router.profiles([&](const ProfileSummary& p) { return liveSessionsOn(d, p) > 0; });
}

std::optional<ProfileSummary> accountForSession(Supervisor& d, SessionKind kind,
                                                const std::optional<std::string>& named,
                                                const std::optional<std::string>& excludeId) {
    if (kind == SessionKind::shell) return std::nullopt;
    const std::string provider(quorlex::rawValue(kind));
    if (named) {
        const auto* p = d.router.findById(*named);
        if (p && p->provider == provider) d.router.checkNotHeld(*p);
        return std::nullopt;
    }
    auto routed = d.router.route(provider,
                                 [&](const ProfileSummary& p) { return liveSessionsOn(d, p); },
                                 excludeId);
    if (routed) {
        quorlex::RoutingDecisionItem item;
        item.timestamp = nowSecs();
        item.summary = "routed to " + routed->label;
        item.provider = provider;
        item.profileId = routed->id;
        d.router.recordDecision(std::move(item));
    }
    return routed;
}

void noteLimitScreen(Supervisor& d, Session& s) {
    const std::int64_t resetAt = d.router.limitResetAt(s.view.provider, s.view.profileId);
    s.limitResetAt = resetAt;
    if (d.router.findById(s.view.profileId)) d.router.holdForLimit(s.view.profileId, resetAt);
}

asio::awaitable<void> monitorProfiles(Supervisor& d) {
    using namespace std::chrono_literals;
    while (!d.stopping) {
        // A round checks every profile that is due; a failed check waits for the next round,
        // as the failure may be the store's. A profile added meanwhile waits for it too.
        std::set<std::string> tried;
        while (!d.stopping) {
            auto p = d.router.nextCheck(tried);
            if (!p) break;
            tried.insert(p->uniqueKey());
            try {
                co_await d.router.probe(d.io, p->provider, p->id);
            } catch (const std::exception& e) {
                logLine("checking profile " + p->uniqueKey() + " failed: " + e.what());
            }
        }
        const auto round = std::chrono::steady_clock::now() + 60s;
        while (!d.stopping && std::chrono::steady_clock::now() < round) co_await d.waitForChange(round);
    }
}

std::span<const MethodEntry> routerMethods() {
    return kMethods;
}

}  // namespace quord
