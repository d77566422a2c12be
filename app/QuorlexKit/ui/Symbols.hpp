// Symbol names used across the app ("doc.on.doc", "sidebar.leading", ...) mapped to icons: the
// desktop's icon theme by its freedesktop name where one fits, else our bundled SVG.
// Glyphs are drawn as one-colour shapes in the colour the control asks for.
#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QString>
#include <set>
#include <vector>

namespace quorlex::ui {

struct SymbolEntry {
    const char* symbol;
    const char* themeName;  // empty when no freedesktop name fits
};

// The table, in a fixed order; every entry has a bundled SVG.
const std::vector<SymbolEntry>& symbolTable();
bool hasSymbol(const QString& symbol);
// The names asked of symbolIcon or symbolPixmap that are not in the table, since the start.
std::set<QString> missingSymbols();
// The theme icon with our SVG as fallback; a null icon for a name not in the table.
QIcon symbolIcon(const QString& symbol);
// The glyph in a square of `pixels` logical pixels, filled with `color`.
QPixmap symbolPixmap(const QString& symbol, qreal pixels, const QColor& color,
                     qreal devicePixelRatio = 1.0);
// Use the bundled SVGs even where the theme has an icon (previews and tests).
void setPreferBundledSymbols(bool prefer);

}  // namespace quorlex::ui
