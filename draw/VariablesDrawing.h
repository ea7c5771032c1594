#pragma once
// The matrix of the direct and cross-variograms of several variables, one
// routine for the window and the report: a small plot per variogram, the
// direct ones on the diagonal and the cross-variograms above it, each with
// its title, a frame, a line at zero where a cross-variogram goes below it
// and a dot per distance class with pairs.

#include <QFont>
#include <QPainter>
#include <QRectF>
#include <QString>

#include "core/engine/MultiVariogram.h"
#include "core/models/Coregionalization.h"

namespace kardelo {

// "Cd" for a direct variogram, "Cd × Ni" for a cross-variogram.
QString VariablesPlotTitle(const MultiVariogram& matrix, std::size_t first, std::size_t second);

// Where plot (first, second) lies in `area` for a matrix of `variables`.
QRectF VariablesCellRect(const QRectF& area, std::size_t variables, std::size_t first, std::size_t second);

// Paints every plot of `matrix` into `area` with `font`, in black on what
// is there; with `model` (a coregionalization of the matrix's variables, in
// their order), each plot's direct or cross model as a curve over it.
void PaintVariablesMatrix(QPainter& painter, const QRectF& area, const MultiVariogram& matrix, const QFont& font,
                          const CoregionalizationModel* model = nullptr);

}  // namespace kardelo
