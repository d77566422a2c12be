// Pictures of the router and devices sections in the app's window, for a reader to look at:
// the router's table, a profile's inspector and the settings; the devices map, a device's
// details and the activity feed. On the sample workspace, and on a live daemon when
// QUOR_SHOTS_SOCKET names one (a paired pair set up by the caller). Runs only when
// QUOR_SHOTS_DIR names where the pictures go.
#include <QDir>
#include <QGuiApplication>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QTest>
#include <gtest/gtest.h>

#include "devices/DeviceActivityPanel.hpp"
#include "devices/DeviceControls.hpp"
#include "devices/DevicesWorkspaceView.hpp"
#include "router/RadozuProfileTable.hpp"
#include "router/RadozuSettingsPanel.hpp"
#include "router/RadozuWorkspaceView.hpp"
#include "shell/tests/DemoWindow.hpp"
#include "store/tests/StoreTestSupport.hpp"

namespace quorlex::shell {
namespace {

void settle(int ms = 600) { QTest::qWait(ms); }

void shoot(const QString& name) {
    settle();
    const QString path = qEnvironmentVariable("QUOR_SHOTS_DIR") + QLatin1Char('/') + name + QStringLiteral(".png");
    // The whole screen, so popups and sheets are in the picture.
    const QPixmap shot = QGuiApplication::primaryScreen()->grabWindow(0);
    ASSERT_TRUE(shot.save(path)) << path.toStdString();
}

template <class W>
W* find(QWidget* root) {
    for (auto* w : root->findChildren<W*>())
        if (w->isVisible()) return w;
    return nullptr;
}

void scrollTo(QWidget* widget) {
    for (QWidget* w = widget->parentWidget(); w; w = w->parentWidget())
        if (auto* scroll = qobject_cast<QScrollArea*>(w)) {
            scroll->ensureWidgetVisible(widget, 0, 40);
            return;
        }
}

void shootSections(WorkspaceWindow* window, store::QuorAppStore& store, const QString& tag) {
    window->resize(1400, 900);
    window->move(0, 0);
    store.selectWorkspace(AppSection::radozu);
    settle(1500);
    shoot(QStringLiteral("router-table-") + tag);
    auto* router = find<router::RadozuWorkspaceView>(window);
    ASSERT_TRUE(router);
    scrollTo(router->settings());
    shoot(QStringLiteral("router-settings-") + tag);
    if (router->table()->model()->rowCount() > 0) {
        router->inspect(router->table()->model()->row(0).profile, false);
        settle(1000);
        shoot(QStringLiteral("router-inspector-") + tag);
        if (router->profileSheet()) router->profileSheet()->close();
    }

    store.selectWorkspace(AppSection::devices);
    settle(3000);
    auto* devices = find<devices::DevicesWorkspaceView>(window);
    ASSERT_TRUE(devices);
    // A paired computer when there is one, else this computer.
    const auto& map = devices->map();
    devices->select(map.routes.empty() ? map.localID : map.routes.front().id);
    settle(1500);
    shoot(QStringLiteral("devices-map-") + tag);
    if (auto* controls = find<devices::DeviceControls>(devices->details())) {
        QTest::mouseClick(controls->detailsButton(), Qt::LeftButton);
        settle(800);
        shoot(QStringLiteral("devices-details-") + tag);
        controls->detailsPopup()->hide();
    }
    scrollTo(devices->activity());
    settle(2000);
    shoot(QStringLiteral("devices-activity-") + tag);
}

TEST(SectionShots, OnTheSampleWorkspaceAndALiveOne) {
    if (qEnvironmentVariable("QUOR_SHOTS_DIR").isEmpty()) GTEST_SKIP() << "QUOR_SHOTS_DIR names no folder";
    QDir().mkpath(qEnvironmentVariable("QUOR_SHOTS_DIR"));
    QuitCoordinator quit([] {});
    {
        testing::DemoWindow demo(quit);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(demo.window));
        shootSections(demo.window, demo.store(), QStringLiteral("demo"));
    }
    const QString socket = qEnvironmentVariable("QUOR_SHOTS_SOCKET");
    if (socket.isEmpty()) return;
    store::testing::TempDir root;
    auto settings = store::testing::privateSettings(root);
    store::StoreOptions options;
    options.socketPath = socket.toStdString();
    options.selectionDefaults = settings.get();
    options.fleetReceiptsDirectory = root / "receipts";
    options.environment = client::processEnvironment();
    auto live = std::make_unique<store::QuorAppStore>(std::move(options));
    ASSERT_TRUE(store::testing::spinUntil([&] { return live->connectionState().isLive(); }))
        << live->connectionIssue().value_or("");
    {
        StoreShellModel model(*live);
        WorkspaceScene scene(model, quit, std::nullopt,
                             [&model](AppSection section, QWidget* parent) { return model.sectionContent(section, parent); });
        WorkspaceWindow* window = scene.openMainWindow();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
        shootSections(window, *live, QStringLiteral("live"));
    }
    store::testing::release(live);
}

}  // namespace
}  // namespace quorlex::shell
