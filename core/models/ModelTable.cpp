/*
 * Keeps the variogram model formulas in one constant table and answers lookups in it. FormulaOf
 * searches the rows by model and ModelFromName by name; ModelNameText and ModelUsesSill go through
 * FormulaOf and turn its nullptr into an empty name or false. The table has static lifetime, so
 * the pointers and spans handed out stay valid and are not freed.
 */
#include "core/models/ModelTable.h"

#include <cmath>

namespace kardelo {
namespace {

double SphericalShape(double h, double a) {
  // For h of at least 0, passing this test means a > 0, so the division is sound; a NaN gives 1.
  // With h = 150 and a = 300, r = 0.5 and the shape is 0.75 - 0.0625 = 0.6875.
  if (!(h < a)) return 1.0;
  const double r = h / a;
  return 1.5 * r - 0.5 * r * r * r;
}

double ExponentialShape(double h, double a) {
  // Without this case a range of 0 would divide 0 by 0 at h = 0.
  if (!(a > 0)) return h > 0 ? 1.0 : 0.0;
  return 1.0 - std::exp(-h / a);
}

double GaussianShape(double h, double a) {
  if (!(a > 0)) return h > 0 ? 1.0 : 0.0;
  const double r = h / a;
  return 1.0 - std::exp(-(r * r));
}

double PowerShape(double h, double) { return h * h; }
double LinearShape(double h, double) { return h; }

constexpr double kSqrt3 = 1.7320508075688772935274463415058723669428;
constexpr double kHalfSqrtPi = 0.88622692545275801364908374167057259139877473;

// GSTools' "Linear" is a bounded model (1 - h/len_scale up to len_scale):
// not this program's unbounded Linear, which GSTools cannot express.
constexpr ModelFormula kFormulas[] = {
    {Model::Spherical, "Spherical", true, SphericalShape, "Sph", 1, 1.0, "Spherical", 1.0, 0.0},
    {Model::Exponential, "Exponential", true, ExponentialShape, "Exp", 2, 3.0, "Exponential", 1.0, 0.0},
    {Model::Gaussian, "Gaussian", true, GaussianShape, "Gau", 3, kSqrt3, "Gaussian", kHalfSqrtPi, 0.0},
    {Model::Power, "Power", false, PowerShape, "Pow", 4, 0.0, "", 0.0, 2.0},
    {Model::Linear, "Linear", false, LinearShape, "Lin", 4, 0.0, "", 0.0, 1.0},
};

bool SameLetters(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    // Folds ASCII letters alone, whatever the locale; other bytes must match exactly.
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

}  // namespace

std::span<const ModelFormula> ModelFormulas() { return kFormulas; }

const ModelFormula* FormulaOf(Model model) {
  for (const ModelFormula& formula : kFormulas) {
    if (formula.Id == model) return &formula;
  }
  return nullptr;
}

Model ModelFromName(std::string_view name) {
  for (const ModelFormula& formula : kFormulas) {
    if (SameLetters(formula.Name, name)) return formula.Id;
  }
  return Model::Unknown;
}

std::string_view ModelNameText(Model model) {
  const ModelFormula* formula = FormulaOf(model);
  return formula ? formula->Name : std::string_view();
}

bool ModelUsesSill(Model model) {
  const ModelFormula* formula = FormulaOf(model);
  return formula && formula->Bounded;
}

}  // namespace kardelo
