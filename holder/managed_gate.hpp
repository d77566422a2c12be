// The managed work profile gate of a launch: lease, identity, executable and login checks.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "providers/account_records.hpp"

namespace quor_holder {

// A held work-profile lease; release() gives it back (silently, at most once).
class WorkLease {
  public:
    virtual ~WorkLease() = default;
    virtual void release() = 0;
};

enum class LoginVerdict { verified, not_verified };

// The services the gate calls, in its order.
class ManagedGate {
  public:
    virtual ~ManagedGate() = default;
    // A lease, none (the launch goes on unmanaged), or a failure message.
    virtual std::variant<std::unique_ptr<WorkLease>, std::string> acquire(
        const quor_providers::StoredProfileEntry& profile, const std::string& model) = 0;
    virtual std::optional<std::string> verify_executable(
        WorkLease& lease, const quor_providers::StoredProfileEntry& profile,
        const std::string& program) = 0;
    virtual std::variant<LoginVerdict, std::string> verify_login(const std::string& provider,
                                                                 const std::string& program,
                                                                 const std::string& work_dir,
                                                                 const std::string& email) = 0;
};

// The gate the holder uses.
std::unique_ptr<ManagedGate> default_managed_gate();

}  // namespace quor_holder
