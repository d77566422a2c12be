// What a background pass of this process works with: the ledger in the user's data folder, the
// daemons enrolled for automatic accounts (read from the settings) with their lease refresh,
// this machine's control socket and the daemon start. The enrolment lives in the store, so the
// pass is put together here and handed to the runner.
#pragma once

#include <optional>
#include <string>

#include <qcoro/qcorotask.h>

#include "client/QuorRadozuClient.hpp"
#include "schedules/RecurringWorkCoordinator.hpp"

namespace quorlex::store {

// The account-lease refresh of one enrolled daemon as a pass runs it: a client aimed at that
// daemon and the value the enrolment recorded for it. Fails with the client's error.
QCoro::Task<void> refreshAutomaticAccountLeases(client::QuorRadozuClient radozu,
                                                std::optional<std::string> enrolledValue);

// Needs the application object (settings, the executable's folder).
schedules::PassEnvironment schedulePassOfThisProcess();

// The daemons enrolled for automatic accounts, by control socket.
std::map<std::string, std::string> enrolledRadozus();

}  // namespace quorlex::store
