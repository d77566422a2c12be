/*
 * Resolves a symbol name to an icon and paints it as a single-colour glyph. symbolPixmap passes
 * through tintedSymbol, which first asks Qt's pixmap cache and on a miss goes to symbolIcon, where
 * the table decides between the desktop theme and the bundled SVG. The glyph found there is
 * recoloured, cached and returned. Two pieces of state are shared by the whole process: the switch
 * that prefers bundled icons, and the set of requested names that the table lacks.
 */
#include "ui/Symbols.hpp"

#include <cmath>

#include <QFile>
#include <QPainter>
#include <QPixmapCache>

#include <set>

namespace quorlex::ui {
namespace {

// Read by symbolIcon and also part of tintedSymbol's cache key, so flipping it cannot bring back a
// pixmap rendered under the other setting.
bool preferBundled = false;

// The dots of a symbol name stay in the file name: "doc.on.doc" becomes
// ":/quorlex/ui/icons/doc.on.doc.svg". A new table row therefore needs a resource with exactly
// that name.
QString bundledPath(const QString& symbol) {
    return QStringLiteral(":/quorlex/ui/icons/") + symbol + QStringLiteral(".svg");
}

// Built on first use, so a lookup made during static initialisation still finds a constructed set.
// Asking for the same unknown name repeatedly leaves one element.
std::set<QString>& misses() {
    static std::set<QString> names;
    return names;
}

// The returned pointer stays valid for the rest of the run, because it points into a constant
// static table that is not resized. Null means the name is unknown.
const SymbolEntry* findEntry(const QString& symbol) {
    for (const SymbolEntry& e : symbolTable())
        if (symbol == QLatin1String(e.symbol)) return &e;
    // A name a view asks for that has no icon draws a blank slot: remembered, so the tests
    // that open the views can name it.
    misses().insert(symbol);
    return nullptr;
}

}  // namespace

const std::vector<SymbolEntry>& symbolTable() {
    // The first column is matched exactly, including case. Several rows may share a theme name, as
    // "chevron.down" and "arrow.down" do with "go-down"; they then look alike under a theme that
    // has that icon and differ only through their bundled SVGs.
    static const std::vector<SymbolEntry> table{
        {"archivebox", ""},
        {"arrow.clockwise", "view-refresh"},
        {"arrow.counterclockwise.circle.fill", ""},
        {"arrow.down", "go-down"},
        {"arrow.triangle.branch", ""},
        {"arrow.turn.up.right", ""},
        {"arrow.up.circle.fill", ""},
        {"arrow.up.forward.app", ""},
        {"arrow.up.right.square", ""},
        {"bubble.left.and.text.bubble.right", ""},
        {"cable.connector", "network-wired"},
        {"calendar", "x-office-calendar"},
        {"checkmark", "object-select"},
        {"checkmark.circle", ""},
        {"checkmark.circle.fill", "emblem-ok-symbolic"},
        {"chevron.down", "go-down"},
        {"chevron.left", "go-previous"},
        {"chevron.right", "go-next"},
        {"chevron.up.chevron.down", ""},
        {"circle", ""},
        {"circle.dotted", ""},
        {"clock", ""},
        {"clock.badge", ""},
        {"cloud", ""},
        {"cpu", ""},
        {"desktopcomputer", "computer"},
        {"desktopcomputer.trianglebadge.exclamationmark", ""},
        {"doc.on.doc", "edit-copy"},
        {"ellipsis", "view-more"},
        {"ellipsis.circle", "view-more"},
        {"exclamationmark.circle", ""},
        {"exclamationmark.triangle", ""},
        {"exclamationmark.triangle.fill", "dialog-warning"},
        {"eye", ""},
        {"folder", "folder"},
        {"folder.badge.questionmark", ""},
        {"folder.fill", "folder"},
        {"gearshape", "preferences-system"},
        {"gearshape.fill", ""},
        {"globe", ""},
        {"hammer.fill", ""},
        {"hand.raised", ""},
        {"hand.raised.fill", ""},
        {"info.circle", "dialog-information"},
        {"laptopcomputer", "computer-laptop"},
        {"link", "insert-link"},
        {"list.bullet", ""},
        {"lock.fill", "changes-prevent"},
        {"magnifyingglass", "edit-find"},
        {"minus.circle", ""},
        {"network", "network-workgroup"},
        {"pause.circle", "media-playback-pause"},
        {"pencil", "document-edit"},
        {"pencil.line", ""},
        {"person.badge.plus", "contact-new"},
        {"person.crop.circle", "avatar-default"},
        {"person.crop.circle.badge.checkmark", ""},
        {"person.crop.circle.badge.plus", ""},
        {"person.crop.rectangle", ""},
        {"person.fill", ""},
        {"photo.badge.exclamationmark", "image-missing"},
        {"play", "media-playback-start"},
        {"plus", "list-add"},
        {"plus.rectangle", "list-add"},
        {"point.3.connected.trianglepath.dotted", ""},
        {"questionmark.circle", ""},
        {"rectangle.compress.vertical", ""},
        {"rectangle.dashed", ""},
        {"server.rack", "network-server"},
        {"shield.lefthalf.filled.badge.checkmark", ""},
        {"shippingbox", "package-x-generic"},
        {"sidebar.leading", "sidebar-show"},
        {"slider.horizontal.3", ""},
        {"sparkles", ""},
        {"square.grid.2x2", "view-grid"},
        {"square.stack", ""},
        {"terminal", "utilities-terminal"},
        {"text.append", ""},
        {"text.bubble", ""},
        {"timer", ""},
        {"trash", "user-trash"},
        {"waveform", ""},
        {"wrench", "preferences-other"},
        {"xmark", "window-close"},
    };
    return table;
}

// Scans the table itself rather than calling findEntry, so that merely probing for a name does not
// record it as missing.
bool hasSymbol(const QString& symbol) {
    for (const SymbolEntry& e : symbolTable())
        if (symbol == QLatin1String(e.symbol)) return true;
    return false;
}

// Returns a copy: names missed after the call do not appear in it.
std::set<QString> missingSymbols() {
    return misses();
}

// Affects icons requested from now on. Nothing is repainted here, and a QIcon handed out earlier
// keeps its source.
void setPreferBundledSymbols(bool prefer) {
    preferBundled = prefer;
}

QIcon symbolIcon(const QString& symbol) {
    const SymbolEntry* entry = findEntry(symbol);
    if (!entry) return {};
    QIcon bundled(bundledPath(symbol));
    // The first character being the terminator means the row has no theme name, which leaves the
    // bundled icon as the one choice.
    if (preferBundled || !*entry->themeName) return bundled;
    // The bundled icon goes along as fallback, so a theme that lacks this name still yields a
    // glyph.
    return QIcon::fromTheme(QLatin1String(entry->themeName), bundled);
}

namespace {

QPixmap tintedSymbol(const QString& symbol, qreal pixels, const QColor& color,
                     qreal devicePixelRatio) {
    // Works in physical pixels: 15 logical pixels at a ratio of 1.5 give 22.5, rounded to 23. The
    // lower bound of 1 keeps a tiny or zero request from producing an empty size.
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
    // The key holds the ratio as well as the side, since 16 px at 2.0 and 32 px at 1.0 both need
    // 32 physical pixels but must report different logical sizes. The theme name in it makes a
    // theme switch miss the old entries.
    if (QPixmapCache::find(key, &cached)) return cached;
    const QIcon icon = symbolIcon(symbol);
    // The ratio passed is 1.0 because side already includes the device's; passing the real one
    // would scale the glyph twice.
    QPixmap glyph = icon.isNull() ? QPixmap() : icon.pixmap(QSize(side, side), 1.0);
    // A failed lookup is not cached, so an unknown name goes through findEntry again on the next
    // request.
    if (glyph.isNull()) return {};
    // Recolour: keep the glyph's coverage, take the colour asked for.
    QImage image = glyph.toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    // SourceIn multiplies the fill by the alpha already in the image: a half-covered edge pixel
    // gets half the colour's opacity, and empty pixels stay empty. This needs the alpha channel of
    // the format chosen above.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(image.rect(), color);
    // Painting has to finish before the image is turned into a pixmap.
    painter.end();
    QPixmap tinted = QPixmap::fromImage(image);
    // Set before caching, so that hits carry it too. A 30-pixel image at ratio 2 then measures 15
    // logical pixels when callers centre it.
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
