#pragma once
// The matrix of the direct and cross-variograms of several variables, one
// routine for the window and the report: a small plot per variogram, the
// direct ones on the diagonal and the cross-variograms above it, each with
// its title, a frame with the ends of its scales written by it (and 0 on
// the y axis where it lies inside), a line at zero where a cross-variogram
// goes below it and a dot per distance class with pairs. With directions,
// each plot shows the omnidirectional points in black and each direction's
// in its marker and colour, as the main plot does, with a key to them in the
// empty corner below the diagonal.

#include <QFont>
#include <QFontMetricsF>
#include <QPainter>
#include <QRectF>
#include <QString>
#include <vector>

#include "core/engine/MultiVariogram.h"
#include "core/models/Coregionalization.h"

namespace kardelo {

// "Cd" for a direct variogram, "Cd × Ni" for a cross-variogram.
QString VariablesPlotTitle(const MultiVariogram& matrix, std::size_t first, std::size_t second);

// Where plot (first, second) lies in `area` for a matrix of `variables`.
QRectF VariablesCellRect(const QRectF& area, std::size_t variables, std::size_t first, std::size_t second);

// One axis value of a plot and where it is written.
struct VariablesAxisLabel {
  QString Text;
  QRectF Rect;
};

// Where the parts of one plot lie in `cell`, measured with `metrics` (the
// title's face on the painter's device) and `label_metrics` (the axis
// values'): the scale runs from Low at the frame's bottom to High at its
// top, and from 0 at its left to the matrix's largest distance at its right.
// `every_step` (a plot of its own) takes finer steps and writes a value at each.
struct VariablesCellLayout {
  QRectF Title;
  QRectF Plot;  // empty when the cell has no room for a plot
  double Low = 0.0, High = 1.0;
  std::vector<VariablesAxisLabel> XLabels, YLabels;
};
VariablesCellLayout LayOutVariablesCell(const QRectF& cell, const MultiVariogram& matrix, const VariablePairVariogram& pair,
                                        const VariogramModel* model, const QFontMetricsF& metrics, const QFontMetricsF& label_metrics,
                                        bool every_step = false);

// The face of the axis values of a plot in `cell`: `base` smaller, in
// proportion to the cell.
QFont VariablesLabelFont(const QRectF& cell, const QFont& base);

// Paints every plot of `matrix` into `area` with `font`, in black on what
// is there; with `model` (a coregionalization of the matrix's variables, in
// their order), each plot's direct or cross model as a curve over it: with
// an anisotropy and directions, its curve in each direction, in that
// direction's colour.
void PaintVariablesMatrix(QPainter& painter, const QRectF& area, const MultiVariogram& matrix, const QFont& font,
                          const CoregionalizationModel* model = nullptr);

// One variogram of `matrix` (`pair`, with its `model` when given: null for
// none) as a plot of its own filling `area`, under `title`: the plot of the
// matrix at a size that writes a value, with a dotted grid line, at every
// step of its scales, and with directions a key to its series in its upper
// left. The scale takes every value and the curve, below zero too.
void PaintVariablesPlot(QPainter& painter, const QRectF& area, const MultiVariogram& matrix, const VariablePairVariogram& pair,
                        const VariogramModel* model, const QString& title, const QFont& font);
// Where PaintVariablesPlot puts the parts of that plot on `device`.
VariablesCellLayout LayOutVariablesPlot(const QRectF& area, const MultiVariogram& matrix, const VariablePairVariogram& pair,
                                        const VariogramModel* model, const QFont& font, QPaintDevice* device);

}  // namespace kardelo
