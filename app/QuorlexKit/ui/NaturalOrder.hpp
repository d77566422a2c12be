// Names ordered as file managers order them.
#pragma once

#include <string>
#include <type_traits>

#include <QString>

namespace quorlex::ui {

// Case-insensitive, digits by value ("item2" before "item10").
bool naturalLess(const std::string& a, const std::string& b);
// The same order on texts folded once by `naturalFold`, for a sort that compares each many times.
QString naturalFold(const std::string& text);
bool naturalFoldedLess(const QString& x, const QString& y);

// Compares two texts of std::string or QString: runs of characters `isDigit` accepts by their
// value (leading zeros aside, then digit by digit), what lies between by `between`, which
// compares at x[i] and y[j], moves i and j past what it looked at and returns -1, 0 or 1.
// Once one text ends, the one with characters left goes last. Returns -1, 0 or 1.
template <class Text, class IsDigit, class Between>
int naturalCompare(const Text& x, const Text& y, IsDigit isDigit, Between between) {
    using Index = decltype(x.size());
    using Char = std::decay_t<decltype(x[0])>;
    const Char zero = Char(u'0');
    Index i = 0, j = 0;
    while (i < x.size() && j < y.size()) {
        if (!isDigit(x[i]) || !isDigit(y[j])) {
            if (const int c = between(x, i, y, j)) return c;
            continue;
        }
        Index ei = i, ej = j;
        while (ei < x.size() && isDigit(x[ei])) ++ei;
        while (ej < y.size() && isDigit(y[ej])) ++ej;
        while (ei - i > 1 && x[i] == zero) ++i;
        while (ej - j > 1 && y[j] == zero) ++j;
        if (ei - i != ej - j) return ei - i < ej - j ? -1 : 1;
        for (; i < ei; ++i, ++j)
            if (x[i] != y[j]) return x[i] < y[j] ? -1 : 1;
    }
    if (i < x.size()) return 1;
    if (j < y.size()) return -1;
    return 0;
}

// Character by character, by code unit: the `between` of naturalLess.
struct EachCharacter {
    template <class Text, class Index>
    int operator()(const Text& x, Index& i, const Text& y, Index& j) const {
        if (x[i] != y[j]) return x[i] < y[j] ? -1 : 1;
        ++i;
        ++j;
        return 0;
    }
};

}  // namespace quorlex::ui
