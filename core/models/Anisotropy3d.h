#pragma once
// A three-dimensional geometric anisotropy in GSLIB's convention, shared by
// a model's structures, and the model's value at a 3-D lag.
//
// The angles, degrees:
//   Ang1  the azimuth of the major axis, clockwise from north (+y);
//   Ang2  the dip of the major axis, negative down (as gamv's directions);
//   Ang3  the tilt: the rotation of the two minor axes about the major one.
// The ratios: Anis1 = minor / major range (the second axis, horizontal when
// Ang3 is 0), Anis2 = vertical / major range (the third axis).
//
// The lag (dx, dy, dz) (x east, y north, z up) is rotated and scaled as
// GSLIB's setrot does, with alpha = 90 - Ang1 (the math angle of the
// azimuth; GSLIB adds 360 when Ang1 >= 270, the same cosines),
// beta = -Ang2, theta = Ang3:
//
//   M row 1 = (cos b cos a,  cos b sin a,  -sin b)
//   M row 2 = (-cos t sin a + sin t sin b cos a,  cos t cos a + sin t sin b sin a,  sin t cos b) / Anis1
//   M row 3 = (sin t sin a + cos t sin b cos a,  -sin t cos a + cos t sin b sin a,  cos t cos b) / Anis2
//
// row by row (row 1: the major axis's unit vector; rows 2 and 3: the minor
// axes' unit vectors divided by their ratios). A structure of (major)
// range a sees the distance |M (dx, dy, dz)|, so a lag along the major axis
// is the isotropic value at |h|, along the second axis at |h| / Anis1 and
// along the third at |h| / Anis2. R's gstat takes the same five numbers as
// vgm(..., anis = c(Ang1, Ang2, Ang3, Anis1, Anis2)) (its angles in [0, 360)).

#include <array>
#include <string>

#include "core/models/Models.h"

namespace kardelo {

struct Anisotropy3d {
  double Ang1 = 0.0;   // azimuth of the major axis, degrees clockwise from north
  double Ang2 = 0.0;   // dip of the major axis, degrees, negative down
  double Ang3 = 0.0;   // tilt about the major axis, degrees
  double Anis1 = 1.0;  // second axis / major, in (0, 1]
  double Anis2 = 1.0;  // third axis / major, in (0, 1]
  bool operator==(const Anisotropy3d&) const = default;
};

using Matrix3 = std::array<std::array<double, 3>, 3>;

// GSLIB's setrot matrix M above (ratios below 1e-20 taken as 1e-20, as
// setrot's EPSLON does).
Matrix3 RotationMatrix(const Anisotropy3d& anis);

// |M (dx, dy, dz)|: the distance a structure with `anis` sees.
double AnisotropicDistance(const Anisotropy3d& anis, double dx, double dy, double dz);

// The unit vector of a gamv direction (azimuth clockwise from north, dip
// negative down): (sin az cos dip, cos az cos dip, sin dip).
std::array<double, 3> DirectionVector(double azimuth, double dip);

// A model with one 3-D anisotropy shared by every structure (the model's
// own 2-D Anis and each structure's Anis are not used).
struct VariogramModel3d {
  VariogramModel Model;
  Anisotropy3d Anis;
  bool operator==(const VariogramModel3d&) const = default;
};

// The model's value at the lag (dx, dy, dz): the nugget plus each
// structure's rise at the anisotropic distance; 0 at (0, 0, 0).
double EvaluateModelAt(const VariogramModel3d& model, double dx, double dy, double dz);

// Why `anis` is not a usable anisotropy (ratios in (0, 1], finite angles);
// empty when it is.
std::string AnisotropyProblem(const Anisotropy3d& anis);

}  // namespace kardelo
