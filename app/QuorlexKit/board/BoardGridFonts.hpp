// The grid's fonts and text helpers, shared by its layout, its tiles' texts and its painting.
#pragma once

#include <string_view>

#include <QFont>
#include <QFontMetrics>
#include <QRect>
#include <QString>

namespace quorlex::board::grid {

inline QString text(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

inline QFont pixelFont(int pixels, QFont::Weight weight = QFont::Normal) {
    QFont f;
    f.setPixelSize(pixels);
    f.setWeight(weight);
    return f;
}

inline const QFont& titleFont() {
    static const QFont f = pixelFont(13);
    return f;
}

// The tiles' smaller fonts: the model mark, the chips, and the context line with the brief.
inline const QFont& markFont() {
    static const QFont f = pixelFont(10);
    return f;
}
inline const QFont& chipFont() {
    static const QFont f = pixelFont(10, QFont::Medium);
    return f;
}
inline const QFont& smallFont() {
    static const QFont f = pixelFont(11);
    return f;
}

inline int measureTitle(std::string_view title, int width) {
    static const QFontMetrics metrics(titleFont());
    return metrics.boundingRect(QRect(0, 0, width, 52), Qt::TextWordWrap, text(title)).height();
}

inline int titleAdvance(std::string_view title) {
    static const QFontMetrics metrics(titleFont());
    return metrics.horizontalAdvance(text(title));
}

inline int oneLineHeight() {
    static const int height = measureTitle("X", 1000);
    return height;
}

}  // namespace quorlex::board::grid
