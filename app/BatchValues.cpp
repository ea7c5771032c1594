/*
 * Reads the options that concern the sample values and turns values, weights and normal scores
 * into CSV texts. ReadValueOptions checks the option texts and fills a ValueOptions, from which
 * ChooseDeclustering settles the declustering, searching for a cell size when none was given. The
 * writers below take weights that match the samples by index, whatever order the points were
 * sorted to. Problems come back as a text or a failed Outcome, and nothing here prints them.
 */
#include "app/BatchValues.h"

#include "app/BatchOptionTable.h"
#include "app/BatchOptions.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <numeric>
#include <sstream>

#include "core/formats/FileOutput.h"
#include "core/models/ModelTable.h"
#include "core/formats/NumberFormat.h"
#include "core/formats/ResultsCsv.h"
#include "core/preparation/ValueStatistics.h"

namespace kardelo {
namespace {

// Read as every option of the batch is.
std::optional<double> Number(std::string_view text) { return batch::StrictNumber(text); }

// The numbers of a comma-separated list, or none when one is not a number.
std::optional<std::vector<double>> Numbers(const std::string& text) {
  std::vector<double> values;
  std::size_t start = 0;
  while (true) {
    const std::size_t comma = text.find(',', start);
    // For the last item comma is npos, and substr cuts the oversized length to what is left. After
    // a trailing comma start equals the text's length, which substr allows, so an empty item goes
    // to Number instead of being dropped.
    const std::optional<double> value = Number(std::string_view(text).substr(start, comma - start));
    if (!value) return std::nullopt;
    values.push_back(*value);
    if (comma == std::string::npos) return values;
    start = comma + 1;
  }
}

std::optional<int> WholeNumber(const std::string& text, int lowest, int highest) {
  const std::optional<double> value = Number(text);
  // The limits are tested before the cast, which would be undefined for a value outside int. 2.5
  // differs from its floor and is refused; so is NaN, which is unequal to itself, and infinity
  // fails a limit.
  if (!value || *value != std::floor(*value) || *value < lowest || *value > highest) return std::nullopt;
  return static_cast<int>(*value);
}

std::string Lower(std::string text) { return batch::Lowered(std::move(text)); }

}  // namespace

// Returns the first problem found, or an empty text. Fields set before a problem keep their new
// values, so options are complete only after an empty return. The order counts: --declus must be
// read before the options that depend on its method.
std::string ReadValueOptions(const batch::OptionTexts& texts, ValueOptions& options, bool normal_scores, bool points) {
  const auto given = [&](const char* name) { return texts.Given(name); };
  options.Stats = given("--stats");
  options.LogHistogram = given("--histogram-log");
  options.BackTransform = given("--back-transform");
  if (given("--histogram")) {
    if (Lower(texts.Text("--histogram")) == "auto") {
      // 0 stands for auto and is resolved in HistogramCsv, once the number of values is known. A
      // typed 0 cannot be mistaken for it, as the lowest number accepted is 1.
      options.HistogramBins = 0;
    } else {
      options.HistogramBins = WholeNumber(texts.Text("--histogram"), 1, 10000);
      if (!options.HistogramBins) return "--histogram needs a number of bins from 1 to 10000, or auto";
    }
  }
  // This tests whether HistogramBins is set, not whether it is nonzero, so auto passes.
  if (options.LogHistogram && !options.HistogramBins) return "--histogram-log needs --histogram";
  if (given("--declus")) {
    const std::string text = Lower(texts.Text("--declus"));
    if (text == "auto") {
      options.Declustering = DeclusteringMethod::Cell;
    } else if (text == "polygon") {
      options.Declustering = DeclusteringMethod::Polygon;
    } else {
      options.CellSize = Number(texts.Text("--declus"));
      // Written as !(size > 0) so that NaN is refused along with zero and negative sizes.
      if (!options.CellSize || !(*options.CellSize > 0)) return "--declus needs a cell size above 0, auto or polygon";
      options.Declustering = DeclusteringMethod::Cell;
    }
  }
  // A typed size such as --declus 50 also selects the Cell method, so the missing CellSize is what
  // tells auto apart. Only then is there a search for --declus-pick and --declus-sizes to steer.
  const bool automatic = options.Declustering == DeclusteringMethod::Cell && !options.CellSize;
  if (given("--declus-pick")) {
    if (!automatic) return "--declus-pick needs --declus auto";
    const std::optional<DeclusteringPick> pick = DeclusteringPickFromName(Lower(texts.Text("--declus-pick")));
    if (!pick) return "unknown --declus-pick '" + texts.Text("--declus-pick") + "' (minimum or maximum)";
    options.Pick = *pick;
  }
  if (given("--declus-sizes")) {
    if (!automatic) return "--declus-sizes needs --declus auto";
    const std::optional<std::vector<double>> list = Numbers(texts.Text("--declus-sizes"));
    // The length is tested first because the later terms index the list. 50,50,1 is accepted, as
    // the largest may equal the smallest; 10,100,2.5 is not, as the count must be whole before it
    // is cast to int.
    if (!list || list->size() != 3 || !((*list)[0] > 0) || (*list)[1] < (*list)[0] || (*list)[2] != std::floor((*list)[2]) ||
        (*list)[2] < 1 || (*list)[2] > 1000) {
      return "--declus-sizes needs SMALLEST,LARGEST,COUNT: sizes above 0, the largest at least the smallest, 1 to 1000 of them";
    }
    options.Sizes = CellSizeRange{(*list)[0], (*list)[1], static_cast<int>((*list)[2])};
  }
  if (given("--declus-origins")) {
    if (options.Declustering != DeclusteringMethod::Cell) return "--declus-origins needs --declus SIZE or auto";
    const std::optional<int> origins = WholeNumber(texts.Text("--declus-origins"), 1, 100);
    if (!origins) return "--declus-origins needs a whole number from 1 to 100";
    options.Origins = *origins;
  }
  if (given("--declus-vertical")) {
    if (options.Declustering != DeclusteringMethod::Cell) return "--declus-vertical needs --declus SIZE or auto";
    options.VerticalFactor = Number(texts.Text("--declus-vertical"));
    if (!options.VerticalFactor || !(*options.VerticalFactor > 0)) return "--declus-vertical needs a factor above 0";
  }
  if (given("--declus-region")) {
    if (options.Declustering != DeclusteringMethod::Polygon) return "--declus-region needs --declus polygon";
    const std::optional<std::vector<double>> list = Numbers(texts.Text("--declus-region"));
    // Both comparisons are strict, so a region without width or height is refused: 0,0,100,50
    // passes and 0,0,0,50 does not.
    if (!list || list->size() != 4 || !((*list)[0] < (*list)[2]) || !((*list)[1] < (*list)[3])) {
      return "--declus-region needs XMIN,YMIN,XMAX,YMAX with XMIN below XMAX and YMIN below YMAX";
    }
    options.Region = Rectangle{(*list)[0], (*list)[1], (*list)[2], (*list)[3]};
  }
  if (given("--weights-out")) {
    if (options.Declustering == DeclusteringMethod::None) return "--weights-out needs --declus";
    if (texts.Text("--weights-out").empty()) return "--weights-out needs a file name";
    // The name is kept as typed, not lowered like the keywords, since case can matter in a path.
    options.WeightsOut = texts.Text("--weights-out");
  }
  if (given("--tails")) {
    const std::string text = Lower(texts.Text("--tails"));
    if (text == "linear") {
      options.Tails.Kind = TailKind::Linear;
    } else if (text.starts_with("power:")) {
      // The prefix "power:" is six characters long, so power:2.5 leaves 2.5 to be read.
      const std::optional<double> power = Number(std::string_view(text).substr(6));
      if (!power || !(*power > 0)) return "--tails power:W needs a power W above 0";
      // This replaces the whole of Tails, bounds included, so --tail-bounds has to be read after
      // it.
      options.Tails = {TailKind::Power, *power, {}, {}};
    } else {
      return "unknown --tails '" + texts.Text("--tails") + "' (linear or power:W)";
    }
  }
  if (given("--tail-bounds")) {
    const std::optional<std::vector<double>> list = Numbers(texts.Text("--tail-bounds"));
    if (!list || list->size() != 2 || !((*list)[0] < (*list)[1])) return "--tail-bounds needs LOW,HIGH with LOW below HIGH";
    options.Tails.Lower = (*list)[0];
    options.Tails.Upper = (*list)[1];
  }
  // These last checks join several options and need the final values of the fields set above.
  if (options.BackTransform && !(points && normal_scores)) return "--back-transform needs --points and --transform nscore";
  if ((given("--tails") || given("--tail-bounds")) && !normal_scores) return "--tails and --tail-bounds need --transform nscore";
  if (points && (options.Stats || options.HistogramBins)) {
    return "--points prints the points and cannot be combined with --stats or --histogram";
  }
  return {};
}

// Settles the method and cell size to use, with a note in words for the user. A typed cell size is
// taken as it is; auto computes the declustered mean over a range of sizes and picks one; the
// polygon method and no declustering need no size. Only auto fills CurveCsv, and only its curve
// can fail here.
Outcome<ValueDeclustering> ChooseDeclustering(const SampleSet& samples, const ValueOptions& options) {
  ValueDeclustering d;
  d.Choice.Method = options.Declustering;
  d.Choice.OriginOffsets = options.Origins;
  d.Choice.Region = options.Region;
  d.Choice.VerticalFactor = options.VerticalFactor.value_or(1.0);
  const bool space = samples.HasElevation();
  if (options.Declustering == DeclusteringMethod::Cell && options.CellSize) {
    d.Choice.CellSize = *options.CellSize;
  } else if (options.Declustering == DeclusteringMethod::Cell) {
    const CellSizeRange range = options.Sizes.value_or(DefaultCellSizes(samples));
    const Outcome<DeclusteringCurve> curve = CellDeclusteringCurve(samples, range, options.Origins, d.Choice.VerticalFactor);
    if (!curve) return Outcome<ValueDeclustering>::Failure(curve.Problem);
    // The pick is an index, valid for both CellSizes and Means, which run in parallel.
    const std::size_t best = PickCellSize(*curve, options.Pick);
    d.Choice.CellSize = curve->CellSizes[best];
    std::ostringstream csv;
    csv << "cell_size,declustered_mean\n";
    for (std::size_t k = 0; k < curve->CellSizes.size(); ++k) {
      csv << CsvNumber(curve->CellSizes[k]) << ',' << CsvNumber(curve->Means[k]) << '\n';
    }
    d.CurveCsv = csv.str();
    // The plain mean closes the note so that the effect of the declustering can be judged beside
    // it.
    d.Note = "cell declustering: the " + std::string(DeclusteringPickName(options.Pick)) + " declustered mean, " +
             SignificantText(curve->Means[best], 6) + ", is at cell size " + SignificantText(d.Choice.CellSize, 6) + " (of " +
             std::to_string(curve->CellSizes.size()) + " sizes from " + SignificantText(range.Smallest, 6) + " to " +
             SignificantText(range.Largest, 6) + (space ? ", cells " + SignificantText(d.Choice.VerticalFactor, 6) + " times as high as wide" : std::string()) +
             "); the mean of the values is " + SignificantText(curve->NaiveMean, 6);
    return Outcome<ValueDeclustering>::Of(std::move(d));
  }
  d.Note = DescribeDeclustering(d.Choice, space);
  return Outcome<ValueDeclustering>::Of(std::move(d));
}

Outcome<std::string> StatsCsv(const std::vector<double>& values, const std::vector<double>& weights, std::optional<double> cell_size,
                              std::optional<double> cell_height) {
  const Outcome<ValueSummary> s = SummariseValues(values, weights);
  if (!s) return Outcome<std::string>::Failure(s.Problem);
  std::ostringstream csv;
  csv << "statistic,value\n";
  const auto row = [&](std::string_view name, std::optional<double> value) {
    // A statistic without a value (the cv of a zero mean, the skewness of
    // equal values) is an empty field, as R's read.csv reads NA.
    csv << name << ',' << (value ? CsvNumber(*value) : std::string()) << '\n';
  };
  row("count", static_cast<double>(s->Count));
  row("mean", s->Mean);
  row("variance", s->Variance);
  row("std_dev", s->StdDev);
  row("cv", s->Cv);
  row("skewness", s->Skewness);
  row("minimum", s->Minimum);
  row("q1", s->Q1);
  row("median", s->Median);
  row("q3", s->Q3);
  row("maximum", s->Maximum);
  // The summary decides whether declustered rows appear, and a cell height is written only
  // together with a cell size.
  if (s->DeclusteredMean) {
    row("declustered_mean", s->DeclusteredMean);
    row("declustered_variance", s->DeclusteredVariance);
    if (cell_size) row("cell_size", cell_size);
    if (cell_size && cell_height) row("cell_height", cell_height);
  }
  return Outcome<std::string>::Of(csv.str());
}

Outcome<std::string> HistogramCsv(const SampleSet& samples, const std::vector<double>& weights, int bins, bool log_scale) {
  if (log_scale) {
    // The first such line of the file, wherever the points were sorted to.
    std::optional<std::size_t> bad;
    for (std::size_t i = 0; i < samples.size(); ++i) {
      if (!(samples.Points[i].Value > 0) && (!bad || samples.LineOf(i) < samples.LineOf(*bad))) bad = i;
    }
    if (bad) {
      return Outcome<std::string>::Failure("Line " + std::to_string(samples.LineOf(*bad)) + " holds the value " +
                                           SignificantText(samples.Points[*bad].Value, 15) +
                                           ": a histogram on a log scale needs values above 0.");
    }
  }
  const std::vector<double> values = ValuesOf(samples);
  // The 0 that stands for auto becomes a bin count here, from the number of values.
  const Outcome<Histogram> h = MakeHistogram(values, weights, bins == 0 ? SturgesBinCount(values.size()) : bins, log_scale);
  if (!h) return Outcome<std::string>::Failure(h.Problem);
  std::ostringstream csv;
  csv << "lower,upper,count,weight\n";
  for (const HistogramBin& bin : h->Bins) {
    csv << CsvNumber(bin.Lower) << ',' << CsvNumber(bin.Upper) << ',' << bin.Count << ',' << CsvNumber(bin.Weight) << '\n';
  }
  return Outcome<std::string>::Of(csv.str());
}

std::string WriteWeightsFile(const std::string& path, const SampleSet& samples, const std::vector<double>& weights) {
  std::vector<std::size_t> order(samples.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return samples.LineOf(a) < samples.LineOf(b); });
  PendingFile file(path);
  std::ostream& out = file.Stream();
  const bool space = samples.HasElevation();
  out << (space ? "line,x,y,elevation,z,weight\n" : "line,x,y,z,weight\n");
  // The loop stops at the first stream error; the outcome is then taken from Finish, and a file
  // that did not finish is not committed.
  for (std::size_t k = 0; k < order.size() && out; ++k) {
    const std::size_t i = order[k];
    const SamplePoint& p = samples.Points[i];
    out << samples.LineOf(i) << ',' << CsvNumber(p.X) << ',' << CsvNumber(p.Y) << ',';
    if (space) out << CsvNumber(samples.Elevations[i]) << ',';
    out << CsvNumber(p.Value) << ',' << CsvNumber(weights[i]) << '\n';
  }
  if (const Status finished = file.Finish(); !finished) return finished.Problem;
  const Status committed = file.Commit();
  return committed ? std::string() : committed.Problem;
}

// One structure without a sill is enough to leave the total undefined. That case is a success with
// an empty text and the reason in note, so a caller must tell it from a table by the empty text.
// When the variance cannot be computed, note is left untouched.
Outcome<std::string> BackTransformCsv(const NormalScoreTable& table, const VariogramModel& model, const BackTransformTails& tails,
                                      std::string& note) {
  for (const Structure& s : model.Structures) {
    if (!ModelUsesSill(s.Type)) {
      note = "the model has no sill (" + std::string(ModelNameText(s.Type)) + "), so no back-transformed variance applies";
      return Outcome<std::string>::Of({});
    }
  }
  const double sill = model.TotalSill();
  const Outcome<double> variance = BackTransformedVariance(table, sill, 0.0, tails);
  if (!variance) return Outcome<std::string>::Failure(variance.Problem);
  note = "the model's sill of the normal scores, " + SignificantText(sill, 6) + ", takes back to a variance of " +
         SignificantText(*variance, 6) + " in the values";
  // The table carries both numbers through CsvNumber, while the note rounds them to six
  // significant digits for reading.
  return Outcome<std::string>::Of("statistic,value\nscore_sill," + CsvNumber(sill) + "\nback_transformed_variance," +
                                  CsvNumber(*variance) + "\n");
}

}  // namespace kardelo
