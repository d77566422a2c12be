// The demo's board task at work: each claimed task's claim reply in its thread, as the
// claiming agent posts it, and the agent working task 102 reporting as time passes (a new
// message every few seconds and its progress), so the task's record follows it live.
#pragma once

#include <cstdint>

#include "demo/DemoDaemonEngine.hpp"
#include "model/StateSnapshot.hpp"

namespace quorlex::demo {

// The reply "Claimed (epoch N) -> session `id` (...)" of every claimed task whose session is
// in the snapshot, by the claimer, shortly after the session started.
void addDemoClaimReplies(ThreadReplies& replies, const StateSnapshot& state);
// The working session's reports `elapsed` seconds after the demo started at `now - elapsed`.
void advanceDemoTaskWork(StateSnapshot& state, std::int64_t now, std::int64_t elapsed);

}  // namespace quorlex::demo
