// The app's own path on the sample workspace, as `quor --demo` runs it: the sample store, the
// shell model over it and its main window.
#pragma once

#include <memory>

#include "agents/tests/WorkspaceTestSupport.hpp"
#include "shell/QuitCoordinator.hpp"
#include "shell/StoreShellModel.hpp"
#include "shell/WorkspaceScene.hpp"
#include "shell/WorkspaceWindow.hpp"
#include "store/QuorAppStore.hpp"

namespace quorlex::shell::testing {

struct DemoWindow {
    agents::testing::DemoStore demo;
    std::unique_ptr<StoreShellModel> model;
    std::unique_ptr<WorkspaceScene> scene;
    WorkspaceWindow* window = nullptr;
    store::QuorAppStore& store() { return *demo.store; }

    explicit DemoWindow(QuitCoordinator& quit) {
        model = std::make_unique<StoreShellModel>(*demo.store);
        scene = std::make_unique<WorkspaceScene>(
            *model, quit, std::nullopt,
            [this](AppSection section, QWidget* parent) { return model->sectionContent(section, parent); });
        window = scene->openMainWindow();
    }
    // The demo store goes last and waits for its jobs.
    ~DemoWindow() {
        scene.reset();
        model.reset();
    }
};

}  // namespace quorlex::shell::testing
