// The app's own path on the sample workspace, as `quor --demo` runs it: a store on the preview
// connection, the shell model over it and its main window. Waits for the store's jobs on the
// way out, since none may outlive the test.
#pragma once

#include <QDateTime>
#include <QTest>

#include <memory>

#include "client/tests/TestSupport.hpp"
#include "demo/DemoFixtures.hpp"
#include "shell/QuitCoordinator.hpp"
#include "shell/StoreShellModel.hpp"
#include "shell/WorkspaceScene.hpp"
#include "shell/WorkspaceWindow.hpp"
#include "store/NotificationCoordinator.hpp"
#include "store/NotificationSink.hpp"
#include "store/QuorAppStore.hpp"

namespace quorlex::shell::testing {

struct DemoWindow {
    client::testing::TempDir root;
    std::unique_ptr<store::QuorAppStore> store;
    std::unique_ptr<StoreShellModel> model;
    std::unique_ptr<WorkspaceScene> scene;
    WorkspaceWindow* window = nullptr;

    explicit DemoWindow(QuitCoordinator& quit) {
        store::StoreOptions options;
        options.socketPath = root / "quord.sock";
        // Dated now, as the app dates it, so the rows' ages read as they would.
        options.initialDemoSnapshot =
            demo::DemoFixtures::makeInitialSnapshot(QDateTime::currentSecsSinceEpoch());
        options.initialConnection = store::WorkspaceConnection::preview();
        options.draftDirectory = root / "drafts";
        options.notificationCoordinator = std::make_shared<store::NotificationCoordinator>(
            std::make_shared<store::InMemoryNotificationSink>());
        store = std::make_unique<store::QuorAppStore>(std::move(options));
        model = std::make_unique<StoreShellModel>(*store);
        scene = std::make_unique<WorkspaceScene>(
            *model, quit, std::nullopt,
            [this](AppSection section, QWidget* parent) { return model->sectionContent(section, parent); });
        window = scene->openMainWindow();
    }
    ~DemoWindow() {
        scene.reset();
        model.reset();
        store.reset();
        // The store's jobs end at their next step once it is gone.
        for (int i = 0; i < 1500 && store::QuorAppStore::runningJobs() > 0; ++i) QTest::qWait(20);
    }
};

}  // namespace quorlex::shell::testing
