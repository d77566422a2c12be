#include "ui/NaturalOrder.hpp"

#include <QString>

namespace quorlex::ui {

// Written out: the collator's numeric mode is missing where Qt has no ICU.
bool naturalLess(const std::string& a, const std::string& b) {
    const QString x = QString::fromStdString(a).toCaseFolded();
    const QString y = QString::fromStdString(b).toCaseFolded();
    qsizetype i = 0, j = 0;
    while (i < x.size() && j < y.size()) {
        if (x[i].isDigit() && y[j].isDigit()) {
            qsizetype ei = i, ej = j;
            while (ei < x.size() && x[ei].isDigit()) ++ei;
            while (ej < y.size() && y[ej].isDigit()) ++ej;
            QString dx = x.mid(i, ei - i), dy = y.mid(j, ej - j);
            while (dx.size() > 1 && dx[0] == u'0') dx.remove(0, 1);
            while (dy.size() > 1 && dy[0] == u'0') dy.remove(0, 1);
            if (dx.size() != dy.size()) return dx.size() < dy.size();
            if (dx != dy) return dx < dy;
            i = ei;
            j = ej;
            continue;
        }
        if (x[i] != y[j]) return x[i] < y[j];
        ++i;
        ++j;
    }
    return x.size() - i < y.size() - j;
}

}  // namespace quorlex::ui
