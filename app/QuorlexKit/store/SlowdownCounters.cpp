/*
 * Reports store changes and timings to the one shared InteractionMetrics object and keeps no state
 * of its own. A snapshot comparison yields a number that countRadozuChanges can add; the other
 * functions add one event or record one duration.
 */
#include "store/SlowdownCounters.hpp"

#include "diagnostics/ContinuousClock.hpp"
#include "diagnostics/InteractionMetrics.hpp"

namespace quorlex::store {

using diagnostics::InteractionMetrics;
using Counter = diagnostics::SlowdownRecorder::Counter;

int radozuChanges(const StateSnapshot& before, const StateSnapshot& after) {
    // A differing part adds one, so the result runs from 0 to 3: new profiles and a new policy
    // with the same devices give 2.
    return (before.profiles != after.profiles ? 1 : 0) + (before.devices != after.devices ? 1 : 0) +
           (before.policy != after.policy ? 1 : 0);
}

void countRadozuChanges(int changes) {
    if (changes > 0) InteractionMetrics::shared().count(Counter::radozuChanges, changes);
}

void countInspectorChange() { InteractionMetrics::shared().count(Counter::inspectorChanges, 1); }
void countSidebarRequestChange() { InteractionMetrics::shared().count(Counter::sidebarRequestChanges, 1); }

void recordWorkspaceApply(std::chrono::nanoseconds elapsed) {
    InteractionMetrics::shared().record(diagnostics::InteractionMetric::workspaceApply,
                                        diagnostics::fractionalMilliseconds(elapsed));
}

}  // namespace quorlex::store
