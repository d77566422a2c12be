// The few text styles of the schedules section, in device-independent pixels.
#pragma once

#include <QFont>
#include <QLabel>

#include "ui/Theme.hpp"

namespace quorlex::schedules::views {

// Starts from the given font, so its family carries over; setPixelSize replaces a point size.
inline QFont sized(const QFont& base, int pixels, QFont::Weight weight = QFont::Normal) {
    QFont font = base;
    font.setPixelSize(pixels);
    font.setWeight(weight);
    return font;
}

// Changes a copy of the palette and sets it back, since the label hands its palette out as const.
// The colour is looked up once, at the call.
inline void secondary(QLabel* label) {
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, ui::Theme::color(ui::SystemColor::secondary));
    label->setPalette(palette);
}

// Wrapping lets long text grow in height instead of widening the page.
inline QLabel* textLabel(const QString& text, int pixels, QWidget* parent,
                         QFont::Weight weight = QFont::Normal) {
    auto* label = new QLabel(text, parent);
    label->setFont(sized(label->font(), pixels, weight));
    label->setWordWrap(true);
    return label;
}

// Reads the bytes as UTF-8.
inline QString qt(const std::string& text) { return QString::fromStdString(text); }

constexpr int calloutPixels = 12, headlinePixels = 13, titlePixels = 22, title2Pixels = 17,
              title3Pixels = 15, captionPixels = 10;

}  // namespace quorlex::schedules::views
