#pragma once
// The graph as a file of its own (Save Graph As, kardelo-batch --graph):
// the report's graph with what the page gives it around, so that it reads
// alone. A caption above, the γ(h) title at its upper left, the h title
// under the plot and, for a variogram calculated with directions or the
// robust estimator, its settings in wrapped lines at the foot.

#include <QPainter>
#include <QRectF>
#include <QSizeF>
#include <QSize>
#include <QString>
#include <functional>

#include "core/state/AnalysisState.h"

namespace kardelo {

struct GraphTexts {
  QString Caption;   // "Zinc ppm Variogram"
  QString Settings;  // DescribeShownAnalysis of the shown variogram; empty for the defaults
};

// The caption and settings of `state` as the window shows them.
GraphTexts GraphTextsOf(const AnalysisState& state);

// The size of the titled graph in twips: 6180 wide, as tall as its texts need.
QSizeF TitledGraphSize(const GraphTexts& texts);

// Paints the titled graph of `state` scaled into `target`.
void PaintTitledGraph(QPainter& painter, const QRectF& target, const AnalysisState& state, const GraphTexts& texts);

// Writes the titled graph to `path` by its suffix: SVG (text as text, each
// font named with fallbacks), PDF (fonts embedded) or else PNG at `scale`
// times the screen's size (96 dpi). Whole or not at all; returns an empty
// text or what went wrong.
// Writes what `paint` draws into a target of `size` pixels at 96 dpi to
// `path` by its suffix, as WriteGraphFile does: SVG, PDF (a page of that
// size) or PNG at `scale` times. `what` names the contents in a message
// ("the graph"), `title` goes into the document.
QString WritePaintedFile(const QString& path, const QString& what, QSize size, const QString& title, int scale,
                         const std::function<void(QPainter&, const QRectF&)>& paint);

QString WriteGraphFile(const QString& path, const AnalysisState& state, const GraphTexts& texts, int scale);

}  // namespace kardelo
