/*
 * Gives the number formatter the symbols and the short date format of the default locale, looked
 * up at each call.
 */
#include "ui/LocaleFormat.h"

#include <QDate>
#include <QLocale>
#include <cmath>

namespace kardelo {

NumberSymbols LocaleSymbols() {
  const QLocale locale;
  NumberSymbols symbols;
  symbols.DecimalPoint = locale.decimalPoint().toStdString();
  symbols.ThousandsSeparator = locale.groupSeparator().toStdString();
  symbols.ShortDate = [locale](double days) {
    const double whole = std::isfinite(days) ? std::floor(days) : 0.0;
    // Day 0 is 30 December 1899. Clamping keeps the cast and the date in range, and a non-finite
    // number counts as day 0.
    const QDate date = QDate(1899, 12, 30).addDays(static_cast<qint64>(std::clamp(whole, -657434.0, 2958465.0)));
    return locale.toString(date, QLocale::ShortFormat).toStdString();
  };
  return symbols;
}

QString FormatForDisplay(double value, std::string_view pattern) {
  return ToQ(FormatNumber(value, pattern, LocaleSymbols()));
}

}  // namespace kardelo
