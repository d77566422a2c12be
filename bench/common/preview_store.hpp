// The store the view benchmarks measure: a fixed preview workspace, no daemon, and banners kept
// in memory instead of the desktop's notification service.
#pragma once

#include <memory>
#include <utility>

#include "store/NotificationSink.hpp"
#include "store/NotificationCoordinator.hpp"
#include "store/StoreRecords.hpp"

namespace quor_bench {

inline quorlex::store::StoreOptions previewStoreOptions(quorlex::StateSnapshot workspace) {
    quorlex::store::StoreOptions options;
    options.initialConnection = quorlex::store::WorkspaceConnection::preview();
    options.initialDemoSnapshot = std::move(workspace);
    options.autoConnectOnInit = false;
    options.notificationCoordinator = std::make_shared<quorlex::store::NotificationCoordinator>(
        std::make_shared<quorlex::store::InMemoryNotificationSink>());
    return options;
}

}  // namespace quor_bench
