#include "core/reading/Samples.h"

#include <algorithm>
#include <numeric>

namespace kardelo {

SharedSamples MakeSamples(std::vector<SamplePoint> points) {
  auto set = std::make_shared<SampleSet>();
  set->Points = std::move(points);
  return set;
}

SampleSet SortedByX(const SampleSet& samples) {
  const std::size_t n = samples.Points.size();
  std::vector<std::size_t> order(n);
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return samples.Points[a].X < samples.Points[b].X; });
  SampleSet sorted;
  sorted.Points.reserve(n);
  sorted.Lines.reserve(n);
  for (const std::size_t i : order) {
    sorted.Points.push_back(samples.Points[i]);
    sorted.Lines.push_back(samples.LineOf(i));
  }
  return sorted;
}

}  // namespace kardelo
