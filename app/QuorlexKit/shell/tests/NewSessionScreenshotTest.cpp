// The new-session sheet over the sample workspace in both palettes, as Ctrl+N shows it with
// its options open, saved for review beside the main window's pictures.
#include <QDateTime>
#include <QDir>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include "../../ui/tests/TestSupport.hpp"
#include "agents/NewSessionSheet.hpp"
#include "DemoWindow.hpp"
#include "shell/StoreShellModel.hpp"
#include "shell/WorkspaceScene.hpp"
#include "shell/WorkspaceWindow.hpp"
#include "store/NotificationCoordinator.hpp"
#include "sys/tests/test_paths.hpp"

namespace quorlex::shell {
namespace {

// Each pass builds a fresh demo window under one appearance, starts the first session through the
// model, opens the sheet's options and grabs the sheet alone. The picture is saved before its
// width and colour are checked, so a failed check still leaves the file to look at.
TEST(Screenshots, NewSessionSheetOnTheSampleWorkspaceInBothPalettes) {
    const QString folder =
        QString::fromStdString(quor_sys::testing::buildFolder()) + QStringLiteral("/screenshots");
    QDir().mkpath(folder);
    // With the variable unset, the dark pass writes new-session-sheet-demo-dark-offscreen.png.
    const QString tag = qEnvironmentVariable("QUOR_SCREENSHOT_TAG", QStringLiteral("offscreen"));
    for (const bool dark : {false, true}) {
        ui::test::AppearanceScope appearance(dark);
        QuitCoordinator quit([] {});
        {
            testing::DemoWindow demo(quit);
            WorkspaceWindow* window = demo.window;
            ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
            demo.model->startFirstSession();
            QTest::qWait(200);
            auto* sheet = qobject_cast<agents::NewSessionSheet*>(window->root()->presentedSheet());
            // The cast gives null both for no sheet and for a sheet of another type, and the
            // assertion ends the test before the pointer is used.
            ASSERT_TRUE(sheet);
            sheet->optionsButton()->click();
            QTest::qWait(100);
            const QImage shot = sheet->grab().toImage();
            const QString path = folder + QStringLiteral("/new-session-sheet-demo-%1-%2.png")
                                              .arg(dark ? QStringLiteral("dark") : QStringLiteral("light"), tag);
            ASSERT_TRUE(shot.save(path)) << path.toStdString();
            // The image is measured in device pixels: at a ratio of 2 the 520-wide sheet must give
            // 1040.
            EXPECT_EQ(shot.width(), 520 * shot.devicePixelRatio());
            const QColor corner = shot.pixelColor(3, 3);
            // Lightness runs from 0 to 255, so a corner at 40 passes only in the dark pass.
            EXPECT_EQ(corner.lightness() < 128, dark) << path.toStdString();
            sheet->reject();
        }
    }
}

}  // namespace
}  // namespace quorlex::shell
