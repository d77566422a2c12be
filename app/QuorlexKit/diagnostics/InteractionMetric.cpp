// Display titles of the measured interactions.
#include "diagnostics/InteractionMetric.hpp"

namespace quorlex::diagnostics {

std::string_view title(InteractionMetric metric) {
    using M = InteractionMetric;
    // There is no default case, so a compiler that checks enum switches can point out a metric
    // without a title. A value outside the enum falls through to the empty title.
    switch (metric) {
        case M::keyEventDelay:
            return "Key event to handler";
        case M::inputQueueWait:
            return "Terminal input queue";
        // This wait and the next are the two parts of the input queue wait;
        // InteractionMetrics::record also adds both to that metric.
        case M::inputDrainStartWait:
            return "Wait for terminal input drain to start";
        case M::inputBacklogWait:
            return "Wait behind earlier terminal input";
        case M::terminalWrite:
            return "Terminal write acknowledgment";
        case M::terminalFrameRead:
            return "Terminal frame request";
        case M::terminalApply:
            return "Apply terminal frame";
        case M::scrollEventDelay:
            return "Scroll event to handler";
        case M::chatScroll:
            return "Handle chat scroll";
        case M::chatDraw:
            return "Draw chat text";
        case M::historyRead:
            return "Read conversation history";
        case M::boardRead:
            return "Read Board data";
        case M::workspaceDecode:
            return "Decode workspace update";
        case M::workspaceApply:
            return "Apply workspace update";
        case M::mainThreadBusy:
            return "Main run loop busy";
        case M::keyToChangedFrame:
            return "Key event to next changed terminal frame";
        case M::inboxBuild:
            return "Build Inbox";
        case M::feedBuild:
            return "Build Feed";
        // The titles from here on name sizes, not durations; their values are in bytes.
        case M::workspaceFullBytes:
            return "Full workspace response";
        case M::workspacePatchBytes:
            return "Incremental workspace response";
        case M::workspaceAckBytes:
            return "Unchanged workspace response";
    }
    return {};
}

// Decides which bounds a histogram uses, for adding and for percentiles alike. A size metric left
// out here would be sorted by the time bounds: 40000 bytes would land in the overflow bucket
// instead of the one up to 65536. Changing the answer for an existing metric would give its stored
// buckets another meaning.
bool measuresBytes(InteractionMetric metric) {
    return metric == InteractionMetric::workspaceFullBytes ||
           metric == InteractionMetric::workspacePatchBytes ||
           metric == InteractionMetric::workspaceAckBytes;
}

}  // namespace quorlex::diagnostics
