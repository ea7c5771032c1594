#pragma once
// The window's analysis record: the loaded points, the shown variogram, the
// model of its curve and the choices for the next calculation. The core's
// analyses take values from it and return values that replace its parts
// whole.

#include <optional>
#include <string>

#include "core/Models.h"
#include "core/NumberFormat.h"
#include "core/Samples.h"
#include "core/Variogram.h"

namespace kardelo {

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
  std::string FilePath;
  std::string ParameterName;
  // The loaded points, sorted by ascending X after a load; shared with any
  // calculation running in the background. Never null.
  SharedSamples Points = std::make_shared<const SampleSet>();
  // The estimator and directions of the next calculation (chosen in the
  // Analysis menu or on the command line).
  VariogramOptions Options;
  // The shown variogram: its grid (BinInterval, MaxDistance, BinCount, all
  // zero before a calculation and after a load), the options it was binned
  // with, its bins and MaxSemivariance. Replaced whole by a calculation.
  Variogram Result;
  // The model curve and the model it was computed from.
  ModelCurve Curve{};
  Model ModelName = Model::Unknown;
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

  const std::vector<SamplePoint>& PointList() const { return Points->Points; }
  // The classic model of ModelName and the three values.
  VariogramModel CurrentModel() const { return ClassicModel(ModelName, NuggetValue, SillValue, RangeValue); }
};

// Evaluates the curve of state.CurrentModel() over 0..MaxDistance into
// state.Curve; an unknown model leaves the semivariances as they were.
void EvaluateModelCurve(AnalysisState& state);

// Sets state.GammaFormat and state.AxisFormat from NiceCeiling(MaxSemivariance).
void ChooseNumberFormats(AnalysisState& state);

}  // namespace kardelo
