#pragma once
// Analysis > Cross-Validate: a window of its own that kriges each point of
// the shown variogram's values from the others with the current model (with
// its 3-D anisotropy, for points with an elevation and a 3-D model)
// (leave-one-out) and shows the summary, a scatter of predicted against
// observed values and the table of every point, sortable. Selecting a row
// marks its point on the scatter (and on the location map when it is open),
// and clicking a point selects its row. A run shows the time it has left;
// Cancel, or closing the window, stops it. When Analysis > Variables shows
// a fitted model of coregionalization of the loaded points, the value is
// cokriged with it from every variable instead (as read, untransformed, as
// the matrix took them); such a run is not kept in the project, whose
// record holds a single model.

#include <QWidget>
#include <optional>
#include <stop_token>
#include <thread>

#include "core/models/Coregionalization.h"
#include "core/state/AnalysisState.h"
#include "ui/BackgroundJob.h"

class QLabel;
class QPushButton;
class QSpinBox;
class QTableWidget;

namespace kardelo {

class CommandWindow;
class MainWindow;

// The summary of a cross-validation in lines for the window:
// "Mean error 0.0012", "RMSE 0.4", "Mean squared z-score 1.02",
// "Mean z-score 0.003", "Correlation 0.81" (or "not defined").
QString CrossValidationSummaryText(const CrossValidationSummary& summary);

class CrossValidationWindow : public QWidget {
  Q_OBJECT

 public:
  explicit CrossValidationWindow(MainWindow& window);
  ~CrossValidationWindow() override;

  // Cross-validates the current model on the shown variogram's values in
  // the background (a run in progress is dropped).
  void Run();
  bool Busy() const { return job_.Busy(); }
  // The rows shown (in file order), empty before a run ends well.
  const std::vector<CrossValidationRow>& Rows() const { return rows_; }
  // The values' name on the scatter's axes ("Observed <name>").
  const QString& ValuesAxisName() const { return name_; }
  // Marks row `index` of Rows() on the scatter and in the table.
  void Select(std::optional<std::size_t> index);
  std::optional<std::size_t> Selected() const { return selected_; }
  // Says that the shown results no longer speak for the current model.
  void MarkStale();
  // Drops a run and the results of values no longer loaded.
  void Forget();

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  class Scatter;
  void Take(Outcome<CrossValidation> outcome, const CrossValidationRecord& record, bool cokriged);
  void FillTable();
  QString ValuesName() const;
  // Selects the chosen row's point on the location map, when that is open.
  void ShowOnLocationMap();

  CommandWindow& window_;  // what the view reads of the window and asks of it
  // The model of coregionalization the shown rows were cokriged with; none
  // when they were kriged from the one variable.
  std::optional<CoregionalizationModel> cokrigedWith_;
  QLabel* about_ = nullptr;
  QLabel* summary_ = nullptr;
  QLabel* status_ = nullptr;
  QSpinBox* neighbours_ = nullptr;
  QPushButton* run_ = nullptr;
  QPushButton* cancel_ = nullptr;
  Scatter* scatter_ = nullptr;
  QTableWidget* table_ = nullptr;
  std::vector<CrossValidationRow> rows_;
  bool in3d_ = false;  // the rows' points have elevations: the table shows them
  QString name_;
  std::optional<std::size_t> selected_;
  BackgroundJob<CrossValidation> job_{"The cross-validation failed: "};
};

// Opens (or raises) the cross-validation window of `window` and runs it.
void ShowCrossValidation(MainWindow& window);

}  // namespace kardelo
