/*
 * Computes model curves for plotting and suggests starting parameters from the calculated bins.
 * EvaluateModelCurve spaces the distances evenly up to MaxDistance, then puts each through
 * ModelValue, the one place that holds the formulas, and Finite. DefaultParameters works the other
 * way, from bins to box texts. The name functions rely on the list order matching the enum values.
 */
#include "core/Models.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "core/NumberFormat.h"

namespace kardelo {
namespace {

double Finite(double value) {
  if (std::isnan(value)) return DBL_MAX;  // undefined: treated as off the top of the plot
  if (value > DBL_MAX) return DBL_MAX;
  if (value < -DBL_MAX) return -DBL_MAX;
  return value;
}

double ModelValue(Model model, double h, double n, double s, double a) {
  switch (model) {
    case Model::Spherical:
      if (h < a) {
        // With n = 1, s = 5, a = 10 and h = 5, r is 0.5, the bracket is 0.75 - 0.0625 = 0.6875 and
        // the result is 3.75.
        const double r = h / a;
        return n + (s - n) * (1.5 * r - 0.5 * r * r * r);
      }
      return s;
    case Model::Exponential:
      // Handled apart because 0 / 0 at h = 0 would be NaN, which Finite would turn into DBL_MAX.
      if (a == 0.0) return h > 0.0 ? s : n;
      return n + (s - n) * (1.0 - std::exp(-h / a));
    case Model::Gaussian: {
      if (a == 0.0) return h > 0.0 ? s : n;
      const double r = h / a;
      return n + (s - n) * (1.0 - std::exp(-(r * r)));
    }
    case Model::Power:
      return n + 0.5 * a * a * h * h;
    case Model::Linear:
      return n + 0.5 * a * a * h;
    case Model::Unknown:
      break;
  }
  return 0.0;
}

}  // namespace

Model ModelFromName(std::string_view name) {
  for (int i = 0; i < 5; ++i) {
    // The enum keeps 0 for Unknown, so the name at index 0 belongs to value 1.
    if (kModelNames[i] == name) return static_cast<Model>(i + 1);
  }
  return Model::Unknown;
}

std::string_view ModelNameText(Model model) {
  const int index = ModelIndex(model);
  return index >= 1 && index <= 5 ? kModelNames[index - 1] : std::string_view();
}

bool ModelUsesSill(Model model) { return model != Model::Power && model != Model::Linear; }

void EvaluateModelCurve(AnalysisState& state) {
  state.Curve[0] = {0.0, Finite(state.NuggetValue)};
  for (int i = 1; i <= kCurveSegments; ++i) {
    state.Curve[static_cast<std::size_t>(i)].Distance = Finite(i * state.MaxDistance / kCurveSegments);
  }
  const Model model = state.ModelName;
  // The distances are already renewed here; only the semivariances stay.
  if (model == Model::Unknown) return;
  for (int i = 1; i <= kCurveSegments; ++i) {
    CurvePoint& point = state.Curve[static_cast<std::size_t>(i)];
    point.Semivariance =
        Finite(ModelValue(model, point.Distance, state.NuggetValue, state.SillValue, state.RangeValue));
  }
}

ParameterTexts DefaultParameters(const AnalysisState& state, std::string_view nuggetText, std::string_view sillText) {
  ParameterTexts texts;
  if (nuggetText.empty()) texts.Nugget = "0";
  if (sillText.empty() || sillText == "0") {
    texts.Range = FormatNumber(state.MaxDistance / 2, NumberPattern::General);
    double mean = 0.0;
    // Bins are counted from 1, so the last one, at index BinCount, needs a vector of at least
    // BinCount + 1 entries.
    if (state.BinCount > 0 && state.Bins.size() > static_cast<std::size_t>(state.BinCount)) {
      // Ten bins average bins 5 to 10, six in all, which is the divisor below. A single bin gives
      // 1 / 2 = 0, raised to 1 to skip the unused index 0.
      const std::int32_t first = std::max<std::int32_t>(1, state.BinCount / 2);
      double sum = 0.0;
      for (std::int32_t k = first; k <= state.BinCount; ++k) sum += state.Bins[static_cast<std::size_t>(k)].Semivariance;
      mean = sum / (state.BinCount - first + 1);
    }
    // The box is read back with LeadingNumber, which stops at a thousands
    // separator ("2,700" would read as 2): the default sill is written with
    // "." as decimal point and no grouping.
    NumberSymbols box_symbols;
    box_symbols.ThousandsSeparator.clear();
    texts.Sill = FormatNumber(mean, state.AxisFormat, box_symbols);
  }
  return texts;
}

}  // namespace kardelo
