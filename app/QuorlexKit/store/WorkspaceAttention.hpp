// What in a workspace waits for the user (`requests`: prompts, questions, limits, mentions,
// urgent notices, and sessions sitting at a prompt without a daemon notice) and what is only
// recent activity. A pure function of one snapshot.
#pragma once

#include <vector>

#include "model/DaemonNotification.hpp"
#include "model/StateSnapshot.hpp"

namespace quorlex::store {

struct WorkspaceAttention {
    std::vector<DaemonNotification> requests;
    std::vector<DaemonNotification> activity;

    static WorkspaceAttention of(const StateSnapshot& snapshot);
    // Requests without a prompt kind ("perm:", "ask:", "limit:", "session-attention/").
    static std::vector<DaemonNotification> generalRequests(
        const std::vector<DaemonNotification>& items);
    // Unread activity that asks for a sound, mentions and prompt kinds left out.
    static std::vector<DaemonNotification> soundingActivity(
        const std::vector<DaemonNotification>& items);

    bool operator==(const WorkspaceAttention&) const = default;
};

}  // namespace quorlex::store
