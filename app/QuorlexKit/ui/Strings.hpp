// Conversions between the model's UTF-8 texts and Qt's.
#pragma once

#include <string>
#include <string_view>

#include <QLocale>
#include <QString>

namespace quorlex::ui {

inline QString qtText(std::string_view text) {
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

// "1 device", "2 devices": a count with the word in the number it takes.
inline QString countedText(long long n, const QString& one, const QString& many) {
    if (n == 1) return QStringLiteral("1 ") + one;
    return QLocale().toString(n) + QLatin1Char(' ') + many;
}

inline std::string utf8Text(const QString& text) {
    return text.toStdString();
}

}  // namespace quorlex::ui
