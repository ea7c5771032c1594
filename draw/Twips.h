#pragma once
// Layouts are designed in twips (1440 per inch). These turn twips into
// pixels at the screen's logical resolution (15 twips per pixel at 96 dpi)
// and give the device pixels per screen pixel of a printer or a PDF page.

namespace kardelo {

inline constexpr double kTwipsPerInch = 1440.0;
inline constexpr double kTwipsPerPoint = 20.0;

// Pixels per twip on the primary screen (1/15 at 96 dpi, and without a screen).
double PixelsPerTwip();
int TwipsToPixels(double twips);
double PixelsToTwips(double pixels);

// Device pixels per screen pixel on a device of `dpi` (a printer, a PDF page).
double PixelRatioForDpi(double dpi);

}  // namespace kardelo
