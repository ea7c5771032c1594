/*
 * Carries out the analysis that a sample file's options ask for and gives back the exit status.
 * RunAnalysis tries a study of several variables first; otherwise Prepare fills one PreparedRun,
 * and the first row of kAnalyses whose condition holds takes it over. The order of the rows is
 * part of the logic: those after the second are reached only with a bin interval given, and the
 * last accepts whatever is left. The handlers compute what they need before calling WriteResults,
 * except that the pair listing builds its parts while writing.
 */
#include "app/BatchModes.h"

#include "app/BatchAnalyses.h"

#include <algorithm>
#include <new>
#include <optional>
#include <ostream>
#include <span>
#include <string>

#include "core/engine/BinGrid.h"
#include "core/formats/MapCsv.h"
#include "core/formats/NumberFormat.h"
#include "core/engine/PairCloud.h"
#include "core/reading/Samples.h"
#include "core/engine/VariogramMap.h"

namespace kardelo::batch {
namespace {

// The map of --map on the variogram's classes `bins`; the notes go to `err`.
Outcome<VariogramMap> MapOf(const SampleSet& samples, const BinGrid& bins, const BatchOptions& options,
                            const Progress& progress, std::ostream& err) {
  // The defaults drawn from the bins stand wherever no map option overrides them.
  MapGrid grid = DefaultMapGrid(bins);
  if (options.MapCell) {
    grid.CellSize = *options.MapCell;
    const std::int64_t lags = MapLagsReaching(bins.MaxDistance, grid.CellSize);
    // The count is worked out in 64 bits and cut to one above the limit: 5,000,000,000 lags would
    // not fit 32 bits, while kMaxMapLags + 1 does and still trips the check below.
    grid.Lags = static_cast<std::int32_t>(std::min<std::int64_t>(lags, kMaxMapLags + 1));
  }
  // Comes after the count derived from the cell size so that an explicit number of lags wins, even
  // with cells too small to reach the maximum distance.
  if (options.MapLags) grid.Lags = static_cast<std::int32_t>(*options.MapLags);
  if (options.MapMinPairs) grid.MinPairs = static_cast<std::int64_t>(*options.MapMinPairs);
  if (grid.Lags > kMaxMapLags) {
    return Outcome<VariogramMap>::Failure("cells " + SignificantText(grid.CellSize, 15) + " wide need more than " +
                                         std::to_string(kMaxMapLags) + " lags each way to reach the maximum distance " +
                                         SignificantText(bins.MaxDistance, 15) + "; give --map-lags, or larger cells with --map-cell");
  }
  MapPlane plane;
  // Azimuth and vertical cell are set only for a section, and a section without an azimuth takes 0
  // degrees.
  if (options.MapSection) {
    plane.Kind = MapPlaneKind::Section;
    plane.Azimuth = options.MapAzimuth.value_or(0.0);
    plane.VerticalCell = options.MapVerticalLag;
  }
  plane.Thickness = options.MapThickness;
  Outcome<VariogramMap> map = CalculateVariogramMap(samples, grid, options.Variogram.Estimate, plane, progress);
  // Notes exist only on a map that succeeded; the problem of a failed one is left to RunMap to
  // say.
  if (map) {
    for (const std::string& note : map->Notes) err << "kardelo-batch: " << note << '\n';
  }
  return map;
}

// --points: the points as read (or prepared), sorted by x.
int RunPoints(const RunContext& run, PreparedRun& prepared) {
  const BatchOptions& options = run.Options;
  // The count is taken now because Samples is reset further down.
  run.At.Doing = "listing " + Counted(prepared.Samples->size(), "point", "points");
  // The engine puts the points in its own order; only this listing needs them sorted.
  const bool lines = prepared.Read.Layout != TableLayout::Classic;
  // Dropped before the sort so that the table and the sorted copy are not held together; the
  // layout had to be read from it first.
  prepared.Read = Table();
  const SampleSet sorted = SortedByX(*prepared.Samples);
  prepared.Samples.reset();
  prepared.Selection = SampleSelection();
  // This reads prepared.ScoreTable, which must be filled by now and is therefore not among the
  // parts dropped above.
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
  BinGrid grid;
  if (const int refused = CheckBins(run, grid); refused != 0) return refused;
  const SharedSamples& samples = prepared.Samples;
  const Progress progress = ProgressOn(run.Err, run.ProgressOnErr);
  run.At.Doing = "the variogram map of " + Counted(samples->size(), "point", "points");
  const Outcome<VariogramMap> map = MapOf(*samples, grid, options, progress, run.Err);
  // Done on both outcomes, ahead of the refusal and of the map's rows.
  ClearProgress(run.Err, run.ProgressOnErr);
  if (!map) return Refuse(run.Err, map.Problem);
  return WriteResults(run, {{"map", [&](std::ostream& to) { WriteMapCsv(*map, to); }}});
}

// --cloud K: the pairs of bin K.
int RunCloud(const RunContext& run, PreparedRun& prepared) {
  const BatchOptions& options = run.Options;
  BinGrid grid;
  if (const int refused = CheckBins(run, grid); refused != 0) return refused;
  const SharedSamples& samples = prepared.Samples;
  run.At.Doing = "the pairs of bin " + std::to_string(*options.Cloud) + " among " + Counted(samples->size(), "point", "points");
  // Without directions the pairs are not limited to one; with azimuths 0 and 90 only those of the
  // first, index 0, are listed.
  const std::optional<std::size_t> direction =
      options.Variogram.Azimuths.empty() ? std::nullopt : std::optional<std::size_t>(0);
  // Listed part by part, so that a bin of any size is written in bounded
  // memory; a walk over the pairs costs far less than writing their text.
  constexpr std::size_t kPartBytes = std::size_t{256} << 20;
  // The limit for a part is 256 times 1,048,576, or 268,435,456 bytes. A plan that fails is
  // refused before any output is begun.
  const Outcome<PairCloudParts> parts = PairCloudParts::Plan(*samples, grid, *options.Cloud,
                                                             options.Variogram, direction, kPartBytes);
  if (!parts) return Refuse(run.Err, MessageLine(parts.Problem));
  run.At.Doing = "the " + Counted(static_cast<std::size_t>(parts->PairCount()), "pair", "pairs") + " of bin " +
                std::to_string(*options.Cloud);
  const auto write = [&](std::ostream& to) {
    to << "line_i,line_j,distance,half_squared_difference\n";
    // Testing the stream too ends the listing once a write has failed, instead of building the
    // remaining parts for nothing.
    for (std::size_t k = 0; k < parts->PartCount() && to; ++k) {
      const Outcome<PairCloud> part = parts->Part(k);
      // The writer returns nothing, so a part that fails can only leave it by an exception.
      if (!part) throw std::bad_alloc();  // said as the memory the stage ran out of
      WriteCloudRows(*samples, *part, to);
    }
  };
  return WriteResults(run, {{"cloud", write}});
}

// The analyses of a sample file (BatchAnalyses.h), in the order they are tried.
constexpr BatchAnalysis kAnalyses[] = {
    {"--points", Mode::Points, "", [](const BatchOptions& options) { return options.Points; }, RunPoints},
    {"", Mode::None, "", [](const BatchOptions& options) { return !options.Bin.has_value(); }, RunValues},
    {"--map", Mode::Map,
     "--map prints the variogram map and cannot be combined with a model, a fit, a report, a graph, cross-validation or directions",
     [](const BatchOptions& options) { return options.Map; }, RunMap},
    {"--cloud", Mode::Cloud, "", [](const BatchOptions& options) { return options.Cloud.has_value(); }, RunCloud},
    {"", Mode::None, "", [](const BatchOptions&) { return true; }, RunVariogram},
};

}  // namespace

// The option checks walk these same rows, so a new analysis with an option name also enters their
// refusals.
std::span<const BatchAnalysis> BatchAnalyses() { return kAnalyses; }

// A row's own condition decides when it has one; otherwise the row is asked for when its option
// was given.
bool Asks(const BatchOptions& options, const BatchAnalysis& analysis) {
  return analysis.Takes ? analysis.Takes(options) : options.Given.count(std::string(analysis.Option)) > 0;
}

int RunAnalysis(const RunContext& run) {
  // Asked before the file is read, so that a refusal costs no computation.
  if (run.Options.Report || run.Options.Graph) {
    if (const std::string problem = ReportRoomProblem(); !problem.empty()) return Refuse(run.Err, problem);
  }
  if (SeveralVariables(run.Options)) {
    bool taken = false;
    const int status = RunVariables(run, taken);
    // When the whole text of --z names one column, the status is ignored and the study goes on
    // below with one variable.
    if (taken) return status;
  }
  PreparedRun prepared;
  if (const int refused = Prepare(run, prepared); refused != 0) return refused;
  // The first match wins: --points without --bin fits the first two rows and must list the points,
  // not the values' blocks.
  for (const BatchAnalysis& analysis : kAnalyses) {
    if (Asks(run.Options, analysis)) return analysis.Run(run, prepared);
  }
  return 0;
}

}  // namespace kardelo::batch
