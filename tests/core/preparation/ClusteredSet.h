#pragma once
// A hand-made clustered set shared by the statistics, declustering and
// normal-score tests: five sparse low values, six high values crowded near
// (7, 6) and one more low value; the value 12 appears twice. The expected
// numbers of those tests come from scripts/value-statistics-oracle.py.

#include "core/reading/Samples.h"

namespace kardelo::testing {

inline SampleSet ClusteredSet() {
  SampleSet s;
  s.Points = {{0.5, 0.5, 10}, {9.5, 0.5, 12}, {0.5, 9.5, 8},  {9.5, 9.5, 11}, {5, 1, 9},    {6.2, 5.8, 30},
              {6.6, 6.1, 34}, {7.1, 5.7, 41}, {6.9, 6.4, 29}, {7.4, 6.2, 45}, {6.5, 6.6, 38}, {3, 7, 12}};
  return s;
}

}  // namespace kardelo::testing
