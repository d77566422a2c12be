#include "ui/ElidedLabel.hpp"

#include <algorithm>
#include <cmath>

#include <QEvent>
#include <QFontMetrics>
#include <QStringList>
#include <QTextLayout>

namespace quorlex::ui {

namespace {

QTextOption wrapping() {
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    return option;
}

// The width the text takes on one line, measured as the lines are broken: a layout finds text
// with spaces up to a pixel wider than the font's advance does.
int layoutWidth(const QFont& font, const QString& s) {
    QTextLayout layout(s.simplified(), font);
    layout.setTextOption(wrapping());
    layout.beginLayout();
    QTextLine line = layout.createLine();
    qreal width = 0;
    if (line.isValid()) {
        line.setLineWidth(1e6);
        width = line.naturalTextWidth();
    }
    layout.endLayout();
    return static_cast<int>(std::ceil(width));
}

}  // namespace

QString elidedLines(const QFont& font, const QString& s, int width, int lines, bool* elided) {
    // One layout pass breaks the lines: measuring ever shorter prefixes would shape the text
    // once per word.
    const QString all = s.simplified();
    if (elided) *elided = false;
    QTextLayout layout(all, font);
    layout.setTextOption(wrapping());
    QStringList out;
    layout.beginLayout();
    while (out.size() < lines) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) break;
        line.setLineWidth(width);
        if (out.size() == lines - 1) {
            const QString rest = all.mid(line.textStart());
            const QString cut = QFontMetrics(font).elidedText(rest, Qt::ElideRight, width);
            if (elided) *elided = cut != rest;
            out << cut;
            break;
        }
        out << all.mid(line.textStart(), line.textLength()).trimmed();
    }
    layout.endLayout();
    return out.join(u'\n');
}

ElidedLabel::ElidedLabel(const QString& text, QWidget* parent, Qt::TextElideMode mode, int lines)
    : QLabel(parent), mode_(mode), lines_(std::max(lines, 1)) {
    setTextFormat(Qt::PlainText);
    setWordWrap(false);
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    setFullText(text);
}

void ElidedLabel::setFullText(const QString& text) {
    full_ = text;
    hintWidth_ = -1;
    updateGeometry();
    fit();
}

QSize ElidedLabel::minimumSizeHint() const {
    return {fontMetrics().horizontalAdvance(QStringLiteral("…")) + 1, QLabel::minimumSizeHint().height()};
}

QSize ElidedLabel::sizeHint() const {
    // Wide enough that neither the one-line cut nor the line breaking shortens the text.
    if (hintWidth_ < 0) hintWidth_ = std::max(fontMetrics().horizontalAdvance(full_) + 1, layoutWidth(font(), full_));
    const QMargins m = contentsMargins();
    return {hintWidth_ + m.left() + m.right(), QLabel::sizeHint().height()};
}

void ElidedLabel::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    fit();
}

void ElidedLabel::changeEvent(QEvent* event) {
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        hintWidth_ = -1;
        fit();
    }
}

void ElidedLabel::fit() {
    const int room = contentsRect().width();
    // A label not yet laid out shows its whole text.
    QString shown = full_;
    elided_ = false;
    if (room > 0 && lines_ == 1) {
        shown = fontMetrics().elidedText(full_, mode_, room);
        elided_ = shown != full_;
    } else if (room > 0) {
        shown = elidedLines(font(), full_, room, lines_, &elided_);
    }
    QLabel::setText(shown);
    setToolTip(elided_ ? full_ : QString());
}

}  // namespace quorlex::ui
