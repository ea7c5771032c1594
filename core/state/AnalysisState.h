#pragma once
// The window's analysis record: the loaded points, the shown variogram, the
// model of its curve and the choices for the next calculation. The core's
// analyses take values from it and return values that replace its parts
// whole.

#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "core/reading/ColumnChoice.h"
#include "core/kriging/CrossValidation.h"
#include "core/models/Anisotropy3d.h"
#include "core/models/Coregionalization.h"
#include "core/models/Fitting.h"
#include "core/models/Models.h"
#include "core/preparation/NormalScores.h"
#include "core/formats/NumberFormat.h"
#include "core/preparation/Preparation.h"
#include "core/reading/Samples.h"
#include "core/reading/TableReader.h"
#include "core/engine/Variogram.h"

namespace kardelo {

// The least-squares fit that set the model's parameters last (see Fitting.h).
struct FitRecord {
  Model FittedModel = Model::Unknown;
  double Nugget = 0.0;
  double Sill = 0.0;
  double Range = 0.0;
  Weighting Weights = Weighting::PairsOverH2;
  double WeightedSS = 0.0;
};

// A least-squares fit of a nested or anisotropic model (see NestedFit.h).
struct NestedFitRecord {
  VariogramModel Fitted;
  Weighting Weights = Weighting::PairsOverH2;
  double WeightedSS = 0.0;
  std::optional<double> NextBasinSS;  // the best optimum of another basin
};

// A leave-one-out cross-validation and what it was run with.
struct CrossValidationRecord {
  VariogramModel Model;
  Neighbourhood Neighbours;
  CrossValidation Results;
  // The 3-D anisotropy Model was used with (points with an elevation and a
  // 3-D model, AnalysisState::Model3d); none: Model as it stands.
  std::optional<Anisotropy3d> Anis3d;
};

// The model of coregionalization fitted to the direct and cross-variograms
// of the loaded variables (Analysis > Variables), and what it was fitted to.
struct CoregionalizationRecord {
  CoregionalizationModel Fitted;
  std::vector<Model> Structures;  // the structures' types, in the model's order
  Weighting Weights = Weighting::PairsOverH2;
  double WeightedSS = 0.0;
  // The values of the variables the matrix was calculated from: each
  // prepared as Preparation says, the masked lines left out; shared with
  // a cokriging running in the background. Never null in a record.
  SharedSamples Values;
  // What those values were taken from: the included points of the window
  // then (compared by identity), their preparation, and the shown
  // variogram's grid and options.
  SharedSamples Included;
  Preparation Prepared;
  BinGrid Grid;
  VariogramOptions Options;
};

// The variogram of the pairs within one hole, or between two, that the
// window shows beside the variogram of every pair of a survey with holes.
struct HoleSeries {
  HolePairs Pairs = HolePairs::WithinHoles;
  std::vector<LagBin> Bins;  // laid out as Variogram::Bins
};

// The downhole and the between-holes variograms of `samples` on `grid`,
// omnidirectional with the estimator of `options`, in that order; none
// when the points name no holes or `options` takes some pairs only. Fails
// as CalculateVariogram does (Cancelled when `stop` is requested).
Outcome<std::vector<HoleSeries>> CalculateHoleSeries(const SampleSet& samples, const BinGrid& grid, const VariogramOptions& options,
                                                     std::stop_token stop = {}, const EngineSettings& engine = {});

// The largest semivariance of `variogram` and `series`: the top the plot's
// y axis covers.
double MaxSemivarianceWith(const Variogram& variogram, const std::vector<HoleSeries>& series);

// What Fit Model holds of a 3-D anisotropy beyond its azimuth and ratio
// (those are ParameterHolds' Azimuth and Ratio, as Ang1 and Anis1), and
// where its nugget comes from. Points with an elevation only.
struct Fit3dChoices {
  bool HoldAng2 = false;
  bool HoldAng3 = false;
  bool HoldAnis2 = false;
  // The nugget of the downhole variogram (the pairs within holes), held in
  // the 3-D fit; the points must name their holes.
  bool DownholeNugget = false;
  bool operator==(const Fit3dChoices&) const = default;
};

struct AnalysisState {
  // True: choosing a model or leaving a model box recomputes the curve.
  // Cleared while the program itself writes into those boxes.
  bool ModelEventsEnabled = false;
  // True once a variogram has been calculated for the loaded file.
  bool IsCalculated = false;
  std::string FilePath;
  std::string ParameterName;
  // A file read as a table, every numeric column kept, so that another
  // value column is taken without reading the file again; null for a
  // classic x-y-z file and before a load.
  std::shared_ptr<const Table> Source;
  // The columns and the missing-value codes the points were taken with.
  ColumnChoice SourceColumns;
  std::vector<double> MissingCodes;
  // The loaded points, sorted by ascending X after a load; shared with any
  // calculation running in the background. Never null.
  SharedSamples Points = std::make_shared<const SampleSet>();
  // With further values: the points of every variable as the study of
  // several variables takes them (SelectVariables: every row with x, y and
  // any of the variables), read with Points; null without further values.
  SharedSamples VariablePoints;
  std::string VariablePointsProblem;  // why they could not be read, when they could not
  // File lines (1-based, ascending, each once) whose points are left out of
  // every analysis, and the points without them (null: none left out).
  std::vector<std::int64_t> MaskedLines;
  SharedSamples Included;
  // The estimator and directions of the next calculation (chosen in the
  // Analysis menu or on the command line).
  VariogramOptions Options;
  // How the values are prepared for the next calculation (a transform, then
  // a trend removed).
  Preparation Prepare;
  // The shown variogram: its grid (BinInterval, MaxDistance, BinCount, all
  // zero before a calculation and after a load), the options it was binned
  // with, its bins and MaxSemivariance. Replaced whole by a calculation.
  Variogram Result;
  // The values the shown variogram was calculated from (the points, prepared
  // by ShownPreparation), shared like Points; null before a calculation.
  SharedSamples Analysed;
  // Which of the file's variables Analysed holds as its value: 0 the value
  // column (SourceColumns.Value), k its k-th further value
  // (SourceColumns.MoreValues[k - 1]), as Analysis > Variables shows one;
  // 0 after a calculation of the main window.
  std::size_t ShownVariable = 0;
  Preparation ShownPreparation;
  std::optional<TrendSurface> ShownTrend;  // the trend removed, when one was
  // With declustering (ShownPreparation.Declustering): the declustered
  // variance of Analysed, the sill to expect, drawn as a reference line on
  // the variogram plot (PreparedSamples::DeclusteredVariance).
  std::optional<double> ShownDeclusteredVariance;
  // With holes: the downhole and between-holes series beside Result's bins
  // (CalculateHoleSeries); empty otherwise.
  std::vector<HoleSeries> ShownHoleSeries;
  // With normal scores (ShownPreparation.Transform): the table that takes
  // Analysed's scores, and a model's sill, back to values (NormalScores.h).
  std::optional<NormalScoreTable> ShownScoreTable;
  // The last cross-validation of the shown variogram's values; it speaks for
  // the model only while Model is the current one.
  std::optional<CrossValidationRecord> LastCrossValidation;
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
  // A model of several structures or with an anisotropy (Analysis > Model
  // Structures); none while the model is the boxes' classic one. Editing a
  // box or choosing a model in the list goes back to the boxes.
  std::optional<VariogramModel> Structures;
  // Whether Fit Model fits the anisotropy (azimuth and ratio) of Structures.
  bool FitAnisotropy = false;
  // What Fit Model holds of Structures at their values, and its range bound.
  ParameterHolds StructureHolds;
  std::optional<NestedFitRecord> LastNestedFit;
  // The 3-D anisotropic fit of Structures (points with an elevation): it
  // speaks for the model only while its Model is Structures (Model3d()).
  std::optional<VariogramModel3d> Fitted3d;
  // True when Fitted3d was found by a 3-D fit; false when it was typed
  // into Model Structures (the note under the model says which).
  bool Model3dFitted = false;
  // What Fit Model holds of Fitted3d's anisotropy besides StructureHolds.
  Fit3dChoices StructureHolds3d;
  // With an anisotropic model and directions: the model's curve in each
  // direction, in the order of Result.Options.Azimuths.
  std::vector<ModelCurve> DirectionCurves;
  // The fit that produced ModelName and the parameters, when they are still
  // its own (the report says so); none after a fit by eye.
  std::optional<FitRecord> LastFit;
  // The last fit of a model of coregionalization (Analysis > Variables); it
  // speaks for the variables only while it is of the shown analysis
  // (CurrentCoregionalization).
  std::optional<CoregionalizationRecord> LastCoregionalization;

  const std::vector<SamplePoint>& PointList() const { return Points->Points; }
  // The points an analysis starts from: the loaded ones without the masked lines.
  const SharedSamples& IncludedPoints() const { return Included ? Included : Points; }
  // The values an analysis of the shown variogram works on: Analysed, or the
  // points as loaded before a calculation.
  const SharedSamples& AnalysedSamples() const { return Analysed ? Analysed : Points; }
  // The classic model of ModelName and the three values.
  // Structures when set, else the classic model of ModelName and the three values.
  VariogramModel CurrentModel() const {
    return Structures ? *Structures : ClassicModel(ModelName, NuggetValue, SillValue, RangeValue);
  }
  // The 3-D model of the curve: Fitted3d while Structures are its own; none otherwise.
  const VariogramModel3d* Model3d() const { return Structures && Fitted3d && Fitted3d->Model == *Structures ? &*Fitted3d : nullptr; }
};

// Forgets the analysis of the loaded values before other values are taken
// (another file, another value column, other missing-value codes), so that
// nothing shown, copied or printed afterwards describes the old ones: the
// shown variogram with its grid, values and trend, the masked lines, the
// model's curves, its structures, anisotropy and held parameters, every fit (the
// model of coregionalization's too) and the cross-validation, and the declustering (its cell size or region is the
// old file's). Keeps the points and the file's record until the new
// ones replace them, the choices for the next calculation (estimator,
// directions, transform and trend), and the classic model's name and
// values, which the next calculation sets afresh.
void ResetForNewFile(AnalysisState& state);

// Reads state.VariablePoints from state.Source with SourceColumns and
// MissingCodes (SelectVariables) when further values are chosen; clears
// them otherwise. A failure leaves them null and says why in
// VariablePointsProblem.
void ReadVariablePoints(AnalysisState& state);

// Leaves the points of `lines` (1-based file lines, in any order; lines
// that hold no point are ignored) out of every analysis from now on: sets
// MaskedLines and Included. An empty list takes every point back.
void MaskLines(AnalysisState& state, std::vector<std::int64_t> lines);

// "4 points left out (lines 17,42-44)"; empty when none are.
std::string MaskedLinesText(const AnalysisState& state);

// What the shown variogram is of and how it was calculated, for the status
// line, the report and saved graphs: the prepared variable when its values
// were prepared ("log(Zinc ppm), linear trend removed"), then the estimator
// and directions (DescribeVariogramOptions), joined by "; "; empty for the
// classic omnidirectional variogram of the values as read.
std::string DescribeShownAnalysis(const AnalysisState& state);

// The last model of coregionalization when it was fitted to the variables
// of the shown analysis (the same included points, preparation, grid and
// options); else none.
const CoregionalizationRecord* CurrentCoregionalization(const AnalysisState& state);

// The last cross-validation when it was of the current model; else none.
const CrossValidationRecord* CurrentCrossValidation(const AnalysisState& state);

// Evaluates the curve of state.CurrentModel() over 0..MaxDistance into
// state.Curve (along the major axis of an anisotropic model), and its curve
// in each direction into DirectionCurves when it is anisotropic; an unknown
// classic model leaves the semivariances as they were.
void EvaluateModelCurve(AnalysisState& state);

// Sets state.GammaFormat and state.AxisFormat from NiceCeiling(MaxSemivariance).
void ChooseNumberFormats(AnalysisState& state);

}  // namespace kardelo
