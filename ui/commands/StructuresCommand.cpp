/*
 * Carries a model of several structures between the dialog, the window's state, the model boxes
 * and the fit. Editing and fitting both end in ApplyModelStructures, which stores the model, fills
 * the boxes, draws the curve and writes the note. On points with an elevation the anisotropy is
 * kept apart from the structures, in the state's Fitted3d, and has to be set before that call
 * because the curve is drawn there. What describes a finished fit, its record, note and tooltip,
 * is written after the call, which clears or replaces them.
 */
#include "ui/commands/StructuresCommand.h"

#include <QClipboard>
#include <QGuiApplication>

#include "core/models/ModelTable.h"
#include "core/models/NestedFit.h"
#include "core/models/NestedFit3d.h"
#include "core/formats/NumberFormat.h"
#include "draw/LocaleFormat.h"
#include "ui/CommandWindow.h"
#include "ui/commands/Fit3dCommand.h"
#include "ui/commands/ModelCommand.h"
#include "ui/dialogs/ModelStructuresDialog.h"
#include "ui/Scopes.h"
#include "ui/Services.h"

namespace kardelo {
namespace {

const QString kFitTitle = QStringLiteral("Fit Model");

// Six significant digits for the boxes and notes: the boxes may show a rounded value while
// state.Structures keeps the full one.
QString Digits(double value) { return ToQ(SignificantText(value, 6)); }

// The model's structures in a few characters for the note under the boxes:
// "Structures: Sph + Exp, anisotropic".
QString ShortSummary(const VariogramModel& model) {
  // Joins the short name of each structure; a type without a formula shows as "?" so that the
  // count of structures stays right.
  QStringList names;
  for (const Structure& s : model.Structures) {
    const ModelFormula* formula = FormulaOf(s.Type);
    names << (formula ? ToQ(std::string(formula->GstatName)) : QStringLiteral("?"));
  }
  return QStringLiteral("Structures: ") + names.join(QStringLiteral(" + ")) + (model.Anisotropic() ? QStringLiteral(", anisotropic") : QString());
}

}  // namespace

// Stores the model before touching the boxes, and draws only once both agree. The boxes can show
// just one structure, so state.Structures is what holds the rest.
void ApplyModelStructures(CommandWindow& window, const VariogramModel& model, bool fitAnisotropy, const ParameterHolds& holds) {
  AnalysisState& state = window.State();
  state.Structures = model;
  state.FitAnisotropy = fitAnisotropy;
  state.StructureHolds = holds;
  // A record of an earlier fit does not describe the model set here. FitModelStructures stores its
  // own record after this call for that reason.
  state.LastNestedFit.reset();
  {
    // The guard lives for this block alone: it covers the box changes and is gone before the curve
    // is computed below.
    const ModelEventsPaused paused(state);
    // A model without structures has no first type or range to show, so those two boxes keep their
    // text; nugget and sill are written either way.
    if (!model.Structures.empty()) {
      window.SetModelText(ToQ(std::string(ModelNameText(model.Structures.front().Type))));
      window.SetBoxText(ModelBox::Range, Digits(model.Structures.front().Range));
    }
    window.SetBoxText(ModelBox::Nugget, Digits(model.Nugget));
    window.SetBoxText(ModelBox::Sill, Digits(model.TotalSill()));
  }
  window.SetFitNote(QString());  // no classic fit describes the boxes now
  ComputeModelCurve(window);
  ShowStructuresNote(window);
}

void ShowStructuresNote(CommandWindow& window) {
  const std::optional<VariogramModel>& model = window.State().Structures;
  window.SetFitNote(model ? ShortSummary(*model) : QString());
  if (model) window.SetFitNoteTip(StructuresSummary(*model));
}

// Builds what the dialog opens on, runs it, and stores the answer in one of two forms: a plan
// model, or structures without anisotropy plus a 3-D model. Cancel returns before the state is
// changed.
void EditModelStructures(CommandWindow& window) {
  AnalysisState& state = window.State();
  ModelStructuresChoice current;
  if (state.Structures) {
    // The last member, InDepth, starts empty and is filled below only for points with an
    // elevation.
    current = {*state.Structures, state.FitAnisotropy, state.StructureHolds, std::nullopt};
  } else {
    // The boxes' model as a first structure, when it is one that nests.
    const VariogramModel classic = state.CurrentModel();
    current.Model.Nugget = classic.Nugget;
    // When the classic model's type uses no sill, only its nugget is carried over and the dialog
    // starts with no structures.
    if (!classic.Structures.empty() && ModelUsesSill(classic.Structures.front().Type)) current.Model.Structures = classic.Structures;
  }
  // Points with an elevation: the anisotropy is the 3-D model's, whole.
  const bool in3d = state.Points->HasElevation();
  if (in3d) {
    current.InDepth = AnisotropyInDepth{};
    current.InDepth->Holds = state.StructureHolds3d;
    // The five numbers are split between two places: Ang1 and Anis1 go into the plan's anisotropy,
    // while Ang2, Ang3 and Anis2 go into InDepth. WholeAnisotropy joins them again after the
    // dialog. Without a 3-D model InDepth carries only the holds and its defaults.
    if (const VariogramModel3d* model3d = state.Model3d()) {
      current.Model.Anis = Anisotropy{model3d->Anis.Ang1, model3d->Anis.Anis1};
      current.InDepth->Ang2 = model3d->Anis.Ang2;
      current.InDepth->Ang3 = model3d->Anis.Ang3;
      current.InDepth->Anis2 = model3d->Anis.Anis2;
    }
  }
  // Half the largest distance of the grid, so 300 gives 150; a grid without a positive distance
  // gives 1.
  const double default_range = state.Result.Grid.MaxDistance > 0 ? state.Result.Grid.MaxDistance / 2 : 1.0;
  const std::optional<ModelStructuresChoice> choice = window.Services().ChooseModelStructures(
      current, !state.Result.Options.Azimuths.empty(), default_range, state.AnalysedSamples()->HasHoles());
  if (!choice) return;
  // The plan's form serves for points without an elevation, and in 3-D when the choice lacks
  // either half of the 3-D anisotropy.
  if (!in3d || !choice->InDepth || !choice->Model.Anis) {
    if (in3d) {
      state.Fitted3d.reset();  // an isotropic model, or one whose anisotropy the plan's azimuth and ratio give
      state.StructureHolds3d = choice->InDepth ? choice->InDepth->Holds : Fit3dChoices{};
    }
    ApplyModelStructures(window, choice->Model, choice->FitAnisotropy, choice->Holds);
    return;
  }
  // The structures as they stand, and the 3-D model that carries their anisotropy.
  VariogramModel structures = choice->Model;
  // The anisotropy is removed from the model and from each structure, so that Fitted3d is the one
  // place that states it.
  structures.Anis.reset();
  for (Structure& s : structures.Structures) s.Anis.reset();
  state.Fitted3d = VariogramModel3d{structures, WholeAnisotropy(*choice->Model.Anis, *choice->InDepth)};
  state.Model3dFitted = false;  // typed
  state.StructureHolds3d = choice->InDepth->Holds;
  ApplyModelStructures(window, structures, choice->FitAnisotropy, choice->Holds);
}

// Fits state.Structures in the plan, or hands over to the 3-D fit, and does nothing when there are
// no structures. A failed plan fit shows its note and leaves the model, boxes and record as they
// were.
void FitModelStructures(CommandWindow& window) {
  AnalysisState& state = window.State();
  if (!state.Structures) return;
  const FitOptions& settings = window.FitSettings();
  NestedFitOptions options;
  options.Weights = settings.Weights;
  options.MinPairs = settings.MinPairs;
  options.FixedNugget = settings.FixedNugget;
  options.FitAnisotropy = state.FitAnisotropy;
  // The holds come last, on top of the options already filled from the settings.
  options = WithHolds(options, *state.Structures, state.StructureHolds);
  // Points with an elevation: one 3-D anisotropy, fitted to the directions
  // with their dips, off the window's thread; a 3-D model not fitted is
  // held whole there while its structures are fitted.
  if (state.Points->HasElevation() && (options.FitAnisotropy || state.Model3d())) {
    StartFit3d(window, options);
    return;
  }
  // Two axes tell the ratio only once the azimuth is known: that of the
  // first direction, the map's axis after a click on the variogram map.
  QString held_azimuth;
  // This matters only while azimuth and ratio are both free; if either is held, the other can be
  // fitted. With directions 0 and 90, for example, the azimuth is fixed at 0 and the ratio stays
  // free. held_azimuth stays empty otherwise, and the code below tests it to choose its texts.
  if (options.FitAnisotropy && !options.FixedAzimuth && !options.FixedRatio && !state.Result.Directions.empty() &&
      !TellsAzimuthFromRatio(state.Result)) {
    options.FixedAzimuth = state.Result.Directions.front().Azimuth;
    held_azimuth = ToQ(TenthDegrees(*options.FixedAzimuth));
  }
  NestedFitResult fit;
  {
    // The block ends the busy cursor before a message box can open.
    const BusyCursor busy(window.Services());
    fit = FitNestedModel(state.Result, *state.Structures, options);
  }
  if (!fit.Ok) {
    window.Services().ShowMessage(ToQ(fit.Note), MessageButtons::Ok, kFitTitle);
    return;
  }
  const bool fit_anisotropy = state.FitAnisotropy;
  // A copy, because ApplyModelStructures takes the holds by reference and assigns them to this
  // same state field.
  const ParameterHolds holds = state.StructureHolds;
  ApplyModelStructures(window, fit.Fitted, fit_anisotropy, holds);
  // Must follow ApplyModelStructures, which resets this record and writes a note of its own; the
  // note and tooltip below replace that one.
  state.LastNestedFit = NestedFitRecord{fit.Fitted, settings.Weights, fit.WeightedSS, fit.NextBasinSS};
  QString note = QStringLiteral("Fitted: weights %1").arg(ToQ(std::string(WeightingName(settings.Weights))));
  if (!held_azimuth.isEmpty()) note += QStringLiteral(", azimuth %1\u00B0 held").arg(held_azimuth);
  window.SetFitNote(note);
  QString evidence = QStringLiteral("Weighted SS %1 over %2 bins; %3 basins refined")
                         .arg(Digits(fit.WeightedSS))
                         .arg(fit.BinsUsed)
                         .arg(fit.BasinsRefined);
  if (fit.NextBasinSS) evidence += QStringLiteral("; the next-best basin: %1").arg(Digits(*fit.NextBasinSS));
  window.SetFitNoteTip(StructuresSummary(fit.Fitted) + QStringLiteral("\n") + evidence);
  // The fit's own note is the whole message, unless an azimuth was held: then the explanation
  // comes first and the note is added after it.
  QString message = ToQ(fit.Note);
  if (!held_azimuth.isEmpty()) {
    message = QStringLiteral("Two directions cannot tell the azimuth and the ratio apart: the azimuth was held at %1\u00B0 (the first "
                             "direction's) and the ratio fitted, %2. Calculate three or more directions to fit both.")
                  .arg(held_azimuth, fit.Fitted.Anis ? Digits(fit.Fitted.Anis->Ratio) : QStringLiteral("1")) +
              (message.isEmpty() ? QString() : QStringLiteral(" ") + message);
  }
  if (!message.isEmpty()) window.Services().ShowMessage(message, MessageButtons::Ok, kFitTitle);
}

// A 3-D model takes precedence over the current plan model. If the export fails, its problem is
// shown and the clipboard keeps what it had.
void CopyModel(CommandWindow& window, ExportTool tool) {
  const VariogramModel3d* model3d = window.State().Model3d();
  const Outcome<std::string> text = model3d ? ExportModel(*model3d, tool) : ExportModel(window.State().CurrentModel(), tool);
  if (!text) {
    window.Services().ShowMessage(ToQ(text.Problem), MessageButtons::Ok, kApplicationTitle);
    return;
  }
  QGuiApplication::clipboard()->setText(ToQ(*text));
}

}  // namespace kardelo
