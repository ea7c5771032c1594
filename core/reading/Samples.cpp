/*
 * Derives new sample sets from existing ones without changing the source. Sorting by x builds a
 * permutation of indices and passes it to the routine that copies chosen points, so lines,
 * elevations, holes and further values stay aligned with their points. Changing the analysed
 * variable moves whole columns instead and keeps the row order.
 */
#include "core/reading/Samples.h"

#include <algorithm>
#include <numeric>

namespace kardelo {

std::vector<double> SampleSet::VariableValues(std::size_t variable) const {
  if (variable > 0) return MoreValues[variable - 1];
  std::vector<double> values;
  values.reserve(Points.size());
  for (const SamplePoint& p : Points) values.push_back(p.Value);
  return values;
}

SampleSet SampleSet::Taken(const std::vector<std::size_t>& indices) const {
  SampleSet out;
  out.ValueNames = ValueNames;
  // Copied whole, even if some holes lose all their points, so the indices in Holes stay valid.
  out.HoleNames = HoleNames;
  out.Points.reserve(indices.size());
  out.Lines.reserve(indices.size());
  for (const std::size_t i : indices) {
    out.Points.push_back(Points[i]);
    // Written out even when the source has no Lines, since after a reorder point i need not come
    // from line i + 1.
    out.Lines.push_back(LineOf(i));
  }
  if (HasElevation()) {
    out.Elevations.reserve(indices.size());
    for (const std::size_t i : indices) out.Elevations.push_back(Elevations[i]);
  }
  if (HasHoles()) {
    out.Holes.reserve(indices.size());
    for (const std::size_t i : indices) out.Holes.push_back(Holes[i]);
  }
  out.MoreValues.resize(MoreValues.size());
  for (std::size_t v = 0; v < MoreValues.size(); ++v) {
    out.MoreValues[v].reserve(indices.size());
    for (const std::size_t i : indices) out.MoreValues[v].push_back(MoreValues[v][i]);
  }
  return out;
}

SampleSet SampleSet::WithFirstVariable(std::size_t variable) const {
  SampleSet out = *this;
  if (variable == 0 || variable >= VariableCount()) return out;
  std::vector<double> first = VariableValues(0);
  for (std::size_t i = 0; i < out.Points.size(); ++i) out.Points[i].Value = MoreValues[variable - 1][i];
  // With variables A, B, C, D and variable 2, MoreValues goes from B, C, D to B, D, then to A, B,
  // D.
  out.MoreValues.erase(out.MoreValues.begin() + static_cast<std::ptrdiff_t>(variable - 1));
  out.MoreValues.insert(out.MoreValues.begin(), std::move(first));
  // Names move only when there is one per variable; an unnamed set stays unnamed.
  if (out.ValueNames.size() == VariableCount()) {
    std::string name = out.ValueNames[variable];
    out.ValueNames.erase(out.ValueNames.begin() + static_cast<std::ptrdiff_t>(variable));
    out.ValueNames.insert(out.ValueNames.begin(), std::move(name));
  }
  return out;
}

SharedSamples MakeSamples(std::vector<SamplePoint> points) {
  auto set = std::make_shared<SampleSet>();
  set->Points = std::move(points);
  return set;
}

SampleSet SortedByX(const SampleSet& samples) {
  std::vector<std::size_t> order(samples.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return samples.Points[a].X < samples.Points[b].X; });
  return samples.Taken(order);
}

}  // namespace kardelo
