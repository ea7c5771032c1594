/*
 * Turns a 3-D lag into a semivariance under anisotropy. Angles and ratios become a matrix that
 * rotates the lag onto the anisotropy's axes and stretches the second and third; the length of the
 * result is the one distance at which the model's structures are evaluated. The matrix is rebuilt
 * for each distance.
 */
#include "core/models/Anisotropy3d.h"

#include <algorithm>
#include <cmath>

#include "core/models/ModelTable.h"
#include "core/engine/detail/VariogramDetail.h"

namespace kardelo {
namespace {

constexpr double kEpsilon = 1e-20;  // setrot's EPSLON

}  // namespace

Matrix3 RotationMatrix(const Anisotropy3d& anis) {
  // GSLIB: alpha = 90 - ang1 (450 - ang1 from 270 on: the same sines and cosines).
  double sa = 0, ca = 1, sb = 0, cb = 1, st = 0, ct = 1;
  detail::SinCosDegrees(90.0 - anis.Ang1, sa, ca);
  detail::SinCosDegrees(-anis.Ang2, sb, cb);
  detail::SinCosDegrees(anis.Ang3, st, ct);
  // A ratio of 0.5 gives f1 = 2, so a lag of 10 along the second axis counts as 20; the floor
  // avoids dividing by zero.
  const double f1 = 1.0 / std::max(anis.Anis1, kEpsilon);
  const double f2 = 1.0 / std::max(anis.Anis2, kEpsilon);
  Matrix3 m{};
  m[0] = {cb * ca, cb * sa, -sb};
  m[1] = {f1 * (-ct * sa + st * sb * ca), f1 * (ct * ca + st * sb * sa), f1 * (st * cb)};
  m[2] = {f2 * (st * sa + ct * sb * ca), f2 * (-st * ca + ct * sb * sa), f2 * (ct * cb)};
  return m;
}

double AnisotropicDistance(const Anisotropy3d& anis, double dx, double dy, double dz) {
  const Matrix3 m = RotationMatrix(anis);
  double sum = 0.0;
  for (const auto& row : m) {
    const double r = row[0] * dx + row[1] * dy + row[2] * dz;
    sum += r * r;
  }
  return std::sqrt(sum);
}

// Azimuth runs clockwise from +y: 90 with dip 0 gives (1, 0, 0).
std::array<double, 3> DirectionVector(double azimuth, double dip) {
  double sa = 0, ca = 1, sd = 0, cd = 1;
  detail::SinCosDegrees(azimuth, sa, ca);
  detail::SinCosDegrees(dip, sd, cd);
  return {sa * cd, ca * cd, sd};
}

double EvaluateModelAt(const VariogramModel3d& model, double dx, double dy, double dz) {
  // Must come before the nugget is added, which applies only off the origin.
  if (dx == 0 && dy == 0 && dz == 0) return 0.0;
  const double h = AnisotropicDistance(model.Anis, dx, dy, dz);
  double value = model.Model.Nugget;
  for (const Structure& s : model.Model.Structures) {
    const ModelFormula* formula = FormulaOf(s.Type);
    if (!formula) continue;
    // Unbounded shapes are scaled by Range alone; their PartialSill is not read.
    value += formula->Bounded ? s.PartialSill * formula->Shape(h, s.Range) : 0.5 * s.Range * s.Range * formula->Shape(h, s.Range);
  }
  return value;
}

std::string AnisotropyProblem(const Anisotropy3d& anis) {
  if (!std::isfinite(anis.Ang1) || !std::isfinite(anis.Ang2) || !std::isfinite(anis.Ang3)) return "The anisotropy's angles must be numbers.";
  // Negated range tests also refuse NaN ratios.
  if (!(anis.Anis1 > 0 && anis.Anis1 <= 1) || !(anis.Anis2 > 0 && anis.Anis2 <= 1)) {
    return "The anisotropy's ratios must lie in (0, 1].";
  }
  return {};
}

}  // namespace kardelo
