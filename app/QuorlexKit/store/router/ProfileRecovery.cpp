// The profile recovery loop: once a minute it recomputes the usage meters and, on the local
// socket, the reading diagnostics, and checks at most one profile whose readings are due.
#include <chrono>

#include "client/CancellableSleep.hpp"
#include "store/router/ProfileRefreshSchedule.hpp"
#include "store/QuorAppStore.hpp"
#include "store/router/RouterStore.hpp"

namespace quorlex::store {

namespace {

// Whole seconds of the system clock, which can jump forwards or back when the clock is set.
std::int64_t wallSeconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

}  // namespace

// An empty wallClock selects the system clock. The interval is read as each pause begins, so a new
// value applies from the next pause and does not shorten one already running.
void RouterStore::setProfileRecoveryPace(std::function<std::int64_t()> wallClock,
                                          std::chrono::milliseconds interval) {
    store_.profileClock_ = wallClock ? std::move(wallClock) : wallSeconds;
    profileRecoveryInterval_ = interval;
}

ProfileRefreshMode RouterStore::profileRefreshMode(const ProfileSummary& profile) const {
    return refreshMode(profile, routerCapabilities());
}

// The old run is cancelled before a new one starts, so no two runs hold a live token. Calling this
// again with true therefore restarts the loop with an empty schedule.
void RouterStore::followBackgroundSync(bool running) {
    if (profileRecoveryCancel_) {
        profileRecoveryCancel_->cancel();
        profileRecoveryCancel_.reset();
    }
    if (!running) return;
    profileRecoveryCancel_.emplace();
    profileRecoveryLoop(profileRecoveryCancel_->token());
}

void RouterStore::recomputeProfileReadings(std::int64_t now, bool diagnostics) {
    const bool disconnected =
        store_.connectionState().kind == ConnectionBadgeState::Kind::disconnected;
    const auto& profiles = store_.snapshot().profiles;
    // While disconnected the meters are emptied, but the diagnostics keep their last value because
    // of the return below.
    profileMeters_ = disconnected ? std::vector<ProfileMeterEntry>{}
                                  : ProfileMeterEntry::entries(profiles, now);
    if (!diagnostics || disconnected) return;
    // The update works on a copy, so an exception from it leaves the stored diagnostics as they
    // were.
    ProfileDiagnostics next = profileDiagnostics_;
    next.update(profiles, now);
    profileDiagnostics_ = std::move(next);
}

QCoro::Task<void> RouterStore::profileRecoveryLoop(client::CancellationToken cancel) {
    QuorAppStore::Job counted;
    // Becomes null if the store is destroyed while the loop is suspended. It has to be tested
    // after each wait, before any member is touched.
    QPointer<RouterStore> self(this);
    if (cancel.isCancelled()) co_return;
    // Private to this run: a new connection or generation starts the schedule over.
    ProfileRefreshSchedule schedule;
    std::shared_ptr<client::QuorRadozuClient> lastClient;
    std::uint64_t lastGeneration = 0;
    while (true) {
        try {
            co_await client::sleepFor(profileRecoveryInterval_, cancel);
        } catch (const client::Cancelled&) {
            co_return;
        }
        if (!self || cancel.isCancelled()) co_return;
        const std::int64_t now = store_.profileNow();
        const bool local = store_.connectionState().kind == ConnectionBadgeState::Kind::liveSocket;
        recomputeProfileReadings(now, local);
        // Forgetting the client here makes the next pass on a live socket start a new schedule, so
        // each due profile waits its first 120 s again.
        if (!local) {
            lastClient.reset();
            lastGeneration = 0;
        } else {
            if (!lastClient || lastClient != store_.client() || lastGeneration != store_.terminalInputGeneration()) {
                schedule = ProfileRefreshSchedule{};
                lastClient = store_.client();
                lastGeneration = store_.terminalInputGeneration();
            }
            std::vector<ProfileSummary> candidates;
            for (const auto& p : store_.snapshot().profiles)
                if (probeSupport(p) == ProbeSupport::available) candidates.push_back(p);
            // The schedule moves the profile's next due time before the check runs, so a failed
            // check is not repeated on the next pass.
            if (const auto due = schedule.nextProfile(candidates, now)) {
                // The next pause starts only once this check has ended.
                auto checking = checkProfile(due->provider, due->id, true);
                co_await std::move(checking);
                if (!self) co_return;
            }
        }
        if (cancel.isCancelled()) co_return;
    }
}

}  // namespace quorlex::store
