// The titled panel: when its heading keeps one line and when the actions go under the title,
// a fixed heading width, and the content at the panel's full width.
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include "ui/EquipmentPanel.hpp"

namespace quorlex::ui {
namespace {

TEST(EquipmentPanel, OneLineNeedsTitleActionsGapsAndInsets) {
    // 32 of side insets, two gaps of 12 and at least 8 between title and actions: 64 over both.
    const struct {
        int title, actions, offered;
        bool fits;
    } cases[] = {
        {100, 100, 264, true},
        {100, 100, 263, false},
        {100, 0, 164, true},
        {300, 0, 200, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(EquipmentPanel::fitsOnOneLine(c.title, c.actions, c.offered), c.fits)
            << c.title << " + " << c.actions << " in " << c.offered;
}

struct PanelFixture {
    EquipmentPanel panel{QStringLiteral("Connections of this computer")};
    QPushButton* first = new QPushButton(QStringLiteral("Pair computer"));
    QPushButton* second = new QPushButton(QStringLiteral("Refresh"));
    QLabel* body = new QLabel(QStringLiteral("body"));
    PanelFixture() {
        panel.addAction(first);
        panel.addAction(second);
        panel.setContent(body);
    }
    int needed() const {
        return 64 + panel.title().sizeHint().width() + first->sizeHint().width() + 8 +
               second->sizeHint().width();
    }
    void resize(int width) {
        panel.resize(width, 300);
        panel.show();
        QCoreApplication::processEvents();
    }
};

TEST(EquipmentPanel, ActionsMoveUnderTheTitleWhenTheLineDoesNotFit) {
    PanelFixture f;
    f.resize(f.needed() + 40);
    EXPECT_FALSE(f.panel.stacked());
    const int oneLine = f.panel.heading().height();
    EXPECT_EQ(f.first->mapTo(&f.panel, QPoint()).y(), f.second->mapTo(&f.panel, QPoint()).y());
    EXPECT_GT(f.first->mapTo(&f.panel, QPoint()).x(), f.panel.title().geometry().right());
    // The actions stay at the trailing side, 16 from the edge.
    EXPECT_EQ(f.second->mapTo(&f.panel, QPoint(f.second->width(), 0)).x(), f.panel.width() - 16);

    f.resize(f.needed() - 1);
    EXPECT_TRUE(f.panel.stacked());
    EXPECT_GT(f.panel.heading().height(), oneLine);
    EXPECT_GT(f.first->mapTo(&f.panel, QPoint()).y(), f.panel.title().geometry().bottom());
    EXPECT_EQ(f.first->mapTo(&f.panel, QPoint()).x(), 16);
    EXPECT_EQ(f.panel.title().text(), QStringLiteral("Connections of this computer")) << "never cut";

    f.resize(f.needed() + 40);
    EXPECT_FALSE(f.panel.stacked()) << "and back on one line when the room returns";
    // No insets around the content: it starts at the leading edge under the heading.
    EXPECT_EQ(f.body->x(), 0);
    EXPECT_EQ(f.body->width(), f.panel.width());
    EXPECT_EQ(f.body->y(), f.panel.heading().height());
}

TEST(EquipmentPanel, AFixedHeadingWidthDecidesTheLine) {
    PanelFixture f;
    f.panel.setHeadingWidth(f.needed() - 1);
    f.resize(f.needed() + 200);
    EXPECT_TRUE(f.panel.stacked()) << "the heading's own width is what must hold the line";
    EXPECT_EQ(f.panel.heading().width(), f.needed() - 1);
    f.panel.setHeadingWidth(f.needed());
    QCoreApplication::processEvents();
    EXPECT_FALSE(f.panel.stacked());
    EXPECT_EQ(f.body->width(), f.panel.width());
}

}  // namespace
}  // namespace quorlex::ui
