// The store's changes that the slowdown recorder counts per second, so an incident shows what
// the workspace was doing around it. Nothing is counted until performance monitoring runs.
#pragma once

#include "model/StateSnapshot.hpp"

namespace quorlex::store {

// How many of the router's parts (profiles, devices, policy) differ between two snapshots.
int radozuChanges(const StateSnapshot& before, const StateSnapshot& after);
void countRadozuChanges(int changes);
// A new selected session was published.
void countInspectorChange();
// The sidebar's pending requests changed.
void countSidebarRequestChange();

}  // namespace quorlex::store
