#pragma once
// Fonts of the forms: Liberation Sans (metric-compatible with Arial, and
// installed with the program), the platform's sans-serif where it is missing.

#include <QFont>

namespace kardelo {

QFont FormFont(double pointSize = 8.25, bool bold = false);

// Width of `text` in FormFont(pointSize) on the screen, in twips, with the
// pixel a label needs beside its text.
double FormTextTwips(const QString& text, double pointSize);

// The status caption: its 12 pt face, and the border and air of its box
// around the text, screen pixels.
inline constexpr double kStatusFace = 12.0;
constexpr int StatusBoxPadding() { return 2 * 1 + 4; }
// Width in screen pixels of the status box sized to `text` in its 12 pt face.
int StatusBoxWidth(const QString& text);

}  // namespace kardelo
