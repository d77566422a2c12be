// The main window on the screen it opens on: its first size fits the screen, every widget it
// shows lies inside it (the composer's Send row too), and at the narrow widths the header's
// session list button opens the list and nothing overlaps. Run on the default offscreen screen,
// and by CTest on a 1280 × 800 screen at scale 1 and 2; the pictures are kept for review.
#include <QAbstractScrollArea>
#include <QDir>
#include <QScreen>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

#include "agents/AgentSidebar.hpp"
#include "agents/ComposerBar.hpp"
#include "agents/InspectorHeader.hpp"
#include "agents/InspectorPane.hpp"
#include "agents/tests/TextFit.hpp"
#include "DemoWindow.hpp"
#include "shell/AgentsSection.hpp"
#include "shell/WindowHeader.hpp"
#include "ui/CompactSessionListButton.hpp"
#include "ui/WorkspaceWindowLayout.hpp"
#include "sys/tests/test_paths.hpp"

namespace quorlex::shell {
namespace {

// Inside a scroll area's viewport a widget may be larger than what shows of it.
bool scrolled(const QWidget* widget, const QWidget* window) {
    for (const QWidget* w = widget->parentWidget(); w && w != window; w = w->parentWidget()) {
        if (auto* area = qobject_cast<const QAbstractScrollArea*>(w->parentWidget()))
            if (area->viewport() == w) return true;
    }
    return false;
}

// The capacity bar shows as many chips as its room holds and cuts the rest on purpose.
bool cutByDesign(const QWidget* widget, const QWidget* window) {
    for (const QWidget* w = widget->parentWidget(); w && w != window; w = w->parentWidget())
        if (w->inherits("quorlex::accounts::ProfileCapacityBar")) return true;
    return false;
}

// Widgets that reach out of the window.
QStringList widgetsOutside(QWidget* window) {
    QStringList outside;
    for (QWidget* w : window->findChildren<QWidget*>()) {
        if (!w->isVisible() || w->isWindow() || scrolled(w, window) || cutByDesign(w, window)) continue;
        const QRect placed(w->mapTo(window, QPoint()), w->size());
        if (!window->rect().contains(placed))
            outside << QStringLiteral("%1 in %2 at %3,%4 %5x%6")
                           .arg(QString::fromLatin1(w->metaObject()->className()),
                                QString::fromLatin1(w->parentWidget()->metaObject()->className()))
                           .arg(placed.x()).arg(placed.y()).arg(placed.width()).arg(placed.height());
    }
    return outside;
}

// Widgets of the header's row that are shown and overlap one another.
QStringList overlapsInHeader(WindowHeader* header) {
    QList<QWidget*> shown;
    for (QWidget* w : header->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (w->isVisible() && !w->isWindow()) shown << w;
    QStringList overlaps;
    for (int i = 0; i < shown.size(); ++i)
        for (int j = i + 1; j < shown.size(); ++j)
            if (shown[i]->geometry().intersects(shown[j]->geometry()))
                overlaps << QString::fromLatin1(shown[i]->metaObject()->className()) + QStringLiteral(" / ") +
                                QString::fromLatin1(shown[j]->metaObject()->className());
    return overlaps;
}

void settle(WorkspaceWindow* window, QSize size) {
    window->resize(size);
    QTest::qWait(100);
    // The header picks its row for the width it was given.
    window->root()->header()->refresh(window->width());
    QTest::qWait(50);
}

QString shotPath(const QString& name, const QWidget* window) {
    const QString folder =
        QString::fromStdString(quor_sys::testing::buildFolder()) + QStringLiteral("/screenshots");
    QDir().mkpath(folder);
    const QSize screen = window->screen()->size();
    return folder + QStringLiteral("/main-window-%1-%2x%3@%4.png")
                        .arg(name).arg(screen.width()).arg(screen.height()).arg(window->devicePixelRatio());
}

TEST(ScreenFit, FirstWindowFitsItsScreenAndShowsEverythingInside) {
    QuitCoordinator quit([] {});
    testing::DemoWindow demo(quit);
    WorkspaceWindow* window = demo.window;
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    QTest::qWait(200);

    const QRect available = window->screen()->availableGeometry();
    const QSize room = available.size() - WorkspaceWindow::frameAllowance;
    EXPECT_EQ(window->size(),
              firstWindowSize(WorkspaceWindow::firstSize, WorkspaceWindow::minimumContentSize, room));
    if (room.height() >= WorkspaceWindow::minimumContentSize.height()) {
        EXPECT_LE(window->height(), available.height());
        EXPECT_LE(window->width(), available.width());
    }
    const QImage shot = window->grab().toImage();
    EXPECT_EQ(shot.size(), window->size() * window->devicePixelRatio());
    EXPECT_TRUE(shot.save(shotPath(QStringLiteral("first"), window)));
    EXPECT_EQ(widgetsOutside(window).join(QStringLiteral("; ")).toStdString(), "");

    // The composer stands at the foot of the session's activity stream.
    demo.store().setTerminalMode(TerminalDisplayMode::streamOnly);
    agents::ComposerBar* composer = nullptr;
    ASSERT_TRUE(agents::testing::spinUntil([&] {
        composer = window->findChild<agents::ComposerBar*>();
        return composer && composer->sendButton().isVisible();
    }));
    QWidget& send = composer->sendButton();
    ASSERT_TRUE(send.isVisible());
    EXPECT_TRUE(window->rect().contains(QRect(send.mapTo(window, QPoint()), send.size())));
}

TEST(ScreenFit, NarrowWindowsKeepTheirWidgetsApartAndTheHeaderOpensTheList) {
    QuitCoordinator quit([] {});
    testing::DemoWindow demo(quit);
    WorkspaceWindow* window = demo.window;
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    auto* agents = window->findChild<AgentsSection*>();
    ASSERT_TRUE(agents);
    const int height = window->height();
    for (const int width : {ui::WorkspaceWindowLayout::compactWidth - 1, WorkspaceWindow::minimumContentSize.width()}) {
        settle(window, {width, height});
        ASSERT_EQ(window->width(), width);
        WindowHeader* header = window->root()->header();
        // The header's own controls stay inside the window and apart from one another.
        for (QWidget* w : header->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            if (w->isVisible()) {
                EXPECT_TRUE(header->rect().contains(w->geometry())) << width << w->metaObject()->className();
            }
        }
        EXPECT_EQ(overlapsInHeader(header).join(QStringLiteral("; ")).toStdString(), "") << width;
        // One session list button, the header's; it opens the list over the session and closes it.
        ui::CompactSessionListButton* button = header->sessionListButton();
        ASSERT_TRUE(button->isVisible()) << width;
        int buttons = 0;
        for (auto* b : window->findChildren<ui::CompactSessionListButton*>()) buttons += b->isVisible();
        EXPECT_EQ(buttons, 1) << width;
        EXPECT_FALSE(agents->sidebar().isVisible());
        button->click();
        QTest::qWait(50);
        EXPECT_TRUE(agents->sidebar().isVisible()) << width;
        EXPECT_TRUE(button->isPresented());
        EXPECT_TRUE(window->grab().toImage().save(shotPath(QStringLiteral("narrow-%1").arg(width), window)));
        button->click();
        QTest::qWait(50);
        EXPECT_FALSE(agents->sidebar().isVisible()) << width;
    }
}

// Each part of the agents section at the window's narrowest: the session's inspector (its
// header and composer) alone, the session list over it, and both side by side at the narrowest
// wide width. Siblings inside a part never cover one another and nothing leaves the window.
TEST(ScreenFit, AtTheMinimumSizeThePartsOfTheSectionKeepTheirWidgetsApart) {
    QuitCoordinator quit([] {});
    testing::DemoWindow demo(quit);
    WorkspaceWindow* window = demo.window;
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    auto* agents = window->findChild<AgentsSection*>();
    ASSERT_TRUE(agents);
    const auto partsApart = [&](const char* when, const char* shot) {
        SCOPED_TRACE(when);
        EXPECT_TRUE(window->grab().toImage().save(shotPath(QString::fromLatin1(shot), window)));
        int parts = 0;
        const auto check = [&](QWidget* part) {
            if (!part || !part->isVisible()) return;
            ++parts;
            EXPECT_EQ(agents::testing::overlappingSiblings(part).join(QStringLiteral("; ")).toStdString(), "")
                << part->metaObject()->className();
            EXPECT_EQ(agents::testing::squeezedWidgets(part).join(QStringLiteral("; ")).toStdString(), "")
                << part->metaObject()->className();
        };
        check(&agents->sidebar());
        for (auto* header : window->findChildren<agents::InspectorHeader*>()) check(header);
        for (auto* composer : window->findChildren<agents::ComposerBar*>()) check(composer);
        for (auto* pane : window->findChildren<agents::InspectorPane*>()) check(pane);
        EXPECT_GE(parts, 2);
        EXPECT_EQ(widgetsOutside(window).join(QStringLiteral("; ")).toStdString(), "");
    };
    settle(window, WorkspaceWindow::minimumContentSize);
    ASSERT_EQ(window->size(), WorkspaceWindow::minimumContentSize);
    partsApart("the inspector alone", "minimum-inspector");
    window->root()->header()->sessionListButton()->click();
    QTest::qWait(50);
    ASSERT_TRUE(agents->sidebar().isVisible());
    partsApart("the list over it", "minimum-list");
    window->root()->header()->sessionListButton()->click();
    settle(window, {ui::WorkspaceWindowLayout::compactWidth, WorkspaceWindow::minimumContentSize.height()});
    ASSERT_TRUE(agents->sidebar().isVisible());
    partsApart("side by side", "narrowest-wide");
}

}  // namespace
}  // namespace quorlex::shell
