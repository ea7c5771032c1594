/*
 * Tests the variogram model fitting against reference fits from R gstat, a brute-force grid
 * search, curves sampled from known models and degenerate input. Tables of bins go through
 * StateOf, which wraps them in a Variogram; FitModel then fits that state, and FitCriterion scores
 * any given set of parameters on the same state. Comparing the two checks the minimiser separately
 * from the criterion it minimises. Helpers take the weighting through FitOptions, and a comparison
 * of two criteria means something only when both use the same weighting.
 */
#include "core/models/Fitting.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/models/Models.h"

namespace kardelo {
namespace {

// Twenty bins drawn from a Spherical model (nugget 100, sill 1100, range
// 300) with 4 % noise: distance, pairs, semivariance.
struct Bin {
  // The tables and inline literals are positional, so the order distance, pairs, semivariance must
  // stay as it is.
  double H;
  std::int64_t Pairs;
  double G;
};
constexpr Bin kSynthetic[] = {
    {13.942997, 219, 168.130364},  {40.215292, 271, 296.092826},  {62.347994, 320, 424.142585},
    {87.419133, 335, 529.948277},  {114.547115, 419, 657.965417}, {140.764599, 466, 767.178923},
    {165.462618, 473, 853.728734}, {192.150811, 507, 927.666186}, {212.865531, 537, 959.643258},
    {238.084358, 604, 1111.986867}, {265.833481, 632, 1066.402278}, {287.357607, 662, 1092.702226},
    {316.082400, 715, 1077.094026}, {339.719106, 747, 1153.720538}, {366.766277, 811, 1102.132872},
    {390.151179, 862, 1157.474718}, {416.376672, 867, 1121.885160}, {439.508737, 935, 1097.259685},
    {462.911907, 959, 1163.386286}, {491.587425, 1004, 1115.938721},
};

// Element 0 of Bins is a default LagBin placed ahead of the data, so bins[k] lands at index k + 1
// and BinCount leaves the extra element out. Twenty bins at interval 25 give 21 elements, BinCount
// 20 and MaxDistance 500.
Variogram StateOf(const std::vector<Bin>& bins, double interval = 25) {
  Variogram state;
  state.Bins.assign(1, LagBin{});
  for (std::size_t k = 0; k < bins.size(); ++k) {
    LagBin bin;
    // BinDistance is the nominal upper edge and MeanDistance the measured mean: the first
    // synthetic bin has 25 and 13.94.
    bin.BinDistance = interval * static_cast<double>(k + 1);
    bin.MeanDistance = bins[k].H;
    bin.PairCount = bins[k].Pairs;
    bin.Semivariance = bins[k].G;
    state.Bins.push_back(bin);
  }
  state.Grid.BinCount = static_cast<std::int32_t>(bins.size());
  state.Grid.BinInterval = interval;
  state.Grid.MaxDistance = interval * static_cast<double>(bins.size());
  return state;
}
Variogram Synthetic() { return StateOf({std::begin(kSynthetic), std::end(kSynthetic)}); }

// The error is relative to b, so the reference value belongs second. The floor of 1e-300 avoids
// 0/0 when both are zero, which gives 0; a zero reference against a nonzero a gives a huge number
// and fails the check.
double Relative(double a, double b) { return std::fabs(a - b) / std::max(std::fabs(b), 1e-300); }

// Only the weighting is set; the other options keep their defaults, so no parameter is held.
FitOptions With(Weighting weighting) {
  FitOptions options;
  options.Weights = weighting;
  return options;
}

// One fit by R gstat 2.1-0 (fit.variogram, scripts/gstat-fit-oracle.R):
// nugget, partial sill, range and its SSErr. gstat's weights: method 7
// n/h^2, 6 none, 1 n.
struct GstatFit {
  Model model;
  Weighting weighting;
  // psill is the part above the nugget, whereas FitCriterion and FitResult use the total sill:
  // 96.98 + 1019.00 = 1115.98 in the first synthetic row.
  double nugget, psill, range, ss;
  bool optimum;  // false where gstat stops short of the optimum or leaves the model's domain
};

// Both programs mean the same criterion (ours at gstat's parameters is its
// SSErr); where gstat reaches the optimum ours is the same fit, elsewhere
// ours is lower by at least `margin`.
void ExpectGstatAgreement(const Variogram& state, const std::vector<GstatFit>& fits, double margin) {
  for (const GstatFit& c : fits) {
    SCOPED_TRACE(std::string(ModelNameText(c.model)) + " " + std::string(WeightingName(c.weighting)));
    const FitOptions options = With(c.weighting);
    // Checked before fitting: if the criteria differed, comparing the two minima below would prove
    // nothing.
    EXPECT_LT(Relative(FitCriterion(state, c.model, c.nugget, c.nugget + c.psill, c.range, options), c.ss), 1e-9);
    const FitResult fit = FitModel(state, c.model, options);
    // A failed ASSERT returns from this helper only, so the remaining rows are skipped while the
    // calling test goes on.
    ASSERT_TRUE(fit.Ok) << fit.Note;
    EXPECT_LE(fit.WeightedSS, c.ss * (1 + 1e-9));
    // The reported sum must belong to the reported parameters, so it is recomputed from them; this
    // catches a result whose parameters were changed after scoring.
    EXPECT_LT(Relative(fit.WeightedSS, FitCriterion(state, c.model, fit.Nugget, fit.Sill, fit.Range, options)), 1e-12);
    if (c.optimum) {
      // The parameters get a looser tolerance than the sum because the criterion is flat around
      // its minimum: a relative shift of 1e-3 in a parameter changes the sum only by the order of
      // 1e-6.
      EXPECT_LT(Relative(fit.Nugget, c.nugget), 1e-3);
      EXPECT_LT(Relative(fit.Sill - fit.Nugget, c.psill), 1e-3);
      EXPECT_LT(Relative(fit.Range, c.range), 1e-3);
      EXPECT_LT(Relative(fit.WeightedSS, c.ss), 1e-6);
    } else {
      // With margin 0.01, a gstat sum of 1300.29 requires ours to be below 1287.29.
      EXPECT_LT(fit.WeightedSS, c.ss * (1 - margin)) << "gstat stops short here";
    }
  }
}

TEST(FitModel, AgreesWithGstatWhereGstatReachesTheOptimumAndBeatsItElsewhere) {
  // For the Gaussian model gstat stops short of the optimum.
  ExpectGstatAgreement(Synthetic(),
                       {
                           {Model::Spherical, Weighting::PairsOverH2, 96.981566748419382, 1019.0031847768109, 299.11399675455488, 131.59022627419034, true},
                           {Model::Spherical, Weighting::Ordinary, 104.67214354112775, 1015.8788530783582, 304.74162134468412, 13852.409551513078, true},
                           {Model::Spherical, Weighting::Pairs, 108.66562840446832, 1013.5171825219888, 306.41035486294589, 9825979.9529300518, true},
                           {Model::Exponential, Weighting::PairsOverH2, 70.625950560164483, 1222.918189206745, 174.60501128371661, 573.28840312625118, true},
                           {Model::Gaussian, Weighting::PairsOverH2, 158.81653836059837, 881.64452606945019, 112.62488157922624, 1300.2909728136656, false},
                           {Model::Gaussian, Weighting::Ordinary, 211.50173386771783, 901.82773762765669, 140.36913344706542, 24804.935320685618, false},
                           {Model::Gaussian, Weighting::Pairs, 179.26848062778774, 947.46209663746163, 93.79245921650228, 141205693.72853228, false},
                       },
                       0.01);
}

// The meuse zinc survey (R package sp, 155 samples, ppm) in bins of 100 m
// to 1,500 m: mean distance, pairs, semivariance.
constexpr Bin kMeuse[] = {
    {77.018978104585059, 52, 37096.269230769234},   {156.06668310736291, 262, 71711.29198473283},
    {251.94208737301255, 382, 80532.621727748687},  {351.32464940459096, 430, 105605.90581395349},
    {449.8104589277001, 475, 117984.58631578948},   {547.3867120857841, 503, 133647.42147117297},
    {648.9176264109891, 525, 142229.88571428572},   {749.37404957975798, 565, 152057.17168141593},
    {851.35872210092248, 535, 170659.28691588785},  {950.02457100179436, 530, 159000.66320754716},
    {1048.6646586993108, 487, 173061.80903490761},  {1150.8178080049029, 483, 171477.48343685301},
    {1249.4997598338427, 431, 159297.83990719257},  {1348.7513614207426, 419, 173958.49642004774},
    {1449.8420997783403, 427, 150212.23536299766},
};

// The bins are 100 wide, so the interval is passed explicitly; the default of 25 would put the
// first bin's edge below its mean distance of 77. Semivariances here are about a hundred times the
// synthetic ones, so the fit is also tried at another magnitude.
TEST(FitModel, AgreesWithGstatOnTheMeuseSurvey) {
  // gstat's Gaussian fits stop short (method 1 lets the range fall to 32 m).
  ExpectGstatAgreement(StateOf({std::begin(kMeuse), std::end(kMeuse)}, 100),
                       {
                           {Model::Spherical, Weighting::PairsOverH2, 27635.130979085774, 135697.96788133614, 896.50321672126506, 1819291.4521227423, true},
                           {Model::Spherical, Weighting::Ordinary, 28950.868901343609, 135898.92411514625, 946.34796644069172, 758496027.31626904, true},
                           {Model::Spherical, Weighting::Pairs, 35817.61129256311, 129614.36538014234, 985.58495340914862, 291466283297.05206, true},
                           {Model::Exponential, Weighting::PairsOverH2, 13503.630376353596, 164748.40688999055, 422.12271685838891, 1364230.7859920259, true},
                           {Model::Gaussian, Weighting::PairsOverH2, 39509.420048719971, 110306.24649057718, 340.55707098995191, 3693480.2213899619, false},
                           {Model::Gaussian, Weighting::Ordinary, 44618.283649880519, 118928.93574707471, 434.60633428064051, 1034371324.9210079, false},
                           {Model::Gaussian, Weighting::Pairs, 44357.190523834353, 119274.07464528797, 32.301717864146319, 9125195392100.082, false},
                       },
                       0.02);
}

// The smallest criterion on a dense grid over nugget, partial sill (or
// 0.5 a^2) and range: the fit must never do worse.
double GridMinimum(const Variogram& state, Model model, const FitOptions& options) {
  const bool bounded = ModelUsesSill(model);
  double best = std::numeric_limits<double>::infinity();
  // A held nugget needs a single pass; otherwise 61 values from 0 to 400 are tried.
  for (int i = 0; i <= (options.FixedNugget ? 0 : 60); ++i) {
    const double nugget = options.FixedNugget ? *options.FixedNugget : 400.0 * i / 60;
    for (int j = 0; j <= 60; ++j) {
      if (bounded) {
        const double psill = 2000.0 * j / 60;
        // Range starts at k = 1, so zero is never tried. A bounded model with a free nugget costs
        // 61 * 61 * 120 = 446,520 evaluations.
        for (int k = 1; k <= 120; ++k) {
          const double range = 1000.0 * k / 120;
          // Keeping best as the first argument matters: std::min returns its first argument when
          // the second is NaN, so an undefined criterion cannot replace the minimum.
          best = std::min(best, FitCriterion(state, model, nugget, nugget + psill, range, options));
        }
      } else {
        const double shape = (model == Model::Power ? 0.3 : 5.0) * j / 60;
        // Models without a sill take the nugget in its place, and the swept shape goes in as the
        // range argument.
        best = std::min(best, FitCriterion(state, model, nugget, nugget, shape, options));
      }
    }
  }
  return best;
}

// Cressie weighting has no row in the gstat tables, so the grid is its independent check here.
TEST(FitModel, NeverWorseThanADenseGrid) {
  const Variogram state = Synthetic();
  for (const Weighting weighting : {Weighting::PairsOverH2, Weighting::Pairs, Weighting::Ordinary, Weighting::Cressie}) {
    for (const Model model : {Model::Spherical, Model::Exponential, Model::Gaussian, Model::Power, Model::Linear}) {
      SCOPED_TRACE(std::string(ModelNameText(model)) + " " + std::string(WeightingName(weighting)));
      const FitOptions options = With(weighting);
      const FitResult fit = FitModel(state, model, options);
      ASSERT_TRUE(fit.Ok) << fit.Note;
      EXPECT_GE(fit.Nugget, 0.0);
      EXPECT_GE(fit.Sill, fit.Nugget);
      EXPECT_GT(fit.Range, 0.0);
      // The grid points are all admissible parameters, so a true minimum cannot lie above them;
      // the factor leaves room for rounding only.
      EXPECT_LE(fit.WeightedSS, GridMinimum(state, model, options) * (1 + 1e-12));
    }
  }
}

TEST(FitModel, RecoversExactModels) {
  // Bins computed from the models themselves: every weighting finds them.
  const struct {
    Model model;
    // Power and Linear have no sill of their own, so their rows repeat the nugget there.
    double nugget, sill, range;
  } cases[] = {
      {Model::Spherical, 20, 120, 240}, {Model::Exponential, 0, 50, 80}, {Model::Gaussian, 5, 30, 150},
      {Model::Power, 3, 3, 0.05},       {Model::Linear, 7, 7, 0.8},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(ModelNameText(c.model)));
    const ModelCurve truth = SampleModelCurve(ClassicModel(c.model, c.nugget, c.sill, c.range), 500);
    std::vector<Bin> bins;
    // Takes every fifth curve point from 5 to 100, which gives 20 bins with 105 to 200 pairs. At
    // the true parameters every residual is zero, so unequal weights do not move the minimum.
    for (int i = 5; i <= 100; i += 5) {
      const CurvePoint& p = truth[static_cast<std::size_t>(i)];
      bins.push_back({p.Distance, 100 + i, p.Semivariance});
    }
    const Variogram state = StateOf(bins);
    for (const Weighting weighting : {Weighting::PairsOverH2, Weighting::Ordinary, Weighting::Cressie}) {
      SCOPED_TRACE(std::string(WeightingName(weighting)));
      const FitResult fit = FitModel(state, c.model, With(weighting));
      ASSERT_TRUE(fit.Ok) << fit.Note;
      // The nugget tolerance scales with the sill because the Exponential case has nugget 0, where
      // a relative tolerance would be zero.
      EXPECT_NEAR(fit.Nugget, c.nugget, 1e-6 * c.sill);
      EXPECT_NEAR(fit.Sill, c.sill, 1e-6 * c.sill);
      EXPECT_NEAR(fit.Range, c.range, 1e-5 * c.range);
    }
  }
}

TEST(FitModel, HeldParametersStayAndTheRestFit) {
  const Variogram state = Synthetic();
  FitOptions options;
  options.FixedNugget = 0.0;
  const FitResult held = FitModel(state, Model::Spherical, options);
  ASSERT_TRUE(held.Ok);
  // Exact equality: a held value must come back untouched, not merely close.
  EXPECT_EQ(held.Nugget, 0.0);
  // Holding a parameter can only raise the minimum. Both fits use the default weighting, without
  // which the sums could not be compared.
  EXPECT_GE(held.WeightedSS, FitModel(state, Model::Spherical).WeightedSS);
  EXPECT_LE(held.WeightedSS, GridMinimum(state, Model::Spherical, options) * (1 + 1e-12));
  // FixedNugget is still set, so only the sill is free in this fit.
  options.FixedRange = 300.0;
  const FitResult two = FitModel(state, Model::Spherical, options);
  EXPECT_EQ(two.Range, 300.0);
  EXPECT_EQ(two.Nugget, 0.0);
  // Clears both held values, leaving the sill as the only one held next.
  options = {};
  options.FixedSill = 1100.0;
  const FitResult sill = FitModel(state, Model::Spherical, options);
  EXPECT_NEAR(sill.Sill, 1100.0, 1e-9);
  EXPECT_LE(sill.Nugget, 1100.0);
}

TEST(FitModel, MinimumPairsLeaveOutThinBins) {
  FitOptions options;
  options.MinPairs = 600;  // 11 of the 20 bins have 600 pairs or more
  // The bins with 604 to 1004 pairs count; the next lower one has 537.
  EXPECT_EQ(FitModel(Synthetic(), Model::Spherical, options).BinsUsed, 11);
  options.MinPairs = 5000;
  const FitResult none = FitModel(Synthetic(), Model::Spherical, options);
  EXPECT_FALSE(none.Ok);
  EXPECT_EQ(none.Note, "No bin has at least 5000 pairs: nothing to fit.");
}

TEST(FitModel, DegenerateDataGiveAResultWithANoteNeverNaN) {
  // Applied to failed fits as well: even when Ok is false, the four numbers must be finite.
  auto finite = [](const FitResult& fit) {
    return std::isfinite(fit.Nugget) && std::isfinite(fit.Sill) && std::isfinite(fit.Range) && std::isfinite(fit.WeightedSS);
  };
  // No bin with pairs.
  Variogram empty = StateOf({{10, 0, 0}, {20, 0, 0}});
  FitResult fit = FitModel(empty, Model::Spherical);
  EXPECT_FALSE(fit.Ok);
  EXPECT_EQ(fit.Note, "No bin has pairs: nothing to fit.");
  EXPECT_TRUE(finite(fit));
  // One bin: three free parameters.
  fit = FitModel(StateOf({{10, 5, 3}}), Model::Spherical);
  EXPECT_TRUE(fit.Ok);
  EXPECT_TRUE(finite(fit));
  EXPECT_NE(fit.Note.find("not unique"), std::string::npos) << fit.Note;
  // All semivariances equal: a pure nugget.
  fit = FitModel(StateOf({{10, 5, 7}, {20, 6, 7}, {30, 9, 7}, {40, 9, 7}}), Model::Exponential);
  EXPECT_TRUE(fit.Ok);
  EXPECT_NEAR(fit.Nugget, 7, 1e-9);
  EXPECT_NEAR(fit.Sill, 7, 1e-9);
  EXPECT_NE(fit.Note.find("pure nugget"), std::string::npos) << fit.Note;
  // All zero: fine for least squares, not for the Cressie ratio.
  const Variogram zeros = StateOf({{10, 5, 0}, {20, 6, 0}, {30, 9, 0}});
  fit = FitModel(zeros, Model::Gaussian, With(Weighting::Ordinary));
  EXPECT_TRUE(fit.Ok);
  EXPECT_EQ(fit.Sill, 0.0);
  EXPECT_EQ(fit.WeightedSS, 0.0);
  fit = FitModel(zeros, Model::Gaussian, With(Weighting::Cressie));
  EXPECT_FALSE(fit.Ok);
  EXPECT_TRUE(finite(fit));
  // Unknown model.
  EXPECT_FALSE(FitModel(Synthetic(), Model::Unknown).Ok);
  // Sums beyond the range of numbers: the fit says so, not that no bin has pairs.
  Variogram overflowing = StateOf({{10, 5, INFINITY}, {20, 6, INFINITY}});
  fit = FitModel(overflowing, Model::Spherical);
  EXPECT_FALSE(fit.Ok);
  EXPECT_EQ(fit.Note, "The semivariances of the bins are beyond the range of numbers (the values are too large to square): "
                      "nothing to fit. Express the values in larger units.");
  // The values are positional in the field order of LagBin. This push bypasses StateOf, so
  // BinCount has to be raised by hand, again without counting element 0.
  overflowing.Bins.push_back({30, 27, 4, 0, 0, 0, 3});
  overflowing.Grid.BinCount = 3;
  fit = FitModel(overflowing, Model::Spherical);
  EXPECT_TRUE(fit.Ok);
  // Searches for the sentence instead of comparing the whole note, so other remarks may stand
  // beside it.
  EXPECT_NE(fit.Note.find("2 bins were left out: their semivariances are beyond the range of numbers."), std::string::npos) << fit.Note;
}

TEST(FitModel, ScaleOfTheDataDoesNotMatter) {
  // The same bins at 1e-150 and 1e+150 times the semivariances and 1e-6 and
  // 1e+6 times the distances: the parameters scale with them.
  const FitResult base = FitModel(Synthetic(), Model::Spherical);
  for (const double g_scale : {1e-150, 1e150}) {
    for (const double h_scale : {1e-6, 1e6}) {
      SCOPED_TRACE(g_scale * h_scale);
      std::vector<Bin> bins;
      for (const Bin& b : kSynthetic) bins.push_back({b.H * h_scale, b.Pairs, b.G * g_scale});
      // The interval is scaled with the distances so that edges and means stay consistent.
      const FitResult fit = FitModel(StateOf(bins, 25 * h_scale), Model::Spherical);
      ASSERT_TRUE(fit.Ok) << fit.Note;
      // A nugget near 100 becomes about 1e-148 at the smallest scale, still far above the floor in
      // Relative, so the comparison stays truly relative.
      EXPECT_LT(Relative(fit.Nugget, base.Nugget * g_scale), 1e-6);
      EXPECT_LT(Relative(fit.Sill, base.Sill * g_scale), 1e-6);
      EXPECT_LT(Relative(fit.Range, base.Range * h_scale), 1e-6);
      // Only finiteness is asked of the sum: it grows with the square of g_scale, a factor of
      // 1e300 at the upper end, close to the limit of a double.
      EXPECT_TRUE(std::isfinite(fit.WeightedSS));
    }
  }
}

TEST(Weighting, NamesForFilesAndOptions) {
  for (const Weighting w : {Weighting::PairsOverH2, Weighting::Pairs, Weighting::Ordinary, Weighting::Cressie}) {
    EXPECT_EQ(WeightingFromName(WeightingName(w)), w);
  }
  // The round trip above would still pass if a name changed in both directions, so one spelling is
  // pinned literally.
  EXPECT_EQ(WeightingName(Weighting::PairsOverH2), "npairs/h2");
  // An unknown name gives an empty result, not a default weighting.
  EXPECT_FALSE(WeightingFromName("wls"));
}

}  // namespace
}  // namespace kardelo
