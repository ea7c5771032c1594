#pragma once
// Fonts of the forms: Liberation Sans (metric-compatible with Arial, and
// installed with the program), the platform's sans-serif where it is missing.

#include <QFont>

namespace kardelo {

QFont FormFont(double pointSize = 8.25, bool bold = false);

// Width of `text` in FormFont(pointSize) on the screen, in twips, with the
// pixel a label needs beside its text.
double FormTextTwips(const QString& text, double pointSize);

}  // namespace kardelo
