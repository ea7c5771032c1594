/*
 * Converts between Qt dates and day counts by counting whole days from one fixed epoch.
 */
#include "draw/DayCount.h"

#include <algorithm>
#include <cmath>

namespace kardelo {
namespace {
const QDate kEpoch(1899, 12, 30);
constexpr double kFirstDay = -657434.0;  // 0100-01-01
constexpr double kLastDay = 2958465.0;   // 9999-12-31
}  // namespace

double DaysSince1899(const QDateTime& when) {
  const qint64 whole_days = kEpoch.daysTo(when.date());
  // A day has 86400000 milliseconds, so 18:00 adds 0.75.
  return static_cast<double>(whole_days) + when.time().msecsSinceStartOfDay() / 86400000.0;
}

QDate DateOfDays(double days) {
  // NaN and infinities become day 0, the epoch; floor sends -0.25 to the day before it.
  const double whole = std::isfinite(days) ? std::floor(days) : 0.0;
  return kEpoch.addDays(static_cast<qint64>(std::clamp(whole, kFirstDay, kLastDay)));
}

}  // namespace kardelo
