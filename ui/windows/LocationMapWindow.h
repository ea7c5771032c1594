#pragma once
// Analysis > Location Map: the sample places coloured by value in a window
// of its own. Hovering a point tells its file line, place and value;
// clicking selects it. A selected point can be masked: it is left out of
// every analysis, which is calculated again at once, and listed below the
// map, where it can be restored. Masks belong to the open file.

#include <QWidget>
#include <optional>
#include <string>
#include <utility>

#include "draw/LocationDrawing.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

namespace kardelo {

class CommandWindow;
class MainWindow;

class LocationMapWindow : public QWidget {
  Q_OBJECT

 public:
  explicit LocationMapWindow(MainWindow& window);

  // Selects point `index` of the loaded points (none: nothing selected).
  void SelectPoint(std::optional<std::size_t> index);
  // Draws the pair (i, j) of loaded points as a line; none: no pair.
  void ShowPair(std::optional<std::pair<std::size_t, std::size_t>> pair);
  // Rings the loaded points `marked` (one flag per point; empty: none),
  // those chosen in the statistics window.
  void MarkPoints(std::vector<bool> marked);
  std::optional<std::size_t> Selected() const { return decorations_.Selected; }
  // What is drawn over the points: the title, the selection, the masks.
  const LocationDecorations& Decorations() const { return decorations_; }
  // What hovering point `index` tells.
  QString DescribePoint(std::size_t index) const;
  // Follows the loaded points and their masks.
  void Refresh();
  // The places drawn, one per loaded point in its order: (x, y) in the plan,
  // or for points with an elevation in the section along the chosen azimuth
  // A (the view row, shown for such points only) (x·sin A + y·cos A, z).
  // Selecting and masking go by the index, whatever the view.
  const std::vector<SamplePoint>& ShownPlaces() const;

 private:
  class View;
  CommandWindow& window_;  // what the view reads of the window and asks of it
  View* view_ = nullptr;
  QLabel* info_ = nullptr;
  QPushButton* mask_ = nullptr;
  QPushButton* restore_ = nullptr;
  QListWidget* masked_ = nullptr;
  QWidget* viewRow_ = nullptr;  // for points with an elevation only
  QComboBox* viewChoice_ = nullptr;  // Plan, Section
  QLineEdit* sectionAzimuth_ = nullptr;
  void Project();
  std::vector<SamplePoint> section_;  // the places of the section view; empty in the plan
  int projection_ = 0;                // counts the changes of the places drawn
  std::string fileOf_;                // the file whose view is chosen: another starts in the plan
  LocationDecorations decorations_;
};

// Opens (or raises) the location map of `window`.
LocationMapWindow* ShowLocationMap(MainWindow& window);

// Leaves the points of `lines` (1-based file lines) out of every analysis,
// or takes them back (`masked` false), and calculates the shown variogram
// again with its bins, refitting the model when it was fitted.
void SetMaskedLines(CommandWindow& window, const std::vector<std::int64_t>& lines, bool masked);

}  // namespace kardelo
