// Conversions between the model's UTF-8 texts and Qt's.
#pragma once

#include <string>
#include <string_view>

#include <QString>

namespace quorlex::ui {

inline QString qtText(std::string_view text) {
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

inline std::string utf8Text(const QString& text) {
    return text.toStdString();
}

}  // namespace quorlex::ui
