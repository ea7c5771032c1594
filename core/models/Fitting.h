#pragma once
// Automatic fitting of a variogram model to the calculated bins, beside the
// fitting by eye.
//
// The fit minimises, over the model's parameters, the weighted sum of squares
//   S = sum_j w_j (g_j - model(h_j))^2
// over the bins j with pairs (and at least MinPairs of them), where h_j is
// the bin's mean pair distance, g_j its semivariance and n_j its pair count:
//   Weighting::PairsOverH2  w_j = n_j / h_j^2 (the default, gstat's fit.method 7)
//   Weighting::Pairs        w_j = n_j
//   Weighting::Ordinary     w_j = 1
//   Weighting::Cressie      the criterion sum_j n_j (g_j / model(h_j) - 1)^2,
//                           i.e. w_j = n_j / model(h_j)^2 at the fitted model
// Parameters are the program's own (see Models.h): Spherical, Exponential
// and Gaussian take nugget n >= 0, sill s >= n and range a > 0; Power and
// Linear take nugget n >= 0 and shape a > 0 (0.5 a^2 h^2 and 0.5 a^2 h).
// Any of them may be held fixed.
//
// How the optimum is found: for a fixed range the model is linear in
// (n, s - n), so those come from an exact constrained weighted least
// squares (Power and Linear are linear in (n, 0.5 a^2) outright and need
// nothing more). The range is found by a scan of 400 ranges spaced evenly
// in log over [MaxDistance / 10^4, 10 MaxDistance], refined by Brent's
// minimiser (Boost.Math) between the neighbours of the best; an optimum at
// the end of that bracket is reported. The Cressie criterion for a fixed
// range is minimised exactly in the overall scale (a closed form) and by
// the same scan-and-Brent in the nugget's share.
//
// Semivariances and distances are scaled to about 1 inside, so values up to
// the double range fit as well as small ones.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/models/ModelTable.h"
#include "core/engine/Variogram.h"

namespace kardelo {

enum class Weighting { PairsOverH2, Pairs, Ordinary, Cressie };

// "npairs/h2", "npairs", "ols", "cressie" (for files, options and display).
std::string_view WeightingName(Weighting weighting);
std::optional<Weighting> WeightingFromName(std::string_view name);

struct FitOptions {
  Weighting Weights = Weighting::PairsOverH2;
  std::int64_t MinPairs = 1;  // bins with fewer pairs are left out
  std::optional<double> FixedNugget;
  std::optional<double> FixedSill;   // Spherical, Exponential, Gaussian only
  std::optional<double> FixedRange;  // the range, or the shape of Power and Linear
};

struct FitResult {
  bool Ok = false;          // parameters found (perhaps with a note)
  Model FittedModel = Model::Unknown;
  double Nugget = 0.0;
  double Sill = 0.0;        // Spherical, Exponential, Gaussian; the nugget for Power and Linear
  double Range = 0.0;       // the range, or the shape a of Power and Linear
  double WeightedSS = 0.0;  // the criterion at the optimum, in the data's units
  int BinsUsed = 0;
  std::string Note;         // what the user should know; empty when nothing
};

// Fits `model` to the omnidirectional bins 1..BinCount of `variogram`.
// Never returns NaN or infinity in a parameter; Ok is false (with the
// reason in Note) when nothing can be fitted: no bin with pairs (or with
// a finite semivariance), or an unknown model.
FitResult FitModel(const Variogram& variogram, Model model, const FitOptions& options = {});

// `fit` with its parameters rounded to `digits` significant digits (what a
// box or a page shows) and the criterion recomputed for them.
FitResult RoundedFit(const Variogram& variogram, const FitResult& fit, const FitOptions& options, int digits = 6);

// The criterion of `options.Weights` for given parameters (the scan and the
// tests use it): the weighted sum of squares, or the Cressie sum.
double FitCriterion(const Variogram& variogram, Model model, double nugget, double sill, double range,
                    const FitOptions& options = {});

}  // namespace kardelo
