/*
 * Paints the variogram plot in layers and finds the point under the pointer. DrawBackground puts
 * grid, frame and points into an image, DrawCurve keeps the model curves as point lists, and
 * paintEvent lays curves, pair counts and legend over that image. Both drawing calls lay out the
 * legend and the counts again, since these depend on points and curves alike.
 */
#include "ui/windows/VarioPlot.h"

#include <QMouseEvent>

#include <QHelpEvent>
#include <QLineF>
#include <QPaintEvent>
#include <QPainter>
#include <QToolTip>

#include "draw/PlotDrawing.h"

namespace kardelo {

VarioPlot::VarioPlot(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("VarioPlot"));
  setFocusPolicy(Qt::StrongFocus);
  EnsureImage();
}

QColor VarioPlot::Ink() const { return palette().color(QPalette::WindowText); }

void VarioPlot::EnsureImage() {
  const qreal ratio = devicePixelRatioF();
  const QSize pixels = (QSizeF(size()) * ratio).toSize().expandedTo(QSize(1, 1));
  if (image_.size() == pixels && image_.devicePixelRatio() == ratio) return;
  image_ = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
  image_.setDevicePixelRatio(ratio);
  image_.fill(Qt::transparent);
}

// Without persistent drawing the image stays on screen, but points_ is emptied, so hovering and
// clicking find nothing until DrawBackground describes the points again.
void VarioPlot::Clear() {
  overlay_.clear();
  directionCurves_.clear();
  legend_ = {};
  counts_.clear();
  points_.clear();
  if (persistent_) {
    EnsureImage();
    image_.fill(Qt::transparent);
  }
  update();
}

void VarioPlot::DrawBackground(const AnalysisState& state) {
  if (state.Result.Grid.BinCount <= 0) return;
  EnsureImage();
  QPainter painter(&image_);
  painter.setFont(font());  // the face the pair counts are placed in, too
  PaintPlotBackground(painter, size(), state, Ink(), false);
  points_ = DescribePoints(size(), state);
  LayOutLegendFor(state);
  LayOutCounts(state);
  update();
}

void VarioPlot::DrawCurve(const AnalysisState& state) {
  // Set before LayOutCounts below, which reads overlay_ to keep the counts clear of the curve.
  overlay_ = ModelCurveInPlotUnits(state);
  directionCurves_ = DirectionCurvesInPlotUnits(state);
  curveStyle_ = ModelCurveStyle(state);
  LayOutLegendFor(state);
  LayOutCounts(state);
  update();
}

void VarioPlot::LayOutLegendFor(const AnalysisState& state) {
  legend_ = state.Result.Grid.BinCount > 0 ? LayOutLegend(size(), state, QFontMetricsF(LegendFont(font(), size()), this)) : LegendLayout{};
}

void VarioPlot::LayOutCounts(const AnalysisState& state) {
  counts_ = LayOutPairCounts(size(), state, overlay_, font(), this);
}

void VarioPlot::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.drawImage(QPointF(0, 0), image_);
  PaintModelCurve(painter, size(), overlay_, Ink(), curveStyle_);
  PaintDirectionCurves(painter, size(), directionCurves_);
  painter.setFont(font());
  PaintPairCounts(painter, size(), counts_);
  PaintLegend(painter, size(), legend_);
}

const PointDescription* VarioPlot::PointNear(QPointF pixel) const {
  // Within a few pixels of a point's centre.
  const PointDescription* nearest = nullptr;
  // The reach grows with the plot: a width of 600 gives 6 + 3 = 9 pixels. It then shrinks to the
  // nearest distance found; at equal distances the later point wins.
  double best = 6.0 + 0.5 / 100.0 * width();
  for (const PointDescription& point : points_) {
    const double d = QLineF(point.At, pixel).length();
    if (d <= best) {
      best = d;
      nearest = &point;
    }
  }
  return nearest;
}

void VarioPlot::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  // A point whose Bin is 0 or less has a tooltip but sends no click.
  if (const PointDescription* point = PointNear(event->position()); point && point->Bin > 0) emit BinClicked(point->Bin, point->Direction);
}

bool VarioPlot::event(QEvent* event) {
  if (event->type() == QEvent::ToolTip) {
    // The point under the pointer tells its bin, pairs, distance and semivariance.
    const auto* help = static_cast<QHelpEvent*>(event);
    const PointDescription* nearest = PointNear(help->pos());
    if (nearest) QToolTip::showText(help->globalPos(), nearest->Text, this);
    else QToolTip::hideText();
    return true;
  }
  return QWidget::event(event);
}

}  // namespace kardelo
