// ProfileSummary: one provider account profile as the daemon reports it (credential folders,
// browser profile, sign-in and busy state, usage windows, holds, monitor and owner readouts),
// with its unique key and the sign-in command line shown to the user.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "model/Hashing.hpp"
#include "model/JsonFields.hpp"
#include "model/ProfileObservations.hpp"
#include "model/UsageWindow.hpp"

namespace quorlex {

struct ProfileSummary {
    std::optional<std::string> assignedElsewhere;
    std::optional<bool> interactiveGuestAllowed;
    std::optional<ProfileLocalMonitor> localMonitor;
    std::optional<std::string> usageMonitorDeviceID;
    std::optional<bool> usageMonitoredElsewhere;
    std::optional<ProfileOwnerReadout> ownerReadout;
    std::optional<bool> workNeedsReconciliation;
    std::string id;
    std::string provider = "claude";
    std::string label;
    std::optional<std::string> email;
    std::string personalDir;
    std::string workDir;
    std::string chromeProfileDir;
    std::optional<std::string> chromeProfileDirectory;
    bool personalBusy = false;
    bool workBusy = false;
    bool signedIn = false;
    std::optional<bool> personalSignedIn;
    std::optional<bool> workSignedIn;
    std::optional<bool> preservedInPlace;
    std::map<std::string, std::int64_t> modelHeldUntil;
    std::vector<std::string> qualifiedModels;
    UsageWindow window5h;
    UsageWindow window7d;
    std::optional<std::int64_t> heldUntil;
    std::optional<std::string> holdReason;
    std::optional<ProfileOwnerReadout::Monitor> monitorStatus;
    std::optional<ProfileResetObservation> resetObservation;
    bool earnedResetAvailable = false;
    std::optional<ProfileUsageObservation> usageObservation;
    std::optional<ProfileTokenVelocity> tokenVelocity;

    // "provider:id"
    std::string uniqueKey() const { return provider + ":" + id; }
    // Both records describe the same account binding: provider, id, e-mail, folders, and who
    // monitors its usage. A record without the preserved flag reads as not preserved.
    bool isSameAccount(const ProfileSummary& other) const;
    bool canUsePersonalSignIn() const { return personalSignedIn.value_or(signedIn); }
    // The shell line that signs the profile in on its device; absent when none can be offered.
    std::optional<std::string> signInCommand(bool personal) const;

    std::size_t hashValue() const {
        return hashFields(
            assignedElsewhere, interactiveGuestAllowed, localMonitor, usageMonitorDeviceID,
            usageMonitoredElsewhere, ownerReadout, workNeedsReconciliation, id, provider, label,
            email, personalDir, workDir, chromeProfileDir, chromeProfileDirectory, personalBusy,
            workBusy, signedIn, personalSignedIn, workSignedIn, preservedInPlace, modelHeldUntil,
            qualifiedModels, window5h, window7d, heldUntil, holdReason, monitorStatus,
            resetObservation, earnedResetAvailable, usageObservation, tokenVelocity);
    }
    static ProfileSummary fromJson(const Json& value);
    OrderedJson toJson() const;
    bool operator==(const ProfileSummary&) const = default;
};

// The default label of a profile: the first letter of every blank-separated word in upper case,
// the other letters in lower case (ASCII letters only change).
std::string titleCased(std::string_view text);

// Quotes a text for a POSIX shell: 'it'\''s'.
std::string shellQuoted(std::string_view text);

// Whether the text holds a control or format character (Unicode categories Cc and Cf), or is
// not valid UTF-8.
bool hasControlOrFormatCharacter(std::string_view text);

}  // namespace quorlex
