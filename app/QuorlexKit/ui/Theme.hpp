// The one current Appearance of the app. By default it follows the desktop: the dark setting,
// contrast and animation switches of the freedesktop settings portal where one answers, else
// the lightness of the application palette. Tests and previews pin it with setAppearance().
#pragma once

#include <optional>

#include <QObject>

#include "ui/Colors.hpp"

class QWidget;

namespace quorlex::ui {

class Theme : public QObject {
    Q_OBJECT
  public:
    static Theme& shared();

    Appearance appearance() const;
    // Pins the appearance (and stops following the desktop); emits appearanceChanged.
    void setAppearance(const Appearance& appearance);
    // Reads the desktop now and keeps following its changes; applies our palette when the
    // desktop's palette disagrees with its dark setting (Qt 6.4 does not follow it itself).
    void followDesktop();

    // Shorthand for views: the named colour in the current appearance.
    static QColor color(SystemColor name, double opacity = 1.0);

  signals:
    void appearanceChanged();

  private:
    Theme() = default;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void readDesktop();
    Q_SLOT void portalSettingChanged(const QString& ns, const QString& key, const QVariant& value);

    std::optional<Appearance> pinned_;
    Appearance desktop_;
    bool following_ = false;
};

// Repaints the widget whenever the appearance changes.
void repaintOnAppearanceChange(QWidget* widget);

// The desktop's appearance as the application palette shows it (no portal).
Appearance appearanceFromPalette();

}  // namespace quorlex::ui
