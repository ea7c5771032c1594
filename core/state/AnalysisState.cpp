/*
 * Keeps the derived parts of the analysis record in step with the points, the shown variogram and
 * the model they come from. On a load, ResetForNewFile clears the old results, the caller sets the
 * new points and columns, and then ReadVariablePoints and MaskLines build the sets that depend on
 * them. Once Result holds a grid, EvaluateModelCurve samples the model over its distances. The
 * stored fits carry what they were made with, and the two Current functions compare that with the
 * state when asked, so changing a model need not clear them.
 */
#include "core/state/AnalysisState.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "core/engine/Variogram3d.h"
#include "core/reading/LineSelection.h"
#include "core/reading/VariableSelection.h"

namespace kardelo {
namespace {
constexpr double kDoubleMax = std::numeric_limits<double>::max();
}  // namespace

void EvaluateModelCurve(AnalysisState& state) {
  const VariogramModel model = state.CurrentModel();
  const ModelCurve curve = SampleModelCurve(model, state.Result.Grid.MaxDistance);
  state.DirectionCurves.clear();
  if (const VariogramModel3d* model3d = state.Model3d()) {
    // Each direction's curve along its unit vector (its azimuth and dip).
    for (std::size_t i = 0; i < state.Result.Options.Azimuths.size(); ++i) {
      const Direction3d direction = DirectionOf(state.Result.Options, i);
      const std::array<double, 3> u = DirectionVector(direction.Azimuth, direction.Dip);
      // The copy supplies the distances, so every direction is sampled at the same h as the main
      // curve. Point 0 keeps the value SampleModelCurve gave it, since the loop starts at 1.
      ModelCurve along = curve;
      for (std::size_t k = 1; k < along.size(); ++k) {
        const double h = along[k].Distance;
        // An infinite value is brought back to the largest finite double of its sign; a NaN passes
        // through std::clamp unchanged.
        along[k].Semivariance = std::clamp(EvaluateModelAt(*model3d, h * u[0], h * u[1], h * u[2]), -kDoubleMax, kDoubleMax);
      }
      state.DirectionCurves.push_back(along);
    }
  } else if (model.Anisotropic()) {
    for (const double azimuth : state.Result.Options.Azimuths) {
      state.DirectionCurves.push_back(SampleModelCurve(model, state.Result.Grid.MaxDistance, azimuth));
    }
  }
  // With no model to evaluate, point 0 is taken whole from the new curve and the others get only
  // their distance on the present grid.
  if (!state.Structures && state.ModelName == Model::Unknown) {
    for (std::size_t i = 0; i < curve.size(); ++i) state.Curve[i].Distance = curve[i].Distance;
    state.Curve[0] = curve[0];
    return;
  }
  state.Curve = curve;
}

Outcome<std::vector<HoleSeries>> CalculateHoleSeries(const SampleSet& samples, const BinGrid& grid, const VariogramOptions& options,
                                                     std::stop_token stop, const EngineSettings& engine) {
  std::vector<HoleSeries> series;
  if (!samples.HasHoles() || options.Pairs != HolePairs::All) return Outcome<std::vector<HoleSeries>>::Of(std::move(series));
  for (const HolePairs pairs : {HolePairs::WithinHoles, HolePairs::BetweenHoles}) {
    VariogramOptions omni;
    omni.Estimate = options.Estimate;
    omni.Pairs = pairs;
    Outcome<Variogram> bins = CalculateVariogram(samples, grid, omni, {}, stop, engine);
    // A stop is passed on as a stop, not as a failure with a text. Either way a series already
    // finished is dropped: the caller gets both or none.
    if (!bins) return bins.Cancelled ? Outcome<std::vector<HoleSeries>>::Stopped() : Outcome<std::vector<HoleSeries>>::Failure(bins.Problem);
    series.push_back({pairs, std::move(bins->Bins)});
  }
  return Outcome<std::vector<HoleSeries>>::Of(std::move(series));
}

double MaxSemivarianceWith(const Variogram& variogram, const std::vector<HoleSeries>& series) {
  double top = variogram.MaxSemivariance;
  for (const HoleSeries& s : series) {
    for (const LagBin& bin : s.Bins) {
      // Classes without pairs and non-finite values do not count: from a maximum of 12, bins of 15
      // (3 pairs) and 40 (no pairs) give 15.
      if (bin.PairCount > 0 && std::isfinite(bin.Semivariance)) top = std::max(top, bin.Semivariance);
    }
  }
  return top;
}

void ResetForNewFile(AnalysisState& state) {
  state.IsCalculated = false;
  state.Result = Variogram{};  // no classes, no bins, a zero maximum
  state.Analysed.reset();
  state.ShownVariable = 0;
  state.MaskedLines.clear();
  // While this is null IncludedPoints() falls back to Points, so the old file's masked copy cannot
  // stand in for the new points.
  state.Included.reset();
  state.ShownPreparation = {};
  state.ShownTrend.reset();
  state.ShownDeclusteredVariance.reset();
  state.ShownHoleSeries.clear();
  state.ShownScoreTable.reset();
  state.Prepare.Declustering = {};
  state.LastCrossValidation.reset();
  state.Curve = ModelCurve{};
  state.DirectionCurves.clear();
  state.Structures.reset();
  state.FitAnisotropy = false;
  state.StructureHolds = {};
  state.LastNestedFit.reset();
  state.Fitted3d.reset();
  state.Model3dFitted = false;
  state.StructureHolds3d = {};
  state.LastFit.reset();
  state.LastCoregionalization.reset();
}

void ReadVariablePoints(AnalysisState& state) {
  // Cleared before the early return, or the points of an earlier choice of variables would outlive
  // it.
  state.VariablePoints.reset();
  state.VariablePointsProblem.clear();
  if (!state.Source || state.SourceColumns.MoreValues.empty()) return;
  Outcome<SampleSet> read = SelectVariables(*state.Source, state.SourceColumns, state.MissingCodes);
  if (!read) {
    state.VariablePointsProblem = read.Problem;
    return;
  }
  state.VariablePoints = std::make_shared<const SampleSet>(std::move(*read));
}

void MaskLines(AnalysisState& state, std::vector<std::int64_t> lines) {
  lines.erase(std::remove_if(lines.begin(), lines.end(), [](std::int64_t line) { return line < 1; }), lines.end());
  // Starts from Points, not Included: each call replaces the earlier mask, so adding a line means
  // passing the old ones again.
  MaskedSamples masked = ExcludeLines(*state.Points, SelectLines(std::move(lines)));
  state.MaskedLines.clear();
  for (const LineRange& range : masked.Excluded.Ranges) {
    // Both ends belong to the range: 42-44 puts 42, 43 and 44 in the list.
    for (std::int64_t line = range.First; line <= range.Last; ++line) state.MaskedLines.push_back(line);
  }
  if (state.MaskedLines.empty()) state.Included.reset();
  else state.Included = std::make_shared<const SampleSet>(std::move(masked.Kept));
}

std::string MaskedLinesText(const AnalysisState& state) {
  if (state.MaskedLines.empty()) return {};
  const std::size_t n = state.MaskedLines.size();
  return std::to_string(n) + (n == 1 ? " point left out (line " : " points left out (lines ") +
         LineSelectionText(SelectLines(state.MaskedLines)) + ")";
}

std::string DescribeShownAnalysis(const AnalysisState& state) {
  std::string text = state.ShownPreparation.Any() ? PreparationText(state.ShownPreparation, state.ParameterName) : std::string();
  const std::string options = DescribeVariogramOptions(state.Result.Options);
  if (!text.empty() && !options.empty()) text += "; ";
  return text + options;
}

const CoregionalizationRecord* CurrentCoregionalization(const AnalysisState& state) {
  const auto& fit = state.LastCoregionalization;
  if (!fit || !fit->Values || !state.IsCalculated) return nullptr;
  // The included points are compared by address. The record shares ownership of its set, so that
  // address cannot be reused meanwhile, but masking the same lines again builds a new set and ends
  // the match.
  if (fit->Included.get() != state.IncludedPoints().get() || !(fit->Prepared == state.ShownPreparation) || !(fit->Grid == state.Result.Grid) ||
      !(fit->Options == state.Result.Options)) {
    return nullptr;
  }
  return &*fit;
}

const CrossValidationRecord* CurrentCrossValidation(const AnalysisState& state) {
  if (!state.LastCrossValidation || !state.IsCalculated || !(state.LastCrossValidation->Model == state.CurrentModel())) return nullptr;
  const VariogramModel3d* model3d = state.Model3d();
  // CurrentModel() does not carry the 3-D anisotropy, so equal models are not enough. Without a
  // 3-D model only a record that has no Anis3d matches.
  if (state.LastCrossValidation->Anis3d != (model3d ? std::optional<Anisotropy3d>(model3d->Anis) : std::nullopt)) return nullptr;
  return &*state.LastCrossValidation;
}

void ChooseNumberFormats(AnalysisState& state) {
  // Calls the overload that takes a number. MaxSemivariance must be final by then:
  // CalculateShownVariogram first raises it to cover the hole series.
  const NumberFormats formats = ChooseNumberFormats(state.Result.MaxSemivariance);
  state.GammaFormat = formats.Gamma;
  state.AxisFormat = formats.Axis;
}

}  // namespace kardelo
