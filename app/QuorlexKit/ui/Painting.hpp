// Drawing helpers shared by the controls: smoothed rounded rectangles and capsules, tinted
// pills (fill plus an outline inside the edge), and fonts sized in logical pixels.
//
// Sizes throughout the kit are logical pixels; a font of 11 is 11 logical pixels tall.
#pragma once

#include <QFont>
#include <QPainterPath>
#include <QRectF>
#include <QSize>

class QPainter;
class QColor;

namespace quorlex::ui {

enum class FontDesign { regular, monospaced };

QFont uiFont(qreal pixels, QFont::Weight weight = QFont::Normal,
             FontDesign design = FontDesign::regular);

// The smallest whole-pixel size that holds `size`.
QSize ceilSize(const QSizeF& size);

// A rounded rectangle whose corners ease into the edges; a radius of half the shorter side or
// more gives a capsule with circular ends.
QPainterPath continuousRoundedRect(const QRectF& rect, qreal radius);
QPainterPath capsule(const QRectF& rect);

// The toolkit splits every fill taller than about a hundred lines (a scroll bar's groove, a
// panel's background) among the threads of the shared pool and waits for them; waking a dozen
// threads costs several times the fill itself, so the pool gets one. Called once the
// application exists.
void fillOnOneHelperThread();

// Fills the rounded rectangle and strokes a line of lineWidth inside its edge.
void paintTintedShape(QPainter& painter, const QRectF& rect, qreal radius, const QColor& fill,
                      const QColor& outline, qreal lineWidth);

}  // namespace quorlex::ui
