// The router section's profile rows: a profile's one-word availability, the readouts of its two
// usage windows, its status texts and blocking reason, earned resets and output rate, and the
// table's columns, sort, widths, search and filters. Pure functions of the profile values and
// the time the caller passes in (whole seconds since 1970); the profile table, its inspector and
// the menu-bar extra share them.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/ProfileSummary.hpp"
#include "store/router/ProfileReadings.hpp"

namespace quorlex::store {

// ---- Availability ------------------------------------------------------------------------

enum class FleetProfileState { available, assigned, busy, signIn, held, quota, unavailable };
inline constexpr std::array<FleetProfileState, 7> allFleetProfileStates{
    FleetProfileState::available, FleetProfileState::assigned, FleetProfileState::busy,
    FleetProfileState::signIn,    FleetProfileState::held,     FleetProfileState::quota,
    FleetProfileState::unavailable};

// "Ready", "Other device", "In use", "Sign in", "Paused", "At limit", "No model".
std::string_view fleetStateText(FleetProfileState state);
std::optional<FleetProfileState> fleetStateFromText(std::string_view text);
// The first reason the profile cannot take work now, or `available`.
FleetProfileState fleetProfileState(const ProfileSummary& profile, std::int64_t now);

// ---- Usage-window readouts -------------------------------------------------------------

// The reading a window uses: the newest fresh and plausible one of the local monitor's and the
// owner's (or the profile's own), else the newest seen one; the local monitor wins a tie.
std::optional<ProfileUsageObservation> routerUsageReading(const ProfileSummary& profile,
                                                          UsageWindowKind window, std::int64_t now);
// "Claude Code usage" for "claude_cli_usage", ...; an unknown id with spaces for "_".
std::string sourceDisplayName(std::string_view source);
// The device a reading came from, as the caller names the two devices.
std::optional<std::string> usageDeviceName(const ProfileSummary& profile,
                                           const ProfileUsageObservation& reading,
                                           const std::optional<std::string>& monitoringDeviceName,
                                           const std::optional<std::string>& assignedDeviceName);
// The source's name and the device, joined by " · ".
std::string usageSourceLabel(const ProfileSummary& profile, const ProfileUsageObservation& reading,
                             const std::optional<std::string>& monitoringDeviceName,
                             const std::optional<std::string>& assignedDeviceName);

struct RadozuWindowReadout {
    std::optional<double> usedPercent;
    std::optional<std::int64_t> resetAt;
    std::optional<std::int64_t> observedAt;
    std::optional<std::string> source;
    std::optional<std::string> deviceName;
    bool isStale = false;
    std::int64_t now = 0;

    static RadozuWindowReadout of(const ProfileSummary& profile, UsageWindowKind window,
                                  std::int64_t now,
                                  const std::optional<std::string>& monitoringDeviceName = {},
                                  const std::optional<std::string>& assignedDeviceName = {});
    // Not stale, and its reset (if any) still ahead.
    bool isCurrent() const;
    bool isUsable() const { return isCurrent() && usedPercent.has_value(); }
    // "57.5%", or "—" without a share.
    std::string remainingText() const;
    // The table cell: "—" unless usable.
    std::string currentRemainingText() const;
    // "Last reading · 60% remaining · resets Dec 16, 2026, 18:00", "No reading", ...
    std::string text() const;
    std::string help() const;
    bool operator==(const RadozuWindowReadout&) const = default;
};

// "5h 58% left · 7d 80% left" over the usable readouts, empty when none is.
std::string windowSummary(const ProfileSummary& profile, const std::vector<UsageWindowKind>& windows,
                          std::int64_t now);

// ---- Rows ----------------------------------------------------------------------------------

// "—" for no rate, "<0.1", "12.5", "1.2K".
std::string outputPerMinuteText(std::int64_t observedAt, std::uint64_t intervalSeconds,
                                std::uint64_t outputTokens);
// "2h", "5m", "90s"; 0 reads "0h".
std::string shortDurationText(std::uint64_t seconds);
// A time as an abbreviated date with a short (or, with seconds, standard) time; below 1
// "Time unreported".
std::string dateTimeText(std::int64_t at, bool withSeconds);

struct RadozuProfileRow {
    ProfileSummary profile;
    std::string name;
    std::optional<std::string> assignedDeviceName;
    std::optional<std::string> monitoringDeviceName;
    std::string providerName;
    FleetProfileState state = FleetProfileState::available;
    std::int64_t now = 0;
    RadozuWindowReadout fiveHours;
    RadozuWindowReadout week;

    static RadozuProfileRow make(ProfileSummary profile, std::string name, std::string providerName,
                                 std::int64_t now, std::optional<std::string> assignedDeviceName,
                                 std::optional<std::string> monitoringDeviceName);

    std::string id() const { return profile.uniqueKey(); }
    bool isHeld() const;
    bool usageIsMonitoredElsewhere() const;
    const ProfileOwnerReadout* verifiedOwnerReadout() const;
    std::optional<ProfileOwnerReadout::Monitor> monitorStatus() const;
    std::optional<BlockingAction> blockingAction() const;
    std::optional<std::string> blockingActionTitle() const;
    std::optional<std::string> blockingActionDetail() const;
    // The queue's (true) or the interactive lane's (false) sign-in; none when unreported.
    std::optional<bool> isSignedIn(bool queue) const;

    std::string stateLabel() const;
    std::string stateDetail() const;
    std::string statusHelp() const;
    std::string queueStatus() const;
    std::string allowanceText() const;
    // The guest note: interactive sessions may also run here.
    std::string guestStatusText() const;

    std::optional<ProfileResetObservation> resetObservation() const;
    bool resetObservationIsFresh() const;
    std::optional<std::int64_t> latestObservedAt() const;
    std::string earnedResetsText() const;
    std::string earnedResetsHelp() const;
    std::string resetSourceLabel(const ProfileResetObservation& observation) const;
    std::string resetsHelp() const;
    // Output tokens per minute, when the profile has a usable sample.
    std::optional<double> outputRate() const;

    // The search and the two filters (provider id, status).
    bool matches(const std::string& query, const std::optional<std::string>& provider,
                 const std::optional<FleetProfileState>& state) const;
};

// ---- Table -------------------------------------------------------------------------------

enum class RadozuProfileColumn {
    name, provider, email, state, fiveHours, week, resets, output, observed, chromeFolder
};
inline constexpr std::array<RadozuProfileColumn, 10> allProfileColumns{
    RadozuProfileColumn::name,    RadozuProfileColumn::provider, RadozuProfileColumn::email,
    RadozuProfileColumn::state,   RadozuProfileColumn::fiveHours, RadozuProfileColumn::week,
    RadozuProfileColumn::resets,  RadozuProfileColumn::output,   RadozuProfileColumn::observed,
    RadozuProfileColumn::chromeFolder};

std::string_view columnRawValue(RadozuProfileColumn column);
std::optional<RadozuProfileColumn> columnFromRaw(std::string_view raw);
std::string_view columnTitle(RadozuProfileColumn column);
double columnBaseWidth(RadozuProfileColumn column);
bool showsAutomatically(RadozuProfileColumn column, const std::vector<RadozuProfileRow>& rows);

struct RadozuProfileSort {
    RadozuProfileColumn column = RadozuProfileColumn::name;
    bool ascending = true;
    // <0: `a` first, 0: level, >0: `b` first. Rows without a key go last either way.
    int compare(const RadozuProfileRow& a, const RadozuProfileRow& b) const;
    bool operator==(const RadozuProfileSort&) const = default;
};
// The sort after a press on a column's header.
RadozuProfileSort pressedSort(const RadozuProfileSort& current, RadozuProfileColumn column);

struct RadozuProfileWidths {
    double inset = 16;
    double browser = 86;
    double profile = 0;
    double total = 0;
    std::vector<std::pair<RadozuProfileColumn, double>> widths;

    static RadozuProfileWidths of(const std::vector<RadozuProfileColumn>& columns,
                                  double availableWidth);
    double width(RadozuProfileColumn column) const;
};

std::vector<std::string> queryTokens(const std::string& query);
// The providers offered by the filter: id and shown name, ids in ascending order.
std::vector<std::pair<std::string, std::string>> providerChoices(
    const std::vector<RadozuProfileRow>& rows);
// The passing rows in display order: by id, then stably by the sort.
std::vector<const RadozuProfileRow*> orderedRows(const std::vector<RadozuProfileRow>& rows,
                                                 const std::string& query,
                                                 const std::optional<std::string>& provider,
                                                 const std::optional<FleetProfileState>& state,
                                                 const RadozuProfileSort& sort);

// The rows of a list of profiles, with identities coloured over the whole list; `labels`
// names devices by id.
std::vector<RadozuProfileRow> profileRows(
    const std::vector<ProfileSummary>& profiles, std::int64_t now,
    const std::function<std::optional<std::string>(const std::string&)>& deviceLabel);

}  // namespace quorlex::store
