#include "ui/NaturalOrder.hpp"

#include <QString>

namespace quorlex::ui {

QString naturalFold(const std::string& text) { return QString::fromStdString(text).toCaseFolded(); }

// Written out: the collator's numeric mode is missing where Qt has no ICU.
bool naturalFoldedLess(const QString& x, const QString& y) {
    return naturalCompare(x, y, [](QChar c) { return c.isDigit(); }, EachCharacter{}) < 0;
}

bool naturalLess(const std::string& a, const std::string& b) {
    return naturalFoldedLess(naturalFold(a), naturalFold(b));
}

}  // namespace quorlex::ui
