/*
 * Fits single models to the shown variogram while the user waits, and puts the result into the
 * model boxes. Both fitting commands pass each fit through FitModel and then RoundedFit, and hand
 * the accepted one to ApplyFit. That fills the boxes, lets ComputeModelCurve read them back into
 * the state, and only then records the fit.
 */
#include "ui/commands/FitCommand.h"

#include <algorithm>

#include "core/models/FitState.h"
#include "core/models/Fitting.h"
#include "core/models/Models.h"
#include "core/formats/NumberFormat.h"
#include "draw/LocaleFormat.h"
#include "ui/CommandWindow.h"
#include "ui/commands/ModelCommand.h"
#include "ui/Scopes.h"

namespace kardelo {
namespace {

const QString kFitTitle = QStringLiteral("Fit Model");

QString Digits(double value) { return ToQ(SignificantText(value, 6)); }

// Writes a (rounded) fit into the boxes, redraws the curve and records the fit.
void ApplyFit(CommandWindow& window, const FitResult& fit) {
  AnalysisState& state = window.State();
  state.Structures.reset();  // a classic fit is the boxes' model
  state.LastNestedFit.reset();
  const FitOptions& options = window.FitSettings();
  {
    // With model events paused, the curve is not recomputed from a half-filled set of boxes. The
    // block ends before ComputeModelCurve, which then runs once for all of them.
    const ModelEventsPaused paused(state);
    window.SetModelText(ToQ(std::string(ModelNameText(fit.FittedModel))));
    window.SetBoxText(ModelBox::Nugget, Digits(fit.Nugget));
    window.SetBoxText(ModelBox::Range, Digits(fit.Range));
    // For a model without a sill the box keeps its earlier text.
    if (ModelUsesSill(fit.FittedModel)) window.SetBoxText(ModelBox::Sill, Digits(fit.Sill));
  }
  ComputeModelCurve(window);
  // The boxes hold the rounded fit exactly, so the state now holds its values.
  state.LastFit = RecordOf(fit, options.Weights);
  window.SetFitNote(QStringLiteral("Fitted: weights %1").arg(ToQ(std::string(WeightingName(options.Weights)))));
}

}  // namespace

void FitCurrentModel(CommandWindow& window) {
  AnalysisState& state = window.State();
  const Model model = ModelFromName(FromQ(window.ModelText()));
  FitResult fit;
  {
    const BusyCursor busy(window.Services());
    fit = FitModel(state.Result, model, window.FitSettings());
    // A failed fit passes through here too, as Ok is checked only afterwards.
    fit = RoundedFit(state.Result, fit, window.FitSettings());
  }
  if (!fit.Ok) {
    window.Services().ShowMessage(ToQ(fit.Note), MessageButtons::Ok, kFitTitle);
    return;
  }
  ApplyFit(window, fit);
  // A successful fit can carry a note as well; it is shown once the model is in place.
  if (!fit.Note.empty()) window.Services().ShowMessage(ToQ(fit.Note), MessageButtons::Ok, kFitTitle);
}

void FitAllModels(CommandWindow& window) {
  AnalysisState& state = window.State();
  std::vector<FitResult> fits;
  {
    const BusyCursor busy(window.Services());
    for (const Model model : {Model::Spherical, Model::Exponential, Model::Gaussian, Model::Power, Model::Linear}) {
      fits.push_back(RoundedFit(state.Result, FitModel(state.Result, model, window.FitSettings()), window.FitSettings()));
    }
  }
  // Best first; fits that failed last, in model order.
  std::stable_sort(fits.begin(), fits.end(), [](const FitResult& a, const FitResult& b) {
    if (a.Ok != b.Ok) return a.Ok;
    // Two failed fits compare as equal, so the stable sort keeps their order. Spherical at 4.2,
    // Exponential failed and Gaussian at 3.1 come out as Gaussian, Spherical, Exponential.
    return a.Ok && a.WeightedSS < b.WeightedSS;
  });
  const std::optional<std::size_t> chosen = window.Services().ChooseFit(fits, window.FitSettings().Weights);
  // The index refers to the sorted list. Cancelling, or choosing a fit that failed, leaves boxes
  // and state untouched.
  if (!chosen || *chosen >= fits.size() || !fits[*chosen].Ok) return;
  ApplyFit(window, fits[*chosen]);
}

void ChangeFitOptions(CommandWindow& window) {
  if (const std::optional<FitOptions> options = window.Services().ChooseFitOptions(window.FitSettings())) {
    // Takes effect at the next fit; the present model is not fitted again.
    window.FitSettings() = *options;
  }
}

}  // namespace kardelo
