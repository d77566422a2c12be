/*
 * Turns profile summaries into table rows and supplies the texts, search, sorting and column
 * widths the table needs. profileRows resolves device names and builds each row through
 * RadozuProfileRow::make, which fixes the state and both window readouts for one moment. That
 * moment is stored in the row, and the row's methods derive their texts from it without reading a
 * clock. orderedRows then filters and sorts the finished rows and returns pointers into the
 * caller's vector. Missing data is carried as an empty optional until a text function turns it
 * into a dash or a sentence, so unknown stays distinct from zero.
 */
#include "store/router/ProfileRows.hpp"

#include <algorithm>
#include <cmath>
#include <set>

#include <QDateTime>
#include <QLocale>
#include <QRegularExpression>
#include <QString>

#include "model/TierHeadroom.hpp"
#include "ui/NaturalOrder.hpp"
#include "ui/QuorTheme.hpp"

namespace quorlex::store {

namespace {

constexpr const char* dash = "\u2014";
constexpr const char* dot = " \u00b7 ";

// Uses the view's own length, so the text need not end in a null character.
QString qstr(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

std::string countdown(std::optional<std::int64_t> to, std::int64_t now) {
    return ui::QuorTheme::formatCountdown(to, now).toStdString();
}

std::string relativeAge(std::int64_t from, std::int64_t now) {
    return ui::QuorTheme::formatRelativeAge(from, now).toStdString();
}

// At most one fraction digit, grouped as the locale writes numbers.
std::string decimalText(double value) {
    // Rounding comes before the whole-number test, so 99.96 becomes 100 and is written without a
    // fraction, while 12.34 becomes 12.3.
    const double rounded = std::round(value * 10) / 10;
    const QLocale locale;
    if (rounded == std::floor(rounded))
        return locale.toString(static_cast<qlonglong>(rounded)).toStdString();
    return locale.toString(rounded, 'f', 1).toStdString();
}

// The limit depends on the source, and a reading exactly at its limit is still fresh.
bool fresh(std::string_view source, std::int64_t observedAt, std::int64_t now) {
    return now - observedAt <= freshnessLimit(source);
}

// Every kind other than week maps to the five-hour window, so carries and valid deal with either
// before they call this.
const std::optional<UsageWindow>& windowOf(const ProfileUsageObservation& o, UsageWindowKind w) {
    return w == UsageWindowKind::week ? o.window7d : o.window5h;
}

bool carries(const ProfileUsageObservation& o, UsageWindowKind w) {
    if (w == UsageWindowKind::either) return true;
    return windowOf(o, w).has_value();
}

// An unset value fails, and so does NaN, since both comparisons are false for it.
bool validShare(const std::optional<double>& percent) {
    return percent && *percent >= 0 && *percent <= 100;
}

// Call this only after carries has returned true, because the window is dereferenced without a
// test. A window whose reset time equals now has already ended and is not valid; one without a
// reset time can be.
bool valid(const ProfileUsageObservation& o, UsageWindowKind w, std::int64_t now) {
    if (!fresh(o.source, o.observedAt, now)) return false;
    if (w == UsageWindowKind::either) return true;
    const auto& window = windowOf(o, w);
    return validShare(window->reportedPercent) && !(window->resetAt && *window->resetAt <= now);
}

// When heldUntil is set it decides alone: once that time is reached the hold is over, even if a
// reason text is still there. Without it, a non-empty reason means an open-ended hold.
bool isHeldAt(const ProfileSummary& p, std::int64_t now) {
    if (p.heldUntil) return now < *p.heldUntil;
    return p.holdReason && !p.holdReason->empty();
}

// Just 100 percent exactly counts as full. A missing reset time, or one below 1, is treated as
// unknown and does not clear the full state; a real reset time at or before now does.
bool fullWindow(const std::optional<UsageWindow>& window, std::int64_t now) {
    if (!window || !validShare(window->reportedPercent) || *window->reportedPercent != 100)
        return false;
    return !window->resetAt || *window->resetAt < 1 || *window->resetAt > now;
}

// Case- and diacritic-blind form for the search.
QString folded(const QString& text) {
    // Decomposition splits an accented letter into its base letter and a combining mark, and the
    // loop then drops the mark. An É in a name and a plain e in the query thus end up equal.
    const QString decomposed = text.normalized(QString::NormalizationForm_D);
    QString out;
    out.reserve(decomposed.size());
    for (const QChar c : decomposed)
        if (c.category() != QChar::Mark_NonSpacing) out.append(c);
    return out.toCaseFolded();
}

// Letter case ignored, runs of digits by their value, the rest by the locale's order.
int naturalCompare(const QString& a, const QString& b) {
    // Compares the digit-free runs that start at i and j. Both indexes are moved to the end of
    // their run before the result is known, so that the caller can go on with the digits when the
    // runs are equal.
    const auto text = [](const QString& x, qsizetype& i, const QString& y, qsizetype& j) {
        qsizetype ei = i, ej = j;
        while (ei < x.size() && !x[ei].isDigit()) ++ei;
        while (ej < y.size() && !y[ej].isDigit()) ++ej;
        const QString tx = x.mid(i, ei - i), ty = y.mid(j, ej - j);
        i = ei;
        j = ej;
        if (const int c = QString::localeAwareCompare(tx, ty)) {
            // A text that is a prefix of the other goes first, whatever follows.
            if (ty.startsWith(tx) || tx.startsWith(ty)) return tx.size() < ty.size() ? -1 : 1;
            return c < 0 ? -1 : 1;
        }
        return 0;
    };
    // Both texts are case-folded first, so the indexes used by the callback refer to the folded
    // copies and not to a and b.
    return ui::naturalCompare(a.toCaseFolded(), b.toCaseFolded(), [](QChar c) { return c.isDigit(); }, text);
}

bool containsIgnoringCase(const std::string& text, std::string_view word) {
    return QString::fromStdString(text).contains(qstr(word), Qt::CaseInsensitive);
}

}  // namespace

// ---- Availability ------------------------------------------------------------------------

std::string_view fleetStateText(FleetProfileState state) {
    // These texts are also looked up in reverse by fleetStateFromText and searched by matches, so
    // they must stay distinct from one another.
    switch (state) {
        case FleetProfileState::available: return "Ready";
        case FleetProfileState::assigned: return "Other device";
        case FleetProfileState::busy: return "In use";
        case FleetProfileState::signIn: return "Sign in";
        case FleetProfileState::held: return "Paused";
        case FleetProfileState::quota: return "At limit";
        case FleetProfileState::unavailable: return "No model";
    }
    return "Ready";
}

// The match is exact, including letter case. Labels that only stateLabel produces, such as "Usage
// hold", give no state.
std::optional<FleetProfileState> fleetStateFromText(std::string_view text) {
    for (const auto state : allFleetProfileStates)
        if (fleetStateText(state) == text) return state;
    return std::nullopt;
}

// The order of the tests is the order of precedence: a profile that is both assigned elsewhere and
// held is reported as assigned, and one that is both busy and signed out as busy.
FleetProfileState fleetProfileState(const ProfileSummary& p, std::int64_t now) {
    if (p.assignedElsewhere) return FleetProfileState::assigned;
    if (isHeldAt(p, now)) return FleetProfileState::held;
    if (p.personalBusy) return FleetProfileState::busy;
    // The personal sign-in flag wins when it is known; signedIn only fills in when it is unset.
    if (!p.personalSignedIn.value_or(p.signedIn)) return FleetProfileState::signIn;
    for (const auto kind : {UsageWindowKind::fiveHours, UsageWindowKind::week}) {
        // A stale reading that shows the window full still counts.
        if (const auto reading = routerUsageReading(p, kind, now)) {
            if (fullWindow(windowOf(*reading, kind), now)) return FleetProfileState::quota;
        } else if (!p.usageObservation) {
            // The profile's own window fields count only when it has no usage observation at all.
            // An observation that merely lacks this window does not bring them back.
            const UsageWindow& own = kind == UsageWindowKind::week ? p.window7d : p.window5h;
            if (fullWindow(own, now)) return FleetProfileState::quota;
        }
    }
    bool anyTier = false;
    // One tier with headroom left is enough for available. Tiers with unknown headroom are
    // skipped, and if the known ones are all used up the profile is at its limit.
    for (const auto& [tier, name] : EnumTraits<ModelTier>::cases) {
        const auto left = profileTierHeadroom(tier, p, now);
        if (!left) continue;
        if (*left > 0) return FleetProfileState::available;
        anyTier = true;
    }
    if (anyTier) return FleetProfileState::quota;
    // Reached when no tier has a known headroom. A single model hold that is still running makes
    // the state held although isHeldAt is false; stateLabel tells the two apart.
    for (const auto& [model, until] : p.modelHeldUntil)
        if (now < until) return FleetProfileState::held;
    return FleetProfileState::unavailable;
}

// ---- Usage-window readouts -------------------------------------------------------------

std::optional<ProfileUsageObservation> routerUsageReading(const ProfileSummary& p,
                                                          UsageWindowKind window, std::int64_t now) {
    // Collects pointers to the possible readings and copies just the chosen one into the result.
    std::vector<const ProfileUsageObservation*> candidates;
    if (p.localMonitor && p.localMonitor->usageObservation)
        candidates.push_back(&*p.localMonitor->usageObservation);
    // For a profile assigned elsewhere its own usage observation is ignored, and the owner's
    // reading counts only if trustedOwnerReadout accepts it.
    if (p.assignedElsewhere) {
        if (const auto* readout = trustedOwnerReadout(p, now))
            if (readout->usageObservation) candidates.push_back(&*readout->usageObservation);
    } else if (p.usageObservation) {
        candidates.push_back(&*p.usageObservation);
    }
    // A valid reading beats a newer one that is not valid. At 1000, take a fresh reading from 900
    // whose window is still open and one from 950 whose window ended at 940: the one from 900 is
    // returned. The newest seen is the fallback, so callers can get a stale reading and must check
    // its age.
    const ProfileUsageObservation* newestSeen = nullptr;
    const ProfileUsageObservation* newestValid = nullptr;
    for (const auto* o : candidates) {
        // Readings without a real time or dated after now are dropped, as are those that say
        // nothing about this window.
        if (o->observedAt < 1 || o->observedAt > now || !carries(*o, window)) continue;
        // The strict comparison keeps the earlier candidate when times are equal, so the local
        // monitor's reading wins a tie.
        if (!newestSeen || o->observedAt > newestSeen->observedAt) newestSeen = o;
        if (valid(*o, window, now) && (!newestValid || o->observedAt > newestValid->observedAt))
            newestValid = o;
    }
    if (const auto* chosen = newestValid ? newestValid : newestSeen) return *chosen;
    return std::nullopt;
}

// An unknown source is shown as its own identifier with underscores turned into spaces, so a new
// source still gets a readable label.
std::string sourceDisplayName(std::string_view source) {
    static constexpr std::pair<std::string_view, std::string_view> names[] = {
        {"verified_capacity_probe", "Provider CLI"},
        {"codex_work_usage", "Codex queued CLI"},
        {"codex_local_personal", "Codex interactive CLI"},
        {"codex_local_work", "Codex queued CLI"},
        {"codex_reset_observer", "Codex reset observer"},
        {"claude_cli_usage", "Claude Code usage"},
        {"claude_usage_gauge", "Claude Code status line"},
        {"claude_chrome", "Claude in Chrome"},
    };
    for (const auto& [id, name] : names)
        if (id == source) return std::string(name);
    std::string out(source);
    std::replace(out.begin(), out.end(), '_', ' ');
    return out;
}

// The local monitor is recognised by comparing the whole reading by value, so a reading copied out
// by routerUsageReading still matches. This test comes first because a profile assigned elsewhere
// may also be monitored here.
std::optional<std::string> usageDeviceName(const ProfileSummary& p,
                                           const ProfileUsageObservation& reading,
                                           const std::optional<std::string>& monitoringDeviceName,
                                           const std::optional<std::string>& assignedDeviceName) {
    if (p.localMonitor && p.localMonitor->usageObservation == reading) return monitoringDeviceName;
    if (p.assignedElsewhere) return assignedDeviceName;
    // Requires an explicit false. When the flag is unset the device is unknown and no name is
    // given.
    if (p.usageMonitoredElsewhere == false) return monitoringDeviceName;
    return std::nullopt;
}

std::string usageSourceLabel(const ProfileSummary& p, const ProfileUsageObservation& reading,
                             const std::optional<std::string>& monitoringDeviceName,
                             const std::optional<std::string>& assignedDeviceName) {
    std::string label = sourceDisplayName(reading.source);
    if (const auto device = usageDeviceName(p, reading, monitoringDeviceName, assignedDeviceName))
        label += dot + *device;
    return label;
}

// Fills the readout from the best reading of the window. With no reading, a profile that is not
// assigned elsewhere and has no usage observation falls back to its own window fields, which
// leaves the observation time and source unset.
RadozuWindowReadout RadozuWindowReadout::of(const ProfileSummary& p, UsageWindowKind window,
                                            std::int64_t now,
                                            const std::optional<std::string>& monitoringDeviceName,
                                            const std::optional<std::string>& assignedDeviceName) {
    RadozuWindowReadout r;
    r.now = now;
    // Copies only plausible parts, so usedPercent, when set, lies between 0 and 100 and resetAt is
    // positive. The texts that subtract from 100 rely on this.
    const auto take = [&r](const UsageWindow& w) {
        if (validShare(w.reportedPercent)) r.usedPercent = w.reportedPercent;
        if (w.resetAt && *w.resetAt > 0) r.resetAt = w.resetAt;
    };
    if (const auto reading = routerUsageReading(p, window, now)) {
        r.observedAt = reading->observedAt;
        r.isStale = !fresh(reading->source, reading->observedAt, now);
        r.source = usageSourceLabel(p, *reading, monitoringDeviceName, assignedDeviceName);
        r.deviceName = usageDeviceName(p, *reading, monitoringDeviceName, assignedDeviceName);
        if (const auto& w = windowOf(*reading, window)) take(*w);
    } else if (!p.assignedElsewhere && !p.usageObservation) {
        take(window == UsageWindowKind::week ? p.window7d : p.window5h);
    }
    return r;
}

// At the very second of the reset the readout is no longer current. A missing reset time does not
// count against it.
bool RadozuWindowReadout::isCurrent() const { return !isStale && !(resetAt && now >= *resetAt); }

std::string RadozuWindowReadout::remainingText() const {
    if (!usedPercent) return dash;
    return decimalText(100 - *usedPercent) + "%";
}

std::string RadozuWindowReadout::currentRemainingText() const {
    // Shows a dash for a value that remainingText would still print, such as one that is too old
    // to act on.
    return isUsable() ? remainingText() : dash;
}

// A used share of 37.5 with a reset time ahead reads as 62.5% remaining, followed by the reset
// date. The share and the reset time can each be missing without hiding the other.
std::string RadozuWindowReadout::text() const {
    if (!usedPercent && !resetAt) return "No reading";
    std::string out = isStale ? "Last reading \u00b7 " : "";
    out += usedPercent ? remainingText() + " remaining" : "Usage unknown";
    if (!resetAt) return out + " \u00b7 reset time unknown";
    return out + (now < *resetAt ? " \u00b7 resets " : " \u00b7 ended ") + dateTimeText(*resetAt, false);
}

// Adds the observation time with seconds and then the source to the text. A readout filled from
// the profile's own fields has no such time and says so.
std::string RadozuWindowReadout::help() const {
    if (!usedPercent && !resetAt) return "No reading for this window";
    if (!observedAt) return text() + "\nObservation time unreported";
    std::string out = text() + "\nObserved " + dateTimeText(*observedAt, true);
    if (source) out += "\n" + *source;
    return out;
}

// Joins the usable windows in the order given and skips the rest, so the result is empty when none
// is usable. With 38 and 20 percent used it reads "5h 62% left · 7d 80% left".
std::string windowSummary(const ProfileSummary& p, const std::vector<UsageWindowKind>& windows,
                          std::int64_t now) {
    std::string out;
    for (const auto kind : windows) {
        const auto readout = RadozuWindowReadout::of(p, kind, now);
        if (!readout.isUsable()) continue;
        if (!out.empty()) out += dot;
        out += std::string(kind == UsageWindowKind::week ? "7d " : "5h ") + readout.remainingText() +
               " left";
    }
    return out;
}

// ---- Texts shared by the rows -----------------------------------------------------------

std::string outputPerMinuteText(std::int64_t observedAt, std::uint64_t intervalSeconds,
                                std::uint64_t outputTokens) {
    // An interval of zero would divide by zero, and a time below 1 means nothing was observed;
    // both give a dash.
    if (intervalSeconds == 0 || observedAt < 1) return dash;
    // Converted to double before dividing, so no fraction is lost: 45000 tokens in 30 seconds is
    // 90000 a minute, shown as 90K.
    const double rate =
        static_cast<double>(outputTokens) / static_cast<double>(intervalSeconds) * 60.0;
    // Without this a small rate such as 0.04 would round to 0 and look like no output at all.
    if (rate > 0 && rate < 0.1) return "<0.1";
    // Compact notation: thousands and millions with a short suffix.
    if (rate >= 1e6) return decimalText(rate / 1e6) + "M";
    if (rate >= 1e3) return decimalText(rate / 1e3) + "K";
    return decimalText(rate);
}

std::string shortDurationText(std::uint64_t seconds) {
    // Uses the largest unit that divides the duration exactly, so nothing is rounded away: 7200
    // gives 2h, 5400 gives 90m and 45 gives 45s.
    if (seconds % 3600 == 0) return std::to_string(seconds / 3600) + "h";
    if (seconds % 60 == 0) return std::to_string(seconds / 60) + "m";
    return std::to_string(seconds) + "s";
}

std::string dateTimeText(std::int64_t at, bool withSeconds) {
    if (at < 1) return "Time unreported";
    const QDateTime when = QDateTime::fromSecsSinceEpoch(at);
    const QLocale locale;
    // Starts from the locale's short time pattern and edits only its seconds, which keeps the
    // locale's hour style. A pattern such as h:mm AP becomes h:mm:ss AP when seconds are wanted.
    QString time = locale.timeFormat(QLocale::ShortFormat);
    if (withSeconds && !time.contains(QStringLiteral("ss")))
        time.replace(QStringLiteral("mm"), QStringLiteral("mm:ss"));
    if (!withSeconds) time.remove(QStringLiteral(":ss"));
    return (locale.toString(when.date(), QStringLiteral("MMM d, yyyy")) + QStringLiteral(", ") +
            locale.toString(when.time(), time))
        .toStdString();
}

// ---- Rows ----------------------------------------------------------------------------------

RadozuProfileRow RadozuProfileRow::make(ProfileSummary profile, std::string name,
                                        std::string providerName, std::int64_t now,
                                        std::optional<std::string> assignedDeviceName,
                                        std::optional<std::string> monitoringDeviceName) {
    // Everything derived from the profile and the device names is computed first, because the
    // moves further down leave those parameters unusable.
    RadozuProfileRow row;
    row.state = fleetProfileState(profile, now);
    row.fiveHours = RadozuWindowReadout::of(profile, UsageWindowKind::fiveHours, now,
                                            monitoringDeviceName, assignedDeviceName);
    row.week = RadozuWindowReadout::of(profile, UsageWindowKind::week, now, monitoringDeviceName,
                                       assignedDeviceName);
    row.profile = std::move(profile);
    row.name = std::move(name);
    row.providerName = std::move(providerName);
    // Kept so that later calls on the row judge ages and holds at the same moment as the state and
    // the readouts.
    row.now = now;
    row.assignedDeviceName = std::move(assignedDeviceName);
    row.monitoringDeviceName = std::move(monitoringDeviceName);
    return row;
}

// Not the same as state being held: an assigned row can also be on hold, and a row can be held
// through a model limit while this is false.
bool RadozuProfileRow::isHeld() const { return isHeldAt(profile, now); }

// An explicit flag wins. Without one, a known monitor device combined with no local monitor is
// taken to mean another device, the same rule that ProfileRefreshSchedule::needsReading applies.
bool RadozuProfileRow::usageIsMonitoredElsewhere() const {
    if (profile.usageMonitoredElsewhere) return *profile.usageMonitoredElsewhere;
    return !profile.localMonitor && profile.usageMonitorDeviceID.has_value();
}

const ProfileOwnerReadout* RadozuProfileRow::verifiedOwnerReadout() const {
    return trustedOwnerReadout(profile, now);
}

// The local monitor comes before the owner's readout, so a profile assigned elsewhere but
// monitored here shows this device's status. An assigned row without a trusted readout has no
// status and does not borrow the profile's own.
std::optional<ProfileOwnerReadout::Monitor> RadozuProfileRow::monitorStatus() const {
    if (usageIsMonitoredElsewhere()) return std::nullopt;
    if (profile.localMonitor) return profile.localMonitor->status;
    if (state == FleetProfileState::assigned) {
        if (const auto* readout = verifiedOwnerReadout()) return readout->monitorStatus;
        return std::nullopt;
    }
    return profile.monitorStatus;
}

namespace {

// An unset value means the sign-in was not checked, which must not be shown as signed out.
std::string signInText(const std::optional<bool>& signedIn) {
    if (!signedIn) return "Not checked";
    return *signedIn ? "Signed in" : "Sign-in needed";
}

}  // namespace

// Names the monitoring device if known, then the assigned one, then a general phrase, so the text
// always has a device to point to.
std::optional<BlockingAction> RadozuProfileRow::blockingAction() const {
    const std::string device =
        monitoringDeviceName.value_or(assignedDeviceName.value_or("the monitoring device"));
    return store::blockingAction(monitorStatus(), profile.provider, device);
}

std::optional<std::string> RadozuProfileRow::blockingActionTitle() const {
    if (const auto action = blockingAction()) return action->title;
    return std::nullopt;
}

std::optional<std::string> RadozuProfileRow::blockingActionDetail() const {
    if (const auto action = blockingAction()) return action->detail;
    return std::nullopt;
}

// The queue flag selects the work sign-in, otherwise the personal one. On an assigned row the
// answer comes from the owner's readout, except that interactive sign-in uses this device's own
// value when guests are allowed.
std::optional<bool> RadozuProfileRow::isSignedIn(bool queue) const {
    if (state != FleetProfileState::assigned)
        return queue ? profile.workSignedIn : profile.personalSignedIn;
    if (!profile.assignedElsewhere) return std::nullopt;
    if (!queue && profile.interactiveGuestAllowed == true) return profile.personalSignedIn;
    const auto& readout = profile.ownerReadout;
    // The readout must be verified and carry a time between 1 and now; otherwise the sign-in is
    // unknown, not false.
    if (!readout || readout->state != ProfileOwnerReadout::State::verified ||
        !readout->observedAt || *readout->observedAt <= 0 || *readout->observedAt > now)
        return std::nullopt;
    return queue ? readout->workSignedIn : readout->personalSignedIn;
}

std::string RadozuProfileRow::stateLabel() const {
    switch (state) {
        case FleetProfileState::available: return "Ready";
        case FleetProfileState::assigned:
            // With guests allowed only the queued jobs are tied to the other device, so the
            // wording narrows from sessions to queued jobs.
            return std::string(profile.assignedElsewhere && profile.interactiveGuestAllowed == true
                                   ? "Queued jobs run on "
                                   : "Sessions run on ") +
                   assignedDeviceName.value_or("the home device");
        case FleetProfileState::busy: return "In use";
        case FleetProfileState::signIn: return "Sign in";
        case FleetProfileState::held: {
            // A held state without a hold on the profile itself comes from a model hold.
            if (!isHeld()) return "Model limit";
            const std::string reason = profile.holdReason.value_or("");
            // This longer phrase has to be tested first, since it contains the word that the next
            // test looks for.
            if (containsIgnoringCase(reason, "ordinary usage")) return "Provider limit";
            if (containsIgnoringCase(reason, "usage")) return "Usage hold";
            return "Paused";
        }
        case FleetProfileState::quota: return "At limit";
        case FleetProfileState::unavailable: return "No model";
    }
    return "Ready";
}

// A second line that adds to stateLabel. The held branch reads that label back to choose its text,
// so changing a label there changes the outcome here.
std::string RadozuProfileRow::stateDetail() const {
    switch (state) {
        case FleetProfileState::available: return "Interactive ready \u00b7 " + queueStatus();
        case FleetProfileState::assigned:
            return profile.assignedElsewhere && profile.interactiveGuestAllowed == true
                       ? "Interactive sessions can also run on this device."
                       : "";
        case FleetProfileState::busy: return "Interactive CLI locked";
        case FleetProfileState::signIn:
            return profile.workSignedIn == true && !profile.workBusy ? "Queued work signed in"
                                                                     : "Interactive CLI";
        case FleetProfileState::held: {
            std::optional<std::int64_t> retry;
            if (isHeld()) {
                retry = profile.heldUntil;
            } else {
                // Takes the earliest model hold still running, as that is when the state can first
                // change. With holds until 1200 and 1300, the result is 1200 at time 1100 and 1300
                // at time 1250.
                for (const auto& [model, until] : profile.modelHeldUntil)
                    if (until > now && (!retry || until < *retry)) retry = until;
            }
            std::optional<std::string> retryText;
            if (retry && *retry > now) retryText = "Retry in " + countdown(retry, now);
            const std::string title = stateLabel();
            // The raw reason is shown just for a plain pause; for the usage holds the label has
            // already summed it up.
            if (title == "Paused" && profile.holdReason && !profile.holdReason->empty())
                return *profile.holdReason + (retryText ? dot + *retryText : "");
            if (retryText) return *retryText;
            return title == "Provider limit" ? "Provider declined usage"
                                             : "Awaiting a provider update";
        }
        case FleetProfileState::quota: {
            std::vector<std::string> full;
            // An unset share compares unequal to 100, so an unknown window is not called full.
            // Staleness is not looked at, in line with fleetProfileState, which also counts a
            // stale full reading.
            const auto isFull = [this](const RadozuWindowReadout& r) {
                return r.usedPercent == 100.0 && (!r.resetAt || *r.resetAt > now);
            };
            if (isFull(fiveHours)) full.push_back("5h");
            if (isFull(week)) full.push_back("7d");
            // The limit can also come from the model tiers while neither window reads as full, so
            // a general text is needed.
            if (full.empty()) return "No remaining allowance";
            return full.size() == 2 ? "5h + 7d window full" : full.front() + " window full";
        }
        case FleetProfileState::unavailable: return "No qualified model";
    }
    return "";
}

// Describes the work sign-in on the device that runs the queue: the owner's readout for an
// assigned row, the profile's own fields otherwise.
std::string RadozuProfileRow::queueStatus() const {
    std::optional<bool> signedIn;
    bool busy = false;
    if (state == FleetProfileState::assigned) {
        const auto* readout = verifiedOwnerReadout();
        if (!readout) {
            using S = ProfileOwnerReadout::State;
            // Without a trusted readout the text explains why. A readout marked verified can still
            // be refused, and is then shown as still awaited.
            if (!profile.ownerReadout) return "Awaiting device reading";
            switch (profile.ownerReadout->state) {
                case S::verified: return "Awaiting device reading";
                case S::accessRequired: return "Device access needed";
                case S::unreachable: return "Device offline";
                case S::unsupported: return "Update the reporting computer\u2019s router";
                case S::unmatched: return "Account not matched";
            }
        }
        // A queue in need of repair is reported before its sign-in or use, in both branches.
        if (readout->workNeedsReconciliation == true) return "Queue needs repair";
        signedIn = readout->workSignedIn;
        // An unreported busy flag is taken as not busy.
        busy = readout->workBusy.value_or(false);
    } else {
        if (profile.workNeedsReconciliation == true) return "Queue needs repair";
        signedIn = profile.workSignedIn;
        busy = profile.workBusy;
    }
    if (!signedIn) return "Queue not checked";
    if (!*signedIn) return "Queue needs sign-in";
    return busy ? "Queue in use" : "Queue signed in";
}

std::string RadozuProfileRow::statusHelp() const {
    std::vector<std::string> lines;
    if (state == FleetProfileState::assigned) {
        lines.push_back(stateLabel());
        if (profile.assignedElsewhere && profile.interactiveGuestAllowed == true)
            lines.push_back("You can also start an interactive session on this device.");
        // The time is dereferenced without a test, so this depends on trustedOwnerReadout
        // returning only readouts that have one.
        if (const auto* readout = verifiedOwnerReadout())
            lines.push_back("Device checked " + relativeAge(*readout->observedAt, now));
    } else {
        lines.push_back(stateLabel() + dot + stateDetail());
        lines.push_back("Interactive CLI \u00b7 " + signInText(isSignedIn(false)));
        lines.push_back("Queued CLI \u00b7 " + signInText(isSignedIn(true)));
        if (isHeld() && profile.holdReason && !profile.holdReason->empty())
            lines.push_back(*profile.holdReason);
        lines.push_back(queueStatus());
    }
    std::string out;
    // The line break goes before each line but the first, so the text has none at its end.
    for (const auto& line : lines) out += (out.empty() ? "" : "\n") + line;
    return out;
}

std::string RadozuProfileRow::allowanceText() const {
    std::optional<std::int64_t> latest;
    // Of the windows that are full now, the later reset counts, since allowance is back only when
    // both have renewed. If the five-hour window resets in 3600 seconds and the weekly one in
    // 86400, the countdown shows 86400.
    for (const auto* r : {&fiveHours, &week})
        if (r->isCurrent() && r->usedPercent == 100.0 && r->resetAt)
            latest = std::max(latest.value_or(*r->resetAt), *r->resetAt);
    if (latest) return "Allowance renews in " + countdown(latest, now);
    if (profile.heldUntil && *profile.heldUntil > now)
        return "QUOR retries in " + countdown(profile.heldUntil, now);
    return "QUOR checks again automatically";
}

std::string RadozuProfileRow::guestStatusText() const {
    return "Queued jobs run on " + assignedDeviceName.value_or("the home device") +
           ". Interactive sessions can also run on this device.";
}

// Gathers the counts from the local monitor, from the profile or its trusted owner readout, and
// from the credits in the usage reading, then keeps the newest with a usable time. The result may
// be stale; callers that need a fresh one must check.
std::optional<ProfileResetObservation> RadozuProfileRow::resetObservation() const {
    std::vector<ProfileResetObservation> candidates;
    if (profile.localMonitor && profile.localMonitor->resetObservation)
        candidates.push_back(*profile.localMonitor->resetObservation);
    const ProfileUsageObservation* reading = nullptr;
    if (state != FleetProfileState::assigned) {
        if (profile.resetObservation) candidates.push_back(*profile.resetObservation);
        if (profile.usageObservation) reading = &*profile.usageObservation;
    } else if (const auto* readout = verifiedOwnerReadout()) {
        // The count is signed here and becomes unsigned below, where a negative value would turn
        // into a huge one, so it is dropped first.
        if (const auto& r = readout->resetObservation; r && r->availableCount >= 0)
            candidates.push_back(
                {r->source, r->observedAt, static_cast<std::uint64_t>(r->availableCount)});
        if (readout->usageObservation) reading = &*readout->usageObservation;
    }
    // A zero that the reset observer reports inside a usage reading is not taken as evidence that
    // there are no resets. A zero from another source is kept.
    if (reading && reading->resetCredits &&
        !(*reading->resetCredits == 0 && reading->source == "codex_reset_observer"))
        candidates.push_back({reading->source, reading->observedAt, *reading->resetCredits});
    std::optional<ProfileResetObservation> best;
    for (const auto& c : candidates) {
        if (c.observedAt < 1 || c.observedAt > now) continue;
        // On equal times the smaller count wins, so the row does not promise more than either
        // source confirms: 2 and 1, both observed at 900, give 1.
        if (!best || c.observedAt > best->observedAt ||
            (c.observedAt == best->observedAt && c.availableCount < best->availableCount))
            best = c;
    }
    return best;
}

bool RadozuProfileRow::resetObservationIsFresh() const {
    const auto observation = resetObservation();
    return observation && fresh(observation->source, observation->observedAt, now);
}

// Takes the later time when both windows have one, the single known time when one has, and nothing
// when neither has.
std::optional<std::int64_t> RadozuProfileRow::latestObservedAt() const {
    if (fiveHours.observedAt && week.observedAt)
        return std::max(*fiveHours.observedAt, *week.observedAt);
    return fiveHours.observedAt ? fiveHours.observedAt : week.observedAt;
}

std::string RadozuProfileRow::earnedResetsText() const {
    const auto observation = resetObservation();
    // A dash means unknown or too old, while the next line's "None" is a fresh count of zero.
    if (!observation || !fresh(observation->source, observation->observedAt, now)) return dash;
    if (observation->availableCount == 0) return "None";
    return std::to_string(observation->availableCount) + " available";
}

std::string RadozuProfileRow::resetSourceLabel(const ProfileResetObservation& o) const {
    std::optional<std::string> device;
    // Compared by value, like the reading in usageDeviceName. An observation from the local
    // monitor names the monitoring device even when the profile is assigned elsewhere.
    if (profile.localMonitor && profile.localMonitor->resetObservation == o)
        device = monitoringDeviceName;
    else if (profile.assignedElsewhere)
        device = assignedDeviceName;
    else
        device = monitoringDeviceName;
    std::string label = sourceDisplayName(o.source);
    if (device) label += dot + *device;
    return label;
}

// Shows the count even when it is too old for earnedResetsText, which is why it says "at last
// check" and gives the date. The other texts apply only when there is no observation.
std::string RadozuProfileRow::earnedResetsHelp() const {
    if (const auto o = resetObservation())
        return "Earned resets \u00b7 " + std::to_string(o->availableCount) + " at last check\n" +
               resetSourceLabel(*o) + dot + dateTimeText(o->observedAt, false);
    // Skipped for an assigned row, whose own flag does not describe the device that uses the
    // account.
    if (profile.earnedResetAvailable && state != FleetProfileState::assigned)
        return "The router reports an earned reset. Its check time is unavailable.";
    const auto reading = routerUsageReading(profile, UsageWindowKind::either, now);
    if (reading && reading->source == "claude_cli_usage")
        return "Claude Code supplies usage. Earned offers appear when the account\u2019s browser "
               "observer verifies them.";
    return "No verified offer count for this account. The reset date in a usage window is its "
           "regular renewal.";
}

// Adds to the reset text what stands in the way of automatic checks and which computer runs them,
// when that is known.
std::string RadozuProfileRow::resetsHelp() const {
    std::string out = earnedResetsHelp();
    if (const auto detail = blockingActionDetail()) out += "\n" + *detail;
    if (usageIsMonitoredElsewhere())
        out += "\nAutomatic checks run on " + monitoringDeviceName.value_or("the designated computer") +
               ".";
    return out;
}

// Same guards and formula as outputPerMinuteText, but unknown stays empty so that sorting can
// place it last. For example, 50 tokens in 120 seconds give 25.
std::optional<double> RadozuProfileRow::outputRate() const {
    const auto& v = profile.tokenVelocity;
    if (!v || v->intervalSeconds == 0 || v->observedAt < 1) return std::nullopt;
    return static_cast<double>(v->outputTokens) / static_cast<double>(v->intervalSeconds) * 60.0;
}

// Provider and state must match exactly when given. Each word of the query must then occur in some
// text of the row, though different words may match different texts. An empty query matches.
bool RadozuProfileRow::matches(const std::string& query, const std::optional<std::string>& provider,
                               const std::optional<FleetProfileState>& wanted) const {
    if (provider && *provider != profile.provider) return false;
    if (wanted && *wanted != state) return false;
    const auto tokens = queryTokens(query);
    if (tokens.empty()) return true;
    std::vector<QString> texts{qstr(name), qstr(providerName), qstr(profile.label), qstr(profile.id)};
    const auto add = [&texts](const std::optional<std::string>& text) {
        if (text) texts.push_back(qstr(*text));
    };
    add(profile.email);
    add(profile.chromeProfileDirectory);
    // The fixed state text is searched along with the label, so "paused" also finds a row whose
    // label is "Usage hold".
    texts.push_back(qstr(fleetStateText(state)));
    texts.push_back(qstr(stateLabel()));
    texts.push_back(qstr(stateDetail()));
    add(assignedDeviceName);
    texts.push_back(qstr(earnedResetsText()));
    add(blockingActionTitle());
    add(profile.holdReason);
    for (const auto& model : profile.qualifiedModels) texts.push_back(qstr(model));
    // The texts are folded once here and each query word below, so both sides compare without case
    // or accents.
    for (auto& text : texts) text = folded(text);
    return std::all_of(tokens.begin(), tokens.end(), [&texts](const std::string& token) {
        const QString word = folded(qstr(token));
        return std::any_of(texts.begin(), texts.end(),
                           [&word](const QString& text) { return text.contains(word); });
    });
}

// ---- Table -------------------------------------------------------------------------------

namespace {

struct ColumnInfo {
    RadozuProfileColumn column;
    std::string_view raw;
    std::string_view title;
    double width;
};

// Indexed by the enumerator's value in info, so the entries must stay in the order of
// RadozuProfileColumn. The name column has no base width because RadozuProfileWidths computes it
// from the space left over.
constexpr ColumnInfo columnTable[] = {
    {RadozuProfileColumn::name, "name", "Profile", 0},
    {RadozuProfileColumn::provider, "provider", "Provider", 94},
    {RadozuProfileColumn::email, "email", "Email", 170},
    {RadozuProfileColumn::state, "state", "Status", 130},
    {RadozuProfileColumn::fiveHours, "fiveHours", "5h remaining", 124},
    {RadozuProfileColumn::week, "week", "7d remaining", 124},
    {RadozuProfileColumn::resets, "resets", "Earned resets", 115},
    {RadozuProfileColumn::output, "output", "Output/min", 98},
    {RadozuProfileColumn::observed, "observed", "Usage checked", 120},
    {RadozuProfileColumn::chromeFolder, "chromeFolder", "Chrome profile", 110},
};

const ColumnInfo& info(RadozuProfileColumn column) {
    return columnTable[static_cast<std::size_t>(column)];
}

// A reset time alone is enough, so a window without a known share can still make its column
// appear.
bool hasWindowReading(const RadozuWindowReadout& r) {
    return r.isCurrent() && (r.usedPercent || r.resetAt);
}

// Must cover the same columns as isTextColumn; a column listed there but not here would have no
// keys, and its rows would fall back to id order.
std::optional<std::string> textKey(RadozuProfileColumn column, const RadozuProfileRow& row) {
    switch (column) {
        case RadozuProfileColumn::name: return row.name;
        case RadozuProfileColumn::provider: return row.providerName;
        case RadozuProfileColumn::email: return row.profile.email;
        case RadozuProfileColumn::state: return row.stateLabel();
        case RadozuProfileColumn::chromeFolder: return row.profile.chromeProfileDirectory;
        default: return std::nullopt;
    }
}

std::optional<double> numberKey(RadozuProfileColumn column, const RadozuProfileRow& row) {
    // Sorts by what is left, as displayed, so 80 percent used gives 20. It relies on isUsable
    // being true only when usedPercent is set.
    const auto left = [](const RadozuWindowReadout& r) -> std::optional<double> {
        if (!r.isUsable()) return std::nullopt;
        return 100 - *r.usedPercent;
    };
    switch (column) {
        case RadozuProfileColumn::fiveHours: return left(row.fiveHours);
        case RadozuProfileColumn::week: return left(row.week);
        case RadozuProfileColumn::resets:
            // The freshness test also guarantees that an observation exists, which the dereference
            // on the next line needs.
            if (!row.resetObservationIsFresh()) return std::nullopt;
            return static_cast<double>(row.resetObservation()->availableCount);
        case RadozuProfileColumn::output: return row.outputRate();
        case RadozuProfileColumn::observed:
            if (const auto at = row.latestObservedAt()) return static_cast<double>(*at);
            return std::nullopt;
        default: return std::nullopt;
    }
}

bool isTextColumn(RadozuProfileColumn column) {
    switch (column) {
        case RadozuProfileColumn::name:
        case RadozuProfileColumn::provider:
        case RadozuProfileColumn::email:
        case RadozuProfileColumn::state:
        case RadozuProfileColumn::chromeFolder: return true;
        default: return false;
    }
}

// Missing keys are placed before the direction is considered, so they come last either way: 30,
// none and 70 give 30, 70, none ascending and 70, 30, none descending.
template <class Key>
int compareKeys(const std::optional<Key>& a, const std::optional<Key>& b, bool ascending,
                int (*order)(const Key&, const Key&)) {
    if (!a && !b) return 0;
    if (!a) return 1;
    if (!b) return -1;
    return ascending ? order(*a, *b) : order(*b, *a);
}

int naturalOrder(const std::string& a, const std::string& b) {
    return naturalCompare(QString::fromStdString(a), QString::fromStdString(b));
}

int numberOrder(const double& a, const double& b) { return a < b ? -1 : (b < a ? 1 : 0); }

int naturalQStringOrder(const QString& a, const QString& b) { return naturalCompare(a, b); }

}  // namespace

std::string_view columnRawValue(RadozuProfileColumn column) { return info(column).raw; }

// An unknown name gives nothing, which lets a caller skip it, for instance when a stored column no
// longer exists.
std::optional<RadozuProfileColumn> columnFromRaw(std::string_view raw) {
    for (const auto& c : columnTable)
        if (c.raw == raw) return c.column;
    return std::nullopt;
}

std::string_view columnTitle(RadozuProfileColumn column) { return info(column).title; }

double columnBaseWidth(RadozuProfileColumn column) { return info(column).width; }

// With no rows just the name column shows. The window, reset and output columns appear once a row
// has something to show, and the remaining ones are not shown automatically.
bool showsAutomatically(RadozuProfileColumn column, const std::vector<RadozuProfileRow>& rows) {
    const auto any = [&rows](auto test) { return std::any_of(rows.begin(), rows.end(), test); };
    switch (column) {
        case RadozuProfileColumn::name: return true;
        case RadozuProfileColumn::fiveHours:
            return any([](const RadozuProfileRow& r) { return hasWindowReading(r.fiveHours); });
        case RadozuProfileColumn::week:
            return any([](const RadozuProfileRow& r) { return hasWindowReading(r.week); });
        case RadozuProfileColumn::resets:
            return any([](const RadozuProfileRow& r) { return r.resetObservationIsFresh(); });
        case RadozuProfileColumn::output:
            return any([](const RadozuProfileRow& r) { return r.outputRate().has_value(); });
        default: return false;
    }
}

// Returns 0 for equal or both missing keys and leaves the tie to the caller; orderedRows settles
// it by id.
int RadozuProfileSort::compare(const RadozuProfileRow& a, const RadozuProfileRow& b) const {
    if (isTextColumn(column))
        return compareKeys(textKey(column, a), textKey(column, b), ascending, naturalOrder);
    return compareKeys(numberKey(column, a), numberKey(column, b), ascending, numberOrder);
}

// Pressing the column that is sorted ascending turns it to descending; any other press gives
// ascending.
RadozuProfileSort pressedSort(const RadozuProfileSort& current, RadozuProfileColumn column) {
    return {column, !(current.column == column && current.ascending)};
}

// Space beyond the base widths is shared equally between the columns and the profile column, at
// most 54 each. For provider and state (94 + 130) in 690, the spare space is 690 - 342 - 285 = 63,
// so each of the three shares gets 21: the widths become 115 and 151, and the profile column 306.
RadozuProfileWidths RadozuProfileWidths::of(const std::vector<RadozuProfileColumn>& columns,
                                            double availableWidth) {
    RadozuProfileWidths out;
    double sum = 0;
    for (const auto column : columns) sum += columnBaseWidth(column);
    double extra = 0;
    if (!columns.empty())
        extra = std::min(54.0, std::max(0.0, availableWidth - (sum + 32 + 86) - 285) /
                                   static_cast<double>(columns.size() + 1));
    double total = 0;
    for (const auto column : columns) {
        out.widths.emplace_back(column, columnBaseWidth(column) + extra);
        total += columnBaseWidth(column) + extra;
    }
    // The floor of 215 can make the total exceed the available width: the same two columns in 500
    // leave 158, so the profile column gets 215 and the total is 557.
    out.profile = std::max(215.0, availableWidth - (total + 32 + 86));
    out.total = total + 32 + 86 + out.profile;
    return out;
}

// A column that is not in the list has width 0. The name column is answered first, from the
// separate profile width.
double RadozuProfileWidths::width(RadozuProfileColumn column) const {
    if (column == RadozuProfileColumn::name) return profile;
    for (const auto& [c, w] : widths)
        if (c == column) return w;
    return 0;
}

// Splits at any run of whitespace and drops empty pieces, so a query of blanks gives no words and
// matches treats it as no search.
std::vector<std::string> queryTokens(const std::string& query) {
    std::vector<std::string> out;
    for (const QString& piece :
         QString::fromStdString(query).split(QRegularExpression(QStringLiteral("\\s+")),
                                             Qt::SkipEmptyParts))
        out.push_back(piece.toStdString());
    return out;
}

std::vector<std::pair<std::string, std::string>> providerChoices(
    const std::vector<RadozuProfileRow>& rows) {
    // The set removes duplicates and puts the choices in id order, whatever the order of the rows.
    // Each display name is taken from the first row with that provider.
    std::set<std::string> ids;
    for (const auto& row : rows) ids.insert(row.profile.provider);
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto& id : ids)
        for (const auto& row : rows)
            if (row.profile.provider == id) {
                out.emplace_back(id, row.providerName);
                break;
            }
    return out;
}

// The returned pointers refer to elements of rows, so that vector must outlive the result and must
// not be resized or reordered while it is in use.
std::vector<const RadozuProfileRow*> orderedRows(const std::vector<RadozuProfileRow>& rows,
                                                 const std::string& query,
                                                 const std::optional<std::string>& provider,
                                                 const std::optional<FleetProfileState>& state,
                                                 const RadozuProfileSort& sort) {
    std::vector<const RadozuProfileRow*> out;
    for (const auto& row : rows)
        if (row.matches(query, provider, state)) out.push_back(&row);
    // Keys once per row: a comparison by a readout would otherwise rebuild it every time.
    struct Keyed {
        const RadozuProfileRow* row;
        std::optional<QString> text;
        std::optional<double> number;
    };
    std::vector<Keyed> keyed;
    keyed.reserve(out.size());
    // Decides which of the two keys is filled for every row; the comparison below reads the same
    // flag, so it does not look at the empty one.
    const bool text = isTextColumn(sort.column);
    for (const auto* row : out) {
        Keyed k{row, std::nullopt, std::nullopt};
        if (text) {
            if (const auto key = textKey(sort.column, *row)) k.text = QString::fromStdString(*key);
        } else {
            k.number = numberKey(sort.column, *row);
        }
        keyed.push_back(std::move(k));
    }
    // Sorting by id first and then with a stable sort leaves rows with equal keys in id order,
    // whatever the sort direction or the order of the input.
    std::sort(keyed.begin(), keyed.end(),
              [](const Keyed& a, const Keyed& b) { return a.row->id() < b.row->id(); });
    std::stable_sort(keyed.begin(), keyed.end(), [&sort, text](const Keyed& a, const Keyed& b) {
        if (text)
            return compareKeys<QString>(a.text, b.text, sort.ascending, naturalQStringOrder) < 0;
        return compareKeys<double>(a.number, b.number, sort.ascending, numberOrder) < 0;
    });
    // Both vectors have one entry per matching row, so the sorted pointers can be written back in
    // place.
    for (std::size_t i = 0; i < keyed.size(); ++i) out[i] = keyed[i].row;
    return out;
}

std::vector<RadozuProfileRow> profileRows(
    const std::vector<ProfileSummary>& profiles, std::int64_t now,
    const std::function<std::optional<std::string>(const std::string&)>& deviceLabel) {
    // Built from the whole list before the loop, so each profile's name can take the others into
    // account.
    const auto identities = ProfileIdentities::of(profiles);
    std::vector<RadozuProfileRow> rows;
    rows.reserve(profiles.size());
    for (const auto& p : profiles) {
        const ProfileIdentity identity = identities.identity(p);
        std::optional<std::string> assigned;
        // An empty deviceLabel function is allowed; the device names then stay unset and the row
        // texts use their general phrases.
        if (p.assignedElsewhere && deviceLabel) assigned = deviceLabel(*p.assignedElsewhere);
        std::optional<std::string> monitoring;
        // A local monitor's device takes precedence over the profile's own monitor ID, matching
        // the preference for local readings elsewhere.
        const std::optional<std::string> monitorID =
            p.localMonitor ? std::optional<std::string>(p.localMonitor->deviceID)
                           : p.usageMonitorDeviceID;
        if (monitorID && deviceLabel) monitoring = deviceLabel(*monitorID);
        rows.push_back(RadozuProfileRow::make(p, identity.name,
                                              providerDisplayName(identity.provider), now,
                                              std::move(assigned), std::move(monitoring)));
    }
    return rows;
}

}  // namespace quorlex::store
