// The account router: the provider account profiles with their readings and holds, the
// routing policy, the automatic-routing enrolment, and the choice of an account for a session.
// Kept in the store; every change wakes the long polls.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <asio.hpp>

#include "daemon/rpc.hpp"
#include "daemon/store.hpp"
#include "model/Enumerations.hpp"
#include "model/ProfileSummary.hpp"
#include "model/RoutingPolicyView.hpp"
#include "providers/account_records.hpp"

namespace quord {

struct DaemonOptions;
class Supervisor;
struct Session;

// The sources of usage readings taken here: Claude Code's status line and its hook events,
// and the providers' own usage checks.
inline constexpr std::string_view kStatuslineSource = "claude_usage_gauge";
inline constexpr std::string_view kHookSource = "claude_hook";
inline constexpr std::string_view kClaudeCheckSource = "claude_cli_usage";
inline constexpr std::string_view kCodexCheckSource = "codex_local_personal";

// A reading of the five-hour and seven-day windows as the providers' readers give them.
quorlex::ProfileUsageObservation usageReading(
    std::string_view source, std::int64_t observedAt,
    const std::optional<quor_providers::RateWindow>& window5h,
    const std::optional<quor_providers::RateWindow>& window7d);

class Router {
  public:
    Router(Store& store, const DaemonOptions& options, std::function<void()> changed);
    ~Router();
    Router(const Router&) = delete;
    Router& operator=(const Router&) = delete;

    // Reads what the store keeps; a record that cannot be read is set aside.
    void load();

    // The folder the router's account folders live under.
    const std::string& configDir() const { return configDir_; }

    // ---- Profiles, with their latest usage readings folded in; `busy` tells whether a
    // running session uses the profile.
    std::vector<quorlex::ProfileSummary> profiles(
        const std::function<bool(const quorlex::ProfileSummary&)>& busy) const;
    // Throws "invalid_params" when no such profile exists.
    const quorlex::ProfileSummary& profile(const std::string& provider, const std::string& id) const;
    const quorlex::ProfileSummary* findById(const std::string& id) const;
    // Makes the profile's folders and stores it; refuses bad or taken names.
    const quorlex::ProfileSummary& add(const std::string& provider, const std::string& id,
                                       std::string label, std::optional<std::string> email);
    // Stores a changed profile (refusing with the storage codes) and wakes the long polls.
    void save(const quorlex::ProfileSummary& next);

    // ---- Usage readings, whatever took them. A profile shows its latest one; a reading of a
    // profile the router does not know (yet) is kept for it. Empty windows are dropped.
    void observeUsage(const std::string& provider, const std::string& id,
                      quorlex::ProfileUsageObservation reading);
    const quorlex::ProfileUsageObservation* usageOf(const std::string& provider,
                                                    const std::string& id) const;

    // ---- Policy and enrolment.
    quorlex::RoutingPolicyView policy() const;
    bool projectContinuation() const { return projectContinuation_; }
    // Applies the settings present in `params` (the update request's keys), stored first.
    void updatePolicy(const Json& params);
    // Compare-and-swap on the revision; "automation_conflict" for a stale one.
    quorlex::AutomaticRouting setAutomation(const Json& params);
    quorlex::AutomaticRouting automation() const { return automation_; }

    // ---- Routing. The eligible account of the provider with the most room, or none when
    // the router knows no account of it; "no_capacity" when it knows some and none can take
    // work. `running` counts the live sessions on a profile.
    std::optional<quorlex::ProfileSummary> route(
        const std::string& provider,
        const std::function<int(const quorlex::ProfileSummary&)>& running,
        const std::optional<std::string>& excludeId = std::nullopt) const;
    // Refuses with "active_rate_limit" when the profile is held now.
    void checkNotHeld(const quorlex::ProfileSummary& p) const;
    // A session on the profile shows its limit screen: the profile is held until `resetAt`.
    void holdForLimit(const std::string& profileId, std::int64_t resetAt);
    // When the profile's limit resets, from its readings (a full window's reset, else the
    // five-hour window's), else five hours from now.
    std::int64_t limitResetAt(const std::string& provider, const std::string& profileId) const;
    void recordDecision(quorlex::RoutingDecisionItem item);

    // ---- Probing: runs the provider's login check off the loop, bounded in time, and
    // records the observation. Throws "profile_probe_failed" when the check could not run.
    asio::awaitable<quorlex::ProfileSummary> probe(asio::io_context& io, const std::string& provider,
                                                   const std::string& id);
    // The profile whose own check is due the longest, if any: a Claude profile every 15
    // minutes, a Codex one every 5, or every 2 while a limit holds it; one never checked at once.
    // Profiles named in `skip` ("provider:id") are passed over.
    std::optional<quorlex::ProfileSummary> nextCheck(const std::set<std::string>& skip = {}) const;

  private:
    void persistSetting(const std::string& key, const OrderedJson& value);

    Store& store_;
    std::function<void()> changed_;
    std::string configDir_;
    std::vector<quorlex::ProfileSummary> profiles_;
    std::map<std::string, quorlex::ProfileUsageObservation> usage_;  // by "provider:id"
    quorlex::RoutingPolicyView policy_;
    bool projectContinuation_ = true;
    quorlex::AutomaticRouting automation_;
    std::vector<std::thread> probes_;
};

// The profile's account folder the provider program reads: the personal folder.
std::vector<std::pair<std::string, std::string>> accountEnvironment(
    const quorlex::ProfileSummary& p);

// The profiles as callers read them, with the daemon's live readings folded in.
std::vector<quorlex::ProfileSummary> routerProfiles(const Supervisor& d);
// The account a new session of `kind` runs on: none when the caller named one (refused with
// "active_rate_limit" when it is held) or the router knows no account of the provider.
std::optional<quorlex::ProfileSummary> accountForSession(
    Supervisor& d, quorlex::SessionKind kind, const std::optional<std::string>& named,
    const std::optional<std::string>& excludeId = std::nullopt);
// The session shows its usage-limit screen: its reset time is noted and its account held.
void noteLimitScreen(Supervisor& d, Session& s);
// Checks the profiles by themselves while the daemon runs, one at a time, so that their
// readings stay current without a caller asking.
asio::awaitable<void> monitorProfiles(Supervisor& d);

}  // namespace quord
