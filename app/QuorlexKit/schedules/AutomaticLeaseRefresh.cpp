#include "schedules/AutomaticLeaseRefresh.hpp"

#include <memory>

#include "store/AutomaticRadozuEnrollment.hpp"

namespace quorlex::schedules {

QCoro::Task<void> refreshAutomaticAccountLeases(client::QuorRadozuClient radozu,
                                                std::optional<std::string> enrolledValue) {
    // Sending the computed list again renews what the router holds; no state is known yet.
    co_await store::AutomaticRadozuEnrollment::syncAutomaticRadozus(
        std::make_shared<client::QuorRadozuClient>(std::move(radozu)), std::move(enrolledValue));
}

}  // namespace quorlex::schedules
