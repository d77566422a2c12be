#pragma once
// Dates of the board in the user's locale: the abbreviated date (short month name, day, year)
// and the short time, in the order and with the joining the locale itself uses.
#include <QDateTime>
#include <QLocale>
#include <QString>

namespace quorlex::board {

// The date with the month name shortened and no weekday; without the year when `withYear` is false.
QString abbreviatedDate(const QLocale& locale, QDate date, bool withYear = true);
// A date text and a time text joined as the locale joins them ("Jan 5, 2026 at 9:00 AM" in English).
QString joinDateAndTime(const QLocale& locale, const QString& date, const QString& time);
// The abbreviated date with the short time.
QString abbreviatedDateTime(const QLocale& locale, const QDateTime& at, bool withYear = true);

}  // namespace quorlex::board
