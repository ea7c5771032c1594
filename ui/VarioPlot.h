#pragma once
// The plot box of the window. It keeps two layers: a persistent image with
// grid, frame and points, drawn once per calculation, and an overlay with
// the model curve that a model change or a repaint redraws without touching
// the image. Both are drawn by the routines of draw/PlotDrawing.h, which
// also paint the report's and the exported graph.

#include <QImage>
#include <QWidget>
#include <vector>

#include "core/AnalysisState.h"

namespace kardelo {

class VarioPlot : public QWidget {
  Q_OBJECT

 public:
  explicit VarioPlot(QWidget* parent);

  // While on, Clear empties the persistent layer too.
  void SetPersistentDrawing(bool on) { persistent_ = on; }

  // Erases the overlay, and the persistent image while persistent drawing is on.
  void Clear();

  // Draws grid, frame and points of `state` into the persistent layer.
  // Nothing while BinCount is 0.
  void DrawBackground(const AnalysisState& state);

  // Replaces the overlay with the curve of `state` (none while BinCount is 0).
  void DrawCurve(const AnalysisState& state);

  // The persistent layer, at device pixels.
  const QImage& PersistentImage() const { return image_; }
  // The overlay curve in plot units (empty when none).
  const std::vector<QPointF>& OverlayCurve() const { return overlay_; }

  QColor Ink() const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  // The persistent image follows the widget's size; a new size starts empty.
  void EnsureImage();

  bool persistent_ = false;
  QImage image_;
  std::vector<QPointF> overlay_;
};

}  // namespace kardelo
