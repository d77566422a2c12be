// The provider marks and the account glyph that name an account beside sessions and in lists:
// the provider's mark alone (drawn in the colour asked for), and the glyph tile, the mark cut
// out of a rounded tile in the account's colour. A session whose account is not known shows
// its provider's mark in the secondary colour instead.
#pragma once

#include <string>

#include <QPainterPath>
#include <QPixmap>
#include <QRectF>

#include "store/router/ProfileReadings.hpp"

class QPainter;
class QColor;

namespace quorlex::accounts {

// Our own marks inside a 24-unit square, filled even-odd: a burst of rays for "claude", a
// hexagonal ring for "codex", a person in a circle for any other provider word.
QPainterPath providerMark(const std::string& provider);
// The marks of the makers of the two agents, our own as well, letter-free: an open ring about
// a dot for the maker of "codex", a diamond within a diamond for the maker of "claude".
QPainterPath openAIMark();
QPainterPath anthropicMark();
// The maker's mark of a provider word; an empty path for any other word.
QPainterPath makerMark(const std::string& provider);
// A mark filling a size × size pixmap in `color`, for labels.
QPixmap markPixmap(const QPainterPath& mark, double size, const QColor& color, qreal ratio = 1.0);
// The mark fitted into `frame`, filled with `color`.
void paintProviderMark(QPainter& painter, const std::string& provider, const QRectF& frame,
                       const QColor& color);

// The glyph of size s: a tile s wide and s − 1 high with corners of 0.22 s in the account's
// colour, the mark fitted into a 0.68 s square at its centre in the window background colour.
void paintAccountGlyph(QPainter& painter, QPointF origin, double size,
                       const store::ProfileIdentity& identity, bool dark, const QColor& background);
QSizeF accountGlyphSize(double size);

// The glyph, or the bare provider mark (13 × 13 in a 19 × 18 frame) without an identity, as a
// pixmap for labels.
QPixmap accountGlyphPixmap(const store::ProfileIdentity& identity, double size, qreal ratio = 1.0);
QPixmap unconfirmedProviderPixmap(const std::string& provider, const QColor& color, qreal ratio = 1.0);

}  // namespace quorlex::accounts
