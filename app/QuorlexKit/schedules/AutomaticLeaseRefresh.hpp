// The account-lease refresh of one daemon enrolled for automatic accounts, as a background pass
// runs it: a client aimed at that daemon and the value the enrolment recorded for it (the
// daemon's identity). The enrolment owns the refresh itself; this is the one place a pass calls
// it. Fails with the client's error.
#pragma once

#include <optional>
#include <string>

#include <qcoro/qcorotask.h>

#include "client/QuorRadozuClient.hpp"

namespace quorlex::schedules {

QCoro::Task<void> refreshAutomaticAccountLeases(client::QuorRadozuClient radozu,
                                                std::optional<std::string> enrolledValue);

}  // namespace quorlex::schedules
