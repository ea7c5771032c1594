/*
 * Builds states that look calculated by writing the result directly. Both overloads replace the
 * old result, fill in the grid, the bins and the maximum, and only then choose the number formats
 * and mark the state calculated. One gives round numbers; the other scales its bins to one case of
 * a table of magnitudes.
 */
#include "tests/support/FakeStates.h"

#include <algorithm>

#include "core/formats/NumberFormat.h"

namespace kardelo::testing {

void FakeCalculation(AnalysisState& state, int bins) {
  Variogram& v = state.Result;
  v = Variogram{};
  v.Grid = {10, 10.0 * bins, bins};
  // Bins are used from index 1, so one more is allocated and index 0 stays a default LagBin.
  v.Bins.assign(static_cast<std::size_t>(bins) + 1, LagBin{});
  for (int k = 1; k <= bins; ++k) {
    LagBin& bin = v.Bins[static_cast<std::size_t>(k)];
    bin.BinDistance = 10.0 * k;
    bin.PairCount = k * 1000;
    bin.MeanDistance = 10.0 * k - 5;
    bin.Semivariance = 10.0 * k;
    v.MaxSemivariance = bin.Semivariance;
  }
  ChooseNumberFormats(state);
  state.IsCalculated = true;
}

const std::vector<Magnitude>& RealMagnitudes() {
  static const std::vector<Magnitude> cases = {
      {"zinc ppm, metres", 100, 15, 1.6e5, 3.4e5},
      {"zinc ppb, millimetres", 40000, 25, 1.5e8, 339094035},
      {"gamma in the tens of billions", 100, 30, 37096269231.0, 4.1e9},
      {"distances of 40,000", 4000, 10, 2500, 1e6},
      {"z up to 1e150", 1000, 25, 1e300, 5e4},
      {"z down to 1e-155", 1, 12, 5e-311, 100},
      {"distances up to 1e9", 1e8, 10, 3e4, 1e7},
      {"distances down to 1e-6", 1e-7, 10, 0.5, 20},
  };
  return cases;
}

void FakeCalculation(AnalysisState& state, const Magnitude& m) {
  Variogram& v = state.Result;
  v = Variogram{};
  v.Grid = {m.Interval, m.Interval * m.Bins, m.Bins};
  v.Bins.assign(static_cast<std::size_t>(m.Bins) + 1, LagBin{});
  for (int k = 1; k <= m.Bins; ++k) {
    LagBin& bin = v.Bins[static_cast<std::size_t>(k)];
    bin.BinDistance = m.Interval * k;
    bin.MeanDistance = m.Interval * (k - 0.37);
    // With 10 bins, bin 1 gets 0.37 of MaxGamma and bin 10 all of it.
    bin.Semivariance = m.MaxGamma * (0.3 + 0.7 * k / m.Bins);
    // The cast drops the fraction: 100 pairs over 12 bins give 54 in bin 1 (from 54.17) and 100 in
    // bin 12.
    bin.PairCount = static_cast<std::int64_t>(m.Pairs * (0.5 + 0.5 * k / m.Bins));
    v.MaxSemivariance = std::max(v.MaxSemivariance, bin.Semivariance);
  }
  ChooseNumberFormats(state);
  state.IsCalculated = true;
}

}  // namespace kardelo::testing
