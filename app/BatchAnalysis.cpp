#include "app/BatchRun.h"

#include <algorithm>
#include <memory>
#include <new>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <vector>

#include "core/BinGrid.h"
#include "core/ColumnChoice.h"
#include "core/CrossValidation.h"
#include "core/Fitting.h"
#include "core/LikelyMissingCodes.h"
#include "core/LineSelection.h"
#include "core/MapCsv.h"
#include "core/ModelExport.h"
#include "core/ModelTable.h"
#include "core/NestedFit.h"
#include "core/NormalScores.h"
#include "core/NumberFormat.h"
#include "core/PairCloud.h"
#include "core/Preparation.h"
#include "core/Project.h"
#include "core/ProjectState.h"
#include "core/ResultsCsv.h"
#include "core/Samples.h"
#include "core/TableReader.h"
#include "core/TextNumbers.h"
#include "core/Transforms.h"
#include "core/Trend.h"
#include "core/ValueStatistics.h"
#include "core/Variogram.h"
#include "core/VariogramMap.h"

namespace kardelo::batch {
namespace {

// Leaves the lines of --exclude out of `samples`, naming on `err` what was
// left out and the lines that held no point.
void ApplyExclude(SampleSet& samples, const LineSelection& lines, std::ostream& err) {
  if (lines.empty()) return;
  MaskedSamples masked = ExcludeLines(samples, lines);
  const auto count = [](std::int64_t n, const char* one, const char* many) { return std::to_string(n) + " " + (n == 1 ? one : many); };
  err << "kardelo-batch: --exclude: " << count(masked.Excluded.Count(), "point", "points") << " left out";
  if (!masked.Excluded.empty()) err << " (" << (masked.Excluded.Count() == 1 ? "line " : "lines ") << LineSelectionText(masked.Excluded) << ")";
  err << '\n';
  if (!masked.Missing.empty()) {
    err << "kardelo-batch: --exclude: " << (masked.Missing.Count() == 1 ? "line " : "lines ") << LineSelectionText(masked.Missing)
        << (masked.Missing.Count() == 1 ? " holds" : " hold") << " no point of the file\n";
  }
  samples = std::move(masked.Kept);
}

// Reads the file as a table and takes the points of the chosen columns;
// what it says about the reading goes to `err`. An empty text, or why the
// run cannot go on.
std::string ReadSamples(const BatchOptions& options, Table& table, SampleSelection& selection, ColumnChoice& columns, std::ostream& err) {
  TableOptions table_options;
  table_options.Separator = options.Separator;
  table_options.Decimal = options.Decimal;
  Outcome<Table> read = ReadTableFile(options.File, table_options);
  if (!read) return read.Problem;
  table = std::move(*read);
  if (table.Doubt) {
    return "\"" + table.Name + "\": " + MessageLine(CommaDoubtText(table), FirstLetter::Lower) + "; give --decimal comma or --decimal point";
  }
  ColumnRequest request;
  std::optional<std::size_t>* targets[] = {&request.X, &request.Y, &request.Value};
  const char* names[] = {"--x", "--y", "--z"};
  for (const int i : {0, 1, 2}) {
    if (!options.Columns[i]) continue;
    const Outcome<std::size_t> column = FindColumn(table, *options.Columns[i]);
    if (!column) return std::string(names[i]) + ": " + MessageLine(column.Problem, FirstLetter::Lower);
    *targets[i] = *column;
    for (int j = 0; j < i; ++j) {
      if (*targets[j] == *column) {
        return std::string(names[j]) + " and " + names[i] + " name the same column (" + table.ColumnLabel(*column) + "): a column takes one role";
      }
    }
  }
  const Outcome<ColumnChoice> choice = ChooseColumns(table, request);
  if (!choice) return MessageLine(choice.Problem, FirstLetter::Lower);
  columns = *choice;
  Outcome<SampleSelection> selected = SelectSamples(table, *choice, options.MissingCodes);
  if (!selected) return MessageLine(selected.Problem, FirstLetter::Lower);
  selection = std::move(*selected);
  // Nothing to analyse is an error, not an empty table of results.
  if (!selection.Samples || selection.Samples->empty()) {
    const std::string name = "\"" + table.Name + "\"";
    if (table.RowCount() == 0) return name + (table.HasNames ? " holds names but no data" : " is empty");
    return "no point read from " + name + ": " + MessageLine(DescribeReading(table, *choice, selection), FirstLetter::Lower);
  }
  if (const std::string text = DescribeReading(table, *choice, selection); !text.empty()) err << "kardelo-batch: " << text << '\n';
  if (selection.Samples) {
    const std::vector<LikelyMissingCode> codes = FindLikelyMissingCodes(*selection.Samples);
    if (!codes.empty()) {
      err << "kardelo-batch: " << LikelyMissingCodesText(codes) << ": --missing " << SignificantText(codes.front().Value, 15)
          << " leaves " << (codes.size() == 1 ? "them" : "such rows") << " out\n";
    }
  }
  return {};
}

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

// The map of --map on the variogram's classes `bins`; the notes go to `err`.
Outcome<VariogramMap> MapOf(std::span<const SamplePoint> points, const BinGrid& bins, const BatchOptions& options,
                            const Progress& progress, std::ostream& err) {
  MapGrid grid = DefaultMapGrid(bins);
  if (options.MapCell) {
    grid.CellSize = *options.MapCell;
    const std::int64_t lags = MapLagsReaching(bins.MaxDistance, grid.CellSize);
    grid.Lags = static_cast<std::int32_t>(std::min<std::int64_t>(lags, kMaxMapLags + 1));
  }
  if (options.MapLags) grid.Lags = static_cast<std::int32_t>(*options.MapLags);
  if (options.MapMinPairs) grid.MinPairs = static_cast<std::int64_t>(*options.MapMinPairs);
  if (grid.Lags > kMaxMapLags) {
    return Outcome<VariogramMap>::Failure("cells " + SignificantText(grid.CellSize, 15) + " wide need more than " +
                                         std::to_string(kMaxMapLags) + " lags each way to reach the maximum distance " +
                                         SignificantText(bins.MaxDistance, 15) + "; give --map-lags, or larger cells with --map-cell");
  }
  Outcome<VariogramMap> map = CalculateVariogramMap(points, grid, options.Variogram.Estimate, progress);
  if (map) {
    for (const std::string& note : map->Notes) err << "kardelo-batch: " << note << '\n';
  }
  return map;
}

// The name --parameter gives the analysed variable, "z" without one.
std::string VariableName(const BatchOptions& options) { return options.Parameter.empty() ? "z" : options.Parameter; }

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
  if (table.Layout != TableLayout::Classic) {
    // The columns' names and how the numbers were read are all a capture takes.
    Table names;
    names.Layout = table.Layout;
    names.DecimalComma = table.DecimalComma;
    names.Thousands = table.Thousands;
    for (const TableColumn& column : table.Columns) names.Columns.push_back(TableColumn{column.Name, column.Numeric, column.Identifier, {}, {}, {}});
    saved.Source = std::make_shared<const Table>(std::move(names));
  }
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
  project.Report = {options.Company, options.Address, options.Project, !options.NoLogo, PaperOfPage(options.Page)};
  if (std::string problem = StampProjectData(project); !problem.empty()) return "--save-project: " + problem;
  if (std::string problem = WriteProjectFile(*options.SaveProject, project); !problem.empty()) return "--save-project: " + problem;
  return {};
}

// What every mode of a study of a sample file takes: the file as read, the
// points the analyses take (less the excluded lines, prepared as asked) and
// the values' blocks.
struct PreparedRun {
  Table Read;
  SampleSelection Selection;
  ColumnChoice Columns;
  SharedSamples Samples;
  Preparation Prepare;  // as run: with the declustering chosen
  std::vector<OutputBlock> ValueBlocks;
  std::vector<double> Weights;
  std::optional<NormalScoreTable> ScoreTable;
  std::optional<double> DeclusteredVariance;
};

// Reads the file and prepares its points; 0, or the status of the problem said.
int Prepare(const RunContext& run, PreparedRun& prepared) {
  const BatchOptions& options = run.Options;
  std::ostream& err = run.Err;
  Stage& stage = run.At;
  stage.Doing = "reading " + options.File;
  if (std::string problem = ReadSamples(options, prepared.Read, prepared.Selection, prepared.Columns, err); !problem.empty()) return Refuse(err, problem);
  // The points every analysis takes: as read (without the excluded lines), or as prepared.
  SharedSamples& samples = prepared.Samples;
  samples = prepared.Selection.Samples;
  if (!options.Exclude.empty()) {
    SampleSet kept = *samples;
    ApplyExclude(kept, options.Exclude, err);
    samples = std::make_shared<const SampleSet>(std::move(kept));
  }
  // Declustering weighs the points as read, less the excluded lines; the
  // weights go with them into the preparation (the normal scores) and the
  // values' blocks.
  Preparation& prepare = prepared.Prepare;
  prepare = options.Prepare;
  std::optional<double> cell_size;
  if (options.Values.Declustering != DeclusteringMethod::None) {
    stage.Doing = "the declustering of " + Counted(samples->size(), "point", "points");
    Outcome<ValueDeclustering> declustering = ChooseDeclustering(*samples, options.Values);
    if (!declustering) return Refuse(err, declustering.Problem);
    err << "kardelo-batch: " << declustering->Note << '\n';
    prepare.Declustering = declustering->Choice;
    if (declustering->Choice.Method == DeclusteringMethod::Cell) cell_size = declustering->Choice.CellSize;
    if (!declustering->CurveCsv.empty()) prepared.ValueBlocks.push_back(TextBlock("declus", std::move(declustering->CurveCsv)));
  }
  if (prepare.Any() || prepare.Declustering.Any()) {
    Outcome<PreparedSamples> done = PrepareSamples(*samples, prepare);
    if (!done) return Refuse(err, done.Problem);
    if (options.Prepare.Transform.Kind == TransformKind::Log || options.Prepare.Transform.Kind == TransformKind::Log10) {
      err << "kardelo-batch: " << TransformKindName(options.Prepare.Transform.Kind)
          << " transform applied to the values read: " << TransformedName(options.Prepare.Transform, VariableName(options)) << '\n';
    }
    if (options.Prepare.Transform.Kind == TransformKind::NormalScores) {
      err << "kardelo-batch: normal-score transform applied to the values read"
          << (done->Weights.empty() ? "" : ", weighted by the declustering weights") << ": "
          << TransformedName(options.Prepare.Transform, VariableName(options)) << '\n';
    }
    if (done->Trend) {
      err << "kardelo-batch: " << TrendKindName(options.Prepare.Trend)
          << " trend removed: " << TrendEquation(options.Prepare, *done->Trend, VariableName(options), 10) << '\n';
    }
    if (options.Values.WeightsOut) {
      if (std::string problem = WriteWeightsFile(*options.Values.WeightsOut, *samples, done->Weights); !problem.empty()) return Refuse(err, problem, kBatchWriteFailed);
    }
    prepared.Weights = std::move(done->Weights);
    prepared.ScoreTable = std::move(done->ScoreTable);
    if (prepared.ScoreTable) {
      // Tails that cut into the values are refused before anything is written.
      if (const Outcome<std::vector<double>> check = BackTransformScores(*prepared.ScoreTable, {}, options.Values.Tails); !check) return Refuse(err, check.Problem);
    }
    prepared.DeclusteredVariance = done->DeclusteredVariance;
    if (prepare.Any()) samples = std::make_shared<const SampleSet>(std::move(done->Samples));
  }
  if (options.Values.Stats || options.Values.HistogramBins) {
    const std::vector<double> values = ValuesOf(*samples);
    if (options.Values.Stats) {
      Outcome<std::string> stats = StatsCsv(values, prepared.Weights, cell_size);
      if (!stats) return Refuse(err, stats.Problem);
      prepared.ValueBlocks.push_back(TextBlock("stats", std::move(*stats)));
    }
    if (options.Values.HistogramBins) {
      Outcome<std::string> histogram = HistogramCsv(*samples, prepared.Weights, *options.Values.HistogramBins, options.Values.LogHistogram);
      if (!histogram) return Refuse(err, histogram.Problem);
      prepared.ValueBlocks.push_back(TextBlock("histogram", std::move(*histogram)));
    }
  }
  return 0;
}

// The distance classes of --bin and --max, or the status of the problem said.
int CheckBins(const RunContext& run, BinSettings& settings) {
  const BatchOptions& options = run.Options;
  std::ostream& err = run.Err;
  settings = AdjustBinSettings(*options.Bin, *options.Max);
  if (settings.BinCount > kMaxBinCount) {
    err << "kardelo-batch: these settings give "
        << (settings.BinCount >= 1000000000000000 ? "more than 10^15" : std::to_string(settings.BinCount)) << " bins; at most "
        << kMaxBinCount << " are allowed\n";
    return kBatchUsageError;
  }
  if (settings.BinCount == 0) {
    err << "kardelo-batch: these settings give no distance class: a maximum distance of " << SignificantText(*options.Max, 15)
        << " rounds to no class of width " << SignificantText(*options.Bin, 15) << "; give a larger maximum distance\n";
    return kBatchUsageError;
  }
  return 0;
}

// --points: the points as read (or prepared), sorted by x.
int RunPoints(const RunContext& run, PreparedRun& prepared) {
  const BatchOptions& options = run.Options;
  run.At.Doing = "listing " + Counted(prepared.Samples->size(), "point", "points");
  // The engine puts the points in its own order; only this listing needs them sorted.
  const bool lines = prepared.Read.Layout != TableLayout::Classic;
  prepared.Read = Table();
  const SampleSet sorted = SortedByX(*prepared.Samples);
  prepared.Samples.reset();
  prepared.Selection = SampleSelection();
  if (options.Values.BackTransform) {
    return WriteResults(run, {{"points", [&](std::ostream& to) { WriteBackTransformedPointsCsv(sorted, lines, *prepared.ScoreTable, options.Values.Tails, to); }}});
  }
  return WriteResults(run, {{"points", [&](std::ostream& to) { WritePointsCsv(sorted, lines, to); }}});
}

// --stats, --histogram or --weights-out without --bin and --max: the values' blocks alone.
int RunValues(const RunContext& run, PreparedRun& prepared) { return WriteResults(run, prepared.ValueBlocks); }

// --map: the variogram map.
int RunMap(const RunContext& run, PreparedRun& prepared) {
  const BatchOptions& options = run.Options;
  BinSettings settings;
  if (const int refused = CheckBins(run, settings); refused != 0) return refused;
  const SharedSamples& samples = prepared.Samples;
  const Progress progress = ProgressOn(run.Err, run.ProgressOnErr);
  run.At.Doing = "the variogram map of " + Counted(samples->size(), "point", "points");
  const Outcome<VariogramMap> map = MapOf(samples->Points, MakeBinGrid(*options.Bin, settings), options, progress, run.Err);
  ClearProgress(run.Err, run.ProgressOnErr);
  if (!map) return Refuse(run.Err, map.Problem);
  return WriteResults(run, {{"map", [&](std::ostream& to) { WriteMapCsv(*map, to); }}});
}

// --cloud K: the pairs of bin K.
int RunCloud(const RunContext& run, PreparedRun& prepared) {
  const BatchOptions& options = run.Options;
  BinSettings settings;
  if (const int refused = CheckBins(run, settings); refused != 0) return refused;
  const SharedSamples& samples = prepared.Samples;
  run.At.Doing = "the pairs of bin " + std::to_string(*options.Cloud) + " among " + Counted(samples->size(), "point", "points");
  const std::optional<std::size_t> direction =
      options.Variogram.Azimuths.empty() ? std::nullopt : std::optional<std::size_t>(0);
  // Listed part by part, so that a bin of any size is written in bounded
  // memory; a walk over the pairs costs far less than writing their text.
  constexpr std::size_t kPartBytes = std::size_t{256} << 20;
  const Outcome<PairCloudParts> parts = PairCloudParts::Plan(samples->Points, MakeBinGrid(*options.Bin, settings), *options.Cloud,
                                                             options.Variogram, direction, kPartBytes);
  if (!parts) return Refuse(run.Err, MessageLine(parts.Problem));
  run.At.Doing = "the " + Counted(static_cast<std::size_t>(parts->PairCount()), "pair", "pairs") + " of bin " +
                std::to_string(*options.Cloud);
  const auto write = [&](std::ostream& to) {
    to << "line_i,line_j,distance,half_squared_difference\n";
    for (std::size_t k = 0; k < parts->PartCount() && to; ++k) {
      const Outcome<PairCloud> part = parts->Part(k);
      if (!part) throw std::bad_alloc();  // said as the memory the stage ran out of
      WriteCloudRows(*samples, *part, to);
    }
  };
  return WriteResults(run, {{"cloud", write}});
}

// What the variogram's mode builds: the state of its curve and report, its
// blocks, the model shown and the one exported, and the status so far.
struct VariogramRun {
  AnalysisState State;
  std::vector<OutputBlock> Blocks;
  std::optional<Model> Shown;              // the model of the curve and the report; none: the report's default
  std::optional<VariogramModel> Exported;  // the model of the curve, at full precision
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
  if (!options.Export || !v.Exported) return;
  const Outcome<std::string> text = ExportModel(*v.Exported, *options.Export);
  if (text) {
    v.Blocks.push_back(TextBlock("model", *text, ExportExtension(*options.Export)));
  } else {
    run.Err << "kardelo-batch: --export-model " << ExportToolName(*options.Export) << ": " << MessageLine(text.Problem) << '\n';
    if (v.Status == 0) v.Status = kBatchUsageError;
  }
}

// The variogram's table, and the model, fit, export, back-transform,
// cross-validation, report and project that the options ask for.
int RunVariogram(const RunContext& run, PreparedRun& prepared) {
  const BatchOptions& options = run.Options;
  std::ostream& err = run.Err;
  Stage& stage = run.At;
  BinSettings settings;
  if (const int refused = CheckBins(run, settings); refused != 0) return refused;
  const SharedSamples& samples = prepared.Samples;
  VariogramRun v;
  AnalysisState& state = v.State;
  const Progress progress = ProgressOn(err, run.ProgressOnErr);
  stage.Doing = "the variogram of " + Counted(samples->size(), "point", "points");
  Outcome<Variogram> calculated =
      CalculateVariogram(samples->Points, MakeBinGrid(*options.Bin, settings), options.Variogram, progress);
  ClearProgress(err, run.ProgressOnErr);
  if (!calculated) return Refuse(err, calculated.Problem);
  state.Result = std::move(*calculated);
  for (const std::string& note : state.Result.Notes) err << "kardelo-batch: " << note << '\n';
  ChooseNumberFormats(state);

  state.ShownDeclusteredVariance = prepared.DeclusteredVariance;
  state.ShownScoreTable = prepared.ScoreTable;
  std::vector<OutputBlock>& blocks = v.Blocks;
  blocks = std::move(prepared.ValueBlocks);
  blocks.push_back({"table", [&](std::ostream& to) { WriteResultsCsv(state.Result, to); }});
  v.Shown = options.ModelName;
  if (options.Fit && NestedRun(options)) FitNested(run, v);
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
    // The model of the curve: a nested or anisotropic fit too.
    Outcome<CrossValidation> cv = CrossValidate(*samples, v.Exported.value_or(state.CurrentModel()), options.CvNeighbourhood, {}, progress);
    ClearProgress(err, run.ProgressOnErr);
    if (!cv) return Refuse(err, cv.Problem);
    validation = std::move(*cv);
    blocks.push_back({"cv", [&](std::ostream& to) { WriteCrossValidationCsv(*validation, to); }});
    blocks.push_back(TextBlock("cv_summary", CrossValidationSummaryCsv(validation->Summary)));
  }
  stage.Doing = "writing the results";
  if (const int failed = WriteResults(run, blocks); failed != 0) return failed;
  if (v.Status != 0) return v.Status;
  if (options.Report || options.Graph) {
    if (!v.Shown) ApplyModel(state, Model::Spherical, options);
    state.ParameterName = options.Parameter.empty() ? "Unknown" : options.Parameter;
    if (options.Prepare.Any()) state.ParameterName = PreparationText(options.Prepare, state.ParameterName);
    state.IsCalculated = true;
    const BatchReportRequest request{options.Report.value_or(""), options.Company,         options.Address, options.Project,
                                     !options.NoLogo,             options.Graph.value_or(""), options.Page};
    if (const int failed = WriteReport(run, state, request, true); failed != 0) return failed;
  }
  if (options.SaveProject) {
    stage.Doing = "the project";
    std::optional<CrossValidationRecord> record;
    if (validation) record = CrossValidationRecord{v.Exported.value_or(state.CurrentModel()), options.CvNeighbourhood, *validation};
    if (const std::string problem = SaveRunProject(options, prepared.Read, prepared.Columns, *prepared.Selection.Samples, prepared.Prepare, state, record); !problem.empty()) return Refuse(err, problem, kBatchWriteFailed);
  }
  return 0;
}

// The modes of a study of a sample file, in the order they are tried: the
// first that takes the options runs.
struct AnalysisMode {
  bool (*Takes)(const BatchOptions& options);
  int (*Run)(const RunContext& run, PreparedRun& prepared);
};

constexpr AnalysisMode kAnalysisModes[] = {
    {[](const BatchOptions& options) { return options.Points; }, RunPoints},
    {[](const BatchOptions& options) { return !options.Bin.has_value(); }, RunValues},
    {[](const BatchOptions& options) { return options.Map; }, RunMap},
    {[](const BatchOptions& options) { return options.Cloud.has_value(); }, RunCloud},
    {[](const BatchOptions&) { return true; }, RunVariogram},
};

}  // namespace

int RunAnalysis(const RunContext& run) {
  if (run.Options.Report || run.Options.Graph) {
    if (const std::string problem = ReportRoomProblem(); !problem.empty()) return Refuse(run.Err, problem);
  }
  PreparedRun prepared;
  if (const int refused = Prepare(run, prepared); refused != 0) return refused;
  for (const AnalysisMode& mode : kAnalysisModes) {
    if (mode.Takes(run.Options)) return mode.Run(run, prepared);
  }
  return 0;
}

}  // namespace kardelo::batch
