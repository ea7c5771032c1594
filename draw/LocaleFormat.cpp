#include "draw/LocaleFormat.h"

#include "draw/DayCount.h"

#include <QDate>
#include <QLocale>
#include <cmath>

namespace kardelo {

NumberSymbols LocaleSymbols() {
  const QLocale locale;
  NumberSymbols symbols;
  symbols.DecimalPoint = locale.decimalPoint().toStdString();
  symbols.ThousandsSeparator = locale.groupSeparator().toStdString();
  symbols.ShortDate = [locale](double days) { return locale.toString(DateOfDays(days), QLocale::ShortFormat).toStdString(); };
  return symbols;
}

QString FormatForDisplay(double value, NumberPattern pattern) {
  return ToQ(FormatNumber(value, pattern, LocaleSymbols()));
}

}  // namespace kardelo
