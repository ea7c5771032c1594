#pragma once
// The Transform and Trend dialogs of the Analysis menu: how the values are
// prepared for the next calculation. A transform comes first, then a trend
// is fitted to the transformed values and removed.

#include <QString>
#include <optional>

#include "core/preparation/Preparation.h"

class QWidget;

namespace kardelo {

// Reads a threshold as typed ("." or the locale's decimal sign); none when
// it is not a finite number.
std::optional<double> ReadThreshold(const QString& text);

// "Transform": none, log, log10, an indicator with a threshold box
// (TransformThreshold), or normal scores; OK keeps the dialog open with a message while the
// threshold is not a number. Nothing when cancelled.
std::optional<ValueTransform> RunTransformDialog(QWidget* parent, const ValueTransform& current);

// "Trend": none, linear or quadratic, in x and y, or with `space` (points
// with an elevation) in x, y and z. Nothing when cancelled.
std::optional<TrendKind> RunTrendDialog(QWidget* parent, TrendKind current, bool space);

}  // namespace kardelo
