/*
 * Keeps the plot's background in an image and its model curve as points. DrawBackground and
 * DrawCurve only change these and request a repaint; paintEvent then copies the image and paints
 * the curve over it.
 */
#include "ui/VarioPlot.h"

#include <QPaintEvent>
#include <QPainter>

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
  // Device pixels, rounded: 301 x 200 at ratio 1.5 gives 452 x 300. At least 1 x 1, since a
  // painter cannot open on an empty image.
  const QSize pixels = (QSizeF(size()) * ratio).toSize().expandedTo(QSize(1, 1));
  if (image_.size() == pixels && image_.devicePixelRatio() == ratio) return;
  image_ = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
  image_.setDevicePixelRatio(ratio);
  image_.fill(Qt::transparent);
}

void VarioPlot::Clear() {
  overlay_.clear();
  if (persistent_) {
    EnsureImage();
    image_.fill(Qt::transparent);
  }
  update();
}

void VarioPlot::DrawBackground(const AnalysisState& state) {
  if (state.Result.Grid.BinCount <= 0) return;
  EnsureImage();
  // Paints over what the image already holds, so an earlier background has to be cleared first.
  QPainter painter(&image_);
  PaintPlotBackground(painter, size(), state, Ink(), false);
  update();
}

void VarioPlot::DrawCurve(const AnalysisState& state) {
  overlay_ = ModelCurveInPlotUnits(state);
  update();
}

void VarioPlot::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.drawImage(QPointF(0, 0), image_);
  PaintModelCurve(painter, size(), overlay_, Ink());
}

}  // namespace kardelo
