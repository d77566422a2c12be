/*
 * Usage flows from the raw records through `usageObservation`, which picks one reading out of up
 * to three holders, into `WindowReadout::of`, and from there into `ProfileCapacity` and the quota
 * summary; `capacityLine` goes to the observations directly. `trustedOwnerReadout` is the common
 * gate for what another device reports, so monitor status, usage and resets accept that data on
 * the same terms. Account badges take a separate path: `ProfileIdentities::of` hands out colour
 * slots over a whole list, and `identity` then looks one profile up in the result.
 * `refreshStatusMessage` sits on top and joins the capacity line, the blocking action and the age
 * of the reading into one sentence. No state is kept between calls, but number texts follow the
 * default `QLocale`.
 */
#include "store/router/ProfileReadings.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>

#include <QLocale>

#include "model/SessionActivity.hpp"
#include "ui/QuorTheme.hpp"

namespace quorlex::store {

namespace {

// `substr` clamps the length, so a text shorter than the prefix compares unequal instead of
// reading past its end.
bool startsWith(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

// Strips these four ASCII characters and nothing else, unlike the Qt trimming in
// `normalisedEmail`.
std::string trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    // An all-blank text must leave here: `substr` throws when it starts at `npos`.
    if (first == std::string::npos) return {};
    const auto last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

bool contains(const std::vector<std::string>& list, std::string_view wanted) {
    return std::find(list.begin(), list.end(), wanted) != list.end();
}

// Any kind but `week` yields the five-hour window, so code that means `either` has to test both
// windows itself, as `carries` and `plausible` do. The reference points into `o` and lasts no
// longer than it.
const std::optional<UsageWindow>& windowOf(const ProfileUsageObservation& o, UsageWindowKind w) {
    return w == UsageWindowKind::week ? o.window7d : o.window5h;
}

// A window that is present but empty counts as missing, so it can't win over a reading with
// content.
bool carries(const std::optional<UsageWindow>& window) { return window && !window->isEmpty(); }

bool carries(const ProfileUsageObservation& o, UsageWindowKind w) {
    if (w == UsageWindowKind::either) return carries(o.window5h) || carries(o.window7d);
    return carries(windowOf(o, w));
}

// A reading that could be true now: a percentage within bounds and a reset still ahead.
bool plausible(const std::optional<UsageWindow>& window, std::int64_t now) {
    if (!carries(window)) return false;
    // A missing percentage makes the window implausible, while a missing reset time does not. A
    // reset time equal to `now` already counts as past.
    const bool percentOK = window->reportedPercent && *window->reportedPercent >= 0 &&
                           *window->reportedPercent <= 100;
    return percentOK && !(window->resetAt && *window->resetAt <= now);
}

bool plausible(const ProfileUsageObservation& o, UsageWindowKind w, std::int64_t now) {
    if (w == UsageWindowKind::either)
        return plausible(o.window5h, now) || plausible(o.window7d, now);
    return plausible(windowOf(o, w), now);
}

// A number as the user's locale writes it, with at most one fraction digit.
std::string localeNumber(double value) {
    // Rounding comes before the whole-number test, so 41.96 becomes 42 and prints without a
    // fraction, while 41.94 prints as 41.9 with the locale's decimal sign.
    const double rounded = std::round(value * 10) / 10;
    const QLocale locale;
    if (rounded == std::floor(rounded))
        return locale.toString(static_cast<qlonglong>(rounded)).toStdString();
    return locale.toString(rounded, 'f', 1).toStdString();
}

std::string age(std::int64_t from, std::int64_t now) {
    return ui::QuorTheme::formatRelativeAge(from, now).toStdString();
}

// One row of the table below: `reason` is matched in full against a monitor status's reason, and
// the other two fields may be null, each with its own fallback in `blockingAction`.
struct Blocking {
    const char* reason;
    const char* title;  // none: the sign-in title of the provider
    const char* detail;
};

constexpr const char* checkSignIn =
    "Check the signed-in account for this profile on %. QUOR retries after the login matches.";
constexpr const char* reviewPermissions =
    "On %, review the browser observer\u2019s own access in System Settings \u203a Privacy & "
    "Security \u203a Accessibility.";
// `%` stands for the device; none for the detail: the title, " on ", the device, ".".
constexpr Blocking blockingReasons[] = {
    {"cli_workspace_trust_required", "Open a trusted project",
     "Open a project you trust with this Claude Code login on %. QUOR retries automatically."},
    {"profile_unqualified", nullptr, checkSignIn},
    {"profile_identity_mismatch", nullptr, checkSignIn},
    {"login_not_verified", nullptr, checkSignIn},
    {"organization_mismatch", "Check the Claude organization", checkSignIn},
    {"no_chrome_profile_label", "Link the browser profile", nullptr},
    {"accessibility_permission_missing", "Review observer permissions", reviewPermissions},
    {"host_access_required", "Review observer permissions", reviewPermissions},
    {"quor_usage_reader_update_required", "Update the usage reader", nullptr},
};


}  // namespace

// Seconds: half an hour for sources that start with `claude_`, twenty minutes for the rest.
// Callers treat an age equal to the limit as still fresh, so a `claude_` reading goes stale at
// 1801 seconds.
std::int64_t freshnessLimit(std::string_view source) {
    return startsWith(source, "claude_") ? 1800 : 1200;
}

std::string accountKey(const ProfileSummary& profile) { return profile.uniqueKey(); }

// Returns a pointer into `profile`, valid while that object lives and its readout is unchanged.
// Null also covers a missing observation time, one below 1 and one later than `now`, so a device
// whose clock runs ahead is ignored until `now` catches up.
const ProfileOwnerReadout* trustedOwnerReadout(const ProfileSummary& profile, std::int64_t now) {
    const auto& r = profile.ownerReadout;
    if (!profile.assignedElsewhere || !r || r->state != ProfileOwnerReadout::State::verified ||
        !r->observedAt || *r->observedAt < 1 || *r->observedAt > now)
        return nullptr;
    return &*r;
}

// The order of the tests sets the precedence: an explicit "monitored elsewhere" beats even a local
// monitor, and a local monitor beats the owner's readout and the profile's own status.
std::optional<ProfileOwnerReadout::Monitor> effectiveMonitorStatus(const ProfileSummary& profile,
                                                                   std::int64_t now) {
    if (profile.usageMonitoredElsewhere == true) return std::nullopt;
    // With the flag not set, a monitor device ID and no local monitor are taken to mean that
    // another device does the watching.
    if (!profile.usageMonitoredElsewhere && !profile.localMonitor && profile.usageMonitorDeviceID)
        return std::nullopt;
    if (profile.localMonitor) return profile.localMonitor->status;
    // Assigned to another device: only what that device verified counts.
    if (profile.assignedElsewhere) {
        if (const auto* readout = trustedOwnerReadout(profile, now)) return readout->monitorStatus;
        // Does not fall through to `profile.monitorStatus`: for a profile assigned elsewhere, that
        // status must not stand in for a missing verified one.
        return std::nullopt;
    }
    return profile.monitorStatus;
}

std::optional<BlockingAction> blockingAction(const std::optional<ProfileOwnerReadout::Monitor>& status,
                                             std::string_view provider, const std::string& device) {
    if (!status || !status->reason) return std::nullopt;
    // A reason without a row here gives no action, so a new reason that the user can act on needs
    // its own row.
    for (const auto& b : blockingReasons) {
        if (*status->reason != b.reason) continue;
        BlockingAction action;
        // Rows without a title are the sign-in ones. Every provider other than `claude` gets the
        // Codex wording.
        action.title = b.title ? b.title
                               : (provider == "claude" ? "Check Claude sign-in" : "Check Codex sign-in");
        if (!b.detail) {
            // For the `no_chrome_profile_label` row and the device "Studio" this gives "Link the
            // browser profile on Studio."
            action.detail = action.title + " on " + device + ".";
        } else {
            action.detail = b.detail;
            // Each non-null detail in the table must contain a `%`: without one `find` returns
            // `npos` and `replace` throws. Just the first is replaced, so a detail can name the
            // device once, and a `%` inside the device name does no harm.
            action.detail.replace(action.detail.find('%'), 1, device);
        }
        return action;
    }
    return std::nullopt;
}

namespace {

// Readings seen from here carry no device names.
std::optional<BlockingAction> ownBlockingAction(const ProfileSummary& profile, std::int64_t now) {
    return blockingAction(effectiveMonitorStatus(profile, now), profile.provider,
                          "the monitoring device");
}

}  // namespace

std::optional<std::string> blockingActionTitle(const ProfileSummary& profile, std::int64_t now) {
    if (const auto action = ownBlockingAction(profile, now)) return action->title;
    return std::nullopt;
}

std::optional<std::string> blockingActionDetail(const ProfileSummary& profile, std::int64_t now) {
    if (const auto action = ownBlockingAction(profile, now)) return action->detail;
    return std::nullopt;
}

// Plausibility outranks age: a plausible reading from 100 beats an implausible one from 200, and
// among equals the later one wins. An implausible reading is still returned when nothing better
// exists, so callers must check percentage, reset time and staleness themselves.
std::optional<ProfileUsageObservation> usageObservation(const ProfileSummary& profile,
                                                        UsageWindowKind window, std::int64_t now) {
    // The pointers refer into `profile`, which is why the winner is copied on return. The order
    // matters for ties: with equal plausibility and time the first one stays, so the owner's
    // readout goes before the local monitor, and that before the profile's own.
    std::vector<const ProfileUsageObservation*> candidates;
    if (const auto* readout = trustedOwnerReadout(profile, now))
        if (readout->usageObservation) candidates.push_back(&*readout->usageObservation);
    if (profile.localMonitor && profile.localMonitor->usageObservation)
        candidates.push_back(&*profile.localMonitor->usageObservation);
    if (profile.usageObservation) candidates.push_back(&*profile.usageObservation);
    const ProfileUsageObservation* best = nullptr;
    bool bestPlausible = false;
    for (const auto* o : candidates) {
        // For `either`, one non-empty window is enough to keep the reading as a candidate.
        if (o->observedAt <= 0 || o->observedAt > now || !carries(*o, window)) continue;
        const bool isPlausible = plausible(*o, window, now);
        if (!best || (isPlausible && !bestPlausible) ||
            (isPlausible == bestPlausible && o->observedAt > best->observedAt)) {
            best = o;
            bestPlausible = isPlausible;
        }
    }
    if (!best) return std::nullopt;
    return *best;
}

// Without a usable observation the result may hold nothing but `now`, so each field has to be
// tested before use. The values are copied and don't depend on `profile` afterwards.
WindowReadout WindowReadout::of(const ProfileSummary& profile, UsageWindowKind window,
                                std::int64_t now) {
    WindowReadout r;
    r.now = now;
    if (const auto o = usageObservation(profile, window, now)) {
        if (const auto& w = windowOf(*o, window)) {
            r.usedPercent = w->reportedPercent;
            r.resetAt = w->resetAt;
        }
        r.observedAt = o->observedAt;
        r.source = o->source;
        r.isStale = now - o->observedAt > freshnessLimit(o->source);
    } else if (!profile.assignedElsewhere && !profile.usageObservation) {
        // The router's own figures, with no time of reading.
        const UsageWindow& w = window == UsageWindowKind::week ? profile.window7d : profile.window5h;
        r.usedPercent = w.reportedPercent;
        r.resetAt = w.resetAt;
    }
    return r;
}

bool WindowReadout::isUsable() const {
    return !(resetAt && now >= *resetAt) && !isStale && usedPercent.has_value();
}

// Compares by time alone and doesn't test freshness; `ProfileCapacity::of` does that afterwards.
// On equal times the first candidate stays, in the same order as in `usageObservation`.
std::optional<ResetReading> newestResetObservation(const ProfileSummary& profile,
                                                   std::int64_t now) {
    std::vector<ResetReading> candidates;
    if (const auto* readout = trustedOwnerReadout(profile, now))
        if (const auto& r = readout->resetObservation)
            candidates.push_back({r->source, r->observedAt, r->availableCount});
    if (profile.localMonitor)
        if (const auto& r = profile.localMonitor->resetObservation)
            candidates.push_back(
                {r->source, r->observedAt, static_cast<std::int64_t>(r->availableCount)});
    if (const auto& r = profile.resetObservation)
        candidates.push_back(
            {r->source, r->observedAt, static_cast<std::int64_t>(r->availableCount)});
    std::optional<ResetReading> newest;
    for (const auto& c : candidates) {
        if (c.observedAt < 1 || c.observedAt > now) continue;
        if (!newest || c.observedAt > newest->observedAt) newest = c;
    }
    return newest;
}

// The tightest usable window decides: with 58% of the five hours and 9% of the week used, 42 and
// 91 are left and `remaining` is 42. It stays empty when neither window is usable, which is
// different from 0.
ProfileCapacity ProfileCapacity::of(const ProfileSummary& profile, std::int64_t now) {
    ProfileCapacity capacity;
    for (const auto kind : {UsageWindowKind::fiveHours, UsageWindowKind::week}) {
        const auto readout = WindowReadout::of(profile, kind, now);
        // Router figures have no time of reading, so they count here only if they at least carry a
        // reset time.
        if (!readout.resetAt && !readout.observedAt) continue;
        if (!readout.isUsable()) continue;
        const double left = 100 - *readout.usedPercent;
        capacity.remaining = capacity.remaining ? std::min(*capacity.remaining, left) : left;
    }
    // A stale or missing reset observation leaves the count at 0. A negative count is raised to 0
    // before the cast, since -1 would turn into a huge unsigned number.
    std::uint64_t count = 0;
    if (const auto reset = newestResetObservation(profile, now))
        if (now - reset->observedAt <= freshnessLimit(reset->source))
            count = static_cast<std::uint64_t>(std::max<std::int64_t>(reset->availableCount, 0));
    // The same count means different things per provider: for Codex it adds to the percentage, for
    // Claude it is merely listed. Other providers show neither.
    if (profile.provider == "codex") capacity.fullResets = count;
    if (profile.provider == "claude") capacity.scopedResets = count;
    return capacity;
}

std::string ProfileCapacity::percentText() const {
    if (!remaining) return "\u2014";
    // With 42 left and two full resets this gives "242%". Scoped resets are left out of the sum.
    return localeNumber(static_cast<double>(fullResets) * 100 + *remaining) + "%";
}

std::string ProfileCapacity::summaryText() const {
    const auto counted = [](std::uint64_t n, const char* one, const char* many) {
        return std::to_string(n) + (n == 1 ? one : many);
    };
    // The first line already includes the full resets, and the next one splits them out: "242%
    // remaining in the reported limits." is followed by "42% in the current allowance and 2 full
    // resets in reserve." Without a reading the second line names just the resets.
    std::string text = remaining ? percentText() + " remaining in the reported limits."
                                 : "Usage will appear after a current provider reading.";
    if (fullResets > 0) {
        text += "\n";
        if (remaining) text += localeNumber(*remaining) + "% in the current allowance and ";
        text += counted(fullResets, " full reset", " full resets") + " in reserve.";
    }
    if (scopedResets > 0)
        text += "\n" + counted(scopedResets, " Claude offer", " Claude offers") +
                ". Each offer applies to its own usage limit.";
    return text;
}

// The 32-bit FNV-1a hash: xor first, then multiply, wrapping at 32 bits. Colour slots start from
// this value, so a change to it would recolour accounts.
std::uint32_t fnv1a32(std::string_view text) {
    std::uint32_t hash = 2166136261u;
    for (const char c : text) {
        // The cast keeps bytes above 127 from being sign-extended where `char` is signed, which
        // would alter the upper bits and make the hash depend on the platform.
        hash ^= static_cast<unsigned char>(c);
        hash *= 16777619u;
    }
    return hash;
}

std::optional<std::string> normalisedEmail(const std::optional<std::string>& email) {
    if (!email) return std::nullopt;
    const QString folded = QString::fromStdString(*email).trimmed().toLower();
    if (folded.isEmpty()) return std::nullopt;
    // Composing to NFC makes an accented letter typed as one code point or as two yield the same
    // address, and so the same colour key.
    return folded.normalized(QString::NormalizationForm_C).toStdString();
}

// The prefixes keep the two kinds of key apart, so a profile key can't collide with an e-mail.
// Profiles that share an e-mail share the key.
std::string colorKey(const ProfileSummary& profile) {
    if (const auto email = normalisedEmail(profile.email)) return "email/" + *email;
    return "profile/" + profile.uniqueKey();
}

namespace {

int startSlot(const std::string& key) { return static_cast<int>(fnv1a32(key) % 12); }

}  // namespace

// `byProfile` stores pointers into the vector passed in, so reallocating or destroying that vector
// leaves them dangling. Several profiles under one key are all kept.
ProfileIdentities ProfileIdentities::of(const std::vector<ProfileSummary>& profiles) {
    ProfileIdentities out;
    // A sorted set removes duplicates and fixes the order in which keys claim slots, so collisions
    // resolve alike for any order of the list. Which other keys are present can still move a key
    // that collides.
    std::set<std::string> keys;
    for (const auto& p : profiles) {
        keys.insert(colorKey(p));
        out.byProfile[p.uniqueKey()].push_back(&p);
    }
    // Probing by 5 (prime to 12) visits every base hue before a key goes round again.
    std::set<int> taken;
    for (const auto& key : keys) {
        const int start = startSlot(key);
        // With start 3 the candidates run 3, 8, 1, 6, 11, 4, 9, 2, 7, 0, 5, 10 and then 15, 20 and
        // so on: each round adds 12 but keeps the same remainders. The loop ends because `taken`
        // is finite, and slots of 12 and above appear once a full round is occupied.
        for (int j = 0;; ++j) {
            const int candidate = 12 * (j / 12) + (start + 5 * (j % 12)) % 12;
            if (taken.insert(candidate).second) {
                out.colorSlots[key] = candidate;
                break;
            }
        }
    }
    return out;
}

ProfileIdentity ProfileIdentities::identity(const ProfileSummary& profile) const {
    ProfileIdentity identity;
    identity.email = normalisedEmail(profile.email);
    const std::string label = trimmed(profile.label);
    // The label wins, then the normalised e-mail, then the bare ID. The label is tested after
    // trimming, so one made of blanks counts as missing.
    identity.name = !label.empty() ? label : identity.email ? *identity.email : profile.id;
    identity.provider = profile.provider;
    const std::string key = colorKey(profile);
    const auto slot = colorSlots.find(key);
    // The fallback doesn't probe, so it may give a slot that another key in `colorSlots` holds.
    identity.colorSlot = slot != colorSlots.end() ? slot->second : startSlot(key);
    return identity;
}

std::optional<ProfileIdentity> sessionIdentity(const SessionSnapshot& session,
                                               const std::vector<DeviceSummary>& devices,
                                               const std::vector<ProfileSummary>& profiles) {
    return sessionIdentity(session, devices, profiles, ProfileIdentities::of(profiles));
}

std::optional<ProfileIdentity> sessionIdentity(const SessionSnapshot& session,
                                               const std::vector<DeviceSummary>& devices,
                                               const std::vector<ProfileSummary>& profiles,
                                               const ProfileIdentities& identities) {
    // This is the number of matches, not a device. The test below needs it to be exactly 1 before
    // `local` is dereferenced, because `local` is the end iterator when nothing matches.
    const auto device = std::count_if(devices.begin(), devices.end(),
                                      [&](const DeviceSummary& d) { return d.id == session.deviceId; });
    const auto local = std::find_if(devices.begin(), devices.end(),
                                    [&](const DeviceSummary& d) { return d.id == session.deviceId; });
    if (device != 1 || !local->isLocal) return std::nullopt;
    const auto account = terminalAccount(session);
    if (!account) return std::nullopt;
    const std::string key = account->first + ":" + account->second;
    const ProfileSummary* found = nullptr;
    for (const auto& p : profiles) {
        if (p.uniqueKey() != key) continue;
        // A second match gives up instead of keeping the first, so that a session isn't shown
        // under an account that can't be told apart. For this reason the loop must run through the
        // whole list.
        if (found) return std::nullopt;
        found = &p;
    }
    if (!found) return std::nullopt;
    return identities.identity(*found);
}

// The surest evidence comes first, and the model name is consulted only when neither the account
// nor the kind decides.
std::optional<std::string> sessionAgentProvider(const SessionSnapshot& session,
                                                const SessionActivity* activity) {
    if (const auto account = terminalAccount(session)) return account->first;
    if (session.kind == SessionKind::claude) return "claude";
    if (session.kind == SessionKind::codex) return "codex";
    // A reading passed in is final even if it holds no model; the session is read here only when
    // `activity` is null.
    const auto model = activity ? activity->model : SessionActivity(session).model;
    if (!model) return std::nullopt;
    std::string lower = *model;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (lower.rfind("gpt-", 0) == 0) return "codex";
    if (lower.rfind("claude-", 0) == 0) return "claude";
    return std::nullopt;
}

std::optional<std::string> sessionAccountText(const SessionSnapshot& session,
                                              const std::optional<ProfileIdentity>& identity) {
    if (identity) return "Current session \u00b7 " + identity->name;
    const auto provider = sessionAgentProvider(session);
    if (!provider) return std::nullopt;
    return std::string(*provider == "claude" ? "Claude Code" : "Codex") + " \u00b7 Account unconfirmed";
}

std::string providerDisplayName(std::string_view provider) {
    if (provider == "claude") return "Claude Code";
    if (provider == "codex") return "Codex";
    // The size is passed along because a `string_view` need not end in a null byte.
    QString out = QString::fromUtf8(provider.data(), static_cast<qsizetype>(provider.size())).toLower();
    bool start = true;
    for (QChar& c : out) {
        if (start && c.isLetter()) c = c.toUpper();
        // Only white space starts a new word, so "foo-bar baz" becomes "Foo-bar Baz".
        start = c.isSpace();
    }
    return out.toStdString();
}

std::vector<ProfileMeterEntry> ProfileMeterEntry::entries(
    const std::vector<ProfileSummary>& profiles, std::int64_t now) {
    std::vector<ProfileMeterEntry> out;
    out.reserve(profiles.size());
    // Worked out once over the whole list: doing it per profile would give each its start slot,
    // and two accounts whose hashes meet would share a colour.
    const auto identities = ProfileIdentities::of(profiles);
    for (const auto& p : profiles) {
        ProfileMeterEntry entry;
        entry.id = accountKey(p);
        entry.profileID = p.id;
        entry.identity = identities.identity(p);
        entry.capacity = ProfileCapacity::of(p, now);
        out.push_back(std::move(entry));
    }
    return out;
}

// Windows appear in the order the caller lists them. Unlike `ProfileCapacity::of`, this accepts
// router figures with neither a reset time nor a time of reading.
std::string remainingQuotaSummary(const ProfileSummary& profile,
                                  const std::vector<UsageWindowKind>& windows, std::int64_t now) {
    std::string summary;
    for (const auto kind : windows) {
        const auto readout = WindowReadout::of(profile, kind, now);
        if (!readout.usedPercent || readout.isStale) continue;
        // Here a share outside 0..100 (or not a number) counts as none, and a reset time not
        // after 1970 as no reset time.
        const double used = *readout.usedPercent;
        if (!(used >= 0 && used <= 100)) continue;
        const std::int64_t resetAt = readout.resetAt.value_or(0);
        if (resetAt > 0 && now >= resetAt) continue;
        if (!summary.empty()) summary += " \u00b7 ";
        summary += std::string(kind == UsageWindowKind::week ? "7d " : "5h ") +
                   localeNumber(100 - used) + "% left";
    }
    return summary;
}

std::string capacityLine(const ProfileSummary& profile, std::int64_t now) {
    const auto overall = usageObservation(profile, UsageWindowKind::either, now);
    // Router figures alone don't get past this point: without any observation the profile is
    // unverified, even if `window5h` or `window7d` holds a percentage.
    if (!overall) return "Usage unverified";
    std::vector<std::string> shown;
    for (const auto kind : {UsageWindowKind::fiveHours, UsageWindowKind::week}) {
        // Plain values with a flag each: gcc 12 at -O2 takes optionals assigned on two paths
        // for uninitialised.
        double used = 0;
        bool hasUsed = false;
        std::int64_t resetAt = 0;
        bool stale = false;
        // A missing percentage is stored as 0 with `hasUsed` false, so it isn't mistaken for an
        // unused window. A missing reset time becomes 0, which the `resetAt > 0` test below skips.
        const auto take = [&](const UsageWindow& w) {
            hasUsed = w.reportedPercent.has_value();
            used = w.reportedPercent.value_or(0);
            resetAt = w.resetAt.value_or(0);
        };
        if (const auto o = usageObservation(profile, kind, now)) {
            stale = now - o->observedAt > freshnessLimit(o->source);
            // Possible even though an observation exists: a local monitor may carry just the week,
            // and the five hours then come from the router's figures if the profile has no
            // observation of its own.
            if (const auto& w = windowOf(*o, kind)) take(*w);
        } else if (!profile.assignedElsewhere && !profile.usageObservation) {
            take(kind == UsageWindowKind::week ? profile.window7d : profile.window5h);
        }
        if (hasUsed && (used < 0 || used > 100)) hasUsed = false;
        if (stale || !hasUsed || (resetAt > 0 && resetAt <= now)) continue;
        shown.push_back(std::string(kind == UsageWindowKind::week ? "7d" : "5h") + " " +
                        localeNumber(100 - used) + "% remaining");
    }
    if (shown.empty()) return "No current usage window";
    std::string line;
    for (const auto& text : shown) line += (line.empty() ? "" : " \u00b7 ") + text;
    // The age belongs to the reading chosen for `either`; when the two windows come from different
    // readings, it is not necessarily the age of both.
    return line + " \u00b7 observed " + age(overall->observedAt, now);
}

// Settles how a refresh is done from the strongest evidence down: a local monitor can be probed
// whatever the capabilities are, while the other routes to `probe` need a matching capability.
ProfileRefreshMode refreshMode(const ProfileSummary& profile,
                               const std::vector<std::string>& capabilities) {
    if (profile.localMonitor) return ProfileRefreshMode::probe;
    // Without a probing capability, a profile preserved in place has its saved readings reloaded
    // and never falls through to a sign-in check.
    if (profile.preservedInPlace.value_or(false)) {
        const bool capable =
            contains(capabilities, "profile_capacity_probe") ||
            (profile.provider == "claude" && contains(capabilities, "profile_monitor_readings"));
        return capable ? ProfileRefreshMode::probe : ProfileRefreshMode::reload;
    }
    // A blank e-mail counts as none, so such a Codex profile gets the sign-in check even where the
    // native probe is available.
    if (profile.provider == "codex" && profile.email && !trimmed(*profile.email).empty())
        return contains(capabilities, "native_codex_capacity_probe")
                   ? ProfileRefreshMode::probe
                   : ProfileRefreshMode::signInCheck;
    return ProfileRefreshMode::signInCheck;
}

// Tells a new reading from an old one by comparing it with `previous` and its time with `started`,
// so `previous` must be captured before the check begins.
std::string refreshStatusMessage(const ProfileSummary& profile,
                                 const std::optional<ProfileUsageObservation>& previous,
                                 std::int64_t started, std::int64_t now, ProfileRefreshMode mode) {
    if (mode == ProfileRefreshMode::reload) return "Saved profile readings reloaded.";
    if (mode == ProfileRefreshMode::signInCheck) {
        if (!profile.personalSignedIn) return "CLI sign-in checked.";
        return *profile.personalSignedIn ? "Interactive CLI signed in."
                                         : "Interactive CLI needs sign-in.";
    }
    // The local monitor's reading wins here regardless of age, unlike in `usageObservation`, and
    // the owner's readout isn't considered. Its time hasn't been checked against `now` either,
    // which is why the branches below test it.
    const std::optional<ProfileUsageObservation> obs =
        profile.localMonitor && profile.localMonitor->usageObservation
            ? profile.localMonitor->usageObservation
            : profile.usageObservation;
    const std::string text = capacityLine(profile, now) + ".";
    const auto detail = blockingActionDetail(profile, now);

    // A Claude reading from `verified_capacity_probe` skips this branch and is worded like the
    // other providers' below.
    if (profile.provider == "claude" && !(obs && obs->source == "verified_capacity_probe")) {
        if (obs && obs->source == "claude_cli_usage" && obs->observedAt > 0 &&
            obs->observedAt <= now) {
            const std::string last = "Last Claude Code usage check " + age(obs->observedAt, now) + ".";
            const auto status = effectiveMonitorStatus(profile, now);
            // A reason together with an attempt at or after the reading means the newest attempt
            // brought nothing, so the text speaks of the last check and puts the advice first when
            // there is some.
            const bool laterAttemptFailed = status && status->source == "claude_cli_usage" &&
                                            status->reason && status->lastAttemptAt &&
                                            *status->lastAttemptAt >= obs->observedAt;
            if (laterAttemptFailed) return detail ? *detail + " " + last : last;
            // With a start at 1000, a reading from 940 is reported as the last check and one from
            // 1005 as a check just made, unless it equals `previous`.
            if ((previous && *previous == *obs) || obs->observedAt < started) return last;
            return "Claude Code usage checked " + age(obs->observedAt, now) + ".";
        }
        if (detail) return *detail;
        std::optional<std::int64_t> latestChrome;
        // Keeps the latest valid Chrome time of the usage and reset observations. `value_or(at)`
        // lets the first one through without a special case.
        const auto consider = [&](const std::string& source, std::int64_t at) {
            if (source == "claude_chrome" && at > 0 && at <= now)
                latestChrome = std::max(latestChrome.value_or(at), at);
        };
        if (obs) consider(obs->source, obs->observedAt);
        if (profile.localMonitor && profile.localMonitor->resetObservation)
            consider(profile.localMonitor->resetObservation->source,
                     profile.localMonitor->resetObservation->observedAt);
        else if (profile.resetObservation)
            consider(profile.resetObservation->source, profile.resetObservation->observedAt);
        if (latestChrome) return "Chrome checked " + age(*latestChrome, now) + ".";
        return "No newer provider reading. " + text;
    }

    if (profile.localMonitor && detail) return *detail;
    // Sources outside this list never lead to "Provider checked.", however recent the reading.
    static const std::vector<std::string> providerSources = {
        "verified_capacity_probe", "codex_work_usage", "codex_local_personal", "codex_local_work"};
    if (obs && contains(providerSources, obs->source)) {
        if (previous && *previous == *obs) return "No newer provider reading. " + text;
        // Both ends are inclusive. A reading from before the start or after `now` falls through to
        // the last line and is not credited to this check.
        if (started <= obs->observedAt && obs->observedAt <= now) return "Provider checked. " + text;
    }
    return "No newer provider reading. " + text;
}

}  // namespace quorlex::store
