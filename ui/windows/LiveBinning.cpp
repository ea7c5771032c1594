/*
 * Runs a toolbar whose four boxes bin the shown variogram again in the background. A changed box
 * goes through Request, which arms a zero-length timer; Start then checks the grid, gathers what
 * the worker needs and hands the job over, and Take shows the answer in the window. FollowShown
 * writes the shown settings back into the boxes with following_ set, so that filling them asks for
 * no new run. targetMax_ keeps the maximum asked for apart from the rounded one in the box.
 */
#include "ui/windows/LiveBinning.h"

#include <QDoubleSpinBox>
#include <QLabel>
#include <QTimer>
#include <cmath>
#include <limits>

#include "core/engine/Variogram3d.h"
#include "core/engine/BinGrid.h"
#include "core/formats/NumberFormat.h"
#include "core/engine/VariogramOptions.h"
#include "draw/LocaleFormat.h"
#include "ui/windows/MainWindow.h"

namespace kardelo {

class LengthSpinBox : public QDoubleSpinBox {
 public:
  explicit LengthSpinBox(QWidget* parent) : QDoubleSpinBox(parent) {
    setDecimals(12);
    setRange(1e-12, 1e15);
    setStepType(QAbstractSpinBox::AdaptiveDecimalStepType);
    setKeyboardTracking(false);  // a typed number counts when it is entered, not at each digit
    setAccelerated(true);
    setSpecialValueText(QStringLiteral(" "));  // nothing shown before a calculation fills it
  }
  QString textFromValue(double value) const override { return ToQ(SignificantText(value, 10)); }
  // Text that cannot be read leaves the value as it was.
  double valueFromText(const QString& text) const override { return ReadTypedNumber(text).value_or(value()); }
  QValidator::State validate(QString& text, int&) const override {
    if (text.trimmed().isEmpty()) return QValidator::Intermediate;
    if (ReadTypedNumber(text)) return QValidator::Acceptable;
    // A number being typed ("1e", "0.", "-") may become one.
    static const QString kPartial = QStringLiteral("0123456789.,eE+-");
    // Only the characters are checked, not their order: "1e" stays Intermediate and can be
    // finished, while "1x" is refused at the x.
    for (const QChar c : text.trimmed()) {
      if (!kPartial.contains(c)) return QValidator::Invalid;
    }
    return QValidator::Intermediate;
  }
};

namespace {

// With `wrap` a step past one end carries on from the other, which suits an azimuth, where 180 is
// the same direction as 0; a tolerance stops at its ends.
QDoubleSpinBox* DegreesBox(QWidget* parent, const char* name, const QString& accessible, double low, double high, bool wrap) {
  auto* box = new QDoubleSpinBox(parent);
  box->setObjectName(QLatin1String(name));
  box->setAccessibleName(accessible);
  box->setDecimals(2);
  box->setRange(low, high);
  box->setWrapping(wrap);
  box->setSingleStep(1.0);
  box->setSuffix(QStringLiteral("\u00B0"));
  box->setKeyboardTracking(false);
  return box;
}

QLabel* Caption(QWidget* parent, const QString& text, QWidget* buddy) {
  auto* label = new QLabel(text, parent);
  label->setTextFormat(Qt::PlainText);
  label->setBuddy(buddy);
  label->setContentsMargins(6, 0, 3, 0);
  return label;
}

}  // namespace

LiveBinning::LiveBinning(MainWindow& window) : QToolBar(&window), window_(window) {
  setObjectName(QStringLiteral("LiveBinning"));
  setWindowTitle(QStringLiteral("Binning"));
  setMovable(false);
  setFloatable(false);
  bin_ = new LengthSpinBox(this);
  bin_->setObjectName(QStringLiteral("BinWidth"));
  bin_->setAccessibleName(QStringLiteral("Bin width"));
  max_ = new LengthSpinBox(this);
  max_->setObjectName(QStringLiteral("MaxDistance"));
  max_->setAccessibleName(QStringLiteral("Maximum distance"));
  azimuth_ = DegreesBox(this, "LiveAzimuth", QStringLiteral("First azimuth"), 0.0, 179.99, true);
  tolerance_ = DegreesBox(this, "LiveTolerance", QStringLiteral("Tolerance"), 0.01, 90.0, false);
  tolerance_->setValue(VariogramOptions{}.Tolerance);
  addWidget(Caption(this, QStringLiteral("Bin width"), bin_));
  addWidget(bin_);
  addWidget(Caption(this, QStringLiteral("Maximum"), max_));
  addWidget(max_);
  addWidget(Caption(this, QStringLiteral("Azimuth"), azimuth_));
  addWidget(azimuth_);
  addWidget(Caption(this, QStringLiteral("Tolerance \u00B1"), tolerance_));
  addWidget(tolerance_);
  status_ = new QLabel(this);
  status_->setObjectName(QStringLiteral("LiveStatus"));
  status_->setTextFormat(Qt::PlainText);
  status_->setContentsMargins(8, 0, 0, 0);
  addWidget(status_);

  // Changes within one turn of the event loop make one run.
  soon_ = new QTimer(this);
  soon_->setSingleShot(true);
  soon_->setInterval(0);
  connect(soon_, &QTimer::timeout, this, [this] { Start(); });
  for (QDoubleSpinBox* box : {static_cast<QDoubleSpinBox*>(bin_), static_cast<QDoubleSpinBox*>(max_), azimuth_, tolerance_}) {
    connect(box, &QDoubleSpinBox::valueChanged, this, [this] { Request(); });
  }
  // A value written by FollowShown may be a rounded maximum, so it does not become the target
  // through this slot. The slot runs after Request for the same change, but Start waits for the
  // timer and so reads the new target.
  connect(max_, &QDoubleSpinBox::valueChanged, this, [this](double value) {
    if (!following_) targetMax_ = value;
  });
  setEnabled(false);
}

LiveBinning::~LiveBinning() { Cancel(); }

QDoubleSpinBox* LiveBinning::BinWidth() const { return bin_; }
QDoubleSpinBox* LiveBinning::MaxDistance() const { return max_; }
QDoubleSpinBox* LiveBinning::Azimuth() const { return azimuth_; }
QDoubleSpinBox* LiveBinning::Tolerance() const { return tolerance_; }

// setValue emits valueChanged at once, so following_ has to be set before the first box is written
// and cleared after the last; otherwise showing a result would request another run.
void LiveBinning::FollowShown() {
  const AnalysisState& state = window_.State();
  following_ = true;
  setEnabled(state.IsCalculated);
  if (state.IsCalculated) {
    bin_->setValue(state.Result.Grid.BinInterval);
    max_->setValue(state.Result.Grid.MaxDistance);
    // With 100 typed and a width of 30, the box shows whatever maximum the grid came back with,
    // but targetMax_ stays 100, so a later width of 40 starts from 100 again. A result from
    // elsewhere sets a new target.
    if (!showingOwnRun_) targetMax_ = state.Result.Grid.MaxDistance;
    const VariogramOptions& options = state.Result.Options;
    azimuth_->setEnabled(!options.Azimuths.empty());
    tolerance_->setEnabled(!options.Azimuths.empty());
    if (!options.Azimuths.empty()) azimuth_->setValue(options.Azimuths.front());
    tolerance_->setValue(options.Tolerance);
  }
  following_ = false;
}

void LiveBinning::Cancel() {
  job_.Drop();
  soon_->stop();
  busy_ = false;
}

// busy_ is set here rather than in Start, so Busy() is already true while the timer waits.
void LiveBinning::Request() {
  if (following_ || !window_.State().IsCalculated || window_.Running()) return;
  busy_ = true;
  soon_->start();
}

// The state can change between the request and this turn of the event loop, so Request's
// conditions are tested again.
void LiveBinning::Start() {
  AnalysisState& state = window_.State();
  if (!state.IsCalculated || window_.Running()) {
    busy_ = false;
    return;
  }
  // The previous run is dropped; it ends on its own within a fraction of a second.
  job_.Drop();

  const double bin = bin_->value();
  // targetMax_ is 0 until a maximum has been typed or followed; the box's own value is used then.
  const Outcome<BinGrid, BinGridRefusal> confirmed = ConfirmBinGrid(bin, targetMax_ > 0 ? targetMax_ : max_->value());
  if (!confirmed) {
    busy_ = false;
    // The boxes hold finite numbers above 0: a refusal is too many classes or none.
    status_->setText(confirmed.Problem.Kind == BinGridRefusalKind::TooManyClasses
                         ? QStringLiteral("More than %1 bins: widen the bins or shorten the maximum.")
                               .arg(ToQ(FormatNumber(kMaxBinCount, NumberPattern::Whole)))
                         : QStringLiteral("No bin: the maximum is below one bin width."));
    emit Settled();
    return;
  }
  VariogramOptions options = state.Result.Options;
  if (!options.Azimuths.empty()) {
    // The box holds the first azimuth only; the others turn with it and keep their spacing.
    // Directions 0, 45, 90 and 135 with 30 entered give a shift of 30 and become 30, 75, 120 and
    // 165.
    const double shift = azimuth_->value() - options.Azimuths.front();
    for (double& azimuth : options.Azimuths) azimuth = NormalAzimuth(azimuth + shift);
    options.Tolerance = tolerance_->value();
  }
  const BinGrid grid = *confirmed;
  // Captured by value in the job, so that the result is later shown with the inputs it was made
  // from.
  CalculatedFrom from{state.AnalysedSamples(), state.ShownPreparation, state.ShownTrend, state.ShownDeclusteredVariance};
  const EngineSettings engine = window_.Engine();
  status_->setText(QStringLiteral("Binning\u2026"));
  emit Started();
  // The series by hole, made beside the variogram on the worker and taken with it.
  auto holes = std::make_shared<std::vector<HoleSeries>>();
  job_.Start(
      [this, from, grid, options, engine, holes](std::stop_token token, const BackgroundRuns::Notify& notify) {
        // A long run says how long it has left in the bar, as Calculate does in the status line.
        QString shown;
        const Progress progress = [this, &notify, &shown](double remaining) {
          const QString text = QStringLiteral("Binning \u2013 %1 left").arg(ToQ(FormatNumber(remaining, NumberPattern::MinutesSeconds)));
          if (text == shown || remaining <= 0) return;
          shown = text;
          // Widgets belong to the GUI thread, so the worker passes the text through notify. busy_
          // is tested on arrival, so that a late notice does not overwrite the final status.
          notify([this, text] {
            if (busy_) status_->setText(text);
          });
        };
        Outcome<Variogram> outcome = CalculateVariogram(*from.Analysed, grid, options, progress, token, engine);
        // The variogram and the hole series count as one result: if the series fails or is
        // cancelled, the finished variogram is given up too, and outcome carries the reason.
        if (outcome && from.Analysed->HasHoles()) {
          Outcome<std::vector<HoleSeries>> series = CalculateHoleSeries(*from.Analysed, grid, options, token, engine);
          if (series) *holes = std::move(*series);
          else outcome = series.Cancelled ? Outcome<Variogram>::Stopped() : Outcome<Variogram>::Failure(series.Problem);
        }
        return outcome;
      },
      [this, from, holes](Outcome<Variogram> outcome) {
        // Captures are const in this lambda, so `from` is copied before its Holes can be filled.
        CalculatedFrom taken = from;
        taken.Holes = std::move(*holes);
        Take(std::move(outcome), std::move(taken));
      });
}

void LiveBinning::Take(Outcome<Variogram> outcome, CalculatedFrom from) {
  if (window_.Running() || window_.Closing()) return;
  busy_ = false;
  if (!outcome) {
    status_->setText(outcome.Problem.empty() ? QString() : ToQ(outcome.Problem));
    emit Settled();
    return;
  }
  // What is shown now is what the next Calculate starts from.
  AnalysisState& state = window_.State();
  state.Options.Azimuths = outcome->Options.Azimuths;
  state.Options.Tolerance = outcome->Options.Tolerance;
  QString notes;
  for (const std::string& note : outcome->Notes) notes += (notes.isEmpty() ? QString() : QStringLiteral(" ")) + ToQ(note);
  // Set around both calls below, so that a FollowShown made during either of them does not take
  // the rounded maximum as the new target.
  showingOwnRun_ = true;
  ShowNewVariogram(window_, std::move(*outcome), std::move(from), false);
  status_->setText(notes);
  FollowShown();
  showingOwnRun_ = false;
  emit Settled();
}

}  // namespace kardelo
