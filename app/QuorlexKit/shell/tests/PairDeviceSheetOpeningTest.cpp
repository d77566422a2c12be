// The window's sheet presenter opens the pair-device sheet when the store asks for it, and its
// closing clears the store's request.
#include <QTest>
#include <gtest/gtest.h>

#include "demo/DemoFixtures.hpp"
#include "devices/PairDeviceSheet.hpp"
#include "shell/StoreShellModel.hpp"
#include "shell/WorkspaceScene.hpp"
#include "shell/WorkspaceWindow.hpp"
#include "store/palette/PaletteStore.hpp"
#include "store/tests/StoreTestSupport.hpp"

namespace quorlex::shell {
namespace {

TEST(PairDeviceSheetOpening, TheStoresRequestOpensTheSheetAndClosingClearsIt) {
    client::testing::TempDir root;
    store::StoreOptions options = store::testing::scriptedOptions(root / "d.sock", root, nullptr);
    options.initialConnection = store::WorkspaceConnection::preview();
    options.initialDemoSnapshot = demo::DemoFixtures::makeInitialSnapshot(1'700'000'000);
    options.notificationCoordinator = std::make_shared<store::NotificationCoordinator>(
        std::make_shared<store::InMemoryNotificationSink>());
    auto store = std::make_unique<store::QuorAppStore>(std::move(options));
    {
        StoreShellModel model(*store);
        QuitCoordinator quit{[] {}};
        WorkspaceScene scene(model, quit, std::nullopt, [&model](AppSection section, QWidget* parent) {
            return model.sectionContent(section, parent);
        });
        WorkspaceWindow* window = scene.openMainWindow();
        store->palette().setActiveSheet(std::string("pairDevice"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return window->root()->presentedSheet() != nullptr; }));
        auto* sheet = qobject_cast<devices::PairDeviceSheet*>(window->root()->presentedSheet());
        ASSERT_TRUE(sheet);
        EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
        EXPECT_TRUE(sheet->openingSource().has_value());
        sheet->reject();
        EXPECT_TRUE(QTest::qWaitFor([&] { return !store->palette().activeSheet(); }));
    }
    // The demo's image thumbnails finish decoding on the worker pool and end on the loop.
    QTest::qWait(500);
    store::testing::release(store);
}

}  // namespace
}  // namespace quorlex::shell
