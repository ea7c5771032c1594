#pragma once
// Date-times as a count of days since 1899-12-30 (the epoch of the "Short
// Date" and "n:ss" number patterns), the time of day as the fraction.

#include <QDate>
#include <QDateTime>

namespace kardelo {

// `when` as days since 1899-12-30, local time, with the time as fraction.
double DaysSince1899(const QDateTime& when);

// The date of a day count; counts outside years 100..9999 (and NaN) are
// clamped to that range, the fraction is dropped.
QDate DateOfDays(double days);

}  // namespace kardelo
