#pragma once
// Analysis > Variables: the direct and cross-variograms of the loaded
// variables (the value and the further values chosen when the file was
// imported) as a matrix of small plots in a window of its own, direct
// variograms on the diagonal and cross-variograms above it, on the shown
// variogram's bins and directions. They are calculated off the window's
// thread in one pass over the pairs; clicking a plot on the diagonal shows
// that variogram in the main window's plot and table, one above it opens
// that cross-variogram in a window of its own (CrossVariogramWindow.h). The matrix follows every new
// variogram while it is open, and goes with the file it belongs to. Its
// points are those the batch command takes for the same file and columns
// (AnalysisState::VariablePoints: every row with x, y and any of the
// variables, the masked lines left out), while the main variogram keeps
// the rows of the first variable; each variable is transformed and
// detrended as the shown variogram's values were, on the points at which
// it is measured, and binned with its estimator (the direct variograms
// alone for the Cressie-Hawkins estimator, which has no cross-variograms)
// and in its directions.

#include <QStringList>
#include <QWidget>
#include <optional>
#include <utility>

#include "core/engine/MultiVariogram.h"
#include "core/models/Coregionalization.h"
#include "core/preparation/Preparation.h"
#include "ui/BackgroundJob.h"

class QLabel;
class QPushButton;
class QTimer;

namespace kardelo {

class MainWindow;
class CrossVariogramWindow;

// What one run of the matrix gives: the matrix and the points it is of.
struct VariablesRun {
  MultiVariogram Matrix;
  SharedSamples Points;  // the prepared values of every variable
  std::vector<std::optional<TrendSurface>> Trends;  // each variable's, when one was removed
};

class VariablesWindow : public QWidget {
  Q_OBJECT

 public:
  explicit VariablesWindow(MainWindow& window);
  ~VariablesWindow() override;

  // Calculates the matrix again when the points, bins or directions of the
  // shown variogram changed (in the background; a run in progress is dropped).
  void Refresh();
  // Refresh a turn of the event loop later, once the new variogram is shown.
  void RefreshSoon();
  // Forgets the matrix (a file was opened).
  void Clear();
  // The main window hid its results: the matrix goes with the file it belongs to.
  void OnResultsHidden();
  bool Busy() const { return job_.Busy() || fitJob_.Busy() || soon_; }
  const MultiVariogram& Matrix() const { return matrix_; }

  // Fit Model: the linear model of coregionalization of the matrix, its
  // nugget and structures those of the main window's model (the types of a
  // nested model's structures, else its one model; Power and Linear, which
  // have no sill, give a Spherical) fitted with the main window's last
  // weighting (npairs/h2 when none), off the window's thread. Each plot
  // then draws its model; the status line gives the weighted sum, the
  // next-best basin and each matrix's eigenvalues. The fit goes into the
  // analysis (AnalysisState::LastCoregionalization), where the
  // cross-validation and the report find it; calculating the matrix again
  // drops it. When the main window fits the anisotropy of its structures
  // (AnalysisState::FitAnisotropy), one geometric anisotropy shared by
  // every structure and variable is fitted to the bins of every direction,
  // with the azimuth, ratio and ranges the main window holds
  // (StructureHolds); without directions, or on two axes with neither the
  // azimuth nor the ratio held, nothing is fitted and the status line says
  // why. Each plot then draws the model in each direction, in its colour,
  // and the status line adds the azimuth and ratio, and those of the
  // next-best optimum.
  void FitModel();
  // The lines the report prints under the matrix's heading about an
  // anisotropic fit of Fitted(): its anisotropy and weighted sum of
  // squares, the next-best optimum and the matrices' eigenvalues; empty
  // for an isotropic fit or none.
  QStringList FitReportLines() const;
  // The fitted model of the shown matrix; null when none (not fitted, or
  // the matrix was calculated again since).
  const CoregionalizationModel* Fitted() const;

  // The plot of the matrix at `pixel` of its view: (first, second) with
  // first <= second; none between the plots or below the diagonal.
  std::optional<std::pair<std::size_t, std::size_t>> CellAt(QPointF pixel) const;
  // The rectangle of plot (first, second) in the view.
  QRectF CellRect(std::size_t first, std::size_t second) const;
  // The matrix of several variables for the report, while it is of the
  // shown variogram's points, bins, options and preparation and finished;
  // null otherwise.
  const MultiVariogram* ShownMatrix() const;
  // What the matrix's values are and how they were binned, for the status
  // line and the report: "log(Cd), log(Ni), each with its linear trend
  // removed; <the estimator and directions>"; empty for the classical
  // omnidirectional variograms of the values as read.
  QString AnalysisText() const;
  // Shows direct variogram (first, first) of the matrix in the main window;
  // a cross-variogram (first != second) opens in the window of its own
  // (CrossView()), which the main window's one-variable table, fit and
  // report do not take.
  void OpenInMainPlot(std::size_t first, std::size_t second);
  // The window a cross-variogram opens in; null before the first.
  CrossVariogramWindow* CrossView() const { return cross_; }

 private:
  class View;
  void Take(Outcome<VariablesRun> outcome);
  void TakeFit(Outcome<LmcFitResult> outcome, const std::vector<Model>& structures, Weighting weights);
  // What the last fit found besides its model (the next-best optimum, the
  // eigenvalues), while Fitted() is its model.
  struct FitFacts {
    CoregionalizationModel Model;
    double WeightedSS = 0.0;
    std::optional<double> NextBasinSS;
    std::vector<double> NextBasinRanges;
    std::optional<Anisotropy> NextBasinAnis;
    std::vector<std::vector<double>> MatrixEigenvalues;
  };
  std::optional<FitFacts> facts_;

  MainWindow& window_;
  View* view_ = nullptr;
  CrossVariogramWindow* cross_ = nullptr;
  QLabel* status_ = nullptr;
  QPushButton* fit_ = nullptr;
  MultiVariogram matrix_;
  SharedSamples variables_;  // the points of matrix_, prepared
  std::vector<std::optional<TrendSurface>> trends_;
  // What the shown (or running) matrix was calculated from.
  SharedSamples pointsOf_;
  BinGrid gridOf_{};
  VariogramOptions optionsOf_{};
  Preparation preparedOf_{};
  bool soon_ = false;
  QTimer* refresh_ = nullptr;
  BackgroundJob<VariablesRun> job_{"The variograms of the variables could not be calculated: "};
  BackgroundJob<LmcFitResult> fitJob_{"The model of coregionalization could not be fitted: "};
};

// Opens (or raises) the variables window of `window`, calculating its matrix.
void ShowVariables(MainWindow& window);

}  // namespace kardelo
