/*
 * Checks the current variogram model by leaving out each point in turn and estimating it from the
 * others, then shows the outcome as a summary, a scatter and a sortable table. Run chooses between
 * cokriging with a fitted model of coregionalization and ordinary kriging, starts the job, and
 * Take receives its result on the window's thread. The scatter and the table share one selection,
 * an index into rows_ in file order, which is also passed to the location map. Kriging results are
 * stored in the analysis state, while cokriged ones stay in this window. MarkStale notices when
 * the model has moved on from the rows shown, and Forget empties the window when the data are
 * reset.
 */
#include "ui/windows/CrossValidationWindow.h"

#include <QApplication>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QSpinBox>
#include <QSplitter>
#include <QTableWidget>
#include <QVBoxLayout>

#include "core/models/ModelTable.h"
#include "core/formats/NumberFormat.h"
#include "draw/LocaleFormat.h"
#include "draw/ScatterDrawing.h"
#include "ui/windows/LocationMapWindow.h"
#include "ui/windows/MainWindow.h"
#include "ui/dialogs/ModelStructuresDialog.h"
#include "ui/windows/ViewWindow.h"

namespace kardelo {
namespace {

// Numbers are shown to six significant digits; the table still sorts by the full value, which
// NumberItem keeps beside the text.
QString Number(double value) { return ToQ(SignificantText(value, 6)); }

// A table cell that shows a number to six digits and sorts by its value.
class NumberItem : public QTableWidgetItem {
 public:
  NumberItem(double value, const QString& text) : QTableWidgetItem(text), value_(value) {
    setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // Leaving out the editable flag keeps each cell read-only, whatever the table's edit triggers
    // are.
    setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
  }
  // Compared as text, "10" would come before "9". The stored values put 9 first, and two numbers
  // that read alike at six digits are still ordered correctly.
  bool operator<(const QTableWidgetItem& other) const override {
    const auto* number = dynamic_cast<const NumberItem*>(&other);
    return number ? value_ < number->value_ : QTableWidgetItem::operator<(other);
  }

 private:
  double value_;
};

constexpr int kRowRole = Qt::UserRole + 1;  // the row's index in file order, on the Line cell

// "anisotropy azimuth 35.4° ratio 0.5": the major azimuth to a tenth of a degree.
QString AnisotropyText(const Anisotropy& anis) {
  return QStringLiteral("anisotropy azimuth %1\u00B0 ratio %2").arg(ToQ(TenthDegrees(anis.Azimuth)), Number(anis.Ratio));
}

// Anisotropy can belong to a single structure, and is then put in brackets after it, or to the
// model as a whole, and then comes last. A model with neither reads like "nugget 0.2, Spherical
// sill 0.8 range 130".
QString ModelText(const VariogramModel& model) {
  QStringList parts;
  parts << QStringLiteral("nugget ") + Number(model.Nugget);
  for (const Structure& s : model.Structures) {
    QString part = ToQ(std::string(ModelNameText(s.Type))) + QStringLiteral(" sill ") + Number(s.PartialSill) + QStringLiteral(" range ") + Number(s.Range);
    if (s.Anis) part += QStringLiteral(" (") + AnisotropyText(*s.Anis) + QStringLiteral(")");
    parts << part;
  }
  if (model.Anis) parts << AnisotropyText(*model.Anis);
  return parts.join(QStringLiteral(", "));
}

// "nugget 0.2, Spherical sill 0.8 range 130, 3-D anisotropy ang1 18.8, ang2 -31, ang3 178, anis1 0.51, anis2 0.37".
QString ModelText(const VariogramModel& model, const std::optional<Anisotropy3d>& anis) {
  // Without 3-D anisotropy the text is just that of the plain model, so callers can pass the
  // record's optional as it is.
  if (!anis) return ModelText(model);
  return ModelText(model) + QStringLiteral(", 3-D anisotropy ang1 %1, ang2 %2, ang3 %3, anis1 %4, anis2 %5")
                                .arg(Number(anis->Ang1), Number(anis->Ang2), Number(anis->Ang3), Number(anis->Anis1), Number(anis->Anis2));
}

}  // namespace

// One line per statistic. The correlation is optional, and when it is missing the line says so in
// words instead of showing a number.
QString CrossValidationSummaryText(const CrossValidationSummary& summary) {
  QStringList lines;
  lines << QStringLiteral("Mean error %1").arg(Number(summary.MeanError)) << QStringLiteral("RMSE %1").arg(Number(summary.Rmse))
        << QStringLiteral("Mean squared z-score %1").arg(Number(summary.MeanSquaredZScore))
        << QStringLiteral("Mean z-score %1").arg(Number(summary.MeanZScore))
        << QStringLiteral("Correlation %1").arg(summary.Correlation ? Number(*summary.Correlation) : QStringLiteral("not defined"));
  return lines.join(QLatin1Char('\n'));
}

// Keeps no copy of the results: rows, name and selection are read from the window at each paint,
// so code that changes them has to call update() on this widget.
class CrossValidationWindow::Scatter : public QWidget {
 public:
  explicit Scatter(CrossValidationWindow& owner) : QWidget(&owner), owner_(owner) {
    setObjectName(QStringLiteral("CrossValidationScatter"));
    setAccessibleName(QStringLiteral("Predicted against observed"));
    setMinimumSize(260, 260);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    PaintCrossValidationScatter(painter, QRectF(rect()), owner_.Rows(), owner_.name_, QApplication::font(), owner_.Selected());
  }
  void mouseReleaseEvent(QMouseEvent* event) override {
    if (event->button() != Qt::LeftButton) return;
    // The rectangle and font are those used for painting, so that the hit test meets the points
    // where they were drawn. A click away from every point yields no index and clears the
    // selection.
    owner_.Select(ScatterRowAt(QRectF(rect()), QApplication::font(), owner_.Rows(), event->position(), 8.0));
  }

 private:
  CrossValidationWindow& owner_;
};

CrossValidationWindow::CrossValidationWindow(MainWindow& window) : QWidget(&window, Qt::Window), window_(window) {
  setObjectName(QStringLiteral("CrossValidationWindow"));
  setWindowTitle(QStringLiteral("Cross-Validation"));
  auto* layout = new QVBoxLayout(this);
  about_ = new QLabel(this);
  about_->setObjectName(QStringLiteral("CrossValidationAbout"));
  about_->setTextFormat(Qt::PlainText);
  about_->setWordWrap(true);
  layout->addWidget(about_);

  auto* controls = new QHBoxLayout;
  auto* label = new QLabel(QStringLiteral("&Nearest neighbours:"), this);
  neighbours_ = new QSpinBox(this);
  neighbours_->setObjectName(QStringLiteral("CrossValidationNeighbours"));
  neighbours_->setAccessibleName(QStringLiteral("Nearest neighbours"));
  neighbours_->setRange(0, 1000000);
  // Shown in place of the number at the minimum, so 0 reads as "all other points".
  neighbours_->setSpecialValueText(QStringLiteral("all other points"));
  // The count is the main window's (a project keeps it), shown and changed here.
  neighbours_->setValue(static_cast<int>(std::min<std::int64_t>(window_.CrossValidationNeighbours().Nearest.value_or(0), 1000000)));
  connect(neighbours_, &QSpinBox::valueChanged, this, [this](int count) {
    std::optional<std::int64_t>& nearest = window_.CrossValidationNeighbours().Nearest;
    // Zero becomes an empty optional, the form in which the neighbourhood holds "all other
    // points"; 32 is stored as 32.
    if (count > 0) nearest = count;
    else nearest.reset();
    window_.CheckProjectModified();
  });
  label->setBuddy(neighbours_);
  run_ = new QPushButton(QStringLiteral("&Run"), this);
  run_->setObjectName(QStringLiteral("CrossValidationRun"));
  connect(run_, &QPushButton::clicked, this, [this] { Run(); });
  controls->addWidget(label);
  controls->addWidget(neighbours_);
  cancel_ = new QPushButton(QStringLiteral("Cancel"), this);
  cancel_->setObjectName(QStringLiteral("CrossValidationCancel"));
  cancel_->setEnabled(false);
  // Stop, unlike Drop, still lets the outcome reach Take, which restores the buttons and reports
  // that the run was stopped.
  connect(cancel_, &QPushButton::clicked, this, [this] { job_.Stop(); });
  controls->addWidget(run_);
  controls->addWidget(cancel_);
  controls->addStretch(1);
  layout->addLayout(controls);

  auto* split = new QSplitter(Qt::Horizontal, this);
  auto* left = new QWidget(split);
  auto* left_layout = new QVBoxLayout(left);
  left_layout->setContentsMargins(0, 0, 0, 0);
  summary_ = new QLabel(left);
  summary_->setObjectName(QStringLiteral("CrossValidationSummary"));
  summary_->setTextFormat(Qt::PlainText);
  summary_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  left_layout->addWidget(summary_);
  scatter_ = new Scatter(*this);
  // The plot moves into the left pane for its layout, but its owner_ reference keeps pointing at
  // this window, whose rows it draws.
  scatter_->setParent(left);
  left_layout->addWidget(scatter_, 1);
  split->addWidget(left);
  table_ = new QTableWidget(split);
  table_->setObjectName(QStringLiteral("CrossValidationTable"));
  table_->setColumnCount(8);
  table_->setHorizontalHeaderLabels({QStringLiteral("Line"), QStringLiteral("x"), QStringLiteral("y"), QStringLiteral("Observed"),
                                     QStringLiteral("Predicted"), QStringLiteral("Variance"), QStringLiteral("Residual"),
                                     QStringLiteral("z-score")});
  table_->verticalHeader()->setVisible(false);
  table_->setSelectionBehavior(QAbstractItemView::SelectRows);
  table_->setSelectionMode(QAbstractItemView::SingleSelection);
  table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  // The user may reorder the rows, so a row number says nothing about the position in rows_. That
  // index travels with the Line cell under kRowRole.
  table_->setSortingEnabled(true);
  table_->setTabKeyNavigation(false);
  connect(table_, &QTableWidget::itemSelectionChanged, this, [this] {
    const QList<QTableWidgetItem*> chosen = table_->selectedItems();
    // Selecting a row selects all its cells, and only the one in column 0 carries the index. An
    // empty selection, as when the table is cleared, falls through and leaves selected_ alone.
    for (QTableWidgetItem* item : chosen) {
      if (item->column() != 0) continue;
      selected_ = static_cast<std::size_t>(item->data(kRowRole).toULongLong());
      scatter_->update();
      ShowOnLocationMap();
      return;
    }
  });
  split->addWidget(table_);
  split->setStretchFactor(0, 1);
  split->setStretchFactor(1, 1);
  layout->addWidget(split, 1);

  status_ = new QLabel(this);
  status_->setObjectName(QStringLiteral("CrossValidationStatus"));
  status_->setTextFormat(Qt::PlainText);
  status_->setWordWrap(true);
  layout->addWidget(status_);
  CloseWithKeys(this);
  ResizeWithinScreen(this, QSize(980, 600));
}

CrossValidationWindow::~CrossValidationWindow() = default;

QString CrossValidationWindow::ValuesName() const {
  const AnalysisState& state = window_.State();
  // A transformed variable goes by its transformed name on the scatter's axes, since the values
  // plotted there are the transformed ones.
  return ToQ(state.ShownPreparation.Any() ? TransformedName(state.ShownPreparation.Transform, state.ParameterName) : state.ParameterName);
}

void CrossValidationWindow::Run() {
  const AnalysisState& state = window_.State();
  // The earlier run is dropped before its rows are cleared, so that a late result cannot fill the
  // window again under the new settings.
  job_.Drop();
  rows_.clear();
  selected_.reset();
  table_->setRowCount(0);
  summary_->clear();
  name_ = ValuesName();
  scatter_->update();
  if (!state.IsCalculated) {
    status_->setText(QStringLiteral("No variogram calculated."));
    return;
  }
  // A snapshot of the model and the neighbourhood. It goes into the job and comes back with the
  // result, so the results are stored with the settings they were made with, even if the user
  // changes the model meanwhile.
  CrossValidationRecord record;
  record.Model = state.CurrentModel();
  record.Neighbours = window_.CrossValidationNeighbours();
  // Makes a progress callback for one run, with its own memory of the last text. The callback runs
  // with the calculation, so it does not touch the label itself but hands the change over through
  // notify.
  const auto progress_of = [this](const BackgroundRuns::Notify& notify) {
    return [this, notify, shown = QString()](double remaining) mutable {
      if (remaining <= 0) return;
      const QString text = QStringLiteral("Cross-validating - Estimated time remaining: ") +
                           ToQ(FormatNumber(remaining, NumberPattern::MinutesSeconds));
      // The estimate changes once a second at most; an unchanged text is not posted again.
      if (text == shown) return;
      shown = text;
      // Handled on the window's thread, while this run is the current one.
      notify([this, text] { status_->setText(text); });
    };
  };
  // The model of coregionalization fitted to the variables of this analysis
  // (Analysis > Variables): the value is cokriged from every variable, with
  // the values the model was fitted to.
  const CoregionalizationRecord* fit = CurrentCoregionalization(state);
  // Both pointers stay null without a current fit, and the test below then falls through to
  // ordinary kriging.
  const CoregionalizationModel* lmc = fit ? &fit->Fitted : nullptr;
  const SharedSamples points = fit ? fit->Values : nullptr;
  // Cokriging needs at least two variables and a model of matching size: values of three variables
  // go only with a nugget matrix of size 3. If any part fails, the single variable is kriged
  // further down.
  if (lmc && points && points->VariableCount() >= 2 && lmc->Nugget.Size == static_cast<int>(points->VariableCount())) {
    // Remembered for FillTable, which adds an elevation column for points in 3-D.
    in3d_ = points->HasElevation();
    // An anisotropic model is evaluated at each lag's vector: say which.
    const QString anisotropy = lmc->Anis ? QStringLiteral(", with its anisotropy (azimuth %1\u00B0, ratio %2) along each pair's lag")
                                               .arg(ToQ(TenthDegrees(lmc->Anis->Azimuth)), ToQ(SignificantText(lmc->Anis->Ratio, 4)))
                                         : QString();
    about_->setText(QStringLiteral("Leave-one-out ordinary cokriging of %1 from %2 variables at %3, with the fitted model of "
                                   "coregionalization of Analysis > Variables%4.")
                        .arg(fit->Prepared.Any() ? ToQ(PreparationText(fit->Prepared, state.ParameterName)) + QStringLiteral(",")
                                                 : ToQ(state.ParameterName))
                        .arg(points->VariableCount())
                        .arg(ToQ(NeighbourhoodText(record.Neighbours)), anisotropy));
    // Run stays disabled while the job works, and Take enables it again for success, failure and
    // stop alike.
    run_->setEnabled(false);
    cancel_->setEnabled(true);
    status_->setText(QStringLiteral("Cross-validating\u2026"));
    // The model is copied into the job because lmc points into the analysis state, which can
    // change during the run. The points are held by a shared pointer and so outlive a change of
    // data.
    job_.Start(
        [points, model = *lmc, record, progress_of](std::stop_token stop, const BackgroundRuns::Notify& notify) {
          return CrossValidateCokriging(*points, model, record.Neighbours, stop, progress_of(notify));
        },
        [this, record, model = *lmc](Outcome<CrossValidation> outcome) {
          // Remembered only for a successful run; MarkStale later compares this copy with the fit
          // then in force.
          if (outcome) cokrigedWith_ = model;
          Take(std::move(outcome), record, true);
        });
    return;
  }
  // The values the variogram was calculated from: transformed and detrended
  // as it was, so that the model is checked on what it describes.
  const QString values = state.ShownPreparation.Any() ? ToQ(PreparationText(state.ShownPreparation, state.ParameterName)) : ToQ(state.ParameterName);
  // These are the samples as analysed, and not the whole file, so the line number is what ties a
  // result row to a point of the full data set.
  const SharedSamples samples = state.AnalysedSamples();
  in3d_ = samples->HasElevation();
  // Points in 3-D with a 3-D anisotropic model (fitted or entered): kriged with it, not with its bare structures.
  const VariogramModel3d* model3d = in3d_ ? state.Model3d() : nullptr;
  // Storing the anisotropy in the record does two things: it tells the job which form of kriging
  // to use, and it keeps the 3-D part of the model with the results.
  if (model3d) record.Anis3d = model3d->Anis;
  about_->setText(QStringLiteral("Leave-one-out ordinary kriging of %1 from %2, with the %3model: %4.")
                      .arg(values, ToQ(NeighbourhoodText(record.Neighbours)), model3d ? QStringLiteral("3-D ") : QString(),
                           ModelText(record.Model, record.Anis3d)));
  // A run beyond the time or memory this computer allows is not started.
  if (const Status affordable = CheckCrossValidationCost(*samples, record.Neighbours); !affordable) {
    // The reason is followed by a way out, since kriging from a limited number of neighbours costs
    // less than using all other points.
    status_->setText(ToQ(affordable.Problem) + QStringLiteral(" Choose a number of nearest neighbours (32, for example) to krige each point from "
                                                   "its nearest points only."));
    return;
  }
  run_->setEnabled(false);
  cancel_->setEnabled(true);
  status_->setText(QStringLiteral("Cross-validating\u2026"));
  job_.Start(
      [samples, record, progress_of](std::stop_token stop, const BackgroundRuns::Notify& notify) {
        // Decided from the record and not from model3d, because that pointer leads into the
        // analysis state and the job must not depend on it.
        if (record.Anis3d) {
          return CrossValidate(*samples, VariogramModel3d{record.Model, *record.Anis3d}, record.Neighbours, stop, progress_of(notify));
        }
        return CrossValidate(*samples, record.Model, record.Neighbours, stop, progress_of(notify));
      },
      [this, record](Outcome<CrossValidation> outcome) { Take(std::move(outcome), record, false); });
}

void CrossValidationWindow::Take(Outcome<CrossValidation> outcome, const CrossValidationRecord& record, bool cokriged) {
  // The buttons are restored before the outcome is looked at, so each of the returns below leaves
  // the window ready for another run.
  run_->setEnabled(true);
  cancel_->setEnabled(false);
  // An empty problem text means the run was stopped; otherwise the text gives the reason. The rows
  // are already gone at this point, because Run cleared them at its start.
  if (!outcome) {
    status_->setText(outcome.Problem.empty() ? QStringLiteral("The cross-validation was stopped.") : ToQ(outcome.Problem));
    return;
  }
  AnalysisState& state = window_.State();
  if (cokriged) {
    // The rows shown are no longer the kriging the study keeps, which the
    // report would print beside them.
    if (state.LastCrossValidation) {
      state.LastCrossValidation.reset();
      window_.CheckProjectModified();
    }
    // Only the rows are moved out of the outcome, so its summary can still be read on the next
    // line.
    rows_ = std::move(outcome->Rows);
    summary_->setText(CrossValidationSummaryText(outcome->Summary));
    const CoregionalizationRecord* fit = CurrentCoregionalization(state);
    status_->setText(QStringLiteral("%1 points. Values as the variograms of the variables used them%2, cokriged from every variable.")
                         .arg(rows_.size())
                         .arg(fit && fit->Prepared.Any() ? QStringLiteral(" (each ") + ToQ(PreparationText(fit->Prepared, "variable")) + QStringLiteral(")")
                                                         : QString()));
    FillTable();
    scatter_->update();
    return;
  }
  // Marks the rows as kriged, so that MarkStale goes by the stored cross-validation and not by an
  // earlier cokriging model.
  cokrigedWith_.reset();
  CrossValidationRecord kept = record;
  // The copy for the analysis state has to come before the rows are moved into the window; in the
  // other order the state would keep a result without rows.
  kept.Results = *outcome;
  state.LastCrossValidation = std::move(kept);
  window_.CheckProjectModified();  // a project keeps whether it was run
  rows_ = std::move(outcome->Rows);
  summary_->setText(CrossValidationSummaryText(outcome->Summary));
  status_->setText(QStringLiteral("%1 points. Values as the variogram used them%2.")
                       .arg(rows_.size())
                       .arg(state.ShownPreparation.Any() ? QStringLiteral(": ") + ToQ(PreparationText(state.ShownPreparation, state.ParameterName))
                                                         : QString()));
  FillTable();
  scatter_->update();
}

void CrossValidationWindow::FillTable() {
  // With sorting on, setting a cell in the sorted column could move its row at once, and the
  // remaining cells would land in the wrong rows.
  table_->setSortingEnabled(false);
  // Points with elevations show theirs after y; a survey in the plan keeps its eight columns.
  QStringList headers = {QStringLiteral("Line"), QStringLiteral("x"), QStringLiteral("y"), QStringLiteral("Observed"),
                         QStringLiteral("Predicted"), QStringLiteral("Variance"), QStringLiteral("Residual"), QStringLiteral("z-score")};
  // The header goes in at position 3, after Line, x and y. The values below lack the line number,
  // so the elevation goes in at position 2 there, and both end up in column 3.
  if (in3d_) headers.insert(3, QStringLiteral("elevation"));
  table_->setColumnCount(static_cast<int>(headers.size()));
  table_->setHorizontalHeaderLabels(headers);
  // With no rows this leaves an empty table under fresh headers, which is what Forget relies on.
  table_->setRowCount(static_cast<int>(rows_.size()));
  for (std::size_t i = 0; i < rows_.size(); ++i) {
    const CrossValidationRow& r = rows_[i];
    const int row = static_cast<int>(i);
    auto* line = new NumberItem(static_cast<double>(r.Line), QString::number(r.Line));
    // i is the position in rows_, recorded before any sorting, so a click on a sorted table still
    // finds its own result.
    line->setData(kRowRole, static_cast<qulonglong>(i));
    table_->setItem(row, 0, line);
    std::vector<double> values = {r.X, r.Y, r.Observed, r.Predicted, r.Variance, r.Residual, r.ZScore};
    if (in3d_) values.insert(values.begin() + 2, r.Z);
    for (std::size_t c = 0; c < values.size(); ++c) {
      table_->setItem(row, static_cast<int>(c) + 1, new NumberItem(values[c], Number(values[c])));
    }
  }
  table_->setSortingEnabled(true);
  // Each fill starts in order of file line, whatever column the user had sorted by before.
  table_->sortByColumn(0, Qt::AscendingOrder);
  table_->resizeColumnsToContents();
}

// Called for a click on the scatter. An empty index removes the mark there but leaves the table's
// own selection as it is.
void CrossValidationWindow::Select(std::optional<std::size_t> index) {
  selected_ = index;
  scatter_->update();
  if (!index) return;
  for (int row = 0; row < table_->rowCount(); ++row) {
    QTableWidgetItem* item = table_->item(row, 0);
    // The row is found by its stored index because the table may be sorted by any column: result 0
    // can stand in the last row.
    if (item && item->data(kRowRole).toULongLong() == *index) {
      // Selecting the row fires the table's selection signal, and that handler passes the point on
      // to the location map.
      table_->selectRow(row);
      table_->scrollToItem(item);
      return;
    }
  }
}

void CrossValidationWindow::closeEvent(QCloseEvent* event) {
  // Closing the window stops a run in progress: its result would only be shown in a window no longer open.
  if (job_.Busy()) job_.Stop();
  QWidget::closeEvent(event);
}

void CrossValidationWindow::ShowOnLocationMap() {
  auto* map = window_.Views().findChild<LocationMapWindow*>(QStringLiteral("LocationMapWindow"), Qt::FindDirectChildrenOnly);
  // Nothing happens unless the map is open and the selection lies within the current rows.
  if (!map || !selected_ || *selected_ >= rows_.size()) return;
  const SampleSet& all = *window_.State().Points;
  for (std::size_t i = 0; i < all.Points.size(); ++i) {
    // The map expects an index into the full data set, which need not equal the one in rows_, so
    // the point is found by its file line and the first match is taken.
    if (all.LineOf(i) == rows_[*selected_].Line) {
      map->SelectPoint(i);
      return;
    }
  }
}

void CrossValidationWindow::MarkStale() {
  // During a run there is nothing to mark, as Run has cleared the rows, and an empty table has no
  // results that could be out of date.
  if (job_.Busy() || rows_.empty()) return;
  // Cokriged rows are judged by the model itself: if the fit in force equals the copy kept from
  // the run, they still hold. A fit that is gone or different makes them stale, yet they stay on
  // screen and only the status text changes.
  if (cokrigedWith_) {
    const CoregionalizationRecord* shown = CurrentCoregionalization(window_.State());
    if (shown && shown->Fitted == *cokrigedWith_) return;
    status_->setText(QStringLiteral("The model of coregionalization has changed since this cross-validation: Run checks the one "
                                    "shown now."));
    return;
  }
  // Kriged rows are current as long as the analysis state still offers a stored cross-validation
  // that matches it.
  if (CurrentCrossValidation(window_.State())) return;
  status_->setText(QStringLiteral("The model or the variogram has changed since this cross-validation: Run checks the one shown now."));
}

void CrossValidationWindow::Forget() {
  job_.Drop();  // a run's result that is still on its way is not taken
  cokrigedWith_.reset();
  // A dropped run never reaches Take, so the buttons have to be reset here; otherwise Run would
  // stay disabled.
  run_->setEnabled(true);
  cancel_->setEnabled(false);
  rows_.clear();
  selected_.reset();
  // Nothing of the old file stays: its values' name on the scatter's axes
  // and its elevation column in the table.
  name_.clear();
  in3d_ = false;
  // Has to follow the clearing of rows_ and in3d_, since it rebuilds the headers and row count
  // from them: eight columns and no rows.
  FillTable();
  summary_->clear();
  about_->clear();
  status_->setText(QStringLiteral("No variogram calculated."));
  scatter_->update();
}

void ShowCrossValidation(MainWindow& window) {
  auto* cv = window.findChild<CrossValidationWindow*>(QStringLiteral("CrossValidationWindow"), Qt::FindDirectChildrenOnly);
  if (!cv) {
    cv = new CrossValidationWindow(window);
    // The connections are made once, with the new window as context. Three signals only question
    // the results shown, whereas a data reset discards them.
    QObject::connect(&window, &MainWindow::ModelChanged, cv, [cv] { cv->MarkStale(); });
    QObject::connect(&window, &MainWindow::VariogramShown, cv, [cv] { cv->MarkStale(); });
    QObject::connect(&window, &MainWindow::CoregionalizationChanged, cv, [cv] { cv->MarkStale(); });
    QObject::connect(&window, &MainWindow::DataReset, cv, [cv] { cv->Forget(); });
  }
  cv->show();
  cv->raise();
  cv->activateWindow();
  // Opening the window starts a new run each time, even if it was already open with results.
  cv->Run();
}

}  // namespace kardelo
