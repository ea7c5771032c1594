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
  std::int64_t PairCount = 0;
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
  // Largest Semivariance over the bins; the y axis is scaled from it.
  double MaxSemivariance = 0.0;
  std::string FilePath;
  std::string ParameterName;
  // The loaded points, sorted by ascending X after a load. Zero-based:
  // Points[0] is the first line of the file.
  std::vector<SamplePoint> Points;
  // Indexed 0..BinCount after a calculation (BinCount + 1 entries); index 0
  // is never filled and stays zero. Empty before the first calculation.
  std::vector<LagBin> Bins;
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
  // The fit that produced ModelName and the parameters, when they are still
  // its own (the report says so); none after a fit by eye.
  std::optional<FitRecord> LastFit;
};

}  // namespace kardelo
