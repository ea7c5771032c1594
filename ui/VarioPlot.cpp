#include "ui/VarioPlot.h"

#include <QPaintEvent>
#include <QPainter>

#include "ui/PlotDrawing.h"

namespace kardelo {

VarioPlot::VarioPlot(Kind kind, QWidget* parent) : QWidget(parent), kind_(kind) {
  setObjectName(QStringLiteral("VarioPlot"));
  setFocusPolicy(Qt::StrongFocus);
  if (kind_ == Kind::Print) {
    setAutoFillBackground(true);
    QPalette white = palette();
    white.setColor(QPalette::Window, Qt::white);
    white.setColor(QPalette::WindowText, Qt::black);
    setPalette(white);
  }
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

void VarioPlot::Clear() {
  overlay_.clear();
  recorded_.clear();
  if (persistent_) {
    EnsureImage();
    image_.fill(Qt::transparent);
  }
  update();
}

void VarioPlot::DrawBackground(const AnalysisState& state) {
  if (state.BinCount <= 0) return;
  if (kind_ == Kind::Screen) {
    EnsureImage();
    QPainter painter(&image_);
    PaintPlotBackground(painter, size(), state, Ink(), false);
  } else {
    QPicture picture;
    QPainter painter(&picture);
    PaintPlotBackground(painter, size(), state, Ink(), true);
    painter.end();
    recorded_.push_back(picture);
  }
  update();
}

void VarioPlot::DrawCurve(const AnalysisState& state) {
  if (kind_ == Kind::Screen) {
    overlay_ = ModelCurveInPlotUnits(state);
  } else if (state.BinCount > 0) {
    QPicture picture;
    QPainter painter(&picture);
    PaintModelCurve(painter, size(), ModelCurveInPlotUnits(state), Ink());
    painter.end();
    recorded_.push_back(picture);
  }
  update();
}

void VarioPlot::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  if (kind_ == Kind::Screen) {
    painter.drawImage(QPointF(0, 0), image_);
    PaintModelCurve(painter, size(), overlay_, Ink());
  } else {
    for (const QPicture& picture : recorded_) painter.drawPicture(QPointF(0, 0), picture);
  }
}

}  // namespace kardelo
