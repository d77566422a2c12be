/*
 * Draws a device's short name as a tinted, rounded pill and works out which name a session's badge
 * carries. setShortName() stores the name and the optional help, then brings the accessible name,
 * tool tip and size along. Measuring and painting are static and share one font and padding, so
 * another widget can draw the same pill without creating a badge. resolveDeviceBadge() uses none
 * of the widget's state.
 */
#include "ui/DeviceBadge.hpp"

#include <cmath>

#include <QFontMetricsF>
#include <QPainter>

#include "model/ProductNames.hpp"
#include "ui/Painting.hpp"
#include "ui/Theme.hpp"
#include "ui/ToolTips.hpp"

namespace quorlex::ui {
namespace {

constexpr qreal padX = 4;
constexpr qreal padY = 2;
constexpr qreal radius = 3;

QFont badgeFont() {
    return uiFont(10, QFont::DemiBold, FontDesign::monospaced);
}

}  // namespace

DeviceBadge::DeviceBadge(const QString& shortName, std::optional<QString> help, QWidget* parent)
    : QWidget(parent) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    repaintOnAppearanceChange(this);
    setShortName(shortName, std::move(help));
}

// Both values are replaced together: a call without help drops an earlier custom text, and
// helpText() falls back to defaultHelp().
void DeviceBadge::setShortName(const QString& shortName, std::optional<QString> help) {
    shortName_ = shortName;
    help_ = std::move(help);
    setAccessibleName(QStringLiteral("Device ") + shortName_);
    setHelpText(this, helpText());
    updateGeometry();
    update();
}

QString DeviceBadge::helpText() const {
    return help_.value_or(defaultHelp(shortName_));
}

QString DeviceBadge::defaultHelp(const QString& shortName) {
    return QStringLiteral("Device short name \u00B7 ") + shortName;
}

// The padding counts on both sides: a name 24 wide and 12 high gives a pill of 32 by 16.
QSizeF DeviceBadge::sizeFor(const QString& shortName) {
    const QFontMetricsF fm(badgeFont());
    return {fm.horizontalAdvance(shortName) + 2 * padX, fm.height() + 2 * padY};
}

QSize DeviceBadge::sizeHint() const {
    const QSizeF s = sizeFor(shortName_);
    return ceilSize(s);
}

void DeviceBadge::paint(QPainter& painter, QPointF origin, const QString& shortName,
                        const Appearance& a) {
    const QRectF frame(origin, sizeFor(shortName));
    paintTintedShape(painter, frame, radius, systemColor(SystemColor::quaternary, a), Qt::transparent, 0);
    painter.save();
    painter.setFont(badgeFont());
    painter.setPen(systemColor(SystemColor::secondary, a));
    painter.drawText(frame, Qt::AlignCenter | Qt::TextSingleLine, shortName);
    painter.restore();
}

void DeviceBadge::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QSizeF s = sizeFor(shortName_);
    paint(painter, QPointF(0, (height() - s.height()) / 2), shortName_, Theme::shared().appearance());
}

std::optional<std::string> resolveDeviceBadge(std::string_view deviceId, std::string_view deviceLabel,
                                              const DeviceBadgeSource& source) {
    const DeviceSummary* device = nullptr;
    if (source.devices) {
        // The first entry with the id wins; with no list or no match, device stays null.
        for (const DeviceSummary& d : *source.devices) {
            if (d.id == deviceId) {
                device = &d;
                break;
            }
        }
    }
    auto directory = [&]() -> std::optional<std::string> {
        return source.directoryLabel ? source.directoryLabel(deviceId) : std::nullopt;
    };
    if (source.remoteConnection) {
        if (auto label = directory()) return label;
        return displayCloudName(device ? std::string_view(device->name) : deviceLabel);
    }
    // This test comes before the directory lookup, so a directory label cannot give a badge to a
    // local or unlisted device. The remote branch above has no such test and falls back to the
    // session's own label.
    if (!device || device->isLocal) return std::nullopt;
    if (auto label = directory()) return label;
    return displayCloudName(device->name);
}

}  // namespace quorlex::ui
