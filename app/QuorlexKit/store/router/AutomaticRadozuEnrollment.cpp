// The automatic-routing account lists and the store's changes of the local router's list.
#include "store/router/AutomaticRadozuEnrollment.hpp"

#include <algorithm>
#include <cerrno>

#include "client/Cancellation.hpp"
#include "model/QuorRPCError.hpp"
#include "protocol/daemon_contract.hpp"
#include "store/QuorAppStore.hpp"

namespace quorlex::store {

namespace {

std::string keyOf(const ManagedAccount& a) { return accountKey(a.provider, a.id); }
std::string keyOf(const ManagedAccountID& a) { return accountKey(a.provider, a.id); }
std::string keyOf(const ProfileSummary& p) { return accountKey(p.provider, p.id); }

// Unix time in seconds, the scale that syncAutomaticRadozus hands on as `now`. That function has
// no store to ask, while the store's own changes use its profileNow().
std::int64_t wallSeconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Either window is enough. A window counts when it reports exactly 100 percent and its reset time
// is known and still ahead, so a full window without a reset time, or one that resets at `now`,
// does not limit the account.
bool isUsageLimited(const ProfileSummary& p, std::int64_t now) {
    const auto full = [now](const UsageWindow& w) {
        return w.reportedPercent == 100.0 && w.resetAt && *w.resetAt > now;
    };
    return full(p.window5h) || full(p.window7d);
}

// 0: free to take work now; 1: busy or signed in for work only; 2: limited or held.
int rotationRank(const ProfileSummary& p, std::int64_t now) {
    const bool limited = isUsageLimited(p, now);
    // A hold with an end time lapses by itself: with heldUntil 1000 and now 1000 the account is
    // free again, even if a hold reason is still set. Without an end time a non-empty reason holds
    // it for as long as the reason stays. A usage limit holds it in both cases.
    const bool held = p.heldUntil ? (limited || now < *p.heldUntil)
                                  : (!p.holdReason.value_or("").empty() || limited);
    if (held) return 2;
    return p.canUsePersonalSignIn() && !p.personalBusy ? 0 : 1;
}

bool holdsKey(const std::vector<ManagedAccount>& list, const std::string& key) {
    // Compares by key, so an entry with a different expiry is still the same account.
    return std::any_of(list.begin(), list.end(), [&](const auto& a) { return keyOf(a) == key; });
}

std::set<std::string> availableKeys(const std::vector<ProfileSummary>& profiles) {
    std::set<std::string> keys;
    for (const auto& p : profiles)
        if (isAvailableForRotation(p)) keys.insert(keyOf(p));
    return keys;
}

void sortByKey(std::vector<ManagedAccountID>& ids) {
    // The lists are compared as vectors, where order counts. A fixed order keeps the same set of
    // accounts from looking like a change that has to be sent.
    std::stable_sort(ids.begin(), ids.end(),
                     [](const auto& a, const auto& b) { return keyOf(a) < keyOf(b); });
}

// The router sets the expiries; what the app sends carries none.
std::vector<ManagedAccount> withoutExpiries(std::vector<ManagedAccount> list) {
    for (auto& a : list) a.expiresAt.reset();
    return list;
}

std::vector<ManagedAccountID> withoutKey(std::vector<ManagedAccountID> ids, const std::string& key) {
    std::erase_if(ids, [&](const auto& a) { return keyOf(a) == key; });
    return ids;
}

bool isConflict(const std::exception_ptr& failure) {
    try {
        // Rethrowing is the way to look at the type behind an exception_ptr. The pointer must not
        // be null, which backgroundRun makes sure of before it asks.
        std::rethrow_exception(failure);
    } catch (const QuorRPCError& error) {
        return error.code() == quor_protocol::error_code::automation_conflict;
    } catch (...) {
        return false;
    }
}

}  // namespace

// ---- Account lists -------------------------------------------------------------------------

std::string accountKey(const std::string& provider, const std::string& id) {
    return provider + ":" + id;
}

bool isAvailableForRotation(const ProfileSummary& p) {
    return !p.assignedElsewhere || p.interactiveGuestAllowed == true;
}

bool isSignedInForRotation(const ProfileSummary& p) {
    // For an account assigned elsewhere a work sign-in does not count: it needs both guest access
    // and a personal sign-in. An unset flag reads as no.
    if (p.assignedElsewhere) return p.interactiveGuestAllowed == true && p.personalSignedIn == true;
    return p.canUsePersonalSignIn() || p.workSignedIn == true;
}

// Works in three steps: filter the given entries, rank the remaining signed-in accounts, then fill
// up. Example with nothing given and a:1, a:2, b:1 at rank 0 and c:1 at rank 2: a:1 comes first,
// b:1 is preferred over a:2 as the second provider, and the rest follow, giving a:1, b:1, a:2,
// c:1.
std::vector<ManagedAccount> rebalancedAccounts(const std::vector<ManagedAccount>& given,
                                               const std::vector<ProfileSummary>& profiles,
                                               const std::set<std::string>& excluding,
                                               std::int64_t now) {
    const auto available = availableKeys(profiles);
    std::vector<ManagedAccount> kept;
    // Sign-in is not checked here, so an account already listed keeps its place after it signs
    // out, as long as it is available and not excluded.
    for (const auto& a : given)
        if (available.contains(keyOf(a)) && !excluding.contains(keyOf(a))) kept.push_back(a);

    struct Candidate {
        int rank;
        std::string key;
        // Points into `profiles`, which outlives the candidates; nothing here may change that
        // vector.
        const ProfileSummary* profile;
    };
    std::vector<Candidate> candidates;
    std::set<std::string> seen;
    for (const auto& p : profiles) {
        const std::string key = keyOf(p);
        // The insert into `seen` has to stay last: a key is then recorded only for a profile that
        // passed the other tests, and a second profile with the same key is dropped.
        if (!isSignedInForRotation(p) || holdsKey(kept, key) || excluding.contains(key) ||
            !seen.insert(key).second)
            continue;
        candidates.push_back({rotationRank(p, now), key, &p});
    }
    // The key breaks ties, so the result does not depend on the order in which the snapshot lists
    // its profiles.
    std::stable_sort(candidates.begin(), candidates.end(), [](const auto& a, const auto& b) {
        return a.rank != b.rank ? a.rank < b.rank : a.key < b.key;
    });

    const auto take = [&](std::vector<Candidate>::iterator it) {
        // Copy first, erase second: the erase invalidates `it`.
        kept.push_back({it->profile->provider, it->profile->id, std::nullopt});
        candidates.erase(it);
    };
    while (kept.size() < 2 && !candidates.empty()) {
        auto pick = candidates.begin();
        if (kept.size() == 1) {
            // The candidates stay sorted while picks are erased, so the front one has the best
            // rank left. Another provider is preferred only within that rank: after a:1, with a:2
            // at rank 0 and b:1 at rank 1, a:2 is taken, because a free account counts for more
            // than a second provider.
            const int best = candidates.front().rank;
            const auto other = std::find_if(candidates.begin(), candidates.end(), [&](const auto& c) {
                return c.rank == best && c.profile->provider != kept.front().provider;
            });
            if (other != candidates.end()) pick = other;
        }
        take(pick);
    }
    for (const auto& c : candidates) kept.push_back({c.profile->provider, c.profile->id, std::nullopt});
    return kept;
}

std::vector<ManagedAccount> retainedAccounts(
    const std::optional<std::vector<ManagedAccount>>& list,
    const std::vector<ProfileSummary>& profiles, std::int64_t now) {
    // No list and an empty list differ. Without a list, three signed-in accounts yield the first
    // two picks; an empty list stays empty.
    if (!list) {
        auto first = rebalancedAccounts({}, profiles, {}, now);
        if (first.size() > 2) first.resize(2);
        return first;
    }
    const auto available = availableKeys(profiles);
    std::vector<ManagedAccount> kept;
    for (const auto& a : *list)
        if (available.contains(keyOf(a))) kept.push_back(a);
    return kept;
}

std::vector<ManagedAccount> toggledAccounts(const std::optional<std::vector<ManagedAccount>>& list,
                                            const std::vector<ProfileSummary>& profiles,
                                            const ProfileSummary& profile, bool including,
                                            bool requiresSignIn, std::int64_t now) {
    // Works on the snapshot's own record of the account, since the caller's copy may carry older
    // flags.
    const auto listed = std::find_if(profiles.begin(), profiles.end(),
                                     [&](const auto& p) { return p.isSameAccount(profile); });
    if (listed == profiles.end() || !isAvailableForRotation(*listed))
        throw AutomaticRoutingUnsupported();
    // Without a list the change starts from the first two picks: if those are a:1 and b:1, adding
    // a:2 gives a:1, b:1, a:2.
    auto base = retainedAccounts(list, profiles, now);
    const std::string key = keyOf(*listed);
    if (!including) {
        // Removal comes before the sign-in tests, so a signed-out account can still be taken out.
        std::erase_if(base, [&](const auto& a) { return keyOf(a) == key; });
        return base;
    }
    if (holdsKey(base, key)) return base;
    if (listed->assignedElsewhere && listed->personalSignedIn != true)
        throw AutomaticRoutingUnsupported();
    // Unlike the refusals above, a missing sign-in leaves the list as it is without an error.
    // setAutomaticAccount asks for this test when the router keeps exclusions; otherwise a
    // signed-out account that is free here may be added.
    if (requiresSignIn && !listed->canUsePersonalSignIn() && listed->workSignedIn != true)
        return base;
    base.push_back({listed->provider, listed->id, std::nullopt});
    return base;
}

std::vector<ManagedAccountID> derivedExclusions(
    const std::vector<ProfileSummary>& profiles,
    const std::optional<std::vector<ManagedAccount>>& current,
    const std::optional<std::vector<ManagedAccountID>>& stored) {
    // A stored but empty list is an answer too: nothing is excluded, and nothing is derived from
    // the accounts missing from the rotation.
    if (stored) return *stored;
    std::vector<ManagedAccountID> out;
    if (!current) return out;
    std::set<std::string> seen;
    // Example: with a:1, a:2 and b:1 available and only a:1 listed, the result is a:2 and b:1.
    // Without this step the first rebalance would enrol accounts the existing list left out.
    // Sign-in plays no part, so signed-out accounts are included as well.
    for (const auto& p : profiles)
        if (isAvailableForRotation(p) && !holdsKey(*current, keyOf(p)) && seen.insert(keyOf(p)).second)
            out.push_back({p.provider, p.id});
    sortByKey(out);
    return out;
}

std::set<std::string> accountKeys(const std::vector<ManagedAccountID>& ids) {
    std::set<std::string> keys;
    for (const auto& a : ids) keys.insert(keyOf(a));
    return keys;
}

namespace {
// The result points into `snapshot` and is valid only as long as that is; null when no device is
// local.
const DeviceSummary* firstLocal(const StateSnapshot& snapshot) {
    const auto found = std::find_if(snapshot.devices.begin(), snapshot.devices.end(),
                                    [](const DeviceSummary& d) { return d.isLocal; });
    return found == snapshot.devices.end() ? nullptr : &*found;
}
}  // namespace

bool radozuSupportsProfileExclusions(const StateSnapshot& snapshot) {
    const DeviceSummary* local = firstLocal(snapshot);
    if (!local) return false;
    const auto& caps = local->capabilities;
    return std::find(caps.begin(), caps.end(), "automation_profile_exclusions") != caps.end();
}

std::optional<std::string> localRadozuIdentity(const StateSnapshot& snapshot) {
    const DeviceSummary* local = firstLocal(snapshot);
    if (!local) return std::nullopt;
    return local->registeredDeviceID.value_or(local->id);
}

AutomaticRoutingUnsupported::AutomaticRoutingUnsupported()
    : std::system_error(std::make_error_code(std::errc::not_supported)) {}

// ---- The store's part ------------------------------------------------------------------------

AutomaticRadozuEnrollment::AutomaticRadozuEnrollment(QuorAppStore& store, bool manages)
    : QObject(&store), store_(store), manages_(manages) {
    // Starting from the current profiles means that the first snapshotChanged asks for a run only
    // if the signed-in set has really changed since construction.
    seenProfiles_ = store.snapshot().profiles;
    for (const auto& p : seenProfiles_)
        if (isAvailableForRotation(p) && isSignedInForRotation(p)) seenSignedIn_.insert(keyOf(p));
    connect(&store, &QuorAppStore::snapshotChanged, this, [this] { noteSnapshot(); });
    connect(&store.events(), &StoreEvents::pollPassEnded, this, &AutomaticRadozuEnrollment::pollPassEnded);
}

AutomaticRadozuEnrollment& automaticEnrollment(QuorAppStore& store) {
    // Relies on the constructor making the enrolment a direct child of the store. The result is
    // dereferenced unchecked, so one must exist before this is called.
    return *store.findChild<AutomaticRadozuEnrollment*>(QString(), Qt::FindDirectChildrenOnly);
}

// A change in who is signed in asks for a run at the next pass; only a router that keeps
// exclusions takes new accounts from a synchronisation.
void AutomaticRadozuEnrollment::noteSnapshot() {
    const StateSnapshot& next = store_.snapshot();
    // Most of the work is skipped while the profiles are equal. A change such as a new usage
    // figure gets past this test but leaves the signed-in set the same, and so asks for no run.
    if (next.profiles == seenProfiles_) return;
    std::set<std::string> signedIn;
    for (const auto& p : next.profiles)
        if (isAvailableForRotation(p) && isSignedInForRotation(p)) signedIn.insert(keyOf(p));
    // The flag is only raised here; pollPassEnded lowers it when it starts a run.
    if (manages_ && radozuSupportsProfileExclusions(next) && signedIn != seenSignedIn_)
        needsRefresh_ = true;
    seenProfiles_ = next.profiles;
    seenSignedIn_ = std::move(signedIn);
}

QCoro::Task<void> AutomaticRadozuEnrollment::syncAutomaticRadozus(
    std::shared_ptr<client::QuorRadozuClient> client, std::optional<std::string> radozuID,
    std::optional<StateSnapshot> snapshot) {
    if (client::isRemote(client->currentTarget())) co_return;
    if (!snapshot) {
        auto reading = client->snapshot();
        snapshot.emplace(co_await std::move(reading));
    }
    const auto& automation = snapshot->policy.automation;
    if (!automation) co_return;
    const auto identity = localRadozuIdentity(*snapshot);
    if (!identity) co_return;
    // A named router is only kept in step, never enrolled afresh.
    if (radozuID && (*radozuID != *identity || !automation->profiles)) co_return;

    // Stays unset for a router that does not keep exclusions; it then plays no part in the
    // comparison below.
    std::optional<std::vector<ManagedAccountID>> exclusions;
    if (radozuSupportsProfileExclusions(*snapshot))
        exclusions = derivedExclusions(snapshot->profiles, automation->profiles,
                                       automation->excludedProfiles);
    const std::int64_t now = wallSeconds();
    // With exclusions, a signed-in account missing from the list can be told from one that was
    // left out, so new ones are enrolled. Without them that difference is unknown, and an existing
    // list is only pruned.
    const auto desired = withoutExpiries(
        exclusions ? rebalancedAccounts(automation->profiles.value_or(std::vector<ManagedAccount>{}),
                                        snapshot->profiles, accountKeys(*exclusions), now)
                   : retainedAccounts(automation->profiles, snapshot->profiles, now));
    // A router without a list is sent one even if it is empty. Newly derived exclusions are sent
    // even when the accounts match: with a:1 listed, b:1 missing and nothing stored, the list
    // stays a:1 but the exclusion of b:1 still has to be recorded.
    const bool send = !automation->profiles || desired != *automation->profiles ||
                      (exclusions && automation->excludedProfiles != exclusions);
    if (!send) co_return;
    AutomaticRoutingSetParams params{automation->revision, desired, exclusions};
    auto setting = client->call<AutomaticRouting>(
        std::string(quor_protocol::method::radozu_automation_set), std::move(params));
    co_await std::move(setting);
}

QCoro::Task<bool> AutomaticRadozuEnrollment::setAutomaticAccount(ProfileSummary profile,
                                                                 bool included) {
    const StateSnapshot snapshot = store_.snapshot();
    // Thrown inside a coroutine, the refusal reaches the caller when it awaits the task, not at
    // the call itself.
    if (store_.connectionState().kind != ConnectionBadgeState::Kind::liveSocket ||
        !snapshot.policy.automation)
        throw AutomaticRoutingUnsupported();
    const AutomaticRouting automation = *snapshot.policy.automation;
    const bool exclusionsKept = radozuSupportsProfileExclusions(snapshot);
    const std::int64_t now = store_.profileNow();
    auto toggled = toggledAccounts(automation.profiles, snapshot.profiles, profile, included,
                                   exclusionsKept, now);
    std::optional<std::vector<ManagedAccountID>> excluded;
    if (exclusionsKept) {
        // The account's key is taken out first in both directions and put back only for a removal,
        // so it cannot appear twice.
        excluded = withoutKey(derivedExclusions(snapshot.profiles, automation.profiles,
                                                automation.excludedProfiles),
                              keyOf(profile));
        if (!included) excluded->push_back({profile.provider, profile.id});
        sortByKey(*excluded);
        // The exclusion has to be in place before this rebalance, or a removed account that is
        // signed in would come straight back. Example: with a:1 and b:1 listed, a:2 signed in and
        // stored exclusions empty, removing b:1 yields a:1, a:2 with b:1 excluded.
        toggled = rebalancedAccounts(toggled, snapshot.profiles, accountKeys(*excluded), now);
    }
    auto applying = applyAutomaticRouting(automation.revision, automation.profiles,
                                          automation.excludedProfiles,
                                          withoutExpiries(std::move(toggled)), std::move(excluded));
    co_return co_await std::move(applying);
}

QCoro::Task<void> AutomaticRadozuEnrollment::includeAllAutomaticAccounts() {
    const StateSnapshot snapshot = store_.snapshot();
    if (store_.connectionState().kind != ConnectionBadgeState::Kind::liveSocket ||
        !snapshot.policy.automation || !radozuSupportsProfileExclusions(snapshot))
        throw AutomaticRoutingUnsupported();
    const AutomaticRouting automation = *snapshot.policy.automation;
    auto all = rebalancedAccounts(automation.profiles.value_or(std::vector<ManagedAccount>{}),
                                  snapshot.profiles, {}, store_.profileNow());
    auto applying =
        applyAutomaticRouting(automation.revision, automation.profiles, automation.excludedProfiles,
                              withoutExpiries(std::move(all)), std::vector<ManagedAccountID>{});
    co_await std::move(applying);
}

QCoro::Task<bool> AutomaticRadozuEnrollment::applyAutomaticRouting(
    std::uint64_t expectedRevision, std::optional<std::vector<ManagedAccount>> currentProfiles,
    std::optional<std::vector<ManagedAccountID>> currentExcluded,
    std::vector<ManagedAccount> profiles, std::optional<std::vector<ManagedAccountID>> excluded) {
    // A missing current list never equals a vector, so a first list is sent even when it is empty.
    if (currentProfiles == profiles && (!excluded || currentExcluded == excluded)) co_return true;
    // The store, and this object as its child, may be gone after a wait. From the first co_await
    // on, use this guarded pointer and the locals, not store_ or other members.
    QPointer<QuorAppStore> store(&store_);
    QuorAppStore::Job counted;
    const auto captured = store_.client();
    AutomaticRouting reply;
    std::exception_ptr failure;
    try {
        AutomaticRoutingSetParams params{expectedRevision, std::move(profiles), std::move(excluded)};
        auto setting = captured->call<AutomaticRouting>(
            std::string(quor_protocol::method::radozu_automation_set), std::move(params));
        reply = co_await std::move(setting);
    } catch (...) {
        // co_await is not allowed inside a catch handler, so the error is kept and the refresh
        // below runs outside it.
        failure = std::current_exception();
    }
    const bool current = store && store->client() == captured;
    if (failure) {
        if (current) {
            auto refreshing = store->refreshSnapshot(true);
            co_await std::move(refreshing);
        }
        std::rethrow_exception(failure);
    }
    if (!current) co_return false;
    // Read after the wait, so whatever else changed in the store meanwhile is kept and only the
    // automation part is replaced.
    StateSnapshot next = store->snapshot();
    next.policy.automation = std::move(reply);
    store->applyLocalEdit(std::move(next));
    co_return true;
}

// ---- Background run ----------------------------------------------------------------------------

void AutomaticRadozuEnrollment::pollPassEnded() {
    if (!manages_ || running_ || !store_.connection().isLocal() ||
        !store_.snapshot().policy.automation)
        return;
    const auto now = clock_();
    // The first eligible pass runs at once, as lastStart_ is still empty. After that, a pass 120
    // seconds after the last start is skipped unless a refresh was asked for, and one at 300
    // seconds runs.
    if (!needsRefresh_ && lastStart_ && now - *lastStart_ < backgroundInterval) return;
    // All three are set before the call, because the coroutine may run on at once and even finish
    // inside it. Clearing needsRefresh_ first also lets a sign-in change during the run ask for
    // another.
    needsRefresh_ = false;
    lastStart_ = now;
    running_ = true;
    backgroundRun(QPointer<QuorAppStore>(&store_), QPointer<AutomaticRadozuEnrollment>(this),
                  store_.client(), store_.snapshot());
}

// The caller drops the returned task, so an error that left this coroutine would go unseen; every
// failure is therefore caught and dealt with here. It is static and reaches the enrolment through
// `self`, which may become null during the wait.
QCoro::Task<void> AutomaticRadozuEnrollment::backgroundRun(
    QPointer<QuorAppStore> store, QPointer<AutomaticRadozuEnrollment> self,
    std::shared_ptr<client::QuorRadozuClient> client, StateSnapshot snapshot) {
    QuorAppStore::Job counted;
    std::exception_ptr failure;
    try {
        auto syncing = syncAutomaticRadozus(client, std::nullopt, std::move(snapshot));
        co_await std::move(syncing);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!store || !self) co_return;
    // Cleared on success and failure alike; while it is set, pollPassEnded starts nothing.
    self->running_ = false;
    if (!failure) co_return;
    // A change made meanwhile moved the revision on: start again at the next pass.
    if (isConflict(failure))
        self->needsRefresh_ = true;
    else if (store->client() == client)
        store->reportFailure(failure);
}

}  // namespace quorlex::store
