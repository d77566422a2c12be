#include "board/BoardDates.hpp"

#include <vector>

namespace quorlex::board {
namespace {

struct Piece {
    QString text;
    bool field = false;  // a run of one format letter, else a literal or separator
};

std::vector<Piece> pieces(const QString& format) {
    std::vector<Piece> out;
    for (qsizetype i = 0; i < format.size();) {
        const QChar c = format[i];
        qsizetype j = i + 1;
        if (c == u'\'') {
            while (j < format.size() && format[j] != u'\'') ++j;
            out.push_back({format.mid(i, j + 1 - i), false});
            i = j + 1;
            continue;
        }
        const bool letter = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
        if (letter)
            while (j < format.size() && format[j] == c) ++j;
        else
            while (j < format.size() && format[j] != u'\'' &&
                   !((format[j] >= u'a' && format[j] <= u'z') || (format[j] >= u'A' && format[j] <= u'Z')))
                ++j;
        out.push_back({format.mid(i, j - i), letter});
        i = j;
    }
    return out;
}

// Only spaces and punctuation go with a dropped field; a literal such as a CJK date mark stays.
bool separator(const Piece& p) {
    if (p.field || p.text.startsWith(u'\'')) return false;
    for (const QChar c : p.text)
        if (!(c.isSpace() || c.isPunct())) return false;
    return true;
}

void drop(std::vector<Piece>& ps, std::size_t at) {
    if (at > 0 && separator(ps[at - 1]) && at + 1 < ps.size()) {
        ps.erase(ps.begin() + static_cast<std::ptrdiff_t>(at - 1), ps.begin() + static_cast<std::ptrdiff_t>(at + 1));
    } else if (at + 1 < ps.size() && separator(ps[at + 1])) {
        ps.erase(ps.begin() + static_cast<std::ptrdiff_t>(at), ps.begin() + static_cast<std::ptrdiff_t>(at + 2));
    } else if (at > 0 && separator(ps[at - 1])) {
        ps.erase(ps.begin() + static_cast<std::ptrdiff_t>(at - 1), ps.begin() + static_cast<std::ptrdiff_t>(at + 1));
    } else {
        ps.erase(ps.begin() + static_cast<std::ptrdiff_t>(at));
    }
}

// The locale's long date without the weekday and with the month name shortened.
QString abbreviatedFormat(const QLocale& locale, bool withYear) {
    auto ps = pieces(locale.dateFormat(QLocale::LongFormat));
    for (std::size_t i = 0; i < ps.size();) {
        const Piece& p = ps[i];
        const bool weekday = p.field && p.text[0] == u'd' && p.text.size() >= 3;
        const bool year = p.field && p.text[0] == u'y';
        if (weekday || (year && !withYear)) {
            drop(ps, i);
            i = 0;
            continue;
        }
        if (p.field && p.text[0] == u'M' && p.text.size() >= 4) ps[i].text = QStringLiteral("MMM");
        ++i;
    }
    QString format;
    for (const auto& p : ps) format += p.text;
    return format.trimmed();
}

// The C locale is no choice of the user; its dates read as in US English, the app's own language.
QLocale chosen(const QLocale& locale) {
    return locale.language() == QLocale::C ? QLocale(QLocale::English, QLocale::UnitedStates) : locale;
}

}  // namespace

QString abbreviatedDate(const QLocale& given, QDate date, bool withYear) {
    const QLocale locale = chosen(given);
    return locale.toString(date, abbreviatedFormat(locale, withYear));
}

QString joinDateAndTime(const QLocale& given, const QString& date, const QString& time) {
    const QLocale locale = chosen(given);
    // Qt gives no joining word; English, the language of the app's own texts, reads " at ".
    if (locale.language() == QLocale::English) return date + QStringLiteral(" at ") + time;
    const QString both = locale.dateTimeFormat(QLocale::ShortFormat);
    const QString datePart = locale.dateFormat(QLocale::ShortFormat);
    const QString timePart = locale.timeFormat(QLocale::ShortFormat);
    if (both.startsWith(datePart) && both.endsWith(timePart) && both.size() >= datePart.size() + timePart.size())
        return date + both.mid(datePart.size(), both.size() - datePart.size() - timePart.size()) + time;
    if (both.startsWith(timePart) && both.endsWith(datePart) && both.size() >= datePart.size() + timePart.size())
        return time + both.mid(timePart.size(), both.size() - datePart.size() - timePart.size()) + date;
    return date + u' ' + time;
}

QString abbreviatedDateTime(const QLocale& locale, const QDateTime& at, bool withYear) {
    return joinDateAndTime(locale, abbreviatedDate(locale, at.date(), withYear),
                           locale.toString(at.time(), QLocale::ShortFormat));
}

}  // namespace quorlex::board
