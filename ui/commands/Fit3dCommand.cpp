/*
 * Runs the 3-D fit as a background job and brings its result back into the window's state.
 * StartFit3d turns the dialog's holds and the state into fit options; Fit3dJob::Start takes a
 * snapshot of the state and hands copies to the worker; Take receives the outcome and applies it
 * only if the snapshot still matches. The Cancel Fit item goes on in Start and off in Ended, which
 * both Take and Drop call.
 */
#include "ui/commands/Fit3dCommand.h"

#include <string>
#include <utility>

#include "core/engine/Variogram3d.h"
#include "core/formats/NumberFormat.h"
#include "draw/LocaleFormat.h"
#include "ui/CommandWindow.h"
#include "ui/commands/ModelCommand.h"
#include "ui/commands/StructuresCommand.h"
#include "ui/dialogs/ModelStructuresDialog.h"
#include "ui/Services.h"

namespace kardelo {
namespace {

const QString kFitTitle = QStringLiteral("Fit Model");

QString Digits(double value) { return ToQ(SignificantText(value, 6)); }

// The 3-D anisotropy in one line: "ang1 40, ang2 -20, ang3 30, anis1 0.5, anis2 0.3".
QString Anisotropy3dText(const Anisotropy3d& anis) {
  return QStringLiteral("ang1 %1, ang2 %2, ang3 %3, anis1 %4, anis2 %5")
      .arg(Digits(anis.Ang1), Digits(anis.Ang2), Digits(anis.Ang3), Digits(anis.Anis1), Digits(anis.Anis2));
}

// The enumerator's value is the parameter's position in the Hold array.
std::size_t Index(AnisotropyParameter p) { return static_cast<std::size_t>(p); }

}  // namespace

// Fills the struct by position, so the values must stay in the order its fields are declared. A
// field added there needs its value here and its comparison in StillShown.
Fit3dStart Fit3dStart::Of(const AnalysisState& state) {
  return {state.Points,   state.Analysed,      state.Result.Grid,    state.Result.Options,   state.Structures,
          state.Fitted3d, state.FitAnisotropy, state.StructureHolds, state.StructureHolds3d};
}

// Grid and options are compared with those of the shown result, not with the settings for the next
// calculation, so choosing other directions without calculating again does not discard a running
// fit.
bool Fit3dStart::StillShown(const AnalysisState& state) const {
  return state.IsCalculated && state.Points == Points && state.Analysed == Analysed && state.Result.Grid == Grid &&
         state.Result.Options == Options && state.Structures == Structures && state.Fitted3d == Fitted3d &&
         state.FitAnisotropy == FitAnisotropy && state.StructureHolds == Holds && state.StructureHolds3d == Holds3d;
}

Fit3dJob::Fit3dJob(CommandWindow& window, QObject* parent) : QObject(parent), window_(window) {
  // Of, CancelFit3d and DropFit3d find the job by this name, so the four places must agree.
  setObjectName(QStringLiteral("Fit3dJob"));
}

// The views are the job's parent and so own it; looking only among their direct children keeps it
// to one job per window.
Fit3dJob& Fit3dJob::Of(CommandWindow& window) {
  if (auto* job = window.Views().findChild<Fit3dJob*>(QStringLiteral("Fit3dJob"), Qt::FindDirectChildrenOnly)) return *job;
  return *new Fit3dJob(window, &window.Views());
}

void Fit3dJob::Start(const NestedFit3dOptions& options) {
  const AnalysisState& state = window_.State();
  if (!state.Structures) return;
  const Fit3dStart started = Fit3dStart::Of(state);
  // The nugget of the pairs within holes, in all directions, as the batch
  // command takes it: the short scale the holes sample closely.
  SharedSamples downhole_of;
  // Starts from the options of the shown variogram, so that apart from directions and pair choice
  // the downhole variogram is calculated with the same settings. A nugget already fixed makes it
  // unnecessary, and downhole_of then stays empty, which tells the worker to skip that step.
  VariogramOptions within = state.Result.Options;
  if (state.StructureHolds3d.DownholeNugget && !options.FixedNugget) {
    downhole_of = state.AnalysedSamples();
    within.Azimuths.clear();
    within.Dips.clear();
    within.Pairs = HolePairs::WithinHoles;
  }
  window_.SetFitNote(QStringLiteral("Fitting in 3-D\u2026"));
  window_.SetFitNoteTip(QStringLiteral("Analysis > Cancel Fit stops it."));
  window_.SetCommandEnabled(WindowCommand::CancelFit, true);
  // The worker gets its own copies of the variogram, structures and options and a shared hold on
  // the samples. It never reads the window or its state, which may change while it runs.
  job_.Start(
      [variogram = state.Result, shape = *state.Structures, options, downhole_of, within](std::stop_token stop,
                                                                                          const BackgroundRuns::Notify&) {
        // The captured options are const inside the lambda, so the stop token goes into a copy.
        NestedFit3dOptions run = options;
        run.Stop = stop;
        // Declared outside the block below because run.DownholeForNugget points at it until
        // FitNestedModel3d has returned.
        std::optional<Variogram> downhole;
        if (downhole_of) {
          Outcome<Variogram> calculated = CalculateVariogram3d(*downhole_of, variogram.Grid, within, {}, stop);
          if (!calculated) {
            // A stop during this first step counts as a cancelled fit, which Take ends without a
            // message; a real failure says which step it came from.
            return calculated.Cancelled ? Outcome<NestedFit3dResult>::Stopped()
                                        : Outcome<NestedFit3dResult>::Failure("The downhole variogram: " + calculated.Problem);
          }
          downhole = std::move(*calculated);
          run.DownholeForNugget = &*downhole;
        }
        NestedFit3dResult fit = FitNestedModel3d(variogram, shape, run);
        // Only a stopped fit becomes a cancelled outcome. One that ran to its end without success
        // is passed on as a result, so that Take can show its note.
        if (fit.Stopped) return Outcome<NestedFit3dResult>::Stopped();
        return Outcome<NestedFit3dResult>::Of(std::move(fit));
      },
      [this, started](Outcome<NestedFit3dResult> outcome) { Take(std::move(outcome), started); });
}

void Fit3dJob::Drop() {
  if (!job_.Busy()) return;
  job_.Drop();
  Ended();
}

void Fit3dJob::Ended() { window_.SetCommandEnabled(WindowCommand::CancelFit, false); }

void Fit3dJob::Take(Outcome<NestedFit3dResult> outcome, const Fit3dStart& started) {
  // Comes before the checks, so that Cancel Fit goes off even when the result is then discarded.
  Ended();
  AnalysisState& state = window_.State();
  // Another file, variogram or model since the fit started: it describes none of them.
  if (!started.StillShown(state)) return;
  if (!outcome || !outcome->Ok) {
    ShowStructuresNote(window_);
    if (outcome.Cancelled) return;  // Cancel Fit: the model as it was
    // A fit that ran but found no model explains itself in its note; a run that gave no result at
    // all has only the outcome's problem text.
    window_.Services().ShowMessage(ToQ(outcome ? outcome->Note : outcome.Problem), MessageButtons::Ok, kFitTitle);
    return;
  }
  const NestedFit3dResult& fit = *outcome;
  const FitOptions& settings = window_.FitSettings();
  VariogramModel structures = fit.Fitted.Model;
  // The fitted 3-D anisotropy is kept once, in Fitted3d, so the structures are stored without any
  // of their own.
  structures.Anis.reset();
  for (Structure& s : structures.Structures) s.Anis.reset();
  // The holds and choices are copied before ApplyModelStructures is called, and the 3-D ones are
  // written back after it, so the dialog's settings survive the fit whatever that call does to the
  // state.
  const ParameterHolds kept = state.StructureHolds;
  const Fit3dChoices kept3d = state.StructureHolds3d;
  const bool fit_anisotropy = state.FitAnisotropy;
  ApplyModelStructures(window_, structures, fit_anisotropy, kept);
  state.StructureHolds3d = kept3d;
  // Set before ComputeModelCurve, which evaluates the curve from the state and then announces the
  // change.
  state.Fitted3d = VariogramModel3d{structures, fit.Fitted.Anis};
  state.Model3dFitted = true;
  ComputeModelCurve(window_);
  window_.SetFitNote(QStringLiteral("Fitted in 3-D: weights %1").arg(ToQ(std::string(WeightingName(settings.Weights)))));
  QString evidence = QStringLiteral("Weighted SS %1 over %2 bins; %3 basins refined")
                         .arg(Digits(fit.WeightedSS))
                         .arg(fit.BinsUsed)
                         .arg(fit.BasinsRefined);
  if (fit.NextBasinSS) evidence += QStringLiteral("; the next-best basin: %1").arg(Digits(*fit.NextBasinSS));
  window_.SetFitNoteTip(StructuresSummary(structures) + QStringLiteral("\n") + Anisotropy3dText(fit.Fitted.Anis) + QStringLiteral("\n") +
                        evidence);
  QString message = QStringLiteral("The 3-D anisotropy: ") + Anisotropy3dText(fit.Fitted.Anis) + QStringLiteral(".");
  if (const std::string held = HeldParametersText(fit, "held in the dialog"); !held.empty()) {
    message += QStringLiteral(" Held: ") + ToQ(held) + QStringLiteral(".");
  }
  if (!fit.Note.empty()) message += QStringLiteral(" ") + ToQ(fit.Note);
  window_.Services().ShowMessage(message, MessageButtons::Ok, kFitTitle);
}

// Weights and the least pair count come from the window's fit options, the nugget, structure and
// range bounds from the dialog.
void StartFit3d(CommandWindow& window, const NestedFitOptions& holds) {
  const AnalysisState& state = window.State();
  if (!state.Structures) return;
  const FitOptions& settings = window.FitSettings();
  NestedFit3dOptions options;
  options.Weights = settings.Weights;
  options.MinPairs = settings.MinPairs;
  options.FixedNugget = holds.FixedNugget;
  options.FixedStructures = holds.FixedStructures;
  options.RangeMax = holds.RangeMax;
  // The start: the 3-D model of the curve, else the structures' azimuth
  // and ratio as Ang1 and Anis1. What the directions cannot tell is held
  // at it, and the message says which.
  if (const VariogramModel3d* model3d = state.Model3d()) {
    options.Start = model3d->Anis;
  } else if (state.Structures->Anis) {
    // An azimuth of 40 with a ratio of 0.5 starts the fit at Ang1 40 and Anis1 0.5; the other
    // three parameters keep the default start.
    options.Start.Ang1 = state.Structures->Anis->Azimuth;
    options.Start.Anis1 = state.Structures->Anis->Ratio;
  }
  // The holds on azimuth and ratio serve as those on Ang1 and Anis1; the remaining three have
  // their own in the 3-D choices.
  if (state.FitAnisotropy) {
    options.Hold[Index(AnisotropyParameter::Ang1)] = state.StructureHolds.Azimuth;
    options.Hold[Index(AnisotropyParameter::Anis1)] = state.StructureHolds.Ratio;
    options.Hold[Index(AnisotropyParameter::Ang2)] = state.StructureHolds3d.HoldAng2;
    options.Hold[Index(AnisotropyParameter::Ang3)] = state.StructureHolds3d.HoldAng3;
    options.Hold[Index(AnisotropyParameter::Anis2)] = state.StructureHolds3d.HoldAnis2;
  } else {
    options.Hold.fill(true);  // an anisotropy that is not fitted is held whole
  }
  Fit3dJob::Of(window).Start(options);
}

void CancelFit3d(CommandWindow& window) {
  // Looks the job up without making one, since a window that never fitted in 3-D has nothing to
  // cancel.
  auto* job = window.Views().findChild<Fit3dJob*>(QStringLiteral("Fit3dJob"), Qt::FindDirectChildrenOnly);
  if (job && job->Busy()) {
    // The menu item stays on for now: Take switches it off when the stopped run reports back.
    job->Stop();
    return;
  }
  // A fit that ended while a calculation had every item off: the item came back on with the others.
  window.SetCommandEnabled(WindowCommand::CancelFit, false);
}

void DropFit3d(CommandWindow& window) {
  if (auto* job = window.Views().findChild<Fit3dJob*>(QStringLiteral("Fit3dJob"), Qt::FindDirectChildrenOnly)) job->Drop();
}

}  // namespace kardelo
