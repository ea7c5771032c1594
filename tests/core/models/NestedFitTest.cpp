/*
 * Checks the nested variogram fit against answers obtained some other way: CSV fixtures from R,
 * models evaluated with formulas written out here, and brute-force scans or closed forms on the
 * same bins. Ready bins go through LagBins and VariogramOf into a Variogram; FitNestedModel then
 * gets that with a shape giving the structure types, and the tests compare the parameters, the
 * criterion or the note that comes back. Except for the simulated field, the bins do not come from
 * sample points, so a failure points at the fit and not at the binning. No state is shared between
 * tests: fixtures are read again on every call.
 */
#include "core/models/NestedFit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "core/reading/SampleReader.h"

namespace kardelo {
namespace {

// The fixtures of scripts/gstat-nested-oracle.R (R's gstat 2.1-0 and sp).
std::string DataPath(const std::string& name) { return std::string(KARDELO_SOURCE_DIR) + "/tests/core/data/" + name; }

// The rows of a CSV fixture as name -> text, header first.
std::vector<std::map<std::string, std::string>> ReadCsv(const std::string& name) {
  std::ifstream in(DataPath(name));
  // This has to be EXPECT: an ASSERT returns without a value, which a function returning a vector
  // cannot do. A file that cannot be opened therefore fails the test but still gives an empty
  // list, on which a caller's .at(0) throws.
  EXPECT_TRUE(in) << name;
  std::vector<std::map<std::string, std::string>> rows;
  std::string line;
  std::vector<std::string> header;
  // Plain splitting at commas, with no notion of quotes. An empty field inside a row is kept as
  // empty text, but one after a final comma is dropped: "a,,b," gives a, empty, b.
  const auto split = [](const std::string& text) {
    std::vector<std::string> fields;
    std::stringstream stream(text);
    std::string field;
    while (std::getline(stream, field, ',')) fields.push_back(field);
    return fields;
  };
  if (std::getline(in, line)) header = split(line);
  while (std::getline(in, line)) {
    const std::vector<std::string> fields = split(line);
    std::map<std::string, std::string> row;
    // The shorter of header and row decides. Extra fields are ignored, and a short row lacks its
    // last names, so Number throws on them instead of reading a wrong column.
    for (std::size_t i = 0; i < header.size() && i < fields.size(); ++i) row[header[i]] = fields[i];
    rows.push_back(row);
  }
  return rows;
}

// Throws when the column is absent or its text does not start with a number, so a damaged fixture
// stops the test and never passes as 0.
double Number(const std::map<std::string, std::string>& row, const std::string& name) { return std::stod(row.at(name)); }

// One bin as the tests write it, filled by position: mean distance, number of pairs, semivariance.
// The order matters, since the brace lists throughout rely on it.
struct Bin {
  double H;
  std::int64_t Pairs;
  double G;
};

// Slot 0 stays at its defaults and the given bins start at slot 1, so the result has count + 1
// entries. Two bins with a count of 3 fill slots 1 and 2 and leave 0 and 3 at their defaults. The
// count must be at least the number of bins, or the loop writes past the end.
std::vector<LagBin> LagBins(const std::vector<Bin>& bins, std::size_t count) {
  std::vector<LagBin> lag(count + 1);
  for (std::size_t k = 0; k < bins.size(); ++k) {
    lag[k + 1].MeanDistance = bins[k].H;
    lag[k + 1].PairCount = bins[k].Pairs;
    lag[k + 1].Semivariance = bins[k].G;
  }
  return lag;
}

// A variogram of ready bins: omnidirectional, and per azimuth.
Variogram VariogramOf(const std::vector<Bin>& omni, const std::vector<std::pair<double, std::vector<Bin>>>& directions = {}) {
  // All bin lists get one common length, that of the longest, to agree with Grid.BinCount. With no
  // omnidirectional bins and directions of 12 and 15 bins, BinCount is 15 and each list has 16
  // slots.
  std::size_t count = omni.size();
  for (const auto& [azimuth, bins] : directions) count = std::max(count, bins.size());
  Variogram v;
  v.Grid.BinCount = static_cast<std::int32_t>(count);
  v.Bins = LagBins(omni, count);
  // Azimuths and Directions grow in the same pass, so the two lists keep the same order.
  for (const auto& [azimuth, bins] : directions) {
    v.Options.Azimuths.push_back(azimuth);
    v.Directions.push_back({azimuth, LagBins(bins, count)});
  }
  return v;
}

Variogram MeuseOmni() {
  std::vector<Bin> bins;
  for (const auto& row : ReadCsv("meuse-logzinc-bins.csv")) {
    bins.push_back({Number(row, "dist"), static_cast<std::int64_t>(Number(row, "np")), Number(row, "gamma")});
  }
  return VariogramOf(bins);
}

// The map gathers the rows by azimuth, in ascending order, and keeps the file's order within each.
// Using a double as the key works because equal text parses to the same value. No omnidirectional
// bins are given, so v.Bins holds only default entries and the fit has to work from the
// directions.
Variogram MeuseDirections() {
  std::map<double, std::vector<Bin>> by_direction;
  for (const auto& row : ReadCsv("meuse-logzinc-directions.csv")) {
    by_direction[Number(row, "dir")].push_back({Number(row, "dist"), static_cast<std::int64_t>(Number(row, "np")), Number(row, "gamma")});
  }
  std::vector<std::pair<double, std::vector<Bin>>> directions(by_direction.begin(), by_direction.end());
  return VariogramOf({}, directions);
}

// The difference as a share of b, so the reference value belongs second. The floor of 1e-300
// avoids 0 / 0: two zeros give 0, while 1e-5 against 0 gives 1e295 and fails any sensible
// tolerance.
double Relative(double a, double b) { return std::fabs(a - b) / std::max(std::fabs(b), 1e-300); }

// Only the types say something here; the zeros for partial sill and range just fill the fields. No
// anisotropy is set either: a test asks for one through NestedFitOptions::FitAnisotropy.
VariogramModel Shape(std::vector<Model> types) {
  VariogramModel model;
  for (const Model type : types) model.Structures.push_back({type, 0.0, 0.0, std::nullopt});
  return model;
}

VariogramModel Nested(double nugget, std::vector<Structure> structures, std::optional<Anisotropy> anis = std::nullopt) {
  return VariogramModel{nugget, std::move(structures), anis};
}

// The fit is held from two sides: its criterion may not exceed that of any row of the oracle, and
// its parameters must lie within 1% of the exhaustive grid's. The structures are compared by
// position, so the fit has to return the shorter range first, as the fixture does.
TEST(FitNestedModel, MeuseTwoSphericalsReachTheExhaustiveGridOptimumAndBeatEveryGstatStart) {
  const Variogram meuse = MeuseOmni();
  const NestedFitResult fit = FitNestedModel(meuse, Shape({Model::Spherical, Model::Spherical}));
  ASSERT_TRUE(fit.Ok) << fit.Note;
  EXPECT_EQ(fit.BinsUsed, 15);
  EXPECT_LT(Relative(NestedCriterion(meuse, fit.Fitted), fit.WeightedSS), 1e-12) << "the criterion reported is the model's";
  for (const auto& row : ReadCsv("meuse-nested-oracle.csv")) {
    SCOPED_TRACE(row.at("source"));
    const VariogramModel other = Nested(Number(row, "nugget"), {{Model::Spherical, Number(row, "psill1"), Number(row, "range1"), {}},
                                                                 {Model::Spherical, Number(row, "psill2"), Number(row, "range2"), {}}});
    // One criterion: ours at their parameters is their weighted sum.
    EXPECT_LT(Relative(NestedCriterion(meuse, other), Number(row, "wss")), 1e-9);
    // The factor leaves room for rounding only. A fit that is better than the fixture passes, a
    // worse one does not.
    EXPECT_LE(fit.WeightedSS, Number(row, "wss") * (1 + 1e-12));
    if (row.at("source") == "exhaustive-grid") {
      EXPECT_LT(Relative(fit.Fitted.Nugget, Number(row, "nugget")), 1e-2);
      EXPECT_LT(Relative(fit.Fitted.Structures[0].Range, Number(row, "range1")), 1e-2);
      EXPECT_LT(Relative(fit.Fitted.Structures[1].Range, Number(row, "range2")), 1e-2);
      EXPECT_LT(Relative(fit.Fitted.Structures[1].PartialSill, Number(row, "psill2")), 1e-2);
    } else {
      // At least 0.1% better is required: against a weighted sum of 1.0 the fit must come in below
      // 0.999.
      EXPECT_LT(fit.WeightedSS, Number(row, "wss") * (1 - 1e-3)) << "gstat stops short of the optimum";
    }
  }
  // The evidence: the profile over the first range never dips below the
  // optimum, and reaches it within the grid's resolution.
  ASSERT_EQ(fit.Profile.Structure, 0);
  ASSERT_EQ(fit.Profile.Ranges.size(), fit.Profile.ByRange.size());
  ASSERT_GT(fit.Profile.Ranges.size(), 10u);
  // Dereferencing min_element needs a list that is not empty, which the size check above
  // guarantees.
  const double lowest = *std::min_element(fit.Profile.ByRange.begin(), fit.Profile.ByRange.end());
  EXPECT_GE(lowest, fit.WeightedSS * (1 - 1e-12));
  EXPECT_LT(lowest, fit.WeightedSS * 1.05);
  EXPECT_DOUBLE_EQ(fit.Box.RangeHigh, 3 * 1543.2024819996757) << "a nested fit's ranges: at most 3 times the largest distance";
}

TEST(FitNestedModel, MeuseDirectionsReachTheExhaustiveGridOptimumOfASharedAnisotropy) {
  const Variogram meuse = MeuseDirections();
  NestedFitOptions options;
  options.FitAnisotropy = true;
  const NestedFitResult fit = FitNestedModel(meuse, Shape({Model::Spherical}), options);
  ASSERT_TRUE(fit.Ok) << fit.Note;
  ASSERT_TRUE(fit.Fitted.Anis);
  // Every row of the fixture has to count as a bin used, so the fit and the oracle weigh the same
  // data.
  EXPECT_EQ(fit.BinsUsed, static_cast<int>(ReadCsv("meuse-logzinc-directions.csv").size()));
  EXPECT_LT(Relative(NestedCriterion(meuse, fit.Fitted, options), fit.WeightedSS), 1e-12);
  // A copy, not a reference: the vector returned by ReadCsv is gone at the end of this statement.
  const auto row = ReadCsv("meuse-anisotropic-oracle.csv").at(0);
  const VariogramModel grid = Nested(Number(row, "nugget"), {{Model::Spherical, Number(row, "psill"), Number(row, "range"), {}}},
                                     Anisotropy{Number(row, "azimuth"), Number(row, "ratio")});
  // Confirms first that both sides measure the same thing. Only then does comparing the two
  // weighted sums below mean anything.
  EXPECT_LT(Relative(NestedCriterion(meuse, grid, options), Number(row, "wss")), 1e-9);
  EXPECT_LE(fit.WeightedSS, Number(row, "wss") * (1 + 1e-12));
  EXPECT_NEAR(fit.Fitted.Anis->Azimuth, Number(row, "azimuth"), 1.0);
  EXPECT_NEAR(fit.Fitted.Anis->Ratio, Number(row, "ratio"), 0.01);
  EXPECT_EQ(fit.Profile.Azimuths.size(), 36u);
  // A full table with one value for each pair of range and azimuth, hence the product of the two
  // lengths.
  EXPECT_EQ(fit.Profile.ByRangeAndAzimuth.size(), fit.Profile.Ranges.size() * 36u);
}

// The tolerances are wide (10 degrees, 0.1 in ratio, 60 in range) because a single random field
// has a sample variogram that strays from the model it was drawn from. Even the best fit to its
// bins is not the true model.
TEST(FitNestedModel, RecoversTheRotatedModelOfASimulatedField) {
  // 1200 points drawn from nugget 0.1 + Sph(1, 300) with anisotropy
  // (30°, 0.4); bins of 25 to 500 in six directions.
  const Outcome<ReadResult> read = ReadSampleFile(DataPath("anisotropic-field.txt"));
  ASSERT_TRUE(read) << read.Problem;
  VariogramOptions directions;
  directions.Azimuths = {0, 30, 60, 90, 120, 150};
  directions.Tolerance = 15;
  const Outcome<Variogram> v = CalculateVariogram(read->Samples.Points, MakeBinGrid(25, AdjustBinSettings(25, 500)), directions);
  ASSERT_TRUE(v) << v.Problem;
  NestedFitOptions options;
  options.FitAnisotropy = true;
  const NestedFitResult fit = FitNestedModel(*v, Shape({Model::Spherical}), options);
  ASSERT_TRUE(fit.Ok) << fit.Note;
  const auto truth = ReadCsv("anisotropic-field-truth.csv").at(0);
  EXPECT_NEAR(fit.Fitted.Anis->Azimuth, Number(truth, "azimuth"), 10.0);
  EXPECT_NEAR(fit.Fitted.Anis->Ratio, Number(truth, "ratio"), 0.1);
  EXPECT_NEAR(fit.Fitted.Structures[0].Range, Number(truth, "range"), 60.0);
}

// Semivariances computed from the model's formulas (independently of
// Models.cpp) at 20 distances, in each of the given directions.
double Rise(Model type, double h, double a) {
  // The rise from 0 towards 1 of a structure with a partial sill of 1. The Spherical reaches 1 at
  // its range; at half of it, it is 0.75 - 0.0625 = 0.6875. The Exponential and the Gaussian are
  // only at 1 - 1/e, about 0.632, when h equals a.
  switch (type) {
    case Model::Spherical:
      return h < a ? 1.5 * h / a - 0.5 * std::pow(h / a, 3) : 1.0;
    case Model::Exponential:
      return 1 - std::exp(-h / a);
    case Model::Gaussian:
      return 1 - std::exp(-(h / a) * (h / a));
    // Other types add nothing, so Truth is meaningful only for the three types above.
    default:
      return 0.0;
  }
}

// The nugget counts in full at every distance, h = 0 included. An anisotropy lengthens the
// distance instead of shortening the range: with azimuth 30 and ratio 0.5 the stretch is 1 along
// 30 degrees and 2 along 120, so h = 100 across the axis counts as 200. The squares make
// directions 180 degrees apart equal.
double Truth(const VariogramModel& m, double h, double azimuth) {
  double value = m.Nugget;
  for (const Structure& s : m.Structures) {
    double stretch = 1.0;
    if (m.Anis) {
      const double d = (azimuth - m.Anis->Azimuth) * M_PI / 180;
      stretch = std::sqrt(std::cos(d) * std::cos(d) + std::sin(d) * std::sin(d) / (m.Anis->Ratio * m.Anis->Ratio));
    }
    value += s.PartialSill * Rise(s.Type, h * stretch, s.Range);
  }
  return value;
}

// Distances run 15, 40, ..., 490 and pair counts 110, 120, ..., 300. The scales are applied after
// the model is evaluated at the unscaled h, so the bins are those of a model with its ranges times
// scale_h and its nugget and sills times scale_g.
std::vector<Bin> ExactBins(const VariogramModel& m, double azimuth, double scale_h = 1, double scale_g = 1) {
  std::vector<Bin> bins;
  for (int k = 1; k <= 20; ++k) {
    const double h = 25.0 * k - 10;
    bins.push_back({h * scale_h, 100 + 10 * k, Truth(m, h, azimuth) * scale_g});
  }
  return bins;
}

// The omnidirectional bins are simply those at azimuth 0, not a mean over directions. For an
// isotropic model that makes no difference; for an anisotropic one they describe that single
// direction.
Variogram ExactVariogram(const VariogramModel& m, const std::vector<double>& azimuths, double scale_h = 1, double scale_g = 1) {
  std::vector<std::pair<double, std::vector<Bin>>> directions;
  for (const double a : azimuths) directions.push_back({a, ExactBins(m, a, scale_h, scale_g)});
  return VariogramOf(ExactBins(m, 0, scale_h, scale_g), directions);
}

// The nugget is compared on the scale of the total sill, because it can be 0 and then has no
// relative error. Structures must match in order. The azimuth gets 1e3 times the tolerance in
// degrees, 0.1 degree for 1e-4, as a plain difference: 179 and 1 would count as 178 apart, so
// truths should stay away from 0 and 180. An ASSERT here leaves only this helper, not the calling
// test.
void ExpectSameModel(const VariogramModel& fitted, const VariogramModel& truth, double tolerance) {
  EXPECT_NEAR(fitted.Nugget, truth.Nugget, tolerance * truth.TotalSill());
  ASSERT_EQ(fitted.Structures.size(), truth.Structures.size());
  for (std::size_t i = 0; i < truth.Structures.size(); ++i) {
    SCOPED_TRACE("structure " + std::to_string(i + 1));
    EXPECT_EQ(fitted.Structures[i].Type, truth.Structures[i].Type);
    EXPECT_LT(Relative(fitted.Structures[i].PartialSill, truth.Structures[i].PartialSill), tolerance);
    EXPECT_LT(Relative(fitted.Structures[i].Range, truth.Structures[i].Range), tolerance);
  }
  ASSERT_EQ(fitted.Anis.has_value(), truth.Anis.has_value());
  if (truth.Anis) {
    EXPECT_NEAR(fitted.Anis->Azimuth, truth.Anis->Azimuth, 1e3 * tolerance);
    EXPECT_NEAR(fitted.Anis->Ratio, truth.Anis->Ratio, tolerance);
  }
}

TEST(FitNestedModel, RecoversExactModelsFromTheirOwnValues) {
  const struct {
    const char* name;
    VariogramModel truth;
  } cases[] = {
      {"Sph + Sph", Nested(0.2, {{Model::Spherical, 0.5, 60, {}}, {Model::Spherical, 1.0, 300, {}}})},
      {"Sph + Exp + Gau", Nested(0.1, {{Model::Spherical, 0.4, 90, {}}, {Model::Exponential, 0.6, 300, {}}, {Model::Gaussian, 0.8, 200, {}}})},
      {"Exp, anisotropic", Nested(0.3, {{Model::Exponential, 2.0, 150, {}}}, Anisotropy{35, 0.4})},
      {"Sph + Sph, anisotropic", Nested(0.1, {{Model::Spherical, 0.6, 80, {}}, {Model::Spherical, 1.2, 400, {}}}, Anisotropy{120, 0.6})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    NestedFitOptions options;
    options.FitAnisotropy = c.truth.Anis.has_value();
    VariogramModel shape = c.truth;
    // The anisotropy is taken out of the shape, so the fit has to find it and cannot just hand it
    // back.
    shape.Anis.reset();
    const NestedFitResult fit = FitNestedModel(ExactVariogram(c.truth, {0, 45, 90, 135}), shape, options);
    ASSERT_TRUE(fit.Ok) << fit.Note;
    // An absolute limit is enough because the semivariances are of order 1 and the largest weight
    // is 110 / 15^2, about 0.49.
    EXPECT_LT(fit.WeightedSS, 1e-12);
    ExpectSameModel(fit.Fitted, c.truth, 1e-4);
  }
}

TEST(FitNestedModel, HeldValuesStayAndTheRestIsFitted) {
  const VariogramModel truth = Nested(0.2, {{Model::Spherical, 0.5, 60, {}}, {Model::Exponential, 1.0, 300, {}}}, Anisotropy{70, 0.5});
  const Variogram v = ExactVariogram(truth, {0, 45, 90, 135});
  VariogramModel shape = truth;
  shape.Anis.reset();
  NestedFitOptions options;
  options.FitAnisotropy = true;
  options.FixedNugget = 0.2;
  // One entry for each structure, in the shape's order, as partial sill and range; nullopt leaves
  // the value free. Free here are the first partial sill, the second range and the azimuth.
  options.FixedStructures = {{std::nullopt, 60.0}, {1.0, std::nullopt}};
  options.FixedRatio = 0.5;
  const NestedFitResult fit = FitNestedModel(v, shape, options);
  ASSERT_TRUE(fit.Ok) << fit.Note;
  // Exact equality on purpose: a held value must come back unchanged, not merely close after some
  // scaling inside the fit.
  EXPECT_EQ(fit.Fitted.Nugget, 0.2);
  EXPECT_EQ(fit.Fitted.Structures[0].Range, 60.0);
  EXPECT_EQ(fit.Fitted.Structures[1].PartialSill, 1.0);
  EXPECT_EQ(fit.Fitted.Anis->Ratio, 0.5);
  ExpectSameModel(fit.Fitted, truth, 1e-4);
  EXPECT_TRUE(fit.Profile.Ratios.empty()) << "a held ratio is not searched";

  // Held away from the truth: the fit is the best with the holds, not the truth.
  options.FixedNugget = 0.0;
  const NestedFitResult held = FitNestedModel(v, shape, options);
  ASSERT_TRUE(held.Ok) << held.Note;
  // A nugget of 0 is a value to hold, not a sign for "free". The data have a nugget of 0.2, so the
  // criterion cannot fall to nearly 0 any more.
  EXPECT_EQ(held.Fitted.Nugget, 0.0);
  EXPECT_GT(held.WeightedSS, 1e-6);
}

// The npairs/h2 criterion of `m` on the omnidirectional bins, computed here
// from the formulas above.
double ScanCriterion(const Variogram& v, const VariogramModel& m) {
  double sum = 0.0;
  for (std::size_t k = 1; k < v.Bins.size(); ++k) {
    const LagBin& bin = v.Bins[k];
    // Skips unfilled bins, which have no pairs to weigh. The loop itself starts at 1 because slot
    // 0 holds no data.
    if (bin.PairCount < 1) continue;
    const double r = bin.Semivariance - Truth(m, bin.MeanDistance, 0);
    sum += static_cast<double>(bin.PairCount) / (bin.MeanDistance * bin.MeanDistance) * r * r;
  }
  return sum;
}

TEST(FitNestedModel, WithAllButOneParameterHeldTheRestIsTheOneDimensionalOptimum) {
  // Meuse's bins, Sph + Sph with everything held but one parameter: the
  // free range against a fine scan and golden sections here; a free
  // partial sill or nugget against its closed form (the criterion is a
  // parabola in it).
  const Variogram meuse = MeuseOmni();
  // The second range of 0 is only a place to write to: the lambda below sets it before each
  // evaluation.
  const VariogramModel held = Nested(0.05, {{Model::Spherical, 0.3, 300, {}}, {Model::Spherical, 0.35, 0, {}}});
  NestedFitOptions options;
  options.FixedNugget = 0.05;
  options.FixedStructures = {{0.3, 300.0}, {0.35, std::nullopt}};
  const NestedFitResult fit = FitNestedModel(meuse, Shape({Model::Spherical, Model::Spherical}), options);
  ASSERT_TRUE(fit.Ok) << fit.Note;
  EXPECT_EQ(fit.Fitted.Nugget, 0.05);
  EXPECT_EQ(fit.Fitted.Structures[0].PartialSill, 0.3);
  EXPECT_EQ(fit.Fitted.Structures[0].Range, 300.0);
  EXPECT_EQ(fit.Fitted.Structures[1].PartialSill, 0.35);
  const auto at = [&](double a) {
    VariogramModel m = held;
    m.Structures[1].Range = a;
    return ScanCriterion(meuse, m);
  };
  double best_a = 0, best = INFINITY;
  const int steps = 20000;
  for (int i = 0; i <= steps; ++i) {
    // A geometric grid from 20 to 4000: each step multiplies the range by 200^(1/20000), about
    // 1.000265, so the resolution is relative and equally fine at both ends.
    const double a = 20.0 * std::pow(4000.0 / 20.0, static_cast<double>(i) / steps);
    if (const double c = at(a); c < best) best = c, best_a = a;
  }
  // One grid step to either side of the best point, which encloses the minimum as long as the
  // criterion has a single dip there.
  double lo = best_a / std::pow(200.0, 1.0 / steps), hi = best_a * std::pow(200.0, 1.0 / steps);
  for (int i = 0; i < 200; ++i) {
    // 0.381966 is 1 - 0.618034, the golden section. Each pass keeps about 61.8% of the interval,
    // so 200 passes shrink it down to what a double can resolve.
    const double m1 = lo + (hi - lo) * 0.381966, m2 = hi - (hi - lo) * 0.381966;
    if (at(m1) < at(m2)) hi = m2;
    else lo = m1;
  }
  ASSERT_GT(best_a, 200) << "the scan's optimum lies inside the scanned range";
  // The range gets a looser tolerance than the criterion below. Near its minimum the criterion is
  // flat, so a small error in the range changes the sum only in second order.
  EXPECT_LT(Relative(fit.Fitted.Structures[1].Range, (lo + hi) / 2), 1e-5);
  EXPECT_LT(Relative(fit.WeightedSS, at((lo + hi) / 2)), 1e-8);

  // A free partial sill: s = sum w f (g - rest) / sum w f^2; a free nugget:
  // n = sum w (g - rest) / sum w.
  for (const bool free_sill : {true, false}) {
    SCOPED_TRACE(free_sill ? "partial sill free" : "nugget free");
    NestedFitOptions linear;
    // The two passes swap roles: either the nugget is held at 0.05 and the second partial sill is
    // free, or the nugget is free and that partial sill is held at 0.15.
    linear.FixedNugget = free_sill ? std::optional<double>(0.05) : std::nullopt;
    const double sill2 = 0.15;  // when held: low enough for a nugget above 0
    linear.FixedStructures = {{0.3, 300.0}, {free_sill ? std::nullopt : std::optional<double>(sill2), 900.0}};
    double num = 0, den = 0;
    for (std::size_t k = 1; k < meuse.Bins.size(); ++k) {
      const LagBin& bin = meuse.Bins[k];
      const double w = static_cast<double>(bin.PairCount) / (bin.MeanDistance * bin.MeanDistance);
      // The factor that multiplies the free parameter at this bin: the structure's rise for a
      // partial sill, 1 for the nugget. What the held parameters contribute goes into rest.
      const double f = free_sill ? Rise(Model::Spherical, bin.MeanDistance, 900) : 1.0;
      const double rest = 0.3 * Rise(Model::Spherical, bin.MeanDistance, 300) +
                          (free_sill ? 0.05 : sill2 * Rise(Model::Spherical, bin.MeanDistance, 900));
      num += w * f * (bin.Semivariance - rest);
      den += w * f * f;
    }
    const NestedFitResult one = FitNestedModel(meuse, Shape({Model::Spherical, Model::Spherical}), linear);
    ASSERT_TRUE(one.Ok) << one.Note;
    // The closed form knows no lower bound, while partial sills and nugget are not meant to go
    // below 0. The two answers can agree only if the unbounded optimum is positive.
    ASSERT_GT(num / den, 0);
    EXPECT_LT(Relative(free_sill ? one.Fitted.Structures[1].PartialSill : one.Fitted.Nugget, num / den), 1e-9);
    EXPECT_EQ(one.Fitted.Structures[1].Range, 900.0);
  }
}

TEST(FitNestedModel, RangesStopAtTheirBoundAndSaySo) {
  // Bins to 490 of a structure of range 2000: its range would run away.
  const VariogramModel truth = Nested(0.1, {{Model::Spherical, 0.5, 60, {}}, {Model::Spherical, 1.0, 2000, {}}});
  const Variogram v = ExactVariogram(truth, {});
  const VariogramModel shape = Shape({Model::Spherical, Model::Spherical});
  const NestedFitResult by_default = FitNestedModel(v, shape);
  ASSERT_TRUE(by_default.Ok) << by_default.Note;
  EXPECT_NEAR(by_default.Fitted.Structures[1].Range, 3 * 490.0, 1e-6) << "3 times the largest distance";
  // Only part of the note is searched for, so it may say more around this text.
  EXPECT_NE(by_default.Note.find("stopped at the bound of the ranges: a range is 1470, 3 times the maximum distance"), std::string::npos)
      << by_default.Note;
  EXPECT_DOUBLE_EQ(by_default.Box.RangeHigh, 1470.0);

  NestedFitOptions bounded;
  bounded.RangeMax = 400;
  const NestedFitResult given = FitNestedModel(v, shape, bounded);
  ASSERT_TRUE(given.Ok) << given.Note;
  EXPECT_NEAR(given.Fitted.Structures[1].Range, 400.0, 1e-6);
  EXPECT_NE(given.Note.find("a range is 400, the bound given"), std::string::npos) << given.Note;

  // A held range beyond the bound stays as given.
  bounded.FixedStructures = {{}, {std::nullopt, 2000.0}};
  const NestedFitResult held = FitNestedModel(v, shape, bounded);
  ASSERT_TRUE(held.Ok) << held.Note;
  EXPECT_EQ(held.Fitted.Structures[1].Range, 2000.0);
  // With the long range held at its true value, the remaining parameters have an exact solution
  // again. The short range of 60 lies well within the bound of 400.
  ExpectSameModel(held.Fitted, truth, 1e-4);

  // One isotropic structure: FitModel's fit unless a bound is given.
  const NestedFitResult single = FitNestedModel(v, Shape({Model::Spherical}));
  const FitResult classic = FitModel(v, Model::Spherical);
  ASSERT_TRUE(single.Ok && classic.Ok);
  EXPECT_EQ(single.Fitted.Structures[0].Range, classic.Range);
  // Makes sure the bound of 50 set below really bites: if the free fit ended under it, the bounded
  // fit would prove nothing.
  ASSERT_GT(classic.Range, 50.0);
  NestedFitOptions low;
  low.RangeMax = 50;
  const NestedFitResult single_bounded = FitNestedModel(v, Shape({Model::Spherical}), low);
  ASSERT_TRUE(single_bounded.Ok) << single_bounded.Note;
  EXPECT_LE(single_bounded.Fitted.Structures[0].Range, 50.0 * (1 + 1e-12));

  low.RangeMax = 0.0;
  // A bound of 0 is refused with a message and not read as "no bound".
  const NestedFitResult refused = FitNestedModel(v, shape, low);
  EXPECT_FALSE(refused.Ok);
  EXPECT_EQ(refused.Note, "The bound of the ranges must be a number greater than 0.");
}

TEST(FitNestedModel, TwoDirectionsFitTheRatioWithTheAzimuthHeldOrNothing) {
  // Two perpendicular directions cannot tell azimuth and ratio apart: a fit
  // of both is refused; with the azimuth held the ratio is found.
  const VariogramModel truth = Nested(0.1, {{Model::Spherical, 1.0, 300, {}}}, Anisotropy{30, 0.5});
  // The directions lie on the axes of the truth. Each shows one apparent range, 300 along 30
  // degrees and 300 * 0.5 = 150 along 120, which is too little for three unknowns: range, ratio
  // and azimuth.
  const Variogram v = ExactVariogram(truth, {30, 120});
  NestedFitOptions options;
  options.FitAnisotropy = true;
  const NestedFitResult both = FitNestedModel(v, Shape({Model::Spherical}), options);
  EXPECT_FALSE(both.Ok);
  EXPECT_EQ(both.Note, "Two directions cannot tell the azimuth and the ratio apart: nothing was fitted. Hold the azimuth (or the "
                       "ratio), or calculate three or more directions.");
  options.FixedAzimuth = 30;
  const NestedFitResult ratio = FitNestedModel(v, Shape({Model::Spherical}), options);
  ASSERT_TRUE(ratio.Ok) << ratio.Note;
  EXPECT_EQ(ratio.Fitted.Anis->Azimuth, 30.0);
  ExpectSameModel(ratio.Fitted, truth, 1e-4);
  // Holding the azimuth settles the question fully, so no warning may remain in the note.
  EXPECT_TRUE(ratio.Note.empty()) << ratio.Note;
}

TEST(FitNestedModel, HoldsTakeTheModelsValues) {
  const VariogramModel model = Nested(0.2, {{Model::Spherical, 0.5, 60, {}}, {Model::Exponential, 1.0, 300, {}}}, Anisotropy{70, 0.5});
  ParameterHolds holds;
  EXPECT_FALSE(holds.Any());
  holds.Nugget = true;
  holds.Range[1] = true;
  holds.PartialSill[0] = true;
  holds.Ratio = true;
  holds.RangeMax = 900;
  EXPECT_TRUE(holds.Any());
  // Each flag set in the holds turns into the model's own value in the options, at the same
  // structure index; whatever is not flagged stays nullopt and is fitted. RangeMax is itself a
  // number and is passed on as it is.
  const NestedFitOptions options = WithHolds({}, model, holds);
  EXPECT_EQ(options.FixedNugget, 0.2);
  ASSERT_EQ(options.FixedStructures.size(), 2u);
  EXPECT_EQ(options.FixedStructures[0].PartialSill, 0.5);
  EXPECT_FALSE(options.FixedStructures[0].Range.has_value());
  EXPECT_FALSE(options.FixedStructures[1].PartialSill.has_value());
  EXPECT_EQ(options.FixedStructures[1].Range, 300.0);
  EXPECT_FALSE(options.FixedAzimuth.has_value());
  EXPECT_EQ(options.FixedRatio, 0.5);
  EXPECT_EQ(options.RangeMax, 900.0);
}

TEST(FitNestedModel, ValuesFromTinyToHugeFitAlike) {
  const VariogramModel truth = Nested(0.2, {{Model::Spherical, 0.5, 60, {}}, {Model::Gaussian, 1.0, 300, {}}});
  const NestedFitResult base = FitNestedModel(ExactVariogram(truth, {}), Shape({Model::Spherical, Model::Gaussian}));
  ASSERT_TRUE(base.Ok);
  // The scales are extreme enough to upset arithmetic on the raw numbers. In the last pair, 1 /
  // h^2 brings 1e12 and g^2 brings 1e300, together 1e312 and beyond the largest double of about
  // 1.8e308.
  for (const auto& [scale_h, scale_g] : {std::pair{1e-100, 1e-150}, std::pair{1e100, 1e150}, std::pair{1e-6, 1e150}}) {
    SCOPED_TRACE(std::to_string(scale_h) + " " + std::to_string(scale_g));
    const NestedFitResult fit = FitNestedModel(ExactVariogram(truth, {}, scale_h, scale_g), Shape({Model::Spherical, Model::Gaussian}));
    ASSERT_TRUE(fit.Ok) << fit.Note;
    // Compared with the unscaled fit and not with the truth: changing units must change the answer
    // by exactly those units, whatever small error the fit itself has.
    EXPECT_LT(Relative(fit.Fitted.Nugget, base.Fitted.Nugget * scale_g), 1e-6);
    for (std::size_t i = 0; i < 2; ++i) {
      EXPECT_LT(Relative(fit.Fitted.Structures[i].PartialSill, base.Fitted.Structures[i].PartialSill * scale_g), 1e-6);
      EXPECT_LT(Relative(fit.Fitted.Structures[i].Range, base.Fitted.Structures[i].Range * scale_h), 1e-6);
    }
    EXPECT_TRUE(std::isfinite(fit.WeightedSS));
  }
}

TEST(FitNestedModel, TheNextBasinIsTheFlatModelBelowTheSmallestDistance) {
  // Bins at 10, 20, ..., 600 of 0.1 + 0.5 Sph(50) + 1 Sph(400), 100 pairs
  // each, fitted with one Spherical. Its criterion against the range has
  // one dip inside (near 150) and, for every range below the first bin's
  // 10, one plateau: the structure is at its sill at every bin, so the
  // model is the flat line n + c, the other basin. That line's best value
  // is the weighted mean of g, its criterion computed here by hand.
  std::vector<Bin> bins;
  for (int k = 1; k <= 60; ++k) {
    const double h = 10.0 * k;
    bins.push_back({h, 100, 0.1 + 0.5 * Rise(Model::Spherical, h, 50) + 1.0 * Rise(Model::Spherical, h, 400)});
  }
  const Variogram v = VariogramOf(bins);
  // For a constant model the weighted sum of squares is smallest at the weighted mean, swg / sw.
  // The short distances dominate it: the weight is 100 / 10^2 = 1 at the first bin and about
  // 0.00028 at 600.
  double sw = 0, swg = 0;
  for (const Bin& b : bins) {
    const double w = static_cast<double>(b.Pairs) / (b.H * b.H);
    sw += w;
    swg += w * b.G;
  }
  double flat = 0;
  for (const Bin& b : bins) flat += static_cast<double>(b.Pairs) / (b.H * b.H) * (b.G - swg / sw) * (b.G - swg / sw);
  const NestedFitResult fit = FitNestedModel(v, Shape({Model::Spherical}));
  ASSERT_TRUE(fit.Ok) << fit.Note;
  ASSERT_TRUE(fit.NextBasinSS.has_value()) << "the plateau is a basin of its own";
  EXPECT_LT(Relative(*fit.NextBasinSS, flat), 1e-9);
  EXPECT_LT(fit.WeightedSS, flat * 0.1);
  // A single structure has to compromise between the true ranges of 50 and 400, so its best range
  // falls between them.
  EXPECT_GT(fit.Fitted.Structures[0].Range, 100);
  EXPECT_LT(fit.Fitted.Structures[0].Range, 200);
}

TEST(FitNestedModel, OneIsotropicStructureReachesTheScannedOptimumAndIsNeverWorseThanGstat) {
  // The optimum by brute force (scripts/single-structure-scan.py: a scan of
  // 100,001 ranges, the sills exact at each, then golden sections), and R's
  // gstat 2.1-0 (scripts/gstat-single-oracle.R: fit.variogram, fit.method
  // 7, restarted from its own answer until it stood still). gstat lets the
  // Exponential's nugget go below 0, where ours stays at 0, and stops short
  // of the Gaussian's optimum (at 386.5, where the scan's criterion still falls).
  const struct {
    Model type;
    double nugget, psill, range, wss;  // the scan's
    double gstat_wss;
  } cases[] = {
      {Model::Spherical, 0.050660439297759624, 0.5906058337415615, 897.00641658623522, 9.0111943242337899e-06, 9.0111943242337933e-06},
      {Model::Exponential, 0, 0.71865831060156204, 449.76490164533573, 1.6283275317195664e-05, 1.628050969022237e-05},
      {Model::Gaussian, 0.12435699784114232, 0.50507073938327551, 411.4378636198623, 1.761550556687197e-05, 1.915071894583462e-05},
  };
  const Variogram meuse = MeuseOmni();
  for (const auto& c : cases) {
    SCOPED_TRACE(ModelNameText(c.type));
    const NestedFitResult fit = FitNestedModel(meuse, Shape({c.type}));
    ASSERT_TRUE(fit.Ok) << fit.Note;
    ASSERT_EQ(fit.Fitted.Structures.size(), 1u);
    EXPECT_LE(fit.WeightedSS, c.wss * (1 + 1e-9));
    EXPECT_LT(Relative(fit.WeightedSS, c.wss), 1e-7);
    // An absolute tolerance, since the Exponential's expected nugget is 0.
    EXPECT_NEAR(fit.Fitted.Nugget, c.nugget, 1e-5);
    EXPECT_LT(Relative(fit.Fitted.Structures[0].PartialSill, c.psill), 1e-4);
    EXPECT_LT(Relative(fit.Fitted.Structures[0].Range, c.range), 1e-4);
    // The Exponential is left out of the "never worse" check because gstat's sum is the lower one
    // there, 1.62805e-05 against 1.62833e-05. That is a gap of about 0.02%, well within the 1e-3
    // allowed.
    if (c.type != Model::Exponential) EXPECT_LE(fit.WeightedSS, c.gstat_wss * (1 + 1e-9));
    else EXPECT_LT(Relative(fit.WeightedSS, c.gstat_wss), 1e-3) << "the nugget held at 0 costs little";
  }
}

// What the header promises: one isotropic structure is FitModel's fit, to the bit.
TEST(FitNestedModel, OneIsotropicStructureIsTheClassicFit) {
  const Variogram meuse = MeuseOmni();
  for (const Model model : {Model::Spherical, Model::Exponential, Model::Gaussian, Model::Power, Model::Linear}) {
    for (const Weighting w : {Weighting::PairsOverH2, Weighting::Cressie}) {
      SCOPED_TRACE(std::string(ModelNameText(model)) + " " + std::string(WeightingName(w)));
      NestedFitOptions options;
      options.Weights = w;
      FitOptions classic_options;
      // The two fits take separate option types, so the weighting must be set in both, or they
      // would minimise different criteria.
      classic_options.Weights = w;
      const FitResult classic = FitModel(meuse, model, classic_options);
      const NestedFitResult fit = FitNestedModel(meuse, Shape({model}), options);
      ASSERT_TRUE(fit.Ok) << fit.Note;
      // FitModel's result is turned into a VariogramModel first, so that nugget, partial sill,
      // range and type are compared in one exact equality.
      EXPECT_EQ(fit.Fitted, ClassicModel(model, classic.Nugget, classic.Sill, classic.Range));
      EXPECT_EQ(fit.WeightedSS, classic.WeightedSS);
    }
  }
}

TEST(FitNestedModel, CressieIsNeverWorseThanTheLeastSquaresFitByItsOwnCriterion) {
  const Variogram meuse = MeuseOmni();
  NestedFitOptions cressie;
  cressie.Weights = Weighting::Cressie;
  const NestedFitResult fit = FitNestedModel(meuse, Shape({Model::Spherical, Model::Exponential}), cressie);
  ASSERT_TRUE(fit.Ok) << fit.Note;
  EXPECT_LT(Relative(NestedCriterion(meuse, fit.Fitted, cressie), fit.WeightedSS), 1e-12);
  // Each least-squares fit is a candidate that the Cressie fit could have chosen too. If one of
  // them scored lower by the Cressie criterion, the Cressie search would have missed its optimum.
  for (const Weighting other : {Weighting::PairsOverH2, Weighting::Pairs, Weighting::Ordinary}) {
    NestedFitOptions options;
    options.Weights = other;
    const NestedFitResult least_squares = FitNestedModel(meuse, Shape({Model::Spherical, Model::Exponential}), options);
    ASSERT_TRUE(least_squares.Ok);
    // The candidate is scored with the cressie options, not with those it was fitted with: sums
    // under different weightings cannot be compared.
    EXPECT_LE(fit.WeightedSS, NestedCriterion(meuse, least_squares.Fitted, cressie) * (1 + 1e-9));
  }
}

TEST(FitNestedModel, DegenerateDataGiveAMessageOrAFiniteFit) {
  // Flat semivariances: a pure nugget.
  std::vector<Bin> flat;
  for (int k = 1; k <= 10; ++k) flat.push_back({10.0 * k, 50, 3.0});
  const NestedFitResult pure = FitNestedModel(VariogramOf(flat), Shape({Model::Spherical, Model::Exponential}));
  ASSERT_TRUE(pure.Ok) << pure.Note;
  // Only the total is checked, because the split is not unique: a Spherical with a range below the
  // first distance of 10 is as flat as a nugget.
  EXPECT_NEAR(pure.Fitted.TotalSill(), 3.0, 1e-9);
  EXPECT_NE(pure.Note.find("pure nugget"), std::string::npos) << pure.Note;
  // Every value zero; and a single bin.
  std::vector<Bin> zero = flat;
  for (Bin& b : zero) b.G = 0.0;
  // All zeros leave nothing to scale by, and one bin cannot determine the nugget, two partial
  // sills and two ranges. The fit must still succeed with finite numbers, but which numbers is
  // left open.
  for (const Variogram& v : {VariogramOf(zero), VariogramOf({{10.0, 5, 1.0}})}) {
    const NestedFitResult fit = FitNestedModel(v, Shape({Model::Spherical, Model::Spherical}));
    ASSERT_TRUE(fit.Ok) << fit.Note;
    EXPECT_TRUE(std::isfinite(fit.WeightedSS));
    EXPECT_TRUE(std::isfinite(fit.Fitted.Nugget));
    for (const Structure& s : fit.Fitted.Structures) EXPECT_TRUE(std::isfinite(s.PartialSill) && std::isfinite(s.Range));
  }
}

TEST(FitNestedModel, WhatCannotBeFittedIsSaid) {
  const Variogram meuse = MeuseOmni();
  const Variogram directions = MeuseDirections();
  NestedFitOptions anisotropic;
  anisotropic.FitAnisotropy = true;
  NestedFitOptions cressie;
  cressie.Weights = Weighting::Cressie;
  NestedFitOptions many_pairs;
  many_pairs.MinPairs = 100000;
  // Starts from the anisotropic options and is used with directional bins, so that the ratio is
  // the only thing wrong in that case.
  NestedFitOptions bad_ratio = anisotropic;
  bad_ratio.FixedRatio = 1.5;
  NestedFitOptions bad_range;
  bad_range.FixedStructures = {{std::nullopt, 0.0}};
  std::vector<Bin> zero;
  for (int k = 1; k <= 5; ++k) zero.push_back({10.0 * k, 50, 0.0});
  // Each case owns its variogram, shape and options. The notes are compared in full, so rewording
  // a message in the fit means changing it here as well.
  const struct {
    const char* name;
    Variogram v;
    VariogramModel shape;
    NestedFitOptions options;
    std::string note;
  } cases[] = {
      {"no structure", meuse, Shape({}), {}, "The model has no structure to fit."},
      {"four structures", meuse, Shape({Model::Spherical, Model::Spherical, Model::Spherical, Model::Spherical}), {},
       "At most 3 structures can be fitted."},
      {"Power nested", meuse, Shape({Model::Power, Model::Spherical}), {},
       "Power and Linear are fitted alone: not nested with other structures and without an anisotropy."},
      {"anisotropy without directions", meuse, Shape({Model::Spherical}), anisotropic,
       "An anisotropy is fitted to directional bins: calculate the variogram in at least two directions (three or more tell the "
       "ratio and the azimuth apart)."},
      {"no bins", meuse, Shape({Model::Spherical, Model::Spherical}), many_pairs, "No bin has at least 100000 pairs: nothing to fit."},
      {"Cressie on zeros", VariogramOf(zero), Shape({Model::Spherical, Model::Spherical}), cressie,
       "Every semivariance is 0: the Cressie criterion (a ratio to the model) cannot be used."},
      {"ratio above 1", directions, Shape({Model::Spherical}), bad_ratio, "The fixed ratio must lie in (0, 1]."},
      {"range 0", meuse, Shape({Model::Spherical, Model::Spherical}), bad_range, "A fixed range must be a number greater than 0."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const NestedFitResult fit = FitNestedModel(c.v, c.shape, c.options);
    // Invalid input is reported through Ok and Note, so a caller has to look at Ok before using
    // Fitted.
    EXPECT_FALSE(fit.Ok);
    EXPECT_EQ(fit.Note, c.note);
  }
}

}  // namespace
}  // namespace kardelo
