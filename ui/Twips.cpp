#include "ui/Twips.h"

#include <QGuiApplication>
#include <QScreen>
#include <QVariant>

namespace kardelo {
namespace {
constexpr char kTwipsProperty[] = "kardeloTwips";
}

double PixelsPerTwip() {
  static const double ratio = [] {
    const QScreen* screen = QGuiApplication::primaryScreen();
    const double dpi = screen ? screen->logicalDotsPerInch() : 96.0;
    return (dpi > 0 ? dpi : 96.0) / kTwipsPerInch;
  }();
  return ratio;
}

int TwipsToPixels(double twips) { return qRound(twips * PixelsPerTwip()); }

double PixelsToTwips(double pixels) { return pixels / PixelsPerTwip(); }

double PixelRatioForDpi(double dpi) { return dpi / (kTwipsPerInch * PixelsPerTwip()); }

void PlaceInTwips(QWidget* widget, double left, double top, double width, double height) {
  widget->setProperty(kTwipsProperty, QRectF(left, top, width, height));
  // Edges are rounded rather than sizes, so neighbours designed to touch still touch.
  const int x = TwipsToPixels(left);
  const int y = TwipsToPixels(top);
  widget->setGeometry(x, y, TwipsToPixels(left + width) - x, TwipsToPixels(top + height) - y);
}

QRectF TwipsGeometry(const QWidget* widget) { return widget->property(kTwipsProperty).toRectF(); }

}  // namespace kardelo
