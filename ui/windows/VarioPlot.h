#pragma once
// The plot box of the window. It keeps two layers: a persistent image with
// grid, frame and points, drawn once per calculation, and an overlay with
// the model curve that a model change or a repaint redraws without touching
// the image. Both are drawn by the routines of draw/PlotDrawing.h, which
// also paint the report's and the exported graph.

#include <QImage>
#include <QWidget>
#include <vector>

#include "core/state/AnalysisState.h"
#include "draw/PlotDrawing.h"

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
  // The legend painted over the curves (no entries: none).
  const LegendLayout& Legend() const { return legend_; }

  QColor Ink() const;

  // The pair counts written beside the points (Show Pair Counts).
  const std::vector<PairCountLabel>& PairCounts() const { return counts_; }
  // What hovering each shown point tells, with its place in pixels.
  const std::vector<PointDescription>& Points() const { return points_; }
  // The shown point within a few pixels of `pixel`; nullptr when none is.
  const PointDescription* PointNear(QPointF pixel) const;

 signals:
  // A click on the point of bin `bin` of direction `direction` (an index
  // into Result.Directions; none: omnidirectional).
  void BinClicked(std::int32_t bin, std::optional<std::size_t> direction);

 public:

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  bool event(QEvent* event) override;

 private:
  // The persistent image follows the widget's size; a new size starts empty.
  void EnsureImage();

  // The legend of `state`'s points and curves, measured on this widget.
  void LayOutLegendFor(const AnalysisState& state);

  // Places the pair counts clear of the points and the overlay curve.
  void LayOutCounts(const AnalysisState& state);

  bool persistent_ = false;
  std::vector<PairCountLabel> counts_;
  std::vector<PointDescription> points_;
  QImage image_;
  std::vector<QPointF> overlay_;
  std::vector<std::vector<QPointF>> directionCurves_;  // an anisotropic model in each direction
  Qt::PenStyle curveStyle_ = Qt::SolidLine;  // dashed: the major axis of an anisotropic model
  LegendLayout legend_;
};

// Persistent drawing on `plot` for the life of the scope: Clear empties
// both layers, and what is drawn goes into the persistent one.
class PersistentDrawing {
 public:
  explicit PersistentDrawing(VarioPlot& plot) : plot_(plot) { plot_.SetPersistentDrawing(true); }
  ~PersistentDrawing() { plot_.SetPersistentDrawing(false); }
  PersistentDrawing(const PersistentDrawing&) = delete;
  PersistentDrawing& operator=(const PersistentDrawing&) = delete;

 private:
  VarioPlot& plot_;
};

}  // namespace kardelo
