/*
 * Replays a saved project: its settings are merged with the options given beside it, its data file
 * is read again, and the variogram, model, fit and cross-validation are run on the result.
 * Settings are merged and checked before the data is read, so a bad combination is refused early.
 * The single-variable path keeps its results in one AnalysisState, which the later steps change in
 * turn and the output blocks read. A project of several variables branches off once its data is
 * read. Blocks are gathered first and written together; the report, the graph and the saved
 * project come after them.
 */
#include "app/BatchModes.h"
#include "app/BatchRun.h"

#include <algorithm>
#include <cctype>
#include <ostream>
#include <string>
#include <vector>

#include "core/engine/BinGrid.h"
#include "core/kriging/CrossValidation.h"
#include "core/models/Fitting.h"
#include "core/models/ModelExport.h"
#include "core/models/ModelTable.h"
#include "core/models/NestedFit.h"
#include "core/formats/Project.h"
#include "core/formats/ProjectData.h"
#include "core/state/ProjectState.h"
#include "core/formats/ResultsCsv.h"
#include "core/reading/VariableSelection.h"
#include "core/engine/VariogramOptions.h"

namespace kardelo::batch {
namespace {

// Puts the settings given beside --project over the project's (every one
// but the model's, which needs the calculated variogram for its defaults).
// An empty text, or why the settings cannot be run.
std::string OverrideProject(const BatchOptions& options, Project& project) {
  // The test is whether the option was typed, not what its field holds. A field such as the
  // tolerance has a value even when nobody gave one, and copying it would overwrite the project's
  // own setting.
  const auto given = [&](const char* name) { return options.Given.count(name) > 0; };
  ProjectColumn* columns[] = {&project.Import.X, &project.Import.Y, &project.Import.Value};
  for (const int i : {0, 1, 2}) {
    if (!options.Columns[i]) continue;
    if (project.Data.Layout == ProjectLayout::Classic) return "--x, --y and --z choose columns of a table; the project's data file is read as x, y and z lines";
    const std::string& text = *options.Columns[i];
    // Text made of digits is a column number and anything else a name: "3" is the third column,
    // "Au3" a name. The limit of nine digits keeps std::stoul within range, so a longer run of
    // digits is taken as a name.
    const bool number = std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c); }) && text.size() < 10;
    *columns[i] = number ? ProjectColumn{"", static_cast<std::size_t>(std::stoul(text))} : ProjectColumn{text, 0};
    if (number && columns[i]->Number == 0) return "the columns are numbered from 1";
  }
  if (given("--missing")) project.Import.MissingCodes = options.MissingCodes;
  if (given("--delimiter")) project.Import.Separator = options.Separator;
  if (given("--decimal")) project.Import.Decimal = options.Decimal;
  if (options.ParameterGiven) project.Description = options.Parameter;

  ProjectVariogram& variogram = project.Variogram;
  if (options.Bin || options.Max) {
    // A project saved before any calculation has no width or maximum to fall back on, so one
    // option alone cannot complete the pair. For a calculated project either one may be changed by
    // itself.
    if (!variogram.Calculated && !(options.Bin && options.Max)) return "the project was saved before a calculation: give both --bin and --max";
    variogram.Calculated = true;
    if (options.Bin) variogram.BinWidth = *options.Bin;
    if (options.Max) variogram.MaxDistance = *options.Max;
  }
  if (!variogram.Calculated) return "the project was saved before a calculation: give --bin and --max to calculate it";
  // This checks the merged pair, which may join a width from the options to a maximum from the
  // project. Two values that were fine apart can give too many classes together.
  const Outcome<BinGrid, BinGridRefusal> grid = ConfirmBinGrid(variogram.BinWidth, variogram.MaxDistance);
  if (!grid) {
    // The option checks and the project's reading let only numbers above 0 through.
    return "these settings give " +
           (grid.Problem.Kind == BinGridRefusalKind::TooManyClasses ? "more than " + std::to_string(kMaxBinCount) : std::string("no")) +
           " distance classes";
  }
  // A maximum confirmed for another width is rounded up to whole classes of this one.
  if (options.Bin || options.Max) variogram.MaxDistance = grid->MaxDistance;
  // Azimuths and dips describe the same directions, so they are replaced together; keeping the
  // project's dips would attach them to directions they were not given for.
  if (given("--direction")) {
    variogram.Options.Azimuths = options.Variogram.Azimuths;
    variogram.Options.Dips = options.Variogram.Dips;  // the dips of the directions given, none for plain azimuths
  }
  if (given("--dip-tolerance")) variogram.Options.DipTolerance = options.Variogram.DipTolerance;
  if (given("--vertical-bandwidth")) variogram.Options.VerticalBandwidth = options.Variogram.VerticalBandwidth;
  if (given("--pairs")) variogram.Options.Pairs = options.Variogram.Pairs;
  if (given("--tolerance")) variogram.Options.Tolerance = options.Variogram.Tolerance;
  if (given("--bandwidth")) variogram.Options.Bandwidth = options.Variogram.Bandwidth;
  if (given("--estimator")) variogram.Options.Estimate = options.Variogram.Estimate;
  // The check runs after the merging because an option can be valid alone and still conflict with
  // a setting that came from the project. Azimuths are normalised only once the merged set has
  // passed.
  std::string problem = CheckVariogramOptions(variogram.Options);
  if (problem.empty()) problem = RepeatedDirection(variogram.Options);
  if (!problem.empty()) return MessageLine(problem, FirstLetter::Lower);
  NormaliseAzimuths(variogram.Options);

  // --transform and --indicator fill the same setting, so either one replaces the project's
  // transform whole.
  if (given("--transform") || given("--indicator")) project.Prepare.Transform = options.Prepare.Transform;
  if (given("--trend")) project.Prepare.Trend = options.Prepare.Trend;
  if (given("--exclude")) {
    // The count is tested before the ranges are expanded, so a huge range is refused without
    // building its list.
    if (options.Exclude.Count() > kMaxProjectMaskedLines) {
      return "--exclude names more than " + std::to_string(kMaxProjectMaskedLines) + " lines, more than a project keeps";
    }
    // The given lines replace the project's masked lines and are not added to them. Each range is
    // written out line by line with both ends included: 4 to 6 becomes 4, 5, 6.
    project.MaskedLines.clear();
    for (const LineRange& range : options.Exclude.Ranges) {
      for (std::int64_t line = range.First; line <= range.Last; ++line) project.MaskedLines.push_back(line);
    }
  }
  // This reset has to stay ahead of the fit options below. In the other order it would wipe out a
  // range bound or an anisotropy request given together with the new model.
  if (options.ModelName) {
    // Held values belong to the model they were held in.
    project.Fit.Holds = ParameterHolds{};
    project.Fit.FitAnisotropy = false;
  }
  if (options.Fit) {
    // A plain --fit keeps the weighting saved in the project; only a weighting named on the
    // command line replaces it.
    if (options.FitWeightsGiven) project.Fit.Weights = *options.Fit;
    if (options.MinPairs) project.Fit.MinPairs = static_cast<std::int64_t>(*options.MinPairs);
    // The option can switch the anisotropy on but not off: without it the project's own setting
    // stands, unless a new model has just cleared it.
    if (options.Anisotropy) project.Fit.FitAnisotropy = true;
    if (options.RangeMax) project.Fit.Holds.RangeMax = options.RangeMax;
  }
  if (given("--neighbours") || given("--radius")) project.CrossValidation.Neighbours = options.CvNeighbourhood;
  if (given("--company")) project.Report.Company = options.Company;
  if (given("--address")) project.Report.Address = options.Address;
  if (given("--header-project")) project.Report.Project = options.Project;
  if (options.NoLogo) project.Report.Logo = false;
  if (given("--page")) project.Report.Paper = options.Page;
  return {};
}

// The model given beside --project, over the project's: a classic model with
// the program's defaults for what is omitted, or nested structures whole.
void OverrideModel(const BatchOptions& options, AnalysisState& state) {
  // A single structure counts as a classic model and takes the path below. For a nested one
  // ModelName is set to the first structure, and the curve is evaluated here because ApplyModel is
  // not called.
  if (options.Structures.size() > 1) {
    state.Structures = GivenNestedModel(options);
    state.ModelName = options.Structures.front();
    EvaluateModelCurve(state);
    return;
  }
  // Later steps look at Structures before ModelName, so a nested model left over from the project
  // would hide the classic one applied here.
  state.Structures.reset();
  ApplyModel(state, *options.ModelName, options);
}

// Fits the model of a replayed project again (--fit beside --project), as
// Fit Model would: a nested or anisotropic model by the global search with
// the project's holds, a classic one by FitModel. Adds the fit's block; the
// status (kBatchFitFailed when nothing was found).
int RefitProject(const Project& project, AnalysisState& state, std::vector<OutputBlock>& blocks, std::ostream& err) {
  const Weighting weighting = project.Fit.Weights;
  // Asking for anisotropy is enough to choose the global search, even when the project's model is
  // a classic one.
  if (state.Structures || project.Fit.FitAnisotropy) {
    // The shape is copied before the fit because ApplyNestedFit changes the state, while the
    // holds, the messages and the block all refer to the model that was asked for.
    const VariogramModel shape = state.CurrentModel();
    NestedFitOptions base;
    base.Weights = weighting;
    base.MinPairs = project.Fit.MinPairs;
    base.FitAnisotropy = project.Fit.FitAnisotropy;
    const NestedFitResult fit = FitNestedModel(state.Result, shape, WithHolds(base, shape, project.Fit.Holds));
    if (!fit.Note.empty()) err << "kardelo-batch: " << StructureNames(shape) << ": " << fit.Note << '\n';
    // The block is added before the result is tested, so a failed fit still leaves its record in
    // the output.
    blocks.push_back(TextBlock("fit", NestedFitCsv(fit, shape, weighting)));
    if (!fit.Ok) {
      err << "kardelo-batch: the fit found no parameters\n";
      return kBatchFitFailed;
    }
    err << "kardelo-batch: " << SearchLine(fit) << '\n';
    ApplyNestedFit(state, fit, weighting, project.Fit.FitAnisotropy);
    return 0;
  }
  FitOptions fit_options;
  fit_options.Weights = weighting;
  fit_options.MinPairs = project.Fit.MinPairs;
  const FitResult fit = FitModel(state.Result, state.ModelName, fit_options);
  if (!fit.Note.empty()) err << "kardelo-batch: " << ModelNameText(state.ModelName) << ": " << fit.Note << '\n';
  blocks.push_back(TextBlock("fit", FitsCsv({fit}, weighting)));
  if (!fit.Ok) {
    err << "kardelo-batch: the fit found no parameters\n";
    return kBatchFitFailed;
  }
  // The state receives the rounded fit, whereas the block above was made from the fit as found.
  // The curve, the export and the saved project therefore follow the rounded parameters.
  ApplyFit(state, RoundedFit(state.Result, fit, fit_options), weighting);
  return 0;
}

// What a study of points in 3-D asks for that works in the plan only (its
// own settings or the options beside --project), or what a study in the
// plan asks of a 3-D survey, in one line; empty when nothing.
std::string SpaceProblem(const BatchOptions& options, const Project& project, const SampleSet& samples) {
  const VariogramOptions& v = project.Variogram.Options;
  // Points without an elevation can only clash through dips. Directions whose dips are all 0 are
  // horizontal and are let through.
  if (!samples.HasElevation()) {
    if (!v.Dips.empty() && std::any_of(v.Dips.begin(), v.Dips.end(), [](const DirectionDip& d) { return d.Dip != 0; })) {
      return "the study's directions have dips, but its points have no elevation";
    }
    return {};
  }
  // Each row pairs a condition with the analysis it rules out, and the first one that holds gives
  // the message. The anisotropy matters only when --fit is given: a project saved with that
  // setting can still be replayed without fitting again.
  const struct {
    bool asked;
    const char* analysis;
  } plan_only[] = {
      {(project.Fit.FitAnisotropy || options.Anisotropy) && options.Fit, "Fitting the anisotropy again beside --project"},
  };
  for (const auto& p : plan_only) {
    if (p.asked) return std::string(p.analysis) + " does not work in 3-D yet, and the study's points have an elevation";
  }
  // A trend and cells work in 3-D; polygons weigh the plan only.
  if (project.Prepare.Declustering.Method == DeclusteringMethod::Polygon) {
    return "Polygonal declustering does not work in 3-D, and the study's points have an elevation";
  }
  // This is reached for points with an elevation only, as the branch for the plan has already
  // returned.
  if (v.Pairs != HolePairs::All && !samples.HasHoles()) return "the study takes its pairs by hole, but its points name no holes";
  return {};
}

// Reads the project's data file, checked against what was saved. 0, or the
// status of the problem said.
int ReadStudyData(const RunContext& run, const Project& project, ProjectDataRead& data) {
  run.At.Doing = "reading " + project.Data.Path;
  data = ReadProjectData(project, run.Options.AcceptChangedData);
  // No data means the read was refused. If the cause is a changed file, the message also names the
  // option that accepts it; for other causes that option would not help, so it is left out.
  if (!data.Data) {
    const bool changed = data.Difference == DataDifference::Changed;
    return Refuse(run.Err, data.Message + (changed ? " Nothing was written; --accept-changed-data runs the project on it as it is now." : " Nothing was written."));
  }
  // A difference of Changed together with data present means that the change was accepted, so the
  // run goes on and just says so.
  if (data.Difference == DataDifference::Changed) run.Err << "kardelo-batch: " << data.Message << " (--accept-changed-data: run on it as it is now)\n";
  if (data.Data->Selection.Samples->empty()) return Refuse(run.Err, "no point read from \"" + data.Data->Source->Name + "\"");
  return 0;
}

// --cv beside --project, or the cross-validation a project saved with one
// runs again for its report: its blocks for --cv. 0, or the status of the
// problem said.
int CrossValidateStudy(const RunContext& run, const Project& project, AnalysisState& state, bool has_model, const Progress& progress,
                       std::vector<OutputBlock>& blocks) {
  const BatchOptions& options = run.Options;
  std::ostream& err = run.Err;
  // The window's report shows the cross-validation of the current model:
  // a project saved with one runs it for its report too (a model given or
  // fitted anew is another model, which that run did not validate).
  const bool cv_for_report = project.CrossValidation.Run && options.Report && !options.ModelName && !options.Fit;
  // Runs when --cv asks for it or when the report needs it. In the second case no block is added
  // below, so the results reach the report alone.
  if (!options.CrossValidate && !cv_for_report) return 0;
  if (!has_model) return Refuse(err, "--cv needs a model, and the project has none: give --model");
  const SharedSamples samples = state.AnalysedSamples();
  run.At.Doing = "the cross-validation of " + Counted(samples->size(), "point", "points");
  const Neighbourhood& neighbours = project.CrossValidation.Neighbours;
  // The cost is judged before the run starts, so a neighbourhood that asks too much is refused at
  // once and not after a long wait.
  if (const std::string problem = CrossValidationCost(*samples, neighbours); !problem.empty()) return Refuse(err, problem);
  Outcome<CrossValidation> cv = CrossValidate(*samples, state.CurrentModel(), neighbours, {}, progress);
  ClearProgress(err, run.ProgressOnErr);
  if (!cv) return Refuse(err, cv.Problem);
  // The record keeps the model and the neighbourhood beside the results, so that they can be told
  // apart from a later model. Its presence also tells SaveStudy that a cross-validation was run
  // this time.
  state.LastCrossValidation = CrossValidationRecord{state.CurrentModel(), neighbours, std::move(*cv), std::nullopt};
  const CrossValidation& validation = state.LastCrossValidation->Results;
  if (options.CrossValidate) {
    const bool in_3d = samples->HasElevation();
    // The block holds a reference into state.LastCrossValidation and writes later. The state must
    // outlive the blocks, and the record must not be replaced before WriteResults has run.
    blocks.push_back({"cv", [&validation, in_3d](std::ostream& to) { WriteCrossValidationCsv(validation, to, in_3d); }});
    blocks.push_back(TextBlock("cv_summary", CrossValidationSummaryCsv(validation.Summary)));
  }
  return 0;
}

// The study of a replayed project as it ran (--save-project beside
// --project), with the stamp of the data file it read. An empty text or
// what went wrong.
std::string SaveStudy(const std::string& path, const Project& project, const ProjectData& data, const AnalysisState& state) {
  // The captured state supplies the study, and the lines below put back what is taken from the
  // loaded project or the file just read. The stamp is that of the data read, so a project
  // accepted with changed data is saved with the new size and hash.
  Project saved = CaptureProject(state);
  saved.Data.Size = data.Stamp.Size;
  saved.Data.Sha256 = data.Stamp.Sha256;
  saved.Import.Separator = project.Import.Separator;
  // Detect is not a decision, so in that case the decimal mark captured from the state is left
  // alone.
  if (project.Import.Decimal != DecimalMark::Detect) saved.Import.Decimal = project.Import.Decimal;
  saved.Fit.Weights = project.Fit.Weights;
  saved.Fit.MinPairs = project.Fit.MinPairs;
  // With no cross-validation in this run, the project's own settings for it are carried over and
  // are not lost on saving.
  if (!state.LastCrossValidation) saved.CrossValidation = project.CrossValidation;
  saved.Report = project.Report;
  const Status written = WriteProjectFile(path, saved);
  return written ? std::string() : written.Problem;
}

// A project of several variables: its study run again on the data read,
// and saved again beside --save-project. 0 or the exit status.
int ReplayVariables(const RunContext& run, const Project& project, const ProjectData& data, const VariablesStudy& study) {
  // The points are selected anew from the source table with the project's missing codes, because a
  // row must be judged on the several variables together. The rows left out are reported before
  // the study starts.
  SkippedRows skipped;
  Outcome<SampleSet> samples = SelectVariables(*data.Source, data.Columns, project.Import.MissingCodes, &skipped);
  if (!samples) return Refuse(run.Err, MessageLine(samples.Problem, FirstLetter::Lower));
  WriteSkippedRows(run.Err, skipped);
  const int status = StudyVariables(run, *data.Source, data.Columns, *samples, study);
  // A study that failed is not saved: its status goes back to the caller and the target file is
  // not touched.
  if (status != 0 || !run.Options.SaveProject) return status;
  run.At.Doing = "the project";
  Project saved = VariablesProject(project.Data.Path, *data.Source, data.Columns, project.Import.MissingCodes, *samples, study);
  saved.Data.Size = data.Stamp.Size;
  saved.Data.Sha256 = data.Stamp.Sha256;
  saved.Import.Separator = project.Import.Separator;
  if (project.Import.Decimal != DecimalMark::Detect) saved.Import.Decimal = project.Import.Decimal;
  saved.Description = project.Description;
  saved.Report = project.Report;
  if (const Status written = WriteProjectFile(*run.Options.SaveProject, saved); !written) {
    return Refuse(run.Err, "--save-project: " + written.Problem, kBatchWriteFailed);
  }
  return 0;
}

}  // namespace

// Returns 0, or the status of the first problem. A fit that finds nothing is the exception: it
// lets the results be written first and is returned afterwards.
int RunProject(const RunContext& run) {
  const BatchOptions& options = run.Options;
  std::ostream& err = run.Err;
  Stage& stage = run.At;
  stage.Doing = "reading the project " + *options.ProjectFile;
  Outcome<Project> read = ReadProjectFile(*options.ProjectFile);
  if (!read) return Refuse(err, read.Problem);
  Project project = std::move(*read);
  if (std::string problem = OverrideProject(options, project); !problem.empty()) return Refuse(err, problem);
  // The path is checked against the project's data file now, before any calculation, so a run that
  // could not be saved does not do its work for nothing.
  if (options.SaveProject) {
    if (std::string problem = SaveProjectProblem(*options.SaveProject, project.Data.Path); !problem.empty()) return Refuse(err, problem);
  }
  if (options.Report || options.Graph) {
    if (const std::string problem = ReportRoomProblem(); !problem.empty()) return Refuse(err, problem);
  }

  VariablesStudy study;
  if (project.Variables) {
    if (std::string problem = StudyOfProject(options, project, study); !problem.empty()) return Refuse(err, problem);
  }

  ProjectDataRead data;
  if (const int refused = ReadStudyData(run, project, data); refused != 0) return refused;
  // From here on the code handles a single variable; a project of several variables finishes in
  // ReplayVariables, with its own output and saving.
  if (project.Variables) return ReplayVariables(run, project, *data.Data, study);

  if (const std::string problem = SpaceProblem(options, project, *data.Data->Selection.Samples); !problem.empty()) return Refuse(err, problem);
  AnalysisState state;
  if (const Status applied = ApplyProjectData(project, *data.Data, state); !applied) return Refuse(err, applied.Problem);
  // Applying the data keeps only the masked lines that hold a point, so the difference in size is
  // the number that matched nothing: 10 saved and 8 kept gives a note about 2.
  if (state.MaskedLines.size() < project.MaskedLines.size()) {
    err << "kardelo-batch: " << Counted(project.MaskedLines.size() - state.MaskedLines.size(), "masked line holds", "masked lines hold")
        << " no point of the data file\n";
  }
  const Progress progress = ProgressOn(err, run.ProgressOnErr);
  stage.Doing = "the variogram of " + Counted(state.IncludedPoints()->size(), "point", "points");
  // The grid is dereferenced without a test because OverrideProject has already refused a project
  // without a calculation or with settings that give no valid classes.
  const Status calculated = CalculateShownVariogram(state, *ProjectBinGrid(project), progress);
  // Progress and messages may share the error stream, so the progress is cleared on success and
  // failure alike, before anything else is printed.
  ClearProgress(err, run.ProgressOnErr);
  if (!calculated) return Refuse(err, calculated.Problem);
  for (const std::string& note : state.Result.Notes) err << "kardelo-batch: " << note << '\n';
  // The project's model comes first and the one from the options goes over it. Both wait for the
  // variogram, since the defaults for omitted parameters are derived from it.
  ApplyProjectModel(project, state);
  if (options.ModelName) OverrideModel(options, state);

  // The block refers to `state` and is written only in WriteResults, so `state` has to stay alive
  // and its Result intact until then.
  std::vector<OutputBlock> blocks = {{"table", [&](std::ostream& to) { WriteResultsCsv(state.Result, to); }}};
  int status = 0;
  if (options.Fit) {
    if (!state.Structures && state.ModelName == Model::Unknown) return Refuse(err, "the project has no model to fit: give --model");
    status = RefitProject(project, state, blocks, err);
  }
  // Tested after the fit, so the curve, the export and the cross-validation all use the fitted
  // model. When the fit fails, the nonzero status skips all three.
  const bool has_model = state.Structures || state.ModelName != Model::Unknown;
  if (status == 0 && has_model) {
    // The 3-D model is asked for first, then the nested one, and the classic curve is what
    // remains. The export below makes the same choice between 3-D and plan.
    if (const VariogramModel3d* model3d = state.Model3d()) blocks.push_back(TextBlock("curve", NestedCurve3dCsv(*model3d, state.Result)));
    else if (state.Structures) blocks.push_back(TextBlock("curve", NestedCurveCsv(*state.Structures, state.Result)));
    else blocks.push_back(TextBlock("curve", CurveCsv(state)));
  }
  if (options.Export && status == 0) {
    if (!has_model) return Refuse(err, "--export-model needs a model, and the project has none: give --model");
    const VariogramModel3d* model3d = state.Model3d();
    const Outcome<std::string> text = model3d ? ExportModel(*model3d, *options.Export) : ExportModel(state.CurrentModel(), *options.Export);
    if (!text) return Refuse(err, "--export-model " + std::string(ExportToolName(*options.Export)) + ": " + MessageLine(text.Problem));
    blocks.push_back(TextBlock("model", *text, ExportExtension(*options.Export)));
  }
  if (status == 0) {
    if (const int refused = CrossValidateStudy(run, project, state, has_model, progress, blocks); refused != 0) return refused;
  }
  stage.Doing = "writing the results";
  if (const int failed = WriteResults(run, blocks); failed != 0) return failed;
  // After a failed fit the table and the fit block have been written, but no report, graph or
  // project follows, as each of them would show a model that was not fitted.
  if (status != 0) return status;
  if (options.Report || options.Graph) {
    // The texts, logo and paper come from the project, where OverrideProject has already placed
    // the ones given as options. A missing report or graph path becomes an empty string.
    const BatchReportRequest request{options.Report.value_or(""), project.Report.Company, project.Report.Address, project.Report.Project,
                                     project.Report.Logo,         options.Graph.value_or(""), project.Report.Paper};
    if (const int failed = WriteReport(run, state, request, false); failed != 0) return failed;
  }
  // Saving comes last, so the project holds the state after the fit and the cross-validation. A
  // failure here changes the exit status but leaves the results already written in place.
  if (options.SaveProject) {
    stage.Doing = "the project";
    if (std::string problem = SaveStudy(*options.SaveProject, project, *data.Data, state); !problem.empty()) {
      return Refuse(err, "--save-project: " + problem, kBatchWriteFailed);
    }
  }
  return 0;
}

}  // namespace kardelo::batch
