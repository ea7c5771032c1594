#pragma once
// Calculated states made without the prompts or the engine, for tests of
// what shows them.

#include <vector>

#include "core/state/AnalysisState.h"

namespace kardelo::testing {

// Fills `state` with `bins` bins of interval 10 (semivariance k * 10 for bin
// k, one pair each) as a calculation would, without the prompts.
void FakeCalculation(AnalysisState& state, int bins);

// A calculated state at real magnitudes: `bins` bins of `interval`, the
// semivariance rising to `maxGamma` in the last bin, `pairs` pairs in the
// largest bin.
struct Magnitude {
  const char* Name;
  double Interval;
  int Bins;
  double MaxGamma;
  double Pairs;
};
// Zinc in ppb and coordinates in millimetres, γ(h) in the tens of billions,
// z up to 1e150 and down to 1e-155, distances up to 1e9 and down to 1e-6.
const std::vector<Magnitude>& RealMagnitudes();
void FakeCalculation(AnalysisState& state, const Magnitude& magnitude);

}  // namespace kardelo::testing
