/*
 * Derives the secondary parts of the analysis record from its primary ones: the model curves, the
 * set of points left after masking, the number formats and the phrases that describe what is
 * shown. The updating functions write straight into the state they are given, while the describing
 * ones only read it. Curves and formats depend on the shown variogram's maximum distance and
 * semivariance, so they have to be refreshed after Result is replaced.
 */
#include "core/AnalysisState.h"

#include <algorithm>

namespace kardelo {

void EvaluateModelCurve(AnalysisState& state) {
  const VariogramModel model = state.CurrentModel();
  const ModelCurve curve = SampleModelCurve(model, state.Result.Grid.MaxDistance);
  // Emptied before the test, so that a change to an isotropic model leaves no directional curves
  // of the previous one behind.
  state.DirectionCurves.clear();
  if (model.Anisotropic()) {
    for (const double azimuth : state.Result.Options.Azimuths) {
      state.DirectionCurves.push_back(SampleModelCurve(model, state.Result.Grid.MaxDistance, azimuth));
    }
  }
  // With no model to evaluate, only the distances follow the new maximum. The first point is
  // copied whole, and the later semivariances keep their old values.
  if (!state.Structures && state.ModelName == Model::Unknown) {
    for (std::size_t i = 0; i < curve.size(); ++i) state.Curve[i].Distance = curve[i].Distance;
    state.Curve[0] = curve[0];
    return;
  }
  state.Curve = curve;
}

void MaskLines(AnalysisState& state, std::vector<std::int64_t> lines) {
  std::sort(lines.begin(), lines.end());
  lines.erase(std::unique(lines.begin(), lines.end()), lines.end());
  const SampleSet& all = *state.Points;
  std::vector<std::int64_t> held;
  SampleSet kept;
  for (std::size_t i = 0; i < all.Points.size(); ++i) {
    const std::int64_t line = all.LineOf(i);
    if (std::binary_search(lines.begin(), lines.end(), line)) {
      held.push_back(line);
      continue;
    }
    kept.Points.push_back(all.Points[i]);
    // Removing points shifts the indices, so each kept point carries its original file line along.
    kept.Lines.push_back(line);
  }
  // The points may be in X order, so the lines were collected in that order and are sorted again
  // here.
  std::sort(held.begin(), held.end());
  state.MaskedLines = std::move(held);
  // No masked point means no separate set. Otherwise a new immutable set is made, and one that
  // still has an owner elsewhere stays unchanged. Masking every point gives an empty set, not a
  // null pointer.
  if (state.MaskedLines.empty()) state.Included.reset();
  else state.Included = std::make_shared<const SampleSet>(std::move(kept));
}

std::string MaskedLinesText(const AnalysisState& state) {
  if (state.MaskedLines.empty()) return {};
  std::string text = std::to_string(state.MaskedLines.size()) + (state.MaskedLines.size() == 1 ? " point" : " points") + " left out (line";
  text += state.MaskedLines.size() == 1 ? " " : "s ";
  for (std::size_t i = 0; i < state.MaskedLines.size(); ++i) text += (i ? ", " : "") + std::to_string(state.MaskedLines[i]);
  return text + ")";
}

std::string DescribeShownAnalysis(const AnalysisState& state) {
  std::string text = state.ShownPreparation.Any() ? PreparationText(state.ShownPreparation, state.ParameterName) : std::string();
  const std::string options = DescribeVariogramOptions(state.Result.Options);
  if (!text.empty() && !options.empty()) text += "; ";
  return text + options;
}

// The pointer refers into the state and ends with the stored record. A record made with another
// model is hidden, not erased, so going back to that model shows it again.
const CrossValidationRecord* CurrentCrossValidation(const AnalysisState& state) {
  if (!state.LastCrossValidation || !state.IsCalculated || !(state.LastCrossValidation->Model == state.CurrentModel())) return nullptr;
  return &*state.LastCrossValidation;
}

void ChooseNumberFormats(AnalysisState& state) {
  // Passing a number selects the overload that computes the formats, so this is not a recursive
  // call.
  const NumberFormats formats = ChooseNumberFormats(state.Result.MaxSemivariance);
  state.GammaFormat = formats.Gamma;
  state.AxisFormat = formats.Axis;
}

}  // namespace kardelo
