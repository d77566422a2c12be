#include "ui/NaturalOrder.hpp"

#include <QString>

namespace quorlex::ui {

// Written out: the collator's numeric mode is missing where Qt has no ICU.
bool naturalLess(const std::string& a, const std::string& b) {
    const QString x = QString::fromStdString(a).toCaseFolded();
    const QString y = QString::fromStdString(b).toCaseFolded();
    return naturalCompare(x, y, [](QChar c) { return c.isDigit(); }, EachCharacter{}) < 0;
}

}  // namespace quorlex::ui
