#pragma once
// Window geometry is designed in twips (1440 per inch). These helpers turn
// twips into pixels at the screen's logical resolution (15 twips per pixel at
// 96 dpi) and keep each control's designed place so that it can be moved in
// twips later.

#include <QRect>
#include <QWidget>

namespace kardelo {

inline constexpr double kTwipsPerInch = 1440.0;

// Pixels per twip on the primary screen (1/15 at 96 dpi).
double PixelsPerTwip();
int TwipsToPixels(double twips);
double PixelsToTwips(double pixels);

// Device pixels per screen pixel on a device of `dpi` (a printer, a PDF page).
double PixelRatioForDpi(double dpi);

// Places `widget` at left, top, width x height twips in its parent and
// remembers that place (see TwipsGeometry).
void PlaceInTwips(QWidget* widget, double left, double top, double width, double height);

// The place last given by PlaceInTwips, in twips.
QRectF TwipsGeometry(const QWidget* widget);

}  // namespace kardelo
