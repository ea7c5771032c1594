#pragma once
// Bridges between the core's number formats and Qt: the user's locale as
// NumberSymbols, and std::string <-> QString.

#include <QString>
#include <optional>
#include <string>

#include "core/formats/NumberFormat.h"

namespace kardelo {

// Decimal point, thousands separator and short date of QLocale().
NumberSymbols LocaleSymbols();

// FormatNumber with the user's separators, as a QString.
QString FormatForDisplay(double value, NumberPattern pattern);

inline QString ToQ(const std::string& text) { return QString::fromStdString(text); }
inline std::string FromQ(const QString& text) { return text.toStdString(); }
// A number typed into a box, with "." or the user's decimal sign; none
// when the text is not a finite number.
std::optional<double> ReadTypedNumber(const QString& text);

// NumberText as a QString (" 10", " .5").
inline QString NumberQText(double value) { return ToQ(NumberText(value)); }
// LengthText as a QString (" 10", " 0.5").
inline QString LengthQText(double value) { return ToQ(LengthText(value)); }

}  // namespace kardelo
