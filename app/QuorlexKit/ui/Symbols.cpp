#include "ui/Symbols.hpp"

#include <cmath>

#include <QFile>
#include <QPainter>
#include <QPixmapCache>

namespace quorlex::ui {
namespace {

bool preferBundled = false;

QString bundledPath(const QString& symbol) {
    return QStringLiteral(":/quorlex/ui/icons/") + symbol + QStringLiteral(".svg");
}

const SymbolEntry* findEntry(const QString& symbol) {
    for (const SymbolEntry& e : symbolTable())
        if (symbol == QLatin1String(e.symbol)) return &e;
    return nullptr;
}

}  // namespace

const std::vector<SymbolEntry>& symbolTable() {
    static const std::vector<SymbolEntry> table{
        {"archivebox", ""},
        {"arrow.clockwise", "view-refresh"},
        {"arrow.turn.up.right", ""},
        {"cable.connector", "network-wired"},
        {"calendar", "x-office-calendar"},
        {"checkmark", "object-select"},
        {"checkmark.circle.fill", "emblem-ok-symbolic"},
        {"circle.dotted", ""},
        {"cpu", ""},
        {"chevron.down", "go-down"},
        {"chevron.right", "go-next"},
        {"chevron.up.chevron.down", ""},
        {"clock", ""},
        {"desktopcomputer", "computer"},
        {"doc.on.doc", "edit-copy"},
        {"ellipsis", "view-more"},
        {"exclamationmark.circle", ""},
        {"exclamationmark.triangle", ""},
        {"exclamationmark.triangle.fill", "dialog-warning"},
        {"eye", ""},
        {"folder", "folder"},
        {"folder.fill", "folder"},
        {"gearshape", "preferences-system"},
        {"globe", ""},
        {"hand.raised.fill", ""},
        {"info.circle", "dialog-information"},
        {"lock.fill", "changes-prevent"},
        {"magnifyingglass", "edit-find"},
        {"network", "network-workgroup"},
        {"pause.circle", "media-playback-pause"},
        {"pencil", "document-edit"},
        {"pencil.line", ""},
        {"person.badge.plus", "contact-new"},
        {"person.crop.circle", "avatar-default"},
        {"photo.badge.exclamationmark", "image-missing"},
        {"play", "media-playback-start"},
        {"plus", "list-add"},
        {"plus.rectangle", "list-add"},
        {"point.3.connected.trianglepath.dotted", ""},
        {"rectangle.compress.vertical", ""},
        {"server.rack", "network-server"},
        {"shippingbox", "package-x-generic"},
        {"sidebar.leading", "sidebar-show"},
        {"square.grid.2x2", "view-grid"},
        {"terminal", "utilities-terminal"},
        {"trash", "user-trash"},
        {"wrench", "preferences-other"},
        {"xmark", "window-close"},
    };
    return table;
}

bool hasSymbol(const QString& symbol) {
    return findEntry(symbol) != nullptr;
}

void setPreferBundledSymbols(bool prefer) {
    preferBundled = prefer;
}

QIcon symbolIcon(const QString& symbol) {
    const SymbolEntry* entry = findEntry(symbol);
    if (!entry) return {};
    QIcon bundled(bundledPath(symbol));
    if (preferBundled || !*entry->themeName) return bundled;
    return QIcon::fromTheme(QLatin1String(entry->themeName), bundled);
}

namespace {

QPixmap tintedSymbol(const QString& symbol, qreal pixels, const QColor& color,
                     qreal devicePixelRatio) {
    const int side = std::max(1, int(std::lround(pixels * devicePixelRatio)));
    // Rows and headers paint the same few glyphs on every repaint; finding a themed icon
    // searches the icon folders and renders an SVG each time, which held the main thread
    // while the user typed. The cache is Qt's own, bounded one.
    const QString key = QStringLiteral("quor-symbol/%1/%2/%3/%4/%5")
                            .arg(symbol)
                            .arg(side)
                            .arg(color.rgba())
                            .arg(devicePixelRatio)
                            .arg(preferBundled ? QStringLiteral("bundled") : QIcon::themeName());
    QPixmap cached;
    if (QPixmapCache::find(key, &cached)) return cached;
    const QIcon icon = symbolIcon(symbol);
    QPixmap glyph = icon.isNull() ? QPixmap() : icon.pixmap(QSize(side, side), 1.0);
    if (glyph.isNull()) return {};
    // Recolour: keep the glyph's coverage, take the colour asked for.
    QImage image = glyph.toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(image.rect(), color);
    painter.end();
    QPixmap tinted = QPixmap::fromImage(image);
    tinted.setDevicePixelRatio(devicePixelRatio);
    QPixmapCache::insert(key, tinted);
    return tinted;
}

}  // namespace

QPixmap symbolPixmap(const QString& symbol, qreal pixels, const QColor& color,
                     qreal devicePixelRatio) {
    return tintedSymbol(symbol, pixels, color, devicePixelRatio);
}

}  // namespace quorlex::ui
