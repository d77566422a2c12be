// The agents section on the sample workspace in both palettes, with a session waiting for a
// permission answer selected: the sidebar, the inspector with its request card, the live
// terminal and the composer. The pictures go to the build tree's screenshots folder.
#include <QDir>
#include <QSet>
#include <QTest>

#include "../../ui/tests/TestSupport.hpp"
#include "WorkspaceTestSupport.hpp"
#include "agents/AgentSidebar.hpp"
#include "agents/InspectorPane.hpp"
#include "agents/RequestCard.hpp"
#include "agents/WorkspaceContent.hpp"
#include "agents/WorkspaceView.hpp"
#include "sys/tests/test_paths.hpp"

namespace quorlex::agents {
namespace {

using namespace testing;

TEST(WorkspaceScreenshots, TheAgentsSectionOnTheSampleWorkspaceInBothPalettes) {
    const QString folder =
        QString::fromStdString(quor_sys::testing::buildFolder()) + QStringLiteral("/screenshots");
    QDir().mkpath(folder);
    const QString tag = qEnvironmentVariable("QUOR_SCREENSHOT_TAG", QStringLiteral("offscreen"));
    for (const bool dark : {false, true}) {
        ui::test::AppearanceScope appearance(dark);
        DemoStore demo;
        {
            AgentsWorkspaceContent section(*demo.store, demo.settings.get());
            WorkspaceView* view = &section.workspace();
            section.resize(1260, 780);
            section.show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&section));
            const std::string id = demo.select([](const SessionSnapshot& s) {
                return s.screenState == ScreenState::permission_prompt;
            });
            ASSERT_TRUE(spinUntil([&] {
                return view->inspector() && view->inspector()->session().id == id;
            }));
            EXPECT_EQ(view->inspector()->requests().choice(), RequestChoice::permission);
            QTest::qWait(300);
            const QImage shot = section.grab().toImage();
            const QString path = folder + QStringLiteral("/agents-workspace-demo-%1-%2.png")
                                              .arg(dark ? QStringLiteral("dark") : QStringLiteral("light"), tag);
            ASSERT_TRUE(shot.save(path)) << path.toStdString();
            QSet<QRgb> colours;
            for (int y = 0; y < shot.height(); y += 3)
                for (int x = 0; x < shot.width(); x += 3) colours.insert(shot.pixel(x, y));
            EXPECT_GT(colours.size(), 8);
            EXPECT_EQ(shot.pixelColor(5, shot.height() - 5).lightness() < 128, dark);
        }
    }
}

}  // namespace
}  // namespace quorlex::agents
