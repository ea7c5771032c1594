#pragma once
// The plot box. On the screen it keeps two layers: a persistent image with
// grid, frame and points, drawn once per calculation, and an overlay with
// the model curve that a model change or a repaint redraws without touching
// the image. The print plot (on the PrintGraph form) records what is drawn
// on it as vector pictures, so the captured graph stays sharp on paper.

#include <QImage>
#include <QPicture>
#include <QWidget>
#include <vector>

#include "core/AnalysisState.h"

namespace kardelo {

class VarioPlot : public QWidget {
  Q_OBJECT

 public:
  enum class Kind { Screen, Print };

  VarioPlot(Kind kind, QWidget* parent);

  Kind PlotKind() const { return kind_; }

  // While on, Clear empties the persistent layer too (screen plot only).
  void SetPersistentDrawing(bool on) { persistent_ = on; }

  // Screen: erases the overlay, and the persistent image while persistent
  // drawing is on. Print: erases everything drawn.
  void Clear();

  // Draws grid, frame and points of `state` into the persistent layer
  // (screen) or the recorded picture (print). Nothing while BinCount is 0.
  void DrawBackground(const AnalysisState& state);

  // Screen: replaces the overlay with the curve of `state`. Print: adds the
  // curve to the recorded picture. Nothing while BinCount is 0.
  void DrawCurve(const AnalysisState& state);

  // The persistent layer of the screen plot, at device pixels.
  const QImage& PersistentImage() const { return image_; }
  // The overlay curve of the screen plot in plot units (empty when none).
  const std::vector<QPointF>& OverlayCurve() const { return overlay_; }

  QColor Ink() const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  // The persistent image follows the widget's size; a new size starts empty.
  void EnsureImage();

  Kind kind_;
  bool persistent_ = false;
  QImage image_;
  std::vector<QPointF> overlay_;
  std::vector<QPicture> recorded_;
};

}  // namespace kardelo
