#pragma once
// The scatter of predicted against observed values of a cross-validation,
// with the 1:1 line: one routine for the screen and for files.

#include <QFont>
#include <QPainter>
#include <QRectF>
#include <QString>
#include <optional>
#include <vector>

#include "core/kriging/CrossValidation.h"

namespace kardelo {

// Where the square plot of the scatter lies in `target`, with room for the
// axis labels and titles in `base`'s face.
QRectF ScatterPlotRect(const QRectF& target, const QFont& base);

// Paints observed (x) against predicted (y) on equal axes spanning both,
// with the 1:1 line dashed; row `selected` (an index into `rows`) is drawn
// larger and red. `name` titles the axes ("Observed log(Zinc ppm)").
void PaintCrossValidationScatter(QPainter& painter, const QRectF& target, const std::vector<CrossValidationRow>& rows,
                                 const QString& name, const QFont& base, std::optional<std::size_t> selected = {});

// The row whose point lies nearest `pixel`, within `reach` pixels; none when no point does.
std::optional<std::size_t> ScatterRowAt(const QRectF& target, const QFont& base, const std::vector<CrossValidationRow>& rows,
                                        QPointF pixel, double reach);

}  // namespace kardelo
