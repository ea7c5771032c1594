/*
 * Turns the data file named on the command line into the points, weights and value blocks that
 * later analyses take, and confirms the distance classes. Prepare reads the file through
 * ReadSamples, drops the excluded lines, chooses the declustering, then runs the transform or
 * trend; each step works on what the one before left in the PreparedRun, so their order matters.
 * Statistics and histograms are collected there as blocks, not written out. Notes go to the error
 * stream, and a problem ends the run through Refuse with its status. CheckBins stands apart: it
 * needs just the bin width and the maximum distance, and fills a BinGrid.
 */
#include "app/BatchModes.h"

#include <cmath>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "core/reading/ColumnChoice.h"
#include "core/reading/LikelyMissingCodes.h"
#include "core/reading/LineSelection.h"
#include "core/preparation/NormalScores.h"
#include "core/formats/NumberFormat.h"
#include "core/preparation/Preparation.h"
#include "core/reading/Samples.h"
#include "core/reading/TableReader.h"
#include "core/preparation/Transforms.h"
#include "core/preparation/Trend.h"
#include "core/preparation/ValueStatistics.h"

namespace kardelo::batch {
namespace {

// Leaves the lines of --exclude out of `samples`, naming on `err` what was
// left out and the lines that held no point.
void ApplyExclude(SampleSet& samples, const LineSelection& lines, std::ostream& err) {
  // Returning here keeps a run without --exclude silent; past this point a count is printed even
  // when it is zero.
  if (lines.empty()) return;
  MaskedSamples masked = ExcludeLines(samples, lines);
  const auto count = [](std::int64_t n, const char* one, const char* many) { return std::to_string(n) + " " + (n == 1 ? one : many); };
  err << "kardelo-batch: --exclude: " << count(masked.Excluded.Count(), "point", "points") << " left out";
  if (!masked.Excluded.empty()) err << " (" << (masked.Excluded.Count() == 1 ? "line " : "lines ") << LineSelectionText(masked.Excluded) << ")";
  err << '\n';
  // A line that holds no point is reported but does not stop the run, so a selection may cover
  // headers or blank lines.
  if (!masked.Missing.empty()) {
    err << "kardelo-batch: --exclude: " << (masked.Missing.Count() == 1 ? "line " : "lines ") << LineSelectionText(masked.Missing)
        << (masked.Missing.Count() == 1 ? " holds" : " hold") << " no point of the file\n";
  }
  // Both messages read the other parts of `masked`; the kept points move out last and replace the
  // caller's set.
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
  // A file whose commas can be read in two ways is refused rather than guessed at, because a wrong
  // guess would change the numbers without any error. Giving --decimal settles it.
  if (table.Doubt) {
    return "\"" + table.Name + "\": " + MessageLine(CommaDoubtText(table), FirstLetter::Lower) + "; give --decimal comma or --decimal point";
  }
  ColumnRequest request;
  std::optional<std::size_t>* targets[] = {&request.X, &request.Y, &request.Value};
  const char* names[] = {"--x", "--y", "--z"};
  // Columns are resolved in the order x, y, z, and each is compared with the ones before it. If
  // --x and --z name one column, the clash shows at i = 2, j = 0. An option that was not given
  // leaves its target empty, and an empty optional never equals a column, so it cannot clash.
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
  // The tuples hold pointers into `options` and `request`, so storing through `target` fills the
  // request itself and the loop needs no copy back.
  for (const auto& [name, given, target] : {std::tuple{"--elevation", &options.ElevationColumn, &request.Elevation},
                                             std::tuple{"--hole", &options.HoleColumn, &request.Hole}}) {
    if (!*given) continue;
    const Outcome<std::size_t> column = FindColumn(table, **given);
    if (!column) return std::string(name) + ": " + MessageLine(column.Problem, FirstLetter::Lower);
    *target = *column;
  }
  // The request carries just the columns named by options; the ones left empty are for
  // ChooseColumns to settle, and the selection below uses its answer, not the request.
  const Outcome<ColumnChoice> choice = ChooseColumns(table, request);
  if (!choice) return MessageLine(choice.Problem, FirstLetter::Lower);
  columns = *choice;
  Outcome<SampleSelection> selected = SelectSamples(table, *choice, options.MissingCodes);
  if (!selected) return MessageLine(selected.Problem, FirstLetter::Lower);
  selection = std::move(*selected);
  // Nothing to analyse is an error, not an empty table of results.
  if (!selection.Samples || selection.Samples->empty()) {
    const std::string name = "\"" + table.Name + "\"";
    // With no rows at all the reading has nothing to describe, so this case gets its own words: a
    // header without data, or an empty file. With rows present, the description of the reading
    // explains why none became a point.
    if (table.RowCount() == 0) return name + (table.HasNames ? " holds names but no data" : " is empty");
    return "no point read from " + name + ": " + MessageLine(DescribeReading(table, *choice, selection), FirstLetter::Lower);
  }
  if (const std::string text = DescribeReading(table, *choice, selection); !text.empty()) err << "kardelo-batch: " << text << '\n';
  if (selection.Samples) {
    // This is advice only: the suspected codes stay in the samples and take part in the analysis.
    // The first code found serves as the value in the suggested --missing option.
    const std::vector<LikelyMissingCode> codes = FindLikelyMissingCodes(*selection.Samples);
    if (!codes.empty()) {
      err << "kardelo-batch: " << LikelyMissingCodesText(codes) << ": --missing " << SignificantText(codes.front().Value, 15)
          << " leaves " << (codes.size() == 1 ? "them" : "such rows") << " out\n";
    }
  }
  return {};
}

// The name --parameter gives the analysed variable, "z" without one.
std::string VariableName(const BatchOptions& options) { return options.Parameter.empty() ? "z" : options.Parameter; }

}  // namespace

// Returns 0 with `prepared` filled, or the status of the first problem. After a refusal `prepared`
// may be filled in part, so callers must check the status before they use it.
int Prepare(const RunContext& run, PreparedRun& prepared) {
  const BatchOptions& options = run.Options;
  std::ostream& err = run.Err;
  Stage& stage = run.At;
  stage.Doing = "reading " + options.File;
  if (std::string problem = ReadSamples(options, prepared.Read, prepared.Selection, prepared.Columns, err); !problem.empty()) return Refuse(err, problem);
  // The points every analysis takes: as read (without the excluded lines), or as prepared.
  SharedSamples& samples = prepared.Samples;
  // `samples` is a reference to prepared.Samples, so each later assignment changes what the caller
  // receives. The pointer first shares the points as read, and a step that changes them puts a new
  // set in its place.
  samples = prepared.Selection.Samples;
  if (!options.Exclude.empty()) {
    // The exclusion works on a copy, which leaves the points in prepared.Selection as they were
    // read.
    SampleSet kept = *samples;
    ApplyExclude(kept, options.Exclude, err);
    samples = std::make_shared<const SampleSet>(std::move(kept));
  }
  // Declustering weighs the points as read, less the excluded lines; the
  // weights go with them into the preparation (the normal scores) and the
  // values' blocks.
  Preparation& prepare = prepared.Prepare;
  // A copy is taken because the chosen declustering is written into it below, while the options
  // stay as given.
  prepare = options.Prepare;
  std::optional<double> cell_size, cell_height;
  if (options.Values.Declustering != DeclusteringMethod::None) {
    stage.Doing = "the declustering of " + Counted(samples->size(), "point", "points");
    Outcome<ValueDeclustering> declustering = ChooseDeclustering(*samples, options.Values);
    if (!declustering) return Refuse(err, declustering.Problem);
    err << "kardelo-batch: " << declustering->Note << '\n';
    prepare.Declustering = declustering->Choice;
    // The cell sizes are kept for the statistics block alone. The height is the width times the
    // vertical factor: a cell size of 50 with a factor of 0.2 gives a height of 10. Without an
    // elevation, or with another method, it stays empty.
    if (declustering->Choice.Method == DeclusteringMethod::Cell) {
      cell_size = declustering->Choice.CellSize;
      if (samples->HasElevation()) cell_height = declustering->Choice.CellSize * declustering->Choice.VerticalFactor;
    }
    if (!declustering->CurveCsv.empty()) prepared.ValueBlocks.push_back(TextBlock("declus", std::move(declustering->CurveCsv)));
  }
  // Declustering on its own also has to pass through here, since PrepareSamples is what yields the
  // weights.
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
      // In 3-D z is the elevation's term: a value without a name is then called value.
      const std::string name = done->Trend->InSpace && options.Parameter.empty() ? "value" : VariableName(options);
      err << "kardelo-batch: " << TrendKindName(options.Prepare.Trend) << " trend removed: " << TrendEquation(options.Prepare, *done->Trend, name, 10)
          << '\n';
    }
    // The weights file is given the points before the preparation replaces them, and has to come
    // before the weights are moved into `prepared`.
    if (options.Values.WeightsOut) {
      if (std::string problem = WriteWeightsFile(*options.Values.WeightsOut, *samples, done->Weights); !problem.empty()) return Refuse(err, problem, kBatchWriteFailed);
    }
    prepared.Weights = std::move(done->Weights);
    prepared.Trend = std::move(done->Trend);
    prepared.ScoreTable = std::move(done->ScoreTable);
    // The call passes an empty list of scores and drops the result: it is made just to learn
    // whether the tails are accepted for this score table.
    if (prepared.ScoreTable) {
      // Tails that cut into the values are refused before anything is written.
      if (const Outcome<std::vector<double>> check = BackTransformScores(*prepared.ScoreTable, {}, options.Values.Tails); !check) return Refuse(err, check.Problem);
    }
    prepared.DeclusteredVariance = done->DeclusteredVariance;
    // When declustering was the sole reason to come here, the points keep the set they had and
    // just the weights are new.
    if (prepare.Any()) samples = std::make_shared<const SampleSet>(std::move(done->Samples));
  }
  // By now `samples` points to the prepared set, so after a transform or trend both blocks
  // describe the changed values, with the declustering weights if there are any.
  if (options.Values.Stats || options.Values.HistogramBins) {
    const std::vector<double> values = ValuesOf(*samples);
    if (options.Values.Stats) {
      Outcome<std::string> stats = StatsCsv(values, prepared.Weights, cell_size, cell_height);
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

// Needs both Bin and Max to be set, as it dereferences them unchecked. `grid` is assigned on
// success only; each refusal prints its reason and ends in the usage error.
int CheckBins(const RunContext& run, BinGrid& grid) {
  const BatchOptions& options = run.Options;
  std::ostream& err = run.Err;
  const Outcome<BinGrid, BinGridRefusal> confirmed = ConfirmBinGrid(*options.Bin, *options.Max);
  if (confirmed) {
    grid = *confirmed;
    return 0;
  }
  const BinGridRefusal& refusal = confirmed.Problem;
  switch (refusal.Kind) {
    case BinGridRefusalKind::TooManyClasses:
      // The class count saturates, so from kSaturatedBinCount up it is no longer exact and the
      // message gives a bound in its place.
      err << "kardelo-batch: these settings give "
          << (refusal.ClassCount >= kSaturatedBinCount ? "more than 10^15" : std::to_string(refusal.ClassCount)) << " bins; at most "
          << kMaxBinCount << " are allowed\n";
      break;
    case BinGridRefusalKind::NoClass:
      err << "kardelo-batch: these settings give no distance class: a maximum distance of " << SignificantText(*options.Max, 15)
          << " rounds to no class of width " << SignificantText(*options.Bin, 15) << "; give a larger maximum distance\n";
      break;
    case BinGridRefusalKind::NotAPositiveNumber:
      // The option checks refuse these first, in these words.
      err << "kardelo-batch: "
          << (refusal.BinInterval > 0 && std::isfinite(refusal.BinInterval) ? "the maximum distance must be greater than 0"
                                                                             : "the bin interval must be greater than 0")
          << '\n';
      break;
  }
  return kBatchUsageError;
}

}  // namespace kardelo::batch
