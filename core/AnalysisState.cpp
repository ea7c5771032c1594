#include "core/AnalysisState.h"

namespace kardelo {

void EvaluateModelCurve(AnalysisState& state) {
  const ModelCurve curve = SampleModelCurve(state.CurrentModel(), state.Result.Grid.MaxDistance);
  if (state.ModelName == Model::Unknown) {
    for (std::size_t i = 0; i < curve.size(); ++i) state.Curve[i].Distance = curve[i].Distance;
    state.Curve[0] = curve[0];
    return;
  }
  state.Curve = curve;
}

void ChooseNumberFormats(AnalysisState& state) {
  const NumberFormats formats = ChooseNumberFormats(state.Result.MaxSemivariance);
  state.GammaFormat = formats.Gamma;
  state.AxisFormat = formats.Axis;
}

}  // namespace kardelo
