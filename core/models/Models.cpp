/*
 * Evaluates variogram models and prepares what is shown of them: a one-line description, a sampled
 * curve and default parameter texts. An evaluation starts from the nugget and adds Rise for each
 * structure, at a distance that Stretched has first scaled by the anisotropy AnisotropyOf picks.
 * The formulas come from ModelTable, and an Unknown structure adds nothing. SampleModelCurve
 * passes its values through Finite, while the EvaluateModel functions return theirs unclamped.
 */
#include "core/models/Models.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "core/models/ModelTable.h"
#include "core/formats/NumberFormat.h"
#include "core/engine/VariogramOptions.h"
#include "core/engine/detail/VariogramDetail.h"

namespace kardelo {
namespace {

double Finite(double value) {
  // NaN is tested first because it compares false with both limits below and would pass through
  // unchanged.
  if (std::isnan(value)) return DBL_MAX;  // undefined: treated as off the top of the plot
  if (value > DBL_MAX) return DBL_MAX;
  if (value < -DBL_MAX) return -DBL_MAX;
  return value;
}

// The rise of one structure at the (anisotropy-scaled) distance h.
double Rise(const Structure& s, double h) {
  const ModelFormula* formula = FormulaOf(s.Type);
  if (!formula) return 0.0;
  if (formula->Bounded) return s.PartialSill * formula->Shape(h, s.Range);
  // An unbounded model ignores PartialSill; its range sets the steepness. With Range 2 at h = 3,
  // Power gives 0.5 * 4 * 9 = 18 and Linear 0.5 * 4 * 3 = 6.
  return 0.5 * s.Range * s.Range * formula->Shape(h, s.Range);
}

// The distance a structure with anisotropy `anis` sees for a lag of length h
// at azimuth θ.
double Stretched(double h, double azimuth, const std::optional<Anisotropy>& anis) {
  if (!anis || anis->Ratio == 1.0) return h;
  return h * StretchFactor(*anis, azimuth);
}

// A structure's own anisotropy replaces the model's and is not combined with it. The result refers
// into one of the arguments, so it must not outlive them.
const std::optional<Anisotropy>& AnisotropyOf(const VariogramModel& model, const Structure& s) {
  return s.Anis ? s.Anis : model.Anis;
}

}  // namespace

double StretchFactor(const Anisotropy& anis, double azimuth) {
  if (anis.Ratio == 1.0) return 1.0;
  double s = 0, c = 1;
  detail::SinCosDegrees(azimuth - anis.Azimuth, s, c);
  // With Ratio 0.5 and a lag 90 degrees off the major azimuth, the factor is sqrt(0 + 1 / 0.25) =
  // 2: a lag of 100 counts as 200, so the range is reached at half the distance.
  return std::sqrt(c * c + (s * s) / (anis.Ratio * anis.Ratio));
}

double VariogramModel::TotalSill() const {
  double sill = Nugget;
  for (const Structure& s : Structures) {
    if (ModelUsesSill(s.Type)) sill += s.PartialSill;
  }
  return sill;
}

bool VariogramModel::Anisotropic() const {
  if (Anis && Anis->Ratio != 1.0) return true;
  return std::any_of(Structures.begin(), Structures.end(), [](const Structure& s) { return s.Anis && s.Anis->Ratio != 1.0; });
}

VariogramModel ClassicModel(Model model, double nugget, double sill, double range) {
  VariogramModel m;
  m.Nugget = nugget;
  // The sill argument is the total, so the nugget is taken off: nugget 0.05 and sill 0.35 store a
  // partial sill of 0.3. Unknown leaves a model of the nugget alone.
  if (model != Model::Unknown) m.Structures.push_back({model, ModelUsesSill(model) ? sill - nugget : 0.0, range, std::nullopt});
  return m;
}

std::string DescribeModel(const VariogramModel& model) {
  std::string text = SignificantText(model.Nugget, 6);
  for (const Structure& s : model.Structures) {
    const ModelFormula* formula = FormulaOf(s.Type);
    text += " + " + std::string(formula ? formula->GstatName : std::string_view("?")) + " " + SignificantText(s.PartialSill, 6) + " (" +
            SignificantText(s.Range, 6) + ")";
  }
  if (model.Anis) text += ", anisotropy " + PlainDegrees(model.Anis->Azimuth) + "\u00B0 \u00D7 " + SignificantText(model.Anis->Ratio, 6);
  return text;
}

double EvaluateModel(const VariogramModel& model, double h) {
  double value = model.Nugget;
  for (const Structure& s : model.Structures) {
    const std::optional<Anisotropy>& anis = AnisotropyOf(model, s);
    // Passing the anisotropy's own azimuth makes the angle difference 0 and the factor 1, so
    // structures with different axes are each read along their own major axis.
    value += Rise(s, anis ? Stretched(h, anis->Azimuth, anis) : h);
  }
  return value;
}

double EvaluateModel(const VariogramModel& model, double h, double azimuth) {
  double value = model.Nugget;
  for (const Structure& s : model.Structures) value += Rise(s, Stretched(h, azimuth, AnisotropyOf(model, s)));
  return value;
}

double EvaluateModelAt(const VariogramModel& model, double dx, double dy) {
  const double h = std::hypot(dx, dy);
  if (h == 0) return 0.0;
  if (!model.Anisotropic()) return EvaluateModel(model, h);
  // The azimuth of (dx, dy): clockwise from north (+y).
  const double azimuth = std::atan2(dx, dy) * 57.295779513082320876798154814105170332405472466564;
  // With dx first, atan2 gives 90 degrees for (1, 0) and -90 for (-1, 0). Negative azimuths need
  // no wrapping, since StretchFactor uses the squares of sine and cosine.
  return EvaluateModel(model, h, azimuth);
}

ModelCurve SampleModelCurve(const VariogramModel& model, double maxDistance, std::optional<double> azimuth) {
  ModelCurve curve{};
  // Set directly rather than evaluated, because a Spherical structure of range 0 already has shape
  // 1 at h = 0 and would lift the first point above the nugget.
  curve[0] = {0.0, Finite(model.Nugget)};
  for (int i = 1; i <= kCurveSegments; ++i) {
    CurvePoint& point = curve[static_cast<std::size_t>(i)];
    point.Distance = Finite(i * maxDistance / kCurveSegments);
    point.Semivariance = Finite(azimuth ? EvaluateModel(model, point.Distance, *azimuth) : EvaluateModel(model, point.Distance));
  }
  return curve;
}

DefaultModelParameters DefaultParameters(const Variogram& variogram) {
  DefaultModelParameters p;
  const std::int32_t bins = variogram.Grid.BinCount;
  p.Range = variogram.Grid.MaxDistance / 2;
  if (bins > 0 && variogram.Bins.size() > static_cast<std::size_t>(bins)) {
    // Bins are read from index 1 to BinCount, hence the size test above. With 10 bins the mean
    // covers bins 5 to 10, six values; with 1 bin, bins / 2 is 0 and the maximum raises it to 1.
    const std::int32_t first = std::max<std::int32_t>(1, bins / 2);
    double sum = 0.0;
    for (std::int32_t k = first; k <= bins; ++k) sum += variogram.Bins[static_cast<std::size_t>(k)].Semivariance;
    p.Sill = sum / (bins - first + 1);
    // A bin whose sums overflowed has no usable value: the sill of the largest finite one.
    if (!std::isfinite(p.Sill)) p.Sill = variogram.MaxSemivariance;
  }
  return p;
}

ParameterTexts DefaultParameterTexts(const Variogram& variogram, NumberPattern axisFormat, std::string_view nuggetText,
                                     std::string_view sillText) {
  ParameterTexts texts;
  const DefaultModelParameters p = DefaultParameters(variogram);
  if (nuggetText.empty()) texts.Nugget.emplace(1, '0');
  if (sillText.empty() || sillText == "0") {
    texts.Range = FormatNumber(p.Range, NumberPattern::General);
    // The box is read back with LeadingNumber, which stops at a thousands
    // separator ("2,700" would read as 2): the default sill is written with
    // "." as decimal point and no grouping.
    NumberSymbols box_symbols;
    box_symbols.ThousandsSeparator.clear();
    texts.Sill = FormatNumber(p.Sill, axisFormat, box_symbols);
  }
  return texts;
}

}  // namespace kardelo
