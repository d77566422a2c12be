// How the store reads a provider profile's usage records at a moment: which observation its
// windows use, which monitor status applies, whether the user must act, how much capacity is
// left, the one-line capacity summary, how a refresh of it is done and the sentence shown after
// a manual check. Pure functions of model values and the time the caller passes in (whole
// seconds since 1970); the profile views and the store's recovery loop share them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/DeviceSummary.hpp"
#include "model/ProfileSummary.hpp"
#include "model/SessionActivity.hpp"
#include "model/SessionSnapshot.hpp"

namespace quorlex::store {

// How long a reading or reset observation of `source` stays fresh.
std::int64_t freshnessLimit(std::string_view source);

// provider ":" id
std::string accountKey(const ProfileSummary& profile);

// The owning device's readout, when the profile is assigned elsewhere and the readout is a
// verified one from the past.
const ProfileOwnerReadout* trustedOwnerReadout(const ProfileSummary& profile, std::int64_t now);

// The monitor status that applies to the profile, or none when another device watches it.
std::optional<ProfileOwnerReadout::Monitor> effectiveMonitorStatus(const ProfileSummary& profile,
                                                                   std::int64_t now);

// The action that clears a monitor status's reason, and its sentence naming `device`; none for
// a reason the user cannot act on.
struct BlockingAction {
    std::string title;
    std::string detail;
};
std::optional<BlockingAction> blockingAction(const std::optional<ProfileOwnerReadout::Monitor>& status,
                                             std::string_view provider, const std::string& device);

// The action that clears a monitor reason the user must deal with, and its explanation.
std::optional<std::string> blockingActionTitle(const ProfileSummary& profile, std::int64_t now);
std::optional<std::string> blockingActionDetail(const ProfileSummary& profile, std::int64_t now);

enum class UsageWindowKind { fiveHours = 0, week = 1, either = 2 };

// The observation the readouts use for a window: the latest of the trusted owner readout's,
// the local monitor's and the profile's own that carries the window and is not from the future,
// plausible readings first.
std::optional<ProfileUsageObservation> usageObservation(const ProfileSummary& profile,
                                                        UsageWindowKind window, std::int64_t now);

// One usage window of a profile at a moment.
struct WindowReadout {
    std::optional<double> usedPercent;
    std::optional<std::int64_t> resetAt;
    std::optional<std::int64_t> observedAt;
    std::optional<std::string> source;
    bool isStale = false;
    std::int64_t now = 0;

    static WindowReadout of(const ProfileSummary& profile, UsageWindowKind window,
                            std::int64_t now);
    // Neither reset already nor stale, and it has a percentage.
    bool isUsable() const;
    bool windowRenewed() const { return resetAt && *resetAt <= now && !isStale; }
};

struct ResetReading {
    std::string source;
    std::int64_t observedAt = 0;
    std::int64_t availableCount = 0;
};
// The newest earned-reset observation seen between 1 and `now`.
std::optional<ResetReading> newestResetObservation(const ProfileSummary& profile,
                                                   std::int64_t now);

// How much of the allowance is left, and the earned resets in reserve.
struct ProfileCapacity {
    std::optional<double> remaining;
    std::uint64_t fullResets = 0;
    std::uint64_t scopedResets = 0;

    static ProfileCapacity of(const ProfileSummary& profile, std::int64_t now);
    // "—" without a reading; else full resets count 100 each, at most one fraction digit.
    std::string percentText() const;
    // One to three lines: the capacity left, then the full resets and the offers in reserve.
    std::string summaryText() const;
    bool operator==(const ProfileCapacity&) const = default;
};

// The name, provider, e-mail and colour slot a badge shows for an account.
struct ProfileIdentity {
    std::string name;
    std::string provider;
    std::optional<std::string> email;
    int colorSlot = 0;
    bool operator==(const ProfileIdentity&) const = default;
};

// The colour slots of one list of profiles, keyed by colour key ("email/" and the normalised
// e-mail, else "profile/" and the profile key), and the profiles under each profile key. Slots
// come from a hash of the key, so an account keeps its colour whatever the list order, and one
// account seen on two routers (one e-mail) has one colour.
struct ProfileIdentities {
    std::map<std::string, int> colorSlots;
    std::map<std::string, std::vector<const ProfileSummary*>> byProfile;

    // The profiles must outlive the result.
    static ProfileIdentities of(const std::vector<ProfileSummary>& profiles);
    // The identity of one profile; an unknown key takes its start slot.
    ProfileIdentity identity(const ProfileSummary& profile) const;
};

// The account a session on this computer runs on, by its terminal account; none for another
// device, a device listed twice, or an account key that names no profile or two.
std::optional<ProfileIdentity> sessionIdentity(const SessionSnapshot& session,
                                               const std::vector<DeviceSummary>& devices,
                                               const std::vector<ProfileSummary>& profiles);
// The same with the identities of `profiles` worked out once for many sessions.
std::optional<ProfileIdentity> sessionIdentity(const SessionSnapshot& session,
                                               const std::vector<DeviceSummary>& devices,
                                               const std::vector<ProfileSummary>& profiles,
                                               const ProfileIdentities& identities);
// "claude" or "codex": the terminal's account, else the session's kind, else for a shell the
// model's prefix ("gpt-", "claude-"); none when none tells. `activity`, the session's reading
// when the caller holds one, saves reading the screen again.
std::optional<std::string> sessionAgentProvider(const SessionSnapshot& session,
                                                const SessionActivity* activity = nullptr);
// The readout's account words: "<source> · <identity>" with an identity, else
// "Claude Code · Account unconfirmed" or "Codex · Account unconfirmed" for an agent whose
// account is not known; none for a plain shell.
std::optional<std::string> sessionAccountText(const SessionSnapshot& session,
                                              const std::optional<ProfileIdentity>& identity);

std::uint32_t fnv1a32(std::string_view text);
// Trimmed, lower-cased, NFC; none when empty.
std::optional<std::string> normalisedEmail(const std::optional<std::string>& email);
std::string colorKey(const ProfileSummary& profile);
// "Claude Code", "Codex", else the provider word capitalised word by word.
std::string providerDisplayName(std::string_view provider);

// One usage meter of the capacity views, per account.
struct ProfileMeterEntry {
    std::string id;
    std::string profileID;
    ProfileIdentity identity;
    ProfileCapacity capacity;

    static std::vector<ProfileMeterEntry> entries(const std::vector<ProfileSummary>& profiles,
                                                  std::int64_t now);
    bool operator==(const ProfileMeterEntry&) const = default;
};

// "5h 42% remaining · 7d 91% remaining · observed 2m ago", "Usage unverified" or
// "No current usage window".
std::string capacityLine(const ProfileSummary& profile, std::int64_t now);

// The usable windows among `windows` at `now`, as "5h 58% left · 7d 80% left"; empty when
// none is usable. A share outside 0..100 is no share here.
std::string remainingQuotaSummary(const ProfileSummary& profile,
                                  const std::vector<UsageWindowKind>& windows, std::int64_t now);

// What refreshing a profile's usage does.
enum class ProfileRefreshMode { probe = 0, reload = 1, signInCheck = 2 };
ProfileRefreshMode refreshMode(const ProfileSummary& profile,
                               const std::vector<std::string>& capabilities);

// The sentence shown after a manual check of `profile` (as read after it) that started at
// `started`, given the usage observation held for it before.
std::string refreshStatusMessage(const ProfileSummary& profile,
                                 const std::optional<ProfileUsageObservation>& previous,
                                 std::int64_t started, std::int64_t now, ProfileRefreshMode mode);

}  // namespace quorlex::store
