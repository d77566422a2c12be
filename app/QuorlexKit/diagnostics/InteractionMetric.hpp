// The measured interactions: their keys (the case names), display titles and units.
#pragma once

#include <array>
#include <string_view>
#include <utility>

#include "model/JsonFields.hpp"

namespace quorlex::diagnostics {

// Declaration order is the order of the performance report's rows.
enum class InteractionMetric {
    keyEventDelay,
    // Also fed by the two metrics that follow: each of their samples is added here by
    // InteractionMetrics::record.
    inputQueueWait,
    inputDrainStartWait,
    inputBacklogWait,
    terminalWrite,
    terminalFrameRead,
    terminalApply,
    scrollEventDelay,
    chatScroll,
    chatDraw,
    historyRead,
    boardRead,
    workspaceDecode,
    workspaceApply,
    mainThreadBusy,
    keyToChangedFrame,
    inboxBuild,
    feedBuild,
    // The byte metrics start here. Position does not make them so; measuresBytes names each one.
    workspaceFullBytes,
    workspacePatchBytes,
    workspaceAckBytes,
};

std::string_view title(InteractionMetric metric);
// The three workspace reply sizes are bytes; every other metric is milliseconds.
bool measuresBytes(InteractionMetric metric);

}  // namespace quorlex::diagnostics

namespace quorlex {

// Ties each metric to its text key. The keys are separate from the titles, so a title can be
// reworded without changing a key.
template <>
struct EnumTraits<diagnostics::InteractionMetric> {
    using M = diagnostics::InteractionMetric;
    // The size must equal the number of enumerators. One entry too many does not compile, but one
    // too few does: the spare slot becomes keyEventDelay with an empty key. A new metric needs an
    // entry here, a case in title() and, if it counts bytes, a place in measuresBytes.
    static constexpr std::array<std::pair<M, std::string_view>, 21> cases{{
        {M::keyEventDelay, "keyEventDelay"},
        {M::inputQueueWait, "inputQueueWait"},
        {M::inputDrainStartWait, "inputDrainStartWait"},
        {M::inputBacklogWait, "inputBacklogWait"},
        {M::terminalWrite, "terminalWrite"},
        {M::terminalFrameRead, "terminalFrameRead"},
        {M::terminalApply, "terminalApply"},
        {M::scrollEventDelay, "scrollEventDelay"},
        {M::chatScroll, "chatScroll"},
        {M::chatDraw, "chatDraw"},
        {M::historyRead, "historyRead"},
        {M::boardRead, "boardRead"},
        {M::workspaceDecode, "workspaceDecode"},
        {M::workspaceApply, "workspaceApply"},
        {M::mainThreadBusy, "mainThreadBusy"},
        {M::keyToChangedFrame, "keyToChangedFrame"},
        {M::inboxBuild, "inboxBuild"},
        {M::feedBuild, "feedBuild"},
        {M::workspaceFullBytes, "workspaceFullBytes"},
        {M::workspacePatchBytes, "workspacePatchBytes"},
        {M::workspaceAckBytes, "workspaceAckBytes"},
    }};
};

}  // namespace quorlex
