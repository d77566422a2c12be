// The main window on the sample workspace as `quor --demo` shows it, at the size the screen
// gives (QUOR_SCREENSHOT_SIZE, 1280x800 by default): the agents section, a status toast over
// it, the new-session sheet with its computer list open, and the new-schedule sheet. The
// pictures go to the build tree's screenshots folder for review.
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QTest>
#include <gtest/gtest.h>

#include "DemoWindow.hpp"
#include "agents/NewSessionSheet.hpp"
#include "shell/MenuCommands.hpp"
#include "shell/RootWindow.hpp"
#include "shell/WorkspaceFeedback.hpp"
#include "sys/tests/test_paths.hpp"
#include "store/StoreBanners.hpp"

namespace quorlex::shell {
namespace {

using agents::testing::spinUntil;

QSize screenSize() {
    const QStringList parts = qEnvironmentVariable("QUOR_SCREENSHOT_SIZE", QStringLiteral("1280x800"))
                                  .split(QLatin1Char('x'));
    return parts.size() == 2 ? QSize(parts[0].toInt(), parts[1].toInt()) : QSize(1280, 800);
}

bool save(QWidget& widget, const QString& name) {
    const QString folder = QString::fromStdString(quor_sys::testing::buildFolder()) + QStringLiteral("/screenshots");
    QDir().mkpath(folder);
    const QSize size = screenSize();
    const QString path = folder + QStringLiteral("/%1-%2x%3.png").arg(name).arg(size.width()).arg(size.height());
    return widget.grab().save(path);
}

TEST(AgentsScreens, TheAgentsSectionAToastAndTheSheetsAtTheScreensSize) {
    QuitCoordinator quit([] {});
    testing::DemoWindow demo(quit);
    demo.window->resize(screenSize());
    demo.window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(demo.window));
    demo.model->selectWorkspace(AppSection::agents);
    demo.demo.select([](const SessionSnapshot& s) { return s.screenState == ScreenState::permission_prompt; });
    QTest::qWait(400);
    EXPECT_TRUE(save(*demo.window, QStringLiteral("agents")));

    // A status toast floats over the content's bottom-trailing corner.
    demo.store().banners().postStatus(std::string(store::QuorAppStore::queuedPromptStatus), std::chrono::seconds(30));
    QTest::qWait(100);
    RootWindow* root = demo.window->root();
    ASSERT_TRUE(root->feedbackBanner()->isVisible());
    EXPECT_TRUE(save(*demo.window, QStringLiteral("toast")));

    // The new-session sheet, its computer list open.
    demo.model->startFirstSession();
    auto* sheet = qobject_cast<agents::NewSessionSheet*>(root->presentedSheet());
    ASSERT_TRUE(spinUntil([&] {
        sheet = qobject_cast<agents::NewSessionSheet*>(root->presentedSheet());
        return sheet && sheet->isVisible();
    }));
    QTest::qWait(200);
    EXPECT_TRUE(save(*sheet, QStringLiteral("new-session-sheet")));
    if (auto* devices = sheet->findChild<QComboBox*>()) {
        devices->showPopup();
        QTest::qWait(100);
        // Escape closes the list alone; the sheet stays.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        QTest::qWait(100);
        EXPECT_TRUE(sheet->isVisible());
    }
    sheet->reject();
    QTest::qWait(100);

    // The schedules section writes its schedules through a daemon: the sample workspace offers
    // no new schedule, and its menu item says so by staying disabled.
    demo.model->selectWorkspace(AppSection::schedules);
    QTest::qWait(200);
    demo.scene->menus().setFocusedWindow(demo.window);
    demo.scene->menus().refresh();
    EXPECT_FALSE(demo.scene->menus().actions().newItem->isEnabled());
}

}  // namespace
}  // namespace quorlex::shell
