/*
 * Checks the text ExportModel writes for gstat, GSLIB and GSTools, first for 2-D models and then
 * for 3-D ones with five anisotropy numbers. Short texts are compared literally, which pins the
 * layout, and the values a text stands for are compared with what EvaluateModel or EvaluateModelAt
 * gives for the same model. For gstat those values come from data files or a table in the test;
 * for 2-D GSLIB and GSTools the helpers here parse the exported text back and apply the target's
 * formulas. A change of layout in the exporter can therefore break the parsing helpers as well as
 * the literals. Data files are found below KARDELO_SOURCE_DIR, which the build must define.
 */
#include "core/models/ModelExport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace kardelo {
namespace {

// A file that cannot be opened records a failure and yields an empty string, because gtest's
// ASSERT macros cannot be used in a function that returns a value. DataRows then returns no rows
// and the loops over them check nothing, so this failure is what keeps such a test from passing.
std::string DataText(const std::string& name) {
  std::ifstream in(std::string(KARDELO_SOURCE_DIR) + "/tests/core/data/" + name);
  EXPECT_TRUE(in) << name;
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The CSV rows of a fixture as numbers (its header skipped).
std::vector<std::vector<double>> DataRows(const std::string& name) {
  std::stringstream in(DataText(name));
  std::string line;
  std::getline(in, line);
  std::vector<std::vector<double>> rows;
  while (std::getline(in, line)) {
    // std::stod throws on a field that does not begin with a number, so a malformed row ends the
    // test with an exception instead of being read as 0.
    std::vector<double> row;
    std::stringstream fields(line);
    std::string field;
    while (std::getline(fields, field, ',')) row.push_back(std::stod(field));
    rows.push_back(row);
  }
  return rows;
}

// The error is measured against b, so the reference value goes second. The floor of 1e-300 makes
// two zeros compare as 0 instead of NaN, which would fail any "less than" check.
double Relative(double a, double b) { return std::fabs(a - b) / std::max(std::fabs(b), 1e-300); }

// Nugget 0.5; Sph (1, 300) and Gau (0.75, 150) with the model's anisotropy
// (30°, 0.5); Exp (2, 900) with its own (120°, 0.25).
VariogramModel ThreeStructures() {
  // An empty last field leaves a structure without an anisotropy of its own, so the model's
  // applies. The exponential's own one is what makes the GSTools export refuse this model.
  return {0.5,
          {{Model::Spherical, 1.0, 300.0, {}}, {Model::Gaussian, 0.75, 150.0, {}}, {Model::Exponential, 2.0, 900.0, Anisotropy{120, 0.25}}},
          Anisotropy{30, 0.5}};
}

TEST(ExportModel, GstatEvaluatesTheExpressionAsThisProgramDoes) {
  // tests/core/data/export-gstat-values.csv: gstat 2.1-0's variogramLine of
  // the expression, along (sin azimuth, cos azimuth).
  const Outcome<std::string> gstat = ExportModel(ThreeStructures(), ExportTool::Gstat);
  // The outcome must hold a text before it is dereferenced below, hence ASSERT and not EXPECT.
  ASSERT_TRUE(gstat) << gstat.Problem;
  // The values in the CSV belong to exactly this expression. If the exported text changes, they
  // have to be computed again for the new one.
  EXPECT_EQ(*gstat, DataText("export-gstat-model.R"));
  const VariogramModel model = ThreeStructures();
  for (const std::vector<double>& row : DataRows("export-gstat-values.csv")) {
    SCOPED_TRACE("azimuth " + std::to_string(row[0]) + ", h " + std::to_string(row[1]));
    // The columns are azimuth, h and gamma, while EvaluateModel takes h before the azimuth, so the
    // indices are swapped here.
    EXPECT_LT(Relative(EvaluateModel(model, row[1], row[0]), row[2]), 1e-12);
  }
}

TEST(ExportModel, GstatPowerAndLinearAreItsUnboundedModels) {
  // Power a = 2 is 1 + 2 h², Linear a = 2 is 1 + 2 h; gstat's values in
  // export-gstat-unbounded-values.csv (expression, h, gamma).
  const VariogramModel models[] = {ClassicModel(Model::Power, 1, 0, 2), ClassicModel(Model::Linear, 1, 0, 2)};
  std::string expressions;
  // The data file holds both expressions one after the other, in the order of the array.
  for (const VariogramModel& m : models) expressions += *ExportModel(m, ExportTool::Gstat);
  EXPECT_EQ(expressions, DataText("export-gstat-unbounded.R"));
  for (const std::vector<double>& row : DataRows("export-gstat-unbounded-values.csv")) {
    // The first column counts the expressions from 1, so 1 picks the Power model. At h = 3 that
    // model gives 1 + 2 * 9 = 19 and the Linear one 1 + 2 * 3 = 7.
    EXPECT_LT(Relative(EvaluateModel(models[static_cast<int>(row[0]) - 1], row[1]), row[2]), 1e-12);
  }
}

TEST(ExportModel, GstatLeavesOutANuggetOfZeroAndARoundAnisotropy) {
  // A ratio of 1 is a circle whatever its azimuth, so the 10° must leave no trace in the text. The
  // structures nest through add.to, with the last one outermost and the first one innermost.
  const VariogramModel model{0.0, {{Model::Spherical, 1.0, 300.0, {}}, {Model::Exponential, 2.5, 50.0, {}}}, Anisotropy{10, 1.0}};
  EXPECT_EQ(*ExportModel(model, ExportTool::Gstat), "vgm(2.5, \"Exp\", 50, add.to = vgm(1, \"Sph\", 300))\n");
}

// GSLIB's own formulas (its practical ranges and rotation by ang1), applied
// to the exported lines.
double GslibValue(const std::string& lines, double h, double azimuth) {
  // Numbers are read with >> and the description after them is dropped with getline, so each
  // header or structure line has to keep its numbers in front. The evaluation is 2-D: ang2, ang3
  // and a_vert are read only to get past them.
  std::stringstream in(lines);
  int nst = 0;
  double c0 = 0.0;
  std::string rest;
  in >> nst >> c0;
  std::getline(in, rest);
  double value = c0;
  // Azimuths run clockwise from north, so the sine gives the east part of the lag and the cosine
  // the north part.
  const double dx = h * std::sin(azimuth * M_PI / 180), dy = h * std::cos(azimuth * M_PI / 180);
  for (int s = 0; s < nst; ++s) {
    int it = 0;
    double cc = 0, ang1 = 0, ang2 = 0, ang3 = 0, a_hmax = 0, a_hmin = 0, a_vert = 0;
    in >> it >> cc >> ang1 >> ang2 >> ang3;
    std::getline(in, rest);
    in >> a_hmax >> a_hmin >> a_vert;
    std::getline(in, rest);
    // The lag is split along and across the direction ang1. With azimuth and ang1 both 30° the
    // major part is h and the minor part 0.
    const double major = dx * std::sin(ang1 * M_PI / 180) + dy * std::cos(ang1 * M_PI / 180);
    const double minor = dx * std::cos(ang1 * M_PI / 180) - dy * std::sin(ang1 * M_PI / 180);
    // Scaling the minor part by a_hmax / a_hmin turns the ellipse into a circle of radius a_hmax.
    // With ranges 300 and 150, a lag of 150 straight across gives r = 150 * 2 / 300 = 1, the edge
    // of the ellipse.
    const double r = std::sqrt(major * major + std::pow(minor * a_hmax / a_hmin, 2)) / a_hmax;
    switch (it) {
      case 1:
        value += cc * (r < 1 ? 1.5 * r - 0.5 * r * r * r : 1.0);
        break;
      case 2:
        // The factor 3 belongs to a practical range: a range parameter of 100 is exported as 300,
        // and 3 h / 300 is h / 100 again.
        value += cc * (1 - std::exp(-3 * r));
        break;
      case 3:
        // Here r is squared, so the exported range has to be sqrt(3) times the model's for 3 r² to
        // equal (h / a)².
        value += cc * (1 - std::exp(-3 * r * r));
        break;
      case 4:
        // For the power model a_hmax holds the exponent and not a range, so the plain h is used
        // and r is ignored. A Linear model arrives here with exponent 1 and its slope in cc.
        value += cc * std::pow(h, a_hmax);
        break;
    }
  }
  return value;
}

TEST(ExportModel, GslibLinesUseItsPracticalRangesAndAzimuth) {
  // The ratio 0.5 halves the major range for both a_hmin and a_vert. The exponential's 100 becomes
  // 300, so both structures show the same range line although their parameters differ.
  const VariogramModel model{0.5, {{Model::Spherical, 1.0, 300.0, {}}, {Model::Exponential, 2.0, 100.0, {}}}, Anisotropy{30, 0.5}};
  EXPECT_EQ(*ExportModel(model, ExportTool::Gslib),
            "2  0.5  - nst, nugget effect\n"
            "1  1  30  0  0  - it, cc, ang1, ang2, ang3\n"
            "300  150  150  - a_hmax, a_hmin, a_vert\n"
            "2  2  30  0  0  - it, cc, ang1, ang2, ang3\n"
            "300  150  150  - a_hmax, a_hmin, a_vert\n");
  // The three models together reach every branch of GslibValue: the nested one and ThreeStructures
  // cover types 1 to 3, the latter with two different azimuths, and Linear covers type 4.
  for (const VariogramModel& m : {model, ThreeStructures(), ClassicModel(Model::Linear, 1, 0, 2)}) {
    const std::string lines = *ExportModel(m, ExportTool::Gslib);
    for (const double azimuth : {0.0, 30.0, 75.0, 120.0, 200.0}) {
      // The distances run from well inside the ranges to beyond them; 299 and 899 sit just short
      // of the major ranges 300 and 900, where a slightly wrong range would still change the
      // value.
      for (const double h : {1.0, 50.0, 150.0, 299.0, 899.0, 2500.0}) {
        SCOPED_TRACE(lines + " at " + std::to_string(h) + ", " + std::to_string(azimuth));
        EXPECT_LT(Relative(GslibValue(lines, h, azimuth), EvaluateModel(m, h, azimuth)), 1e-12);
      }
    }
  }
}

// GSTools' formulas: var (1 - cor(s r / len_scale)) + nugget, r measured
// in the frame turned by `angles` (counter-clockwise from x) with the
// second axis shrunk by anis; s = sqrt(pi)/2 for the Gaussian, else 1.
double GstoolsValue(const std::string& code, double h, double azimuth) {
  // Groups 1 to 6 are the name, var, len_scale, nugget, anis and angles; the last three may be
  // absent, anis and angles only together. SumModel is not matched, since dim=2 does not follow
  // its bracket. A call laid out differently adds nothing to the value, and the comparison then
  // fails.
  const std::regex model_call(R"(gs\.(\w+)\(dim=2, var=([^,]+), len_scale=([^,)]+)(?:, nugget=([^,)]+))?(?:, anis=([^,]+), angles=([^)]+))?\))");
  // A sum carries its nugget on a line of its own, while a single model has it inside the call as
  // group 4. The leading line break keeps the two apart, so the nugget is counted once.
  const std::regex sum_nugget(R"(\n    nugget=([^,]+),\n\))");
  double value = 0.0;
  std::smatch match;
  if (std::regex_search(code, match, sum_nugget)) value += std::stod(match[1]);
  const double dx = h * std::sin(azimuth * M_PI / 180), dy = h * std::cos(azimuth * M_PI / 180);
  for (auto it = std::sregex_iterator(code.begin(), code.end(), model_call); it != std::sregex_iterator(); ++it) {
    const std::smatch& m = *it;
    const std::string name = m[1];
    const double var = std::stod(m[2]), len = std::stod(m[3]);
    if (m[4].matched) value += std::stod(m[4]);
    const double anis = m[5].matched ? std::stod(m[5]) : 1.0, angle = m[6].matched ? std::stod(m[6]) : 0.0;
    // The exported angle is already in radians. For azimuth 30° it is 60° from x, and a lag along
    // that azimuth gets x = h and y = 0.
    const double x = dx * std::cos(angle) + dy * std::sin(angle), y = -dx * std::sin(angle) + dy * std::cos(angle);
    const double r = std::sqrt(x * x + (y / anis) * (y / anis));
    double cor = 0.0;
    if (name == "Spherical") {
      const double t = r / len;
      cor = t < 1 ? 1 - 1.5 * t + 0.5 * t * t * t : 0.0;
    } else if (name == "Exponential") {
      cor = std::exp(-r / len);
    } else if (name == "Gaussian") {
      // For this to equal exp(-(h / a)²) the exported length must be a sqrt(pi) / 2, about 70.9
      // for a range of 80.
      const double t = std::sqrt(M_PI) / 2 * r / len;
      cor = std::exp(-t * t);
    }
    value += var * (1 - cor);
  }
  return value;
}

TEST(ExportModel, GstoolsCodeUsesItsScalesAndAngles) {
  const VariogramModel nested{0.5, {{Model::Spherical, 1.0, 300.0, {}}, {Model::Exponential, 2.0, 100.0, {}}}, {}};
  EXPECT_EQ(*ExportModel(nested, ExportTool::Gstools),
            "import gstools as gs\n\n"
            "model = gs.SumModel(\n"
            "    gs.Spherical(dim=2, var=1, len_scale=300),\n"
            "    gs.Exponential(dim=2, var=2, len_scale=100),\n"
            "    nugget=0.5,\n"
            ")\n");
  // The third number of ClassicModel is the total sill, so var is 3 - 1 = 2. A single structure is
  // written without SumModel and takes the nugget itself.
  EXPECT_EQ(*ExportModel(ClassicModel(Model::Spherical, 1, 3, 40), ExportTool::Gstools),
            "import gstools as gs\n\nmodel = gs.Spherical(dim=2, var=2, len_scale=40, nugget=1)\n");
  VariogramModel shared = ThreeStructures();
  // Without its own anisotropy the exponential falls back to the model's, so all structures share
  // one and the export is accepted.
  shared.Structures[2].Anis.reset();
  for (const VariogramModel& m : {nested, shared, VariogramModel{0.25, {{Model::Gaussian, 2.0, 80.0, {}}}, Anisotropy{120, 0.3}}}) {
    const std::string code = *ExportModel(m, ExportTool::Gstools);
    for (const double azimuth : {0.0, 30.0, 75.0, 120.0, 200.0}) {
      for (const double h : {1.0, 50.0, 150.0, 299.0, 899.0, 2500.0}) {
        SCOPED_TRACE(code + " at " + std::to_string(h) + ", " + std::to_string(azimuth));
        EXPECT_LT(Relative(GstoolsValue(code, h, azimuth), EvaluateModel(m, h, azimuth)), 1e-12);
      }
    }
  }
}

// Each refusal must come with its exact message, since the text is what tells the reason. The
// third case fails for the exponent 2 alone: a Linear model does have a GSLIB form.
TEST(ExportModel, WhatATargetCannotExpressIsSaid) {
  const struct {
    VariogramModel model;
    ExportTool tool;
    std::string problem;
  } cases[] = {
      {VariogramModel{1.0, {}, {}}, ExportTool::Gstat, "The model has no structure to export."},
      {VariogramModel{0.0, {{Model::Power, 0, 1, {}}, {Model::Spherical, 1, 1, {}}}, {}}, ExportTool::Gstat,
       "Power and Linear are exported alone and without an anisotropy."},
      {ClassicModel(Model::Power, 0, 0, 2), ExportTool::Gslib,
       "GSLIB's power model takes exponents below 2: the Power model (h\xC2\xB2) has no GSLIB form."},
      {ClassicModel(Model::Linear, 0, 0, 2), ExportTool::Gstools, "GSTools has no unbounded model: Linear cannot be exported to it."},
      {ThreeStructures(), ExportTool::Gstools, "GSTools sums only structures of one anisotropy: give every structure the same."},
  };
  for (const auto& c : cases) {
    const Outcome<std::string> text = ExportModel(c.model, c.tool);
    EXPECT_FALSE(text);
    EXPECT_EQ(text.Problem, c.problem);
  }
  // The name is matched to its tool here, and one that belongs to no tool gives an empty optional
  // instead of a default.
  EXPECT_EQ(ExportToolFromName("GSLIB"), ExportTool::Gslib);
  EXPECT_EQ(ExportToolFromName("kt3d"), std::nullopt);
}

VariogramModel3d Nested3d() {
  VariogramModel3d m;
  m.Model.Nugget = 0.5;
  // Neither structure has an anisotropy of its own, so the five numbers below (three angles, two
  // ratios) apply to both. The two negative angles make the targets' different angle conventions
  // visible.
  m.Model.Structures = {{Model::Spherical, 2, 100, std::nullopt}, {Model::Gaussian, 1, 300, std::nullopt}};
  m.Anis = {30, -15, -20, 0.5, 0.25};
  return m;
}

TEST(ModelExport3d, GstatWrapsItsAnglesIntoAFullTurn) {
  const Outcome<std::string> text = ExportModel(Nested3d(), ExportTool::Gstat);
  ASSERT_TRUE(text);
  // -15 and -20 become 345 and 340, the same directions within a full turn. The nugget appears
  // once, in the innermost vgm.
  EXPECT_EQ((*text),
            "vgm(1, \"Gau\", 300, anis = c(30, 345, 340, 0.5, 0.25), add.to = "
            "vgm(2, \"Sph\", 100, nugget = 0.5, anis = c(30, 345, 340, 0.5, 0.25)))\n");
  EXPECT_EQ(WrappedDegrees(-15), 345);
  EXPECT_EQ(WrappedDegrees(720), 0);
  // Adding 360 to -1e-17 rounds to exactly 360 in double precision, so a wrap that only adds a
  // turn would leave the range below 360. The result has to be 0.
  EXPECT_EQ(WrappedDegrees(-1e-17), 0);
}

// The gstat text above, evaluated by R's gstat (variogramLine with a 3-D
// dir, scripts/anisotropy3d-gstat.R), is this program's model.
TEST(ModelExport3d, GstatsValuesOfTheExportAreTheModels) {
  struct Case {
    double dir[3];
    double h, gamma;
  } cases[] = {
      {{1, 0, 0}, 10, 1.0714523888615619},
      {{1, 0, 0}, 35, 2.258144448890139},
      {{1, 0, 0}, 70, 2.6809376954261896},
      {{0, 1, 0}, 10, 1.0701063604117256},
      {{0, 1, 0}, 35, 2.2552568819090801},
      {{0, 1, 0}, 70, 2.6801544720262491},
      {{0, 0, 1}, 10, 1.5742802282114758},
      {{0, 0, 1}, 35, 2.6699544648505533},
      {{0, 0, 1}, 70, 3.025312635803302},
      {{0.57735026918962584, 0.57735026918962584, 0.57735026918962584}, 10, 1.3269924864546332},
      {{0.57735026918962584, 0.57735026918962584, 0.57735026918962584}, 35, 2.6001280265369422},
      {{0.57735026918962584, 0.57735026918962584, 0.57735026918962584}, 70, 2.8476258613524301},
      {{0.30304576336566319, -0.5050762722761053, 0.80812203564176865}, 10, 1.235497703080298},
      {{0.30304576336566319, -0.5050762722761053, 0.80812203564176865}, 35, 2.530266637739671},
      {{0.30304576336566319, -0.5050762722761053, 0.80812203564176865}, 70, 2.7845180193833734},
  };
  const VariogramModel3d m = Nested3d();
  for (const Case& c : cases) {
    // The directions are unit vectors, so h times each component is the lag itself. An absolute
    // tolerance suffices because all the values lie between 1 and 3.1.
    EXPECT_NEAR(EvaluateModelAt(m, c.h * c.dir[0], c.h * c.dir[1], c.h * c.dir[2]), c.gamma, 1e-12) << c.dir[0] << " " << c.h;
  }
}

TEST(ModelExport3d, GslibLinesCarryTheAnglesAndTheThreeRanges) {
  const Outcome<std::string> text = ExportModel(Nested3d(), ExportTool::Gslib);
  ASSERT_TRUE(text);
  // The Gaussian's practical range is sqrt(3) a.
  const double g = 300 * std::sqrt(3.0);
  std::ostringstream expected;
  expected << "2  0.5  - nst, nugget effect\n"
           << "1  2  30  -15  -20  - it, cc, ang1, ang2, ang3\n"
           << "100  50  25  - a_hmax, a_hmin, a_vert\n";
  // The spherical's numbers print exactly and are compared as text. The Gaussian's ranges are
  // irrational, so the rest is parsed and compared as numbers, independent of the digits printed.
  EXPECT_EQ((*text).substr(0, expected.str().size()), expected.str());
  std::istringstream rest((*text).substr(expected.str().size()));
  int it = 0;
  double cc = 0, a1 = 0, a2 = 0, a3 = 0, hmax = 0, hmin = 0, vert = 0;
  std::string dash;
  rest >> it >> cc >> a1 >> a2 >> a3;
  std::getline(rest, dash);
  rest >> hmax >> hmin >> vert;
  EXPECT_EQ(it, 3);
  // GSLIB gets the negative angle as it stands, unlike gstat's 345.
  EXPECT_EQ(a2, -15);
  EXPECT_NEAR(hmax, g, 1e-9);
  EXPECT_NEAR(hmin, 0.5 * g, 1e-9);
  EXPECT_NEAR(vert, 0.25 * g, 1e-9);
}

// GSTools isometrises a lag h as diag(1, 1/anis1, 1/anis2) R^-1 h with R
// the product of its Givens rotations G_yz(g) G_xz(-b) G_xy(a)
// (gstools.tools.geometric.matrix_rotate); written out here, that distance
// must be setrot's for the exported angles.
TEST(ModelExport3d, GstoolsAnglesGiveSetrotsDistance) {
  // A rotation by the angle in the plane of axes i and j, leaving the third axis alone.
  const auto givens = [](int i, int j, double angle) {
    Matrix3 g{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
    g[i][i] = std::cos(angle);
    g[j][j] = std::cos(angle);
    g[i][j] = -std::sin(angle);
    g[j][i] = std::sin(angle);
    return g;
  };
  const auto times = [](const Matrix3& a, const Matrix3& b) {
    Matrix3 c{};
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j)
        for (int k = 0; k < 3; ++k) c[i][j] += a[i][k] * b[k][j];
    return c;
  };
  // The cases run from a plain azimuth to a major axis stood upright (ang2 -90) and an azimuth
  // beyond a half turn. Distances are compared and not angles, since different triples of angles
  // can describe the same ellipsoid.
  const Anisotropy3d cases[] = {{30, 0, 0, 0.5, 1}, {90, -30, 0, 0.5, 0.25}, {30, -15, -20, 0.5, 0.25}, {300, 40, 70, 0.3, 0.8},
                                {0, -90, 0, 0.7, 0.2}, {135, 10, 160, 0.9, 0.1}};
  const double lags[][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {3, -4, 2}, {-0.3, 0.2, -0.9}};
  for (const Anisotropy3d& anis : cases) {
    const std::array<double, 3> ab = GstoolsAngles(anis);
    // The rightmost factor acts first and rotations do not commute, so the order and the minus
    // sign of the second angle must both stay.
    const Matrix3 r = times(givens(1, 2, ab[2]), times(givens(0, 2, -ab[1]), givens(0, 1, ab[0])));
    for (const auto& h : lags) {
      // R^-1 = R^T.
      const double scale[3] = {1.0, 1.0 / anis.Anis1, 1.0 / anis.Anis2};
      double sum = 0;
      for (int i = 0; i < 3; ++i) {
        // Taking column i of r gives row i of its transpose, the lag's part along axis i. Dividing
        // by the ratio lengthens it: with anis1 0.5, a lag of 1 along the second axis counts as 2.
        const double v = scale[i] * (r[0][i] * h[0] + r[1][i] * h[1] + r[2][i] * h[2]);
        sum += v * v;
      }
      EXPECT_NEAR(std::sqrt(sum), AnisotropicDistance(anis, h[0], h[1], h[2]), 1e-12) << anis.Ang1 << " " << anis.Ang2 << " " << anis.Ang3;
    }
  }
  // Horizontal: the 2-D export's angle, 90 - azimuth.
  const std::array<double, 3> flat = GstoolsAngles({30, 0, 0, 0.5, 1});
  EXPECT_NEAR(flat[0], 60 * M_PI / 180, 1e-15);
  EXPECT_NEAR(flat[1], 0, 1e-15);
  EXPECT_NEAR(flat[2], 0, 1e-15);
  const Outcome<std::string> text = ExportModel(Nested3d(), ExportTool::Gstools);
  ASSERT_TRUE(text);
  // The match stops before the angles, whose values the distances above already check.
  EXPECT_NE((*text).find("gs.Spherical(dim=3, var=2, len_scale=100, anis=[0.5, 0.25], angles=["), std::string::npos) << (*text);
  EXPECT_NE((*text).find("nugget=0.5"), std::string::npos);
}

TEST(ModelExport3d, WhatHasNoFormIsSaid) {
  // A lone Power model exports to gstat in 2-D but is refused in 3-D, and a model without
  // structures is refused here too.
  VariogramModel3d power;
  power.Model.Structures = {{Model::Power, 0, 1.5, std::nullopt}};
  EXPECT_FALSE(ExportModel(power, ExportTool::Gstat));
  EXPECT_FALSE(ExportModel(VariogramModel3d{}, ExportTool::Gslib));
  VariogramModel3d bad = Nested3d();
  // The ratio divides lengths, so 0 has no finite distance and the model must be refused.
  bad.Anis.Anis2 = 0;
  EXPECT_FALSE(ExportModel(bad, ExportTool::Gstools));
}

}  // namespace
}  // namespace kardelo
