// The managed work profile gate used by the holder, over the provider account services.
#include "holder/managed_gate.hpp"

#include "protocol/strict_json.hpp"
#include "providers/account_records.hpp"
#include "providers/login_check.hpp"
#include "providers/private_files.hpp"
#include "providers/work_lease.hpp"

namespace quor_holder {

namespace {

class ProviderLease : public WorkLease {
  public:
    explicit ProviderLease(quor_providers::LegacyWorkLease lease) : lease_(std::move(lease)) {}
    void release() override { lease_.drop(); }
    quor_providers::LegacyWorkLease& lease() { return lease_; }

  private:
    quor_providers::LegacyWorkLease lease_;
};

class ProvidersGate : public ManagedGate {
  public:
    std::variant<std::unique_ptr<WorkLease>, std::string> acquire(
        const quor_providers::StoredProfileEntry& profile, const std::string& model) override {
        try {
            return std::unique_ptr<WorkLease>(std::make_unique<ProviderLease>(
                quor_providers::LegacyWorkLease::acquire(profile, std::string_view(model))));
        } catch (const std::exception& e) {
            return std::string(e.what());
        }
    }
    std::optional<std::string> verify_executable(WorkLease& lease,
                                                 const quor_providers::StoredProfileEntry& profile,
                                                 const std::string& program) override {
        try {
            static_cast<ProviderLease&>(lease).lease().verify_executable(profile, program);
            return std::nullopt;
        } catch (const std::exception& e) {
            return std::string(e.what());
        }
    }
    std::variant<LoginVerdict, std::string> verify_login(const std::string& provider,
                                                         const std::string& program,
                                                         const std::string& work_dir,
                                                         const std::string& email) override {
        try {
            quor_providers::LoginCheckRequest req{provider, program, work_dir, email};
            return quor_providers::verify_work_login(req) ? LoginVerdict::verified
                                                          : LoginVerdict::not_verified;
        } catch (const std::exception& e) {
            return std::string(e.what());
        }
    }
};

}  // namespace

std::unique_ptr<ManagedGate> default_managed_gate() {
    return std::make_unique<ProvidersGate>();
}

}  // namespace quor_holder
