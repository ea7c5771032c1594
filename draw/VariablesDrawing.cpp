#include "draw/VariablesDrawing.h"

#include <QFontMetricsF>
#include <QPen>
#include <QPolygonF>
#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

#include "core/formats/MultiVariogramCsv.h"
#include "draw/LocaleFormat.h"

namespace kardelo {
namespace {

constexpr double kGapShare = 0.02;  // of the area's shorter side, between two plots

constexpr int kCurveSteps = 120;  // segments of a model's curve across a plot

void PaintCell(QPainter& painter, const QRectF& cell, const MultiVariogram& matrix, const VariablePairVariogram& pair,
               const VariogramModel* model) {
  const QFontMetricsF metrics(painter.font());
  painter.setPen(QPen(Qt::black, 0));
  const QRectF title(cell.left(), cell.top(), cell.width(), metrics.height());
  painter.drawText(title, Qt::AlignCenter, metrics.elidedText(VariablesPlotTitle(matrix, pair.First, pair.Second), Qt::ElideRight, cell.width()));
  const QRectF plot = cell.adjusted(2, metrics.height() + 2, -2, -2);
  if (plot.width() < 4 || plot.height() < 4) return;
  painter.setPen(QPen(QColor(128, 128, 128), 0));
  painter.setBrush(Qt::NoBrush);
  painter.drawRect(plot);
  double low = 0.0, high = 0.0;
  for (const LagBin& bin : pair.Result.Bins) {
    if (bin.PairCount == 0 || !std::isfinite(bin.Semivariance)) continue;
    low = std::min(low, bin.Semivariance);
    high = std::max(high, bin.Semivariance);
  }
  const double reach = matrix.Grid.MaxDistance > 0 ? matrix.Grid.MaxDistance : 1.0;
  // The curve's values, which the scale takes in too (a cross model may go below zero).
  std::vector<double> curve;
  if (model) {
    for (int k = 0; k <= kCurveSteps; ++k) {
      const double g = EvaluateModel(*model, std::max(1e-12, reach * k / kCurveSteps));
      curve.push_back(g);
      if (std::isfinite(g)) {
        low = std::min(low, g);
        high = std::max(high, g);
      }
    }
  }
  if (!(high > low)) high = low + 1.0;
  const auto at = [&](double h, double gamma) {
    return QPointF(plot.left() + h / reach * plot.width(), plot.bottom() - (gamma - low) / (high - low) * plot.height() * 0.92);
  };
  if (low < 0) {
    painter.setPen(QPen(QColor(128, 128, 128), 0, Qt::DashLine));
    painter.drawLine(at(0, 0), at(reach, 0));
  }
  if (!curve.empty()) {
    QPolygonF line;
    for (std::size_t k = 0; k < curve.size(); ++k) {
      if (std::isfinite(curve[k])) line << at(reach * static_cast<double>(k) / kCurveSteps, curve[k]);
    }
    painter.setPen(QPen(QColor(160, 0, 0), 0));
    painter.setBrush(Qt::NoBrush);
    painter.drawPolyline(line);
  }
  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor(0, 0, 160));
  const double dot = std::max(1.5, std::min(plot.width(), plot.height()) / 80.0);  // of the plot, on screen and paper alike
  for (const LagBin& bin : pair.Result.Bins) {
    if (bin.PairCount == 0 || !std::isfinite(bin.Semivariance)) continue;
    painter.drawEllipse(at(bin.MeanDistance, bin.Semivariance), dot, dot);
  }
}

}  // namespace

QString VariablesPlotTitle(const MultiVariogram& matrix, std::size_t first, std::size_t second) {
  if (first == second) return ToQ(VariableLabel(matrix, first));
  return ToQ(VariableLabel(matrix, first)) + QStringLiteral(" \u00D7 ") + ToQ(VariableLabel(matrix, second));
}

QRectF VariablesCellRect(const QRectF& area, std::size_t variables, std::size_t first, std::size_t second) {
  const double n = static_cast<double>(std::max<std::size_t>(1, variables));
  const double gap = kGapShare * std::min(area.width(), area.height());
  const double w = area.width() / n, h = area.height() / n;
  return QRectF(area.left() + static_cast<double>(second) * w, area.top() + static_cast<double>(first) * h, w - gap, h - gap);
}

void PaintVariablesMatrix(QPainter& painter, const QRectF& area, const MultiVariogram& matrix, const QFont& font,
                          const CoregionalizationModel* model) {
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setFont(font);
  const bool modelled = model && model->Variables.size() == matrix.Variables && model->Nugget.Size == static_cast<int>(matrix.Variables);
  for (const VariablePairVariogram& pair : matrix.Pairs) {
    std::optional<VariogramModel> own;
    if (modelled) own = model->PairModel(static_cast<int>(pair.First), static_cast<int>(pair.Second));
    PaintCell(painter, VariablesCellRect(area, matrix.Variables, pair.First, pair.Second), matrix, pair, own ? &*own : nullptr);
  }
  painter.restore();
}

}  // namespace kardelo
