// The sample workspace's store, as the devices section's view tests open it.
#pragma once

#include <memory>

#include "demo/DemoFixtures.hpp"
#include "store/QuorAppStore.hpp"
#include "store/tests/StoreTestSupport.hpp"

namespace quorlex::devices::testing {

// Makes the application first, then builds a store on the preview connection with automatic
// connection off. The demo snapshot gets a fixed argument, so its input is the same on each run.
// The caller keeps ownership of the settings, passed as a raw pointer.
inline std::unique_ptr<store::QuorAppStore> previewStore(const store::testing::TempDir& root, QSettings* settings) {
    client::testing::application();
    store::StoreOptions options;
    options.autoConnectOnInit = false;
    options.initialConnection = store::WorkspaceConnection::preview();
    options.initialDemoSnapshot = demo::DemoFixtures::makeInitialSnapshot(1'800'000'000);
    options.socketPath = root / "nobody.sock";
    options.selectionDefaults = settings;
    options.environment = {};
    return std::make_unique<store::QuorAppStore>(std::move(options));
}

}  // namespace quorlex::devices::testing
