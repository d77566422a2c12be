// A label that elides: at its own size hint it shows its whole text on one line, whatever the
// text's spaces and the label's line count; narrower, it cuts with an ellipsis and keeps the
// whole text in its tool tip.
#include "TestSupport.hpp"
#include "ui/ElidedLabel.hpp"

namespace quorlex::ui {
namespace {

TEST(ElidedLabel, AtItsHintTheWholeTextShowsOnOneLine) {
    const QString texts[] = {QStringLiteral("Move the parser onto the new grammar"),
                             QStringLiteral("projects/quor-router-and-more"), QStringLiteral("a b c d e f g h i j"),
                             QStringLiteral("Keep  every   old record readable")};
    for (const bool bold : {false, true})
        for (const int pixels : {10, 13})
            for (const int lines : {1, 2})
                for (const QString& text : texts) {
                    SCOPED_TRACE(QStringLiteral("%1 at %2 px%3 in %4 lines")
                                     .arg(text).arg(pixels).arg(bold ? " bold" : "").arg(lines).toStdString());
                    ElidedLabel label(text, nullptr, Qt::ElideRight, lines);
                    QFont font = label.font();
                    font.setPixelSize(pixels);
                    font.setBold(bold);
                    label.setFont(font);
                    label.show();
                    label.resize(label.sizeHint());
                    EXPECT_FALSE(label.isElided());
                    EXPECT_EQ(label.text().simplified(), text.simplified());
                    EXPECT_FALSE(label.text().contains(u'\n')) << label.text().toStdString();
                    EXPECT_TRUE(label.toolTip().isEmpty());
                    // Narrower, the last line runs out in an ellipsis.
                    label.resize(label.sizeHint().width() / 3, label.height());
                    EXPECT_TRUE(label.isElided());
                    EXPECT_TRUE(label.text().endsWith(QStringLiteral("…"))) << label.text().toStdString();
                    EXPECT_EQ(label.toolTip(), text);
                }
}

}  // namespace
}  // namespace quorlex::ui
