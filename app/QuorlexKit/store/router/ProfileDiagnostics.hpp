// Which provider profiles' readings keep failing, since when and over how many monitor
// attempts. Brief gaps between readings stay silent: only failures that persist are reported.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "model/ProfileSummary.hpp"

namespace quorlex::store {

class ProfileDiagnostics {
  public:
    struct Failure {
        ProfileSummary binding;
        std::string reason;
        std::int64_t since = 0;
        std::optional<std::int64_t> attempt;
        int attempts = 0;
        bool operator==(const Failure&) const = default;
    };

    static std::optional<std::string> failureReason(const ProfileSummary& profile,
                                                    std::int64_t now);
    // Carries on the failures that continue, starts new ones and drops the rest.
    void update(const std::vector<ProfileSummary>& profiles, std::int64_t now);
    // More than two attempts seen, or failing for half an hour.
    std::vector<Failure> persistentFailures(std::int64_t now) const;
    // The text the diagnostics sheet shows and copies; it names no account.
    std::string report(std::int64_t now, const std::string& versionLabel) const;

    const std::map<std::string, Failure>& failures() const { return failures_; }
    bool operator==(const ProfileDiagnostics&) const = default;

  private:
    std::map<std::string, Failure> failures_;
};

}  // namespace quorlex::store
