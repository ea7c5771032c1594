#include "app/BatchModes.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "core/engine/Variogram3d.h"
#include "core/engine/BinGrid.h"
#include "core/formats/Fit3dCsv.h"
#include "core/formats/NumberFormat.h"
#include "core/kriging/CrossValidation.h"
#include "core/models/Fitting.h"
#include "core/models/ModelExport.h"
#include "core/models/ModelTable.h"
#include "core/models/NestedFit.h"
#include "core/models/NestedFit3d.h"
#include "core/preparation/NormalScores.h"
#include "core/preparation/Preparation.h"
#include "core/formats/Project.h"
#include "core/state/ProjectState.h"
#include "core/formats/ResultsCsv.h"
#include "core/engine/Variogram.h"

namespace kardelo::batch {

std::shared_ptr<const Table> ColumnNamesOf(const Table& table) {
  Table names;
  names.Layout = table.Layout;
  names.DecimalComma = table.DecimalComma;
  names.Thousands = table.Thousands;
  for (const TableColumn& column : table.Columns) names.Columns.push_back(TableColumn{column.Name, column.Numeric, column.Identifier, {}, {}, {}});
  return std::make_shared<const Table>(std::move(names));
}

namespace {

// The fitting options of --fit, --fix-nugget and --min-pairs.
FitOptions FitOptionsOf(const BatchOptions& options) {
  FitOptions fit_options;
  fit_options.Weights = *options.Fit;
  fit_options.FixedNugget = options.FixNugget;
  if (options.MinPairs) fit_options.MinPairs = static_cast<std::int64_t>(*options.MinPairs);
  return fit_options;
}

// Fits the asked models; the notes go to `err`. Returns the fits in the order asked.
std::vector<FitResult> RunFits(const Variogram& variogram, const BatchOptions& options, std::ostream& err) {
  const FitOptions fit_options = FitOptionsOf(options);
  std::vector<Model> models;
  if (options.FitAll) models = {Model::Spherical, Model::Exponential, Model::Gaussian, Model::Power, Model::Linear};
  else models = {*options.ModelName};
  std::vector<FitResult> fits;
  for (const Model model : models) {
    fits.push_back(FitModel(variogram, model, fit_options));
    if (!fits.back().Note.empty()) err << "kardelo-batch: " << ModelNameText(model) << ": " << fits.back().Note << '\n';
  }
  return fits;
}

// The structures of --model (A+B, or the one model with --anisotropy) as a
// template for FitNestedModel.
VariogramModel NestedShape(const BatchOptions& options) {
  VariogramModel shape;
  const std::vector<Model> types = options.Structures.empty() ? std::vector<Model>{*options.ModelName} : options.Structures;
  for (const Model type : types) shape.Structures.push_back({type, 0.0, 0.0, std::nullopt});
  return shape;
}

// The holds of --hold and --fix-nugget as the project keeps them: which
// values are held (at the model's values), and the range bound.
ParameterHolds HoldsOf(const BatchOptions& options) {
  ParameterHolds holds;
  holds.Nugget = options.Hold.Nugget.has_value() || (options.FixNugget.has_value() && NestedRun(options));
  for (std::size_t i = 0; i < static_cast<std::size_t>(kMaxStructures); ++i) {
    holds.PartialSill[i] = options.Hold.Sill[i].has_value();
    holds.Range[i] = options.Hold.Range[i].has_value();
  }
  holds.Azimuth = options.Hold.Azimuth.has_value();
  holds.Ratio = options.Hold.Ratio.has_value();
  holds.RangeMax = options.RangeMax;
  return holds;
}

// Writes the study of a run from a sample file (--save-project): the file
// and how it was read, the settings (`prepared`: the values' preparation as
// run), and the model, fits and cross-validation the run ended with. An
// empty text or what went wrong.
std::string SaveRunProject(const BatchOptions& options, const Table& table, const ColumnChoice& columns, const SampleSet& read,
                           const Preparation& prepared, const AnalysisState& state, const std::optional<CrossValidationRecord>& validation) {
  AnalysisState saved = state;
  saved.FilePath = options.File;
  if (table.Layout != TableLayout::Classic) saved.Source = ColumnNamesOf(table);
  saved.SourceColumns = columns;
  saved.MissingCodes = options.MissingCodes;
  saved.ParameterName = options.Parameter.empty() ? std::string("Unknown") : options.Parameter;
  saved.IsCalculated = true;
  saved.ShownPreparation = prepared;  // with the declustering chosen (an auto cell size as found)
  saved.MaskedLines.clear();
  for (std::size_t i = 0; i < read.size(); ++i) {
    if (options.Exclude.Contains(read.LineOf(i))) saved.MaskedLines.push_back(read.LineOf(i));
  }
  std::sort(saved.MaskedLines.begin(), saved.MaskedLines.end());
  saved.MaskedLines.erase(std::unique(saved.MaskedLines.begin(), saved.MaskedLines.end()), saved.MaskedLines.end());
  saved.StructureHolds = HoldsOf(options);
  saved.FitAnisotropy = options.Anisotropy;
  saved.LastCrossValidation = validation;

  Project project = CaptureProject(saved);
  project.Import.Separator = options.Separator;
  if (options.Decimal != DecimalMark::Detect) project.Import.Decimal = options.Decimal;
  project.Fit.Weights = options.Fit.value_or(Weighting::PairsOverH2);
  if (options.MinPairs) project.Fit.MinPairs = static_cast<std::int64_t>(*options.MinPairs);
  if (!validation) project.CrossValidation.Neighbours = options.CvNeighbourhood;
  project.Report = {options.Company, options.Address, options.Project, !options.NoLogo, options.Page};
  if (const Status stamped = StampProjectData(project); !stamped) return "--save-project: " + stamped.Problem;
  if (const Status written = WriteProjectFile(*options.SaveProject, project); !written) return "--save-project: " + written.Problem;
  return {};
}

// What the variogram's mode builds: the state of its curve and report, its
// blocks, the model shown and the one exported, and the status so far.
struct VariogramRun {
  AnalysisState State;
  std::vector<OutputBlock> Blocks;
  std::optional<Model> Shown;              // the model of the curve and the report; none: the report's default
  std::optional<VariogramModel> Exported;  // the model of the curve, at full precision
  std::optional<VariogramModel3d> Exported3d;  // a 3-D anisotropic fit's model, exported instead
  int Status = 0;
};

// --fit of a nested or anisotropic model, or with holds or a range bound: the global search.
void FitNested(const RunContext& run, VariogramRun& v) {
  const BatchOptions& options = run.Options;
  std::ostream& err = run.Err;
  const VariogramModel shape = NestedShape(options);
  NestedFitOptions nested;
  nested.Weights = *options.Fit;
  nested.FixedNugget = options.FixNugget;
  if (options.MinPairs) nested.MinPairs = static_cast<std::int64_t>(*options.MinPairs);
  nested.FitAnisotropy = options.Anisotropy;
  const BatchOptions::Holds& hold = options.Hold;
  if (hold.Nugget) nested.FixedNugget = hold.Nugget;
  nested.FixedStructures.resize(shape.Structures.size());
  for (std::size_t i = 0; i < nested.FixedStructures.size(); ++i) nested.FixedStructures[i] = {hold.Sill[i], hold.Range[i]};
  nested.FixedAzimuth = hold.Azimuth;
  nested.FixedRatio = hold.Ratio;
  nested.RangeMax = options.RangeMax;
  const NestedFitResult fit = FitNestedModel(v.State.Result, shape, nested);
  if (!fit.Note.empty()) err << "kardelo-batch: " << StructureNames(shape) << ": " << fit.Note << '\n';
  v.Blocks.push_back(TextBlock("fit", NestedFitCsv(fit, shape, *options.Fit)));
  if (fit.Ok) {
    err << "kardelo-batch: " << SearchLine(fit) << '\n';
    v.Blocks.push_back(TextBlock("curve", NestedCurveCsv(fit.Fitted, v.State.Result)));
    v.Exported = fit.Fitted;
    ApplyNestedFit(v.State, fit, *options.Fit, options.Anisotropy);
  } else {
    err << "kardelo-batch: the fit found no parameters\n";
    v.Status = kBatchFitFailed;
  }
}

// The line of a 3-D fit's search, in SearchLine's words.
std::string SearchLine3d(const NestedFit3dResult& fit) {
  std::string line = "global search: " + std::to_string(fit.BasinsRefined) + " grid minima refined; ";
  if (!fit.NextBasinSS) return line + "all led to this optimum";
  const double above = fit.WeightedSS > 0 ? 100.0 * (*fit.NextBasinSS - fit.WeightedSS) / fit.WeightedSS : 0.0;
  return line + "the next-best optimum has weighted_ss " + SignificantText(*fit.NextBasinSS, 6) + " (" + SignificantText(above, 3) +
         "% above)";
}

// What a 3-D fit held, and why: "held: ang2=0 (--hold), ang3=0 (undetermined by the directions)"; empty when nothing was.
std::string HeldLine3d(const NestedFit3dResult& fit) {
  const std::string text = HeldParametersText(fit, "--hold");
  return text.empty() ? text : "held: " + text;
}

// --fit with --anisotropy on a survey in 3-D: one 3-D anisotropy shared by
// the structures, fitted to every direction's bins (FitNestedModel3d).
void FitNested3d(const RunContext& run, const SampleSet& samples, const BinGrid& grid, VariogramRun& v) {
  const BatchOptions& options = run.Options;
  std::ostream& err = run.Err;
  const VariogramModel shape = NestedShape(options);
  NestedFit3dOptions fit_options;
  fit_options.Weights = *options.Fit;
  fit_options.FixedNugget = options.Hold.Nugget ? options.Hold.Nugget : options.FixNugget;
  if (options.MinPairs) fit_options.MinPairs = static_cast<std::int64_t>(*options.MinPairs);
  fit_options.FixedStructures.resize(shape.Structures.size());
  for (std::size_t i = 0; i < fit_options.FixedStructures.size(); ++i) fit_options.FixedStructures[i] = {options.Hold.Sill[i], options.Hold.Range[i]};
  for (int p = 0; p < kAnisotropyParameters; ++p) {
    const std::size_t i = static_cast<std::size_t>(p);
    if (!options.Hold.Anisotropy3d[i]) continue;
    ValueOf(fit_options.Start, static_cast<AnisotropyParameter>(p)) = *options.Hold.Anisotropy3d[i];
    fit_options.Hold[i] = true;
  }
  fit_options.RangeMax = options.RangeMax;
  std::optional<Variogram> downhole;
  if (options.DownholeNugget) {
    // The pairs within holes, in all directions: the short scale the holes sample closely.
    VariogramOptions within = options.Variogram;
    within.Azimuths.clear();
    within.Dips.clear();
    within.Pairs = HolePairs::WithinHoles;
    Outcome<Variogram> calculated = CalculateVariogram3d(samples, grid, within);
    if (!calculated) {
      err << "kardelo-batch: the downhole variogram: " << MessageLine(calculated.Problem) << '\n';
      v.Status = kBatchFitFailed;
      return;
    }
    downhole = std::move(*calculated);
    fit_options.DownholeForNugget = &*downhole;
  }
  const NestedFit3dResult fit = FitNestedModel3d(v.State.Result, shape, fit_options);
  if (!fit.Note.empty()) err << "kardelo-batch: " << StructureNames(shape) << ": " << MessageLine(fit.Note) << '\n';
  v.Blocks.push_back(TextBlock("fit", NestedFit3dCsv(fit, shape, *options.Fit)));
  if (!fit.Ok) {
    err << "kardelo-batch: the fit found no parameters\n";
    v.Status = kBatchFitFailed;
    return;
  }
  err << "kardelo-batch: " << SearchLine3d(fit) << '\n';
  if (const std::string held = HeldLine3d(fit); !held.empty()) err << "kardelo-batch: " << held << '\n';
  v.Blocks.push_back(TextBlock("curve", NestedCurve3dCsv(fit.Fitted, v.State.Result)));
  v.Exported3d = fit.Fitted;
  // The report and the graph: the structures' row as the window shows it,
  // and each direction's curve along its unit vector.
  NestedFitResult shown;
  shown.Ok = true;
  shown.Fitted = fit.Fitted.Model;
  shown.Fitted.Anis.reset();
  for (Structure& s : shown.Fitted.Structures) s.Anis.reset();
  shown.WeightedSS = fit.WeightedSS;
  shown.NextBasinSS = fit.NextBasinSS;
  ApplyNestedFit(v.State, shown, *options.Fit, true);
  v.State.Fitted3d = VariogramModel3d{shown.Fitted, fit.Fitted.Anis};
  v.State.Model3dFitted = true;
  EvaluateModelCurve(v.State);
}

// --fit or --fit-all of the classic models.
void FitClassic(const RunContext& run, VariogramRun& v) {
  const BatchOptions& options = run.Options;
  std::ostream& err = run.Err;
  const std::vector<FitResult> fits = RunFits(v.State.Result, options, err);
  v.Blocks.push_back(TextBlock("fit", FitsCsv(fits, *options.Fit)));
  // The model of the curve and the report: the fit, or the best of all fits.
  const FitResult* best = nullptr;
  for (const FitResult& fit : fits) {
    if (fit.Ok && (!best || fit.WeightedSS < best->WeightedSS)) best = &fit;
  }
  if (!best) {
    err << "kardelo-batch: " << (options.FitAll ? "no model could be fitted" : "the fit found no parameters")
        << (options.Report || options.Graph ? "; no report or graph was written" : "") << '\n';
    v.Status = kBatchFitFailed;
  } else {
    // The curve and the report take the parameters as a page shows them.
    ApplyFit(v.State, RoundedFit(v.State.Result, *best, FitOptionsOf(options)), *options.Fit);
    v.Shown = best->FittedModel;
    v.Exported = ClassicModel(best->FittedModel, best->Nugget, best->Sill, best->Range);
    if (!options.FitAll) v.Blocks.push_back(TextBlock("curve", CurveCsv(v.State)));
  }
}

// The model of --model as given (its curve), nested or classic.
void GivenModel(const RunContext& run, VariogramRun& v) {
  const BatchOptions& options = run.Options;
  if (options.Structures.size() > 1) {
    // A nested model as given: its curve, export and cross-validation.
    const VariogramModel given = GivenNestedModel(options);
    v.State.Structures = given;
    v.Blocks.push_back(TextBlock("curve", NestedCurveCsv(given, v.State.Result)));
    v.Exported = given;
    return;
  }
  if (!v.Shown) return;
  ApplyModel(v.State, *v.Shown, options);
  v.Blocks.push_back(TextBlock("curve", CurveCsv(v.State)));
  v.Exported = v.State.CurrentModel();
}

// --export-model's block of the exported model.
void ExportBlock(const RunContext& run, VariogramRun& v) {
  const BatchOptions& options = run.Options;
  if (!options.Export || !(v.Exported || v.Exported3d)) return;
  const Outcome<std::string> text = v.Exported3d ? ExportModel(*v.Exported3d, *options.Export) : ExportModel(*v.Exported, *options.Export);
  if (text) {
    v.Blocks.push_back(TextBlock("model", *text, ExportExtension(*options.Export)));
  } else {
    run.Err << "kardelo-batch: --export-model " << ExportToolName(*options.Export) << ": " << MessageLine(text.Problem) << '\n';
    if (v.Status == 0) v.Status = kBatchUsageError;
  }
}

}  // namespace

int RunVariogram(const RunContext& run, PreparedRun& prepared) {
  const BatchOptions& options = run.Options;
  std::ostream& err = run.Err;
  Stage& stage = run.At;
  BinGrid grid;
  if (const int refused = CheckBins(run, grid); refused != 0) return refused;
  const SharedSamples& samples = prepared.Samples;
  VariogramRun v;
  AnalysisState& state = v.State;
  const Progress progress = ProgressOn(err, run.ProgressOnErr);
  stage.Doing = "the variogram of " + Counted(samples->size(), "point", "points");
  if (const std::string problem = CheckSampleOptions(*samples, options.Variogram); !problem.empty()) return Refuse(err, MessageLine(problem));
  Outcome<Variogram> calculated = CalculateVariogram(*samples, grid, options.Variogram, progress);
  ClearProgress(err, run.ProgressOnErr);
  if (!calculated) return Refuse(err, calculated.Problem);
  state.Result = std::move(*calculated);
  for (const std::string& note : state.Result.Notes) err << "kardelo-batch: " << note << '\n';
  if (samples->HasHoles()) {
    // As the window's Calculate: with every pair taken, the downhole and
    // between-holes series beside the variogram, in the graph and the
    // report, and the y axis' top (so the number formats) over all three.
    Outcome<std::vector<HoleSeries>> holes = CalculateHoleSeries(*samples, grid, options.Variogram);
    if (!holes) return Refuse(err, holes.Problem);
    state.ShownHoleSeries = std::move(*holes);
    state.Result.MaxSemivariance = MaxSemivarianceWith(state.Result, state.ShownHoleSeries);
  }
  ChooseNumberFormats(state);

  // What the window's Calculate shows of the values' preparation: the
  // report and the graph describe it, and print the trend's equation.
  state.ShownPreparation = prepared.Prepare;
  state.ShownTrend = prepared.Trend;
  state.ShownDeclusteredVariance = prepared.DeclusteredVariance;
  state.ShownScoreTable = prepared.ScoreTable;
  std::vector<OutputBlock>& blocks = v.Blocks;
  blocks = std::move(prepared.ValueBlocks);
  blocks.push_back({"table", [&](std::ostream& to) { WriteResultsCsv(state.Result, to); }});
  v.Shown = options.ModelName;
  if (options.Fit && options.Anisotropy && samples->HasElevation()) FitNested3d(run, *samples, grid, v);
  else if (options.Fit && NestedRun(options)) FitNested(run, v);
  else if (options.Fit) FitClassic(run, v);
  else GivenModel(run, v);
  ExportBlock(run, v);
  if (prepared.ScoreTable && v.Status == 0) {
    // What the model of the scores means in the values' units.
    std::string note;
    const Outcome<std::string> back = BackTransformCsv(*prepared.ScoreTable, v.Exported.value_or(state.CurrentModel()), options.Values.Tails, note);
    if (!back) return Refuse(err, back.Problem);
    err << "kardelo-batch: " << note << '\n';
    if (!back->empty()) blocks.push_back(TextBlock("back_transform", *back));
  }
  std::optional<CrossValidation> validation;
  if (options.CrossValidate && v.Status == 0) {
    stage.Doing = "the cross-validation of " + Counted(samples->size(), "point", "points");
    // A run that would take too long or too much memory is refused before it starts.
    if (const std::string problem = CrossValidationCost(*samples, options.CvNeighbourhood); !problem.empty()) return Refuse(err, problem);
    // The model of the curve: a nested or anisotropic fit too, and a 3-D
    // anisotropic fit with its 3-D anisotropy.
    Outcome<CrossValidation> cv = v.Exported3d ? CrossValidate(*samples, *v.Exported3d, options.CvNeighbourhood, {}, progress)
                                               : CrossValidate(*samples, v.Exported.value_or(state.CurrentModel()), options.CvNeighbourhood, {}, progress);
    ClearProgress(err, run.ProgressOnErr);
    if (!cv) return Refuse(err, cv.Problem);
    validation = std::move(*cv);
    const bool in_3d = samples->HasElevation();
    blocks.push_back({"cv", [&validation, in_3d](std::ostream& to) { WriteCrossValidationCsv(*validation, to, in_3d); }});
    blocks.push_back(TextBlock("cv_summary", CrossValidationSummaryCsv(validation->Summary)));
  }
  stage.Doing = "writing the results";
  if (const int failed = WriteResults(run, blocks); failed != 0) return failed;
  if (v.Status != 0) return v.Status;
  if (options.Report || options.Graph) {
    if (!v.Shown) ApplyModel(state, Model::Spherical, options);
    state.ParameterName = options.Parameter.empty() ? "Unknown" : options.Parameter;
    state.IsCalculated = true;
    const BatchReportRequest request{options.Report.value_or(""), options.Company,         options.Address, options.Project,
                                     !options.NoLogo,             options.Graph.value_or(""), options.Page};
    if (const int failed = WriteReport(run, state, request, true); failed != 0) return failed;
  }
  if (options.SaveProject) {
    stage.Doing = "the project";
    std::optional<CrossValidationRecord> record;
    if (validation) {
      record = v.Exported3d ? CrossValidationRecord{state.CurrentModel(), options.CvNeighbourhood, *validation, v.Exported3d->Anis}
                            : CrossValidationRecord{v.Exported.value_or(state.CurrentModel()), options.CvNeighbourhood, *validation, std::nullopt};
    }
    if (const std::string problem = SaveRunProject(options, prepared.Read, prepared.Columns, *prepared.Selection.Samples, prepared.Prepare, state, record); !problem.empty()) return Refuse(err, problem, kBatchWriteFailed);
  }
  return 0;
}

}  // namespace kardelo::batch
