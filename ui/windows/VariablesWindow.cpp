/*
 * Shows the direct and cross-variograms of the open file's variables as a matrix of plots and fits
 * one model of coregionalization to them. Refresh compares the main window's result with the one
 * the matrix was made for and, when they differ, starts a background run whose outcome goes to
 * Take. FitModel then works on that matrix, and TakeFit stores the model in the shared analysis
 * state, from where Fitted reads it back for painting, for the report lines and for the
 * cross-variogram window. Samples are held as shared sets, and comparing these handles tells
 * whether a matrix or a fit still belongs to what is shown.
 */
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
#include "core/preparation/Transforms.h"
#include "core/models/CoregionalizationOf.h"
#include "core/models/ModelTable.h"
#include "draw/LocaleFormat.h"
#include "draw/VariablesDrawing.h"
#include "ui/commands/CalculateCommand.h"
#include "ui/dialogs/ModelStructuresDialog.h"
#include "ui/windows/CrossVariogramWindow.h"
#include "ui/windows/MainWindow.h"
#include "ui/windows/ViewWindow.h"

namespace kardelo {
namespace {

const QString kTitle = QStringLiteral("Variables");
// The painting and CellRect both inset the view by this margin; if they differed, clicks would
// land beside the plots that are drawn.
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
  // Asks the owner for the matrix and the model at every repaint, so the view holds no copy that
  // could go stale; a change of either only needs update().
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    PaintVariablesMatrix(painter, QRectF(rect()).adjusted(kMargin, kMargin, -kMargin, -kMargin), owner_.Matrix(), QApplication::font(),
                         owner_.Fitted());
  }
  void mouseReleaseEvent(QMouseEvent* event) override {
    if (event->button() != Qt::LeftButton) return;
    // A release on the margin or between the plots finds no cell and does nothing.
    if (const auto cell = owner_.CellAt(event->position())) owner_.OpenInMainPlot(cell->first, cell->second);
  }

 private:
  VariablesWindow& owner_;
};

VariablesWindow::VariablesWindow(MainWindow& window) : QWidget(&window, Qt::Window), window_(window) {
  // ShowVariables finds the window again by this object name, so the two must stay the same.
  setObjectName(QStringLiteral("VariablesWindow"));
  setWindowTitle(kTitle);
  // Closing only hides the window: the matrix and the connections made in ShowVariables are kept
  // for the next time it is shown.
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
  // Stays disabled until Take has a matrix of at least two variables; one variable has nothing to
  // coregionalize.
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

// Puts the refresh off to the timer instead of calculating inside the caller's signal; soon_ stays
// set until the timer fires or Clear cancels it.
void VariablesWindow::RefreshSoon() {
  soon_ = true;
  refresh_->start();
}

// Returns the window to its empty state. Both jobs are dropped first, so that no outcome of the
// old values arrives afterwards, and the four values Refresh compares are reset, so that the next
// result is calculated even if it equals the last one. The model in the analysis state is left as
// it is.
void VariablesWindow::Clear() {
  job_.Drop();
  fitJob_.Drop();
  fit_->setEnabled(false);
  refresh_->stop();
  soon_ = false;
  matrix_ = MultiVariogram{};
  variables_.reset();
  trends_.clear();
  pointsOf_.reset();
  gridOf_ = BinGrid{};
  optionsOf_ = VariogramOptions{};
  preparedOf_ = Preparation{};
  facts_.reset();
  if (cross_) cross_->Clear();
  status_->setText(QStringLiteral("No variogram calculated."));
  view_->update();
}

// Hidden results do not always mean lost ones: the matrix stays while the state still has a
// calculated variogram with bins on the same included points, and is cleared otherwise.
void VariablesWindow::OnResultsHidden() {
  const AnalysisState& state = window_.State();
  if (!state.IsCalculated || state.Result.Grid.BinCount == 0 || state.IncludedPoints() != pointsOf_) Clear();
}

namespace {

// The matrix of `samples` as the main variogram takes its options: the
// Cressie-Hawkins estimator for the direct variograms, which alone it is
// defined for, and the classical one for the cross-variograms.
Outcome<MultiVariogram> MatrixOf(const SampleSet& samples, const BinGrid& grid, const VariogramOptions& options, std::stop_token stop,
                                 const EngineSettings& engine) {
  if (options.Estimate != Estimator::CressieHawkins) return CalculateVariograms(samples, grid, options, CrossKind::Cross, {}, stop, engine);
  // One variable has no cross-variograms, so a single pass with the chosen estimator is enough and
  // the classical pass below is skipped.
  if (samples.VariableCount() < 2) return CalculateVariograms(samples, grid, options, CrossKind::None, {}, stop, engine);
  VariogramOptions classical = options;
  classical.Estimate = Estimator::Classical;
  Outcome<MultiVariogram> matrix = CalculateVariograms(samples, grid, classical, CrossKind::Cross, {}, stop, engine);
  if (!matrix) return matrix;
  Outcome<MultiVariogram> direct = CalculateVariograms(samples, grid, options, CrossKind::None, {}, stop, engine);
  if (!direct) return direct;
  // The classical pass filled the diagonal as well; each direct variogram there is replaced by its
  // Cressie-Hawkins counterpart, and pairs of two different variables are left alone. With
  // variables 0 and 1, the pairs (0,0) and (1,1) are replaced and (0,1) stays classical.
  for (VariablePairVariogram& pair : matrix->Pairs) {
    if (pair.First != pair.Second) continue;
    if (const VariablePairVariogram* robust = direct->Find(pair.First, pair.First)) pair = *robust;
  }
  // Both passes read the same samples and can report the same thing, so a note of the second is
  // added only if the first did not already give it.
  for (const std::string& note : direct->Notes) {
    if (std::find(matrix->Notes.begin(), matrix->Notes.end(), note) == matrix->Notes.end()) matrix->Notes.push_back(note);
  }
  // The classical pass left its own estimator in the options. The chosen one is put back, because
  // Take reads it to tell the user that the cross-variograms are classical.
  matrix->Options.Estimate = options.Estimate;
  return matrix;
}

}  // namespace

// Starts a new run only when the points, the grid, the options or the preparation differ from
// those of the matrix held. The four are recorded before the run starts, so a second call during
// the run returns early instead of starting it again.
void VariablesWindow::Refresh() {
  const AnalysisState& state = window_.State();
  if (!state.IsCalculated || state.Result.Grid.BinCount == 0) {
    Clear();
    return;
  }
  const VariogramOptions options = state.Result.Options;
  const Preparation prepared = state.ShownPreparation;
  // An early return here also keeps a fitted model, which the code below would discard.
  if (state.IncludedPoints() == pointsOf_ && state.Result.Grid == gridOf_ && options == optionsOf_ && prepared == preparedOf_) return;
  pointsOf_ = state.IncludedPoints();
  gridOf_ = state.Result.Grid;
  optionsOf_ = options;
  preparedOf_ = prepared;
  // A fit still in progress was started on the earlier matrix, so its outcome must not reach
  // TakeFit.
  fitJob_.Drop();
  // A fit of other values no longer describes these.
  if (window_.State().LastCoregionalization) {
    window_.State().LastCoregionalization.reset();
    window_.Notify(WindowEvent::CoregionalizationChanged);
  }
  fit_->setEnabled(false);
  status_->setText(QStringLiteral("Calculating the variograms of the variables\u2026"));
  // The points of every variable, read when the file was opened: a row
  // without the first value still holds the others. Without further values
  // the included points are the one variable's.
  const SharedSamples points = pointsOf_;
  const SharedSamples all = state.VariablePoints;
  // A problem in reading the variables matters only when further columns were chosen and the
  // file's source is known; otherwise the text stays empty and the run goes ahead.
  const std::string unread = state.SourceColumns.MoreValues.empty() || !state.Source ? std::string() : state.VariablePointsProblem;
  // The job gets its own copies and shared handles of all it needs, so it does not read the
  // analysis state while the window may be changing it.
  const std::vector<std::int64_t> masked = state.MaskedLines;
  const BinGrid grid = gridOf_;
  const EngineSettings engine = window_.Engine();
  job_.Start(
      [points, all, unread, masked, grid, options, prepared, engine](std::stop_token stop, const BackgroundRuns::Notify&) -> Outcome<VariablesRun> {
        if (!unread.empty()) return Outcome<VariablesRun>::Failure(unread);
        SampleSet values = all ? *all : *points;
        // Masked lines are removed here only from the set of every variable; the included points,
        // used when there is no such set, are taken as they come.
        if (all && !masked.empty()) values = std::move(ExcludeLines(values, SelectLines(masked)).Kept);
        VariablesRun run;
        // One entry per variable, empty where no trend was removed, so that a variable's index
        // also finds its trend when no preparation is made.
        run.Trends.assign(values.VariableCount(), std::nullopt);
        if (prepared.Any()) {
          Outcome<PreparedVariables> done = PrepareEachVariable(values, prepared, stop);
          // A stop is told apart before the failure test, so that it is passed on as a stop and
          // not as a problem with an empty text.
          if (done.Cancelled) return Outcome<VariablesRun>::Stopped();
          if (!done) return Outcome<VariablesRun>::Failure(done.Problem);
          values = std::move(done->Samples);
          run.Trends = std::move(done->Trends);
        }
        if (stop.stop_requested()) return Outcome<VariablesRun>::Stopped();
        Outcome<MultiVariogram> matrix = MatrixOf(values, grid, options, stop, engine);
        if (matrix.Cancelled) return Outcome<VariablesRun>::Stopped();
        if (!matrix) return Outcome<VariablesRun>::Failure(matrix.Problem);
        run.Matrix = std::move(*matrix);
        // The values are moved only now, since MatrixOf still needed them. Each run makes a new
        // shared set, and that is how Fitted tells a model of this matrix from one of an earlier
        // run.
        run.Points = std::make_shared<const SampleSet>(std::move(values));
        return Outcome<VariablesRun>::Of(std::move(run));
      },
      [this](Outcome<VariablesRun> outcome) { Take(std::move(outcome)); });
}

QString VariablesWindow::AnalysisText() const {
  // What the variables' values are ("log(Cd), log(Ni), each with its linear
  // trend removed"), then the estimator and directions, as the main window's
  // status line says them of one variable.
  QStringList parts;
  // Without a preparation the names are left out; if the options have nothing to tell either, the
  // result is empty and Take adds no sentence for it.
  if (preparedOf_.Any()) {
    QStringList names;
    // One variable without a column name (a classic file) is the main window's parameter.
    const std::string& parameter = window_.State().ParameterName;
    for (std::size_t v = 0; v < matrix_.Variables; ++v) {
      const bool nameless = matrix_.Variables == 1 && (matrix_.Names.empty() || matrix_.Names[0].empty()) && !parameter.empty();
      names << ToQ(TransformedName(preparedOf_.Transform, nameless ? parameter : VariableLabel(matrix_, v)));
    }
    QString text = names.join(QStringLiteral(", "));
    if (preparedOf_.Trend != TrendKind::None) {
      text += (matrix_.Variables > 1 ? QStringLiteral(", each with its %1 trend removed") : QStringLiteral(", %1 trend removed"))
                  .arg(ToQ(std::string(TrendKindName(preparedOf_.Trend))));
    }
    parts << text;
  }
  if (const std::string options = DescribeVariogramOptions(optionsOf_); !options.empty()) parts << ToQ(options);
  return parts.join(QStringLiteral("; "));
}

// Puts a finished run on show. After a failure or a stop the matrix is emptied and pointsOf_
// reset, so that the next Refresh tries again instead of taking the failed result for the current
// one; the fit button stays disabled, as Refresh left it.
void VariablesWindow::Take(Outcome<VariablesRun> outcome) {
  if (cross_) cross_->Clear();  // of the matrix that was shown
  if (!outcome) {
    matrix_ = MultiVariogram{};
    variables_.reset();
    trends_.clear();
    pointsOf_.reset();
    status_->setText(outcome.Problem.empty() ? QStringLiteral("The calculation was stopped.") : ToQ(outcome.Problem));
    view_->update();
    return;
  }
  matrix_ = std::move(outcome->Matrix);
  variables_ = std::move(outcome->Points);
  trends_ = std::move(outcome->Trends);
  QString status;
  if (matrix_.Variables == 1) {
    status = QStringLiteral("The file was read with one variable: choose further values when it is opened (Open, or Analysis > "
                            "Variable) to see their variograms and cross-variograms.");
  } else {
    status = QStringLiteral("%1 variables: direct variograms on the diagonal, cross-variograms above it (pairs counted once)%2. "
                            "Click a plot on the diagonal to show it in the main window, one above it to open it large.")
                 .arg(matrix_.Variables)
                 .arg(matrix_.Options.Azimuths.empty() ? QStringLiteral(", omnidirectional") : QString());
  }
  if (const QString analysis = AnalysisText(); !analysis.isEmpty()) status += QStringLiteral(" Analysed: ") + analysis + QStringLiteral(".");
  if (matrix_.Options.Estimate == Estimator::CressieHawkins && matrix_.Variables > 1) {
    status += QStringLiteral(" The Cressie-Hawkins estimator has no cross-variograms: these take the classical estimator.");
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

// "azimuth 30.0°, ratio 0.5".
QString AnisotropyText(const Anisotropy& anis) {
  return QStringLiteral("azimuth %1\u00B0, ratio %2").arg(ToQ(TenthDegrees(anis.Azimuth)), ToQ(SignificantText(anis.Ratio, 4)));
}

// The axes among `azimuths` (degrees): directions 180 degrees apart are one.
std::size_t AxesOf(const std::vector<double>& azimuths) {
  std::vector<double> axes;
  for (const double a : azimuths) {
    double axis = std::fmod(a, 180.0);
    // std::fmod keeps the sign of its first argument, so -30 stays -30 and becomes 150 here.
    if (axis < 0) axis += 180.0;
    const bool known = std::any_of(axes.begin(), axes.end(), [axis](double b) {
      const double d = std::abs(axis - b);
      // The distance is also measured across the 0/180 seam: an axis a hair below 180 lies almost
      // 180 from 0, yet 180 - d is close to zero and the two count as one.
      return std::min(d, 180.0 - d) < 1e-9;
    });
    if (!known) axes.push_back(axis);
  }
  return axes.size();
}

// The anisotropic fit's options from the main window's structures and what
// it holds of them: the azimuth and ratio of its anisotropy, the ranges of
// its bounded structures (in the order StructuresOf takes them) and the
// range bound.
void HoldAsTheMainWindow(const AnalysisState& state, LmcOptions& options) {
  options.FitAnisotropy = true;
  if (!state.Structures) return;
  const VariogramModel& model = *state.Structures;
  const ParameterHolds& holds = state.StructureHolds;
  if (model.Anis && holds.Azimuth) options.FixedAzimuth = model.Anis->Azimuth;
  if (model.Anis && holds.Ratio) options.FixedRatio = model.Anis->Ratio;
  // Bounded by the shorter of the two lists, as there may be fewer holds than structures.
  for (std::size_t i = 0; i < model.Structures.size() && i < holds.Range.size(); ++i) {
    if (!ModelUsesSill(model.Structures[i].Type)) continue;
    // A free range still adds an empty entry, which keeps the positions. With ranges 100 (held), a
    // structure without a sill, and 300 (free), the list becomes 100 and none: two entries for the
    // two structures fitted.
    options.FixedRanges.push_back(holds.Range[i] ? std::optional<double>(model.Structures[i].Range) : std::nullopt);
  }
  options.RangeMax = holds.RangeMax;
}

}  // namespace

// Fits the matrix on show in the background. The checks that can refuse come before the earlier
// model is discarded, so a refusal leaves that model in place and only changes the status text.
// Nothing starts while a matrix or another fit is being computed.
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
  // Takes the weighting of the main window's last nested fit, else of its last single fit, else
  // the default of LmcOptions.
  if (state.LastNestedFit) options.Weights = state.LastNestedFit->Weights;
  else if (state.LastFit) options.Weights = state.LastFit->Weights;
  if (options.Weights == Weighting::Cressie) options.Weights = Weighting::PairsOverH2;  // not linear in the sills
  if (state.FitAnisotropy && state.Structures && variables_ && variables_->HasElevation()) {
    status_->setText(QStringLiteral("The main window fits an anisotropy (Analysis > Model Structures), and these points have an "
                                    "elevation: their model of coregionalization takes isotropic structures only yet. Fit the "
                                    "structures without an anisotropy. Nothing was fitted."));
    return;
  }
  if (state.FitAnisotropy && state.Structures) {
    // The main window fits the anisotropy of its structures: the
    // coregionalization's is fitted to every direction's bins, and refused,
    // the earlier fit kept, where they cannot tell it.
    HoldAsTheMainWindow(state, options);
    const std::size_t axes = AxesOf(matrix_.Options.Azimuths);
    // Azimuths 0 and 180 are two directions but one axis, so they are refused here as well.
    if (axes < 2) {
      status_->setText(QStringLiteral("The main window fits an anisotropy (Analysis > Model Structures), which is fitted to "
                                      "directional variograms: calculate them in at least two directions (three or more tell the "
                                      "azimuth and the ratio apart), or fit the structures without it. Nothing was fitted."));
      return;
    }
    // Two axes are enough once the azimuth or the ratio is held, as then only the other one is
    // left to find.
    if (axes < 3 && !options.FixedAzimuth && !options.FixedRatio) {
      status_->setText(QStringLiteral("Two directions cannot tell the azimuth and the ratio apart: nothing was fitted. Hold the azimuth "
                                      "(or the ratio) in Analysis > Model Structures, or calculate three or more directions."));
      return;
    }
  }
  // From here the fit goes ahead. The old model is removed and its followers told at once, so that
  // it is not shown while the new one is computed; if the fit then fails, there is no model.
  if (window_.State().LastCoregionalization) {
    window_.State().LastCoregionalization.reset();
    window_.Notify(WindowEvent::CoregionalizationChanged);
  }
  if (cross_) cross_->FollowModel(nullptr);
  fit_->setEnabled(false);
  status_->setText(QStringLiteral("Fitting the model of coregionalization\u2026"));
  view_->update();
  fitJob_.Start([data = std::move(*data), structures, options](std::stop_token, const BackgroundRuns::Notify&) {
        return Outcome<LmcFitResult>::Of(FitCoregionalization(data, structures, options));
      },
      [this, structures, weights = options.Weights](Outcome<LmcFitResult> outcome) { TakeFit(std::move(outcome), structures, weights); });
}

// Handles two kinds of failure: an outcome without a value means that the job stopped or broke
// off, while a result that is not Ok means that the fit ran but found no model and says why in its
// note. In both cases the button is enabled again and nothing is stored.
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
  AnalysisState& state = window_.State();
  CoregionalizationRecord record;
  record.Fitted = fit.Fitted;
  record.Structures = structures;
  record.Weights = weights;
  record.WeightedSS = fit.WeightedSS;
  // Fitted compares this handle with variables_, so the model is shown only over the matrix of
  // these very values.
  record.Values = variables_;
  record.Included = pointsOf_;
  record.Prepared = preparedOf_;
  record.Grid = gridOf_;
  record.Options = optionsOf_;
  state.LastCoregionalization = std::move(record);
  // Set before the notification, so that a listener asking for FitReportLines during it gets the
  // facts of this model and not of the one before.
  facts_ = FitFacts{fit.Fitted, fit.WeightedSS, fit.NextBasinSS, fit.NextBasinRanges, fit.NextBasinAnis, fit.MatrixEigenvalues};
  window_.Notify(WindowEvent::CoregionalizationChanged);
  // Fitted() reads the record from the state, so this has to come after the record is stored.
  if (cross_) cross_->FollowModel(Fitted());
  QStringList names;
  for (const Model type : structures) names << ToQ(std::string(ModelNameText(type)));
  QString status = QStringLiteral("Nugget + %1 fitted to every variogram at once (%2): weighted sum of squares %3.")
                       .arg(names.join(QStringLiteral(" + ")), ToQ(std::string(WeightingName(weights))),
                            ToQ(SignificantText(fit.WeightedSS, 6)));
  if (fit.Fitted.Anis) {
    // Takes off the closing full stop so that the sentence can run on: "... squares 12.5." becomes
    // "... squares 12.5 over every direction, ...".
    status.chop(1);
    status += QStringLiteral(" over every direction, with one anisotropy: %1.").arg(AnisotropyText(*fit.Fitted.Anis));
  }
  if (fit.NextBasinSS) {
    status += QStringLiteral(" The next-best optimum: %1 at ranges %2").arg(ToQ(SignificantText(*fit.NextBasinSS, 6)), Numbers(fit.NextBasinRanges));
    if (fit.NextBasinAnis) status += QStringLiteral(", ") + AnisotropyText(*fit.NextBasinAnis);
    status += QStringLiteral(".");
  } else if (fit.BasinsRefined > 0) {
    // Said only when at least one basin was refined; without a search there would be nothing to
    // claim.
    status += QStringLiteral(" Every basin searched led to this optimum.");
  }
  QStringList eigen;
  for (std::size_t k = 0; k < fit.MatrixEigenvalues.size(); ++k) {
    // Matrix 0 is the nugget's and matrix k that of the k-th structure, so a fit with two
    // structures lists nugget, structure 1 and structure 2.
    eigen << (k == 0 ? QStringLiteral("nugget ") : QStringLiteral("structure %1 ").arg(k)) + Numbers(fit.MatrixEigenvalues[k]);
  }
  status += QStringLiteral(" Eigenvalues: ") + eigen.join(QStringLiteral("; ")) + QStringLiteral(".");
  if (!fit.Note.empty()) status += QStringLiteral(" ") + ToQ(fit.Note);
  status_->setText(status);
  view_->update();
}

// Gives lines only for an anisotropic model that is still current. The facts are kept apart from
// the model in the state, so they are compared with it first; if another model has taken its
// place, the list is empty.
QStringList VariablesWindow::FitReportLines() const {
  const CoregionalizationModel* model = Fitted();
  if (!model || !model->Anis || !facts_ || !(facts_->Model == *model)) return {};
  QStringList lines;
  // Lines short enough for the page's width.
  lines << QStringLiteral("One anisotropy shared by every structure and variable: %1.").arg(AnisotropyText(*model->Anis));
  lines << QStringLiteral("Weighted sum of squares over every direction: %1.").arg(ToQ(SignificantText(facts_->WeightedSS, 6)));
  if (facts_->NextBasinSS) {
    lines << QStringLiteral("The next-best optimum: %1 at ranges %2%3.")
                 .arg(ToQ(SignificantText(*facts_->NextBasinSS, 6)), Numbers(facts_->NextBasinRanges),
                      facts_->NextBasinAnis ? QStringLiteral(", ") + AnisotropyText(*facts_->NextBasinAnis) : QString());
  }
  for (std::size_t k = 0; k < facts_->MatrixEigenvalues.size(); ++k) {
    lines << (k == 0 ? QStringLiteral("Eigenvalues of the nugget matrix: ") : QStringLiteral("Eigenvalues of structure %1: ").arg(k)) +
                 Numbers(facts_->MatrixEigenvalues[k]) + QStringLiteral(".");
  }
  return lines;
}

// Must use the same rectangle as paintEvent, since CellAt finds the clicked plot through it.
QRectF VariablesWindow::CellRect(std::size_t first, std::size_t second) const {
  return VariablesCellRect(QRectF(view_->rect()).adjusted(kMargin, kMargin, -kMargin, -kMargin), matrix_.Variables, first, second);
}

// Gives the matrix only while it matches the main window's present result, and null during a run,
// for a single variable, or when the points, grid, options or preparation have moved on. The
// pointer is to the window's own member, whose contents Clear and Take replace, so it should not
// be kept.
const MultiVariogram* VariablesWindow::ShownMatrix() const {
  const AnalysisState& state = window_.State();
  if (job_.Busy() || matrix_.Variables < 2 || !state.IsCalculated || state.IncludedPoints() != pointsOf_) return nullptr;
  // A window closed while the main window calculated again keeps the matrix of the earlier variogram.
  if (!(gridOf_ == state.Result.Grid) || !(optionsOf_ == state.Result.Options) || !(preparedOf_ == state.ShownPreparation)) return nullptr;
  return &matrix_;
}

// A model has to pass two tests: it is still the current one of the analysis state, and it was
// fitted to the values of the matrix held here. The pointer leads into the state's record and ends
// with it.
const CoregionalizationModel* VariablesWindow::Fitted() const {
  const CoregionalizationRecord* fit = CurrentCoregionalization(window_.State());
  if (!fit || !variables_ || fit->Values != variables_) return nullptr;
  return &fit->Fitted;
}

// Searches only the pairs the matrix holds, so an empty matrix or a place without a pair gives
// none.
std::optional<std::pair<std::size_t, std::size_t>> VariablesWindow::CellAt(QPointF pixel) const {
  for (const VariablePairVariogram& pair : matrix_.Pairs) {
    if (CellRect(pair.First, pair.Second).contains(pixel)) return std::pair{pair.First, pair.Second};
  }
  return std::nullopt;
}

// A pair of two variables opens in the cross-variogram window; a variable paired with itself
// becomes the main window's variogram. The result already in the matrix is handed over, not
// calculated again.
void VariablesWindow::OpenInMainPlot(std::size_t first, std::size_t second) {
  const VariablePairVariogram* pair = matrix_.Find(first, second);
  AnalysisState& state = window_.State();
  if (pair && first != second && !job_.Busy()) {
    // The main window's table, fit, exports, cross-validation and report are
    // those of one variable's values: a cross-variogram there would be
    // fitted, exported and printed as if it were one, so it opens in a
    // window of its own.
    if (!cross_) cross_ = new CrossVariogramWindow(window_);
    cross_->ShowPair(matrix_, first, second, Fitted());
    return;
  }
  // The main window must be idle and still on the points of this matrix; otherwise the variogram
  // would be shown beside points it was not made from.
  if (!pair || first != second || !variables_ || window_.Running() || !state.IsCalculated || state.IncludedPoints() != pointsOf_) return;
  const SharedSamples included = variables_;
  CalculatedFrom from;
  // The values of that variable at the points where it is measured, as the main window's other views take them.
  std::vector<std::size_t> measured;
  for (std::size_t i = 0; i < included->size(); ++i) {
    // NaN marks a point where this variable was not measured: values 3, NaN and 5 keep the indices
    // 0 and 2.
    if (!std::isnan(included->ValueOf(first, i))) measured.push_back(i);
  }
  from.Analysed = std::make_shared<const SampleSet>(included->Taken(measured).WithFirstVariable(first));
  from.Prepared = preparedOf_;
  // Guards against a list of trends shorter than the variables; the trend is then left at its
  // default.
  if (first < trends_.size()) from.Trend = trends_[first];
  ShowNewVariogram(window_, pair->Result, from, false);
  state.ShownVariable = first;  // what a saved project names as its value column
  window_.SetStatus(QStringLiteral("  %1 variogram (Analysis > Variables)  ").arg(VariablesPlotTitle(matrix_, first, second)));
}

// Keeps one window for each main window. The connections are made only when it is created, as
// repeating them at every call would run each handler several times.
void ShowVariables(MainWindow& window) {
  auto* view = window.findChild<VariablesWindow*>(QStringLiteral("VariablesWindow"), Qt::FindDirectChildrenOnly);
  if (!view) {
    view = new VariablesWindow(window);
    QObject::connect(&window, &MainWindow::VariogramShown, view, [view] {
      // A hidden window does not calculate for each new variogram; the Refresh at the end of this
      // function catches up when it is shown again.
      if (view->isVisible()) view->RefreshSoon();
    });
    QObject::connect(&window, &MainWindow::ResultsHidden, view, [view] { view->OnResultsHidden(); });
    QObject::connect(&window, &MainWindow::DataReset, view, [view] { view->Clear(); });
  }
  view->show();
  view->raise();
  view->activateWindow();
  // Returns at once when the matrix is still that of the main window's result, so raising an open
  // window does not start a new calculation.
  view->Refresh();
}

}  // namespace kardelo
