// Every symbol the sections draw on the sample workspace has an icon: each section shown in the
// main window, the palette open with its rows, and no name asked for that the table lacks.
#include <QApplication>
#include <QTest>
#include <gtest/gtest.h>

#include "DemoWindow.hpp"
#include "ui/Symbols.hpp"

namespace quorlex::shell {
namespace {

using agents::testing::spinUntil;

TEST(SymbolsInViews, EverySectionOfTheSampleWorkspaceDrawsOnlySymbolsThatHaveIcons) {
    QuitCoordinator quit([] {});
    testing::DemoWindow demo(quit);
    demo.window->resize(1280, 800);
    demo.window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(demo.window));
    for (const AppSection section : {AppSection::agents, AppSection::schedules, AppSection::radozu,
                                     AppSection::devices, AppSection::board, AppSection::agents}) {
        demo.model->selectWorkspace(section);
        QTest::qWait(50);
        demo.window->grab();
    }
    // Each session's inspector, with its cards and header.
    for (const auto& s : demo.store().snapshot().sessions) {
        demo.store().setSelectedSessionId(s.id);
        QTest::qWait(20);
        demo.window->grab();
    }
    demo.model->setCommandPalettePresented(true);
    QTest::qWait(100);
    demo.window->grab();
    demo.model->setCommandPalettePresented(false);
    std::string missing;
    for (const QString& name : ui::missingSymbols()) missing += name.toStdString() + " ";
    EXPECT_TRUE(ui::missingSymbols().empty()) << missing;
}

}  // namespace
}  // namespace quorlex::shell
