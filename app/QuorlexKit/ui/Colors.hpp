// Named colours of the app's controls and the two palettes (light and dark) they resolve in.
// A control keeps a ThemeColor (a named system colour or a fixed sRGB value) and resolves it
// against the current Appearance only when it paints, so a change of appearance repaints
// without rebuilding anything.
#pragma once

#include <QColor>
#include <QPalette>

namespace quorlex::ui {

enum class SystemColor {
    blue,
    indigo,
    orange,
    yellow,
    pink,
    green,
    red,
    gray,
    primary,     // the label colour
    secondary,   // secondary labels
    quaternary,  // faint fills behind small pills
    accent,      // the desktop's selection colour
};

// How the desktop looks right now; every drawn control reads this at paint time.
struct Appearance {
    bool dark = false;
    bool increasedContrast = false;
    bool reduceMotion = false;
    // The desktop's accent; invalid means our own blue.
    QColor accent;

    bool operator==(const Appearance&) const = default;
};

class ThemeColor {
  public:
    static ThemeColor named(SystemColor name) { return ThemeColor(name); }
    static ThemeColor rgb(double red, double green, double blue) {
        return ThemeColor(QColor::fromRgbF(float(red), float(green), float(blue)));
    }

    ThemeColor() = default;

    bool isNamed() const { return !fixed_.isValid(); }
    SystemColor name() const { return name_; }
    QColor resolve(const Appearance& appearance) const;
    // The resolved colour with its alpha multiplied by opacity.
    QColor resolve(const Appearance& appearance, double opacity) const;

    bool operator==(const ThemeColor&) const = default;

  private:
    explicit ThemeColor(SystemColor name) : name_(name) {}
    explicit ThemeColor(QColor fixed) : fixed_(fixed) {}
    SystemColor name_ = SystemColor::secondary;
    QColor fixed_;
};

QColor systemColor(SystemColor name, const Appearance& appearance);
QColor withOpacity(QColor color, double opacity);

// The heat of a measure: green for small values to red at the cap, on a logarithmic scale.
enum class HeatMeasure { age, duration, tokens };
double heatHue(HeatMeasure measure, double value);
QColor heatColor(HeatMeasure measure, double value, bool increasedContrast);

// Qt palettes matching the named colours, for desktops whose own palette does not follow
// their dark setting.
QPalette lightPalette();
QPalette darkPalette();
QPalette paletteFor(const Appearance& appearance);

}  // namespace quorlex::ui
