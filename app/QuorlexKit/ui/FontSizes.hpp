// Font sizes in logical pixels, the unit of every size in the kit: a font of 13 is 13 logical
// pixels tall, whatever the screen's resolution.
#pragma once

#include <QFont>
#include <QSize>

namespace quorlex::ui {

// Sets a font's size in logical pixels; a fractional size, which a pixel size cannot hold, goes in
// as the points that make it at the screen's resolution.
void setFontPixels(QFont& font, qreal pixels);
// A font's size in logical pixels, whether it was given in pixels or in points.
qreal fontPixels(const QFont& font);
// The font at `factor` times its size, or `delta` pixels larger.
QFont scaledFont(QFont font, qreal factor);
QFont resizedFont(QFont font, qreal delta);

// The small control size, for buttons inside rows and cells: callout-size text and smaller icons.
inline constexpr int smallControlTextPixels = 12;
inline constexpr QSize smallControlIconSize{14, 14};
inline QFont smallControlFont(QFont font) {
    font.setPixelSize(smallControlTextPixels);
    font.setWeight(QFont::Normal);
    return font;
}

}  // namespace quorlex::ui
