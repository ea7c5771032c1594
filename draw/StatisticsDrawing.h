#pragma once
// The pictures of the values before a variogram: the histogram, the normal
// (or lognormal) probability plot and the declustered mean against the
// cell size. Each is painted from plain data by one routine for the screen
// and for files, and each tells what lies under a pixel.

#include <QFont>
#include <QPainter>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <optional>
#include <vector>

namespace kardelo {

// A histogram: bars between ascending edges, each of a height that is its
// share of the values (or of their weights), 0..1.
struct HistogramPicture {
  std::vector<double> Edges;    // bars + 1 of them, ascending
  std::vector<double> Heights;  // one per bar
  // The edges placed on a base-10 logarithmic axis (every edge above 0);
  // the tick labels stay in the values' units.
  bool LogAxis = false;
  QString Title;             // the variable, under the x axis
  QString YTitle;            // "Frequency", "Declustered frequency"
  std::vector<bool> Chosen;  // per bar, drawn in another colour; empty: none
};

// Where the histogram's plot lies in a target, and how values and heights
// map to its pixels. Low and High are the edges' ends (their log10 on a
// log axis); Top is the height axis' top, a nice step above the tallest bar.
struct HistogramLayout {
  QRectF Plot;
  double Low = 0.0, High = 1.0, Top = 1.0;
  bool Log = false;
  double ToX(double value) const;
  double ToY(double height) const;
};
HistogramLayout LayOutHistogram(const QRectF& target, const HistogramPicture& picture, const QFont& base);
void PaintHistogram(QPainter& painter, const QRectF& target, const HistogramPicture& picture, const QFont& base);
// The bar under `pixel` (anywhere between its edges, from the axis to the
// plot's top, so that a short bar is easy to point at); none outside.
std::optional<std::size_t> HistogramBarAt(const QRectF& target, const HistogramPicture& picture, const QFont& base, QPointF pixel);

// A normal probability plot: each value (x) against the standard normal
// quantile of its plotting position (y), labelled as cumulative percents.
// On a log axis (every value above 0) it is the lognormal plot.
struct ProbabilityPicture {
  std::vector<double> Values;  // ascending
  std::vector<double> Scores;  // one per value, the quantiles
  bool LogAxis = false;
  QString Title;
  std::vector<bool> Chosen;  // per value; empty: none
  // A line drawn through the plot: the normal distribution of this mean and
  // standard deviation (of the log10 values on a log axis); none: no line.
  std::optional<double> LineMean, LineDeviation;
  std::optional<QRectF> Region;  // a rectangle being dragged, data units (value, quantile)
};

struct ProbabilityLayout {
  QRectF Plot;
  double Low = 0.0, High = 1.0;    // the x axis' ends (log10 of values on a log axis)
  double ZLow = -3.0, ZHigh = 3.0;  // the quantile axis' ends
  bool Log = false;
  QPointF ToPixel(double value, double score) const;
  // The value and quantile at `pixel` (a value, not its log, on a log axis).
  QPointF ToData(QPointF pixel) const;
};
ProbabilityLayout LayOutProbability(const QRectF& target, const ProbabilityPicture& picture, const QFont& base);
void PaintProbability(QPainter& painter, const QRectF& target, const ProbabilityPicture& picture, const QFont& base);
// The value whose point lies nearest `pixel`, within `reach` pixels.
std::optional<std::size_t> ProbabilityPointAt(const QRectF& target, const ProbabilityPicture& picture, const QFont& base, QPointF pixel,
                                              double reach);
// The values whose points lie in `region` (data units, value and quantile).
std::vector<std::size_t> ProbabilityPointsIn(const ProbabilityPicture& picture, const QRectF& region);

// The declustered mean against the cell size, the plain mean as a dashed
// line, the chosen size ringed.
struct DeclusteringPicture {
  std::vector<double> Sizes;  // ascending
  std::vector<double> Means;  // one per size
  std::optional<double> PlainMean;
  std::optional<std::size_t> Chosen;
  QString XTitle;  // "Cell size"
  QString YTitle;  // "Declustered mean of Zinc ppm"
};
QRectF DeclusteringPlotRect(const QRectF& target, const QFont& base);
void PaintDeclustering(QPainter& painter, const QRectF& target, const DeclusteringPicture& picture, const QFont& base);
// The size whose point lies nearest `pixel` across (any height in the plot).
std::optional<std::size_t> DeclusteringSizeAt(const QRectF& target, const DeclusteringPicture& picture, const QFont& base, QPointF pixel);

}  // namespace kardelo
