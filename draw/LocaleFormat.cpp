/*
 * Formats and reads numbers by the user's locale, looked up afresh at each call.
 */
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
  // The function keeps its own copy of the locale, so it stays valid after this routine returns.
  symbols.ShortDate = [locale](double days) { return locale.toString(DateOfDays(days), QLocale::ShortFormat).toStdString(); };
  return symbols;
}

QString FormatForDisplay(double value, NumberPattern pattern) {
  return ToQ(FormatNumber(value, pattern, LocaleSymbols()));
}

std::optional<double> ReadTypedNumber(const QString& text) {
  const QString trimmed = text.trimmed();
  bool ok = false;
  // The C locale goes first, so "1.234" is a decimal number even where the user's locale groups
  // thousands with a dot.
  double value = QLocale::c().toDouble(trimmed, &ok);
  if (!ok) value = QLocale().toDouble(trimmed, &ok);
  if (!ok || !std::isfinite(value)) return std::nullopt;
  return value + 0.0;  // no negative zero
}

}  // namespace kardelo
