// Helpers of the ui tests: one QApplication for the executable, the appearance pinned
// per test, rendering to an image and colour comparison with alpha compositing.
#pragma once

#include <cmath>

#include <QApplication>
#include <QImage>
#include <QPalette>
#include <QWidget>
#include <gtest/gtest.h>

#include "ui/Colors.hpp"
#include "ui/Symbols.hpp"
#include "ui/Theme.hpp"

namespace quorlex::ui::test {

// gtest runs SetUp before the first test and TearDown after the last, so the application exists
// before a test builds a widget and outlives the test's own objects.
class QtEnvironment : public ::testing::Environment {
  public:
    void SetUp() override {
        // QApplication keeps references to argc and argv for its whole life, so they are static
        // and do not end with this function.
        static int argc = 1;
        static char name[] = "ui_tests";
        static char* argv[] = {name, nullptr};
        app_ = new QApplication(argc, argv);
        QApplication::setStyle(QStringLiteral("Fusion"));
        setPreferBundledSymbols(true);
    }
    void TearDown() override { delete app_; }

  private:
    QApplication* app_ = nullptr;
};

// Pins the theme and the application palette for one test.
class AppearanceScope {
  public:
    explicit AppearanceScope(bool dark, bool increasedContrast = false, bool reduceMotion = false) {
        appearance_.dark = dark;
        appearance_.increasedContrast = increasedContrast;
        appearance_.reduceMotion = reduceMotion;
        QApplication::setPalette(paletteFor(appearance_));
        Theme::shared().setAppearance(appearance_);
    }
    // Resets to the light defaults, not to what was set before, so scopes must not be nested. The
    // theme stays pinned; it does not go back to following the desktop.
    ~AppearanceScope() {
        QApplication::setPalette(lightPalette());
        Theme::shared().setAppearance(Appearance{});
    }
    const Appearance& appearance() const { return appearance_; }
    QColor window() const { return paletteFor(appearance_).color(QPalette::Window); }

  private:
    Appearance appearance_;
};

// A widget that already has a size keeps it; an empty one takes its size hint, as there would be
// nothing to grab.
inline QImage render(QWidget& widget) {
    widget.ensurePolished();
    if (widget.size().isEmpty()) widget.resize(widget.sizeHint());
    return widget.grab().toImage().convertToFormat(QImage::Format_ARGB32);
}

// `top` drawn over an opaque `bottom`.
inline QColor over(const QColor& top, const QColor& bottom) {
    // Each channel is t * a + b * (1 - a): white at alpha 0.08 over black gives 0.08. The result
    // is opaque.
    const double a = top.alphaF();
    auto mix = [a](double t, double b) { return t * a + b * (1 - a); };
    return QColor::fromRgbF(float(mix(top.redF(), bottom.redF())), float(mix(top.greenF(), bottom.greenF())),
                            float(mix(top.blueF(), bottom.blueF())));
}

// Compares the largest channel difference and ignores alpha. (10, 20, 30) against (12, 20, 34)
// gives 4 and fails at the default tolerance of 3.
inline ::testing::AssertionResult near(const QColor& actual, const QColor& expected, int tolerance = 3) {
    const int d = std::max({std::abs(actual.red() - expected.red()), std::abs(actual.green() - expected.green()),
                            std::abs(actual.blue() - expected.blue())});
    if (d <= tolerance) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "colour " << actual.name().toStdString() << " differs from " << expected.name().toStdString()
           << " by " << d;
}

// Rounds down, so 150.9 reads pixel 150. A plain cast would turn -0.5 into 0 and read a pixel
// inside the image.
inline QColor pixel(const QImage& image, QPointF at) {
    return image.pixelColor(int(std::floor(at.x())), int(std::floor(at.y())));
}

}  // namespace quorlex::ui::test

// Let gtest print Qt strings.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}
QT_END_NAMESPACE
