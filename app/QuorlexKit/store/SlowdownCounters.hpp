// The store's changes that the slowdown recorder counts per second, so an incident shows what
// the workspace was doing around it. Nothing is counted until performance monitoring runs.
#pragma once

#include <chrono>

#include "model/StateSnapshot.hpp"

namespace quorlex::store {

// How many of the router's parts (profiles, devices, policy) differ between two snapshots.
int radozuChanges(const StateSnapshot& before, const StateSnapshot& after);
void countRadozuChanges(int changes);
// A new selected session was published.
void countInspectorChange();
// A new set of session requests was published.
void countSidebarRequestChange();
// How long applying one workspace snapshot took.
void recordWorkspaceApply(std::chrono::nanoseconds elapsed);

}  // namespace quorlex::store
