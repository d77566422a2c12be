/*
 * Lays out and paints one schedule card in a given rectangle, without a widget of its own.
 * paintScheduleCard first settles whether there is a time caption, since that decides the frames,
 * then draws each text into its frame with its own font. A frame with no room is returned empty,
 * and the drawing helpers skip empty frames, so a small card loses lines without special cases in
 * the painter.
 */
#include "board/BoardScheduleCard.hpp"

#include <QFontMetrics>
#include <QPainter>
#include <QTextLayout>

#include <algorithm>

#include "board/BoardScheduleReadout.hpp"
#include "board/BoardViewStyle.hpp"

namespace quorlex::board {
namespace {

QFont cardFont(int pixels, QFont::Weight weight) {
    QFont f;
    // Sized in pixels because the frames have fixed pixel heights; a point size would vary with
    // the screen's resolution.
    f.setPixelSize(pixels);
    f.setWeight(weight);
    return f;
}

void drawLine(QPainter& p, const QRect& frame, const QString& text) {
    if (frame.isEmpty() || text.isEmpty()) return;
    const QString shown = QFontMetrics(p.font()).elidedText(text, Qt::ElideRight, frame.width());
    p.drawText(frame, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, shown);
}

// Word-wrapped, at most two lines, the last visible one cut with an ellipsis.
void drawTitle(QPainter& p, const QRect& frame, const QString& text) {
    if (frame.isEmpty() || text.isEmpty()) return;
    const QFontMetrics metrics(p.font());
    QTextLayout layout(text, p.font());
    layout.beginLayout();
    int y = frame.top();
    for (int lineNo = 0; lineNo < 2; ++lineNo) {
        QTextLine line = layout.createLine();
        // QRect::bottom() is the last row inside the frame, so 1 is added to get its lower edge.
        if (!line.isValid() || y + metrics.height() > frame.bottom() + 1) break;
        line.setLineWidth(frame.width());
        // The line is also the last when no further one fits. With a line height of 15, a frame of
        // 30 takes two lines and a frame of 20 only one.
        const bool last = lineNo == 1 || y + 2 * metrics.height() > frame.bottom() + 1;
        // The last line takes all the remaining text, not just what the layout gave it, so that
        // the ellipsis shows something was cut. simplified() turns line breaks in it into spaces.
        QString piece = text.mid(line.textStart(), last ? -1 : line.textLength());
        if (last) piece = metrics.elidedText(piece.simplified(), Qt::ElideRight, frame.width());
        p.drawText(QRect(frame.left(), y, frame.width(), metrics.height()),
                   Qt::AlignLeft | Qt::TextSingleLine, piece.trimmed());
        y += metrics.height();
        if (last) break;
    }
    layout.endLayout();
}

}  // namespace

ScheduleCardFrames scheduleCardFrames(const QRect& bounds, bool hasTiming) {
    const QRect content = bounds.adjusted(11, 7, -11, -7);
    if (content.width() <= 0 || content.height() <= 0) return {};
    const int w = content.width(), minY = content.top(), maxY = content.top() + content.height();
    // The lower lines are placed up from the bottom edge, and the title gets what is left, up to
    // 30 and ending at least 2 pixels above the context. A card 100 high with timing has its
    // content from 7 to 93, the context at 66 and a title of 30. At a height of 60 the context is
    // at 26, the title's share is -4, clamped to 0, and no title is drawn.
    const int contextY = hasTiming ? maxY - 27 : maxY - 14;
    ScheduleCardFrames f;
    f.frequency = QRect(content.left(), minY, w, 18);
    f.title = QRect(content.left(), minY + 21, w, std::min(std::max(contextY - minY - 23, 0), 30));
    f.context = QRect(content.left(), contextY, w, 14);
    if (hasTiming) f.timing = QRect(content.left(), maxY - 13, w, 13);
    return f;
}

QString scheduleCardContext(const BoardScheduleReadout& readout) {
    QString context = QString::fromStdString(readout.project);
    // Only a state other than the usual one is spelled out, as in "Atlas · Paused".
    if (readout.state != "Enabled") context += QStringLiteral(" \u00B7 ") + QString::fromStdString(readout.state);
    return context;
}

void paintScheduleCard(QPainter& p, const QRect& bounds, const BoardScheduleReadout& readout) {
    // A missing caption and an empty one are treated alike: no timing frame, and the context moves
    // down to the bottom edge.
    const QString timing = QString::fromStdString(readout.timeCaption.value_or(""));
    const ScheduleCardFrames f = scheduleCardFrames(bounds, !timing.isEmpty());
    // Pen and font are changed several times below; saving and restoring hands the painter back as
    // the caller had it.
    p.save();
    p.setPen(style::label(1.0));
    p.setFont(cardFont(14, QFont::DemiBold));
    drawLine(p, f.frequency, QString::fromStdString(readout.frequency));
    p.setFont(cardFont(12, QFont::Normal));
    drawTitle(p, f.title, QString::fromStdString(readout.title));
    p.setPen(style::secondaryText());
    p.setFont(cardFont(11, QFont::Medium));
    drawLine(p, f.context, scheduleCardContext(readout));
    p.setFont(cardFont(10, QFont::Normal));
    drawLine(p, f.timing, timing);
    p.restore();
}

}  // namespace quorlex::board
