#pragma once
// The batch command's options as read from its command line, and the
// parser that reads and checks them (the options themselves, their value
// kinds, help texts and the modes they cannot go with are declared once,
// in BatchOptionTable.cpp).

#include <array>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "app/BatchValues.h"
#include "core/kriging/CrossValidation.h"
#include "core/models/Coregionalization.h"
#include "core/models/Fitting.h"
#include "core/reading/LineSelection.h"
#include "core/models/ModelExport.h"
#include "core/models/Models.h"
#include "core/preparation/Preparation.h"
#include "core/reading/TableReader.h"
#include "core/formats/Project.h"
#include "core/engine/VariogramOptions.h"

namespace kardelo::batch {

struct BatchOptions {
  std::string File;
  std::optional<std::string> Columns[3];  // --x, --y, --z as given
  std::optional<std::string> ElevationColumn;  // --elevation as given: the points lie in 3-D
  std::optional<std::string> HoleColumn;       // --hole as given
  std::vector<double> MissingCodes;
  Delimiter Separator = Delimiter::Detect;
  DecimalMark Decimal = DecimalMark::Detect;
  std::optional<double> Bin;
  std::optional<double> Max;
  bool Points = false;
  bool Help = false;
  bool Version = false;
  std::optional<Model> ModelName;
  std::optional<double> Nugget;
  std::optional<double> Sill;
  std::optional<double> Range;
  std::optional<std::string> Report;
  std::optional<std::string> Graph;
  ReportPaper Page = ReportPaper::Default;  // --page; Default: the locale's
  std::optional<std::string> OutFolder;  // --out: each block also to its own CSV file there
  std::string Parameter;
  std::string Company;
  std::string Address;
  std::string Project;
  bool NoLogo = false;
  bool ReportTextGiven = false;
  bool ParameterGiven = false;
  std::optional<Weighting> Fit;
  bool FitAll = false;
  std::optional<double> FixNugget;
  std::optional<double> MinPairs;
  std::vector<Model> Structures;  // --model A+B: the structures of a nested model
  std::vector<double> Sills;      // --sill S1,S2,...: one partial sill per structure
  std::vector<double> Ranges;     // --range A1,A2,...
  // --hold: values a fit keeps as given.
  struct Holds {
    std::optional<double> Nugget;
    std::array<std::optional<double>, kMaxStructures> Sill, Range;
    std::optional<double> Azimuth, Ratio;
    std::array<std::optional<double>, 5> Anisotropy3d;  // ang1, ang2, ang3, anis1, anis2 (a 3-D fit)
    bool Given = false;
  } Hold;
  std::optional<double> RangeMax;  // --range-max
  bool Anisotropy = false;        // --anisotropy
  bool DownholeNugget = false;    // --downhole-nugget: a 3-D fit's nugget from the downhole variogram
  std::optional<ExportTool> Export;
  VariogramOptions Variogram;
  Preparation Prepare;            // --transform, --indicator, --trend
  bool CrossValidate = false;     // --cv
  Neighbourhood CvNeighbourhood;  // --neighbours, --radius
  bool Map = false;  // --map: the variogram map instead of the table
  std::optional<double> MapCell;
  std::optional<double> MapLags;
  std::optional<double> MapMinPairs;
  bool MapSection = false;              // --map-plane section: a vertical section (points with an elevation)
  std::optional<double> MapAzimuth;     // --map-azimuth: the section's azimuth, degrees clockwise from north
  std::optional<double> MapVerticalLag; // --map-vertical-lag: the section's row height; none: the cell width
  std::optional<double> MapThickness;   // --map-thickness: how far off the plane a pair may lie; none: any
  std::optional<std::int32_t> Cloud;  // --cloud K: the pairs of bin K instead of the table
  LineSelection Exclude;              // --exclude: file lines left out of every analysis
  ValueOptions Values;                // --stats, --histogram, --declus, --weights-out, --back-transform
  bool DirectionSettingsGiven = false;  // --tolerance or --bandwidth
  bool AnalysisGiven = false;           // any option that --points cannot honour
  std::optional<std::string> ProjectFile;  // --project without a FILE: the study replayed
  std::optional<std::string> SaveProject;  // --save-project
  bool AcceptChangedData = false;          // --accept-changed-data
  bool FitWeightsGiven = false;            // --fit named a weighting
  std::set<std::string> Given;             // every option given, by its long name ("--bin")
  bool PseudoCross = false;                // --pseudo-cross (with several variables in --z)
  std::optional<LmcScaling> LmcScale;      // --lmc-scaling (with several variables and --fit)
};

// What is wrong with --pseudo-cross, or with several variables in --z, that
// the options alone tell; empty when nothing is (BatchVariables.cpp).
std::string CheckVariablesOptions(const BatchOptions& options);

// Reads `args` (without the program name) into `options` and checks how
// they combine; an error text, empty on success.
std::string ParseOptions(const std::vector<std::string>& args, BatchOptions& options);

// Whether the run fits or shows a nested or anisotropic model, or fits with
// holds or a range bound (the structure table).
bool NestedRun(const BatchOptions& options);

// Whether --report or --graph writes to standard output ("-" or /dev/stdout).
bool WritesToStdout(const std::optional<std::string>& path);

// A whole argument as a finite number, or nothing.
std::optional<double> StrictNumber(std::string_view text);

std::string Lowered(std::string text);

// How MessageLine treats the first letter of a core sentence.
enum class FirstLetter {
  KeepNames,  // "The ..." becomes "the ...", but a name such as "GSLIB" stays
  Lower,      // always in lower case
};

// A Problem of the core as one line of this program's messages: the first
// letter as `first` says, without the full stop.
std::string MessageLine(std::string problem, FirstLetter first = FirstLetter::KeepNames);

// A project written over its own data file would lose the data: refused.
std::string SaveProjectProblem(const std::string& projectPath, const std::string& dataPath);

}  // namespace kardelo::batch
