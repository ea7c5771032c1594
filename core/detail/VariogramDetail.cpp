/*
 * Turns the sums gathered per lag bin into distances and semivariances, and an azimuth, tolerance
 * and bandwidth into the numbers of a direction test. FinishBins needs the sums complete and
 * state.BinnedWith set, since the estimator is read from there. Both angles of a direction test go
 * through SinCosDegrees, which takes multiples of 15° from a table.
 */
#include "core/detail/VariogramDetail.h"

#include <cmath>

namespace kardelo {
namespace detail {

bool CanBin(const AnalysisState& state) {
  return state.BinCount > 0 && state.BinInterval > 0.0 && std::isfinite(state.BinInterval) &&
         std::isfinite(state.MaxDistance);
}

// Divides by the pair count, so the bin must hold at least one pair.
double BinSemivariance(const LagBin& bin, Estimator estimator) {
  const double pairs = static_cast<double>(bin.PairCount);
  if (estimator == Estimator::CressieHawkins) {
    const double mean_root = bin.SumRootDifference / pairs;
    const double squared = mean_root * mean_root;
    // With a mean root of 2 over 100 pairs: 0.5 * 16 / (0.457 + 0.00494), about 17.32.
    return 0.5 * (squared * squared) / (0.457 + 0.494 / pairs);
  }
  return bin.SumSquaredDifference / (pairs * 2.0);
}

namespace {

void FinishSeries(std::vector<LagBin>& bins, const AnalysisState& state, double& max_semivariance) {
  for (std::int32_t k = 1; k <= state.BinCount && static_cast<std::size_t>(k) < bins.size(); ++k) {
    LagBin& bin = bins[static_cast<std::size_t>(k)];
    bin.BinDistance = k * state.BinInterval;
    if (bin.PairCount != 0) {
      bin.MeanDistance = bin.SumDistance / static_cast<double>(bin.PairCount);
      bin.Semivariance = BinSemivariance(bin, state.BinnedWith.Estimate);
    }
    // A NaN semivariance compares false and so never becomes the maximum.
    if (max_semivariance < bin.Semivariance) max_semivariance = bin.Semivariance;
  }
}

}  // namespace

void FinishBins(AnalysisState& state) {
  // Reset once, so the maximum spans the omnidirectional bins and every direction.
  state.MaxSemivariance = 0.0;
  FinishSeries(state.Bins, state, state.MaxSemivariance);
  for (DirectionalBins& direction : state.Directions) FinishSeries(direction.Bins, state, state.MaxSemivariance);
}

void SinCosDegrees(double degrees, double& sine, double& cosine) {
  // sin(15° k) for k = 0..6, correctly rounded.
  static constexpr double kSines[] = {0.0,
                                      0.25881904510252076234889883762404832834906890131993,
                                      0.5,
                                      0.70710678118654752440084436210484903928483593768847,
                                      0.86602540378443864676372317075293618347140262690519,
                                      0.96592582628906828674974319972889736763390616665759,
                                      1.0};
  double turn = std::fmod(degrees, 360.0);  // exact
  if (turn < 0) turn += 360.0;
  // Adding 360 to a tiny negative remainder can round to 360 itself.
  if (turn >= 360.0) turn = 0.0;
  const double steps = turn / 15.0;
  if (steps == std::floor(steps) && steps * 15.0 == turn) {
    const int k = static_cast<int>(steps);  // 0..23
    const int quadrant = k / 6, within = k % 6;
    // cos(15° k) = sin(15° (6 - k)). For 120°, k = 8 gives quadrant 1, within 2, so sine 0.866 and
    // cosine -0.5.
    const double s = kSines[within], c = kSines[6 - within];
    switch (quadrant) {
      case 0: sine = s; cosine = c; break;
      case 1: sine = c; cosine = -s; break;
      case 2: sine = -s; cosine = -c; break;
      default: sine = -c; cosine = s; break;
    }
    return;
  }
  constexpr double kRadiansPerDegree = 0.017453292519943295769236907684886127134428718885417;
  sine = std::sin(turn * kRadiansPerDegree);
  cosine = std::cos(turn * kRadiansPerDegree);
}

DirectionTest MakeDirectionTest(double azimuth, double tolerance, double bandwidth) {
  DirectionTest test;
  SinCosDegrees(azimuth, test.Sin, test.Cos);
  double sine2t = 0, cos2t = 1;
  SinCosDegrees(2.0 * tolerance, sine2t, cos2t);
  // cos² t = (1 + cos 2t) / 2: a tolerance of 22.5° uses the table's 45°, and 90° gives exactly 0.
  test.CosSquared = (1.0 + cos2t) / 2.0;
  test.Band = bandwidth;
  return test;
}

}  // namespace detail
}  // namespace kardelo
