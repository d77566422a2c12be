#include "schedules/AutomaticLeaseRefresh.hpp"

namespace quorlex::schedules {

QCoro::Task<void> refreshAutomaticAccountLeases(client::QuorRadozuClient radozu,
                                                std::optional<std::string> enrolledValue) {
    (void)radozu;
    (void)enrolledValue;
    co_return;
}

}  // namespace quorlex::schedules
