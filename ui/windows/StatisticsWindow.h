#pragma once
// Analysis > Statistics & Histogram: the values of the open file before any
// variogram, in a window of its own. The summary (count, mean, variance,
// standard deviation, coefficient of variation, skewness, minimum,
// quartiles, maximum, and the declustered mean and variance when weights
// are chosen), a histogram of a stated, editable number of bins (log scale
// on demand), the normal or lognormal probability plot, and the
// declustering: the declustered mean against the cell size, the size picked
// by the minimum or maximum rule or by hand, or polygonal weights, handed on
// to the next calculation. Hovering a bar or a point tells its values and
// file lines; the values chosen in a plot are ringed on the location map
// and can be masked. Every figure is computed off the window's thread.

#include <QWidget>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <thread>
#include <vector>

#include "core/preparation/Declustering.h"
#include "core/preparation/ValueStatistics.h"
#include "draw/StatisticsDrawing.h"
#include "ui/BackgroundJob.h"

class QBoxLayout;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTabWidget;
class QTableWidget;

namespace kardelo {

class CommandWindow;
class MainWindow;

class StatisticsWindow : public QWidget {
  Q_OBJECT

 public:
  explicit StatisticsWindow(MainWindow& window);
  ~StatisticsWindow() override;

  // Follows the included points of the open file: their figures are
  // computed again in the background, the choice of values cleared.
  void Refresh();
  // Another file (or value column) is being taken: the work in progress is
  // dropped and nothing of the old values stays shown.
  void Drop();
  // True while figures are computed.
  bool Busy() const { return valuesJob_.Busy() || curveJob_.Busy(); }

  // What is shown.
  const std::optional<ValueSummary>& Summary() const { return summary_; }
  const HistogramPicture& HistogramShown() const { return histogramPicture_; }
  const ProbabilityPicture& ProbabilityShown() const { return probabilityPicture_; }
  const DeclusteringPicture& CurveShown() const { return curvePicture_; }
  // The weights the figures are weighted by (one per included point; empty: none).
  const std::vector<double>& Weights() const { return weights_; }
  // The declustering chosen in the window (not yet the analysis's until UseDeclustering).
  const DeclusteringChoice& Choice() const { return choice_; }

  // What hovering bar `bar` of the histogram, or point `index` of the
  // probability plot (in its ascending order), tells.
  QString DescribeBar(std::size_t bar) const;
  QString DescribeValue(std::size_t index) const;

  // Chooses the values of a bar, of the points in a rectangle of the
  // probability plot (data units) or of one point there; `add` keeps the
  // values chosen before. Nothing (none): the choice is cleared.
  void ChooseBar(std::optional<std::size_t> bar, bool add);
  void ChooseRegion(const QRectF& region, bool add);
  void ChoosePoint(std::optional<std::size_t> index, bool add);
  // The file lines of the chosen values, ascending.
  std::vector<std::int64_t> ChosenLines() const;
  // Leaves the chosen values out of every analysis (the masking of the location map).
  void MaskChosen();

  // Declustering: the curve of the declustered mean over the cell sizes in
  // the boxes, computed in the background; a size of it picked (its index),
  // or typed; the choice handed on to the analysis (and a shown variogram
  // calculated again with it).
  void CalculateCurve();
  void PickSize(std::size_t index, bool byHand);
  void UseDeclustering();

 protected:
  // Lays the summary beside the tabs when the window is wide enough for
  // both, above them when it is not (a small screen at a large scale).
  void resizeEvent(QResizeEvent* event) override;

 private:
  class HistogramView;
  class ProbabilityView;
  class CurveView;
  // Starts the figures of the included points with the window's choices.
  void StartValues();
  void SetChoice(const DeclusteringChoice& choice);
  // Forgets every figure shown and stops the work for them.
  void ClearFigures();
  void FillSummary();
  void ShowChoiceNote();
  void ChosenChanged();
  // Picks the size of the curve that the rule of the radio buttons takes.
  void ApplyPick();
  DeclusteringPick Pick() const;
  // The height factor as typed (1 for points in the plan); none, with the
  // note saying why, when it is no number above 0.
  std::optional<double> TypedFactor();
  void FillCellBoxes();

  CommandWindow& window_;  // what the view reads of the window and asks of it
  QLabel* title_ = nullptr;
  QTableWidget* summaryTable_ = nullptr;
  QTabWidget* tabs_ = nullptr;
  QBoxLayout* body_ = nullptr;  // the summary and the tabs

  HistogramView* histogramView_ = nullptr;
  ProbabilityView* probabilityView_ = nullptr;
  CurveView* curveView_ = nullptr;
  QSpinBox* bins_ = nullptr;
  QLabel* binRule_ = nullptr;
  QCheckBox* histogramLog_ = nullptr;
  QCheckBox* lognormal_ = nullptr;
  QComboBox* method_ = nullptr;
  QLineEdit* smallest_ = nullptr;
  QLineEdit* largest_ = nullptr;
  QSpinBox* sizes_ = nullptr;
  QSpinBox* origins_ = nullptr;
  QPushButton* curveButton_ = nullptr;
  QRadioButton* pickMinimum_ = nullptr;
  QRadioButton* pickMaximum_ = nullptr;
  QLineEdit* cellSize_ = nullptr;
  // The cells' height as a multiple of their width, for points with an
  // elevation (hidden for points in the plan).
  QLabel* verticalLabel_ = nullptr;
  QLineEdit* vertical_ = nullptr;
  QLabel* choiceNote_ = nullptr;
  QPushButton* use_ = nullptr;
  QLabel* inUse_ = nullptr;
  QLabel* info_ = nullptr;
  QPushButton* mask_ = nullptr;
  QPushButton* clear_ = nullptr;

  // The figures shown, of the points `samples_` (the included points).
  SharedSamples samples_;
  std::vector<std::size_t> loadedIndex_;  // each included point's index among the loaded points
  std::optional<ValueSummary> summary_;
  Histogram histogram_;
  std::vector<std::size_t> barStart_;  // the first of each bar's values in points_' order, and the count last
  std::vector<ProbabilityPoint> points_;
  HistogramPicture histogramPicture_;
  ProbabilityPicture probabilityPicture_;
  DeclusteringPicture curvePicture_;
  std::optional<DeclusteringCurve> curve_;
  bool pickedByHand_ = false;
  bool binsEdited_ = false;  // the bin count was chosen, not proposed by the rule
  DeclusteringChoice choice_;
  // The weights of choice_ on samples_, kept while neither changes.
  std::vector<double> weights_;
  DeclusteringChoice weightsChoice_;
  SharedSamples weightsOf_;
  std::vector<bool> chosen_;  // per included point

  // The figures of the included points, made off the window's thread.
  struct Figures {
    std::vector<std::string> Notes;
    std::vector<double> Weights;
    ValueSummary Summary;
    std::optional<ValueSummary> LogSummary;
    Histogram Bars;
    int Proposed = 1;
    std::vector<ProbabilityPoint> Points;
    std::vector<double> Values, Scores;  // of Points, for the plot
    bool Lognormal = false;
    std::vector<std::size_t> LoadedIndex;
  };
  void TakeFigures(Figures made, const SharedSamples& samples, const DeclusteringChoice& choice);
  // One run of the figures at a time (a held spin box would start dozens):
  // a newer request follows the one going, which stops at its next step.
  BackgroundJob<Figures> valuesJob_{"The figures could not be computed: "};
  BackgroundJob<DeclusteringCurve> curveJob_{"The declustering failed: "};
};

// Opens (or raises) the statistics window of `window`.
StatisticsWindow* ShowStatistics(MainWindow& window);

}  // namespace kardelo
