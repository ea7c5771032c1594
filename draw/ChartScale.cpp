/*
 * Picks round tick spacings, writes tick values as text and scales label fonts to the drawing
 * area, with no state kept between calls.
 */
#include "draw/ChartScale.h"

#include <algorithm>
#include <cmath>

#include "core/formats/NumberFormat.h"
#include "draw/LocaleFormat.h"

namespace kardelo {

double NiceStep(double span, int count) {
  if (!(span > 0) || !std::isfinite(span) || count < 1) return 1.0;
  const double raw = span / count;
  const double power = std::pow(10.0, std::floor(std::log10(raw)));
  // A span of 37 over 5 ticks gives raw 7.4 and power 1; 1, 2 and 5 fall short, so the step is 10.
  for (double m : {1.0, 2.0, 5.0, 10.0}) {
    if (m * power >= raw) return m * power;
  }
  return 10.0 * power;
}

QString TickText(double value, double step, int digits) {
  return ToQ(SignificantText(std::abs(value) < std::abs(step) * 1e-9 ? 0.0 : value, digits));
}

QFont ChartLabelFont(const QRectF& target, const QFont& base, double divisor, double largest) {
  QFont font = base;
  font.setPointSizeF(std::clamp(std::min(target.width(), target.height()) / divisor, 6.0, largest));
  return font;
}

}  // namespace kardelo
