/*
 * Turns named colours into concrete ones for a given Appearance, and builds the Qt palettes and
 * heat colours. Plain names come from a table of light and dark pairs, while secondary, quaternary
 * and accent are computed in systemColor(). ThemeColor::resolve() and buildPalette() both go
 * through systemColor(), so a change to a shade there reaches drawn controls and palettes alike.
 */
#include "ui/Colors.hpp"

#include <algorithm>
#include <cmath>

namespace quorlex::ui {
namespace {

struct Pair {
    QColor light;
    QColor dark;
};

// The three names that break out have no pair of their own and yield two invalid colours, so
// systemColor() must deal with them before it looks here.
Pair namedPair(SystemColor name) {
    switch (name) {
        case SystemColor::blue: return {QColor(0, 112, 235), QColor(35, 140, 255)};
        case SystemColor::indigo: return {QColor(92, 84, 212), QColor(122, 112, 240)};
        case SystemColor::orange: return {QColor(242, 142, 0), QColor(255, 164, 26)};
        case SystemColor::yellow: return {QColor(222, 176, 0), QColor(255, 212, 26)};
        case SystemColor::pink: return {QColor(236, 44, 92), QColor(255, 62, 108)};
        case SystemColor::green: return {QColor(44, 168, 72), QColor(52, 200, 88)};
        case SystemColor::red: return {QColor(230, 52, 46), QColor(255, 72, 62)};
        case SystemColor::gray: return {QColor(138, 138, 144), QColor(150, 150, 156)};
        case SystemColor::primary: return {QColor(28, 28, 30), QColor(236, 236, 240)};
        case SystemColor::secondary:
        case SystemColor::quaternary:
        case SystemColor::accent: break;
    }
    return {};
}

}  // namespace

QColor withOpacity(QColor color, double opacity) {
    color.setAlphaF(float(color.alphaF() * opacity));
    return color;
}

// Secondary and quaternary are the label colour made translucent, so they blend with whatever lies
// beneath. Increased contrast raises secondary from 0.55 to 0.72.
QColor systemColor(SystemColor name, const Appearance& a) {
    const QColor primary = a.dark ? namedPair(SystemColor::primary).dark
                                  : namedPair(SystemColor::primary).light;
    switch (name) {
        case SystemColor::secondary: return withOpacity(primary, a.increasedContrast ? 0.72 : 0.55);
        case SystemColor::quaternary: return withOpacity(primary, a.dark ? 0.14 : 0.10);
        case SystemColor::accent:
            // Blue has a table entry, so this call goes one level deep and ends there.
            return a.accent.isValid() ? a.accent : systemColor(SystemColor::blue, a);
        default: break;
    }
    const Pair p = namedPair(name);
    return a.dark ? p.dark : p.light;
}

QColor ThemeColor::resolve(const Appearance& appearance) const {
    return isNamed() ? systemColor(name_, appearance) : fixed_;
}

QColor ThemeColor::resolve(const Appearance& appearance, double opacity) const {
    return withOpacity(resolve(appearance), opacity);
}

namespace {

QPalette buildPalette(const Appearance& a, QColor window, QColor base, QColor button) {
    const QColor text = systemColor(SystemColor::primary, a);
    const QColor dim = systemColor(SystemColor::secondary, a);
    QPalette p;
    p.setColor(QPalette::Window, window);
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Base, base);
    p.setColor(QPalette::AlternateBase, window);
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::Button, button);
    p.setColor(QPalette::ButtonText, text);
    p.setColor(QPalette::BrightText, systemColor(SystemColor::red, a));
    p.setColor(QPalette::Highlight, systemColor(SystemColor::accent, a));
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::Link, systemColor(SystemColor::blue, a));
    p.setColor(QPalette::PlaceholderText, dim);
    p.setColor(QPalette::ToolTipBase, base);
    p.setColor(QPalette::ToolTipText, text);
    p.setColor(QPalette::Light, button.lighter(130));
    p.setColor(QPalette::Midlight, button.lighter(115));
    p.setColor(QPalette::Mid, button.darker(130));
    p.setColor(QPalette::Dark, button.darker(160));
    p.setColor(QPalette::Shadow, Qt::black);
    // Has to follow the calls above: setColor() without a group writes all groups, so it would
    // overwrite these disabled shades if it ran later.
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, dim);
    return p;
}

}  // namespace

QPalette lightPalette() {
    return buildPalette(Appearance{}, QColor(240, 240, 242), QColor(255, 255, 255),
                        QColor(250, 250, 252));
}

QPalette darkPalette() {
    Appearance dark;
    dark.dark = true;
    return buildPalette(dark, QColor(36, 36, 40), QColor(28, 28, 31), QColor(58, 58, 63));
}

QPalette paletteFor(const Appearance& appearance) {
    QPalette p = appearance.dark ? darkPalette() : lightPalette();
    // The two palettes are built without an accent and highlight in blue; a valid desktop accent
    // replaces that here.
    if (appearance.accent.isValid()) p.setColor(QPalette::Highlight, appearance.accent);
    return p;
}

// Gives 0.34 (green) at zero and 0 (red) from the cap on. For age, 60 gives r = ln 2 / ln 1441,
// about 0.095, hence a hue near 0.31. Negative values count as zero.
double heatHue(HeatMeasure measure, double value) {
    double scale = 60, cap = 86'400;
    if (measure == HeatMeasure::duration) cap = 3'600;
    if (measure == HeatMeasure::tokens) scale = 1'000, cap = 1'000'000;
    const double v = std::max(0.0, value);
    const double r = std::log1p(v / scale) / std::log1p(cap / scale);
    // Past the cap r exceeds 1 and the product would turn negative, which QColor::fromHsvF() does
    // not accept as a hue.
    return r < 1 ? (1 - r) * 0.34 : 0;
}

QColor heatColor(HeatMeasure measure, double value, bool increasedContrast) {
    return QColor::fromHsvF(static_cast<float>(heatHue(measure, value)), 0.83f, 0.83f,
                            increasedContrast ? 0.42f : 0.26f);
}

}  // namespace quorlex::ui
