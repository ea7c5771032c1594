#pragma once
// One cross-variogram of the Variables window as a plot of its own: a click
// on a plot above the matrix's diagonal opens it here (the main window's
// table, fit, exports and report belong to one variable, so it does not go
// there). The plot is the matrix's, large, with the pair's model of the
// fitted coregionalization when there is one (in each direction for an
// anisotropic one), and a table of its bins that Copy (Ctrl+C) puts on the
// clipboard as text; Save Graph As writes the plot as PNG, SVG or PDF. One
// window, reused: it shows the last pair clicked, follows a new fit, and
// is closed and emptied when the matrix is calculated again or another
// file is opened.

#include <QString>
#include <QWidget>
#include <cstddef>
#include <optional>

#include "core/engine/MultiVariogram.h"
#include "core/models/Coregionalization.h"
#include "draw/VariablesDrawing.h"

class QTableWidget;
class QPushButton;

namespace kardelo {

class MainWindow;

class CrossVariogramWindow : public QWidget {
  Q_OBJECT

 public:
  explicit CrossVariogramWindow(MainWindow& window);
  ~CrossVariogramWindow() override;

  // Shows variogram (first, second) of `matrix` with its model of `model`
  // (null: none, or one not of these variables), and raises the window.
  void ShowPair(const MultiVariogram& matrix, std::size_t first, std::size_t second, const CoregionalizationModel* model);
  // A new fit of the matrix (null: it was dropped): the shown pair's curve follows it.
  void FollowModel(const CoregionalizationModel* model);
  // Closes the window and forgets its variogram.
  void Clear();

  // The shown variogram; null when none.
  const VariablePairVariogram* Pair() const { return shown_.Pairs.empty() ? nullptr : &shown_.Pairs.front(); }
  // The shown pair's model; null when none.
  const VariogramModel* PairModel() const { return model_ ? &*model_ : nullptr; }
  // "Cd × Ni cross-variogram"; empty when none is shown.
  QString Title() const;
  // The bins as the table lists them, a line per row with its heading first, tab-separated.
  QString BinsText() const;
  // Where the plot's parts lie in its view (its scale's Low and High among them).
  VariablesCellLayout PlotLayout() const;
  // Copy: BinsText() to the clipboard.
  void CopyBins();
  // Save Graph As: the plot as PNG, SVG or PDF.
  void SaveGraph();

 protected:
  // Ctrl+C on the table copies every row, as Copy does, not its current cell alone.
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  class View;
  void Fill();

  MainWindow& window_;
  View* view_ = nullptr;
  QTableWidget* table_ = nullptr;
  QPushButton* copy_ = nullptr;
  QPushButton* save_ = nullptr;
  MultiVariogram shown_;  // the matrix's grid, options and names, with the shown pair alone
  std::optional<VariogramModel> model_;
};

}  // namespace kardelo
