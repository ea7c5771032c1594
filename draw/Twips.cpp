/*
 * Every conversion goes through one ratio, fixed at the first call for the rest of the run even if
 * the screen changes.
 */
#include "draw/Twips.h"

#include <QGuiApplication>
#include <QScreen>
#include <cmath>

namespace kardelo {

double PixelsPerTwip() {
  static const double ratio = [] {
    const QScreen* screen = QGuiApplication::primaryScreen();
    const double dpi = screen ? screen->logicalDotsPerInch() : 96.0;
    return (dpi > 0 ? dpi : 96.0) / kTwipsPerInch;
  }();
  return ratio;
}

int TwipsToPixels(double twips) { return static_cast<int>(std::lround(twips * PixelsPerTwip())); }

double PixelsToTwips(double pixels) { return pixels / PixelsPerTwip(); }

// With a 96 dpi screen, a 600 dpi device gives 600 / 96 = 6.25.
double PixelRatioForDpi(double dpi) { return dpi / (kTwipsPerInch * PixelsPerTwip()); }

}  // namespace kardelo
