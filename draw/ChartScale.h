#pragma once
// What the charts of the views share: the step of their ticks, the text of a
// tick and the face of their labels.

#include <QFont>
#include <QRectF>
#include <QString>

namespace kardelo {

// A step of 1, 2 or 5 times a power of ten, at least `span` / `count`; 1
// for a span that is not a positive finite number.
double NiceStep(double span, int count);

// `value` as a tick label with at most `digits` significant digits, a value
// within a billionth of `step` of 0 written as 0.
QString TickText(double value, double step, int digits = 6);

// `base` at the shorter side of `target` divided by `divisor` points,
// between 6 and `largest`.
QFont ChartLabelFont(const QRectF& target, const QFont& base, double divisor, double largest);

}  // namespace kardelo
