// The few text styles and colours of the devices section, in device-independent pixels.
#pragma once

#include <QFont>
#include <QLabel>
#include <QString>

#include <string>

#include "ui/Theme.hpp"

namespace quorlex::devices {

constexpr int captionPixels = 10, calloutPixels = 12, headlinePixels = 13, title3Pixels = 15,
              title2Pixels = 17;

inline QString qt(const std::string& text) { return QString::fromStdString(text); }

inline QFont sized(const QFont& base, int pixels, QFont::Weight weight = QFont::Normal) {
    QFont font = base;
    font.setPixelSize(pixels);
    font.setWeight(weight);
    return font;
}

inline void tint(QLabel* label, ui::SystemColor color) {
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, ui::Theme::color(color));
    label->setPalette(palette);
}

// Texts from the daemon and from peers are shown as written, never as markup.
inline QLabel* plainLabel(const QString& text, int pixels, QWidget* parent,
                          QFont::Weight weight = QFont::Normal) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setFont(sized(label->font(), pixels, weight));
    label->setWordWrap(true);
    return label;
}

inline QLabel* secondaryLabel(const QString& text, int pixels, QWidget* parent) {
    auto* label = plainLabel(text, pixels, parent);
    tint(label, ui::SystemColor::secondary);
    return label;
}

}  // namespace quorlex::devices
