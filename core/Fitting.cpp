/*
 * Fits a variogram model to the bins of an experimental variogram by minimising a weighted sum of
 * squares or Cressie's criterion. Prepare picks the usable bins and scales distances and
 * semivariances to at most 1, so that the search limits suit data in any units. For a given range
 * the model is a straight line in its shape values, so TryRange solves for nugget and slope and
 * only the range has to be searched. FitModel runs that search, weighs the result against a flat
 * line and converts it back to the data's units. FitCriterion scores given parameters on the same
 * scaled bins, which makes its value comparable with the one a fit reports.
 */
#include "core/Fitting.h"

#include <algorithm>
#include <boost/math/tools/minima.hpp>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <limits>

#include "core/ModelTable.h"
#include "core/Models.h"
#include "core/NumberFormat.h"

namespace kardelo {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
// Even steps in the logarithm: 400 of them from 1e-4 to 10 make each range tried about 2.9 %
// longer than the one before.
constexpr int kRangeSteps = 400;
constexpr double kRangeLow = 1e-4;  // times the largest mean distance
constexpr double kRangeHigh = 10.0;
constexpr int kShareSteps = 64;
// Boost caps this at half the digits of a double, 26 bits: a minimum cannot be located more finely
// from function values.
constexpr int kBrentBits = 40;
constexpr std::uintmax_t kBrentIterations = 200;

// One bin as the fit sees it, scaled: h and g divided by their largest values.
struct Sample {
  double H, G, Pairs, Weight;  // Weight: of the weighted sum of squares, scaled
};

struct Data {
  std::vector<Sample> Samples;
  double HScale = 1.0;
  double GScale = 1.0;
  double SsScale = 1.0;  // the weighted sum in the data's units per scaled unit
};

// Decides what C means: for a bounded model it is sill minus nugget; for the others it carries the
// range, as 0.5 a^2 in scaled units.
bool Bounded(Model model) { return ModelUsesSill(model); }

// The model's shape at scaled distance h: the part that multiplies s - n
// (bounded models, scaled range a) or 0.5 a^2 (Power, Linear).
double Shape(Model model, double h, double a) {
  const ModelFormula* formula = FormulaOf(model);
  return formula ? formula->Shape(h, a) : 0.0;
}

// A model gamma = n + c f on the scaled data.
struct Linear {
  // N is the nugget and C the factor of the shape, both divided by GScale.
  double N = 0.0, C = 0.0;
};

// The parameters a fit leaves free, in scaled units.
struct Free {
  // A value set here is held during the fit; an empty one is solved for. The sill is the total,
  // nugget included.
  std::optional<double> Nugget;
  std::optional<double> Sill;
};

double SumOfSquares(const Data& d, const std::vector<double>& f, Linear p) {
  double sum = 0.0;
  for (std::size_t j = 0; j < f.size(); ++j) {
    const double r = d.Samples[j].G - p.N - p.C * f[j];
    sum += d.Samples[j].Weight * r * r;
  }
  return sum;
}

// Sums squared relative misfits weighted by pairs: data of 0.6 against a model of 0.5 give r =
// 0.2, and 100 pairs add 4. It reads Pairs, not Weight, which is 1 for this criterion.
double CressieSum(const Data& d, const std::vector<double>& f, Linear p) {
  double sum = 0.0;
  for (std::size_t j = 0; j < f.size(); ++j) {
    const double model = p.N + p.C * f[j];
    const Sample& s = d.Samples[j];
    // Written as a negation so that a NaN model value lands here as well and is not divided by.
    if (!(model > 0)) {
      if (s.G == 0.0) continue;  // 0 / 0: a zero model where the data are zero fits them
      return kInf;
    }
    const double r = s.G / model - 1.0;
    sum += s.Pairs * r * r;
  }
  return sum;
}

// Brent's minimiser on [low, high] after a scan of `steps` + 1 even points;
// the best point found.
std::pair<double, double> ScanAndRefine(const std::function<double(double)>& cost, double low, double high, int steps) {
  // The scan comes first because the cost may have several dips and Brent's method only follows
  // the one it is given.
  int best = 0;
  double best_value = kInf;
  std::vector<double> values(static_cast<std::size_t>(steps) + 1);
  for (int i = 0; i <= steps; ++i) {
    const double x = low + (high - low) * i / steps;
    values[static_cast<std::size_t>(i)] = cost(x);
    // The strict comparison keeps the lowest x among equals and passes over a NaN cost.
    if (values[static_cast<std::size_t>(i)] < best_value) {
      best_value = values[static_cast<std::size_t>(i)];
      best = i;
    }
  }
  // Every point was infinite or NaN: `best` is still 0, so the low end comes back with an infinite
  // cost for the caller to recognise.
  if (!std::isfinite(best_value)) return {low + (high - low) * best / steps, best_value};
  // The bracket runs from the left to the right neighbour of the best point, cut off at the ends
  // of the interval.
  const double a = low + (high - low) * std::max(0, best - 1) / steps;
  const double b = low + (high - low) * std::min(steps, best + 1) / steps;
  std::uintmax_t iterations = kBrentIterations;
  const auto [x, fx] = boost::math::tools::brent_find_minima(cost, a, b, kBrentBits, iterations);
  // Brent may settle on something worse than the scan's point, for instance when the minimum lies
  // on the very edge; the better of the two is returned.
  if (fx <= best_value) return {x, fx};
  return {low + (high - low) * best / steps, best_value};
}

// Weighted least squares of gamma = n + c f with n >= 0, c >= 0 and the
// fixes: exact, by the normal equations and, where they leave the feasible
// set, the best of its edges.
Linear SolveLinear(const Data& d, const std::vector<double>& f, const Free& fixed, bool bounded) {
  double sw = 0, swf = 0, swff = 0, swg = 0, swfg = 0;
  for (std::size_t j = 0; j < f.size(); ++j) {
    const double w = d.Samples[j].Weight;
    const double g = d.Samples[j].G;
    sw += w;
    swf += w * f[j];
    swff += w * f[j] * f[j];
    swg += w * g;
    swfg += w * f[j] * g;
  }
  // The best c for a given n, and below it the best n for a given c. Each cost is a parabola in
  // its one unknown, so cutting a negative solution to 0 gives the constrained minimum.
  auto c_for = [&](double n) { return swff > 0 ? std::max(0.0, (swfg - n * swf) / swff) : 0.0; };
  auto n_for = [&](double c) { return sw > 0 ? std::max(0.0, (swg - c * swf) / sw) : 0.0; };
  if (fixed.Nugget && fixed.Sill && bounded) return {*fixed.Nugget, std::max(0.0, *fixed.Sill - *fixed.Nugget)};
  // With a fixed nugget only c is left; a fixed sill of an unbounded model has no effect.
  if (fixed.Nugget) return {*fixed.Nugget, c_for(*fixed.Nugget)};
  if (fixed.Sill && bounded) {
    // gamma = n (1 - f) + s f with 0 <= n <= s.
    const double s = *fixed.Sill;
    // Regresses g - s f on 1 - f. With s = 1, a single bin of f = 0.5 and g = 0.7 gives n = 0.2 /
    // 0.5 = 0.4, and indeed 0.4 * 0.5 + 0.5 = 0.7.
    double num = 0, den = 0;
    for (std::size_t j = 0; j < f.size(); ++j) {
      const double w = d.Samples[j].Weight;
      num += w * (1 - f[j]) * (d.Samples[j].G - s * f[j]);
      den += w * (1 - f[j]) * (1 - f[j]);
    }
    // When f is 1 in every bin the nugget has no influence on the model, and 0 is taken.
    const double n = den > 0 ? std::clamp(num / den, 0.0, s) : 0.0;
    return {n, s - n};
  }
  const double det = sw * swff - swf * swf;
  // The two edges of the feasible set: no nugget, or no rise.
  std::vector<Linear> candidates = {{0.0, c_for(0.0)}, {n_for(0.0), 0.0}};
  // The determinant vanishes when all bins have the same f, as with a single bin: n and c cannot
  // then be told apart. The threshold is relative, so the size of the weights does not matter.
  if (det > 1e-14 * sw * swff) {
    const Linear free{(swg * swff - swf * swfg) / det, (sw * swfg - swf * swg) / det};
    // The cost is convex, so a free minimum inside the feasible set is the answer, and one outside
    // it means that the constrained minimum lies on an edge.
    if (free.N >= 0 && free.C >= 0) return free;
  }
  Linear best = candidates[0];
  double best_ss = SumOfSquares(d, f, best);
  for (const Linear& c : candidates) {
    const double ss = SumOfSquares(d, f, c);
    // On a tie the first candidate stays, the one without a nugget.
    if (ss < best_ss) {
      best = c;
      best_ss = ss;
    }
  }
  return best;
}

// The Cressie criterion's minimum over (n, c) for fixed shapes f.
Linear SolveCressie(const Data& d, const std::vector<double>& f, const Free& fixed, bool bounded) {
  if (fixed.Nugget && fixed.Sill && bounded) return {*fixed.Nugget, std::max(0.0, *fixed.Sill - *fixed.Nugget)};
  if (fixed.Nugget) {
    const double n = *fixed.Nugget;
    // c on a log scale from 1e-8 to 1e4 (the data are scaled to 1), and 0.
    const auto cost = [&](double log_c) { return CressieSum(d, f, {n, std::exp(log_c)}); };
    // 240 steps over 12 decades, 20 to a decade.
    auto [log_c, value] = ScanAndRefine(cost, std::log(1e-8), std::log(1e4), 240);
    // The log scale never reaches c = 0, so it is tried by itself and wins a tie.
    if (CressieSum(d, f, {n, 0.0}) <= value) return {n, 0.0};
    return {n, std::exp(log_c)};
  }
  if (fixed.Sill && bounded) {
    const double s = *fixed.Sill;
    const auto cost = [&](double n) { return CressieSum(d, f, {n, s - n}); };
    const double n = ScanAndRefine(cost, 0.0, s, kShareSteps).first;
    return {n, s - n};
  }
  // gamma = S (t + (1 - t) f): for a share t of the nugget, the best scale
  // 1 / S has a closed form; t is then searched.
  const auto solve = [&](double t) -> std::pair<double, Linear> {
    // With q = 1 / S the cost is the sum of P (q g/u - 1)^2, least at q = num / den. For two bins
    // of equal pairs with g/u of 1 and 2, num is 3 and den 5 per pair, so S = 5/3.
    double num = 0, den = 0;
    for (std::size_t j = 0; j < f.size(); ++j) {
      const double u = t + (1 - t) * f[j];
      const Sample& s = d.Samples[j];
      // The model is 0 here whatever the scale: a bin with data of 0 fits it, and any other rules
      // this share out.
      if (!(u > 0)) {
        if (s.G == 0.0) continue;
        return {kInf, {}};
      }
      num += s.Pairs * s.G / u;
      den += s.Pairs * (s.G / u) * (s.G / u);
    }
    if (!(num > 0) || !(den > 0)) return {kInf, {}};
    const double scale = den / num;  // S = 1 / q
    const Linear p{t * scale, (1 - t) * scale};
    return {CressieSum(d, f, p), p};
  };
  const auto [t, value] = ScanAndRefine([&](double share) { return solve(share).first; }, 0.0, 1.0, kShareSteps);
  (void)value;
  // The search hands back only the share, so its n and c are worked out once more.
  return solve(t).second;
}

struct Trial {
  double Range = 0.0;  // scaled
  Linear Params;
  double Cost = kInf;
};

// The cost of one range with the best nugget and slope for it. Solver and cost must follow the
// same criterion, or the search over ranges would compare values that were not minimised.
Trial TryRange(const Data& d, Model model, double range, const FitOptions& options, const Free& fixed) {
  std::vector<double> f(d.Samples.size());
  for (std::size_t j = 0; j < f.size(); ++j) f[j] = Shape(model, d.Samples[j].H, range);
  Trial trial;
  trial.Range = range;
  const bool bounded = Bounded(model);
  trial.Params = options.Weights == Weighting::Cressie ? SolveCressie(d, f, fixed, bounded) : SolveLinear(d, f, fixed, bounded);
  trial.Cost = options.Weights == Weighting::Cressie ? CressieSum(d, f, trial.Params) : SumOfSquares(d, f, trial.Params);
  // A NaN would make later comparisons meaningless; as infinity it simply loses.
  if (!std::isfinite(trial.Cost)) trial.Cost = kInf;
  return trial;
}

// Returns nothing, with the reason in `why`, when no bin can be used. On success `why` may still
// hold text on bins left out, which FitModel passes on as a note.
std::optional<Data> Prepare(const Variogram& variogram, const FitOptions& options, std::string& why) {
  Data d;
  double h_max = 0, g_max = 0;
  int zero_distance = 0;
  int overflowing = 0;
  // At least one pair is required even when the option is 0 or negative, so empty bins never
  // count.
  const std::int64_t min_pairs = std::max<std::int64_t>(1, options.MinPairs);
  // Starts at 1: the entry at index 0 does not take part in the fit.
  for (std::int32_t k = 1; k <= variogram.Grid.BinCount && static_cast<std::size_t>(k) < variogram.Bins.size(); ++k) {
    const LagBin& bin = variogram.Bins[static_cast<std::size_t>(k)];
    if (bin.PairCount < min_pairs) continue;
    if (!std::isfinite(bin.MeanDistance) || !std::isfinite(bin.Semivariance)) {
      ++overflowing;  // sums beyond the range of numbers: no value to fit
      continue;
    }
    if (options.Weights == Weighting::PairsOverH2 && !(bin.MeanDistance > 0)) {
      ++zero_distance;  // a weight of n / 0: left out, and said
      continue;
    }
    d.Samples.push_back({bin.MeanDistance, bin.Semivariance, static_cast<double>(bin.PairCount), 0.0});
    h_max = std::max(h_max, bin.MeanDistance);
    g_max = std::max(g_max, std::fabs(bin.Semivariance));
  }
  if (d.Samples.empty() && overflowing > 0) {
    why = "The semivariances of the bins are beyond the range of numbers (the values are too large to square): "
          "nothing to fit. Express the values in larger units.";
    return std::nullopt;
  }
  if (d.Samples.empty()) {
    why = min_pairs > 1 ? "No bin has at least " + std::to_string(min_pairs) + " pairs: nothing to fit."
                        : "No bin has pairs: nothing to fit.";
    return std::nullopt;
  }
  if (zero_distance > 0) why = "Bins at distance 0 were left out (their weight n/h\xC2\xB2 is infinite).";
  if (overflowing > 0) {
    why += std::string(why.empty() ? "" : " ") + std::to_string(overflowing) +
           (overflowing == 1 ? " bin was" : " bins were") + " left out: their semivariances are beyond the range of numbers.";
  }
  // All distances or all semivariances may be 0; a scale of 1 then avoids dividing by 0.
  d.HScale = h_max > 0 ? h_max : 1.0;
  d.GScale = g_max > 0 ? g_max : 1.0;
  for (Sample& s : d.Samples) {
    s.H /= d.HScale;
    s.G /= d.GScale;
    switch (options.Weights) {
      case Weighting::PairsOverH2:
        // Uses the scaled distance, which makes the weight HScale^2 times n/h^2; SsScale takes
        // that factor out again.
        s.Weight = s.Pairs / (s.H * s.H);
        break;
      case Weighting::Pairs:
        s.Weight = s.Pairs;
        break;
      case Weighting::Ordinary:
      case Weighting::Cressie:
        s.Weight = 1.0;
        break;
    }
  }
  // Brings a scaled sum back to the data's units. The Cressie criterion is built from ratios and
  // needs no factor. With GScale 4 and HScale 100 the factor is 16, and for the n/h^2 weights 16 /
  // 10,000 = 0.0016.
  d.SsScale = options.Weights == Weighting::Cressie ? 1.0 : d.GScale * d.GScale;
  if (options.Weights == Weighting::PairsOverH2) d.SsScale /= d.HScale * d.HScale;
  return d;
}

// Keeps results finite: NaN becomes 0 and an infinity the largest double of its sign.
double Clamped(double value) {
  if (std::isnan(value)) return 0.0;
  return std::clamp(value, -DBL_MAX, DBL_MAX);
}

void AddNote(std::string& notes, const std::string& note) {
  if (note.empty()) return;
  if (!notes.empty()) notes += " ";
  notes += note;
}

}  // namespace

// These names are stored in a FitRecord and matched by WeightingFromName, so changing one makes
// records that hold the old name unmatched.
std::string_view WeightingName(Weighting weighting) {
  switch (weighting) {
    case Weighting::PairsOverH2:
      return "npairs/h2";
    case Weighting::Pairs:
      return "npairs";
    case Weighting::Ordinary:
      return "ols";
    case Weighting::Cressie:
      return "cressie";
  }
  return {};
}

std::optional<Weighting> WeightingFromName(std::string_view name) {
  // Looks names up through WeightingName, so the two directions agree; a new weighting has to be
  // added to this list as well. The match is exact, including case.
  for (const Weighting w : {Weighting::PairsOverH2, Weighting::Pairs, Weighting::Ordinary, Weighting::Cressie}) {
    if (WeightingName(w) == name) return w;
  }
  return std::nullopt;
}

// Rounds through text, so each parameter is the very double its printed form reads back as. The
// criterion is worked out again because the rounded parameters no longer sit at the minimum. A
// failed fit is returned unchanged.
FitResult RoundedFit(const Variogram& variogram, const FitResult& fit, const FitOptions& options, int digits) {
  if (!fit.Ok) return fit;
  auto round = [digits](double value) { return std::strtod(SignificantText(value, digits).c_str(), nullptr); };
  FitResult rounded = fit;
  rounded.Nugget = round(fit.Nugget);
  // Rounding must not put the sill below the nugget; a model without a sill repeats the nugget
  // here, as FitModel does.
  rounded.Sill = ModelUsesSill(fit.FittedModel) ? std::max(rounded.Nugget, round(fit.Sill)) : rounded.Nugget;
  rounded.Range = round(fit.Range);
  rounded.WeightedSS = Clamped(FitCriterion(variogram, fit.FittedModel, rounded.Nugget, rounded.Sill, rounded.Range, options));
  return rounded;
}

FitRecord RecordOf(const FitResult& fit, Weighting weighting) {
  return {fit.FittedModel, fit.Nugget, fit.Sill, fit.Range, std::string(WeightingName(weighting)), fit.WeightedSS};
}

// Compares exactly: changing a parameter by the smallest amount after the fit makes this false.
// The sill is ignored for models that do not use one, and a state with `Structures` set never
// counts as fitted.
bool ParametersAreFitted(const AnalysisState& state) {
  if (!state.LastFit || state.Structures) return false;
  const FitRecord& fit = *state.LastFit;
  return fit.FittedModel == state.ModelName && fit.Nugget == state.NuggetValue && fit.Range == state.RangeValue &&
         (!ModelUsesSill(fit.FittedModel) || fit.Sill == state.SillValue);
}

// Infinite when no bin is usable or the model is Unknown; the reason from Prepare is dropped.
double FitCriterion(const Variogram& variogram, Model model, double nugget, double sill, double range, const FitOptions& options) {
  std::string why;
  const std::optional<Data> d = Prepare(variogram, options, why);
  if (!d || model == Model::Unknown) return kInf;
  const bool bounded = Bounded(model);
  std::vector<double> f(d->Samples.size());
  double scaled_range = range / d->HScale;
  double c = 0.0;
  if (bounded) {
    c = (sill - nugget) / d->GScale;
  } else {
    // 0.5 a^2 h^p in scaled units: h = H h', so c = 0.5 a^2 H^p / G.
    const double p = model == Model::Power ? 2.0 : 1.0;
    // For a Linear model with range 2, HScale 100 and GScale 50 this is 0.5 * 4 * 100 / 50 = 4.
    c = 0.5 * range * range * std::pow(d->HScale, p) / d->GScale;
    scaled_range = 0.0;
  }
  for (std::size_t j = 0; j < f.size(); ++j) f[j] = Shape(model, d->Samples[j].H, scaled_range);
  const Linear p{nugget / d->GScale, c};
  const double scaled = options.Weights == Weighting::Cressie ? CressieSum(*d, f, p) : SumOfSquares(*d, f, p);
  return scaled * d->SsScale;
}

// Each early return leaves Ok unset and says why in Note, so callers must test Ok before using the
// parameters.
FitResult FitModel(const Variogram& variogram, Model model, const FitOptions& options) {
  FitResult result;
  result.FittedModel = model;
  if (model == Model::Unknown) {
    result.Note = "No model to fit.";
    return result;
  }
  std::string why;
  const std::optional<Data> prepared = Prepare(variogram, options, why);
  if (!prepared) {
    result.Note = why;
    return result;
  }
  const Data& d = *prepared;
  AddNote(result.Note, why);
  result.BinsUsed = static_cast<int>(d.Samples.size());
  const bool bounded = Bounded(model);
  const double power = model == Model::Power ? 2.0 : 1.0;

  Free fixed;
  // A negative fixed nugget is taken as 0. A fixed sill is passed on for bounded models only, so
  // the check below cannot reject an unbounded one.
  if (options.FixedNugget) fixed.Nugget = std::max(0.0, *options.FixedNugget) / d.GScale;
  if (options.FixedSill && bounded) fixed.Sill = *options.FixedSill / d.GScale;
  if (fixed.Nugget && fixed.Sill && *fixed.Sill < *fixed.Nugget) {
    result.Note = "The fixed sill is below the fixed nugget: nothing to fit.";
    return result;
  }

  bool all_zero = true;
  for (const Sample& s : d.Samples) all_zero = all_zero && s.G == 0.0;
  if (all_zero && options.Weights == Weighting::Cressie) {
    result.Note = "Every semivariance is 0: the Cressie criterion (a ratio to the model) cannot be used.";
    return result;
  }

  Trial best;
  if (!bounded) {
    Free power_fixed = fixed;
    if (options.FixedRange) {
      // The shape a fixes c = 0.5 a^2 H^p / G; the nugget is then the only unknown.
      const double c = 0.5 * *options.FixedRange * *options.FixedRange * std::pow(d.HScale, power) / d.GScale;
      std::vector<double> f(d.Samples.size());
      for (std::size_t j = 0; j < f.size(); ++j) f[j] = Shape(model, d.Samples[j].H, 0.0);
      double n = fixed.Nugget.value_or(0.0);
      if (!fixed.Nugget) {
        const auto cost = [&](double nugget) {
          return options.Weights == Weighting::Cressie ? CressieSum(d, f, {nugget, c}) : SumOfSquares(d, f, {nugget, c});
        };
        if (options.Weights == Weighting::Cressie) {
          // Searches up to twice the largest semivariance, which is 1 after scaling, in 256 steps.
          n = ScanAndRefine(cost, 0.0, 2.0, kShareSteps * 4).first;
        } else {
          // With c known the best nugget is the weighted mean of what c f leaves over, cut off at
          // 0.
          double sw = 0, swr = 0;
          for (std::size_t j = 0; j < f.size(); ++j) {
            sw += d.Samples[j].Weight;
            swr += d.Samples[j].Weight * (d.Samples[j].G - c * f[j]);
          }
          n = sw > 0 ? std::max(0.0, swr / sw) : 0.0;
        }
      }
      best.Params = {n, c};
      best.Cost = options.Weights == Weighting::Cressie ? CressieSum(d, f, best.Params) : SumOfSquares(d, f, best.Params);
    } else {
      // No search is needed: the range of an unbounded model is contained in C, so one solve finds
      // everything.
      best = TryRange(d, model, 0.0, options, power_fixed);
    }
  } else if (options.FixedRange) {
    best = TryRange(d, model, std::max(0.0, *options.FixedRange) / d.HScale, options, fixed);
  } else {
    // The range: a scan evenly spaced in log, then Brent between the best's neighbours.
    const double low = std::log(kRangeLow);
    const double high = std::log(kRangeHigh);
    // Each range tried runs a full solve, so for Cressie weights this search has another one
    // nested inside it.
    const auto cost = [&](double log_a) { return TryRange(d, model, std::exp(log_a), options, fixed).Cost; };
    const auto [log_a, value] = ScanAndRefine(cost, low, high, kRangeSteps);
    (void)value;
    best = TryRange(d, model, std::exp(log_a), options, fixed);
    const double step = (high - low) / kRangeSteps;
    // Within one scan step of the upper end counts as at the end. With C at 0 the range has no
    // effect, so its position says nothing.
    if (log_a >= high - step && best.Params.C > 0) {
      AddNote(result.Note, "The best range lies at the end of the searched bracket (10 times the largest distance): "
                           "the data show no sill within it.");
    }
  }

  if (!std::isfinite(best.Cost)) {
    AddNote(result.Note, "No parameters give a finite criterion.");
    return result;
  }
  // Where a flat model (a pure nugget) fits as well as the best, it is the
  // answer: a tiny range would only dress the same line up as structure.
  if (bounded && !fixed.Nugget && !fixed.Sill && !options.FixedRange && best.Params.C > 0) {
    Trial flat = best;
    flat.Params = {0.0, 0.0};
    // With a shape of 1 in every bin the model is the constant n + c. The solver may put that
    // level into either part, so both are added into the nugget afterwards.
    std::vector<double> ones(d.Samples.size(), 1.0);
    flat.Params = options.Weights == Weighting::Cressie ? SolveCressie(d, ones, Free{{}, {}}, false)
                                                        : SolveLinear(d, ones, Free{{}, {}}, false);
    flat.Params = {flat.Params.N + flat.Params.C, 0.0};
    flat.Cost = options.Weights == Weighting::Cressie ? CressieSum(d, ones, flat.Params) : SumOfSquares(d, ones, flat.Params);
    flat.Range = 0.5;  // not determined by the data: half the largest distance, as the default range
    // The slack lets rounding differences go to the flat model: against a best cost of 0.2 it is
    // accepted up to 0.2000000002.
    if (flat.Cost <= best.Cost * (1 + 1e-9)) best = flat;
  }
  result.Ok = true;
  result.Nugget = Clamped(best.Params.N * d.GScale);
  if (bounded) {
    result.Sill = Clamped((best.Params.N + best.Params.C) * d.GScale);
    // A fixed range is returned as given, not scaled and unscaled, so it comes back to the last
    // digit.
    result.Range = options.FixedRange ? *options.FixedRange : Clamped(best.Range * d.HScale);
  } else {
    result.Sill = result.Nugget;
    // c = 0.5 a^2 H^p / G, so a = sqrt(2 c G / H^p).
    result.Range = options.FixedRange ? *options.FixedRange
                                      : Clamped(std::sqrt(2.0 * best.Params.C * d.GScale / std::pow(d.HScale, power)));
  }
  const double ss = best.Cost * d.SsScale;
  result.WeightedSS = Clamped(ss);
  if (std::isinf(ss)) AddNote(result.Note, "The weighted sum of squares is beyond the range of numbers and shown as the largest.");

  // Up to three for a bounded model (nugget, sill, range) and two for an unbounded one (nugget,
  // range). A bounded model with nothing fixed on two bins therefore gets the note below.
  int free_parameters = (fixed.Nugget ? 0 : 1) + (bounded ? (fixed.Sill ? 0 : 1) : 0) + (options.FixedRange ? 0 : 1);
  if (result.BinsUsed < free_parameters) {
    AddNote(result.Note, "Only " + std::to_string(result.BinsUsed) + " bin(s) for " + std::to_string(free_parameters) +
                             " free parameters: the fit is not unique.");
  } else if (bounded && !options.FixedRange && best.Params.C == 0.0) {
    AddNote(result.Note, "The semivariances show no rise with distance: the fit is a pure nugget and the range is not determined.");
  }
  return result;
}

}  // namespace kardelo
