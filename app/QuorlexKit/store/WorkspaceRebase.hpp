// A new workspace version laid over a snapshot the store edited locally: the local session
// and device lists stay wherever the version's change set did not replace them wholesale,
// and its single-session rows replace the local sessions of the same run.
#pragma once

#include "client/WorkspaceVersion.hpp"
#include "model/StateSnapshot.hpp"

namespace quorlex::store {

// Same id, device and start time: the same run of a session.
bool sameSessionRun(const SessionSnapshot& a, const SessionSnapshot& b);

StateSnapshot rebasedSnapshot(const client::WorkspaceVersion& version, const StateSnapshot& local);

}  // namespace quorlex::store
