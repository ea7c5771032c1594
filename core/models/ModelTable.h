#pragma once
// The variogram model types and their formulas: the one table that
// evaluation, fitting, drawing, the report and the exports read.

#include <optional>
#include <span>
#include <string_view>

namespace kardelo {

// The models of the Model list, in its order and that of the formula
// pictures; their names are for display and files only.
enum class Model { Unknown = 0, Spherical, Exponential, Gaussian, Power, Linear };

// One row of the table. A structure of a bounded model with partial sill c
// and range a adds c * Shape(h, a) to the nugget; Power and Linear, which
// have no sill, add 0.5 a² * Shape(h, a), a acting as a shape parameter:
//   Spherical    h < a: 1.5 h/a - 0.5 (h/a)³, else 1
//   Exponential  1 - exp(-h/a)
//   Gaussian     1 - exp(-(h/a)²)
//   Power        h²
//   Linear       h
// A range of 0 (or below) gives the formula's limit: 1 for every h > 0.
struct ModelFormula {
  Model Id;
  std::string_view Name;       // "Spherical"
  bool Bounded;                // rises to a sill (and so has one)
  double (*Shape)(double h, double a);
  std::string_view GstatName;  // gstat's vgm() name: "Sph"; Power "Pow" and Linear "Lin" (range 0)
  int GslibType;               // GSLIB's structure type (it): 1 Sph, 2 Exp, 3 Gau, 4 power
  // Bounded models: GSLIB's range parameter for a range of 1 in this
  // program's convention (its exponential and Gaussian ranges are practical
  // ranges: 1 - exp(-3h/a), 1 - exp(-3(h/a)²)).
  double GslibRangeFactor;
  std::string_view GstoolsName;  // GSTools' class: "Spherical"; "": none (GSTools has no unbounded model)
  // Bounded models: GSTools' len_scale for a range of 1 (its Gaussian is
  // 1 - exp(-(sqrt(pi)/2 * h/len_scale)²)).
  double GstoolsRangeFactor;
  // Power and Linear: the exponent w of their rise 0.5 a² h^w (gstat's "Pow"
  // range, GSLIB's power-model a); 0 for the bounded models.
  double Exponent;
};

// The five rows, in the order of the Model list.
std::span<const ModelFormula> ModelFormulas();
// The row of `model`; nullptr for Model::Unknown.
const ModelFormula* FormulaOf(Model model);

// The model named `name`, case ignored ("spherical", "Spherical"), or
// Model::Unknown.
Model ModelFromName(std::string_view name);
// The name of a model; "" for Model::Unknown.
std::string_view ModelNameText(Model model);
// False for the models that take no sill (Power, Linear) and for Unknown.
bool ModelUsesSill(Model model);

}  // namespace kardelo
