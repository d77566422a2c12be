/*
 * Draws an account's provider mark, optionally followed by its name, in the colour of the
 * account's slot. A new identity goes through one method that refreshes the accessible texts and
 * tooltip and asks for both a new layout and a repaint. The size hint and the painting use the
 * same name font and spacing, so they must be changed together or the name will be cut.
 */
#include "accounts/ProfileBadge.hpp"

#include <QPainter>

#include "accounts/AccountProviderGlyph.hpp"
#include "accounts/ProfileCapacityBar.hpp"

namespace quorlex::accounts {

namespace {

constexpr int markSize = 16, spacing = 4;

bool darkAppearance(const QPalette& palette) { return palette.color(QPalette::Window).lightness() < 128; }

}  // namespace

ProfileBadge::ProfileBadge(store::ProfileIdentity identity, bool showsName, QWidget* parent)
    : QWidget(parent), identity_(std::move(identity)), showsName_(showsName), nameFont_(font()) {
    nameFont_.setWeight(QFont::Medium);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    follow();
}

void ProfileBadge::setIdentity(store::ProfileIdentity identity) {
    identity_ = std::move(identity);
    follow();
}

void ProfileBadge::setNameFont(const QFont& font) {
    nameFont_ = font;
    updateGeometry();
    update();
}

// Needed after each identity change: the name alters the width, so a repaint without
// updateGeometry() would leave the layout with the old size.
void ProfileBadge::follow() {
    const QString label = identityAccessibilityLabel(identity_);
    setAccessibleName(label);
    setAccessibleDescription(label);
    setToolTip(label);
    updateGeometry();
    update();
}

// A name 40 pixels wide gives 16 + 4 + 40 = 60. The height is the larger of mark and text.
QSize ProfileBadge::sizeHint() const {
    int width = markSize;
    int height = markSize;
    if (showsName_) {
        const QFontMetrics metrics(nameFont_);
        width += spacing + metrics.horizontalAdvance(QString::fromStdString(identity_.name));
        height = std::max(height, metrics.height());
    }
    return {width, height};
}

void ProfileBadge::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor color = profileColor(identity_.colorSlot, darkAppearance(palette()));
    const QRectF mark(0, (height() - markSize) / 2.0, markSize, markSize);
    paintProviderMark(painter, identity_.provider, mark, color);
    if (!showsName_) return;
    painter.setFont(nameFont_);
    painter.setPen(color);
    // The text gets what the mark leaves over, and is elided if the badge is narrower than its
    // hint.
    const QRect text(markSize + spacing, 0, width() - markSize - spacing, height());
    painter.drawText(text, Qt::AlignVCenter | Qt::AlignLeft,
                     QFontMetrics(nameFont_).elidedText(QString::fromStdString(identity_.name), Qt::ElideRight,
                                                        text.width()));
}

}  // namespace quorlex::accounts
