// The user's turns as bubbles: each sized to its words and set in the text column's trailing
// part, and the bubble's outline that the view paints behind them.
#include "conversation/HistoryTextView.hpp"

#include <QAbstractTextDocumentLayout>
#include <QFontMetricsF>
#include <QPainterPath>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>

#include <algorithm>
#include <cmath>
#include <string_view>

#include "conversation/ConversationImagePresentation.hpp"
#include "conversation/ConversationResponses.hpp"
#include "conversation/HistoryTextRows.hpp"

namespace quorlex::conversation {

HistoryTextView::Bubble HistoryTextView::bubbleFor(double needed, double textWidth, bool centrable) {
    Bubble b;
    b.width = std::min(0.84 * textWidth, std::max(std::ceil(needed) + 26, 36.0));
    b.inset = std::min(0.25 * b.width, 13.0);
    b.centred = centrable && std::ceil(needed) <= b.width - 2 * b.inset;
    return b;
}

QPainterPath HistoryTextView::bubblePath(const QRectF& r) {
    QPainterPath path;
    path.setFillRule(Qt::WindingFill);
    path.addRoundedRect(r, 15, 15);
    const double e = r.right() - 21, f = r.bottom() - 5;
    QPainterPath tail;
    tail.moveTo(e + 17.9, f);
    tail.cubicTo(e + 16.4, f + 1.4, e + 13.67, f + 2.6, e + 13.67, f + 4.6);
    tail.lineTo(e + 13.67, f + 6.6);
    tail.cubicTo(e + 13.67, f + 8.4, e + 15.1, f + 9.4, e + 15.65, f + 10.4);
    tail.cubicTo(e + 16.05, f + 11.2, e + 15.5, f + 11.85, e + 14.6, f + 11.85);
    tail.cubicTo(e + 13.9, f + 11.85, e + 13.3, f + 11.6, e + 12.7, f + 11.2);
    tail.lineTo(e + 4.4, f + 5.6);
    tail.cubicTo(e + 3.8, f + 5.2, e + 3.4, f + 5, e + 2.6, f + 5);
    tail.lineTo(e, f + 5);
    tail.lineTo(e, f);
    tail.closeSubpath();
    path.addPath(tail);
    return path;
}

double HistoryTextView::bubbleWidth(const std::string& revision) const {
    const auto it = std::find_if(rows_.begin(), rows_.end(), [&](const Row& r) { return r.revision == revision; });
    return it == rows_.end() ? 0 : it->bubble;
}

// A user row is set in the trailing column of its bubble: sized to the widest line of its body
// up to 84% of the text, its words centred when one short line fits with room to spare.
void HistoryTextView::setBubble(std::size_t row) {
    const auto& record = records_[hidden_ + row];
    if (!record.fromUser() || std::string_view(record.id).starts_with(workRowPrefix)) return;
    Row& r = rows_[row];
    const double textWidth = textColumnWidth();
    double needed = 0;
    bool newline = false;
    for (QTextBlock block = document()->findBlock(rowStart(row));
         block.isValid() && block.position() < rowEnd(row); block = block.next()) {
        newline = newline || block.position() > rowStart(row);
        // Each run at its own font: the questions of an answered question are a point smaller.
        // An image cell is as wide as it is laid out; cells stand on lines of their own.
        double line = 0;
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            const QTextCharFormat chars = fragment.charFormat();
            if (chars.objectType() == ImageCells::objectType) {
                line += fragment.length() * cells_->intrinsicSize(document(), fragment.position(), chars).width();
                continue;
            }
            const QFontMetricsF metrics(chars.font().resolve(document()->defaultFont()));
            const QStringList lines = fragment.text().split(QChar::LineSeparator);
            for (qsizetype i = 0; i < lines.size(); ++i) {
                if (i > 0) {
                    needed = std::max(needed, line);
                    line = 0;
                }
                line += metrics.horizontalAdvance(lines[i]);
            }
        }
        needed = std::max(needed, line);
        if (needed >= textWidth) break;  // it wraps: the bubble takes the widest it may
    }
    const auto bubble = bubbleFor(needed, textWidth, record.images.empty() && !newline);
    r.bubble = bubble.width;
    QTextBlockFormat format;
    format.setLeftMargin(textWidth - bubble.width + bubble.inset);
    format.setRightMargin(bubble.inset);
    format.setLineHeight(3, QTextBlockFormat::LineDistanceHeight);
    format.setAlignment(bubble.centred ? Qt::AlignHCenter : Qt::AlignLeft);
    QTextCursor words(document());
    words.setPosition(rowStart(row));
    words.setPosition(rowEnd(row), QTextCursor::KeepAnchor);
    words.mergeBlockFormat(format);
}

// The bubble stands 6 above and below its words.
QRectF HistoryTextView::bubbleBox(std::size_t row) const {
    auto* layout = document()->documentLayout();
    const QRectF top = layout->blockBoundingRect(document()->findBlock(rowStart(row)));
    const QRectF bottom = layout->blockBoundingRect(document()->findBlock(std::max(rowEnd(row) - 1, 0)));
    return QRectF(textColumnLeft() + textColumnWidth() - rows_[row].bubble,
                  top.top() - 6 - verticalScrollBar()->value(), rows_[row].bubble, bottom.bottom() - top.top() + 12);
}

std::optional<QRectF> HistoryTextView::bubbleBox(const std::string& revision) const {
    const auto it = std::find_if(rows_.begin(), rows_.end(), [&](const Row& r) { return r.revision == revision; });
    if (it == rows_.end() || it->bubble <= 0) return std::nullopt;
    return bubbleBox(static_cast<std::size_t>(it - rows_.begin()));
}

void HistoryTextView::setBubbles() {
    restoring_ = true;
    for (std::size_t row = 0; row < rows_.size(); ++row)
        if (rows_[row].bubble > 0) setBubble(row);
    restoring_ = false;
}

}  // namespace quorlex::conversation
