// The profile recovery loop: once a minute it recomputes the usage meters and, on the local
// socket, the reading diagnostics, and checks at most one profile whose readings are due.
#include <chrono>

#include "client/CancellableSleep.hpp"
#include "store/ProfileRefreshSchedule.hpp"
#include "store/QuorAppStore.hpp"

namespace quorlex::store {

namespace {

std::int64_t wallSeconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

}  // namespace

void QuorAppStore::setProfileRecoveryPace(std::function<std::int64_t()> wallClock,
                                          std::chrono::milliseconds interval) {
    profileClock_ = wallClock ? std::move(wallClock) : wallSeconds;
    profileRecoveryInterval_ = interval;
}

ProfileRefreshMode QuorAppStore::profileRefreshMode(const ProfileSummary& profile) const {
    return refreshMode(profile, routerCapabilities());
}

void QuorAppStore::recomputeProfileReadings(std::int64_t now, bool diagnostics) {
    const bool disconnected =
        connectionState_.get().kind == ConnectionBadgeState::Kind::disconnected;
    const auto& profiles = snapshot_.get().profiles;
    profileMeters_ = disconnected ? std::vector<ProfileMeterEntry>{}
                                  : ProfileMeterEntry::entries(profiles, now);
    if (!diagnostics || disconnected) return;
    ProfileDiagnostics next = profileDiagnostics_;
    next.update(profiles, now);
    profileDiagnostics_ = std::move(next);
}

QCoro::Task<void> QuorAppStore::profileRecoveryLoop(client::CancellationToken cancel) {
    Job counted;
    QPointer<QuorAppStore> self(this);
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
        const std::int64_t now = profileNow();
        const bool local = connectionState_.get().kind == ConnectionBadgeState::Kind::liveSocket;
        recomputeProfileReadings(now, local);
        if (!local) {
            lastClient.reset();
            lastGeneration = 0;
        } else {
            if (!lastClient || lastClient != client_ || lastGeneration != terminalInputGeneration_) {
                schedule = ProfileRefreshSchedule{};
                lastClient = client_;
                lastGeneration = terminalInputGeneration_;
            }
            std::vector<ProfileSummary> candidates;
            for (const auto& p : snapshot_.get().profiles)
                if (probeSupport(p) == ProbeSupport::available) candidates.push_back(p);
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
