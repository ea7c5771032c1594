#pragma once
// The live binning bar under the window: the bin width and the maximum
// distance of the shown variogram, and its first azimuth and tolerance when
// it has directions. Changing a value bins the shown values again at once,
// in the background, without the prompts: a run in progress is dropped for
// the newer one, and the maximum is rounded to whole bins as Calculate
// rounds it, from the maximum last typed (not from the last rounded one).
// Calculate fills the boxes.

#include <QToolBar>
#include <atomic>
#include <memory>
#include <stop_token>
#include <thread>
#include <vector>

#include "core/state/AnalysisState.h"
#include "ui/commands/CalculateCommand.h"
#include "ui/BackgroundJob.h"

class QDoubleSpinBox;
class QLabel;
class QTimer;

namespace kardelo {

class CommandWindow;
class MainWindow;

// A spin box for lengths: as many digits as the value needs ("100", "0.2",
// "1.5e+06"), a step of a tenth of the value's order of magnitude.
class LengthSpinBox;

class LiveBinning : public QToolBar {
  Q_OBJECT

 public:
  explicit LiveBinning(MainWindow& window);
  ~LiveBinning() override;

  // Shows the settings of the shown variogram, binning nothing.
  void FollowShown();
  // Drops a run in progress; its answer is ignored.
  void Cancel();
  // True while a re-binning runs or waits to start.
  bool Busy() const { return busy_; }

  QDoubleSpinBox* BinWidth() const;
  QDoubleSpinBox* MaxDistance() const;
  QDoubleSpinBox* Azimuth() const;
  QDoubleSpinBox* Tolerance() const;

 signals:
  // A re-binning starts: the views that follow the variogram may stop their
  // work until it is shown, leaving it the processors.
  void Started();
  // A re-binning has been shown (or refused with a message in the bar).
  void Settled();

 private:
  void Request();
  void Start();
  void Take(Outcome<Variogram> outcome, CalculatedFrom from);

  CommandWindow& window_;  // what the view reads of the window and asks of it
  LengthSpinBox* bin_ = nullptr;
  LengthSpinBox* max_ = nullptr;
  QDoubleSpinBox* azimuth_ = nullptr;
  QDoubleSpinBox* tolerance_ = nullptr;
  QLabel* status_ = nullptr;
  QTimer* soon_ = nullptr;
  bool following_ = false;
  bool busy_ = false;
  // The maximum the user asked for (typed in the bar, or confirmed for
  // Calculate): each re-binning rounds it afresh to the width of the time,
  // so that the shown maximum does not creep up from one width to the next.
  double targetMax_ = 0.0;
  bool showingOwnRun_ = false;  // FollowShown from this bar's own result keeps targetMax_
  BackgroundJob<Variogram> job_{"The calculation failed: "};
};

}  // namespace kardelo
