#include "draw/VariablesDrawing.h"

#include <QFontMetricsF>
#include <QPen>
#include <QPolygonF>
#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

#include "core/formats/MultiVariogramCsv.h"
#include "draw/ChartScale.h"
#include "draw/LocaleFormat.h"
#include "draw/PlotDrawing.h"

namespace kardelo {
namespace {

constexpr double kGapShare = 0.02;  // of the area's shorter side, between two plots

constexpr int kCurveSteps = 120;  // segments of a model's curve across a plot

// The values of a model's curve across the plot, at kCurveSteps + 1 distances from 0 to `reach`
// (at `azimuth`, for an anisotropic model in a direction).
std::vector<double> CurveValues(const VariogramModel& model, double reach, std::optional<double> azimuth = std::nullopt) {
  std::vector<double> curve;
  for (int k = 0; k <= kCurveSteps; ++k) {
    const double h = std::max(1e-12, reach * k / kCurveSteps);
    curve.push_back(azimuth ? EvaluateModel(model, h, *azimuth) : EvaluateModel(model, h));
  }
  return curve;
}

// The curves a plot draws of `model`: with an anisotropy and directions,
// one per direction at its azimuth (none is omnidirectional); else the one.
std::vector<std::vector<double>> CurvesOf(const VariogramModel& model, const VariablePairVariogram& pair, double reach) {
  std::vector<std::vector<double>> curves;
  if (model.Anis && !pair.Result.Directions.empty()) {
    for (const DirectionalBins& direction : pair.Result.Directions) curves.push_back(CurveValues(model, reach, direction.Azimuth));
  } else {
    curves.push_back(CurveValues(model, reach));
  }
  return curves;
}

// A point's radius in `plot`: of the plot, on screen and paper alike.
double DotRadius(const QRectF& plot) { return std::max(1.5, std::min(plot.width(), plot.height()) / 80.0); }

double ReachOf(const MultiVariogram& matrix) { return matrix.Grid.MaxDistance > 0 ? matrix.Grid.MaxDistance : 1.0; }

// One plot in `cell` under `title`; `large` (a plot of its own) writes a
// value at every step of its scales, with a dotted grid line at each.
void PaintCell(QPainter& painter, const QRectF& cell, const MultiVariogram& matrix, const VariablePairVariogram& pair,
               const VariogramModel* model, const QFont& label_font, const QString& title, bool large = false) {
  const QFontMetricsF metrics(painter.font(), painter.device());
  const QFontMetricsF label_metrics(label_font, painter.device());
  const VariablesCellLayout layout = LayOutVariablesCell(cell, matrix, pair, model, metrics, label_metrics, large);
  painter.setPen(QPen(Qt::black, 0));
  painter.drawText(layout.Title, Qt::AlignCenter, metrics.elidedText(title, Qt::ElideRight, cell.width()));
  const QRectF plot = layout.Plot;
  if (plot.isEmpty()) return;
  painter.save();
  painter.setFont(label_font);
  for (const auto* labels : {&layout.XLabels, &layout.YLabels}) {
    for (const VariablesAxisLabel& label : *labels) painter.drawText(label.Rect, Qt::AlignCenter, label.Text);
  }
  painter.restore();
  if (large) {
    // A label is centred on its value: the grid lines go through the labels' centres, the frame's edges left to the frame.
    painter.setPen(QPen(QColor(170, 170, 170), 0, Qt::DotLine));
    for (const VariablesAxisLabel& label : layout.YLabels) {
      const double y = label.Rect.center().y();
      if (y > plot.top() + 1 && y < plot.bottom() - 1) painter.drawLine(QPointF(plot.left(), y), QPointF(plot.right(), y));
    }
    for (const VariablesAxisLabel& label : layout.XLabels) {
      const double x = label.Rect.center().x();
      if (x > plot.left() + 1 && x < plot.right() - 1) painter.drawLine(QPointF(x, plot.top()), QPointF(x, plot.bottom()));
    }
  }
  painter.setPen(QPen(QColor(128, 128, 128), 0));
  painter.setBrush(Qt::NoBrush);
  painter.drawRect(plot);
  const double low = layout.Low, high = layout.High;
  const double reach = ReachOf(matrix);
  const auto at = [&](double h, double gamma) {
    return QPointF(plot.left() + h / reach * plot.width(), plot.bottom() - (gamma - low) / (high - low) * plot.height());
  };
  if (low < 0) {
    painter.setPen(QPen(QColor(128, 128, 128), 0, Qt::DashLine));
    painter.drawLine(at(0, 0), at(reach, 0));
  }
  if (model) {
    const std::vector<std::vector<double>> curves = CurvesOf(*model, pair, reach);
    const bool directional = curves.size() == pair.Result.Directions.size() && model->Anis;
    for (std::size_t d = 0; d < curves.size(); ++d) {
      const std::vector<double>& curve = curves[d];
      QPolygonF line;
      for (std::size_t k = 0; k < curve.size(); ++k) {
        if (std::isfinite(curve[k])) line << at(reach * static_cast<double>(k) / kCurveSteps, curve[k]);
      }
      // Each direction's curve in the colour of its points.
      painter.setPen(QPen(directional ? DirectionColour(d) : QColor(160, 0, 0), 0));
      painter.setBrush(Qt::NoBrush);
      painter.drawPolyline(line);
    }
  }
  const double dot = DotRadius(plot);
  // With directions, the omnidirectional points in black and each
  // direction's in its marker, as on the main plot.
  const bool directions = !pair.Result.Directions.empty();
  painter.setPen(Qt::NoPen);
  painter.setBrush(directions ? QColor(Qt::black) : QColor(0, 0, 160));
  for (const LagBin& bin : pair.Result.Bins) {
    if (bin.PairCount == 0 || !std::isfinite(bin.Semivariance)) continue;
    painter.drawEllipse(at(bin.MeanDistance, bin.Semivariance), dot, dot);
  }
  for (std::size_t d = 0; d < pair.Result.Directions.size(); ++d) {
    for (const LagBin& bin : pair.Result.Directions[d].Bins) {
      if (bin.PairCount == 0 || !std::isfinite(bin.Semivariance)) continue;
      PaintDirectionMarker(painter, at(bin.MeanDistance, bin.Semivariance), dot * 0.8, d);
    }
  }
}

// The key to the series of a matrix with directions, in `cell` (one of the
// empty cells below the diagonal): a row per series, its marker and name.
void PaintKey(QPainter& painter, const QRectF& cell, const MultiVariogram& matrix, const QFont& font) {
  const std::size_t rows = 1 + matrix.Options.Azimuths.size();
  QFont face = font;
  const QFontMetricsF base(font, painter.device());
  const double fit = cell.height() / (static_cast<double>(rows) * base.lineSpacing());
  if (fit < 1.0) face.setPointSizeF(std::max(1.0, (font.pointSizeF() > 0 ? font.pointSizeF() : 9.0) * fit));
  painter.save();
  painter.setFont(face);
  const QFontMetricsF metrics(face, painter.device());
  const double line = metrics.lineSpacing();
  const double dot = std::max(1.0, line / 5);
  for (std::size_t row = 0; row < rows; ++row) {
    const QPointF centre(cell.left() + line * 0.8, cell.top() + line * (static_cast<double>(row) + 0.5));
    if (row == 0) {
      painter.setPen(Qt::NoPen);
      painter.setBrush(Qt::black);
      painter.drawEllipse(centre, dot, dot);
    } else {
      PaintDirectionMarker(painter, centre, dot * 0.8, row - 1);
    }
    const QString name = row == 0 ? QStringLiteral("omnidirectional") : DirectionName(matrix.Options, row - 1);
    painter.setPen(Qt::black);
    const QRectF text(cell.left() + line * 1.6, centre.y() - line / 2, std::max(0.0, cell.width() - line * 1.6), line);
    painter.drawText(text, Qt::AlignLeft | Qt::AlignVCenter, metrics.elidedText(name, Qt::ElideRight, text.width()));
  }
  painter.restore();
}

// The key of a lone plot in `cell`, in the plot's upper left, where a
// variogram rising from the origin leaves room, on white.
void PaintInsetKey(QPainter& painter, const QRectF& cell, const MultiVariogram& matrix, const QFont& label_font) {
  const QFontMetricsF metrics(label_font, painter.device());
  double width = metrics.horizontalAdvance(QStringLiteral("omnidirectional"));
  for (std::size_t d = 0; d < matrix.Options.Azimuths.size(); ++d) width = std::max(width, metrics.horizontalAdvance(DirectionName(matrix.Options, d)));
  const double line = metrics.lineSpacing();
  const QRectF key(cell.left() + cell.width() * 0.12, cell.top() + line * 2.5, width + line * 2.2,
                   line * static_cast<double>(1 + matrix.Options.Azimuths.size()) + line * 0.3);
  painter.setPen(QPen(Qt::black, 0));
  painter.setBrush(Qt::white);
  painter.drawRect(key);
  PaintKey(painter, key.adjusted(0, line * 0.15, 0, 0), matrix, label_font);
}

bool Collides(const QRectF& rect, const std::vector<VariablesAxisLabel>& labels, double gap) {
  for (const VariablesAxisLabel& other : labels) {
    if (rect.adjusted(-gap, -gap, gap, gap).intersects(other.Rect)) return true;
  }
  return false;
}

}  // namespace

QFont VariablesLabelFont(const QRectF& cell, const QFont& base) {
  const double size = base.pointSizeF() > 0 ? base.pointSizeF() : 9.0;
  return ChartLabelFont(cell, base, 22.0, std::max(6.0, size * 0.85));
}

VariablesCellLayout LayOutVariablesCell(const QRectF& cell, const MultiVariogram& matrix, const VariablePairVariogram& pair,
                                        const VariogramModel* model, const QFontMetricsF& metrics, const QFontMetricsF& label_metrics,
                                        bool every_step) {
  VariablesCellLayout layout;
  layout.Title = QRectF(cell.left(), cell.top(), cell.width(), metrics.height());
  // The scale: every value with pairs and the model's curve (a cross model may go below zero), widened to a nice step.
  double low = 0.0, high = 0.0;
  const auto cover = [&](const std::vector<LagBin>& bins) {
    for (const LagBin& bin : bins) {
      if (bin.PairCount == 0 || !std::isfinite(bin.Semivariance)) continue;
      low = std::min(low, bin.Semivariance);
      high = std::max(high, bin.Semivariance);
    }
  };
  cover(pair.Result.Bins);
  for (const DirectionalBins& direction : pair.Result.Directions) cover(direction.Bins);
  const double reach = ReachOf(matrix);
  if (model) {
    for (const std::vector<double>& curve : CurvesOf(*model, pair, reach)) {
      for (const double g : curve) {
        if (std::isfinite(g)) {
          low = std::min(low, g);
          high = std::max(high, g);
        }
      }
    }
  }
  if (!(high > low)) high = low + 1.0;
  const double y_step = NiceStep(high - low, every_step ? 6 : 3);
  layout.Low = std::floor(low / y_step + 1e-9) * y_step;
  layout.High = std::ceil(high / y_step - 1e-9) * y_step;
  if (!(layout.High > layout.Low)) layout.High = layout.Low + y_step;

  const double line = label_metrics.height();
  const double gap = line * 0.3;  // between a value and the frame, in the device's units on screen and paper alike
  const double x_step = NiceStep(reach, every_step ? 8 : 3);
  std::vector<double> y_values = {layout.Low, layout.High};
  if (layout.Low < 0 && layout.High > 0) y_values.push_back(0.0);
  if (every_step) {
    for (double v = layout.Low + y_step; v < layout.High - y_step * 1e-6; v += y_step) {
      if (std::abs(v) > y_step * 1e-6) y_values.push_back(v);
    }
  }
  double y_width = 0.0;
  for (const double v : y_values) y_width = std::max(y_width, label_metrics.horizontalAdvance(TickText(v, y_step)));
  const double right_half = label_metrics.horizontalAdvance(TickText(reach, x_step)) / 2;
  // The frame leaves room for half a line above it (the top value is centred on its edge), the values
  // of y on its left and those of x under it; the last x value, centred on the right edge, may stick out by half.
  const QRectF plot(QPointF(cell.left() + y_width + gap + 2, layout.Title.bottom() + line / 2 + gap),
                    QPointF(cell.right() - std::max(gap, right_half + 1), cell.bottom() - line - gap));
  if (plot.width() < 4 || plot.height() < 4 || plot.height() < 2 * line) return layout;
  layout.Plot = plot;

  const auto y_at = [&](double gamma) { return plot.bottom() - (gamma - layout.Low) / (layout.High - layout.Low) * plot.height(); };
  for (const double v : y_values) {
    const QString text = TickText(v, y_step);
    const double w = label_metrics.horizontalAdvance(text) + 1;
    const QRectF rect(plot.left() - gap - w, y_at(v) - line / 2, w, line);
    if (!Collides(rect, layout.YLabels, 0.0)) layout.YLabels.push_back({text, rect});
  }
  std::vector<double> x_values = {0.0, reach};
  for (double v = x_step; v < reach - x_step * 1e-6; v += x_step) x_values.push_back(v);
  for (const double v : x_values) {
    const QString text = TickText(v, x_step);
    const double w = label_metrics.horizontalAdvance(text) + 1;
    const double x = plot.left() + v / reach * plot.width();
    const QRectF rect(std::min(std::max(x - w / 2, plot.left() - 1), cell.right() - w), plot.bottom() + gap / 2, w, line);  // 0 starts at the origin, clear of y's values
    if (!Collides(rect, layout.XLabels, line / 3) && !Collides(rect, layout.YLabels, 0.0)) layout.XLabels.push_back({text, rect});
  }
  return layout;
}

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
  const QRectF first = VariablesCellRect(area, matrix.Variables, 0, 0);
  const QFont label_font = VariablesLabelFont(first, font);
  const bool modelled = model && model->Variables.size() == matrix.Variables && model->Nugget.Size == static_cast<int>(matrix.Variables);
  for (const VariablePairVariogram& pair : matrix.Pairs) {
    std::optional<VariogramModel> own;
    if (modelled) own = model->PairModel(static_cast<int>(pair.First), static_cast<int>(pair.Second));
    PaintCell(painter, VariablesCellRect(area, matrix.Variables, pair.First, pair.Second), matrix, pair, own ? &*own : nullptr, label_font,
              VariablesPlotTitle(matrix, pair.First, pair.Second));
  }
  // The key goes into the empty corner below the diagonal; a lone plot
  // has none, so there it goes into the plot's upper left, where a
  // variogram rising from the origin leaves room, on white.
  if (!matrix.Options.Azimuths.empty() && matrix.Variables >= 2) {
    PaintKey(painter, VariablesCellRect(area, matrix.Variables, matrix.Variables - 1, 0), matrix, font);
  } else if (!matrix.Options.Azimuths.empty() && matrix.Variables == 1) {
    PaintInsetKey(painter, VariablesCellRect(area, 1, 0, 0), matrix, label_font);
  }
  painter.restore();
}

VariablesCellLayout LayOutVariablesPlot(const QRectF& area, const MultiVariogram& matrix, const VariablePairVariogram& pair,
                                        const VariogramModel* model, const QFont& font, QPaintDevice* device) {
  return LayOutVariablesCell(area, matrix, pair, model, QFontMetricsF(font, device), QFontMetricsF(VariablesLabelFont(area, font), device),
                             true);
}

void PaintVariablesPlot(QPainter& painter, const QRectF& area, const MultiVariogram& matrix, const VariablePairVariogram& pair,
                        const VariogramModel* model, const QString& title, const QFont& font) {
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setFont(font);
  const QFont label_font = VariablesLabelFont(area, font);
  PaintCell(painter, area, matrix, pair, model, label_font, title, true);
  if (!pair.Result.Directions.empty()) PaintInsetKey(painter, area, matrix, label_font);
  painter.restore();
}

}  // namespace kardelo
