/*
 * Shows the bins and plot of one pair of variables taken from a matrix of variograms, with the
 * pair's part of a fitted model when there is one. ShowPair copies the pair into shown_,
 * FollowModel derives model_ from it, and Fill rebuilds the title, buttons, table and plot from
 * those two members. Painting, copying and saving read this same state, so the window does not
 * depend on the caller's matrix after ShowPair returns. With no pair held, the plot stays blank,
 * the table has no rows and copying or saving does nothing.
 */
#include "ui/windows/CrossVariogramWindow.h"

#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QKeySequence>
#include <QPainter>
#include <QPushButton>
#include <QShortcut>
#include <QStringList>
#include <QTableWidget>
#include <QVBoxLayout>

#include "core/formats/FileNames.h"
#include "core/formats/MultiVariogramCsv.h"
#include "core/formats/ResultsCsv.h"
#include "draw/LocaleFormat.h"
#include "draw/PlotDrawing.h"
#include "report/GraphFile.h"
#include "ui/Services.h"
#include "ui/windows/MainWindow.h"
#include "ui/windows/ViewWindow.h"

namespace kardelo {
namespace {

constexpr double kMargin = 8.0;  // pixels around the plot
// Fixed, so a saved graph has the same proportions whatever the size of the window.
const QSize kGraphSize(640, 480);  // a saved graph, pixels at 96 dpi

// Shared by the painting, PlotLayout and the saved graph, so that text takes the same font in all
// three.
QFont PlotFont() { return QApplication::font(); }

// The rows of the table: each series' bins 1..BinCount, the omnidirectional first.
struct BinRow {
  QString Direction;  // empty without directions
  // Points into the bins of the pair given to RowsOf, so a row must not outlive that pair or a
  // change to its vectors.
  const LagBin* Bin = nullptr;
};

std::vector<BinRow> RowsOf(const MultiVariogram& matrix, const VariablePairVariogram& pair) {
  std::vector<BinRow> rows;
  const bool directional = !pair.Result.Directions.empty();
  const auto add = [&](const std::vector<LagBin>& bins, const QString& name) {
    // Element 0 is skipped, and the loop stops at the shorter of the grid and the vector: with a
    // BinCount of 10, a vector of 11 gives rows 1 to 10, while one of 8 gives rows 1 to 7.
    for (std::int32_t k = 1; k <= matrix.Grid.BinCount && static_cast<std::size_t>(k) < bins.size(); ++k) {
      rows.push_back({name, &bins[static_cast<std::size_t>(k)]});
    }
  };
  add(pair.Result.Bins, directional ? QStringLiteral("omni") : QString());
  for (std::size_t d = 0; d < pair.Result.Directions.size(); ++d) add(pair.Result.Directions[d].Bins, DirectionName(matrix.Options, d));
  return rows;
}

// A row's cells: bin, pairs, mean distance and semivariance, the last two empty for a bin without pairs.
QStringList CellsOf(const LagBin& bin) {
  // Without pairs there is nothing to average, so the cells stay empty instead of showing a number
  // that could be read as a result.
  const bool any = bin.PairCount > 0;
  return {ToQ(CsvNumber(bin.BinDistance)), QString::number(bin.PairCount), any ? ToQ(CsvNumber(bin.MeanDistance)) : QString(),
          any ? ToQ(CsvNumber(bin.Semivariance)) : QString()};
}

}  // namespace

// The plot, filling the view.
class CrossVariogramWindow::View : public QWidget {
 public:
  explicit View(CrossVariogramWindow& owner) : QWidget(&owner), owner_(owner) {
    setObjectName(QStringLiteral("CrossVariogramPlot"));
    setMinimumSize(320, 240);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  }
  // Both paintEvent and PlotLayout take the plot's rectangle from here, which keeps the reported
  // layout in step with what is painted.
  QRectF Area() const { return QRectF(rect()).adjusted(kMargin, kMargin, -kMargin, -kMargin); }

 protected:
  void paintEvent(QPaintEvent*) override {
    const VariablePairVariogram* pair = owner_.Pair();
    if (!pair) return;
    QPainter painter(this);
    painter.fillRect(rect(), Qt::white);
    PaintVariablesPlot(painter, Area(), owner_.shown_, *pair, owner_.PairModel(), owner_.Title(), PlotFont());
  }

 private:
  CrossVariogramWindow& owner_;
};

CrossVariogramWindow::CrossVariogramWindow(MainWindow& window) : QWidget(&window, Qt::Window), window_(window) {
  setObjectName(QStringLiteral("CrossVariogramWindow"));
  setWindowTitle(QStringLiteral("Cross-variogram"));
  // Closing hides the window and keeps the object, so ShowPair can fill and show it again.
  setAttribute(Qt::WA_DeleteOnClose, false);
  auto* layout = new QVBoxLayout(this);
  view_ = new View(*this);
  layout->addWidget(view_, 3);
  auto* row = new QHBoxLayout;
  table_ = new QTableWidget(this);
  table_->setObjectName(QStringLiteral("CrossVariogramBins"));
  table_->verticalHeader()->setVisible(false);
  table_->verticalHeader()->setDefaultSectionSize(table_->fontMetrics().lineSpacing() + 6);  // rows as tall as their text
  table_->setSelectionBehavior(QAbstractItemView::SelectRows);
  table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  // Tab moves the focus on to the buttons instead of stepping through the cells.
  table_->setTabKeyNavigation(false);
  // The table handles the copy key itself when it has the focus, so its key events must pass
  // through eventFilter first.
  table_->installEventFilter(this);
  row->addWidget(table_, 1);
  auto* buttons = new QVBoxLayout;
  copy_ = new QPushButton(QStringLiteral("&Copy"), this);
  copy_->setObjectName(QStringLiteral("CrossVariogramCopy"));
  copy_->setToolTip(QStringLiteral("Put the table of bins on the clipboard as text (Ctrl+C)"));
  connect(copy_, &QPushButton::clicked, this, [this] { CopyBins(); });
  buttons->addWidget(copy_);
  save_ = new QPushButton(QStringLiteral("Save &Graph As\u2026"), this);
  save_->setObjectName(QStringLiteral("CrossVariogramSave"));
  connect(save_, &QPushButton::clicked, this, [this] { SaveGraph(); });
  buttons->addWidget(save_);
  buttons->addStretch(1);
  row->addLayout(buttons);
  layout->addLayout(row, 2);
  auto* copyKeys = new QShortcut(QKeySequence::Copy, this);
  copyKeys->setContext(Qt::WindowShortcut);
  connect(copyKeys, &QShortcut::activated, this, [this] { CopyBins(); });
  CloseWithKeys(this);
  ResizeWithinScreen(this, QSize(640, 720));
  Fill();
}

CrossVariogramWindow::~CrossVariogramWindow() = default;

// Makes Ctrl+C in the table copy all the bins, where the table's own handling would copy just the
// current cell. Accepting the ShortcutOverride makes Qt deliver the key as a KeyPress instead of
// firing the window's shortcut; that KeyPress then does the copying and is swallowed by returning
// true. Copying on both events would do the work twice.
bool CrossVariogramWindow::eventFilter(QObject* watched, QEvent* event) {
  if (watched == table_ && (event->type() == QEvent::KeyPress || event->type() == QEvent::ShortcutOverride)) {
    if (static_cast<QKeyEvent*>(event)->matches(QKeySequence::Copy)) {
      event->accept();
      if (event->type() == QEvent::KeyPress) CopyBins();
      return event->type() == QEvent::KeyPress;
    }
  }
  return QWidget::eventFilter(watched, event);
}

QString CrossVariogramWindow::Title() const {
  const VariablePairVariogram* pair = Pair();
  if (!pair) return {};
  const QString kind = shown_.Cross == CrossKind::Pseudo ? QStringLiteral("pseudo-cross-variogram") : QStringLiteral("cross-variogram");
  return VariablesPlotTitle(shown_, pair->First, pair->Second) + QStringLiteral(" ") + kind;
}

// A pair that the matrix does not hold leaves the window as it was, neither refilled nor raised.
void CrossVariogramWindow::ShowPair(const MultiVariogram& matrix, std::size_t first, std::size_t second, const CoregionalizationModel* model) {
  const VariablePairVariogram* pair = matrix.Find(first, second);
  if (!pair) return;
  shown_ = MultiVariogram{};
  shown_.Grid = matrix.Grid;
  shown_.Options = matrix.Options;
  shown_.Cross = matrix.Cross;
  // The count and names of all the variables are kept although one pair is copied, because First
  // and Second remain indices into the full set.
  shown_.Variables = matrix.Variables;
  shown_.Names = matrix.Names;
  shown_.Pairs = {*pair};
  // Must come after shown_ is complete, since it looks up the pair there; it also refills the
  // window.
  FollowModel(model);
  show();
  raise();
  activateWindow();
}

// Takes the pair's model out of the whole one and keeps that result, not the pointer. Passing null
// removes the curve.
void CrossVariogramWindow::FollowModel(const CoregionalizationModel* model) {
  model_.reset();
  const VariablePairVariogram* pair = Pair();
  // The sizes must agree before the pair's indices are used on the model: one fitted to 3
  // variables is ignored when the shown matrix has 4, and the bins are then drawn without a model.
  if (pair && model && model->Variables.size() == shown_.Variables && model->Nugget.Size == static_cast<int>(shown_.Variables)) {
    model_ = model->PairModel(static_cast<int>(pair->First), static_cast<int>(pair->Second));
  }
  Fill();
}

void CrossVariogramWindow::Clear() {
  shown_ = MultiVariogram{};
  model_.reset();
  // Refilling before closing leaves no old rows or title behind in the hidden window.
  Fill();
  close();
}

void CrossVariogramWindow::Fill() {
  const VariablePairVariogram* pair = Pair();
  setWindowTitle(pair ? Title() : QStringLiteral("Cross-variogram"));
  setAccessibleName(windowTitle());
  view_->setAccessibleName(windowTitle());  // what a screen reader says of the plot
  copy_->setEnabled(pair != nullptr);
  save_->setEnabled(pair != nullptr);
  // This drops the items and headings but not the dimensions, so the column and row counts are set
  // anew below.
  table_->clear();
  const bool directional = pair && !pair->Result.Directions.empty();
  QStringList headings{QStringLiteral("Bin"), QStringLiteral("Pairs"), QStringLiteral("Mean distance"), QStringLiteral("Semivariance")};
  // The extra column must match the cell prepended to each row below: 5 columns with directions, 4
  // without.
  if (directional) headings.prepend(QStringLiteral("Direction"));
  table_->setColumnCount(static_cast<int>(headings.size()));
  table_->setHorizontalHeaderLabels(headings);
  const std::vector<BinRow> rows = pair ? RowsOf(shown_, *pair) : std::vector<BinRow>{};
  table_->setRowCount(static_cast<int>(rows.size()));
  for (std::size_t r = 0; r < rows.size(); ++r) {
    QStringList cells = CellsOf(*rows[r].Bin);
    if (directional) cells.prepend(rows[r].Direction);
    for (int c = 0; c < cells.size(); ++c) {
      auto* item = new QTableWidgetItem(cells[c]);
      item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
      // The table takes ownership of the item.
      table_->setItem(static_cast<int>(r), c, item);
    }
  }
  table_->resizeColumnsToContents();
  view_->update();
}

// Reads the text back from the table, so the copy has the same columns and number format as the
// screen. Tabs separate the cells and let a spreadsheet split them; a bin without pairs ends in
// "0" and two tabs, which keeps its columns aligned.
QString CrossVariogramWindow::BinsText() const {
  QString text;
  QStringList headings;
  for (int c = 0; c < table_->columnCount(); ++c) headings << table_->horizontalHeaderItem(c)->text();
  text += headings.join(QLatin1Char('\t')) + QLatin1Char('\n');
  for (int r = 0; r < table_->rowCount(); ++r) {
    QStringList cells;
    for (int c = 0; c < table_->columnCount(); ++c) cells << (table_->item(r, c) ? table_->item(r, c)->text() : QString());
    text += cells.join(QLatin1Char('\t')) + QLatin1Char('\n');
  }
  return text;
}

VariablesCellLayout CrossVariogramWindow::PlotLayout() const {
  const VariablePairVariogram* pair = Pair();
  if (!pair) return {};
  return LayOutVariablesPlot(view_->Area(), shown_, *pair, PairModel(), PlotFont(), view_);
}

void CrossVariogramWindow::CopyBins() {
  // The shortcut and the table's keys reach this even while the Copy button is disabled.
  if (!Pair()) return;
  QGuiApplication::clipboard()->setText(BinsText());
}

void CrossVariogramWindow::SaveGraph() {
  const VariablePairVariogram* pair = Pair();
  if (!pair) return;
  UiServices& services = window_.Services();
  const std::string name = VariableLabel(shown_, pair->First) + " " + VariableLabel(shown_, pair->Second) + " cross-variogram";
  const std::optional<GraphFileChoice> choice = services.ChooseGraphFile(ToQ(SuggestedFileName(name, "png")));
  // No choice means that nothing is written and no message appears.
  if (!choice) return;
  // The painting below works from local copies of the pair, model and title, not from the members.
  const MultiVariogram shown = shown_;
  const std::optional<VariogramModel> model = model_;
  const QString title = Title();
  const QString problem = WritePaintedFile(choice->Path, QStringLiteral("the graph"), kGraphSize, title, choice->Scale,
                                           [&](QPainter& painter, const QRectF& target) {
                                             painter.fillRect(target, Qt::white);
                                             // The same margins and painting routine as on screen,
                                             // applied to the file's own rectangle.
                                             PaintVariablesPlot(painter, target.adjusted(kMargin, kMargin, -kMargin, -kMargin), shown,
                                                                shown.Pairs.front(), model ? &*model : nullptr, title, PlotFont());
                                           });
  // An empty text means the file was written.
  if (!problem.isEmpty()) services.ShowMessage(problem, MessageButtons::Ok, kApplicationTitle);
  else services.FileSaved(QStringLiteral("Save Graph As"), choice->Path);
}

}  // namespace kardelo
