#include "core/models/Fitting.h"

#include <algorithm>
#include <boost/math/tools/minima.hpp>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <limits>
#include <vector>

#include "core/models/Models.h"
#include "core/formats/NumberFormat.h"
#include "core/models/detail/FitData.h"

namespace kardelo {
namespace {

using detail::AddNote;
using detail::BinFit;
using detail::Clamped;
using detail::FitData;
using detail::FitSample;

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr int kRangeSteps = 400;
constexpr double kRangeLow = 1e-4;  // times the largest mean distance
constexpr double kRangeHigh = 10.0;
constexpr int kShareSteps = 64;
constexpr int kBrentBits = 40;
constexpr std::uintmax_t kBrentIterations = 200;

bool Bounded(Model model) { return ModelUsesSill(model); }

// The model's shape at scaled distance h: the part that multiplies s - n
// (bounded models, scaled range a) or 0.5 a^2 (Power, Linear).
double Shape(Model model, double h, double a) {
  const ModelFormula* formula = FormulaOf(model);
  return formula ? formula->Shape(h, a) : 0.0;
}

// A model gamma = n + c f on the scaled data.
struct Linear {
  double N = 0.0, C = 0.0;
};

// The parameters a fit leaves free, in scaled units.
struct Free {
  std::optional<double> Nugget;
  std::optional<double> Sill;
};

// The criterion of `weights` for gamma = n + c f.
double CostOf(const FitData& d, Weighting weights, const std::vector<double>& f, Linear p) {
  return detail::CriterionSum(d.Samples, weights, [&](std::size_t j) {
    return BinFit{p.N + p.C * f[j], d.Samples[j].G - p.N - p.C * f[j]};
  });
}

double SumOfSquares(const FitData& d, const std::vector<double>& f, Linear p) { return CostOf(d, Weighting::Ordinary, f, p); }

double CressieSum(const FitData& d, const std::vector<double>& f, Linear p) { return CostOf(d, Weighting::Cressie, f, p); }

// Brent's minimiser on [low, high] after a scan of `steps` + 1 even points;
// the best point found.
std::pair<double, double> ScanAndRefine(const std::function<double(double)>& cost, double low, double high, int steps) {
  int best = 0;
  double best_value = kInf;
  std::vector<double> values(static_cast<std::size_t>(steps) + 1);
  for (int i = 0; i <= steps; ++i) {
    const double x = low + (high - low) * i / steps;
    values[static_cast<std::size_t>(i)] = cost(x);
    if (values[static_cast<std::size_t>(i)] < best_value) {
      best_value = values[static_cast<std::size_t>(i)];
      best = i;
    }
  }
  if (!std::isfinite(best_value)) return {low + (high - low) * best / steps, best_value};
  const double a = low + (high - low) * std::max(0, best - 1) / steps;
  const double b = low + (high - low) * std::min(steps, best + 1) / steps;
  std::uintmax_t iterations = kBrentIterations;
  const auto [x, fx] = boost::math::tools::brent_find_minima(cost, a, b, kBrentBits, iterations);
  if (fx <= best_value) return {x, fx};
  return {low + (high - low) * best / steps, best_value};
}

// Weighted least squares of gamma = n + c f with n >= 0, c >= 0 and the
// fixes: exact, by the normal equations and, where they leave the feasible
// set, the best of its edges.
Linear SolveLinear(const FitData& d, const std::vector<double>& f, const Free& fixed, bool bounded) {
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
  auto c_for = [&](double n) { return swff > 0 ? std::max(0.0, (swfg - n * swf) / swff) : 0.0; };
  auto n_for = [&](double c) { return sw > 0 ? std::max(0.0, (swg - c * swf) / sw) : 0.0; };
  if (fixed.Nugget && fixed.Sill && bounded) return {*fixed.Nugget, std::max(0.0, *fixed.Sill - *fixed.Nugget)};
  if (fixed.Nugget) return {*fixed.Nugget, c_for(*fixed.Nugget)};
  if (fixed.Sill && bounded) {
    // gamma = n (1 - f) + s f with 0 <= n <= s.
    const double s = *fixed.Sill;
    double num = 0, den = 0;
    for (std::size_t j = 0; j < f.size(); ++j) {
      const double w = d.Samples[j].Weight;
      num += w * (1 - f[j]) * (d.Samples[j].G - s * f[j]);
      den += w * (1 - f[j]) * (1 - f[j]);
    }
    const double n = den > 0 ? std::clamp(num / den, 0.0, s) : 0.0;
    return {n, s - n};
  }
  const double det = sw * swff - swf * swf;
  std::vector<Linear> candidates = {{0.0, c_for(0.0)}, {n_for(0.0), 0.0}};
  if (det > 1e-14 * sw * swff) {
    const Linear free{(swg * swff - swf * swfg) / det, (sw * swfg - swf * swg) / det};
    if (free.N >= 0 && free.C >= 0) return free;
  }
  Linear best = candidates[0];
  double best_ss = SumOfSquares(d, f, best);
  for (const Linear& c : candidates) {
    const double ss = SumOfSquares(d, f, c);
    if (ss < best_ss) {
      best = c;
      best_ss = ss;
    }
  }
  return best;
}

// The Cressie criterion's minimum over (n, c) for fixed shapes f.
Linear SolveCressie(const FitData& d, const std::vector<double>& f, const Free& fixed, bool bounded) {
  if (fixed.Nugget && fixed.Sill && bounded) return {*fixed.Nugget, std::max(0.0, *fixed.Sill - *fixed.Nugget)};
  if (fixed.Nugget) {
    const double n = *fixed.Nugget;
    // c on a log scale from 1e-8 to 1e4 (the data are scaled to 1), and 0.
    const auto cost = [&](double log_c) { return CressieSum(d, f, {n, std::exp(log_c)}); };
    auto [log_c, value] = ScanAndRefine(cost, std::log(1e-8), std::log(1e4), 240);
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
    double num = 0, den = 0;
    for (std::size_t j = 0; j < f.size(); ++j) {
      const double u = t + (1 - t) * f[j];
      const FitSample& s = d.Samples[j];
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
  return solve(t).second;
}

// The best (n, c) for shapes f under the criterion of `weights`.
Linear Solve(const FitData& d, Weighting weights, const std::vector<double>& f, const Free& fixed, bool bounded) {
  return weights == Weighting::Cressie ? SolveCressie(d, f, fixed, bounded) : SolveLinear(d, f, fixed, bounded);
}

struct Trial {
  double Range = 0.0;  // scaled
  Linear Params;
  double Cost = kInf;
};

std::vector<double> ShapesAt(const FitData& d, Model model, double range) {
  std::vector<double> f(d.Samples.size());
  for (std::size_t j = 0; j < f.size(); ++j) f[j] = Shape(model, d.Samples[j].H, range);
  return f;
}

Trial TryRange(const FitData& d, Model model, double range, const FitOptions& options, const Free& fixed) {
  const std::vector<double> f = ShapesAt(d, model, range);
  Trial trial;
  trial.Range = range;
  trial.Params = Solve(d, options.Weights, f, fixed, Bounded(model));
  trial.Cost = CostOf(d, options.Weights, f, trial.Params);
  if (!std::isfinite(trial.Cost)) trial.Cost = kInf;
  return trial;
}

// Power or Linear: c = 0.5 a^2 H^p / G with the shape a held, or the exact
// solve over (n, c).
Trial FitUnbounded(const FitData& d, Model model, const FitOptions& options, const Free& fixed) {
  if (!options.FixedRange) return TryRange(d, model, 0.0, options, fixed);
  const double power = model == Model::Power ? 2.0 : 1.0;
  // The shape a fixes c = 0.5 a^2 H^p / G; the nugget is then the only unknown.
  const double c = 0.5 * *options.FixedRange * *options.FixedRange * std::pow(d.HScale, power) / d.GScale;
  const std::vector<double> f = ShapesAt(d, model, 0.0);
  double n = fixed.Nugget.value_or(0.0);
  if (!fixed.Nugget) {
    if (options.Weights == Weighting::Cressie) {
      n = ScanAndRefine([&](double nugget) { return CressieSum(d, f, {nugget, c}); }, 0.0, 2.0, kShareSteps * 4).first;
    } else {
      double sw = 0, swr = 0;
      for (std::size_t j = 0; j < f.size(); ++j) {
        sw += d.Samples[j].Weight;
        swr += d.Samples[j].Weight * (d.Samples[j].G - c * f[j]);
      }
      n = sw > 0 ? std::max(0.0, swr / sw) : 0.0;
    }
  }
  Trial best;
  best.Params = {n, c};
  best.Cost = CostOf(d, options.Weights, f, best.Params);
  return best;
}

// A bounded model's free range: a scan evenly spaced in log, then Brent
// between the best's neighbours. Says so in `note` when the best lies at
// the bracket's end.
Trial FitRange(const FitData& d, Model model, const FitOptions& options, const Free& fixed, std::string& note) {
  const double low = std::log(kRangeLow);
  const double high = std::log(kRangeHigh);
  const auto cost = [&](double log_a) { return TryRange(d, model, std::exp(log_a), options, fixed).Cost; };
  const auto [log_a, value] = ScanAndRefine(cost, low, high, kRangeSteps);
  (void)value;
  Trial best = TryRange(d, model, std::exp(log_a), options, fixed);
  const double step = (high - low) / kRangeSteps;
  if (log_a >= high - step && best.Params.C > 0) {
    AddNote(note, "The best range lies at the end of the searched bracket (10 times the largest distance): "
                  "the data show no sill within it.");
  }
  return best;
}

// Where a flat model (a pure nugget) fits as well as `best`, it is the
// answer: a tiny range would only dress the same line up as structure.
Trial FlatIfAsGood(const FitData& d, const FitOptions& options, const Trial& best) {
  Trial flat = best;
  std::vector<double> ones(d.Samples.size(), 1.0);
  flat.Params = Solve(d, options.Weights, ones, Free{{}, {}}, false);
  flat.Params = {flat.Params.N + flat.Params.C, 0.0};
  flat.Cost = CostOf(d, options.Weights, ones, flat.Params);
  flat.Range = 0.5;  // not determined by the data: half the largest distance, as the default range
  return flat.Cost <= best.Cost * (1 + 1e-9) ? flat : best;
}

}  // namespace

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
  for (const Weighting w : {Weighting::PairsOverH2, Weighting::Pairs, Weighting::Ordinary, Weighting::Cressie}) {
    if (WeightingName(w) == name) return w;
  }
  return std::nullopt;
}

FitResult RoundedFit(const Variogram& variogram, const FitResult& fit, const FitOptions& options, int digits) {
  if (!fit.Ok) return fit;
  auto round = [digits](double value) { return std::strtod(SignificantText(value, digits).c_str(), nullptr); };
  FitResult rounded = fit;
  rounded.Nugget = round(fit.Nugget);
  rounded.Sill = ModelUsesSill(fit.FittedModel) ? std::max(rounded.Nugget, round(fit.Sill)) : rounded.Nugget;
  rounded.Range = round(fit.Range);
  rounded.WeightedSS = Clamped(FitCriterion(variogram, fit.FittedModel, rounded.Nugget, rounded.Sill, rounded.Range, options));
  return rounded;
}

double FitCriterion(const Variogram& variogram, Model model, double nugget, double sill, double range, const FitOptions& options) {
  const Outcome<FitData> d = detail::PrepareFitData(variogram, options.Weights, options.MinPairs, false);
  if (!d || model == Model::Unknown) return kInf;
  double scaled_range = range / d->HScale;
  double c = 0.0;
  if (Bounded(model)) {
    c = (sill - nugget) / d->GScale;
  } else {
    // 0.5 a^2 h^p in scaled units: h = H h', so c = 0.5 a^2 H^p / G.
    const double p = model == Model::Power ? 2.0 : 1.0;
    c = 0.5 * range * range * std::pow(d->HScale, p) / d->GScale;
    scaled_range = 0.0;
  }
  const std::vector<double> f = ShapesAt(*d, model, scaled_range);
  return CostOf(*d, options.Weights, f, {nugget / d->GScale, c}) * d->SsScale;
}

FitResult FitModel(const Variogram& variogram, Model model, const FitOptions& options) {
  FitResult result;
  result.FittedModel = model;
  if (model == Model::Unknown) {
    result.Note = "No model to fit.";
    return result;
  }
  const Outcome<FitData> prepared = detail::PrepareFitDataFor(result, variogram, options.Weights, options.MinPairs, false);
  if (!prepared) return result;
  const FitData& d = *prepared;
  const bool bounded = Bounded(model);

  Free fixed;
  if (options.FixedNugget) fixed.Nugget = std::max(0.0, *options.FixedNugget) / d.GScale;
  if (options.FixedSill && bounded) fixed.Sill = *options.FixedSill / d.GScale;
  if (fixed.Nugget && fixed.Sill && *fixed.Sill < *fixed.Nugget) {
    result.Note = "The fixed sill is below the fixed nugget: nothing to fit.";
    return result;
  }
  if (const Status usable = detail::CheckCriterion(d, options.Weights); !usable) {
    result.Note = usable.Problem;
    return result;
  }

  Trial best;
  if (!bounded) {
    best = FitUnbounded(d, model, options, fixed);
  } else if (options.FixedRange) {
    best = TryRange(d, model, std::max(0.0, *options.FixedRange) / d.HScale, options, fixed);
  } else {
    best = FitRange(d, model, options, fixed, result.Note);
  }
  if (!std::isfinite(best.Cost)) {
    AddNote(result.Note, "No parameters give a finite criterion.");
    return result;
  }
  if (bounded && !fixed.Nugget && !fixed.Sill && !options.FixedRange && best.Params.C > 0) best = FlatIfAsGood(d, options, best);

  result.Ok = true;
  result.Nugget = Clamped(best.Params.N * d.GScale);
  if (bounded) {
    result.Sill = Clamped((best.Params.N + best.Params.C) * d.GScale);
    result.Range = options.FixedRange ? *options.FixedRange : Clamped(best.Range * d.HScale);
  } else {
    result.Sill = result.Nugget;
    // c = 0.5 a^2 H^p / G, so a = sqrt(2 c G / H^p).
    const double power = model == Model::Power ? 2.0 : 1.0;
    result.Range = options.FixedRange ? *options.FixedRange
                                      : Clamped(std::sqrt(2.0 * best.Params.C * d.GScale / std::pow(d.HScale, power)));
  }
  const double ss = best.Cost * d.SsScale;
  result.WeightedSS = Clamped(ss);
  if (std::isinf(ss)) AddNote(result.Note, "The weighted sum of squares is beyond the range of numbers and shown as the largest.");

  const int free_parameters = (fixed.Nugget ? 0 : 1) + (bounded ? (fixed.Sill ? 0 : 1) : 0) + (options.FixedRange ? 0 : 1);
  if (result.BinsUsed < free_parameters) {
    AddNote(result.Note, "Only " + std::to_string(result.BinsUsed) + " bin(s) for " + std::to_string(free_parameters) +
                             " free parameters: the fit is not unique.");
  } else if (bounded && !options.FixedRange && best.Params.C == 0.0) {
    AddNote(result.Note, "The semivariances show no rise with distance: the fit is a pure nugget and the range is not determined.");
  }
  return result;
}

}  // namespace kardelo
