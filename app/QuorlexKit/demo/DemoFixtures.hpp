// The sample workspace demo mode opens on: five sessions in typical situations (idle after a
// finished turn with a queue, at a permission prompt, behind a usage-limit dialog, at a
// folder-trust question, thinking on a remote machine), their notifications, four provider
// profiles, a routing policy, three devices and a board with every task state.
//
// Every time in it is `now` plus or minus a fixed offset, so the demo always looks recent;
// only the first board tasks' timestamps are fixed texts. Pure: two calls with the same `now` are equal.
#pragma once

#include <cstdint>

#include "demo/DemoDaemonEngine.hpp"
#include "model/FleetRecords.hpp"
#include "model/StateSnapshot.hpp"

namespace quorlex::demo {

struct DemoFixtures {
    DemoFixtures() = delete;

    // `now` in whole Unix seconds.
    static StateSnapshot makeInitialSnapshot(std::int64_t now);
    // What the paired computers serve: the home server online with two agents, the cloud
    // runner offline. A computer whose device stream is off is paused, as the daemon lists it.
    static NativeFleetDirectory makeFleetDirectory(std::int64_t now,
                                                   const std::vector<DeviceSummary>& devices = {});
    // The replies of the sample board threads; not part of the snapshot.
    static ThreadReplies initialThreadReplies();
};

}  // namespace quorlex::demo
