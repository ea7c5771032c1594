#pragma once
// A project captured from the window's analysis state, and applied back to
// it. The same steps serve the window (File > Save Project / Open Project)
// and the batch command (--save-project / --project), so that both
// reproduce a study the same way.
//
// Saving:
//   Project p = CaptureProject(state);     // everything the state holds
//   p.Fit.Weights = ...; p.Fit.MinPairs = ...;   // the fit options (window: FitSettings())
//   p.Report = {...};                      // header texts, logo, paper
//   p.Import.Separator / Decimal           // only when the user chose them
//   StampProjectData(p);                   // size and SHA-256 of the data file (reads it)
//   WriteProjectFile(path, p);
//
// Opening (every step changes nothing when it fails):
//   Outcome<Project> p = ReadProjectFile(path);          // Project.h
//   ProjectDataRead d = ReadProjectData(*p, accept);     // ProjectData.h; see its notes
//   ApplyProjectData(*p, *d.Data, state);                // the points and the settings of the next calculation
//   if (p->Variogram.Calculated)
//     calculate on ProjectBinGrid(*p): the window by RunCalculation
//     (its background run and Cancel), the batch by CalculateShownVariogram;
//   ApplyProjectModel(*p, state);                        // the model, its structures, holds, fits, curve
//     (after the calculation: showing a new variogram drops the nested fit
//     and puts default parameters into empty boxes)
//   if (p->CrossValidation.Run) cross-validate CurrentModel() with p->CrossValidation.Neighbours.
// The window then fills its own boxes from the state (the Nugget, Sill and
// Range boxes from NuggetValue, SillValue, RangeValue; the Model list from
// ModelName) and its header from p->Report.
//
// Whether the study changed since it was saved or opened: capture it again
// with the same additions, copy the saved project's Data (the stamp is not
// taken again) and compare the two Projects with ==. Nothing in a Project
// depends on the time or the order of the steps, so an unchanged study
// compares equal.

#include <string>

#include "core/state/AnalysisState.h"
#include "core/engine/BinGrid.h"
#include "core/formats/Project.h"
#include "core/formats/ProjectData.h"
#include "core/engine/Variogram.h"

namespace kardelo {

// The project of `state`: the data file's path (absolute; stamp not yet
// taken), its layout, columns by name (the further values' too; the
// variable the shown variogram is of, ShownVariable, as the value and the
// others after it) and missing codes, the description,
// the calculation (calculated, bins, options) or, before one, the options
// of the next, the preparation, the masked lines, the model (classic boxes
// and structures, and the 3-D anisotropy, fitted or typed, while Model3d()
// speaks for them), FitAnisotropy and the holds (the 3-D ones for points
// with an elevation, the downhole nugget with holes), the last fits, the
// cross-validation's neighbourhood (Run when the last one is of the current
// model) and ShowPairCounts. The fit's weighting and minimum pairs, the
// report and a chosen delimiter or decimal mark are not in the state: they
// keep their defaults for the caller to set. A table read with a decimal
// comma records DecimalMark::Comma, one read with thousands separators
// DecimalMark::Point, so that the file is read again the same way.
Project CaptureProject(const AnalysisState& state);

// Sets project.Data.Size and Sha256 from the file at project.Data.Path.
// A failure says what went wrong (naming the file); the project is unchanged then.
Status StampProjectData(Project& project);

// The distance classes of a calculated project (ConfirmBinGrid of its
// width and maximum distance); none before a calculation.
std::optional<BinGrid> ProjectBinGrid(const Project& project);

// Takes the data into `state` as opening the file does (ResetForNewFile,
// the points sorted by x, Source, SourceColumns, MissingCodes, FilePath,
// ParameterName), then the settings of the next calculation (Options,
// Prepare), the masked lines and ShowPairCounts. IsCalculated is false
// afterwards. Fails, changing nothing, when a masked line or another
// setting does not fit the data (the message says which).
Status ApplyProjectData(const Project& project, const ProjectData& data, AnalysisState& state);

// The window's Calculate without the window, for the batch command and
// tests: the included points prepared as state.Prepare says, binned on
// `grid` with state.Options, then shown as ShowNewVariogram shows them
// (Result, Analysed, ShownPreparation, ShownTrend, ShownHoleSeries and the
// y axis' top they raise, the number formats,
// IsCalculated; the last cross-validation and nested fit dropped). The
// model and its curve are left to ApplyProjectModel. A failure says why
// nothing was calculated (state unchanged).
Status CalculateShownVariogram(AnalysisState& state, const BinGrid& grid, const Progress& progress = {},
                               const EngineSettings& engine = {});

// After the calculation (or at once for a project that was not
// calculated): the model's name and values, Structures, FitAnisotropy,
// StructureHolds, StructureHolds3d, LastFit and LastNestedFit, Fitted3d
// (the structures with the saved 3-D anisotropy; none without one) and
// Model3dFitted, then the model's curve
// (EvaluateModelCurve). Never fails: every value was checked when the
// project was read.
void ApplyProjectModel(const Project& project, AnalysisState& state);

}  // namespace kardelo
