#pragma once
// The batch command's look at the values before the variogram: --stats,
// --histogram, the declustering options, --weights-out and the normal
// scores' back-transform. Read here from the command line, computed by the
// core (ValueStatistics.h, Declustering.h, NormalScores.h), and written as
// CSV blocks by the batch's runs (BatchPrepare.cpp, BatchVariogram.cpp).

#include <optional>
#include <string>
#include <vector>

#include "core/preparation/Declustering.h"
#include "core/models/Models.h"
#include "core/preparation/NormalScores.h"
#include "core/Outcome.h"
#include "core/reading/Samples.h"

namespace kardelo {

struct ValueOptions {
  bool Stats = false;                 // --stats
  std::optional<int> HistogramBins;   // --histogram N; 0 for auto (Sturges)
  bool LogHistogram = false;          // --histogram-log
  DeclusteringMethod Declustering = DeclusteringMethod::None;  // --declus
  std::optional<double> CellSize;     // --declus SIZE; none with auto
  DeclusteringPick Pick = DeclusteringPick::MinimumMean;  // --declus-pick
  std::optional<CellSizeRange> Sizes;  // --declus-sizes; none: DefaultCellSizes
  int Origins = 5;                     // --declus-origins
  std::optional<double> VerticalFactor;  // --declus-vertical: the cells' height over their width in 3-D; none: 1
  std::optional<Rectangle> Region;     // --declus-region
  std::optional<std::string> WeightsOut;  // --weights-out FILE
  bool BackTransform = false;             // --back-transform
  BackTransformTails Tails;               // --tails, --tail-bounds
  // Whether a block of these options is asked for: they can then be run
  // without --bin and --max.
  bool Blocks() const { return Stats || HistogramBins.has_value() || WeightsOut.has_value(); }
};

namespace batch {
class OptionTexts;
}

// Reads these options from the command line's `texts`; an error text, empty
// when the options are fine on their own. `normal_scores`: --transform
// nscore was given; `points`: --points was.
std::string ReadValueOptions(const batch::OptionTexts& texts, ValueOptions& options, bool normal_scores, bool points);

// The declustering of a run: the choice made (the cell size of the curve's
// extreme for auto), the curve's block when one was computed, and what to
// say on standard error.
struct ValueDeclustering {
  DeclusteringChoice Choice;
  std::string CurveCsv;  // cell_size,declustered_mean rows; empty without auto
  std::string Note;      // one line, without the program's prefix
};

// The declustering `options` ask for, on `samples` (the points as read,
// without the excluded lines). Refused as the core refuses.
Outcome<ValueDeclustering> ChooseDeclustering(const SampleSet& samples, const ValueOptions& options);

// The statistic,value block of `values` (weighted when `weights` is not
// empty), with cell_size when `cell_size` is given and cell_height after
// it when `cell_height` is (cells in 3-D). Refused as SummariseValues.
Outcome<std::string> StatsCsv(const std::vector<double>& values, const std::vector<double>& weights,
                              std::optional<double> cell_size, std::optional<double> cell_height = std::nullopt);

// The lower,upper,count,weight block of the values of `samples`. Refused as
// MakeHistogram; on a log scale, a value of 0 or below is named by its
// file line.
Outcome<std::string> HistogramCsv(const SampleSet& samples, const std::vector<double>& weights, int bins, bool log_scale);

// Writes `path` whole or not at all: line,x,y,z,weight rows in the order of
// the file's lines (line,x,y,elevation,z,weight for points with an
// elevation). An empty text, or why it could not be written.
std::string WriteWeightsFile(const std::string& path, const SampleSet& samples, const std::vector<double>& weights);

// The statistic,value block of a model of normal scores: its total sill
// and the variance of the values a Gaussian of that variance takes back to
// (BackTransformedVariance); empty, with a note in `note`, for a model
// without a sill.
Outcome<std::string> BackTransformCsv(const NormalScoreTable& table, const VariogramModel& model, const BackTransformTails& tails,
                                      std::string& note);

}  // namespace kardelo
