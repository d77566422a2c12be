// The coding-agent setup sheet at its fixed width: every text is shown whole, and a command
// line too long for its row ends in an ellipsis with the whole line in its tool tip.
#include <QTest>
#include <gtest/gtest.h>

#include "agents/tests/TextFit.hpp"
#include "shell/AgentSetupSheet.hpp"
#include "shell/PreviewShellModel.hpp"
#include "ui/ElidedLabel.hpp"

namespace quorlex::shell {
namespace {

TEST(SetupSheetTexts, CommandLinesAreWholeOrElidedWithTheirTextInTheToolTip) {
    PreviewShellModel model({LaunchConnection::Kind::preview, {}, {}}, {}, {});
    InstallerPlaces places{"/nonexistent/bin", "/nonexistent/skills", "/nonexistent/share", std::nullopt};
    AgentSetupSheet sheet(model, [&places] { return places; });
    sheet.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&sheet));

    QStringList commands;
    for (auto* line : sheet.findChildren<ui::ElidedLabel*>()) {
        if (!AgentSetupSheet::commandLines().contains(line->fullText())) continue;
        commands << line->fullText();
        if (line->isElided()) {
            EXPECT_TRUE(line->text().contains(QChar(0x2026))) << line->text().toStdString();
            EXPECT_EQ(line->toolTip(), line->fullText());
        } else {
            EXPECT_EQ(line->text(), line->fullText());
        }
    }
    EXPECT_EQ(commands, AgentSetupSheet::commandLines());
    EXPECT_EQ(agents::testing::cutLabels(&sheet).join(QStringLiteral("; ")).toStdString(), "");
    EXPECT_EQ(agents::testing::overlappingSiblings(&sheet).join(QStringLiteral("; ")).toStdString(), "");
}

}  // namespace
}  // namespace quorlex::shell
