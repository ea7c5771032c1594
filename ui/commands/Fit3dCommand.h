#pragma once
// Fit Model of a model with a 3-D anisotropy (points with an elevation),
// off the window's thread: one 3-D anisotropy shared by the structures,
// fitted to every direction's bins with their dips (FitNestedModel3d).
// The window stays responsive and every command stays usable while it
// runs; Analysis > Cancel Fit stops it. Its result is taken only while
// the study is still the one it started from.

#include <QObject>
#include <optional>

#include "core/engine/BinGrid.h"
#include "core/engine/VariogramOptions.h"
#include "core/models/Anisotropy3d.h"
#include "core/models/Models.h"
#include "core/models/NestedFit.h"
#include "core/models/NestedFit3d.h"
#include "core/state/AnalysisState.h"
#include "ui/BackgroundJob.h"

namespace kardelo {

class CommandWindow;

// What a 3-D fit started from: applied only while the state still shows
// the same values, variogram and model (another file, Calculate or an
// edited model meanwhile: the fit's result is dropped).
struct Fit3dStart {
  SharedSamples Points;    // held, so that a new file's points are never taken for these
  SharedSamples Analysed;
  BinGrid Grid;
  VariogramOptions Options;
  std::optional<VariogramModel> Structures;
  std::optional<VariogramModel3d> Fitted3d;
  bool FitAnisotropy = false;
  ParameterHolds Holds;
  Fit3dChoices Holds3d;

  static Fit3dStart Of(const AnalysisState& state);
  bool StillShown(const AnalysisState& state) const;
};

// The window's one 3-D fit; a child of the window's views (Fit3dJob::Of).
class Fit3dJob : public QObject {
  Q_OBJECT

 public:
  Fit3dJob(CommandWindow& window, QObject* parent);

  // The job of `window`, made when first asked for.
  static Fit3dJob& Of(CommandWindow& window);

  // Fits the state's structures in 3-D with `options` (the downhole
  // variogram is calculated first when the state's holds ask for its
  // nugget); a fit already running is dropped.
  void Start(const NestedFit3dOptions& options);
  bool Busy() const { return job_.Busy(); }
  // Cancel Fit: the fit stops within a fraction of a second and the model stays as it was.
  void Stop() { job_.Stop(); }
  // Another file is being taken: a fit running is forgotten.
  void Drop();

 private:
  void Take(Outcome<NestedFit3dResult> outcome, const Fit3dStart& started);
  void Ended();

  CommandWindow& window_;
  BackgroundJob<NestedFit3dResult> job_{"The 3-D fit failed: "};
};

// Fit Model of the state's structures with a 3-D anisotropy: `holds` are
// those of the dialog (the nugget, the structures, the range bound), the
// anisotropy's start and holds come from the state (Model3d, or the
// structures' azimuth and ratio).
void StartFit3d(CommandWindow& window, const NestedFitOptions& holds);

// Analysis > Cancel Fit.
void CancelFit3d(CommandWindow& window);

// Forgets a 3-D fit running (another file is being opened).
void DropFit3d(CommandWindow& window);

}  // namespace kardelo
