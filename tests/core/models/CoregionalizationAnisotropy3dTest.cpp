// The coregionalization with one 3-D anisotropy shared by every structure
// and variable: its pair models, its criterion on 3-D directional bins and
// its exports.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>

#include "core/models/Anisotropy3d.h"
#include "core/models/Coregionalization.h"

namespace kardelo {
namespace {

// A, B: nugget [0.1 0.02; 0.02 0.3], Spherical 40 [1 0.6; 0.6 0.8],
// Exponential 100 [0.5 -0.2; -0.2 0.4], one anisotropy (30, -20, 10, 0.5, 0.25).
CoregionalizationModel TwoVariables() {
  CoregionalizationModel m;
  m.Variables = {"A", "B"};
  m.Nugget = SillMatrix(2);
  m.Nugget.Set(0, 0, 0.1);
  m.Nugget.Set(0, 1, 0.02);
  m.Nugget.Set(1, 1, 0.3);
  CoregionalizationStructure sph{Model::Spherical, 40, SillMatrix(2)};
  sph.Sills.Set(0, 0, 1);
  sph.Sills.Set(0, 1, 0.6);
  sph.Sills.Set(1, 1, 0.8);
  CoregionalizationStructure exp{Model::Exponential, 100, SillMatrix(2)};
  exp.Sills.Set(0, 0, 0.5);
  exp.Sills.Set(0, 1, -0.2);
  exp.Sills.Set(1, 1, 0.4);
  m.Structures = {sph, exp};
  m.Anis3d = Anisotropy3d{30, -20, 10, 0.5, 0.25};
  return m;
}

// The gstat export of TwoVariables, evaluated by R's gstat at 3-D lags
// (variogramLine with a 3-D dir, scripts/gstat-lmc3d-export-oracle.R).
TEST(Coregionalization3d, GstatsValuesOfTheExportAreEachPairsModel) {
  struct Case {
    int i, j;
    double dx, dy, dz, gamma;
  } cases[] = {
      {0, 0, 10, 0, 0, 0.92065247094504565},   {0, 0, 0, 10, 0, 0.73708174875405341},  {0, 0, 0, 0, 5, 0.83405678973610575},
      {0, 0, 12, -7, 3, 1.2054565594058118},   {0, 0, -20, 35, -9, 1.3700211035055072}, {0, 0, 3, 4, -12, 1.2582788470504072},
      {0, 0, 60, 80, 20, 1.5512619502711635},  {1, 1, 10, 0, 0, 0.95652197675603645},  {1, 1, 0, 10, 0, 0.80966539900324286},
      {1, 1, 0, 0, 5, 0.8872454317888846},     {1, 1, 12, -7, 3, 1.1843652475246493},   {1, 1, -20, 35, -9, 1.3160168828044059},
      {1, 1, 3, 4, -12, 1.2266230776403257},   {1, 1, 60, 80, 20, 1.4610095602169308},  {0, 1, 10, 0, 0, 0.41627629042400488},
      {0, 1, 0, 10, 0, 0.32889789194774283},   {0, 1, 0, 0, 5, 0.37532744276562136},    {0, 1, 12, -7, 3, 0.54079998917979177},
      {0, 1, -20, 35, -9, 0.5119915585977971}, {0, 1, 3, 4, -12, 0.55486383884696588},  {0, 1, 60, 80, 20, 0.43949521989153462},
  };
  const CoregionalizationModel m = TwoVariables();
  for (const Case& c : cases) {
    EXPECT_NEAR(EvaluateModelAt(m.PairModel3d(c.i, c.j), c.dx, c.dy, c.dz), c.gamma, 1e-9)
        << c.i << c.j << " at " << c.dx << ", " << c.dy << ", " << c.dz;
    EXPECT_NEAR(EvaluateModelAt(m.PairModel3d(c.j, c.i), c.dx, c.dy, c.dz), c.gamma, 1e-9) << "symmetric";
  }
}

TEST(Coregionalization3d, ExportsCarryTheFiveNumbersOnEveryStructure) {
  const Outcome<std::string> gstat = ExportCoregionalization(TwoVariables(), ExportTool::Gstat);
  ASSERT_TRUE(gstat) << gstat.Problem;
  const std::string anis = "anis = c(30, 340, 10, 0.5, 0.25)";
  EXPECT_EQ(*gstat,
            "# `data`: the points, a Spatial*DataFrame with a column per variable.\n"
            "g <- gstat(NULL, \"A\", A ~ 1, data, model = vgm(0.5, \"Exp\", 100, " + anis +
                ", add.to = vgm(1, \"Sph\", 40, nugget = 0.10000000000000001, " + anis + ")))\n"
            "g <- gstat(g, \"B\", B ~ 1, data, model = vgm(0.40000000000000002, \"Exp\", 100, " + anis +
                ", add.to = vgm(0.80000000000000004, \"Sph\", 40, nugget = 0.29999999999999999, " + anis + ")))\n"
            "g <- gstat(g, c(\"A\", \"B\"), model = vgm(-0.20000000000000001, \"Exp\", 100, " + anis +
                ", add.to = vgm(0.59999999999999998, \"Sph\", 40, nugget = 0.02, " + anis + ")))\n");
  // GSLIB: the angles as they are; the ranges times the practical factor
  // (Exponential 3) and the ratios: 300, 150, 75.
  const Outcome<std::string> gslib = ExportCoregionalization(TwoVariables(), ExportTool::Gslib);
  ASSERT_TRUE(gslib) << gslib.Problem;
  EXPECT_NE(gslib->find("2  0.10000000000000001  - nst, nugget effect of A and A\n"
                        "1  1  30  -20  10  - it, cc, ang1, ang2, ang3\n"
                        "40  20  10  - a_hmax, a_hmin, a_vert\n"
                        "2  0.5  30  -20  10  - it, cc, ang1, ang2, ang3\n"
                        "300  150  75  - a_hmax, a_hmin, a_vert\n"),
            std::string::npos)
      << *gslib;
  EXPECT_NE(gslib->find("2  -0.20000000000000001  30  -20  10"), std::string::npos) << *gslib;
}

TEST(Coregionalization3d, ExportRefusesTwoAnisotropiesAndBadRatios) {
  CoregionalizationModel both = TwoVariables();
  both.Anis = Anisotropy{45, 0.5};
  EXPECT_FALSE(ExportCoregionalization(both, ExportTool::Gstat));
  CoregionalizationModel flat = TwoVariables();
  flat.Anis3d->Anis2 = 0;
  EXPECT_FALSE(ExportCoregionalization(flat, ExportTool::Gslib));
  EXPECT_FALSE(ExportCoregionalization(TwoVariables(), ExportTool::Gstools));
}

// Bins of each direction written from the formula (the nugget plus each
// structure's shape at |M h u|, by hand below) give a criterion of 0; one
// bin moved by 0.1 gives its weight times 0.01.
TEST(Coregionalization3d, CriterionTakesEachBinAtItsThreeDimensionalLag) {
  CoregionalizationModel m = TwoVariables();
  m.Anis3d = Anisotropy3d{0, 0, 0, 0.5, 0.25};  // major north, second east, third vertical
  const auto sph = [](double r) { return r >= 1 ? 1.0 : 1.5 * r - 0.5 * r * r * r; };
  const auto expo = [](double r) { return 1 - std::exp(-r); };  // gstat's Exponential: the range a in exp(-h / a)
  // Directions: north (stretch 1), east (1 / 0.5), vertical (1 / 0.25).
  const double stretch[] = {1, 2, 4};
  const double az[] = {0, 90, 0};
  const double dip[] = {0, 0, 90};
  CoregionalizationData data;
  data.Variables = m.Variables;
  for (const auto& [i, j] : {std::pair{0, 0}, std::pair{0, 1}, std::pair{1, 1}}) {
    PairVariogram pv{i, j, {}};
    pv.Bins.Grid.BinCount = 3;
    for (int d = 0; d < 3; ++d) {
      pv.Bins.Options.Azimuths.push_back(az[d]);
      pv.Bins.Options.Dips.push_back(DirectionDip{dip[d]});
      DirectionalBins dv;
      dv.Azimuth = az[d];
      dv.Bins.resize(4);
      for (int k = 1; k <= 3; ++k) {
        const double h = 7.0 * k;
        const double r = h * stretch[d];
        dv.Bins[static_cast<std::size_t>(k)].MeanDistance = h;
        dv.Bins[static_cast<std::size_t>(k)].PairCount = 10;
        dv.Bins[static_cast<std::size_t>(k)].Semivariance =
            m.Nugget.At(i, j) + m.Structures[0].Sills.At(i, j) * sph(r / 40) + m.Structures[1].Sills.At(i, j) * expo(r / 100);
      }
      pv.Bins.Directions.push_back(dv);
    }
    data.Pairs.push_back(pv);
  }
  LmcOptions ols;
  ols.Weights = Weighting::Ordinary;
  EXPECT_NEAR(CoregionalizationCriterion(data, m, ols), 0.0, 1e-24);
  data.Pairs[1].Bins.Directions[2].Bins[2].Semivariance += 0.1;
  EXPECT_NEAR(CoregionalizationCriterion(data, m, ols), 0.01, 1e-12);
  // The same bins under the sphere do not fit.
  CoregionalizationModel isotropic = m;
  isotropic.Anis3d = Anisotropy3d{};
  EXPECT_GT(CoregionalizationCriterion(data, isotropic, ols), 0.1);
}

}  // namespace
}  // namespace kardelo
