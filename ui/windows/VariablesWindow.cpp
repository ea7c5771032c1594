#include "ui/windows/VariablesWindow.h"

#include <QApplication>
#include <QLabel>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPushButton>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <memory>

#include "core/formats/MultiVariogramCsv.h"
#include "core/formats/NumberFormat.h"
#include "core/reading/LineSelection.h"
#include "core/reading/VariableSelection.h"
#include "core/models/CoregionalizationOf.h"
#include "core/models/ModelTable.h"
#include "draw/LocaleFormat.h"
#include "draw/VariablesDrawing.h"
#include "ui/commands/CalculateCommand.h"
#include "ui/windows/CrossValidationWindow.h"
#include "ui/windows/MainWindow.h"
#include "ui/windows/ViewWindow.h"

namespace kardelo {
namespace {

const QString kTitle = QStringLiteral("Variables");
constexpr double kMargin = 6.0;  // pixels around the matrix

}  // namespace

// The matrix of plots; a click on one shows it in the main window.
class VariablesWindow::View : public QWidget {
 public:
  explicit View(VariablesWindow& owner) : QWidget(&owner), owner_(owner) {
    setObjectName(QStringLiteral("VariablesView"));
    setMinimumSize(300, 300);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    setAccessibleName(kTitle);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    PaintVariablesMatrix(painter, QRectF(rect()).adjusted(kMargin, kMargin, -kMargin, -kMargin), owner_.Matrix(), QApplication::font(),
                         owner_.Fitted());
  }
  void mouseReleaseEvent(QMouseEvent* event) override {
    if (event->button() != Qt::LeftButton) return;
    if (const auto cell = owner_.CellAt(event->position())) owner_.OpenInMainPlot(cell->first, cell->second);
  }

 private:
  VariablesWindow& owner_;
};

VariablesWindow::VariablesWindow(MainWindow& window) : QWidget(&window, Qt::Window), window_(window) {
  setObjectName(QStringLiteral("VariablesWindow"));
  setWindowTitle(kTitle);
  setAttribute(Qt::WA_DeleteOnClose, false);
  auto* layout = new QVBoxLayout(this);
  view_ = new View(*this);
  layout->addWidget(view_, 1);
  status_ = new QLabel(this);
  status_->setObjectName(QStringLiteral("VariablesStatus"));
  status_->setTextFormat(Qt::PlainText);  // it names the file's columns
  status_->setWordWrap(true);
  status_->setMinimumHeight(status_->fontMetrics().lineSpacing() * 5);  // the notes on gaps run to several lines
  status_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  auto* row = new QHBoxLayout;
  row->addWidget(status_, 1);
  fit_ = new QPushButton(QStringLiteral("&Fit Model"), this);
  fit_->setObjectName(QStringLiteral("VariablesFitModel"));
  fit_->setEnabled(false);
  connect(fit_, &QPushButton::clicked, this, [this] { FitModel(); });
  row->addWidget(fit_, 0, Qt::AlignTop);
  layout->addLayout(row);
  CloseWithKeys(this);
  ResizeWithinScreen(this, QSize(640, 680));
  refresh_ = NextTurnTimer(this, [this] {
    soon_ = false;
    Refresh();
  });
}

VariablesWindow::~VariablesWindow() = default;

void VariablesWindow::RefreshSoon() {
  soon_ = true;
  refresh_->start();
}

void VariablesWindow::Clear() {
  job_.Drop();
  fitJob_.Drop();
  fitted_.reset();
  FitChanged();
  fit_->setEnabled(false);
  refresh_->stop();
  soon_ = false;
  matrix_ = MultiVariogram{};
  variables_.reset();
  pointsOf_ = nullptr;
  gridOf_ = BinGrid{};
  optionsOf_ = VariogramOptions{};
  status_->setText(QStringLiteral("No variogram calculated."));
  view_->update();
}

void VariablesWindow::OnResultsHidden() {
  const AnalysisState& state = window_.State();
  if (!state.IsCalculated || state.Result.Grid.BinCount == 0 || state.IncludedPoints().get() != pointsOf_) Clear();
}

void VariablesWindow::Refresh() {
  const AnalysisState& state = window_.State();
  if (!state.IsCalculated || state.Result.Grid.BinCount == 0) {
    Clear();
    return;
  }
  VariogramOptions options = state.Result.Options;
  options.Estimate = Estimator::Classical;  // the robust estimator has no cross-variograms
  if (state.IncludedPoints().get() == pointsOf_ && state.Result.Grid == gridOf_ && options == optionsOf_) return;
  pointsOf_ = state.IncludedPoints().get();
  gridOf_ = state.Result.Grid;
  optionsOf_ = options;
  fitJob_.Drop();
  fitted_.reset();
  FitChanged();
  fit_->setEnabled(false);
  status_->setText(QStringLiteral("Calculating the variograms of the variables\u2026"));
  const SharedSamples points = state.IncludedPoints();
  // A table with further values is read again as the batch command reads
  // it: a row without the first value still holds the others.
  const std::shared_ptr<const Table> table = state.SourceColumns.MoreValues.empty() ? nullptr : state.Source;
  const ColumnChoice columns = state.SourceColumns;
  const std::vector<double> codes = state.MissingCodes;
  const std::vector<std::int64_t> masked = state.MaskedLines;
  const BinGrid grid = gridOf_;
  const EngineSettings engine = window_.Engine();
  job_.Start(
      [points, table, columns, codes, masked, grid, options, engine](std::stop_token stop, const BackgroundRuns::Notify&) -> Outcome<VariablesRun> {
        VariablesRun run;
        run.Points = points;
        if (table) {
          Outcome<SampleSet> read = SelectVariables(*table, columns, codes);
          if (!read) return Outcome<VariablesRun>::Failure(read.Problem);
          if (!masked.empty()) *read = std::move(ExcludeLines(*read, SelectLines(masked)).Kept);
          run.Points = std::make_shared<const SampleSet>(std::move(*read));
        }
        if (stop.stop_requested()) return Outcome<VariablesRun>::Stopped();
        Outcome<MultiVariogram> matrix = CalculateVariograms(*run.Points, grid, options, CrossKind::Cross, {}, stop, engine);
        if (matrix.Cancelled) return Outcome<VariablesRun>::Stopped();
        if (!matrix) return Outcome<VariablesRun>::Failure(matrix.Problem);
        run.Matrix = std::move(*matrix);
        return Outcome<VariablesRun>::Of(std::move(run));
      },
      [this](Outcome<VariablesRun> outcome) { Take(std::move(outcome)); });
}

void VariablesWindow::Take(Outcome<VariablesRun> outcome) {
  if (!outcome) {
    matrix_ = MultiVariogram{};
    variables_.reset();
    pointsOf_ = nullptr;
    status_->setText(outcome.Problem.empty() ? QStringLiteral("The calculation was stopped.") : ToQ(outcome.Problem));
    view_->update();
    return;
  }
  matrix_ = std::move(outcome->Matrix);
  variables_ = std::move(outcome->Points);
  const AnalysisState& state = window_.State();
  QString status;
  if (matrix_.Variables == 1) {
    status = QStringLiteral("The file was read with one variable: choose further values when it is opened (Open, or Analysis > "
                            "Variable) to see their variograms and cross-variograms.");
  } else {
    status = QStringLiteral("%1 variables: direct variograms on the diagonal, cross-variograms above it (pairs counted once), "
                            "omnidirectional. Click a plot on the diagonal to show it in the main window.")
                 .arg(matrix_.Variables);
  }
  if (state.Result.Options.Estimate == Estimator::CressieHawkins) {
    status += QStringLiteral(" The Cressie-Hawkins estimator has no cross-variograms: these take the classical estimator.");
  }
  if (state.ShownPreparation.Any()) {
    status += QStringLiteral(" They are of the values as read: the transform and trend of the main variogram are not applied.");
  }
  for (const std::string& note : matrix_.Notes) status += QStringLiteral(" ") + ToQ(note);
  status_->setText(status);
  fit_->setEnabled(matrix_.Variables > 1);
  view_->update();
}

namespace {

// The structures of the main window's model: a nested model's types, else
// its one model; a Spherical for a model without a sill.
std::vector<Model> StructuresOf(const AnalysisState& state) {
  std::vector<Model> types;
  if (state.Structures) {
    for (const auto& s : state.Structures->Structures) {
      if (ModelUsesSill(s.Type)) types.push_back(s.Type);
    }
  } else if (ModelUsesSill(state.ModelName)) {
    types.push_back(state.ModelName);
  }
  if (types.empty()) types.push_back(Model::Spherical);
  return types;
}

QString Numbers(const std::vector<double>& values) {
  QStringList texts;
  for (const double v : values) texts << ToQ(SignificantText(v, 4));
  return texts.join(QStringLiteral(", "));
}

}  // namespace

void VariablesWindow::FitModel() {
  if (matrix_.Variables < 2 || job_.Busy() || fitJob_.Busy()) return;
  Outcome<CoregionalizationData> data = CoregionalizationDataOf(matrix_);
  if (!data) {
    status_->setText(ToQ(data.Problem));
    return;
  }
  const AnalysisState& state = window_.State();
  const std::vector<Model> structures = StructuresOf(state);
  LmcOptions options;
  if (state.LastNestedFit) options.Weights = state.LastNestedFit->Weights;
  else if (state.LastFit) options.Weights = state.LastFit->Weights;
  if (options.Weights == Weighting::Cressie) options.Weights = Weighting::PairsOverH2;  // not linear in the sills
  fitted_.reset();
  FitChanged();
  fit_->setEnabled(false);
  status_->setText(QStringLiteral("Fitting the model of coregionalization\u2026"));
  view_->update();
  fitJob_.Start([data = std::move(*data), structures, options](std::stop_token, const BackgroundRuns::Notify&) {
        return Outcome<LmcFitResult>::Of(FitCoregionalization(data, structures, options));
      },
      [this, structures, weights = options.Weights](Outcome<LmcFitResult> outcome) { TakeFit(std::move(outcome), structures, weights); });
}

void VariablesWindow::TakeFit(Outcome<LmcFitResult> outcome, const std::vector<Model>& structures, Weighting weights) {
  fit_->setEnabled(matrix_.Variables > 1);
  if (!outcome) {
    status_->setText(outcome.Problem.empty() ? QStringLiteral("The fit was stopped.") : ToQ(outcome.Problem));
    return;
  }
  const LmcFitResult& fit = *outcome;
  if (!fit.Ok) {
    status_->setText(QStringLiteral("The model of coregionalization could not be fitted: ") + ToQ(fit.Note));
    view_->update();
    return;
  }
  fitted_ = fit.Fitted;
  FitChanged();
  QStringList names;
  for (const Model type : structures) names << ToQ(std::string(ModelNameText(type)));
  QString status = QStringLiteral("Nugget + %1 fitted to every variogram at once (%2): weighted sum of squares %3.")
                       .arg(names.join(QStringLiteral(" + ")), ToQ(std::string(WeightingName(weights))),
                            ToQ(SignificantText(fit.WeightedSS, 6)));
  if (fit.NextBasinSS) {
    status += QStringLiteral(" The next-best optimum: %1 at ranges %2.").arg(ToQ(SignificantText(*fit.NextBasinSS, 6)), Numbers(fit.NextBasinRanges));
  } else if (fit.BasinsRefined > 0) {
    status += QStringLiteral(" Every basin searched led to this optimum.");
  }
  QStringList eigen;
  for (std::size_t k = 0; k < fit.MatrixEigenvalues.size(); ++k) {
    eigen << (k == 0 ? QStringLiteral("nugget ") : QStringLiteral("structure %1 ").arg(k)) + Numbers(fit.MatrixEigenvalues[k]);
  }
  status += QStringLiteral(" Eigenvalues: ") + eigen.join(QStringLiteral("; ")) + QStringLiteral(".");
  if (!fit.Note.empty()) status += QStringLiteral(" ") + ToQ(fit.Note);
  status_->setText(status);
  view_->update();
}

QRectF VariablesWindow::CellRect(std::size_t first, std::size_t second) const {
  return VariablesCellRect(QRectF(view_->rect()).adjusted(kMargin, kMargin, -kMargin, -kMargin), matrix_.Variables, first, second);
}

const MultiVariogram* VariablesWindow::ShownMatrix() const {
  const AnalysisState& state = window_.State();
  if (job_.Busy() || matrix_.Variables < 2 || !state.IsCalculated || state.IncludedPoints().get() != pointsOf_) return nullptr;
  return &matrix_;
}

std::optional<std::pair<std::size_t, std::size_t>> VariablesWindow::CellAt(QPointF pixel) const {
  for (const VariablePairVariogram& pair : matrix_.Pairs) {
    if (CellRect(pair.First, pair.Second).contains(pixel)) return std::pair{pair.First, pair.Second};
  }
  return std::nullopt;
}

void VariablesWindow::OpenInMainPlot(std::size_t first, std::size_t second) {
  const VariablePairVariogram* pair = matrix_.Find(first, second);
  AnalysisState& state = window_.State();
  if (!pair || !variables_ || window_.Running() || !state.IsCalculated || state.IncludedPoints().get() != pointsOf_) return;
  if (first != second) {
    // The main window's table, fit, exports, cross-validation and report are
    // those of one variable's values: a cross-variogram there would be
    // fitted, exported and printed as if it were one.
    status_->setText(QStringLiteral("%1 is a cross-variogram: the main window shows the variogram of one variable, so click a plot "
                                    "on the diagonal to show it there.")
                         .arg(VariablesPlotTitle(matrix_, first, second)));
    return;
  }
  const SharedSamples included = variables_;
  CalculatedFrom from;
  // The values of that variable at the points where it is measured, as the main window's other views take them.
  std::vector<std::size_t> measured;
  for (std::size_t i = 0; i < included->size(); ++i) {
    if (!std::isnan(included->ValueOf(first, i))) measured.push_back(i);
  }
  from.Analysed = std::make_shared<const SampleSet>(included->Taken(measured).WithFirstVariable(first));
  ShowNewVariogram(window_, pair->Result, from, false);
  state.ShownVariable = first;  // what a saved project names as its value column
  window_.SetStatus(QStringLiteral("  %1 variogram (Analysis > Variables)  ").arg(VariablesPlotTitle(matrix_, first, second)));
}

void ShowVariables(MainWindow& window) {
  auto* view = window.findChild<VariablesWindow*>(QStringLiteral("VariablesWindow"), Qt::FindDirectChildrenOnly);
  if (!view) {
    view = new VariablesWindow(window);
    QObject::connect(&window, &MainWindow::VariogramShown, view, [view] {
      if (view->isVisible()) view->RefreshSoon();
    });
    QObject::connect(&window, &MainWindow::ResultsHidden, view, [view] { view->OnResultsHidden(); });
    QObject::connect(&window, &MainWindow::DataReset, view, [view] { view->Clear(); });
    // Cross-validation cokriged with the fitted model learns when it changes.
    view->OnFitChanged([&window] {
      if (auto* cv = window.findChild<CrossValidationWindow*>(QStringLiteral("CrossValidationWindow"), Qt::FindDirectChildrenOnly)) {
        cv->MarkStale();
      }
    });
  }
  view->show();
  view->raise();
  view->activateWindow();
  view->Refresh();
}

}  // namespace kardelo
