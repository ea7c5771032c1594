/*
 * Checks the variable count and the kind of cross-variograms, settles a name for each variable,
 * then copies the variogram of every pair into the data of a fit. The first failure ends the work,
 * and nothing partly filled is returned.
 */
#include "core/models/CoregionalizationOf.h"

#include <string>

namespace kardelo {

Outcome<CoregionalizationData> CoregionalizationDataOf(const MultiVariogram& variograms) {
  using Result = Outcome<CoregionalizationData>;
  const std::size_t n = variograms.Variables;
  if (n < 2) return Result::Failure("a coregionalization needs at least two variables");
  if (n > static_cast<std::size_t>(kMaxCoregionalized)) {
    return Result::Failure("a coregionalization takes at most " + std::to_string(kMaxCoregionalized) + " variables, not " +
                           std::to_string(n));
  }
  if (variograms.Cross == CrossKind::None) {
    return Result::Failure("a coregionalization needs the cross-variograms, and only the direct variograms were calculated");
  }
  CoregionalizationData data;
  // Names come before the pairs because the message for a missing pair uses them. The list may be
  // shorter than n: three variables with the one name "Zn" become "Zn", "z2", "z3".
  for (std::size_t v = 0; v < n; ++v) {
    const std::string name = v < variograms.Names.size() ? variograms.Names[v] : std::string();
    if (name.empty()) {
      std::string numbered(1, 'z');
      numbered += std::to_string(v + 1);
      data.Variables.push_back(std::move(numbered));
    } else {
      data.Variables.push_back(name);
    }
  }
  for (std::size_t i = 0; i < n; ++i) {
    // Starting j at i takes each pair once, the direct variogram first: three variables give
    // (0,0), (0,1), (0,2), (1,1), (1,2), (2,2).
    for (std::size_t j = i; j < n; ++j) {
      const VariablePairVariogram* pair = variograms.Find(i, j);
      if (pair == nullptr) {
        return Result::Failure("the variogram of " + data.Variables[i] + " and " + data.Variables[j] + " was not calculated");
      }
      PairVariogram taken;
      taken.First = static_cast<int>(i);
      taken.Second = static_cast<int>(j);
      taken.Bins.Grid = pair->Result.Grid;
      taken.Bins.Options = pair->Result.Options;
      taken.Bins.Bins = pair->Result.Bins;
      taken.Bins.Directions = pair->Result.Directions;  // fitted with an anisotropy only
      taken.Bins.MaxSemivariance = pair->Result.MaxSemivariance;
      data.Pairs.push_back(std::move(taken));
    }
  }
  return Result::Of(std::move(data));
}

}  // namespace kardelo
