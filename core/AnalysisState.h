#pragma once
// The program's one analysis record and the plain records it holds.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kardelo {

// One line of the input file.
struct SamplePoint {
  double X = 0.0;  // easting
  double Y = 0.0;  // northing
  double Z = 0.0;  // value of the analysed variable
};

// One distance class of the experimental variogram.
struct LagBin {
  double BinDistance = 0.0;           // upper edge: k * BinInterval for bin k
  double MeanDistance = 0.0;          // 0 when the class is empty
  double Semivariance = 0.0;          // half the mean squared z difference; 0 when empty
  double SumDistance = 0.0;           // running sum of pair separations
  double SumSquaredDifference = 0.0;  // running sum of squared z differences
  double SumRootDifference = 0.0;     // running sum of |z difference|^(1/2) (robust estimator only)
  std::int64_t PairCount = 0;
};

// How a bin's semivariance comes from its pairs (n pairs, differences dz):
// Classical: Σdz² / (2n). CressieHawkins: 0.5 · (Σ|dz|^½ / n)⁴ / (0.457 +
// 0.494 / n), Cressie and Hawkins' robust estimator in the form gstat uses.
enum class Estimator { Classical, CressieHawkins };

// What a calculation bins besides the omnidirectional variogram.
//
// An azimuth α is in degrees clockwise from north (+y): the direction
// (sin α, cos α). A pair's axis has no sign, so α and α + 180 are the same
// direction. A pair with separation (dx, dy) belongs to direction α with
// angular tolerance t when the angle between its axis and α is at most t (a
// closed sector), and, with a bandwidth b, when it lies at most b from the
// line through α as well:
//   (dx·sin α + dy·cos α)² >= (dx² + dy²) · cos² t   and   |dx·cos α − dy·sin α| <= b.
// A pair at distance 0 (a repeated location) belongs to every direction.
// Sectors may overlap; a pair counts in every direction it belongs to.
struct VariogramOptions {
  Estimator Estimate = Estimator::Classical;
  std::vector<double> Azimuths;       // none: the omnidirectional variogram alone
  double Tolerance = 22.5;            // degrees, in (0, 90]
  std::optional<double> Bandwidth;    // > 0 when set
  bool operator==(const VariogramOptions&) const = default;
};

// The bins of one direction, laid out as AnalysisState::Bins.
struct DirectionalBins {
  double Azimuth = 0.0;
  std::vector<LagBin> Bins;
};

// One sample of the model curve.
struct CurvePoint {
  double Distance = 0.0;
  double Semivariance = 0.0;
};

inline constexpr int kCurveSegments = 100;  // the curve has kCurveSegments + 1 samples

// The models of the Model list, in its order and that of the formula
// pictures (1..5); their names are for display and files only (Models.h).
enum class Model { Unknown = 0, Spherical, Exponential, Gaussian, Power, Linear };

// The patterns of FormatNumber; their names ("#,##0", "Standard", ...) are
// for display and files only (NumberFormat.h).
enum class NumberPattern { General, Whole, Standard, ThreeDecimals, Scientific, ShortDate, MinutesSeconds };

// The least-squares fit that set the model's parameters last (see Fitting.h).
struct FitRecord {
  Model FittedModel = Model::Unknown;
  double Nugget = 0.0;
  double Sill = 0.0;
  double Range = 0.0;
  std::string Weights;  // the weighting's name, e.g. "npairs/h2"
  double WeightedSS = 0.0;
};

struct AnalysisState {
  // True: choosing a model or leaving a model box recomputes the curve.
  // Cleared while the program itself writes into those boxes.
  bool ModelEventsEnabled = false;
  // True once a variogram has been calculated for the loaded file.
  bool IsCalculated = false;
  // Largest Semivariance over the bins, those of every direction included;
  // the y axis is scaled from it.
  double MaxSemivariance = 0.0;
  std::string FilePath;
  std::string ParameterName;
  // The loaded points, sorted by ascending X after a load. Zero-based:
  // Points[0] is the first line of the file.
  std::vector<SamplePoint> Points;
  // Indexed 0..BinCount after a calculation (BinCount + 1 entries); index 0
  // is never filled and stays zero. Empty before the first calculation.
  std::vector<LagBin> Bins;
  // The estimator and directions of the next calculation (chosen in the
  // Analysis menu or on the command line), and those the bins were made with.
  VariogramOptions Options;
  VariogramOptions BinnedWith;
  // One entry per BinnedWith.Azimuths, in that order, after a calculation.
  std::vector<DirectionalBins> Directions;
  double BinInterval = 0.0;
  // Always BinCount * BinInterval once a calculation was confirmed.
  double MaxDistance = 0.0;
  std::int32_t BinCount = 0;
  std::array<CurvePoint, kCurveSegments + 1> Curve{};
  Model ModelName = Model::Unknown;  // the model of the last curve
  double NuggetValue = 0.0;
  double SillValue = 0.0;
  double RangeValue = 0.0;
  NumberPattern GammaFormat = NumberPattern::General;  // semivariances in the table and report
  NumberPattern AxisFormat = NumberPattern::General;   // y-axis labels and the default sill
  // Each point's pair count written above it on the plot and the report's graph.
  bool ShowPairCounts = false;
  // The fit that produced ModelName and the parameters, when they are still
  // its own (the report says so); none after a fit by eye.
  std::optional<FitRecord> LastFit;
};

}  // namespace kardelo
