#pragma once
// Fonts of the forms: the platform's sans-serif where the design names
// "MS Sans Serif" 8.25 pt (Liberation Sans, metric-compatible with Arial, is
// installed with the program and preferred).

#include <QFont>

namespace kardelo {

QFont FormFont(double pointSize = 8.25, bool bold = false);

}  // namespace kardelo
