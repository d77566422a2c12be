// The store the view benchmarks measure: a fixed preview workspace, no daemon, and banners kept
// in memory instead of the desktop's notification service.
#pragma once

#include <algorithm>
#include <memory>
#include <utility>

#include "store/NotificationSink.hpp"
#include "store/NotificationCoordinator.hpp"
#include "store/StoreRecords.hpp"

namespace quor_bench {

// A workspace that names no computer of its own gets this one, whose sessions it lists.
inline quorlex::store::StoreOptions previewStoreOptions(quorlex::StateSnapshot workspace) {
    if (std::none_of(workspace.devices.begin(), workspace.devices.end(),
                     [](const quorlex::DeviceSummary& d) { return d.isLocal; })) {
        quorlex::DeviceSummary local;
        local.id = "local";
        local.name = "This Computer";
        local.isLocal = true;
        local.online = true;
        workspace.devices.push_back(std::move(local));
    }
    quorlex::store::StoreOptions options;
    options.initialConnection = quorlex::store::WorkspaceConnection::preview();
    options.initialDemoSnapshot = std::move(workspace);
    options.autoConnectOnInit = false;
    options.notificationCoordinator = std::make_shared<quorlex::store::NotificationCoordinator>(
        std::make_shared<quorlex::store::InMemoryNotificationSink>());
    return options;
}

}  // namespace quor_bench
