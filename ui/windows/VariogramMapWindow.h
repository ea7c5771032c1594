#pragma once
// Analysis > Variogram Map: a window of its own beside the main window that
// shows the semivariance over the lag vectors of the shown variogram's
// points, its directions as sectors. Hovering a cell tells its lag, pairs
// and semivariance; clicking the map sets the directions to the clicked
// azimuth and the one at right angles to it and calculates again with the
// shown bins. The map follows every new variogram while it is open.

#include <QWidget>
#include <atomic>
#include <memory>
#include <vector>
#include <stop_token>
#include <string>
#include <thread>

#include "core/engine/VariogramMap.h"
#include "draw/MapDrawing.h"
#include "ui/BackgroundJob.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;

namespace kardelo {

class CommandWindow;
class MainWindow;

// Lags each way of the shown map at most; a variogram with more classes
// gets wider cells that reach as far.
inline constexpr std::int32_t kShownMapLags = 200;

// The map grid the window uses for a variogram's grid: cells one class wide
// and as many lags as classes, or kShownMapLags wider cells reaching as far.
MapGrid ShownMapGrid(const BinGrid& grid);

class VariogramMapWindow : public QWidget {
  Q_OBJECT

 public:
  explicit VariogramMapWindow(MainWindow& window);
  ~VariogramMapWindow() override;

  // Calculates the map of the shown variogram again when its points, grid or
  // estimator changed (in the background; a run in progress is dropped), and
  // redraws its sectors.
  void Refresh();
  // Refresh once the window's thread has shown the new variogram (a turn of
  // the event loop later): its table and plot come first.
  void RefreshSoon();
  // Forgets the map (a file was opened, or a calculation began).
  void Clear();
  // A re-binning started: a map in progress stops, leaving it the
  // processors; Resume calculates it again should the re-binning show nothing new.
  void Pause();
  void Resume();
  // The main window hid its results: the map goes with the file it belongs to.
  void OnResultsHidden();
  // Takes the shown directions and the model's range ellipse.
  void UpdateDecorations();
  // True while a map is being calculated.
  bool Busy() const { return job_.Busy() || soon_; }
  const VariogramMap& Map() const { return map_; }
  const MapDecorations& Decorations() const { return decorations_; }

  // What hovering `lag` tells: the cell's lag, azimuth, pairs and semivariance.
  QString DescribeLag(QPointF lag) const;
  // Sets the directions to the axis of the cell at `lag` (its centre's) and the one at right angles,
  // keeping the tolerance, and calculates again with the shown bins.
  void ChooseAxisAt(QPointF lag);
  // Save Map As: PNG, SVG or PDF through the map's one paint routine.
  void SaveMap();
  // The plane the map is calculated in: horizontal, or for points with an
  // elevation the vertical section along the azimuth in the plane row
  // (shown for such points only). A section's azimuth that is no number
  // keeps the horizontal plane.
  MapPlane ChosenPlane() const;

 private:
  class View;
  void Take(Outcome<VariogramMap> outcome);

  CommandWindow& window_;  // what the view reads of the window and asks of it
  View* view_ = nullptr;
  QLabel* info_ = nullptr;
  QLabel* status_ = nullptr;
  QPushButton* save_ = nullptr;
  QWidget* planeRow_ = nullptr;        // for points with an elevation only
  QComboBox* plane_ = nullptr;         // Horizontal, Vertical section
  QLineEdit* sectionAzimuth_ = nullptr;
  QLineEdit* verticalCell_ = nullptr;  // a section's row height; empty: as wide as its columns
  QLineEdit* thickness_ = nullptr;     // how far off the plane a pair may lie; empty: any distance
  VariogramMap map_;
  MapDecorations decorations_;
  // What the shown (or running) map was calculated from.
  const void* pointsOf_ = nullptr;
  BinGrid gridOf_{};
  Estimator estimatorOf_ = Estimator::Classical;
  MapPlane planeOf_{};
  std::string fileOf_;  // the file whose plane is chosen: another starts horizontal
  bool soon_ = false;
  bool paused_ = false;
  QTimer* refresh_ = nullptr;
  BackgroundJob<VariogramMap> job_{"The map could not be calculated: "};
};

// Opens (or raises) the map window of `window`, calculating its map.
void ShowVariogramMap(MainWindow& window);

}  // namespace kardelo
