#pragma once
// Fitting numbers and captions into the room a surface has for them, the
// same way on the screen and on paper: one face for a group of texts (an
// axis, a table column), never below kSmallestFace; a right-aligned column
// that cannot hold its texts grows to the left into free room; a shorter
// form of the same numbers where even that is not enough.
//
// Widths and positions are in whatever unit the caller measures in (twips
// on the screen, inches on the page); faces are in points.

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <vector>

namespace kardelo {

// Width of `text` set at `pointSize`, in the caller's unit.
using MeasureText = std::function<double(const QString& text, double pointSize)>;

inline constexpr double kSmallestFace = 6.5;  // points: no number is set smaller
inline constexpr double kFaceStep = 0.25;     // points between the faces tried

// The widest of `texts` at `pointSize`; 0 for none.
double WidestText(const QStringList& texts, double pointSize, const MeasureText& measure);

// The largest face from maxSize down to minSize (in steps of kFaceStep) at
// which every text is at most `width` wide; nothing when even minSize is
// too wide.
std::optional<double> LargestFittingFace(const QStringList& texts, double width, double maxSize, double minSize,
                                         const MeasureText& measure);

// Right-aligned texts sharing a right edge: a table column, the y-axis labels.
struct ColumnFit {
  double PointSize = 0.0;
  double Left = 0.0;      // left edge of the column's box
  double Right = 0.0;     // right edge, where its texts end
  bool Fallback = false;  // the fallback texts are to be shown instead
};

// The face and box for `texts` designed at [designedLeft, right]:
//  1. the largest face from maxSize down to kSmallestFace that fits the designed box;
//  2. else the box grows left as far as `roomLeft`, with the largest face that fits there;
//  3. else the same two steps with `fallback` (a shorter form of the same numbers).
// When nothing fits, the fallback at kSmallestFace in the widest box.
ColumnFit FitColumn(const QStringList& texts, const QStringList& fallback, double designedLeft, double right, double roomLeft,
                    double maxSize, const MeasureText& measure);

// A table of right-aligned columns, left to right, each designed at
// [Left, Right]. Each column is fitted as FitColumn does; its free room on
// the left reaches into the column before it, whose texts then move left
// within their own box (never past its left edge) to make way. `firstRoomLeft`
// bounds the first column; texts of neighbours stay `gap` apart.
struct ColumnDesign {
  double Left, Right;
};
std::vector<ColumnFit> FitTable(const std::vector<ColumnDesign>& columns, const std::vector<QStringList>& texts,
                                const std::vector<QStringList>& fallback, double firstRoomLeft, double gap, double maxSize,
                                const MeasureText& measure);

// Centred labels along an axis.
struct LabelBox {
  double Left = 0.0;
  double Width = 0.0;
  bool Shown = false;
};
struct AxisFit {
  double PointSize = 0.0;
  int Stride = 1;  // every Stride-th label is shown (label 0 always)
  std::vector<LabelBox> Boxes;
};

// Labels i = 0..n-1 centred on `centres[i]`, each box at least `minWidth`
// wide and centred on its text; the texts are kept inside [roomLeft,
// roomRight] (a text at an edge moves inwards, its box with it).
// Tries every label, then every 2nd, 5th and 10th; for each, the largest face
// down to kSmallestFace at which no two shown texts come closer than `gap`.
AxisFit FitAxisLabels(const QStringList& texts, const std::vector<double>& centres, double minWidth, double roomLeft,
                      double roomRight, double gap, double maxSize, const MeasureText& measure);

// A one-line caption in a box that may be at most `maxWidth` wide
// (`padding` included): the largest face from maxSize down to minSize that
// fits, else minSize with the text elided in the middle ("Vana…Lake").
struct CaptionFit {
  double PointSize = 0.0;
  QString Text;
  bool Elided = false;
  double Width = 0.0;  // the box: the text's width plus padding
};
CaptionFit FitCaption(const QString& text, double maxWidth, double padding, double maxSize, double minSize,
                      const MeasureText& measure);

// As FitCaption, but a text too long even at minSize keeps as many whole
// words from its start as fit, followed by "…" ("Zinc ppm Variogram –
// lag 0.2, …"): never a word cut in two. A first word too long for the room
// is cut where it must be.
CaptionFit FitCaptionAtWords(const QString& text, double maxWidth, double padding, double maxSize, double minSize,
                             const MeasureText& measure);

}  // namespace kardelo
