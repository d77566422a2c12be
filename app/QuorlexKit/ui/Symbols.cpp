#include "ui/Symbols.hpp"

#include <cmath>

#include <QFile>
#include <QHash>
#include <QPainter>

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
        {"cable.connector", "network-wired"},
        {"calendar", "x-office-calendar"},
        {"checkmark", "object-select"},
        {"checkmark.circle.fill", "emblem-ok-symbolic"},
        {"chevron.down", "go-down"},
        {"chevron.right", "go-next"},
        {"chevron.up.chevron.down", ""},
        {"clock", ""},
        {"desktopcomputer", "computer"},
        {"doc.on.doc", "edit-copy"},
        {"ellipsis", "view-more"},
        {"exclamationmark.triangle.fill", "dialog-warning"},
        {"folder", "folder"},
        {"folder.fill", "folder"},
        {"gearshape", "preferences-system"},
        {"hand.raised.fill", ""},
        {"info.circle", "dialog-information"},
        {"lock.fill", "changes-prevent"},
        {"magnifyingglass", "edit-find"},
        {"network", "network-workgroup"},
        {"pause.circle", "media-playback-pause"},
        {"pencil", "document-edit"},
        {"person.badge.plus", "contact-new"},
        {"person.crop.circle", "avatar-default"},
        {"play", "media-playback-start"},
        {"plus", "list-add"},
        {"plus.rectangle", "list-add"},
        {"point.3.connected.trianglepath.dotted", ""},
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
    const QIcon icon = symbolIcon(symbol);
    const int side = std::max(1, int(std::lround(pixels * devicePixelRatio)));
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
    return tinted;
}

}  // namespace

QPixmap symbolPixmap(const QString& symbol, qreal pixels, const QColor& color,
                     qreal devicePixelRatio) {
    // Views draw the same few glyphs on every refresh; an SVG parse and render each time
    // held the main thread for milliseconds while the user typed.
    static QHash<QString, QPixmap> drawn;
    const QString key = symbol + QLatin1Char('|') + QString::number(pixels) + QLatin1Char('|') +
                        QString::number(color.rgba()) + QLatin1Char('|') +
                        QString::number(devicePixelRatio) + QLatin1Char('|') +
                        (preferBundled ? QStringLiteral("b") : QIcon::themeName());
    if (const auto found = drawn.constFind(key); found != drawn.constEnd()) return *found;
    if (drawn.size() >= 512) drawn.clear();
    QPixmap tinted = tintedSymbol(symbol, pixels, color, devicePixelRatio);
    drawn.insert(key, tinted);
    return tinted;
}

}  // namespace quorlex::ui
