// The usage records a profile carries, all read strictly: ProfileUsageObservation,
// ProfileResetObservation, ProfileTokenVelocity, ProfileOwnerReadout (with State, Reset and
// Monitor) and ProfileLocalMonitor.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "model/Hashing.hpp"
#include "model/JsonFields.hpp"
#include "model/UsageWindow.hpp"

namespace quorlex {

// Declares the usage records as plain value types that can be compared, hashed and exchanged as
// JSON. The small records are leaves, and ProfileOwnerReadout and ProfileLocalMonitor are built
// from them. Equality is defaulted and takes in a new member by itself, but hashValue lists its
// fields by hand. A member left out there would make records that differ only in it hash alike.
// Optional members keep "not reported" apart from zero, false or empty.
struct ProfileUsageObservation {
    std::string source;
    std::int64_t observedAt = 0;
    std::optional<UsageWindow> window5h;
    std::optional<UsageWindow> window7d;
    std::optional<std::uint64_t> resetCredits;

    std::size_t hashValue() const {
        return hashFields(source, observedAt, window5h, window7d, resetCredits);
    }
    static ProfileUsageObservation fromJson(const Json& value);
    OrderedJson toJson() const;
    bool operator==(const ProfileUsageObservation&) const = default;
};

// The order of the members is part of the contract, since fromJson fills this struct by position.
struct ProfileResetObservation {
    std::string source;
    std::int64_t observedAt = 0;
    std::uint64_t availableCount = 0;

    std::size_t hashValue() const { return hashFields(source, observedAt, availableCount); }
    static ProfileResetObservation fromJson(const Json& value);
    OrderedJson toJson() const;
    bool operator==(const ProfileResetObservation&) const = default;
};

// Keeps the two raw amounts rather than a rate: 1200 output tokens over 60 seconds means 20 per
// second. The interval defaults to zero and fromJson does not check it, so test it before
// dividing.
struct ProfileTokenVelocity {
    std::string source;
    std::int64_t observedAt = 0;
    std::uint64_t intervalSeconds = 0;
    std::uint64_t outputTokens = 0;

    std::size_t hashValue() const {
        return hashFields(source, observedAt, intervalSeconds, outputTokens);
    }
    static ProfileTokenVelocity fromJson(const Json& value);
    OrderedJson toJson() const;
    bool operator==(const ProfileTokenVelocity&) const = default;
};

struct ProfileOwnerReadout {
    // A new case also needs a row, and a larger array size, in the EnumTraits specialization
    // below.
    enum class State { verified, accessRequired, unreachable, unsupported, unmatched };

    // A type of its own beside ProfileResetObservation: the fields match, but the count is signed
    // here and unsigned there, so the two do not convert into each other.
    struct Reset {
        std::string source;
        std::int64_t observedAt = 0;
        std::int64_t availableCount = 0;

        std::size_t hashValue() const { return hashFields(source, observedAt, availableCount); }
        static Reset fromJson(const Json& value);
        OrderedJson toJson() const;
        bool operator==(const Reset&) const = default;
    };

    // The state of a usage monitor; keys travel as source, reason, last_attempt_at.
    struct Monitor {
        std::string source;
        std::optional<std::int64_t> lastAttemptAt;
        std::optional<std::string> reason;

        std::size_t hashValue() const { return hashFields(source, lastAttemptAt, reason); }
        static Monitor fromJson(const Json& value);
        OrderedJson toJson() const;
        bool operator==(const Monitor&) const = default;
    };

    // The default only matters for a readout built in code; fromJson replaces it with the required
    // state from the JSON.
    State state = State::verified;
    std::optional<std::int64_t> observedAt;
    std::optional<bool> personalSignedIn;
    std::optional<bool> workSignedIn;
    std::optional<bool> personalBusy;
    std::optional<bool> workBusy;
    std::optional<bool> workNeedsReconciliation;
    std::optional<std::int64_t> heldUntil;
    std::optional<std::string> holdReason;
    // Holds per model, beside the single hold in heldUntil. Neither is derived from the other
    // here.
    std::optional<std::map<std::string, std::int64_t>> modelHeldUntil;
    std::optional<ProfileUsageObservation> usageObservation;
    std::optional<Reset> resetObservation;
    std::optional<Monitor> monitorStatus;

    // Takes in the nested records as well, so a change inside the usage observation or the monitor
    // status also feeds the hash of the whole readout.
    std::size_t hashValue() const {
        return hashFields(state, observedAt, personalSignedIn, workSignedIn, personalBusy, workBusy,
                          workNeedsReconciliation, heldUntil, holdReason, modelHeldUntil,
                          usageObservation, resetObservation, monitorStatus);
    }
    static ProfileOwnerReadout fromJson(const Json& value);
    OrderedJson toJson() const;
    bool operator==(const ProfileOwnerReadout&) const = default;
};

// Ties each State to its JSON name. The names are camel case, unlike the snake case keys around
// them. It must stand at namespace scope after the enum is complete, and before code that needs
// the mapping for State.
template <>
struct EnumTraits<ProfileOwnerReadout::State> {
    using S = ProfileOwnerReadout::State;
    // The size is written out: a sixth row without raising it fails to compile, while a size that
    // is too large leaves a trailing entry with an empty name that stands for the first case.
    static constexpr std::array<std::pair<S, std::string_view>, 5> cases{{
        {S::verified, "verified"},
        {S::accessRequired, "accessRequired"},
        {S::unreachable, "unreachable"},
        {S::unsupported, "unsupported"},
        {S::unmatched, "unmatched"},
    }};
};

// Borrows Monitor from ProfileOwnerReadout, so it has to be declared after it. Its reset
// observation is the unsigned ProfileResetObservation, not the readout's Reset.
struct ProfileLocalMonitor {
    std::string deviceID;
    ProfileOwnerReadout::Monitor status;
    std::optional<ProfileUsageObservation> usageObservation;
    std::optional<ProfileResetObservation> resetObservation;

    std::size_t hashValue() const {
        return hashFields(deviceID, status, usageObservation, resetObservation);
    }
    static ProfileLocalMonitor fromJson(const Json& value);
    OrderedJson toJson() const;
    bool operator==(const ProfileLocalMonitor&) const = default;
};

}  // namespace quorlex
