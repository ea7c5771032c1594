// The trend in x, y and z and the cell declustering of points with an
// elevation.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "core/preparation/Declustering.h"
#include "core/preparation/Trend.h"
#include "tests/support/DrillholeRows.h"

namespace kardelo {
namespace {

SampleSet InSpace(const std::vector<std::array<double, 4>>& points) {
  SampleSet set;
  for (const auto& [x, y, z, value] : points) {
    set.Points.push_back({x, y, value});
    set.Elevations.push_back(z);
  }
  return set;
}

// tests/core/data/drillholes.csv with its elevations.
SampleSet Drillholes() {
  SampleSet set;
  for (const testing::DrillholeRow& row : testing::DrillholeRows()) {
    set.Points.push_back({row.X, row.Y, row.Value});
    set.Elevations.push_back(row.Z);
  }
  return set;
}

// A survey of 4 x 4 x 3 places about (east, north, top), a little off a
// regular grid so that no quadric holds them all, valued by `surface` (of
// x, y, z).
template <typename Surface>
SampleSet Survey(Surface surface, double east, double north, double top) {
  SampleSet set;
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) {
      for (int k = 0; k < 3; ++k) {
        const double x = east + 100 * i + 7 * std::sin(1.3 * j + k), y = north + 80 * j + 5 * std::cos(0.7 * i + 2 * k);
        const double z = top - 15 * k + 2 * std::sin(i + 3.1 * j);
        set.Points.push_back({x, y, surface(x, y, z)});
        set.Elevations.push_back(z);
      }
    }
  }
  return set;
}

TEST(FitTrendInSpace, RecoversAKnownPlaneAndQuadricExactly) {
  // Values of a plane or a quadric in raw x, y, z: the fit gives back its
  // coefficients, in the order 1, x, y, z, x^2, y^2, z^2, x y, x z, y z,
  // and leaves no residual. The quadric is written about a centre c, so
  // that its coefficients in raw coordinates are known by expanding it by
  // hand: q = 1 + 0.5 u - 0.25 v + 2 w + 0.001 u^2 + 0.002 v^2 - 0.003 w^2
  // + 0.0005 u v - 0.0004 u w + 0.0006 v w, (u, v, w) = (x, y, z) - c.
  const std::vector<double> plane = {4.0, 0.002, -0.003, 0.05};
  const auto flat = [&](double x, double y, double z) { return plane[0] + plane[1] * x + plane[2] * y + plane[3] * z; };
  const double q1 = 0.5, q2 = -0.25, q3 = 2, qxx = 0.001, qyy = 0.002, qzz = -0.003, qxy = 0.0005, qxz = -0.0004, qyz = 0.0006;
  const auto quadric_about = [=](double cu, double cv, double cw) {
    return [=](double x, double y, double z) {
      const double u = x - cu, v = y - cv, w = z - cw;
      return 1 + q1 * u + q2 * v + q3 * w + qxx * u * u + qyy * v * v + qzz * w * w + qxy * u * v + qxz * u * w + qyz * v * w;
    };
  };
  const auto expanded = [=](double cu, double cv, double cw) {
    return std::vector<double>{
        1 - q1 * cu - q2 * cv - q3 * cw + qxx * cu * cu + qyy * cv * cv + qzz * cw * cw + qxy * cu * cv + qxz * cu * cw + qyz * cv * cw,
        q1 - 2 * qxx * cu - qxy * cv - qxz * cw,
        q2 - 2 * qyy * cv - qxy * cu - qyz * cw,
        q3 - 2 * qzz * cw - qxz * cu - qyz * cv,
        qxx, qyy, qzz, qxy, qxz, qyz};
  };
  const auto near_quadric = quadric_about(150, 120, 80);
  // Map coordinates (500 km east, 5,000 km north) and a mine's elevations:
  // the raw coefficients are then sums of terms near 10^10 that cancel, so
  // only the values are compared, which keep their digits.
  const auto far_quadric = quadric_about(500150, 5000120, 1185);
  const struct {
    const char* name;
    TrendKind kind;
    SampleSet samples;
    std::vector<double> coefficients;  // empty: not compared
    std::function<double(double, double, double)> surface;
    double tolerance;  // of the residuals
    double terms;      // the size of the intercept's largest term (0.003 y for the plane far away)
  } cases[] = {
      {"plane", TrendKind::Linear, Survey(flat, 0, 0, 100), plane, flat, 1e-12, 1},
      {"plane, quadratic fit", TrendKind::Quadratic, Survey(flat, 0, 0, 100), {plane[0], plane[1], plane[2], plane[3], 0, 0, 0, 0, 0, 0},
       flat, 1e-11, 1},
      {"quadric", TrendKind::Quadratic, Survey(near_quadric, 0, 0, 100), expanded(150, 120, 80), near_quadric, 1e-10, 1},
      {"plane far away", TrendKind::Linear, Survey(flat, 500000, 5000000, 1200), plane, flat, 1e-7, 15000},
      {"quadric far away", TrendKind::Quadratic, Survey(far_quadric, 500000, 5000000, 1200), {}, far_quadric, 1e-6, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome<TrendSurface> trend = FitTrend(c.samples, c.kind);
    ASSERT_TRUE(trend) << trend.Problem;
    EXPECT_TRUE(trend->InSpace);
    ASSERT_EQ(trend->Coefficients.size(), c.kind == TrendKind::Linear ? 4u : 10u);
    for (std::size_t k = 0; k < c.coefficients.size(); ++k) {
      const double size = std::max({1.0, std::fabs(c.coefficients[k]), k == 0 ? c.terms : 0.0});
      EXPECT_NEAR(trend->Coefficients[k], c.coefficients[k], 1e-9 * size) << "coefficient " << k;
    }
    const SampleSet residuals = RemoveTrend(c.samples, *trend);
    for (std::size_t i = 0; i < residuals.size(); ++i) EXPECT_NEAR(residuals.Points[i].Value, 0.0, c.tolerance) << i;
    // Evaluated where it was not fitted, it agrees with the surface itself.
    const SamplePoint& p = c.samples.Points[5];
    const double x = p.X + 33, y = p.Y - 21, z = c.samples.Elevations[5] - 40;
    EXPECT_NEAR(trend->ValueAt(x, y, z), c.surface(x, y, z), 100 * c.tolerance);
  }
}

TEST(FitTrendInSpace, AgreesWithNumpyOnTheDrillholes) {
  // scripts/space-preparation-oracle.py: numpy's lstsq on the raw coordinates.
  const SampleSet holes = Drillholes();
  const struct {
    TrendKind kind;
    std::vector<double> coefficients;
    double first_residual;
    double last_residual;
  } cases[] = {
      {TrendKind::Linear, {3.5128955155813033, -0.005027869742515576, 0.0011286496869208134, -0.01163928276736675}, -1.2910086105915912,
       -0.22915126394063723},
      {TrendKind::Quadratic,
       {0.8830107641980299, -0.01820225920607678, 0.0356642534036716, 0.03416768047934693, 1.1514947874135747e-05,
        -6.549951723049119e-05, -0.00017791370571770132, 4.611615319291204e-05, 0.00011083175324793845, -0.0003288149131883255},
       -0.9211202021302977, -0.3958183053072175},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(TrendKindName(c.kind));
    const Outcome<TrendSurface> trend = FitTrend(holes, c.kind);
    ASSERT_TRUE(trend) << trend.Problem;
    ASSERT_EQ(trend->Coefficients.size(), c.coefficients.size());
    for (std::size_t k = 0; k < c.coefficients.size(); ++k) {
      EXPECT_NEAR(trend->Coefficients[k], c.coefficients[k], 1e-9 * std::fabs(c.coefficients[k])) << "coefficient " << k;
    }
    const SampleSet residuals = RemoveTrend(holes, *trend);
    EXPECT_NEAR(residuals.Points.front().Value, c.first_residual, 1e-10);
    EXPECT_NEAR(residuals.Points.back().Value, c.last_residual, 1e-10);
  }
  // The formula names the terms with z, in the fitted order.
  const Outcome<TrendSurface> quadratic = FitTrend(holes, TrendKind::Quadratic);
  ASSERT_TRUE(quadratic);
  EXPECT_EQ(TrendFormula(*quadratic, 3),
            "0.883 - 0.0182 x + 0.0357 y + 0.0342 z + 1.15e-05 x^2 - 6.55e-05 y^2 - 0.000178 z^2 + 4.61e-05 x y + 0.000111 x z - "
            "0.000329 y z");
}

TEST(FitTrendInSpace, RefusesPointsThatDoNotDetermineIt) {
  const std::string one_elevation =
      "A trend in x, y and z cannot be fitted to these points: they all lie at one elevation, so z is not determined. Open the file "
      "without an Elevation column to fit the trend in the plan.";
  const std::string linear = "A linear trend in x, y and z cannot be fitted to these points: there are fewer than 4, or they all lie on one plane.";
  const std::string quadratic =
      "A quadratic trend in x, y and z cannot be fitted to these points: there are fewer than 10, or they all lie on one quadric surface "
      "(a plane, a sphere or a cylinder, for example; the points of a few straight drillholes do).";
  // Four vertical holes: every point lies on the cylinder over the conic
  // through the four collars, so a quadratic trend is not determined.
  SampleSet four_holes;
  for (const auto& [x, y] : {std::pair{0.0, 0.0}, {100.0, 10.0}, {30.0, 90.0}, {120.0, 130.0}}) {
    for (int k = 0; k < 8; ++k) {
      four_holes.Points.push_back({x, y, 0.1 * k + x / 100});
      four_holes.Elevations.push_back(500.0 - 3 * k);
    }
  }
  const struct {
    const char* name;
    SampleSet samples;
    TrendKind kind;
    std::string problem;
  } cases[] = {
      {"one elevation", InSpace({{0, 0, 7, 1}, {1, 0, 7, 2}, {0, 1, 7, 3}, {1, 1, 7, 5}, {2, 3, 7, 1}}), TrendKind::Linear, one_elevation},
      {"three points", InSpace({{0, 0, 0, 1}, {1, 0, 1, 2}, {0, 1, 2, 3}}), TrendKind::Linear, linear},
      {"on the plane z = x", InSpace({{0, 0, 0, 1}, {1, 0, 1, 2}, {0, 1, 0, 3}, {1, 1, 1, 5}, {2, 3, 2, 1}}), TrendKind::Linear, linear},
      {"nine points", InSpace({{0, 0, 0, 1}, {1, 0, 1, 2}, {0, 1, 2, 3}, {1, 1, 0, 4}, {2, 0, 1, 5}, {0, 2, 1, 6}, {2, 2, 2, 7},
                               {1, 2, 0, 8}, {2, 1, 2, 9}}),
       TrendKind::Quadratic, quadratic},
      {"four vertical holes", four_holes, TrendKind::Quadratic, quadratic},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome<TrendSurface> trend = FitTrend(c.samples, c.kind);
    EXPECT_FALSE(trend);
    EXPECT_EQ(trend.Problem, c.problem);
  }
  // The four holes determine a linear trend, and the surveys at one
  // elevation one in the plan, once their elevations are left out.
  EXPECT_TRUE(FitTrend(four_holes, TrendKind::Linear));
  SampleSet flat = InSpace({{0, 0, 7, 1}, {1, 0, 7, 2}, {0, 1, 7, 3}, {1, 1, 7, 5}, {2, 3, 7, 1}});
  flat.Elevations.clear();
  EXPECT_TRUE(FitTrend(flat, TrendKind::Linear));
}

void ExpectWeights(const Outcome<std::vector<double>>& got, const std::vector<double>& expected, double tolerance) {
  ASSERT_TRUE(got) << got.Problem;
  ASSERT_EQ(got->size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_NEAR((*got)[i], expected[i], tolerance) << "sample " << i;
}

TEST(CellDeclusteringInSpace, WeighsCuboidCellsByHand) {
  // Two samples near (0, 0) at elevations 0 and 6, and one above the first
  // at elevation 50: in the plan all three share a cell.
  const SampleSet two_levels = InSpace({{0, 0, 0, 1}, {1, 0, 6, 2}, {0, 0, 50, 3}});
  SampleSet plan = two_levels;
  plan.Elevations.clear();
  const struct {
    const char* name;
    const SampleSet& samples;
    double size;
    int origins;
    double factor;
    std::vector<double> weights;
  } cases[] = {
      // Cells of 10 from (0, 0, 0): the first two share a cell, the third is
      // alone: 1/2, 1/2, 1 over 2, scaled to a mean of 1.
      {"cubes, one origin", two_levels, 10, 1, 1, {0.75, 0.75, 1.5}},
      // A second origin at (-5, -5, -5) puts the second sample (layer
      // floor(11 / 10) = 1) apart from the first (floor(5 / 10) = 0): all
      // three alone, 1/3 each. The mean of (1/4, 1/4, 1/2) and (1/3, 1/3,
      // 1/3), times 3 / 2: 7/8, 7/8, 5/4.
      {"cubes, two origins", two_levels, 10, 2, 1, {0.875, 0.875, 1.25}},
      // Cells 10 wide and 100 high: one cell.
      {"tall cells", two_levels, 10, 1, 10, {1, 1, 1}},
      // Cells 10 wide and 5 high: the first two apart (layers 0 and 1).
      {"flat cells", two_levels, 10, 1, 0.5, {1, 1, 1}},
      // The same points in the plan: one cell, whatever the factor.
      {"in the plan", plan, 10, 1, 0.5, {1, 1, 1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ExpectWeights(CellDeclusteringWeights(c.samples, c.size, c.origins, c.factor), c.weights, 1e-15);
  }
}

TEST(CellDeclusteringInSpace, AgreesWithNumpyOnTheDrillholes) {
  // scripts/space-preparation-oracle.py: GSLIB's cell rule written with numpy.
  const SampleSet holes = Drillholes();
  const struct {
    double size;
    int origins;
    double factor;
    double mean;
    double w1, w2, w100, w293, smallest, largest;
  } cases[] = {
      {25, 5, 0.2, 2.218506990226652, 1.9809749909533192, 0.9565568600646002, 0.8860472679023763, 1.7188197141695596, 0.38083167142455066,
       2.461195287684452},
      {40, 3, 1.0, 2.281309803673392, 4.975959785828208, 0.44441725428567525, 0.7697854695661714, 2.3932672590567328, 0.4015809969757338,
       5.606431609326346},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    const Outcome<std::vector<double>> weights = CellDeclusteringWeights(holes, c.size, c.origins, c.factor);
    ASSERT_TRUE(weights) << weights.Problem;
    ASSERT_EQ(weights->size(), holes.size());
    double sum = 0, weighted = 0;
    for (std::size_t i = 0; i < holes.size(); ++i) {
      sum += (*weights)[i];
      weighted += (*weights)[i] * holes.Points[i].Value;
    }
    EXPECT_NEAR(sum, static_cast<double>(holes.size()), 1e-9);
    EXPECT_NEAR(weighted / sum, c.mean, 1e-12);
    EXPECT_NEAR((*weights)[0], c.w1, 1e-12);
    EXPECT_NEAR((*weights)[1], c.w2, 1e-12);
    EXPECT_NEAR((*weights)[99], c.w100, 1e-12);
    EXPECT_NEAR((*weights)[292], c.w293, 1e-12);
    EXPECT_NEAR(*std::min_element(weights->begin(), weights->end()), c.smallest, 1e-12);
    EXPECT_NEAR(*std::max_element(weights->begin(), weights->end()), c.largest, 1e-12);
  }
  // The curve keeps the factor for every size: its minimum as numpy's.
  const Outcome<DeclusteringCurve> curve = CellDeclusteringCurve(holes, {5, 100, 20}, 5, 0.2);
  ASSERT_TRUE(curve) << curve.Problem;
  const std::size_t best = PickCellSize(*curve, DeclusteringPick::MinimumMean);
  EXPECT_NEAR(curve->CellSizes[best], 70.0, 1e-12);
  EXPECT_NEAR(curve->Means[best], 2.1812451175283836, 1e-12);
  EXPECT_NEAR(curve->NaiveMean, 2.154050747440273, 1e-12);
}

TEST(DeclusteringInSpace, RefusalsAndDescription) {
  const SampleSet two_levels = InSpace({{0, 0, 0, 1}, {1, 0, 6, 2}, {0, 0, 50, 3}});
  for (const double factor : {0.0, -1.0, std::nan(""), double{INFINITY}}) {
    SCOPED_TRACE(factor);
    const Outcome<std::vector<double>> weights = CellDeclusteringWeights(two_levels, 10, 5, factor);
    EXPECT_FALSE(weights);
    EXPECT_EQ(weights.Problem, "The vertical factor of the cells must be a finite number above 0.");
  }
  // Cells so low that the elevations span more than 2^62 of them.
  EXPECT_FALSE(CellDeclusteringWeights(two_levels, 10, 5, 1e-300));
  SampleSet bad_elevation = two_levels;
  bad_elevation.Elevations[1] = std::nan("");
  EXPECT_FALSE(CellDeclusteringWeights(bad_elevation, 10, 5, 1));

  const Outcome<std::vector<double>> polygons = PolygonalWeights(two_levels);
  EXPECT_FALSE(polygons);
  EXPECT_NE(polygons.Problem.find("Polygonal declustering does not work in 3-D"), std::string::npos) << polygons.Problem;
  EXPECT_FALSE(DeclusteringWeights(two_levels, {DeclusteringMethod::Polygon, 0, 5, Rectangle{-1, -1, 2, 2}}));

  // The choice's factor reaches the weights.
  ExpectWeights(DeclusteringWeights(two_levels, {DeclusteringMethod::Cell, 10, 1, std::nullopt, 0.5}), {1, 1, 1}, 1e-15);
  const DeclusteringChoice choice{DeclusteringMethod::Cell, 25, 5, std::nullopt, 0.2};
  EXPECT_EQ(DescribeDeclustering(choice, true), "cell declustering, cells of 25 by 25 by 5 (5 origins)");
  EXPECT_EQ(DescribeDeclustering(choice, false), "cell declustering, cells of 25 (5 origins)");
}

}  // namespace
}  // namespace kardelo
