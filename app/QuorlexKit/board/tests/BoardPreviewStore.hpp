// A store on the preview workspace with the demo board, private settings and no daemon, for the
// board views' offscreen tests.
#pragma once

#include <ctime>
#include <functional>
#include <memory>

#include <QSize>

#include "board/BoardWorkspaceView.hpp"
#include "demo/DemoFixtures.hpp"
#include "store/QuorAppStore.hpp"
#include "store/tests/StoreTestSupport.hpp"

namespace quorlex::board::testing {

// `adjust` has its say on the demo snapshot first.
inline std::unique_ptr<store::QuorAppStore> previewBoardStore(
    const store::testing::TempDir& root, QSettings* settings,
    const std::function<void(StateSnapshot&)>& adjust = {}) {
    store::StoreOptions options;
    options.autoConnectOnInit = false;
    options.initialConnection = store::WorkspaceConnection::preview();
    options.initialDemoSnapshot = demo::DemoFixtures::makeInitialSnapshot(std::time(nullptr));
    if (adjust) adjust(options.initialDemoSnapshot);
    options.socketPath = root / "nobody.sock";
    options.selectionDefaults = settings;
    options.environment = {};
    return std::make_unique<store::QuorAppStore>(std::move(options));
}

// The archive on that store, shown at `size`: the store, its settings and the view of a test.
struct PreviewWorkspace {
    store::testing::TempDir root;
    std::unique_ptr<QSettings> settings;
    std::unique_ptr<store::QuorAppStore> store;
    std::unique_ptr<BoardWorkspaceView> view;

    void open(QSize size, const std::function<void(StateSnapshot&)>& adjust = {}) {
        client::testing::application();
        settings = store::testing::privateSettings(root);
        store = previewBoardStore(root, settings.get(), adjust);
        view = std::make_unique<BoardWorkspaceView>(store->boardSection());
        view->resize(size);
        view->show();
    }
};

}  // namespace quorlex::board::testing
