// The work-profile lease (an exclusively created lock file held open while the holder
// lives), the usage holds that refuse a model, and the check of the agent executable
// against the one bound to the work folder.
//
// Launch order in the holder: LegacyWorkLease::acquire, the holder's own e-mail check,
// LegacyWorkLease::verify_executable, then verify_work_login (providers/login_check.hpp).
// Failures throw ProviderError whose what() is the message to report.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "providers/account_records.hpp"
#include "providers/lane_evidence.hpp"

namespace quor_providers {

struct WorkProfileHolds {
    std::optional<std::uint64_t> all_models_until;   // seconds since the Unix epoch
    std::map<std::string, std::uint64_t> per_model;  // model id -> seconds
};

WorkProfileHolds legacy_holds(const std::string& provider, const LaneState& personal,
                              const LaneState& work, std::uint64_t now_ms);

// Milliseconds to whole seconds, a remainder going to the next second.
std::uint64_t hold_seconds(std::uint64_t ms);

class LegacyWorkLease {
  public:
    // Reserves folder/runtime/operation.lock (folder = parent of work_dir) and admits the
    // work lane only when it is verified, settled and the model is not held. `model`
    // nullopt skips the model check; the holder passes the launch spec's model or "". A lock file
    // whose recorded pid no longer exists is taken over once.
    static LegacyWorkLease acquire(const StoredProfileEntry& entry,
                                   std::optional<std::string_view> model);

    // The executable about to run must be the bound one, safe, and for Codex the
    // qualified build (size and SHA-256).
    void verify_executable(const StoredProfileEntry& entry, const std::string& executable) const;

    LegacyWorkLease(LegacyWorkLease&& other) noexcept;
    LegacyWorkLease& operator=(LegacyWorkLease&& other) noexcept;
    LegacyWorkLease(const LegacyWorkLease&) = delete;
    LegacyWorkLease& operator=(const LegacyWorkLease&) = delete;
    // Drops the lease: removes the lock file only if it is still the file created here.
    ~LegacyWorkLease();
    void drop();

    const std::string& lock_path() const { return path_; }

  private:
    LegacyWorkLease(std::string path, int fd) : path_(std::move(path)), fd_(fd) {}
    std::string path_;
    int fd_ = -1;
};

}  // namespace quor_providers
