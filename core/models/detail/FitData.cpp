/*
 * Turns a variogram's lag bins into the scaled samples a least-squares fit works on, with the
 * weight of each. PrepareFitData collects the usable bins through TakeBins, which counts those it
 * rejects, then makes a second pass to scale them. Two passes are needed because the weights are
 * formed from scaled values, and the scales are known only once every sample is in. SsScale then
 * carries a criterion computed in scaled units back to the units of the data.
 */
#include "core/models/detail/FitData.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace kardelo::detail {
namespace {

// Counts run over all directions together. Bins short of pairs are not counted here, so they are
// dropped without a note.
struct LeftOut {
  int ZeroDistance = 0;
  int Overflowing = 0;
};

void TakeBins(const Variogram& variogram, const std::vector<LagBin>& bins, int direction, Weighting weights, std::int64_t min_pairs,
              FitData& d, LeftOut& left_out) {
  // Starts at 1: bin 0 is not read. The second bound guards against a bin vector shorter than
  // BinCount + 1.
  for (std::int32_t k = 1; k <= variogram.Grid.BinCount && static_cast<std::size_t>(k) < bins.size(); ++k) {
    const LagBin& bin = bins[static_cast<std::size_t>(k)];
    if (bin.PairCount < min_pairs) continue;
    if (!std::isfinite(bin.MeanDistance) || !std::isfinite(bin.Semivariance)) {
      ++left_out.Overflowing;  // sums beyond the range of numbers: no value to fit
      continue;
    }
    if (weights == Weighting::PairsOverH2 && !(bin.MeanDistance > 0)) {
      ++left_out.ZeroDistance;  // a weight of n / 0: left out, and said
      continue;
    }
    // Both weights stay 0 until PrepareFitData knows the scales.
    d.Samples.push_back({bin.MeanDistance, bin.Semivariance, static_cast<double>(bin.PairCount), 0.0, 0.0, direction});
  }
}

}  // namespace

Outcome<FitData> PrepareFitData(const Variogram& variogram, Weighting weights, std::int64_t minPairs, bool directional) {
  FitData d;
  LeftOut left_out;
  // At least 1, so that an empty bin stays out even when the caller asks for 0.
  const std::int64_t min_pairs = std::max<std::int64_t>(1, minPairs);
  if (directional) {
    for (std::size_t i = 0; i < variogram.Directions.size(); ++i) {
      d.Azimuths.push_back(variogram.Directions[i].Azimuth);
      TakeBins(variogram, variogram.Directions[i].Bins, static_cast<int>(i), weights, min_pairs, d, left_out);
    }
  } else {
    TakeBins(variogram, variogram.Bins, -1, weights, min_pairs, d, left_out);
  }
  if (d.Samples.empty() && left_out.Overflowing > 0) {
    return Outcome<FitData>::Failure("The semivariances of the bins are beyond the range of numbers (the values are too large to square): "
                                     "nothing to fit. Express the values in larger units.");
  }
  if (d.Samples.empty()) {
    return Outcome<FitData>::Failure(min_pairs > 1 ? "No bin has at least " + std::to_string(min_pairs) + " pairs: nothing to fit."
                                                   : "No bin has pairs: nothing to fit.");
  }
  if (left_out.ZeroDistance > 0) d.LeftOut = "Bins at distance 0 were left out (their weight n/h\xC2\xB2 is infinite).";
  if (left_out.Overflowing > 0) {
    AddNote(d.LeftOut, std::to_string(left_out.Overflowing) + (left_out.Overflowing == 1 ? " bin was" : " bins were") +
                     " left out: their semivariances are beyond the range of numbers.");
  }
  double h_max = 0, g_max = 0;
  for (const FitSample& s : d.Samples) {
    h_max = std::max(h_max, s.H);
    g_max = std::max(g_max, std::fabs(s.G));
  }
  // A scale of 0 would turn the divisions below into 0 / 0, so all-zero data keep a scale of 1.
  d.HScale = h_max > 0 ? h_max : 1.0;
  d.GScale = g_max > 0 ? g_max : 1.0;
  d.HMin = 1.0;
  for (FitSample& s : d.Samples) {
    s.H /= d.HScale;
    s.G /= d.GScale;
    if (s.H > 0) d.HMin = std::min(d.HMin, s.H);
    switch (weights) {
      case Weighting::PairsOverH2:
        // With HScale 100, a bin of 200 pairs at distance 50 has H = 0.5 and weight 200 / 0.25 =
        // 800.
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
    // Cressie's sum is n (g - model)^2 / model^2: near the optimum the model
    // is about g, which gives the grid its weights.
    const double g = std::max(std::fabs(s.G), 1e-3);
    // The floor on g keeps a semivariance of 0 from getting an infinite weight.
    s.GridWeight = weights == Weighting::Cressie ? s.Pairs / (g * g) : s.Weight;
  }
  // Cressie's terms are ratios and need no unit. With GScale 2 and HScale 10, a PairsOverH2 sum is
  // multiplied by 4 / 100.
  d.SsScale = weights == Weighting::Cressie ? 1.0 : d.GScale * d.GScale;
  if (weights == Weighting::PairsOverH2) d.SsScale /= d.HScale * d.HScale;
  return Outcome<FitData>::Of(std::move(d));
}

Status CheckCriterion(const FitData& d, Weighting weights) {
  if (weights != Weighting::Cressie) return Status::Done();
  if (!std::all_of(d.Samples.begin(), d.Samples.end(), [](const FitSample& s) { return s.G == 0.0; })) return Status::Done();
  return Status::Failure("Every semivariance is 0: the Cressie criterion (a ratio to the model) cannot be used.");
}

double Clamped(double value) {
  // Tested first because std::clamp would let a NaN through.
  if (std::isnan(value)) return 0.0;
  return std::clamp(value, -DBL_MAX, DBL_MAX);
}

void AddNote(std::string& notes, const std::string& note) {
  if (note.empty()) return;
  if (!notes.empty()) notes += " ";
  notes += note;
}

}  // namespace kardelo::detail
