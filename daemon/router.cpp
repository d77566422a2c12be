// The account router's state, its store records, routing and probing.
#include "daemon/router.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "daemon/async.hpp"
#include "daemon/clock.hpp"
#include "daemon/limits.hpp"
#include "daemon/log.hpp"
#include "daemon/options.hpp"
#include "daemon/sockets.hpp"
#include "model/RadozuMethods.hpp"
#include "providers/lane_evidence.hpp"
#include "providers/login_check.hpp"
#include "providers/private_files.hpp"
#include "providers/rate_limits.hpp"

namespace quord {

namespace fs = std::filesystem;
using quorlex::ProfileSummary;

namespace {

// Picks the provider account to use, from profile records, a policy and enrolment settings held in
// memory and mirrored in the store. load() fills that memory; later changes to profiles, settings
// and usage are written to the store first, then taken over in memory, then announced through
// changed_, so a write that throws leaves the old state. Usage readings stay apart in usage_ and
// are laid over copies by profiles(), which route() and limitResetAt() judge by. nextCheck() names
// the profile due for a check; probe() runs it on its own thread and feeds the result back through
// save() and observeUsage().
constexpr std::int64_t kFiveHours = 5 * 3600;
constexpr std::size_t kMaxDecisions = 20;
// Bounds the profile list, and also the project pins and each of the two account lists of the
// automatic routing.
constexpr std::size_t kMaxProfiles = 256;

// The first that applies wins: a non-empty configured folder, the environment variable if it is an
// absolute path, then .config/quor-router under HOME. A relative path in the variable is passed
// over, and without a HOME the result is /.config/quor-router.
std::string routerFolder(const DaemonOptions& options) {
    if (options.configDir && !options.configDir->empty()) return *options.configDir;
    if (const char* env = std::getenv("QUOR_RADOZU_CONFIG_DIR"); env && *env == '/') return env;
    const char* home = std::getenv("HOME");
    return (fs::path(home && *home ? home : "/") / ".config" / "quor-router").string();
}

// Profile ids become folder names: letters, digits, '.', '_' and '-', not led by '.' or '-'.
bool safeName(const std::string& id) {
    // With a leading '.' ruled out here and '/' not among the characters below, an id stays one
    // path component and cannot be "..".
    if (id.empty() || id.size() > 64 || id.front() == '.' || id.front() == '-') return false;
    // The parameter is unsigned because std::isalnum is undefined for the negative values that
    // bytes from 0x80 up have where char is signed.
    return std::all_of(id.begin(), id.end(), [](unsigned char c) {
        return std::isalnum(c) || c == '.' || c == '_' || c == '-';
    });
}

// Ids that pass safeName() hold no ':', so "claude:work" splits in one way only, and both
// providers may have a profile "work".
std::string profileKey(const std::string& provider, const std::string& id) {
    return provider + ":" + id;
}

// The latest reading, when it is not older than what the profile holds.
void foldReading(ProfileSummary& p, const quorlex::ProfileUsageObservation& o) {
    // A reading of the same second is still taken. A window the reading lacks keeps the profile's
    // own figure, while usageObservation is replaced whole.
    if (p.usageObservation && p.usageObservation->observedAt > o.observedAt) return;
    if (o.window5h) p.window5h = *o.window5h;
    if (o.window7d) p.window7d = *o.window7d;
    p.usageObservation = o;
}

// A stored reading. Earlier ones were the status line's alone, kept by the profile's id
// without a source.
std::optional<std::pair<std::string, quorlex::ProfileUsageObservation>> storedReading(
    const std::string& key, Json record) {
    // An empty result makes load() set the record aside with its default reason; a DecodeError
    // from fromJson() brings its own.
    if (!record.is_object()) return std::nullopt;
    if (!record.contains("source")) record["source"] = std::string(kStatuslineSource);
    // A window of the wrong type is dropped before decoding, so the rest of the reading stays
    // usable.
    for (const char* window : {"window_5h", "window_7d"})
        if (auto w = record.find(window); w != record.end() && !w->is_object()) record.erase(w);
    auto o = quorlex::ProfileUsageObservation::fromJson(record);
    // A key "work" becomes "claude:work"; one that already holds a ':' is kept as it is.
    return std::pair{key.find(':') == std::string::npos ? profileKey("claude", key) : key,
                     std::move(o)};
}

// The fuller window decides: 20 % of the five hours and 90 % of the seven days give 90.
double usedShare(const ProfileSummary& p) {
    return std::max(p.window5h.usedPercent(), p.window7d.usedPercent());
}

// A hold ends by itself: heldUntil stays in the record but stops counting once that second is
// reached.
bool heldNow(const ProfileSummary& p, std::int64_t now) {
    return p.heldUntil && *p.heldUntil > now;
}

// In seconds: 900 for claude whether held or not, otherwise 300, or 120 while the profile is held.
std::int64_t checkInterval(const ProfileSummary& p, std::int64_t now) {
    if (p.provider == "claude") return 15 * 60;
    return heldNow(p, now) ? 2 * 60 : 5 * 60;
}

// An exclusion beats an enrolment. No list at all enrols every profile that is not excluded, an
// empty list enrols none, and an entry stops counting in the second it expires.
bool enrolled(const quorlex::AutomaticRouting& a, const ProfileSummary& p, std::int64_t now) {
    if (a.excludedProfiles)
        for (const auto& x : *a.excludedProfiles)
            if (x.provider == p.provider && x.id == p.id) return false;
    if (!a.profiles) return true;
    for (const auto& m : *a.profiles)
        if (m.provider == p.provider && m.id == p.id) return !m.expiresAt || *m.expiresAt > now;
    return false;
}

// The settings an update may carry beyond the shared record.
struct PolicyExtras {
    // Unset means the caller did not mention the setting, and updatePolicy() then leaves it as it
    // was.
    std::optional<bool> maxEffortOnly;
    std::optional<bool> projectContinuation;
    static PolicyExtras fromJson(const Json& v) {
        const quorlex::ObjectReader in(v);
        return {in.optional<bool>("max_effort_only"), in.optional<bool>("project_continuation")};
    }
};

quorlex::UsageWindow usageWindow(const quor_providers::RateWindow& w) {
    quorlex::UsageWindow out;
    out.reportedPercent = w.used_percent;
    if (w.reset_at) out.resetAt = static_cast<std::int64_t>(*w.reset_at);
    return out;
}

// An absent window stays absent rather than becoming a zero one, which foldReading() would copy
// over the profile's figure.
std::optional<quorlex::UsageWindow> usageWindow(const std::optional<quor_providers::RateWindow>& w) {
    if (!w) return std::nullopt;
    return usageWindow(*w);
}

// The Codex app server's reading of the account's usage windows, bounded like its login
// check. Throws ProviderError.
quor_providers::CodexRateLimits readCodexRateLimits(const std::string& home) {
    using namespace quor_providers;
    const CodexExchangeLimits limits;
    ChildSpec spec;
    spec.program = "codex";
    spec.args = {"app-server", "--listen", "stdio://"};
    // CODEX_HOME decides which account the child answers for, so the windows read belong to the
    // login kept in `home`.
    spec.env = provider_environment({{"CODEX_HOME", home}});
    spec.cwd = home;
    spec.in = Stdio::pipe;
    spec.out = Stdio::pipe;
    spec.err = Stdio::null;
    ChildProcess child = ChildProcess::start(spec);
    CodexConnection conn(child);
    std::optional<CodexRateLimits> read;
    // The failure is held back instead of leaving the function at once, so the child is shut down
    // before it is thrown again.
    std::optional<ProviderError> failure;
    try {
        conn.send_codex_request(1, "initialize",
                                {{"clientInfo", {{"name", "quord"}, {"version", "0.1"}}}},
                                limits.request);
        // This message carries no id and gets no reply to wait for, so it goes straight to the
        // pipe. It belongs between the two requests: it closes the handshake the first one opened.
        constexpr std::string_view initialized = "{\"method\":\"initialized\",\"params\":{}}\n";
        write_all(child.stdin_fd(), initialized.data(), initialized.size(), std::nullopt);
        read = parse_codex_rate_limits_json(
            conn.send_codex_request(2, "account/rateLimits/read", nlohmann::json::object(),
                                    limits.request)
                .dump());
    } catch (const ProviderError& e) {
        failure = e;
    }
    // End of input tells the server to leave; one still running after limits.shutdown is killed
    // and reaped.
    child.close_stdin();
    if (!child.wait_until(Clock::now() + limits.shutdown)) child.kill_and_reap();
    if (failure) throw *failure;
    // Without a failure the try block ran to its end, so `read` is set here.
    return *read;
}

}  // namespace

// Builds a reading of the same shape whatever its source. resetCredits is left to the caller;
// probe() fills it in for Codex.
quorlex::ProfileUsageObservation usageReading(
    std::string_view source, std::int64_t observedAt,
    const std::optional<quor_providers::RateWindow>& window5h,
    const std::optional<quor_providers::RateWindow>& window7d) {
    quorlex::ProfileUsageObservation o;
    o.source = std::string(source);
    o.observedAt = observedAt;
    o.window5h = usageWindow(window5h);
    o.window7d = usageWindow(window7d);
    return o;
}

// A profile without a personal folder adds no variables. Whatever is not codex gets the Claude
// variable, which relies on add() admitting just the two providers.
std::vector<std::pair<std::string, std::string>> accountEnvironment(const ProfileSummary& p) {
    if (p.personalDir.empty()) return {};
    if (p.provider == "codex") return {{"CODEX_HOME", p.personalDir}};
    return {{"CLAUDE_CONFIG_DIR", p.personalDir}};
}

// The store is not read here: until load() runs the router has no profiles and its default
// settings.
Router::Router(Store& store, const DaemonOptions& options, std::function<void()> changed)
    : store_(store), changed_(std::move(changed)), configDir_(routerFolder(options)) {}

// Destroying a std::thread that is still joinable ends the process. The probe threads also post to
// an io_context they hold by reference, so that context has to outlive this join.
Router::~Router() {
    // A probe is bounded in time; its thread is waited for here.
    for (auto& t : probes_)
        if (t.joinable()) t.join();
}

// Records are decoded one at a time, so an undecodable one is logged or set aside and the rest
// still load. A StoreError ends the loading but keeps what was read before it.
void Router::load() {
    try {
        for (auto& [key, record] : store_.loadRouterRecords("profile")) {
            try {
                // A discarded value stands for text that did not parse; throwing it as a
                // DecodeError sends both kinds of bad record to the same log line.
                if (record.is_discarded()) throw quorlex::DecodeError("it is not JSON", key);
                profiles_.push_back(ProfileSummary::fromJson(record));
            } catch (const quorlex::DecodeError& e) {
                logLine("router profile " + key + " cannot be read (" + e.what() + "); ignored");
            }
        }
        for (auto& [key, record] : store_.loadRouterRecords("setting")) {
            if (record.is_discarded()) continue;
            try {
                if (key == "policy") {
                    policy_ = quorlex::RoutingPolicyView::fromJson(record);
                    // The automatic routing has a record and revision of its own. Any copy inside
                    // the policy is dropped, and policy() puts the current one in.
                    policy_.automation.reset();
                    // A policy record without this member counts as true.
                    projectContinuation_ = record.value("project_continuation", true);
                } else if (key == "automation") {
                    automation_ = quorlex::AutomaticRouting::fromJson(record);
                }
            } catch (const std::exception& e) {
                logLine("router setting " + key + " cannot be read (" + e.what() + "); ignored");
            }
        }
        for (auto& [key, record] : store_.loadProfileUsage()) {
            std::string why = "it is no JSON object";
            try {
                if (auto reading = storedReading(key, record)) {
                    // An earlier daemon's reading may sit beside a later one of the profile.
                    auto [at, added] = usage_.try_emplace(reading->first, reading->second);
                    // Two stored keys can name one profile, such as "work" and "claude:work". The
                    // later observedAt stays, whichever of them is read first.
                    if (!added && at->second.observedAt < reading->second.observedAt)
                        at->second = std::move(reading->second);
                    continue;
                }
            } catch (const quorlex::DecodeError& e) {
                why = e.what();
            }
            // Reached by records that are no object and by those that failed to decode; a usable
            // reading has already gone on with `continue`.
            keepAside(store_, "profile_usage", key, "usage reading " + key, why);
        }
    } catch (const StoreError& e) {
        logLine(std::string("router records were not read: ") + e.what());
    }
}

void Router::observeUsage(const std::string& provider, const std::string& id,
                          quorlex::ProfileUsageObservation reading) {
    // An empty window is turned into an absent one, since foldReading() would otherwise overwrite
    // the profile's last known figure with it.
    for (auto* w : {&reading.window5h, &reading.window7d})
        if (*w && (*w)->isEmpty()) w->reset();
    const std::string key = profileKey(provider, id);
    saveOrRefuse("the usage of profile " + key,
                 [&] { store_.saveProfileUsage(key, reading.toJson()); });
    usage_[key] = std::move(reading);
    changed_();
}

// The result points into usage_ and is null when the profile has no reading yet.
const quorlex::ProfileUsageObservation* Router::usageOf(const std::string& provider,
                                                        const std::string& id) const {
    auto it = usage_.find(profileKey(provider, id));
    return it == usage_.end() ? nullptr : &it->second;
}

std::vector<ProfileSummary> Router::profiles(
    const std::function<bool(const ProfileSummary&)>& busy) const {
    // A copy, so the readings and busy marks added below do not reach the records that save()
    // writes.
    std::vector<ProfileSummary> out = profiles_;
    for (auto& p : out) {
        if (const auto* reading = usageOf(p.provider, p.id)) foldReading(p, *reading);
        // An empty `busy`, as route() passes, leaves this false. workBusy is asked anew on each
        // call, so it is as fresh as the call.
        p.personalBusy = busy && busy(p);
        p.workBusy = quor_providers::is_lane_busy(p.workDir);
    }
    return out;
}

// Gives the stored record without the usage reading laid over it. The reference points into
// profiles_, which add() may reallocate, so copy the record to keep it across an add().
const ProfileSummary& Router::profile(const std::string& provider, const std::string& id) const {
    for (const auto& p : profiles_)
        if (p.provider == provider && p.id == id) return p;
    throw RpcError(error_code::invalid_params, "no " + provider + " profile '" + id + "'");
}

const ProfileSummary* Router::findById(const std::string& id) const {
    for (const auto& p : profiles_)
        if (p.id == id) return &p;
    return nullptr;
}

// The request is checked in full before the disk is touched, and the folders are made before the
// record is saved, so a profile is not recorded without them. If the save throws, the folders
// remain but no profile is listed.
const ProfileSummary& Router::add(const std::string& provider, const std::string& id,
                                  std::string label, std::optional<std::string> email) {
    if (provider != "claude" && provider != "codex")
        throw RpcError(error_code::invalid_params, "provider must be claude or codex");
    if (!safeName(id))
        throw RpcError(error_code::invalid_params,
                       "a profile id is 1 to 64 letters, digits, '.', '_' or '-', not led by '.' "
                       "or '-'");
    checkLength("label", std::optional(label), kMaxNameBytes);
    checkLength("email", email, kMaxNameBytes);
    if (quorlex::hasControlOrFormatCharacter(label) ||
        (email && quorlex::hasControlOrFormatCharacter(*email)))
        throw RpcError(error_code::invalid_params, "label and email must be plain text");
    for (const auto& p : profiles_)
        if (p.provider == provider && p.id == id)
            throw RpcError(error_code::invalid_params, "profile " + provider + ":" + id + " exists");
    if (profiles_.size() >= kMaxProfiles)
        throw RpcError(error_code::invalid_params, "the router keeps at most " +
                                             std::to_string(kMaxProfiles) + " profiles");
    ProfileSummary p;
    p.provider = provider;
    p.id = id;
    p.label = label.empty() ? quorlex::titleCased(id) : std::move(label);
    if (email && !email->empty()) p.email = std::move(email);
    const fs::path root = fs::path(configDir_) / "profiles" / (provider + "-" + id);
    p.personalDir = (root / "personal").string();
    p.workDir = (root / "work").string();
    p.chromeProfileDir = (fs::path(configDir_) / "chrome" / (provider + "-" + id)).string();
    p.preservedInPlace = false;
    try {
        // Parents come before children, so each level passes through ensurePrivateDir() itself.
        // The Chrome folder is only noted in the record, not made here.
        for (const auto& dir : {fs::path(configDir_), fs::path(configDir_) / "profiles", root,
                                fs::path(p.personalDir), fs::path(p.workDir)})
            ensurePrivateDir(dir.string());
    } catch (const std::exception& e) {
        throw RpcError(error_code::storage_error, std::string("the profile's folders were not made: ") +
                                            e.what());
    }
    saveOrRefuse("profile " + p.uniqueKey(),
                 [&] { store_.saveRouterRecord("profile", p.uniqueKey(), p.toJson()); });
    profiles_.push_back(std::move(p));
    changed_();
    // This reference holds until the next add(), which may move the vector's elements.
    return profiles_.back();
}

void Router::save(const ProfileSummary& next) {
    saveOrRefuse("profile " + next.uniqueKey(),
                 [&] { store_.saveRouterRecord("profile", next.uniqueKey(), next.toJson()); });
    // The entry is overwritten in place and the vector keeps its size, which lets holdForLimit()
    // call this while it walks profiles_.
    for (auto& p : profiles_)
        if (p.uniqueKey() == next.uniqueKey()) p = next;
    changed_();
}

// ---- Policy --------------------------------------------------------------------------------

quorlex::RoutingPolicyView Router::policy() const {
    quorlex::RoutingPolicyView v = policy_;
    v.automation = automation_;
    return v;
}

void Router::persistSetting(const std::string& key, const OrderedJson& value) {
    saveOrRefuse("the router's " + key, [&] { store_.saveRouterRecord("setting", key, value); });
}

void Router::updatePolicy(const Json& params) {
    const auto p = readParams<quorlex::RadozuPolicyUpdateParams>(params);
    const auto extra = readParams<PolicyExtras>(params);
    for (const auto* provider : {&p.interactivePreferredProvider, &p.headlessPreferredProvider})
        if (*provider && **provider != "claude" && **provider != "codex")
            throw RpcError(error_code::invalid_params, "a preferred provider is claude or codex");
    if (p.projectPins) {
        if (p.projectPins->size() > kMaxProfiles)
            throw RpcError(error_code::invalid_params, "too many project pins");
        for (const auto& [project, target] : *p.projectPins) {
            checkLength("project_pins", std::optional(project), kMaxNameBytes);
            checkLength("project_pins", std::optional(target), kMaxNameBytes);
        }
    }
    // The update is put together on a copy, so a write that throws leaves neither half an update
    // nor a policy that differs from the stored one. Settings the caller left out keep their
    // value.
    auto next = policy_;
    if (p.interactivePreferredProvider) next.interactivePreferredProvider = *p.interactivePreferredProvider;
    if (p.headlessPreferredProvider) next.headlessPreferredProvider = *p.headlessPreferredProvider;
    if (p.crossFamilyReview) next.crossFamilyReview = *p.crossFamilyReview;
    if (p.modelFallback) next.modelFallback = *p.modelFallback;
    if (p.crossProviderFallback) next.crossProviderFallback = *p.crossProviderFallback;
    if (p.autoFolderTrust) next.autoFolderTrust = *p.autoFolderTrust;
    if (p.codexEarnedResets) next.codexEarnedResets = *p.codexEarnedResets;
    // Pins are replaced as a whole, not merged: a project missing from the new map loses its pin.
    if (p.projectPins) next.projectPins = *p.projectPins;
    if (extra.maxEffortOnly) next.maxEffortOnly = *extra.maxEffortOnly;
    const bool continuation = extra.projectContinuation.value_or(projectContinuation_);
    OrderedJson record = next.toJson();
    // This setting lives outside the policy view, so it is added to the record by hand, under the
    // name load() looks for.
    record["project_continuation"] = continuation;
    persistSetting("policy", record);
    policy_ = std::move(next);
    projectContinuation_ = continuation;
    changed_();
}

quorlex::AutomaticRouting Router::setAutomation(const Json& params) {
    auto p = readParams<quorlex::AutomaticRoutingSetParams>(params);
    // Guards against two callers overwriting each other. At revision 4 a set that expects 4 is
    // stored as 5; a second one still expecting 4 is refused.
    if (p.expectedRevision != automation_.revision)
        throw RpcError(error_code::automation_conflict,
                       "the automatic routing changed (revision " +
                           std::to_string(automation_.revision) + "); read it again");
    const auto& excluded = p.excludedProfiles;
    if (p.profiles.size() > kMaxProfiles || (excluded && excluded->size() > kMaxProfiles))
        throw RpcError(error_code::invalid_params, "too many accounts");
    quorlex::AutomaticRouting next;
    next.revision = automation_.revision + 1;
    next.profiles = std::move(p.profiles);
    // The router keeps exclusions: a set without them keeps the ones it has.
    next.excludedProfiles =
        p.excludedProfiles ? std::move(p.excludedProfiles) : automation_.excludedProfiles;
    // With no exclusions given and none kept, the list is still set, but empty, so the result
    // states it outright.
    if (!next.excludedProfiles) next.excludedProfiles.emplace();
    persistSetting("automation", next.toJson());
    automation_ = next;
    changed_();
    return next;
}

// ---- Routing -------------------------------------------------------------------------------

std::optional<ProfileSummary> Router::route(
    const std::string& provider, const std::function<int(const ProfileSummary&)>& running,
    const std::optional<std::string>& excludeId) const {
    // Gives nothing when the provider has no profile at all, the best usable one otherwise, and
    // throws no_capacity when none is usable. An excluded profile still counts as known, so a
    // provider whose only account is excluded throws too.
    const std::int64_t now = nowSecs();
    bool known = false;
    bool otherReason = false;
    std::vector<std::string> signInNeeded;
    std::optional<ProfileSummary> best;
    std::pair<double, int> bestRank{};
    for (auto& p : profiles({})) {
        if (p.provider != provider) continue;
        known = true;
        if (excludeId && p.id == *excludeId) continue;
        if (!p.signedIn) {
            signInNeeded.push_back(p.label + " (" + p.uniqueKey() + ")");
            continue;
        }
        if (heldNow(p, now) || !enrolled(automation_, p, now) || p.workBusy) {
            otherReason = true;
            continue;
        }
        // A full window rules the account out even when no hold has been recorded for it.
        if (usedShare(p) >= 100) {
            otherReason = true;
            continue;
        }
        // The share is compared first: {35, 9} beats {40, 0}. The running count settles equal
        // shares only, and on a full tie the earlier profile stays.
        const std::pair<double, int> rank{usedShare(p), running ? running(p) : 0};
        if (!best || rank < bestRank) {
            best = p;
            bestRank = rank;
        }
    }
    if (!known) return std::nullopt;
    if (best) return best;
    // Which account to sign in, when that is what stands in the way.
    std::string names;
    for (const auto& n : signInNeeded) names += (names.empty() ? "" : ", ") + n;
    // Sign-in alone is blamed only if nothing else stood in the way. With one account held and
    // another signed out, the general message below is thrown and still names the second.
    if (!signInNeeded.empty() && !otherReason)
        throw RpcError(error_code::no_capacity,
                       "CLI sign-in needed for " + names +
                           ": sign this account in to its provider CLI on this device to use it");
    throw RpcError(error_code::no_capacity,
                   "no signed-in " + provider +
                       " account has capacity now (all are held, busy, full or not enrolled)" +
                       (names.empty() ? std::string() : "; CLI sign-in needed for " + names));
}

// Looks at the recorded hold only; a full usage window without a hold passes.
void Router::checkNotHeld(const ProfileSummary& p) const {
    const std::int64_t now = nowSecs();
    if (heldNow(p, now))
        throw RpcError(error_code::active_rate_limit, "profile " + p.uniqueKey() +
                                                " is at its usage limit until " +
                                                std::to_string(*p.heldUntil));
}

std::int64_t Router::limitResetAt(const std::string& provider,
                                  const std::string& profileId) const {
    const std::int64_t now = nowSecs();
    ProfileSummary p;
    bool known = false;
    for (auto& x : profiles({}))
        if (x.provider == provider && x.id == profileId) p = std::move(x), known = true;
    // A reading can exist for a profile the router has no record of; it is then laid over a blank
    // one, so its windows still count.
    if (!known)
        if (const auto* reading = usageOf(provider, profileId)) foldReading(p, *reading);
    // When both windows are full the later reset counts: one due in an hour and one in three days
    // give three days, as the account is usable only after both.
    std::optional<std::int64_t> full;
    for (const auto* w : {&p.window5h, &p.window7d})
        if (w->resetAt && *w->resetAt > now && w->usedPercent() >= 100)
            full = std::max(full.value_or(0), *w->resetAt);
    if (full) return *full;
    // No window is known to be full, so the five-hour one is taken if its reset lies ahead, else a
    // full five hours (18000 s) from now.
    if (p.window5h.resetAt && *p.window5h.resetAt > now) return *p.window5h.resetAt;
    return now + kFiveHours;
}

void Router::holdForLimit(const std::string& profileId, std::int64_t resetAt) {
    for (const auto& p : profiles_) {
        if (p.id != profileId) continue;
        // The same reset time reported again causes no write and no change notice.
        if (p.heldUntil == resetAt) continue;
        auto next = p;
        next.heldUntil = resetAt;
        next.holdReason = "Usage limit reached";
        // A failed save is logged, not passed on, so the caller carries on; the profile then stays
        // without the new hold.
        try {
            save(next);
        } catch (const RpcError& e) {
            logLine(e.what());
        }
    }
}

// Newest first: the 21st decision pushes out the oldest. Nothing is written to the store here.
void Router::recordDecision(quorlex::RoutingDecisionItem item) {
    policy_.recentDecisions.insert(policy_.recentDecisions.begin(), std::move(item));
    if (policy_.recentDecisions.size() > kMaxDecisions) policy_.recentDecisions.pop_back();
    changed_();
}

// ---- Probing -------------------------------------------------------------------------------

asio::awaitable<ProfileSummary> Router::probe(asio::io_context& io, const std::string& provider,
                                              const std::string& id) {
    // An unknown profile throws here, before a thread is started.
    const ProfileSummary start = profile(provider, id);
    quor_providers::LoginCheckRequest request;
    request.provider = provider;
    request.program = provider;
    request.work_dir = start.personalDir;
    struct Outcome {
        std::optional<bool> signedIn;
        std::optional<quor_providers::CodexRateLimits> usage;
        std::string failure;
    };
    // Shared by the thread and this coroutine. The thread finishes writing before it posts the
    // wake-up, and the coroutine reads only after it, so no lock is needed.
    auto outcome = std::make_shared<Outcome>();
    // Set to the far end of time, the timer serves as a signal: the wait ends when it is
    // cancelled.
    auto done = std::make_shared<asio::steady_timer>(io, std::chrono::steady_clock::time_point::max());
    // The check blocks (a child process, bounded by its limits): it runs on its own thread
    // and wakes the loop when it ends.
    std::erase_if(probes_, [](std::thread& t) {
        // Only threads already joined are dropped; erasing one still joinable would end the
        // process.
        if (!t.joinable()) return true;
        return false;
    });
    probes_.emplace_back([request, outcome, done, &io] {
        try {
            // If the usage read after it throws, signedIn is already set, so the login result
            // survives and only the usage is missing.
            outcome->signedIn = quor_providers::verify_work_login(request);
            if (*outcome->signedIn && request.provider == "codex")
                outcome->usage = readCodexRateLimits(request.work_dir);
        } catch (const std::exception& e) {
            outcome->failure = e.what();
        }
        // Posted rather than cancelled from this thread, because a timer must not be used from two
        // threads at once.
        asio::post(io, [done] { done->cancel(); });
    });
    // The id is kept, not a reference: other probes may start during the wait and make the vector
    // move its threads.
    const auto thread = probes_.back().get_id();
    co_await done->async_wait(awaitTuple());
    for (auto& t : probes_)
        if (t.get_id() == thread) t.join();

    const std::int64_t now = nowSecs();
    // Read again after the wait, so that changes made meanwhile, such as a new hold, are not
    // overwritten with the state from before it.
    ProfileSummary next = profile(provider, id);
    quorlex::ProfileLocalMonitor monitor;
    monitor.deviceID = "local";
    monitor.status.source = std::string(provider == "claude" ? kClaudeCheckSource : kCodexCheckSource);
    monitor.status.lastAttemptAt = now;
    // An unset signedIn means the check itself failed, and the sign-in marks then keep their
    // earlier values. A signed-in Claude account ends as "usage_not_observed", since only Codex is
    // asked for usage here.
    if (outcome->signedIn) {
        next.signedIn = *outcome->signedIn;
        next.personalSignedIn = *outcome->signedIn;
        if (!*outcome->signedIn) monitor.status.reason = "login_not_verified";
        if (*outcome->signedIn && !outcome->usage) monitor.status.reason = "usage_not_observed";
    } else {
        monitor.status.reason = "usage_not_observed";
    }
    if (const auto& u = outcome->usage) {
        auto o = usageReading(monitor.status.source, now, u->window_5h, u->window_7d);
        o.resetCredits = u->available_reset_count;
        next.earnedResetAvailable = u->earned_reset_available;
        monitor.usageObservation = std::move(o);
    }
    next.monitorStatus = monitor.status;
    next.localMonitor = monitor;
    // Saved for failed checks as well: nextCheck() counts from lastAttemptAt, so a failing profile
    // waits its interval instead of being due again at once.
    save(next);
    // The check's reading is one like any other: the latest reading of the profile wins.
    if (monitor.usageObservation) observeUsage(provider, id, *monitor.usageObservation);
    if (!outcome->signedIn)
        throw RpcError(error_code::profile_probe_failed,
                       "Couldn’t check this profile: " + outcome->failure);
    co_return next;
}

// Picks the profile that is longest overdue, leaving out the keys in `skip`, and returns a copy,
// or nothing when none is due.
std::optional<ProfileSummary> Router::nextCheck(const std::set<std::string>& skip) const {
    const std::int64_t now = nowSecs();
    const ProfileSummary* due = nullptr;
    std::int64_t dueAt = 0;
    for (const auto& p : profiles_) {
        if (skip.contains(p.uniqueKey())) continue;
        // A profile without an attempt counts from 0 and is therefore due at once, ahead of those
        // checked before.
        const std::int64_t last = p.localMonitor ? p.localMonitor->status.lastAttemptAt.value_or(0) : 0;
        const std::int64_t at = last + checkInterval(p, now);
        // At 10000, a codex profile last tried at 9800 is due if held (9920) but not otherwise
        // (10100).
        if (at <= now && (!due || at < dueAt)) due = &p, dueAt = at;
    }
    if (!due) return std::nullopt;
    return *due;
}

}  // namespace quord
