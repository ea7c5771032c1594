#pragma once
// The bins a least-squares fit uses, scaled, and the criterion over them:
// one preparation and one criterion for FitModel (Fitting.h) and
// FitNestedModel (NestedFit.h).

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "core/models/Fitting.h"
#include "core/engine/Variogram.h"
#include "core/Outcome.h"

namespace kardelo::detail {

// One bin as a fit sees it, scaled: h and g divided by their largest values.
struct FitSample {
  double H, G, Pairs;
  double Weight;      // of the weighted sum of squares, scaled (1 for Cressie)
  double GridWeight;  // of the nested grid's linear solve: Weight, or n / g^2 for Cressie
  int Direction;      // index into FitData::Azimuths; -1: omnidirectional
};

struct FitData {
  std::vector<FitSample> Samples;
  std::vector<double> Azimuths;  // of the directions, when the bins are directional
  double HScale = 1.0;
  double GScale = 1.0;
  double SsScale = 1.0;  // the criterion in the data's units per scaled unit
  double HMin = 1.0;     // the smallest distance above 0, scaled
  std::string LeftOut;   // which bins were left out and why, for the fit's note; empty when none
};

// `value` with NaN as 0 and infinities as the largest finite doubles: what a
// result may hold.
double Clamped(double value);

// Appends `note` to `notes`, a space between; nothing when `note` is empty.
void AddNote(std::string& notes, const std::string& note);

// The bins 1..BinCount with at least `minPairs` (at least 1) pairs and
// finite values: the omnidirectional ones, or with `directional` those of
// every direction in turn. Bins at distance 0 are left out under
// Weighting::PairsOverH2 (their weight n / 0), and LeftOut says so. A
// failure, with the reason, when no bin is left.
Outcome<FitData> PrepareFitData(const Variogram& variogram, Weighting weights, std::int64_t minPairs, bool directional);

// PrepareFitData for a fit whose result (FitResult, NestedFitResult) has a
// Note and BinsUsed: on failure the Note is the reason; else what was left
// out is added to the Note and BinsUsed counts the bins taken.
template <typename Result>
Outcome<FitData> PrepareFitDataFor(Result& result, const Variogram& variogram, Weighting weights, std::int64_t minPairs,
                                   bool directional) {
  Outcome<FitData> prepared = PrepareFitData(variogram, weights, minPairs, directional);
  if (!prepared) {
    result.Note = prepared.Problem;
    return prepared;
  }
  AddNote(result.Note, prepared->LeftOut);
  result.BinsUsed = static_cast<int>(prepared->Samples.size());
  return prepared;
}

// Whether `weights` can fit `d`: not Cressie's criterion, a ratio to the
// model, where every semivariance is 0 (the failure says so).
Status CheckCriterion(const FitData& d, Weighting weights);

// A bin's model value and residual g - model, each formed by the caller in
// the order of operations its fit has always used (the last digits of a
// fit depend on it).
struct BinFit {
  double Model;
  double Residual;
};

// The criterion of `weights` over `samples` (scaled units): the weighted
// sum of squares sum w r^2, or Cressie's sum n (g / model - 1)^2, where
// fitted(j) gives bin j's BinFit. Cressie's sum is infinite where a model
// of 0 or less meets a semivariance other than 0; where both are 0 the bin
// fits (0 / 0).
template <typename Fitted>
double CriterionSum(const std::vector<FitSample>& samples, Weighting weights, const Fitted& fitted) {
  double sum = 0.0;
  if (weights == Weighting::Cressie) {
    for (std::size_t j = 0; j < samples.size(); ++j) {
      const FitSample& s = samples[j];
      const double model = fitted(j).Model;
      if (!(model > 0)) {
        if (s.G == 0.0) continue;
        return std::numeric_limits<double>::infinity();
      }
      const double r = s.G / model - 1.0;
      sum += s.Pairs * r * r;
    }
  } else {
    for (std::size_t j = 0; j < samples.size(); ++j) {
      const double r = fitted(j).Residual;
      sum += samples[j].Weight * r * r;
    }
  }
  return sum;
}

}  // namespace kardelo::detail
