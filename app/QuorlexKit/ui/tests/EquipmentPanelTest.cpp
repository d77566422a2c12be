// The titled panel's heading: one line while title and actions fit, the actions under the
// title otherwise, a fixed heading width that decides alone, and a body with the full width.
#include <QLabel>
#include <QPushButton>
#include <gtest/gtest.h>

#include "ui/EquipmentPanel.hpp"

namespace quorlex::ui {
namespace {

TEST(EquipmentPanel, OneLineWhileTitleSpaceAndActionsFit) {
    // 100 + 12 + 8 + 12 + 60 = 192 inside 2 × 16 of insets.
    struct Case {
        int offered;
        std::optional<int> heading;
        bool oneLine;
    };
    for (const Case& c : {Case{224, std::nullopt, true}, Case{223, std::nullopt, false},
                          Case{100, 224, true}, Case{2000, 223, false}})
        EXPECT_EQ(equipmentHeadingFitsOneLine(100, 60, c.offered, c.heading), c.oneLine)
            << c.offered << " " << c.heading.value_or(-1);
}

TEST(EquipmentPanel, NarrowingStacksTheActionsAndTheBodyKeepsTheWidth) {
    auto* body = new QLabel(QStringLiteral("Body"));
    EquipmentPanel panel(QStringLiteral("Installed agents"),
                         {new QPushButton(QStringLiteral("Refresh")), new QPushButton(QStringLiteral("Install…"))},
                         body);
    panel.resize(900, 300);
    panel.show();
    EXPECT_TRUE(panel.oneLine());
    EXPECT_EQ(panel.title().y() + panel.title().height() / 2,
              panel.actions().y() + panel.actions().height() / 2);
    EXPECT_EQ(body->width(), 900) << "the body takes the panel's width, no insets";

    panel.resize(panel.title().sizeHint().width() + 40, 300);
    EXPECT_FALSE(panel.oneLine());
    EXPECT_GE(panel.actions().y(), panel.title().geometry().bottom() + 8);
    EXPECT_EQ(panel.title().width(), panel.title().sizeHint().width()) << "the title is never cut";
}

TEST(EquipmentPanel, AFixedHeadingWidthDecidesWhateverThePanelsWidth) {
    EquipmentPanel panel(QStringLiteral("T"), {new QPushButton(QStringLiteral("Go"))}, new QLabel, 400);
    panel.resize(200, 100);
    panel.show();
    EXPECT_EQ(panel.heading().width(), 400);
    EXPECT_TRUE(panel.oneLine());
}

}  // namespace
}  // namespace quorlex::ui
