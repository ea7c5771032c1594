#pragma once
// Analysis > Variogram Cloud (or a click on a point of the plot): the pairs
// of one bin in a window of its own. The Cloud tab shows half the squared
// difference of each pair against its distance (a density image above
// kCloudDensityPairs pairs), with a box plot per bin beside it; the
// h-scatterplot tab shows the head value against the tail value. Hovering a
// pair tells its two points; dragging a rectangle lists the pairs in it;
// a listed pair is drawn on the location map, and its points can be masked.

#include <QWidget>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <thread>

#include "core/engine/BinBoxPlots.h"
#include "core/engine/CloudDensity.h"
#include "core/engine/PairCloud.h"
#include "draw/CloudDrawing.h"
#include "ui/BackgroundJob.h"

class QComboBox;
class QTimer;
class QLabel;
class QPushButton;
class QSpinBox;
class QTableWidget;
class QTabWidget;

namespace kardelo {

class CommandWindow;
class MainWindow;

class CloudWindow : public QWidget {
  Q_OBJECT

 public:
  explicit CloudWindow(MainWindow& window);
  ~CloudWindow() override;

  // Shows bin `bin` of direction `direction` (an index into the shown
  // variogram's directions; none: omnidirectional), calculating its pairs
  // in the background.
  void ShowBin(std::int32_t bin, std::optional<std::size_t> direction);
  // True while the pairs are gathered (or about to be), or a rectangle's pairs found.
  bool Busy() const { return cloudJob_.Busy() || following_ || selecting_; }
  const PairCloud& Cloud() const { return *cloud_; }
  // The cloud's density picture and the h-scatterplot's (none for a cloud
  // small enough to draw pair by pair).
  const std::optional<DensityPicture>& CloudDensityShown() const { return density_; }
  const std::optional<DensityPicture>& ScatterDensityShown() const { return scatterDensity_; }
  // What hovering pair `index` of the cloud tells.
  QString DescribePair(std::size_t index) const;
  // Lists the pairs whose distance and half squared difference lie in the
  // rectangle (data units): at once for a cloud drawn pair by pair, in the
  // background for a larger one.
  void SelectRegion(const QRectF& region);
  // The pairs listed (indices into Cloud().Pairs).
  const std::vector<std::size_t>& Listed() const { return listed_; }
  // Marks pair `index`, draws it on the location map when that is open.
  void HighlightPair(std::optional<std::size_t> index);
  // Masks the points of the pairs chosen in the list (all listed when none is chosen).
  void MaskChosen();
  // The shown variogram changed: the cloud follows it, once the window's
  // thread has shown the variogram (a turn of the event loop later).
  void Follow();
  // The shown results went (another file, or new bins coming): the work in
  // progress is dropped at once and nothing of the old cloud stays shown.
  void Drop();
  // A re-binning started: the work in progress stops so as to leave it the
  // processors; Resume starts it again should the re-binning show nothing new.
  void Pause();
  void Resume();

 private:
  class CloudView;
  class ScatterView;
  void FollowNow();
  // The direction chosen in the list (none: omnidirectional).
  std::optional<std::size_t> ShownDirection() const;
  void Start();
  void FillList();
  // Forgets the box plots (and stops their calculation): another variogram or direction.
  void DropBoxes();

  CommandWindow& window_;  // what the view reads of the window and asks of it
  QSpinBox* bin_ = nullptr;
  QComboBox* direction_ = nullptr;
  QTabWidget* tabs_ = nullptr;
  CloudView* cloudView_ = nullptr;
  ScatterView* scatterView_ = nullptr;
  QLabel* info_ = nullptr;
  QTableWidget* list_ = nullptr;
  QPushButton* mask_ = nullptr;
  QTimer* follow_ = nullptr;
  std::shared_ptr<const PairCloud> cloud_ = std::make_shared<const PairCloud>();  // shared with a search for a rectangle's pairs
  CloudRanges ranges_;
  std::optional<DensityPicture> density_;
  std::optional<DensityPicture> scatterDensity_;
  std::optional<BinBoxPlots> boxes_;
  std::shared_ptr<const SampleSet> samplesOf_;  // the points the cloud's indices refer to
  std::optional<std::size_t> highlighted_;
  std::optional<QRectF> region_;
  std::vector<std::size_t> listed_;
  bool following_ = false;
  bool paused_ = false;
  bool selecting_ = false;
  // Everything the window shows of a bin's cloud, made off the window's thread.
  struct MadeCloud {
    PairCloud Cloud;
    CloudRanges Ranges;
    std::optional<DensityPicture> Density, ScatterDensity;
  };
  BackgroundJob<MadeCloud> cloudJob_{"The pairs could not be gathered: "};
  // The box plots of every bin: once per variogram and direction.
  BackgroundJob<BinBoxPlots> boxJob_{"The box plots could not be made: "};
  // The pairs in a dragged rectangle, when there are millions.
  BackgroundJob<std::vector<std::size_t>> regionJob_{"The pairs in the rectangle could not be found: "};
};

// Opens (or raises) the cloud window of `window` at bin `bin` of `direction`.
CloudWindow* ShowCloud(MainWindow& window, std::int32_t bin, std::optional<std::size_t> direction);

}  // namespace kardelo
