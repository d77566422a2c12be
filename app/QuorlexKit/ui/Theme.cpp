/*
 * Holds the appearance that widgets draw with and tells them when it changes. appearance() picks
 * the first available source: a pinned value, the state last read from the desktop once following
 * has begun, or the application palette. followDesktop() drops the pin, hooks up the change
 * notifications and calls readDesktop(), which starts from the palette and lets portal answers
 * override it. Views fetch colours through Theme::color and must fetch them again after
 * appearanceChanged.
 */
#include "ui/Theme.hpp"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusVariant>
#include <QEvent>
#include <QPalette>
#include <QWidget>

namespace quorlex::ui {
namespace {

constexpr const char* portalService = "org.freedesktop.portal.Desktop";
constexpr const char* portalPath = "/org/freedesktop/portal/desktop";
constexpr const char* portalSettings = "org.freedesktop.portal.Settings";

// The portal answers Read with a variant inside a variant.
std::optional<QVariant> readPortal(const QString& ns, const QString& key) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return std::nullopt;
    QDBusMessage call =
        QDBusMessage::createMethodCall(portalService, portalPath, portalSettings, "Read");
    call << ns << key;
    // Blocks the caller for at most 300 ms. An error, a timeout or an empty reply gives nullopt,
    // which leaves readDesktop's starting value in place.
    const QDBusMessage reply = bus.call(call, QDBus::Block, 300);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return std::nullopt;
    QVariant v = reply.arguments().first();
    // Unwraps until a plain value is left, so a single or a double wrapping both work.
    while (v.canConvert<QDBusVariant>() && v.userType() == qMetaTypeId<QDBusVariant>())
        v = v.value<QDBusVariant>().variant();
    return v;
}

bool paletteIsDark(const QPalette& p) {
    // Lightness runs from 0 to 255: a window colour of 127 counts as dark, 128 as light.
    return p.color(QPalette::Window).lightness() < 128;
}

}  // namespace

Appearance appearanceFromPalette() {
    Appearance a;
    const QPalette p = QGuiApplication::palette();
    a.dark = paletteIsDark(p);
    return a;
}

void repaintOnAppearanceChange(QWidget* widget) {
    // The widget is the receiver, so Qt drops the connection when it is destroyed.
    QObject::connect(&Theme::shared(), &Theme::appearanceChanged, widget, qOverload<>(&QWidget::update));
}

Theme& Theme::shared() {
    // Not deleted at exit, so the reference stays usable for widgets torn down late.
    static Theme* theme = new Theme;
    return *theme;
}

Appearance Theme::appearance() const {
    if (pinned_) return *pinned_;
    if (following_) return desktop_;
    return appearanceFromPalette();
}

void Theme::setAppearance(const Appearance& appearance) {
    pinned_ = appearance;
    emit appearanceChanged();
}

QColor Theme::color(SystemColor name, double opacity) {
    return withOpacity(systemColor(name, shared().appearance()), opacity);
}

void Theme::followDesktop() {
    pinned_.reset();
    // Guards the filter and the bus connection against a second registration; a repeated call just
    // drops the pin and reads again.
    if (!following_) {
        following_ = true;
        qApp->installEventFilter(this);
        QDBusConnection::sessionBus().connect(
            portalService, portalPath, portalSettings, "SettingChanged", this,
            SLOT(portalSettingChanged(QString, QString, QVariant)));
    }
    readDesktop();
}

void Theme::readDesktop() {
    Appearance a = appearanceFromPalette();
    // color-scheme: 0 no preference, 1 dark, 2 light.
    if (auto scheme = readPortal("org.freedesktop.appearance", "color-scheme")) {
        // With 0 the palette's own lightness decides, as neither branch below applies.
        const uint value = scheme->toUInt();
        if (value == 1) a.dark = true;
        if (value == 2) a.dark = false;
    }
    if (auto contrast = readPortal("org.freedesktop.appearance", "contrast"))
        a.increasedContrast = contrast->toUInt() == 1;
    if (auto animations = readPortal("org.gnome.desktop.interface", "enable-animations"))
        a.reduceMotion = !animations->toBool();
    // If the portal says dark while the window colour has lightness 240, the two disagree and our
    // palette is applied. When they agree, the desktop's palette is left alone.
    if (paletteIsDark(QGuiApplication::palette()) != a.dark)
        QApplication::setPalette(paletteFor(a));
    // Read after the possible palette switch, so the accent belongs to the palette now in use.
    a.accent = QGuiApplication::palette().color(QPalette::Highlight);
    const bool changed = !(a == desktop_);
    desktop_ = a;
    if (changed) emit appearanceChanged();
}

void Theme::portalSettingChanged(const QString& ns, const QString&, const QVariant&) {
    if (ns == "org.freedesktop.appearance" || ns == "org.gnome.desktop.interface") readDesktop();
}

bool Theme::eventFilter(QObject* watched, QEvent* event) {
    if (watched == qApp && event->type() == QEvent::ApplicationPaletteChange && !pinned_) {
        const Appearance before = desktop_;
        // Contrast and motion keep their last values, because a palette says nothing about them.
        desktop_.dark = paletteIsDark(QGuiApplication::palette());
        desktop_.accent = QGuiApplication::palette().color(QPalette::Highlight);
        if (!(before == desktop_)) emit appearanceChanged();
    }
    // The event is passed on, not consumed, so the application still handles its palette change.
    return QObject::eventFilter(watched, event);
}

}  // namespace quorlex::ui
