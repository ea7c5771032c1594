#include "ui/commands/StructuresCommand.h"

#include <QClipboard>
#include <QGuiApplication>

#include "core/models/ModelTable.h"
#include "core/models/NestedFit.h"
#include "core/models/NestedFit3d.h"
#include "core/formats/NumberFormat.h"
#include "draw/LocaleFormat.h"
#include "ui/CommandWindow.h"
#include "ui/commands/ModelCommand.h"
#include "ui/dialogs/ModelStructuresDialog.h"
#include "ui/Scopes.h"
#include "ui/Services.h"

namespace kardelo {
namespace {

const QString kFitTitle = QStringLiteral("Fit Model");

QString Digits(double value) { return ToQ(SignificantText(value, 6)); }

// The model's structures in a few characters for the note under the boxes:
// "Structures: Sph + Exp, anisotropic".
QString ShortSummary(const VariogramModel& model) {
  QStringList names;
  for (const Structure& s : model.Structures) {
    const ModelFormula* formula = FormulaOf(s.Type);
    names << (formula ? ToQ(std::string(formula->GstatName)) : QStringLiteral("?"));
  }
  return QStringLiteral("Structures: ") + names.join(QStringLiteral(" + ")) + (model.Anisotropic() ? QStringLiteral(", anisotropic") : QString());
}

// The 3-D anisotropy in one line: "ang1 40, ang2 -20, ang3 30, anis1 0.5, anis2 0.3".
QString Anisotropy3dText(const Anisotropy3d& anis) {
  return QStringLiteral("ang1 %1, ang2 %2, ang3 %3, anis1 %4, anis2 %5")
      .arg(Digits(anis.Ang1), Digits(anis.Ang2), Digits(anis.Ang3), Digits(anis.Anis1), Digits(anis.Anis2));
}

// Fit Model of an anisotropic model on points with an elevation: one 3-D
// anisotropy shared by the structures, fitted to every direction's bins
// with their dips (FitNestedModel3d). The dialog's azimuth and ratio are
// ang1 and anis1 (held when their Hold boxes are ticked); what the
// directions cannot tell is held at them, or at 0 (the other angles) and 1
// (anis2), and the message says which.
void FitModelStructures3d(CommandWindow& window, const NestedFitOptions& holds) {
  AnalysisState& state = window.State();
  const FitOptions& settings = window.FitSettings();
  NestedFit3dOptions options;
  options.Weights = settings.Weights;
  options.MinPairs = settings.MinPairs;
  options.FixedNugget = holds.FixedNugget;
  options.FixedStructures = holds.FixedStructures;
  options.RangeMax = holds.RangeMax;
  if (state.Structures->Anis) {
    options.Start.Ang1 = state.Structures->Anis->Azimuth;
    options.Start.Anis1 = state.Structures->Anis->Ratio;
  }
  options.Hold[static_cast<std::size_t>(AnisotropyParameter::Ang1)] = state.StructureHolds.Azimuth;
  options.Hold[static_cast<std::size_t>(AnisotropyParameter::Anis1)] = state.StructureHolds.Ratio;
  NestedFit3dResult fit;
  {
    const BusyCursor busy(window.Services());
    fit = FitNestedModel3d(state.Result, *state.Structures, options);
  }
  if (!fit.Ok) {
    window.Services().ShowMessage(ToQ(fit.Note), MessageButtons::Ok, kFitTitle);
    return;
  }
  VariogramModel structures = fit.Fitted.Model;
  structures.Anis.reset();
  for (Structure& s : structures.Structures) s.Anis.reset();
  const ParameterHolds kept = state.StructureHolds;
  ApplyModelStructures(window, structures, true, kept);
  state.Fitted3d = VariogramModel3d{structures, fit.Fitted.Anis};
  ComputeModelCurve(window);
  window.SetFitNote(QStringLiteral("Fitted in 3-D: weights %1").arg(ToQ(std::string(WeightingName(settings.Weights)))));
  QString evidence = QStringLiteral("Weighted SS %1 over %2 bins; %3 basins refined")
                         .arg(Digits(fit.WeightedSS))
                         .arg(fit.BinsUsed)
                         .arg(fit.BasinsRefined);
  if (fit.NextBasinSS) evidence += QStringLiteral("; the next-best basin: %1").arg(Digits(*fit.NextBasinSS));
  window.SetFitNoteTip(StructuresSummary(structures) + QStringLiteral("\n") + Anisotropy3dText(fit.Fitted.Anis) + QStringLiteral("\n") +
                       evidence);
  QString message = QStringLiteral("The 3-D anisotropy: ") + Anisotropy3dText(fit.Fitted.Anis) + QStringLiteral(".");
  QStringList held;
  for (int p = 0; p < kAnisotropyParameters; ++p) {
    const std::size_t i = static_cast<std::size_t>(p);
    if (fit.Held[i]) held << ToQ(std::string(AnisotropyParameterName(static_cast<AnisotropyParameter>(p))));
  }
  if (!held.isEmpty()) message += QStringLiteral(" Held: ") + held.join(QStringLiteral(", ")) + QStringLiteral(".");
  if (!fit.Note.empty()) message += QStringLiteral(" ") + ToQ(fit.Note);
  window.Services().ShowMessage(message, MessageButtons::Ok, kFitTitle);
}

}  // namespace

void ApplyModelStructures(CommandWindow& window, const VariogramModel& model, bool fitAnisotropy, const ParameterHolds& holds) {
  AnalysisState& state = window.State();
  state.Structures = model;
  state.FitAnisotropy = fitAnisotropy;
  state.StructureHolds = holds;
  state.LastNestedFit.reset();
  {
    const ModelEventsPaused paused(state);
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

void EditModelStructures(CommandWindow& window) {
  AnalysisState& state = window.State();
  ModelStructuresChoice current;
  if (state.Structures) {
    current = {*state.Structures, state.FitAnisotropy, state.StructureHolds};
  } else {
    // The boxes' model as a first structure, when it is one that nests.
    const VariogramModel classic = state.CurrentModel();
    current.Model.Nugget = classic.Nugget;
    if (!classic.Structures.empty() && ModelUsesSill(classic.Structures.front().Type)) current.Model.Structures = classic.Structures;
  }
  const double default_range = state.Result.Grid.MaxDistance > 0 ? state.Result.Grid.MaxDistance / 2 : 1.0;
  const std::optional<ModelStructuresChoice> choice =
      window.Services().ChooseModelStructures(current, !state.Result.Options.Azimuths.empty(), default_range);
  if (!choice) return;
  ApplyModelStructures(window, choice->Model, choice->FitAnisotropy, choice->Holds);
}

void FitModelStructures(CommandWindow& window) {
  AnalysisState& state = window.State();
  if (!state.Structures) return;
  const FitOptions& settings = window.FitSettings();
  NestedFitOptions options;
  options.Weights = settings.Weights;
  options.MinPairs = settings.MinPairs;
  options.FixedNugget = settings.FixedNugget;
  options.FitAnisotropy = state.FitAnisotropy;
  options = WithHolds(options, *state.Structures, state.StructureHolds);
  // Points with an elevation: one 3-D anisotropy, fitted to the directions with their dips.
  if (options.FitAnisotropy && state.Points->HasElevation()) {
    FitModelStructures3d(window, options);
    return;
  }
  // Two axes tell the ratio only once the azimuth is known: that of the
  // first direction, the map's axis after a click on the variogram map.
  QString held_azimuth;
  if (options.FitAnisotropy && !options.FixedAzimuth && !options.FixedRatio && !state.Result.Directions.empty() &&
      !TellsAzimuthFromRatio(state.Result)) {
    options.FixedAzimuth = state.Result.Directions.front().Azimuth;
    held_azimuth = ToQ(TenthDegrees(*options.FixedAzimuth));
  }
  NestedFitResult fit;
  {
    const BusyCursor busy(window.Services());
    fit = FitNestedModel(state.Result, *state.Structures, options);
  }
  if (!fit.Ok) {
    window.Services().ShowMessage(ToQ(fit.Note), MessageButtons::Ok, kFitTitle);
    return;
  }
  const bool fit_anisotropy = state.FitAnisotropy;
  const ParameterHolds holds = state.StructureHolds;
  ApplyModelStructures(window, fit.Fitted, fit_anisotropy, holds);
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
  QString message = ToQ(fit.Note);
  if (!held_azimuth.isEmpty()) {
    message = QStringLiteral("Two directions cannot tell the azimuth and the ratio apart: the azimuth was held at %1\u00B0 (the first "
                             "direction's) and the ratio fitted, %2. Calculate three or more directions to fit both.")
                  .arg(held_azimuth, fit.Fitted.Anis ? Digits(fit.Fitted.Anis->Ratio) : QStringLiteral("1")) +
              (message.isEmpty() ? QString() : QStringLiteral(" ") + message);
  }
  if (!message.isEmpty()) window.Services().ShowMessage(message, MessageButtons::Ok, kFitTitle);
}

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
