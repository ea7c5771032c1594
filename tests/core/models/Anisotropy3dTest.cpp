/*
 * Checks the distance of a lag under a rotated, scaled 3-D anisotropy, and the variogram values
 * that follow from it. The distance is tested first, on lags whose answers can be worked out by
 * hand; the model's value is then tested as the isotropic curve taken at that distance. A table of
 * gstat's results covers combined rotations and three model types, where a hand calculation would
 * be long. Direction vectors and the rejection of unusable parameters have small tests of their
 * own.
 */
#include "core/models/Anisotropy3d.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>

namespace kardelo {
namespace {

// Builds a model of one structure plus a nugget, so that an expected value is the nugget plus the
// sill times one curve. Sill, range and nugget are neighbouring doubles: a swapped pair compiles
// and shows only as wrong values.
VariogramModel3d Single(Model type, double sill, double range, double nugget, Anisotropy3d anis) {
  VariogramModel3d m;
  m.Model.Nugget = nugget;
  m.Model.Structures.push_back({type, sill, range, std::nullopt});
  m.Anis = anis;
  return m;
}

// The spherical curve for a sill of 1 and no nugget, written independently of the library. At h =
// a the polynomial gives 1.5 - 0.5 = 1, so the two branches meet there.
double Spherical(double h, double a) { return h < a ? 1.5 * h / a - 0.5 * (h / a) * (h / a) * (h / a) : 1.0; }

// Worked by hand: the lag's distance in the rotated, scaled frame.
TEST(Anisotropy3d, DistanceAlongTheAxes) {
  // Sine and cosine of 30 degrees. Azimuths run clockwise from north, so the horizontal unit
  // vector at azimuth 30 is (s30, c30), and the one at right angles to it is (c30, -s30).
  const double s30 = 0.5, c30 = std::sqrt(3.0) / 2;
  // A lag is (east, north, up). The anisotropy lists three angles in degrees, then the ratios of
  // the second and third axes to the major one. A component along an axis is divided by that
  // axis's ratio, so distances come out in units of the major axis: 20 across at a ratio of 0.5
  // counts as 40, and so does 10 vertically at 0.25.
  struct Case {
    Anisotropy3d anis;
    std::array<double, 3> lag;
    double expected;
  } cases[] = {
      // Major axis at azimuth 30, horizontal: |h| along it, |h| / 0.5 across, |h| / 0.25 vertically.
      {{30, 0, 0, 0.5, 0.25}, {40 * s30, 40 * c30, 0}, 40},
      {{30, 0, 0, 0.5, 0.25}, {20 * c30, -20 * s30, 0}, 40},
      {{30, 0, 0, 0.5, 0.25}, {0, 0, 10}, 40},
      // Major axis east, dipping 30 down: along it |h|; a vertical lag of 10
      // has -5 along it and 8.66 / 0.25 along the third axis: sqrt(25 + 1200).
      {{90, -30, 0, 0.5, 0.25}, {40 * c30, 0, -40 * s30}, 40},
      {{90, -30, 0, 0.5, 0.25}, {0, 0, 10}, 35},
      {{90, -30, 0, 0.5, 0.25}, {0, 10, 0}, 20},
      // Major axis north, tilted 90: the second axis is vertical, the third east.
      {{0, 0, 90, 0.5, 0.25}, {10, 0, 0}, 40},
      {{0, 0, 90, 0.5, 0.25}, {0, 0, 10}, 20},
      {{0, 0, 90, 0.5, 0.25}, {0, 10, 0}, 10},
      // Isotropic: the Euclidean length whatever the angles.
      {{123, -45, 67, 1, 1}, {3, 4, 12}, 13},
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(AnisotropicDistance(c.anis, c.lag[0], c.lag[1], c.lag[2]), c.expected, 1e-12)
        << c.anis.Ang1 << " " << c.anis.Ang2 << " " << c.anis.Ang3;
  }
  // The model's value there is the isotropic one at that distance; 0 at the origin.
  const VariogramModel3d m = Single(Model::Spherical, 2, 100, 0.5, {90, -30, 0, 0.5, 0.25});
  // The vertical lag of 10 has the distance 35 from the table above. At 35 / 100 the curve is
  // 0.525 - 0.0214375 = 0.5035625, so the value is 0.5 + 2 * 0.5035625 = 1.507125.
  EXPECT_NEAR(EvaluateModelAt(m, 0, 0, 10), 0.5 + 2 * Spherical(35, 100), 1e-12);
  // The nugget is a jump just off the origin: at a lag of exactly zero the value is 0, not 0.5,
  // hence the exact comparison.
  EXPECT_EQ(EvaluateModelAt(m, 0, 0, 0), 0.0);
}

// An azimuth of 90 with a dip of -30 points east and down: the horizontal part is cos 30 = 0.866,
// all of it in x, and z is sin(-30) = -0.5. A negative dip therefore goes below the horizontal,
// the same sign as in the distance cases above.
TEST(Anisotropy3d, DirectionVectorsAreGamvs) {
  const auto v = DirectionVector(90, -30);
  EXPECT_NEAR(v[0], std::sqrt(3.0) / 2, 1e-15);
  // The cosine of 90 degrees converted to radians is not exactly 0 in doubles, so a tolerance is
  // needed.
  EXPECT_NEAR(v[1], 0, 1e-15);
  EXPECT_NEAR(v[2], -0.5, 1e-15);
  const auto n = DirectionVector(0, 0);
  EXPECT_NEAR(n[1], 1, 1e-15);
}

// The answer is a text, empty when the anisotropy can be used; the default one can.
TEST(Anisotropy3d, UnusableAnisotropiesAreSaid) {
  EXPECT_TRUE(AnisotropyProblem({}).empty());
  // Ratios are divisors, so a ratio of 0 would leave no finite distance for a lag off the major
  // axis.
  EXPECT_FALSE(AnisotropyProblem({0, 0, 0, 0, 1}).empty());
  // A ratio above 1 would make the third axis longer than the major one.
  EXPECT_FALSE(AnisotropyProblem({0, 0, 0, 1, 1.5}).empty());
  // A NaN angle is refused even though both ratios are fine.
  EXPECT_FALSE(AnisotropyProblem({NAN, 0, 0, 1, 1}).empty());
}

// R's gstat: variogramLine(vgm(c, model, a, nugget = n, anis = c(p, q, r, s, t)),
// dist_vector = h, dir = u), by scripts/anisotropy3d-gstat.R. gstat's five
// anis numbers are this program's Ang1..Anis2 (a dip of -15 written 345):
// every value agrees to rounding, the tilt (which gstat warns follows
// GSLIB's code) included.
TEST(Anisotropy3d, AgreesWithGstat) {
  // Rows give the model, then a unit direction and a length h; expected is the semivariance with
  // the nugget included. The last block has no rotation and can be checked by hand: 10 to the east
  // at a ratio of 0.5 is 20, and 20 / 60 on the spherical curve gives 0.5 - 0.5 / 27 = 0.48148.
  struct Case {
    Model type;
    double sill, range, nugget;
    Anisotropy3d anis;
    std::array<double, 3> dir;
    // Short lengths test the rotation most sharply. Past the range a spherical model stays at
    // nugget plus sill, 0.5 + 2 = 2.5 in the first block, which shows only that the scaled
    // distance reached 100.
    double h, expected;
  } cases[] = {
      {Model::Spherical, 2, 100, 0.5, {30, 345, 20, 0.5, 0.25}, {1, 0, 0}, 10, 1.1842804310690607},
      {Model::Spherical, 2, 100, 0.5, {30, 345, 20, 0.5, 0.25}, {1, 0, 0}, 35, 2.4015778203313238},
      {Model::Spherical, 2, 100, 0.5, {30, 345, 20, 0.5, 0.25}, {1, 0, 0}, 70, 2.5},
      {Model::Spherical, 2, 100, 0.5, {30, 345, 20, 0.5, 0.25}, {0, 1, 0}, 10, 0.91298449239134971},
      {Model::Spherical, 2, 100, 0.5, {30, 345, 20, 0.5, 0.25}, {0, 1, 0}, 35, 1.8407277229733665},
      {Model::Spherical, 2, 100, 0.5, {30, 345, 20, 0.5, 0.25}, {0, 1, 0}, 70, 2.4972978433571997},
      {Model::Spherical, 2, 100, 0.5, {30, 345, 20, 0.5, 0.25}, {0, 0, 1}, 10, 1.5591891577218893},
      {Model::Spherical, 2, 100, 0.5, {30, 345, 20, 0.5, 0.25}, {0, 0, 1}, 35, 2.5},
      {Model::Spherical, 2, 100, 0.5, {30, 345, 20, 0.5, 0.25}, {0, 0, 1}, 70, 2.5},
      {Model::Spherical, 2, 100, 0.5, {30, 345, 20, 0.5, 0.25}, {0.57735026918962584, 0.57735026918962584, 0.57735026918962584}, 10, 1.430963164496202},
      {Model::Spherical, 2, 100, 0.5, {30, 345, 20, 0.5, 0.25}, {0.57735026918962584, 0.57735026918962584, 0.57735026918962584}, 35, 2.5},
      {Model::Spherical, 2, 100, 0.5, {30, 345, 20, 0.5, 0.25}, {0.57735026918962584, 0.57735026918962584, 0.57735026918962584}, 70, 2.5},
      {Model::Spherical, 2, 100, 0.5, {30, 345, 20, 0.5, 0.25}, {0.30304576336566319, -0.5050762722761053, 0.80812203564176865}, 10, 1.4885718051396051},
      {Model::Spherical, 2, 100, 0.5, {30, 345, 20, 0.5, 0.25}, {0.30304576336566319, -0.5050762722761053, 0.80812203564176865}, 35, 2.5},
      {Model::Spherical, 2, 100, 0.5, {30, 345, 20, 0.5, 0.25}, {0.30304576336566319, -0.5050762722761053, 0.80812203564176865}, 70, 2.5},
      {Model::Exponential, 1, 50, 0, {120, 30, 0, 0.4, 0.8}, {1, 0, 0}, 10, 0.26728347361814264},
      {Model::Exponential, 1, 50, 0, {120, 30, 0, 0.4, 0.8}, {1, 0, 0}, 35, 0.66327453991797536},
      {Model::Exponential, 1, 50, 0, {120, 30, 0, 0.4, 0.8}, {1, 0, 0}, 70, 0.88661596453254887},
      {Model::Exponential, 1, 50, 0, {120, 30, 0, 0.4, 0.8}, {0, 1, 0}, 10, 0.35980923028994516},
      {Model::Exponential, 1, 50, 0, {120, 30, 0, 0.4, 0.8}, {0, 1, 0}, 35, 0.79006592850227775},
      {Model::Exponential, 1, 50, 0, {120, 30, 0, 0.4, 0.8}, {0, 1, 0}, 70, 0.95592768562438923},
      {Model::Exponential, 1, 50, 0, {120, 30, 0, 0.4, 0.8}, {0, 0, 1}, 10, 0.21217933723886406},
      {Model::Exponential, 1, 50, 0, {120, 30, 0, 0.4, 0.8}, {0, 0, 1}, 35, 0.56599394841722284},
      {Model::Exponential, 1, 50, 0, {120, 30, 0, 0.4, 0.8}, {0, 0, 1}, 70, 0.81163874718952778},
      {Model::Exponential, 1, 50, 0, {120, 30, 0, 0.4, 0.8}, {0.57735026918962584, 0.57735026918962584, 0.57735026918962584}, 10, 0.34116198342759163},
      {Model::Exponential, 1, 50, 0, {120, 30, 0, 0.4, 0.8}, {0.57735026918962584, 0.57735026918962584, 0.57735026918962584}, 35, 0.76787320302963957},
      {Model::Exponential, 1, 50, 0, {120, 30, 0, 0.4, 0.8}, {0.57735026918962584, 0.57735026918962584, 0.57735026918962584}, 70, 0.94611715012828101},
      {Model::Exponential, 1, 50, 0, {120, 30, 0, 0.4, 0.8}, {0.30304576336566319, -0.5050762722761053, 0.80812203564176865}, 10, 0.21973815569250665},
      {Model::Exponential, 1, 50, 0, {120, 30, 0, 0.4, 0.8}, {0.30304576336566319, -0.5050762722761053, 0.80812203564176865}, 35, 0.58039438145461186},
      {Model::Exponential, 1, 50, 0, {120, 30, 0, 0.4, 0.8}, {0.30304576336566319, -0.5050762722761053, 0.80812203564176865}, 70, 0.8239311248851422},
      {Model::Gaussian, 3, 80, 0.20000000000000001, {300, 330, 60, 0.7, 0.3}, {1, 0, 0}, 10, 0.28686724276552117},
      {Model::Gaussian, 3, 80, 0.20000000000000001, {300, 330, 60, 0.7, 0.3}, {1, 0, 0}, 35, 1.1068551934107289},
      {Model::Gaussian, 3, 80, 0.20000000000000001, {300, 330, 60, 0.7, 0.3}, {1, 0, 0}, 70, 2.4890593716992386},
      {Model::Gaussian, 3, 80, 0.20000000000000001, {300, 330, 60, 0.7, 0.3}, {0, 1, 0}, 10, 0.58499278733269344},
      {Model::Gaussian, 3, 80, 0.20000000000000001, {300, 330, 60, 0.7, 0.3}, {0, 1, 0}, 35, 2.6422638428942093},
      {Model::Gaussian, 3, 80, 0.20000000000000001, {300, 330, 60, 0.7, 0.3}, {0, 1, 0}, 70, 3.1964161367009742},
      {Model::Gaussian, 3, 80, 0.20000000000000001, {300, 330, 60, 0.7, 0.3}, {0, 0, 1}, 10, 0.35882672150705924},
      {Model::Gaussian, 3, 80, 0.20000000000000001, {300, 330, 60, 0.7, 0.3}, {0, 0, 1}, 35, 1.6592471773826094},
      {Model::Gaussian, 3, 80, 0.20000000000000001, {300, 330, 60, 0.7, 0.3}, {0, 0, 1}, 70, 2.9912780498179821},
      {Model::Gaussian, 3, 80, 0.20000000000000001, {300, 330, 60, 0.7, 0.3}, {0.57735026918962584, 0.57735026918962584, 0.57735026918962584}, 10, 0.58687457864886983},
      {Model::Gaussian, 3, 80, 0.20000000000000001, {300, 330, 60, 0.7, 0.3}, {0.57735026918962584, 0.57735026918962584, 0.57735026918962584}, 35, 2.6471605742361097},
      {Model::Gaussian, 3, 80, 0.20000000000000001, {300, 330, 60, 0.7, 0.3}, {0.57735026918962584, 0.57735026918962584, 0.57735026918962584}, 70, 3.196540349206709},
      {Model::Gaussian, 3, 80, 0.20000000000000001, {300, 330, 60, 0.7, 0.3}, {0.30304576336566319, -0.5050762722761053, 0.80812203564176865}, 10, 0.26009593383549795},
      {Model::Gaussian, 3, 80, 0.20000000000000001, {300, 330, 60, 0.7, 0.3}, {0.30304576336566319, -0.5050762722761053, 0.80812203564176865}, 35, 0.85864600307385364},
      {Model::Gaussian, 3, 80, 0.20000000000000001, {300, 330, 60, 0.7, 0.3}, {0.30304576336566319, -0.5050762722761053, 0.80812203564176865}, 70, 2.0869759205733809},
      {Model::Spherical, 1, 60, 0, {0, 0, 0, 0.5, 0.2}, {1, 0, 0}, 10, 0.48148148148148145},
      {Model::Spherical, 1, 60, 0, {0, 0, 0, 0.5, 0.2}, {1, 0, 0}, 35, 1},
      {Model::Spherical, 1, 60, 0, {0, 0, 0, 0.5, 0.2}, {1, 0, 0}, 70, 1},
      {Model::Spherical, 1, 60, 0, {0, 0, 0, 0.5, 0.2}, {0, 1, 0}, 10, 0.24768518518518517},
      {Model::Spherical, 1, 60, 0, {0, 0, 0, 0.5, 0.2}, {0, 1, 0}, 35, 0.77575231481481488},
      {Model::Spherical, 1, 60, 0, {0, 0, 0, 0.5, 0.2}, {0, 1, 0}, 70, 1},
      {Model::Spherical, 1, 60, 0, {0, 0, 0, 0.5, 0.2}, {0, 0, 1}, 10, 0.96064814814814814},
      {Model::Spherical, 1, 60, 0, {0, 0, 0, 0.5, 0.2}, {0, 0, 1}, 35, 1},
      {Model::Spherical, 1, 60, 0, {0, 0, 0, 0.5, 0.2}, {0, 0, 1}, 70, 1},
      {Model::Spherical, 1, 60, 0, {0, 0, 0, 0.5, 0.2}, {0.57735026918962584, 0.57735026918962584, 0.57735026918962584}, 10, 0.71736854327893795},
      {Model::Spherical, 1, 60, 0, {0, 0, 0, 0.5, 0.2}, {0.57735026918962584, 0.57735026918962584, 0.57735026918962584}, 35, 1},
      {Model::Spherical, 1, 60, 0, {0, 0, 0, 0.5, 0.2}, {0.57735026918962584, 0.57735026918962584, 0.57735026918962584}, 70, 1},
      {Model::Spherical, 1, 60, 0, {0, 0, 0, 0.5, 0.2}, {0.30304576336566319, -0.5050762722761053, 0.80812203564176865}, 10, 0.86770649618143203},
      {Model::Spherical, 1, 60, 0, {0, 0, 0, 0.5, 0.2}, {0.30304576336566319, -0.5050762722761053, 0.80812203564176865}, 35, 1},
      {Model::Spherical, 1, 60, 0, {0, 0, 0, 0.5, 0.2}, {0.30304576336566319, -0.5050762722761053, 0.80812203564176865}, 70, 1},
  };
  for (const Case& c : cases) {
    const VariogramModel3d m = Single(c.type, c.sill, c.range, c.nugget, c.anis);
    // The length times the unit direction is the lag. For the exponential rows a vertical lag of
    // 10 has 5 along the axis dipping 30 and 8.66 / 0.8 = 10.83 along the third, a distance of
    // 11.92, and 1 - exp(-11.92 / 50) = 0.2122. The range therefore enters the exponential as it
    // is, without a practical-range factor of 3.
    EXPECT_NEAR(EvaluateModelAt(m, c.h * c.dir[0], c.h * c.dir[1], c.h * c.dir[2]), c.expected, 1e-12)
        << c.anis.Ang1 << " " << c.dir[0] << " " << c.dir[1] << " " << c.dir[2] << " h " << c.h;
  }
}

}  // namespace
}  // namespace kardelo
